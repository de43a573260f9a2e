#include "core/UserPrompt.h"

#include <mutex>

namespace {

std::mutex handlerLock;
TConfirmHandler handler;

} // namespace

void SetConfirmHandler(TConfirmHandler AHandler)
{
    std::lock_guard guard(handlerLock);
    handler = std::move(AHandler);
}

bool ConfirmYesNo(const QString &AText, TPromptIcon AIcon)
{
    TConfirmHandler current;
    {
        std::lock_guard guard(handlerLock);
        current = handler;
    }
    return current ? current(AText, AIcon) : false;
}
