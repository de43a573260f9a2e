// The start menu that opens above the main window's start button: the toolkit's menu with
// the start menu's own face (a background picture in three slices over the theme's surface,
// a translucent theme-coloured bar down the left side) and its items, which open windows
// through the dialog wizard or run the data module's actions. Its two sub-menus are the
// toolkit's default menu forms.
#pragma once

#include "UI/DefaultMenuPopup.h"

#include <QImage>

class TfrmPopupForm_StartMenu : public TfrmPopupForm_DefaultMenu {
    Q_OBJECT

public:
    static constexpr int TopSpace = 2;
    static constexpr int FooterHeight = 54;
    static constexpr int BarWidth = 34;
    static constexpr int BarAlpha = 120;

    explicit TfrmPopupForm_StartMenu(QWidget *AOwner = nullptr);

    void LoadMenuItems(QMenu *AValue) override;
    // The height of a menu of AMenu's visible items: the rows between the top space and the
    // footer.
    static int GetTotalHeight(const QMenu *AMenu);
    int GetMenuItemWidth() const { return width() - 4; }

protected:
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    void DrawCustomBorder(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    void LoadResources() override;

private:
    void DrawStartMenuBackground(QPainter &APainter);

    QImage FStartMenuImage;
};

class TRyPopupMenu;

// The start menu's items (ppmStartMenu), owned by AOwner, showing in the start-menu form.
TRyPopupMenu *CreateStartMenu(QObject *AOwner);
