/*
 * Works out where the desktop panel stands and runs the popup of pending sources beside the tray
 * icon. The geometry helpers feed one another: the reserved strip, or an estimate from the tray
 * point, gives the edge and thickness, and these give the window's corner. ShowHintForm opens the
 * window and starts the mouse polling, UpdateUI matches rows to the message box manager and sizes
 * the window, and two timers hide it. Zones hold borrowed TMessageBoxItem pointers in Data, which
 * painting and clicks cast back, so UpdateUI must drop rows the manager no longer lists.
 */
#include "shell/MessageBoxHintFrm.h"

#include "UI/Label.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "directory/Contacts.h"
#include "shell/uMessageBox.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

const TLogScope kLog("MessageBoxHintFrm", "TfrmMessageBoxHint");

QScreen *PrimaryScreen()
{
    return QGuiApplication::primaryScreen();
}

const QImage &KindIcon(TMsgBoxItemType AKind)
{
    // Static because the function returns a reference: the empty image has to outlive the call.
    // DrawZone tests for a null image and then paints no icon.
    static const QImage none;
    if (!ResourceManager)
        return none;
    switch (AKind) {
    case mbitGroupChatMsg:
        return ResourceManager->Group_Small();
    case mbitRoomChatMsg:
        return ResourceManager->Room_Small();
    default:
        return ResourceManager->SystemMessageImage();
    }
}

} // namespace

// ALarge picks only between the default faces; a user's own picture comes back at its own size,
// and the caller scales it. An id without a contact gets the grey man's face.
QImage PendingFaceImage(qint32 AUserId, bool ALarge)
{
    if (!GlobalClient || !ResourceManager)
        return QImage();
    TContactManager *contacts = GlobalClient->ContactManager();
    // Held until the return, since the contact pointer and its picture are read all the way down.
    const auto guard = contacts->Guard();
    const TContact *contact = contacts->FindContact(QString::number(AUserId), false);
    // A user in the hidden state counts as offline here, so the face turns grey just as for one
    // who has left.
    const bool online =
        contact && contact->LoginStatus() != lsOffline && contact->LoginStatus() != lsHide;
    if (contact && !contact->SourceFaceImage().isNull())
        return online ? contact->SourceFaceImage()
                      : TSkinHelper::GrayImage(contact->SourceFaceImage());
    const bool women = contact && contact->Sex() == usWomen;
    if (ALarge)
        return women ? (online ? ResourceManager->Women_Large()
                               : ResourceManager->Women_Large_Gray())
                     : (online ? ResourceManager->Man_Large() : ResourceManager->Man_Large_Gray());
    return women ? (online ? ResourceManager->Women_Small() : ResourceManager->Women_Small_Gray())
                 : (online ? ResourceManager->Man_Small() : ResourceManager->Man_Small_Gray());
}

// ---- TTaskBarPosition -------------------------------------------------------------------

QRect TTaskBarPosition::TaskBarRect()
{
    // The strip is built from 0,0, relative to the screen's own corner. On a 1920x1080 screen with
    // a 1920x1040 work area at the top, bottom is 1079 - 1039 = 40 and the result is (0, 1040,
    // 1920, 40).
    const QScreen *screen = PrimaryScreen();
    if (!screen)
        return QRect();
    // The panel is the widest strip the work area leaves out at one edge.
    const QRect all = screen->geometry();
    const QRect work = screen->availableGeometry();
    const int top = work.top() - all.top(), bottom = all.bottom() - work.bottom();
    const int left = work.left() - all.left(), right = all.right() - work.right();
    const int widest = std::max({top, bottom, left, right});
    // The null rectangle tells PanelRectOf that nothing is reserved and that it has to estimate
    // from the tray point.
    if (widest <= 0)
        return QRect();
    // On equal widths the first match wins, in the order bottom, top, right, left.
    if (widest == bottom)
        return QRect(0, all.height() - bottom, all.width(), bottom);
    if (widest == top)
        return QRect(0, 0, all.width(), top);
    if (widest == right)
        return QRect(all.width() - right, 0, right, all.height());
    return QRect(0, 0, left, all.height());
}

