/*
 * Images are held by value in a vector, and adding or clearing reports through one guarded
 * notification.
 */
#include "UI/IconList.h"

#include "UI/Resource.h"
#include "core/ExceptionLogger.h"
#include <exception>

namespace {

const TLogScope IconListLog{LogUIException, "UI.bpl", "RyUI_RyUI_IconList", ""};

void LogError(const char *AMethod, const QString &AMessage)
{
    IconListLog.LogText(AMessage, AMethod);
}

} // namespace

TRyImageList::~TRyImageList()
{
    // Destruction tells no one: the owner is going away.
    FOnChange = nullptr;
    Clear();
}

int TRyImageList::AddImage(const QImage &AImage)
{
    if (AImage.isNull()) {
        LogError("TRyImageList.AddImage", QStringLiteral("No image given"));
        return 0;
    }
    // The deep copy keeps later changes to the caller's pixels out of the list.
    FBitmaps.push_back(AImage.copy());
    DoChange();
    return Count() - 1;
}

QImage *TRyImageList::GetImage(int AIndex)
{
    // An index past the end is an ordinary miss and stays quiet; a negative one is logged.
    if (AIndex >= Count())
        return nullptr;
    if (AIndex < 0) {
        LogError("TRyImageList.GetImage",
                 QStringLiteral("List index out of bounds (%1)").arg(AIndex));
        return nullptr;
    }
    // Points into the vector, so it must not be kept across AddImage or Clear.
    return &FBitmaps[size_t(AIndex)];
}

void TRyImageList::Clear()
{
    FBitmaps.clear();
    DoChange();
}

void TRyImageList::DoChange()
{
    if (!FOnChange)
        return;
    IconListLog.Guard("TRyImageList.DoChange", [&] { FOnChange(this); });
}
