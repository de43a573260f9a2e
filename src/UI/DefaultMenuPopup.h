// The menu form every skinned menu shows by default, for its top level and each child: the
// visible items of one level as rows of a zone view (22 pixels, or 5 for a separator) with
// check mark or icon, caption and child-menu arrow. A click runs the item; the keyboard works
// it as a desktop menu: arrows, Enter, Escape, Left and Right between levels, and the letters
// marked with "&" in the captions.
#pragma once

#include "UI/PopupMenu.h"

class QAction;
class TRyZoneView;
class TZone;

class TfrmPopupForm_DefaultMenu : public TRyPopupMenuForm {
    Q_OBJECT

public:
    static constexpr int ItemHeight = 22;
    static constexpr int SeparatorHeight = 5;

    explicit TfrmPopupForm_DefaultMenu(QWidget *AOwner = nullptr);
    ~TfrmPopupForm_DefaultMenu() override;

    TRyZoneView *ZoneView() const { return FZoneView; }
    void LoadMenuItems(QMenu *AValue) override;
    void QueryHitMenuItem(const QPoint &AGlobal, QAction *&AHitMenu, QRect &AHitMenuRect) override;
    // The item of the highlighted row, or none.
    QAction *HighlightedItem() const;
    // Runs the item as a click on its row does.
    void ClickItem(QAction *AItem);

    bool HandlesKey(const QKeyEvent &AEvent) const override;
    void PopupKeyPress(QKeyEvent *AEvent) override;

    // A caption as shown: "&" marks the next letter, "&&" is one "&".
    static QString PlainCaption(const QString &ACaption);
    // The letter a caption marks with "&", lower case; empty when none.
    static QString MnemonicOf(const QString &ACaption);
    static bool IsSeparator(const QAction *AItem);

protected:
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    virtual void OnDrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect);
    virtual void DrawZoneFrame(QPainter &APainter, const QImage &AImage, const QRect &ARect);

    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    static QAction *ItemOf(const TZone *AZone);
    // Moves the highlight ASteps rows on (wrapping, passing separators over).
    void MoveHighlight(int ASteps);
    void Highlight(TZone *AZone);
    // Opens the highlighted item's child menu from the keyboard, its first row highlighted.
    void OpenChildFromKeyboard();
    void ChooseByMnemonic(const QString &ALetter);

    TRyZoneView *FZoneView;
};