// Tells the edge from the strip's shape alone. A strip that starts below 0 is at the bottom, one
// that starts right of 0 is at the right; of those starting at the origin, the one as high as the
// screen is at the left. What remains, a null rectangle included, counts as top.
TTaskBarPos TTaskBarPosition::TaskBarPosOf(const QRect &ATaskBar, const QSize &AScreen)
{
    if (ATaskBar.top() > 0)
        return tbpBottom;
    if (ATaskBar.left() > 0)
        return tbpRight;
    if (!ATaskBar.isNull() && ATaskBar.top() + ATaskBar.height() == AScreen.height())
        return tbpLeft;
    return tbpTop;
}

QRect TTaskBarPosition::PanelRectOf(const QRect &AReserved, const QPoint &ATray,
                                     const QSize &AScreen)
{
    // A reserved strip wins over the estimate, wherever the tray point lies.
    if (!AReserved.isNull())
        return AReserved;
    const int reach = TrayIconReach;
    const int top = ATray.y(), bottom = AScreen.height() - 1 - ATray.y();
    const int left = ATray.x(), right = AScreen.width() - 1 - ATray.x();
    // The smallest distance from the tray point names the edge. For (1800, 1060) on 1920x1080 the
    // distances are top 1060, bottom 19, left 1800 and right 119, so the strip is at the bottom
    // and starts at 1060 - 12 = 1048, 32 pixels high.
    const int nearest = std::min({top, bottom, left, right});
    if (nearest == bottom) {
        // Starting at 1 or more keeps TaskBarPosOf able to see a bottom strip, as it tests for a
        // top above 0. The right edge below needs the same for its left.
        const int from = std::max(1, ATray.y() - reach);
        return QRect(0, from, AScreen.width(), AScreen.height() - from);
    }
    if (nearest == right) {
        const int from = std::max(1, ATray.x() - reach);
        return QRect(from, 0, AScreen.width() - from, AScreen.height());
    }
    // One pixel short of the full height at most: a top strip as high as the screen would be read
    // as a left one by TaskBarPosOf.
    if (nearest == top)
        return QRect(0, 0, AScreen.width(), std::min(AScreen.height() - 1, ATray.y() + reach + 1));
    return QRect(0, 0, std::min(AScreen.width() - 1, ATray.x() + reach + 1), AScreen.height());
}

QRect TTaskBarPosition::PanelRect(const QPoint &ATray)
{
    const QScreen *screen = PrimaryScreen();
    return PanelRectOf(TaskBarRect(), ATray, screen ? screen->geometry().size() : QSize());
}

// Goes through PanelRect and not TaskBarRect, so a panel that reserves no room still yields an
// edge near the icon.
TTaskBarPos TTaskBarPosition::TaskBarPos(const QPoint &ATray)
{
    const QScreen *screen = PrimaryScreen();
    return TaskBarPosOf(PanelRect(ATray), screen ? screen->geometry().size() : QSize());
}

// The height is the panel's thickness, measured across its edge: the rectangle's height for top
// and bottom, its width for left and right. The 30 serves only values outside the enum.
int TTaskBarPosition::TaskBarHeightOf(const QRect &ATaskBar, TTaskBarPos APos)
{
    switch (APos) {
    case tbpBottom:
    case tbpTop:
        return ATaskBar.height();
    case tbpLeft:
    case tbpRight:
        return ATaskBar.width();
    }
    return 30;
}

int TTaskBarPosition::TaskBarHeight(const QPoint &ATray)
{
    return TaskBarHeightOf(PanelRect(ATray), TaskBarPos(ATray));
}

