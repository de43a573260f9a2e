// Hot keys where the build has no desktop to grab keys from: every registration is refused.
#include "platform/Hotkeys.h"

namespace {

class TNoHotkeys : public THotkeys {
public:
    bool Available() const override { return false; }
    QString UnavailableReason() const override
    {
        return QStringLiteral("this build has no global hot keys");
    }
    THotkeyResult Register(int, quint32, quint32) override { return hkrUnavailable; }
    void Unregister(int) override {}
    bool IsRegistered(int) const override { return false; }
};

} // namespace

std::unique_ptr<THotkeys> NewHotkeys()
{
    return std::make_unique<TNoHotkeys>();
}
