// The emotion picker: the popup above a conversation window's emotion button. Its first page
// holds the system emotions of the resource pack, one further page per group of the user's
// own emotions; a click chooses, tells the owner through OnChange and closes the picker. The
// page control's attach button closes the picker and opens the custom emotion manager.
#pragma once

#include "UI/PopupForms.h"
#include "chatwindows/CustomEmotions.h"

#include <QTimer>

#include <array>
#include <functional>
#include <vector>

class TRyImageBox;
class TRyPageControl;
class TRyTabSheet;
class TRyZoneView;
class TZone;

// One row of a custom page: up to eight pictures, owned by the groups.
struct TEmotionLine {
    std::array<TEmotionImage *, 8> EmotionImages{};
    std::array<bool, 8> EmotionImages_Created{};
    // The lowest free slot, or -1 when all eight hold a picture.
    int GetUnCreatedItemIndex() const;
};

class TfrmSelEmotion : public TRySkinPopupForm {
    Q_OBJECT

public:
    static constexpr int SystemBoxes = 33;
    static constexpr int CustomPicture = 10000;

    explicit TfrmSelEmotion(QWidget *AOwner = nullptr);
    ~TfrmSelEmotion() override;

    // What was chosen: an index above 9999 is a custom picture (its file's full path in
    // SelEmotionFile, its file name as code and name); else a system emotion.
    const QString &SelEmotionCode() const { return FSelEmotionCode; }
    const QString &SelEmotionName() const { return FSelEmotionName; }
    int SelEmotionIndex() const { return FSelEmotionIndex; }
    const QString &SelEmotionFile() const { return FSelEmotionFile; }
    std::function<void(TfrmSelEmotion *ASender)> OnChange;
    std::function<void(TfrmSelEmotion *ASender)> OnDestroy;

    // Fills the system page at once (the timers do it in two steps after creation).
    void LoadNow();
    // Reads the list again and rebuilds the custom pages.
    void ReloadCustomEmotions();
    // The cell width of a custom page with ARows rows: 48 once the view scrolls, else 50.
    static int CellWidth(int ARows);
    // The slot of a row under a point, or -1.
    static int HitSlot(const TEmotionLine &ALine, const QRect &ARow, QPoint APoint, int ARows);
    void ChooseSystem(int AIndex);
    void ChooseCustom(const TEmotionImage &AImage);
    // The attach button: the picker closes and the manager opens in its place, modal.
    void pgctrlClientAttachBtnClick();

    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tsSystemEmotions = nullptr;
    std::vector<TRyImageBox *> SystemBoxList;
    // The custom pages, in group order, with their views and rows.
    struct TCustomPage {
        TRyTabSheet *Sheet = nullptr;
        TRyZoneView *View = nullptr;
        std::vector<std::unique_ptr<TEmotionLine>> Lines;
    };
    std::vector<std::unique_ptr<TCustomPage>> CustomPages;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void tmrDelayLoadTimer();
    void AddEmotionPage(const TEmotionGroup &AGroup);
    void Choose();

    QTimer tmrDelayLoad;
    QTimer tmrLoadCustom;
    QString FSelEmotionCode;
    QString FSelEmotionName;
    int FSelEmotionIndex = -1;
    QString FSelEmotionFile;
    TEmotionGroupList FEmotionGroupList;
    bool FLoaded = false;
};