// Centres the window on the tray point along the panel and keeps it 2 pixels off the panel across
// it. With a 200x100 window, tray (1800, 1060), a 32 pixel bottom panel and a 1920x1080 screen,
// the corner is (1700, 1080 - 32 - 100 - 2 = 946).
QPoint TTaskBarPosition::SuitWindowPos(const QPoint &ATray, int AWidth, int AHeight,
                                       TTaskBarPos APos, int ATaskBarHeight, const QSize &AScreen)
{
    const int t = ATaskBarHeight;
    // Pulls the window back when its far half would pass the right screen edge: at tray x 1850 and
    // width 200, 1950 exceeds 1920, so x becomes 1720. The lambda alongY does the same at the
    // lower edge.
    const auto alongX = [&] {
        return ATray.x() + AWidth / 2 > AScreen.width() ? AScreen.width() - AWidth
                                                        : ATray.x() - AWidth / 2;
    };
    const auto alongY = [&] {
        return ATray.y() + AHeight / 2 > AScreen.height() ? AScreen.height() - AHeight
                                                          : ATray.y() - AHeight / 2;
    };
    switch (APos) {
    case tbpBottom:
        return QPoint(alongX(), AScreen.height() - t - AHeight - 2);
    case tbpTop:
        return QPoint(alongX(), t + 2);
    case tbpLeft:
        return QPoint(t + 2, alongY());
    case tbpRight:
        return QPoint(AScreen.width() - t - AWidth - 2, alongY());
    }
    return QPoint();
}

QPoint TTaskBarPosition::GetSuitWindowPos(const QPoint &ATray, int AWidth, int AHeight)
{
    const QScreen *screen = PrimaryScreen();
    return SuitWindowPos(ATray, AWidth, AHeight, TaskBarPos(ATray), TaskBarHeight(ATray),
                         screen ? screen->geometry().size() : QSize());
}

// ---- The window -------------------------------------------------------------------------

TfrmMessageBoxHint::TfrmMessageBoxHint(QWidget *AParent) : TRyHintForm(AParent)
{
    // Called from the constructor, this runs the class's own InitFormParams; the parameters must
    // be set before ApplyFormParams puts them to use.
    InitFormParams();
    ApplyFormParams();
    ResetBorderIcons({});
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // Together with WA_ShowWithoutActivating this lets the window appear under a passing mouse
    // without taking the keyboard focus from the user's current window.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(tr("消息盒子(0)"));
    setAccessibleName(tr("消息盒子"));
    zvMessageBoxHint = new TRyZoneView(this);
    zvMessageBoxHint->setAccessibleName(tr("消息盒子"));
    zvMessageBoxHint->Events().OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone,
                                                   const QRect &ARect) {
        kLog.Guard("OnDrawZone", [&] { DrawZone(APainter, AZone, ARect); });
    };
    zvMessageBoxHint->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        // A click may come without a zone, and a zone may carry no entry; both are ignored.
        auto *entry = AZone ? static_cast<TMessageBoxItem *>(AZone->Data) : nullptr;
        if (entry)
            kLog.Guard("OnClickZone",
                       [&] { MessageBoxManager().OpenMessageBoxItemChatForm(entry); });
    };
    lblIgnoreAll = new TRyLinkLabel(this);
    lblIgnoreAll->SetCaption(tr("忽略所有"));
    lblIgnoreAll->setAccessibleName(tr("忽略所有"));
    lblIgnoreAll->SetAutoOpen(false);
    lblViewAll = new TRyLinkLabel(this);
    lblViewAll->SetCaption(tr("查看全部"));
    lblViewAll->setAccessibleName(tr("查看全部"));
    lblViewAll->SetAutoOpen(false);
    for (TRyLinkLabel *link : {lblIgnoreAll, lblViewAll}) {
        link->SetLinkColor(TSkinHelper::FromQColor(CurrentPalette().Link));
        link->setCursor(Qt::PointingHandCursor);
    }
    connect(lblIgnoreAll, &TRyLinkLabel::Clicked, this, [] {
        kLog.Guard("lblIgnoreAllClick", [] { MessageBoxManager().IgnoreAllMessageBoxItem(); });
    });
    connect(lblViewAll, &TRyLinkLabel::Clicked, this, [] {
        kLog.Guard("lblViewAllClick", [] { MessageBoxManager().OpenAllMessageBoxItemChatForm(); });
    });
    for (QTimer *timer : {&tmrAutoHide, &tmrCheckMouse})
        timer->setInterval(200);
    connect(&tmrCheckMouse, &QTimer::timeout, this, [this] { tmrCheckMouseTimer(); });
    connect(&tmrAutoHide, &QTimer::timeout, this, [this] { tmrAutoHideTimer(); });
    // The zone view and both links must exist by now, because resizeEvent reaches them through
    // PlaceControls. Qt delays the resize event of a hidden widget until it is shown, hence the
    // direct call after this.
    ResizeClient(QSize(ClientWidth, 142));
    PlaceControls();
}

