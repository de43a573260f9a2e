// The skin dialog ("更改皮肤"): the installed themes as preview tiles, and two tiles for a
// picture of one's own and a colour of one's own. A click applies the choice at once to every
// open window and saves the user's settings; the dialog stays open. One window.
#pragma once

#include "dialogs/DialogShared.h"

class TDialogWizard;
class TRyImageBox;

class TfrmChangeSkin : public TDialogForm {
    Q_OBJECT

public:
    // Sixteen tiles in four rows: at most fourteen themes, then the two of one's own.
    static constexpr int TileCount = 16;
    static constexpr int ThemeTileCount = 14;
    static constexpr int TagCustomBackground = -2;
    static constexpr int TagCustomColor = -1;

    explicit TfrmChangeSkin(QWidget *AParent = nullptr);
    ~TfrmChangeSkin() override;

    // Tile number 4r + c, row r and column c counted from 0.
    TRyImageBox *Tile(int ANumber) const { return FTiles.value(ANumber); }
    // What the tile stands for: a theme's place in the theme list, or one of the two tags.
    static int TileTag(const TRyImageBox *ATile);
    // The caption the tile paints, the mouse over it or not.
    static QString TileCaption(const TRyImageBox *ATile);
    // Whether the tile stands for the theme in use, which it shows framed.
    static bool IsCurrentTheme(const TRyImageBox *ATile);
    static constexpr int CurrentThemeFrame = 3;
    // What a click on the tile does.
    void OnThemeImageBoxClick(TRyImageBox *ATile);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void BuildThemePanels();
    void SelectCustomBackground();
    void SelectCustomColor();
    void OnThemeImageBoxCustomPaint(TRyImageBox *ATile, QPainter &APainter, const QRect &ARect);

    QList<TRyImageBox *> FTiles;
};

// The open window, or none.
extern TfrmChangeSkin *frmChangeSkin;
void OpenChangeSkinForm();
void CloseChangeSkinForm();
void RegisterChangeSkinForm(TDialogWizard &AWizard);
