// The small window beside the tray icon that lists the sources with new pending items while
// the mouse rests on the icon: a row per source (its face or kind icon, caption and count),
// with "忽略所有" and "查看全部". It hides soon after the mouse has left both the icon and
// the window, and when its last row goes.
#pragma once

#include "UI/SkinForms.h"

#include <QPoint>
#include <QRect>
#include <QTimer>

class TMessageBoxItem;
class TRyLinkLabel;
class TRyZoneView;
class TZone;

enum TTaskBarPos { tbpBottom, tbpTop, tbpLeft, tbpRight };

// Where the desktop's panel sits: the strip of the primary screen that its work area leaves
// out (all zero when the panel takes no room), and the window place beside a tray point.
class TTaskBarPosition {
public:
    // The strip the work area leaves out for a panel; empty where no panel reserves one.
    static QRect TaskBarRect();
    // The strip the panel holding the tray icon at ATray stands in: the reserved one, or,
    // where the panel reserves none (it hides, or floats), the strip from the screen edge
    // nearest the icon to just past it.
    static QRect PanelRect(const QPoint &ATray);
    static QRect PanelRectOf(const QRect &AReserved, const QPoint &ATray, const QSize &AScreen);
    static TTaskBarPos TaskBarPos(const QPoint &ATray);
    static TTaskBarPos TaskBarPosOf(const QRect &ATaskBar, const QSize &AScreen);
    static int TaskBarHeight(const QPoint &ATray);
    static int TaskBarHeightOf(const QRect &ATaskBar, TTaskBarPos APos);
    // How far past the pointer on the tray icon its panel reaches: half a large icon.
    static constexpr int TrayIconReach = 12;
    // The top-left of a window of AWidth x AHeight beside the tray point.
    static QPoint GetSuitWindowPos(const QPoint &ATray, int AWidth, int AHeight);
    static QPoint SuitWindowPos(const QPoint &ATray, int AWidth, int AHeight, TTaskBarPos APos,
                                int ATaskBarHeight, const QSize &AScreen);
};

class TfrmMessageBoxHint : public TRyHintForm {
    Q_OBJECT

public:
    static constexpr int RowHeight = 22;
    static constexpr int ListPadding = 4;
    static constexpr int LinkRowHeight = 26;
    static constexpr int ClientWidth = 189;

    explicit TfrmMessageBoxHint(QWidget *AParent = nullptr);
    ~TfrmMessageBoxHint() override;

    // A report of the mouse over the tray icon at AGlobal.
    void ShowHintForm(const QPoint &AGlobal);
    // Rows follow the manager's sources with new items (kept rows keep their places); the
    // window is placed again when the row count or the panel's edge changed, hidden without
    // rows, and shown (AShow) otherwise.
    void UpdateUI(bool AShow);

    TRyZoneView *zvMessageBoxHint = nullptr;
    TRyLinkLabel *lblIgnoreAll = nullptr;
    TRyLinkLabel *lblViewAll = nullptr;
    QTimer tmrAutoHide;
    QTimer tmrCheckMouse;
    // The rows' entries, top to bottom (valid until the manager's next tick).
    QList<TMessageBoxItem *> RowItems() const;

protected:
    void InitFormParams() override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    void DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect);
    void tmrCheckMouseTimer();
    void tmrAutoHideTimer();
    void PlaceControls();

    QPoint FLastTrayIconPoint;
    QPoint FShowTrayIconPoint;
    TTaskBarPos FLastTaskBarPos = tbpBottom;
    TTaskBarPos FShowTaskBarPos = tbpBottom;
    int FLastMessageBoxCount = -1;
};

// A user's face for the pending lists: the user's own picture in colour while online, grey
// otherwise; the default face of the user's sex until a picture arrived.
QImage PendingFaceImage(qint32 AUserId, bool ALarge);