TfrmMessageBoxHint::~TfrmMessageBoxHint() = default;

void TfrmMessageBoxHint::InitFormParams()
{
    TRyHintForm::InitFormParams();
    SetShowInTaskBar(false);
    SetFullWndMove(false);
}

void TfrmMessageBoxHint::resizeEvent(QResizeEvent *AEvent)
{
    TRyHintForm::resizeEvent(AEvent);
    PlaceControls();
}

void TfrmMessageBoxHint::PlaceControls()
{
    // The list takes the client's top, the links its last row.
    const QPoint origin(BorderLeftWidth(), BorderTopHeight() + TitleHeight());
    // Children are placed in whole-window coordinates, so the frame and title are taken off first.
    // A 189x142 client gives the list 116 pixels of height, and both links stand 119 below the
    // client's top.
    const int clientHeight = height() - origin.y() - BorderBottomHeight();
    const int clientWidth = width() - origin.x() - BorderRightWidth();
    zvMessageBoxHint->setGeometry(origin.x(), origin.y(), clientWidth,
                                  std::max(clientHeight - LinkRowHeight, 0));
    lblIgnoreAll->move(origin + QPoint(8, clientHeight - LinkRowHeight + 3));
    lblViewAll->move(origin + QPoint(clientWidth - 61, clientHeight - LinkRowHeight + 3));
}

// Copies the entry pointers while the zone list is locked, so the caller can walk the result
// without the lock. The entries still belong to the manager.
QList<TMessageBoxItem *> TfrmMessageBoxHint::RowItems() const
{
    QList<TMessageBoxItem *> rows;
    TZoneList *list = zvMessageBoxHint->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        rows << static_cast<TMessageBoxItem *>(list->Items(i)->Data);
    zvMessageBoxHint->UnLockZoneList();
    return rows;
}

void TfrmMessageBoxHint::ShowHintForm(const QPoint &AGlobal)
{
    FLastTrayIconPoint = AGlobal;
    FLastTaskBarPos = TTaskBarPosition::TaskBarPos(AGlobal);
    // The point the window is placed by is taken only on opening. Later reports while it is
    // visible renew FLastTrayIconPoint alone, so moving across the icon does not drag the window
    // along.
    if (!isVisible()) {
        FShowTrayIconPoint = AGlobal;
        UpdateUI(true);
        tmrCheckMouse.start();
    }
    // A new report means the mouse is on the icon, which cancels a hide already counting down.
    tmrAutoHide.stop();
}

