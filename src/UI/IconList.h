// The toolkit's image list: bitmaps by index for controls that draw their own images (the
// page control's tab images). Each entry keeps its own copy of the image it was given.
#pragma once

#include <QImage>

#include <functional>
#include <vector>

class TRyImageList {
public:
    using TNotifyEvent = std::function<void(TRyImageList *Sender)>;

    TRyImageList() = default;
    ~TRyImageList();
    TRyImageList(const TRyImageList &) = delete;
    TRyImageList &operator=(const TRyImageList &) = delete;

    int Count() const { return int(FBitmaps.size()); }
    // Appends a copy of the image and returns its index; a null image adds nothing and
    // gives 0.
    int AddImage(const QImage &AImage);
    // The entry's own image (changes to it change the entry); nullptr outside the list.
    QImage *GetImage(int AIndex);
    void Clear();

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent AEvent) { FOnChange = std::move(AEvent); }

protected:
    void DoChange();

private:
    std::vector<QImage> FBitmaps;
    TNotifyEvent FOnChange;
};