void TfrmMessageBoxHint::UpdateUI(bool AShow)
{
    // The manager's list is used up as a worklist: matched entries are erased from it, and what is
    // left gets new rows. With rows A, B and a list C, B, row A is deleted, B stays and C is added
    // below it.
    std::vector<TMessageBoxItem *> fresh = MessageBoxManager().GetHasNewMessageBoxItemList();
    zvMessageBoxHint->BeginUpdate();
    TZoneList *list = zvMessageBoxHint->LockZoneList();
    // Rows already shown keep their places; new sources come last, newest first.
    for (int i = list->Count() - 1; i >= 0; --i) {
        TZone *zone = list->Items(i);
        // Compares pointers only and does not look into the row's old entry. The loop runs
        // backwards so that a deletion leaves the indexes still to come unchanged.
        const auto found = std::find(fresh.begin(), fresh.end(), zone->Data);
        if (found == fresh.end())
            list->Delete(i);
        else
            fresh.erase(found);
    }
    for (TMessageBoxItem *entry : fresh) {
        TZone *zone = list->Add();
        zone->SetZoneName(entry->FCaption);
        zone->SetHeight(RowHeight);
        zone->Data = entry;
    }
    const int count = list->Count();
    zvMessageBoxHint->UnLockZoneList();
    zvMessageBoxHint->EndUpdate();

    setWindowTitle(tr("消息盒子(") + QString::number(count) + u')');
    const TTaskBarPos edge = TTaskBarPosition::TaskBarPos(FShowTrayIconPoint);
    // The count starts at -1, so the first call places the window in any case. Afterwards an
    // update that changes neither edge nor count leaves the geometry alone.
    if (edge != FShowTaskBarPos || count != FLastMessageBoxCount) {
        FShowTaskBarPos = edge;
        FLastMessageBoxCount = count;
        // Room for every row (two at least) above the links, inside the window's frame.
        const int h = std::max(count, 2) * RowHeight + ListPadding + LinkRowHeight
                      + BorderTopHeight() + TitleHeight() + BorderBottomHeight();
        const QPoint at = TTaskBarPosition::GetSuitWindowPos(FShowTrayIconPoint, width(), h);
        setGeometry(at.x(), at.y(), width(), h);
    }
    if (count == 0) {
        hide();
    } else if (AShow) {
        show();
        EnableTopMost();
    }
    // Kept rows read caption and count from their entry when painted, so a changed count shows
    // only after a repaint.
    zvMessageBoxHint->update();
}

void TfrmMessageBoxHint::tmrCheckMouseTimer()
{
    tmrCheckMouse.stop();
    const QPoint cursor = QCursor::pos();
    // The cursor is off the icon once it differs from the last reported point; while it moves on
    // the icon, ShowHintForm keeps that point current. Calling start() on a running timer begins
    // its interval anew, so a check interval shorter than the hide interval would keep putting the
    // hide off.
    if (!frameGeometry().contains(cursor) && cursor != FLastTrayIconPoint)
        tmrAutoHide.start();
    else
        tmrAutoHide.stop();
    tmrCheckMouse.start();
}

void TfrmMessageBoxHint::tmrAutoHideTimer()
{
    tmrAutoHide.stop();
    // The polling ends with the window; ShowHintForm starts it again at the next opening.
    tmrCheckMouse.stop();
    hide();
}

void TfrmMessageBoxHint::DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    const auto *entry = static_cast<const TMessageBoxItem *>(AZone->Data);
    if (!entry)
        return;
    const TPalette &palette = CurrentPalette();
    // A thin accent tint, alpha 40 of 255, laid down before the icon and text so that it stays
    // behind them.
    if (AZone->Selected() || AZone->MouseOver() || AZone->MouseDown())
        APainter.fillRect(ARect, WithAlpha(palette.Accent, 40));
    const int right = ARect.x() + ARect.width() - 2;
    const QRect icon(ARect.x() + 8, ARect.y() + (ARect.height() - 16) / 2, 16, 16);
    // Only single chats show a person's face; other kinds share an icon. Either image is scaled
    // into the 16x16 square.
    const QImage image = entry->FItemType == mbitChatMsg ? PendingFaceImage(entry->FUserId, false)
                                                         : KindIcon(entry->FItemType);
    if (!image.isNull())
        APainter.drawImage(icon, image);
    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    APainter.setFont(font);
    APainter.setPen(palette.Text);
    const QString count = u'(' + QString::number(entry->FNewMessageCount) + u')';
    const int countWidth = QFontMetrics(font).horizontalAdvance(count);
    APainter.drawText(QRect(right - countWidth, ARect.y(), countWidth, ARect.height()),
                      Qt::AlignRight | Qt::AlignVCenter, count);
    // The caption takes what the count leaves, with a gap of 15. For a row at x 0, 189 wide, and a
    // count 18 wide, right is 187 and the caption gets 187 - 18 - 15 - 30 = 124 pixels; a longer
    // text is cut with an ellipsis.
    const QRect caption(ARect.x() + 30, ARect.y(),
                        std::max(right - countWidth - 15 - (ARect.x() + 30), 0), ARect.height());
    APainter.drawText(
        caption, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(entry->FCaption, Qt::ElideRight, caption.width()));
}
