/*
 * Runs the single window in which stored conversations are browsed, searched and cleared. A click
 * in the tree, a double click in the recent list or a pick in the lookup popup resets the paging,
 * brings the conversation page forward and calls GetMessages with a page kind and an id.
 * FRightPageFlag and FRightPageId name the conversation that clearing and a late browser start
 * refer to. Rows carry only a key of tag and id, and names are looked up again while painting.
 * Notices keep the recent list and the shown pictures current, and PlaceControls has to follow a
 * change of captions or visible bars.
 */
#include "conversations/MsgMngFrm.h"

#include "conversations/ConversationRows.h"
#include "conversations/PopupForm_LookupResultFrm.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/FontString.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ConversationCommon.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "directory/Rooms.h"
#include "messaging/Database.h"
#include "messaging/SuperObjectNotices.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>

#include <mutex>

// The question goes through a replaceable function, so the answer can come from something other
// than a message box. The caller goes on only when it returns mrYes.
std::function<int(const QString &)> TfrmMsgMng::Confirm = [](const QString &AText) {
    return RyMessageBox(AText, mbtYesNo, mbiWarning);
};

namespace {

const TLogScope kLog("MsgMngFrm", "TfrmMsgMng");

// The one window, touched by the unit's routines under the form-list lock.
TfrmMsgMng *frmMsgMng = nullptr;

// Gives 0 when there is no client or no signed-in user, so a caller for whom 0 could match a real
// comparison has to test for it, as PersonName does.
qint32 Me()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

// The rows store ids instead of pointers to directory objects, and this helper and the three after
// it turn an id into the object when it is needed. A null result is normal, and the drawing code
// falls back to the name stored in the zone.
TDepartNode *DepartUser(qint64 AUserId)
{
    return GlobalClient
               ? GlobalClient->DepartmentManager()->FindDepartUser(QString::number(AUserId))
               : nullptr;
}

TContact *Contact(qint64 AUserId)
{
    return GlobalClient
               ? GlobalClient->ContactManager()->FindContact(QString::number(AUserId), false)
               : nullptr;
}

TGroup *Group(qint64 AId)
{
    // Keys hold ids in 64 bits for every kind of row, while the group and room managers take 32,
    // hence the narrowing here and in Room.
    return GlobalClient ? GlobalClient->GroupManager()->FindGroup(qint32(AId), false) : nullptr;
}

TRoom *Room(qint64 AId)
{
    return GlobalClient ? GlobalClient->RoomManager()->FindRoom(qint32(AId), false) : nullptr;
}

// The tree's and the search results' sections, in their order.
struct TSection {
    int Tag;
    // Kept as plain text and passed through tr only when LoadAllLeftItems builds the section
    // heads.
    const char *Caption;
};
const TSection kSections[] = {
    {TfrmMsgMng::ztDepartSection, "组织机构"},
    {TfrmMsgMng::ztContactSection, "所有联系人"},
    {TfrmMsgMng::ztGroupSection, "群组"},
    {TfrmMsgMng::ztRoomSection, "讨论组"},
};

} // namespace

// ---- unit routines ------------------------------------------------------------------------

TfrmMsgMng *FindMsgMngForm()
{
    std::lock_guard lock(FormListLock());
    return frmMsgMng;
}

// The first call creates the window in the middle of the screen, and later ones reuse it wherever
// the user has left it. An id of 0 means that kind was not asked for; with three zeros the window
// just comes forward with the page it had.
void OpenMsgMngForm(int AUserId, int AGroupId, int ARoomId)
{
    kLog.Guard("OpenMsgMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmMsgMng) {
            frmMsgMng = new TfrmMsgMng();
            // The available geometry leaves out areas such as a task bar. Without a primary screen
            // the window stays where the system puts it.
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                frmMsgMng->move(screen->availableGeometry().center() - frmMsgMng->rect().center());
        }
        frmMsgMng->SelectActiveItem(AUserId, AGroupId, ARoomId);
        // show() alone would leave a minimized window minimized, so it is first brought back to
        // its normal state.
        if (frmMsgMng->isMinimized())
            frmMsgMng->showNormal();
        frmMsgMng->show();
        frmMsgMng->repaint();
        frmMsgMng->raise();
        frmMsgMng->activateWindow();
    });
}

void CloseMsgMngForm()
{
    kLog.Guard("CloseMsgMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmMsgMng)
            return;
        TfrmMsgMng *form = frmMsgMng;
        // The pointer is cleared before the deletion, so nothing that asks for the window during
        // its teardown is given the dying one. Deleting directly also avoids close(), which a
        // close event may refuse.
        frmMsgMng = nullptr;
        form->hide();
        delete form;
    });
}

// ---- construction -------------------------------------------------------------------------

TfrmMsgMng::TfrmMsgMng(QWidget *AParent) : TRyNormalForm(AParent)
{
    // When the user closes the window, Qt deletes it later from the event loop, not inside
    // close(). That is why closeEvent has to forget the pointer itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("聊天记录"));
    setAccessibleName(tr("聊天记录"));
    setMinimumSize(720, 500);
    // Has to come before the calls below: they use the labels, lists, layout table and pager made
    // here, and PlaceControls dereferences FPager without a test.
    CreateControls();
    ResizeClient(QSize(712, 473));
    LoadResources();
    Conversation::InitChatBoxPictures(ChatBox);
    ResetPaging();
    FSearchPaging.PageSize = PageSize;
    FSearchPaging.PageIndex = -1;
    FSearchPaging.MaxPageIndex = 1;
    ActiveChatLogsPage(false);
    lbl_search_totalcount->hide();
    lbl_searchAll_totalcount->hide();
    LoadAllLeftItems();
    LoadRecentItems();
    pnl_Search->hide();
    // Subscribed only after the controls exist and the lists are filled, because the handlers work
    // directly on zvRecentItems and ChatBox.
    InstallBindingEvents();
    GetMessages_Clear();
    PlaceControls();
}

TfrmMsgMng::~TfrmMsgMng()
{
    // The subscriptions go first, since their handlers capture this window and use its child
    // controls.
    FBindingEvents.clear();
    if (FPopupForm_LookupResult)
        FreePopupForm(FPopupForm_LookupResult);
    // The comparison matters when the user closed this window and opened another before the
    // deferred deletion ran: the pointer then belongs to the newer window and must be kept.
    if (frmMsgMng == this)
        frmMsgMng = nullptr;
}

void TfrmMsgMng::closeEvent(QCloseEvent *AEvent)
{
    // The base class decides first whether the close goes through. A refused close leaves the
    // window registered, so the next open finds it again.
    TRyNormalForm::closeEvent(AEvent);
    if (AEvent->isAccepted() && frmMsgMng == this)
        frmMsgMng = nullptr;
}

void TfrmMsgMng::showEvent(QShowEvent *AEvent)
{
    TRyNormalForm::showEvent(AEvent);
    // A conversation can be chosen before the view's browser is ready, as OpenMsgMngForm selects
    // one ahead of show(). The OnInitWebBrowser handler set in ConnectControls loads that choice
    // once the browser has started.
    ChatBox->InitWebBrowserChatLogs();
}

void TfrmMsgMng::CreateControls()
{
    using namespace Layout;
    // The left column stands at fixed x positions from the client area's corner; the right
    // one takes the rest of the client width. Labels take their texts' sizes first
    // (PlaceControls), so the controls beside them follow their right edges.
    const TLayoutValue l([this] { return BorderLeftWidth(); });
    // These edges are functions and not numbers, so that each Realign can work them out from the
    // window's present size and borders. A client area of 712 by 473 gives lists 473 - 35 = 438
    // high and a right column 712 - 234 = 478 wide.
    const TLayoutValue t([this] { return BorderTopHeight() + TitleHeight(); });
    const TLayoutValue r = W - TLayoutValue([this] { return BorderRightWidth(); });
    const TLayoutValue b = H - TLayoutValue([this] { return BorderBottomHeight(); });
    const TLayoutValue listHeight = b - t - 35;
    const TLayoutValue rightWidth = r - l - 234;
    const TUIFont font{UIFontName, 10, 0, TSkinHelper::GetBestTextColor(Color())};
    FLayout = new TLayoutTable(this);
    // The order of the rows counts. A panel comes before the rows placed in it, and a later
    // sibling lies above an earlier one, which puts pnlChatBox over the recent list and, from the
    // second Build, pnl_Search over the left column.
    FLayout->Build({
        Row(edtLookup)
            .At(l + 3, t + 5, 228, 24)
            .InputHint(tr("快速查找"))
            .Accessible(tr("快速查找")),
        Row(zvItems).At(l + 4, t + 33, 226, listHeight).Accessible(tr("联系人")),
        // The top bar: title and the search-all controls from the left, the two buttons right.
        Row(pnlRight_Top).At(l + 234, t + 5, rightWidth, 28),
        Row(lblTitle)
            .In(pnlRight_Top)
            .At(4, (28 - Height(lblTitle)) / 2)
            .Font(font)
            .Caption(tr("最近联系列表")),
        Row(btnSearchAll)
            .In(pnlRight_Top)
            .At(Right(lblTitle) + 11, 2, 96, 24)
            .Caption(tr("搜索全部记录")),
        Row(btnExitSearch)
            .In(pnlRight_Top)
            .At(Right(btnSearchAll) + 5, 2, 72, 24)
            .Caption(tr("退出搜索")),
        Row(lbl_searchAll_totalcount)
            .In(pnlRight_Top)
            .At(Right(btnExitSearch) + 7, (28 - Height(lbl_searchAll_totalcount)) / 2)
            .Font(font),
        Row(btnClearMessages).In(pnlRight_Top).At(W - 200, 2, 96, 24).Caption(tr("清空聊天记录")),
        Row(btnBack).In(pnlRight_Top).At(W - 100, 2, 96, 24).Caption(tr("返回最近联系")),
        Row(zvRecentItems)
            .At(l + 234, t + 33, rightWidth, listHeight)
            .Accessible(tr("最近联系列表")),
        // The conversation page over the recent list.
        Row(pnlChatBox)
            .At(Left(zvRecentItems), Top(zvRecentItems), Width(zvRecentItems),
                Height(zvRecentItems)),
    });
    CreateChatLogPage(font);
    FLayout->Build({
        // The search pane over the left column.
        Row(pnl_Search).At(l, t, 230, b - t),
        Row(lbl_search_hint)
            .In(pnl_Search)
            .At(3, 4 + (24 - Height(lbl_search_hint)) / 2)
            .Font(font)
            .Caption(tr("查找内容：")),
        Row(edt_SearchConent)
            .In(pnl_Search)
            .At(Width(lbl_search_hint) + 6, 4, 100, 24)
            .InputHint(tr("搜索内容"))
            .Accessible(tr("搜索内容")),
        Row(btn_SearchAll)
            .In(pnl_Search)
            .At(Width(lbl_search_hint) + 113, 4, 56, 24)
            .Caption(tr("查找")),
        Row(zvSearchResult).In(pnl_Search).At(4, 33, 226, H - 35).Accessible(tr("搜索结果")),
    });
    for (TRyEdit *box : {edtLookup, edt_chatlogs_search_content, edt_SearchConent})
        LimitToField(box, TTextField::LookupText);
    // The event filter turns Enter in the two search boxes into a search, and a click in the
    // lookup box into a fresh lookup.
    for (QObject *box : {edtLookup, edt_chatlogs_search_content, edt_SearchConent})
        box->installEventFilter(this);
    ConnectControls();
}

// The conversation page: the view above its search bar and the bottom bar of the pager,
// with a pixel of padding inside the page's frame.
void TfrmMsgMng::CreateChatLogPage(const TUIFont &AFont)
{
    using namespace Layout;
    // The view of the conversation page gives up a bar's height to its search bar while shown.
    const TLayoutValue searchBar([this] {
        // The null test is needed because the view's row comes before the bar's in the table.
        // isVisibleTo asks whether the bar would show if the page did; isVisible would say no
        // whenever the page itself is hidden. In a page 438 high the view takes 410 pixels without
        // the bar, and 384 with it, the bar then standing at 385 and the pager's at 411.
        return pnl_ChatLogs_Search && pnl_ChatLogs_Search->isVisibleTo(pnlChatBox) ? 26 : 0;
    });
    FLayout->Build({
        Row(ChatBox).In(pnlChatBox).At(1, 1, W - 2, H - 28 - searchBar).Accessible(tr("聊天记录")),
        Row(pnl_ChatLogs_Search)
            .In(pnlChatBox)
            .At(1, H - 27 - searchBar, W - 2, 26)
            .Visible(false),
        Row(lbl_chatlogs_hint)
            .In(pnl_ChatLogs_Search)
            .At(6, (26 - Height(lbl_chatlogs_hint)) / 2)
            .Font(AFont)
            .Caption(tr("查找内容：")),
        Row(edt_chatlogs_search_content)
            .In(pnl_ChatLogs_Search)
            .At(Right(lbl_chatlogs_hint) + 3, 1, 166, 24)
            .Accessible(tr("查找内容")),
        Row(btn_chatlogs_doSearch)
            .In(pnl_ChatLogs_Search)
            .At(Right(edt_chatlogs_search_content) + 5, 1, 60, 24)
            .Caption(tr("查找")),
        Row(lbl_chatlogs_search_totalcount)
            .In(pnl_ChatLogs_Search)
            .At(Right(btn_chatlogs_doSearch) + 7,
                (26 - Height(lbl_chatlogs_search_totalcount)) / 2)
            .Font(AFont),
        Row(btn_chatlogs_cancel).In(pnl_ChatLogs_Search).At(W - 66, 1, 60, 24).Caption(tr("返回")),
        Row(pnlRight_Bottom).In(pnlChatBox).At(1, H - 27, W - 2, 26),
    });
    // The pager fills the bottom bar; the search button stands right of its page text.
    FPager = new TChatLogPager(pnlRight_Bottom, PageSize, [this] { PagerLoad(); });
    FPager->lblCurPage->SetCaption(tr("当前第1页，共1页"));
    FPager->lblCurPage->SetFont(AFont);
    // A second Build, because the search button is placed by the right edge of the pager's page
    // label, which exists only now that the pager has been created.
    FLayout->Build({
        Row(btn_chatlogs_search)
            .In(pnlRight_Bottom)
            .At(Right(FPager->lblCurPage) + 7, 1, 24, 24)
            .Accessible(tr("查找")),
        Row(lbl_search_totalcount)
            .In(pnlRight_Bottom)
            .At(Right(btn_chatlogs_search) + 5, (26 - Height(lbl_search_totalcount)) / 2)
            .Font(AFont),
    });
}

void TfrmMsgMng::ConnectControls()
{
    // Binds a button to a method that takes no arguments and runs it under the log guard. The name
    // is kept as a bare pointer and used at click time, so it has to be a string literal or live
    // equally long. btnBack is connected apart because its method takes an argument.
    const auto click = [this](TRyBaseButton *AButton, void (TfrmMsgMng::*AClick)(),
                              const char *AName) {
        connect(AButton, &TRyBaseButton::clicked, this,
                [this, AClick, AName] { kLog.Guard(AName, [&] { (this->*AClick)(); }); });
    };
    click(btnSearchAll, &TfrmMsgMng::btnSearchAllClick, "btnSearchAllClick");
    click(btnExitSearch, &TfrmMsgMng::btnExitSearchClick, "btnExitSearchClick");
    click(btnClearMessages, &TfrmMsgMng::btnClearMessagesClick, "btnClearMessagesClick");
    click(btn_chatlogs_doSearch, &TfrmMsgMng::btn_chatlogs_doSearchClick,
          "btn_chatlogs_doSearchClick");
    click(btn_chatlogs_cancel, &TfrmMsgMng::btn_chatlogs_cancelClick, "btn_chatlogs_cancelClick");
    click(btn_chatlogs_search, &TfrmMsgMng::btn_chatlogs_searchClick, "btn_chatlogs_searchClick");
    click(btn_SearchAll, &TfrmMsgMng::btn_SearchAllClick, "btn_SearchAllClick");
    connect(btnBack, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnBackClick", [&] { ActiveChatLogsPage(false); }); });
    connect(edtLookup, &QLineEdit::textChanged, this,
            [this] { kLog.Guard("edtLookupChange", [&] { edtLookupChange(); }); });

    zvItems->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvItemsClickZone", [&] { ClickLeftZone(AZone); });
    };
    zvRecentItems->Events().OnDblClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvRecentItemsDblClickZone", [&] { OpenRecentZone(AZone); });
    };
    // A single click here only marks the row, while a double click opens the history; in the tree
    // one click is enough for both.
    zvRecentItems->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        if (AZone)
            SelectZone(zvRecentItems, AZone);
    };
    zvSearchResult->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvSearchResultClickZone", [&] { ClickSearchResultZone(AZone); });
    };
    // Gives a view its row painter. SetZoneView comes after the click handlers above have been
    // set, because the rows call the view's own handlers first and so must find them in place.
    const auto rows = [](TRyZoneView *AView, auto ADraw) {
        auto *adapter = new TConversationRows(AView, "MsgMngFrm", "TfrmMsgMng", ADraw);
        adapter->SetZoneView(AView);
        return adapter;
    };
    FTreeRows = rows(zvItems, [this](QPainter &APainter, TZone *AZone, const QRect &ARect,
                                     const TListPalette &APalette) {
        DrawTreeZone(APainter, AZone, ARect, APalette, false);
    });
    FRecentRows = rows(zvRecentItems, [this](QPainter &APainter, TZone *AZone, const QRect &ARect,
                                             const TListPalette &APalette) {
        DrawRecentZone(APainter, AZone, ARect, APalette);
    });
    // The results share DrawTreeZone with the tree. The last argument tells it to use the small
    // indent and to pass false for showing user ids.
    FResultRows = rows(zvSearchResult, [this](QPainter &APainter, TZone *AZone, const QRect &ARect,
                                              const TListPalette &APalette) {
        DrawTreeZone(APainter, AZone, ARect, APalette, true);
    });
    // The lists' frame goes over their rows: a line only.
    for (TRyZoneView *view : {zvItems, zvRecentItems, zvSearchResult})
        view->Events().OnDrawClient = [](QObject *, QPainter &APainter, const QRect &ARect) {
            APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
            APainter.setBrush(Qt::NoBrush);
            // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's
            // size, so both are pulled in by 1; otherwise they would fall outside the view.
            APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
        };

    pnlChatBox->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        DrawViewFrame(APainter, ARect);
    });
    // Makes up for a load that came before the browser was ready. A running search is repeated in
    // preference to the plain history, and with no conversation chosen, or the page hidden,
    // nothing is loaded.
    connect(ChatBox, &TRyDcefChatBox::OnInitWebBrowser, this, [this] {
        kLog.Guard("ChatBoxInitWebBrowser", [&] {
            if (FSearchFlag)
                GetSearchMessages(FRightPageFlag, FRightPageId);
            else if (FRightPageFlag != rpNone && pnlChatBox->isVisible())
                GetMessages(FRightPageFlag, FRightPageId);
        });
    });
    // All three kinds of link lead to one handler, which needs nothing from the link but the
    // message id.
    for (const TChatLinkAction action :
         {TChatLinkAction::LoadMessageAround, TChatLinkAction::LoadGroupMessageAround,
          TChatLinkAction::LoadRoomMessageAround})
        ChatBox->SetLinkHandler(action, [this](const TChatLinkArguments &AArguments) {
            kLog.Guard("ChatBoxLoadMessageAround", [&] { LoadMessageAround(AArguments.MsgId); });
        });
}

void TfrmMsgMng::LoadResources()
{
    kLog.Guard("LoadResources", [&] {
        const QString search = QStringLiteral("BaseChatForm\\InputToolBar\\chatlog_doSearch.ico");
        const Conversation::TButtonIcon icons[] = {
            {btn_chatlogs_search, search, QString(), 16},
            {btn_chatlogs_doSearch, search, QString(), 16},
            {btn_SearchAll, search, QString(), 16},
            {btn_chatlogs_cancel, QStringLiteral("SmallIcons\\MenuItems\\exitapp.ico"), QString(),
             16},
        };
        Conversation::SetButtonIcons(icons);
    });
}

// The table places every control for the client rectangle and the labels' texts as they
// stand now.
void TfrmMsgMng::PlaceControls()
{
    // The labels take the size of their texts first, because the table derives the places of their
    // neighbours from their right edges and heights. With an old label width, a longer caption
    // would run under the button beside it.
    for (TRyLabel *label :
         {lblTitle, lbl_searchAll_totalcount, lbl_chatlogs_hint, lbl_chatlogs_search_totalcount,
          lbl_search_totalcount, lbl_search_hint, FPager->lblCurPage})
        label->adjustSize();
    FLayout->Realign();
    // The pager follows the table, since its controls stand in the bottom bar that Realign has
    // just resized.
    FPager->Realign();
}

void TfrmMsgMng::resizeEvent(QResizeEvent *AEvent)
{
    TRyNormalForm::resizeEvent(AEvent);
    PlaceControls();
}

void TfrmMsgMng::DrawViewFrame(QPainter &APainter, const QRect &ARect) const
{
    // The lists and the page lie on paper, framed by a line of the accent.
    const TPalette &palette = CurrentPalette();
    // Unlike the frame over the lists, this one fills its ground: it is painted on the page behind
    // the child controls, where the lists draw theirs over finished rows.
    APainter.fillRect(ARect, palette.Paper);
    APainter.setPen(WithAlpha(palette.Accent, 100));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
}

bool TfrmMsgMng::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        // Key_Return is the main key and Key_Enter the one on the number pad; both start the
        // search.
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && AWatched == edt_chatlogs_search_content) {
            kLog.Guard("edt_chatlogs_search_contentKeyDown",
                       [&] { btn_chatlogs_doSearchClick(); });
            // Returning true ends the key press here, so neither the edit box nor the form behind
            // it sees the Enter that started the search.
            return true;
        }
        if (enter && AWatched == edt_SearchConent) {
            kLog.Guard("edt_SearchConentKeyDown", [&] { btn_SearchAllClick(); });
            return true;
        }
    } else if (AEvent->type() == QEvent::MouseButtonRelease && AWatched == edtLookup) {
        // Clicking the box brings the popup back for text that is already there, when no
        // textChanged would come. The event still goes on to the base class, so the cursor moves
        // as usual.
        kLog.Guard("edtLookupClick", [&] { edtLookupChange(); });
    }
    return TRyNormalForm::eventFilter(AWatched, AEvent);
}

void TfrmMsgMng::InstallBindingEvents()
{
    // Each subscription is stored in FBindingEvents, which the destructor empties before anything
    // else; one left out of it would not be dropped there.
    FBindingEvents.push_back(Notices::OnAddRecentItem.Subscribe([this](quint8 AType, qint32 AId) {
        kLog.Guard("OnClient_AddRecentItemExecute", [&] { OnAddRecentItem(AType, AId); });
    }));
    FBindingEvents.push_back(Notices::OnRemoveRecentItem.Subscribe([this](quint8 AType,
                                                                          qint32 AId) {
        kLog.Guard("OnClient_RemoveRecentItemExecute", [&] { OnRemoveRecentItem(AType, AId); });
    }));
    // A picture or voice clip of a shown message arrived, or the server does not have it.
    for (TSuperObjectClass kind : {socChat, socGroupChat, socRoomChat}) {
        const Notices::TSuperObjectNoticePair notices = Notices::SuperObjectNotices(kind);
        // Each of the three message kinds gets one subscription for an object that has been stored
        // and one for an object that is gone, six in all. The flag is captured by value, because
        // the handler runs long after the loop has ended.
        for (const bool gone : {false, true}) {
            FBindingEvents.push_back((gone ? notices.Gone : notices.Stored)
                                         .Subscribe([this, gone](TSuperObjectItem *AItem) {
                                             if (AItem)
                                                 Conversation::ShowSuperObject({ChatBox}, *AItem,
                                                                               gone);
                                             return 0;
                                         }));
        }
    }
    FBindingEvents.push_back(
        Notices::OnGetMessageManagementAround.Subscribe([this](const TManagementAround *AAround) {
            if (AAround)
                kLog.Guard("OnClient_GetMessageManagementAroundExecute",
                           [&] { OnAround(*AAround); });
        }));
}

// ---- zones --------------------------------------------------------------------------------

TZone *TfrmMsgMng::AddZone(TZoneList &AList, int ATag, qint64 AId, const QString &AName,
                           int AHeight, bool AUser)
{
    // The zone keeps the address of the key just added, so FZoneKeys has to be a container whose
    // push_back leaves earlier elements where they are, and its keys have to outlive the zones
    // that point at them.
    FZoneKeys.push_back(TZoneKey{ATag, AId, AUser});
    TZone *zone = AList.Add();
    zone->Tag = ATag;
    zone->Data = &FZoneKeys.back();
    zone->SetZoneName(AName);
    zone->SetHeight(AHeight);
    return zone;
}

// A null zone, or one without data, gives a shared default key, so callers can read the tag and id
// without a test of their own.
const TfrmMsgMng::TZoneKey &TfrmMsgMng::KeyOf(const TZone *AZone)
{
    static const TZoneKey none;
    return AZone && AZone->Data ? *static_cast<const TZoneKey *>(AZone->Data) : none;
}

QList<TZone *> TfrmMsgMng::TopZones(TRyZoneView *AView)
{
    // Copies the pointers under the lock, so that callers can loop without holding it. The
    // pointers stay good only until the list is cleared or the zone removed, so they should be
    // used at once and not stored.
    QList<TZone *> zones;
    TZoneList *list = AView->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        zones << list->Items(i);
    AView->UnLockZoneList();
    return zones;
}

// Copies one level of the department tree and calls itself for the level below. ANodes must really
// point to a TDepartNodeList, as the cast checks nothing; null simply adds no rows. The caller
// holds the department manager's guard for the whole walk.
void TfrmMsgMng::LoadDepartNodes(TZoneList &AList, void *ANodes)
{
    auto *nodes = static_cast<TDepartNodeList *>(ANodes);
    for (int i = 0; nodes && i < nodes->Count(); ++i) {
        TDepartNode *node = nodes->Items(i);
        // The signed-in user is left out of the tree, there being no conversation with oneself to
        // open from it.
        if (node->IsUser() && node->UserId() == Me())
            continue;
        // A department and a person may carry the same number, say 12, so the key also records
        // whether the id is a user's. People get rows of 30 pixels to hold a face, folders 26.
        TZone *zone =
            AddZone(AList, ztDepartNode, node->IsUser() ? node->UserId() : node->NodeId(),
                    node->IsUser() ? node->GetShowTrueName(true) : node->NodeName(),
                    node->IsUser() ? 30 : 26, node->IsUser());
        LoadDepartNodes(zone->ChildZones(), node->ChildNodes());
    }
}

void TfrmMsgMng::LoadAllLeftItems()
{
    if (!GlobalClient)
        return;
    zvItems->BeginUpdate();
    const auto endUpdate = qScopeGuard([this] { zvItems->EndUpdate(); });
    TZoneList *list = zvItems->LockZoneList();
    // Scope guards run in reverse order, so the list is unlocked before EndUpdate is called. They
    // also cover an exception thrown while the tree is being filled.
    const auto unlock = qScopeGuard([this] { zvItems->UnLockZoneList(); });
    list->Clear();
    for (const TSection &section : kSections) {
        TZone *head = AddZone(*list, section.Tag, 0, tr(section.Caption), 26);
        TZoneList &items = head->ChildZones();
        // Each case holds the guard of its own manager while walking that manager's list and
        // releases it at the end of the case, so no two of these managers are held together.
        switch (section.Tag) {
        case ztDepartSection: {
            TDepartmentManager *departs = GlobalClient->DepartmentManager();
            const auto guard = departs->Guard();
            LoadDepartNodes(items, departs->ChildNodes());
            break;
        }
        case ztContactSection: {
            TContactManager *contacts = GlobalClient->ContactManager();
            const auto guard = contacts->Guard();
            TContactGroupList *groups = contacts->Groups();
            for (int g = 0; groups && g < groups->Count(); ++g) {
                TContactGroup *group = groups->Items(g);
                TZone *folder = AddZone(items, ztContactGroup, group->ContactGroupId(),
                                        group->ContactGroupName(), 26);
                // Contacts hang one level below their contact group. FindChildZone relies on this
                // shape and would miss contacts placed directly in the section.
                TContactList *members = group->ContactList();
                for (int c = 0; members && c < members->Count(); ++c)
                    AddZone(folder->ChildZones(), ztContact, members->Items(c)->UserId(),
                            members->Items(c)->GetShowTrueName(true), 30);
            }
            break;
        }
        case ztGroupSection: {
            TGroupManager *groups = GlobalClient->GroupManager();
            const auto guard = groups->Guard();
            for (int i = 0; i < groups->Groups()->Count(); ++i)
                AddZone(items, ztGroup, groups->Groups()->Items(i)->GroupId(),
                        groups->Groups()->Items(i)->GroupName(), 30);
            break;
        }
        case ztRoomSection: {
            TRoomManager *rooms = GlobalClient->RoomManager();
            const auto guard = rooms->Guard();
            for (int i = 0; i < rooms->Rooms()->Count(); ++i)
                AddZone(items, ztRoom, rooms->Rooms()->Items(i)->RoomId(),
                        rooms->Rooms()->Items(i)->RoomName(), 30);
            break;
        }
        default:
            break;
        }
    }
}

TZone *TfrmMsgMng::NewRecentZone(TZoneList &AList, int AIndex, quint8 AType, const QString &AValue)
{
    // The key's tag is here a recent item type such as ritGroup, not one of the tree's zone tags,
    // and zone->Tag is left unset. Recent rows therefore have to be told apart through KeyOf. Text
    // that is not a number becomes id 0.
    FZoneKeys.push_back(TZoneKey{AType, AValue.toLongLong(), false});
    TZone *zone = AList.Insert(AIndex);
    // No name is stored, because DrawRecentZone takes it from the recent item at each paint.
    zone->Data = &FZoneKeys.back();
    zone->SetHeight(30);
    return zone;
}

void TfrmMsgMng::LoadRecentItems()
{
    if (!GlobalClient)
        return;
    TRecentItemManager *recents = GlobalClient->RecentItemManager();
    // The manager's guard is taken before the view's list is locked; the two notice handlers below
    // keep to the same order.
    const auto guard = recents->Guard();
    zvRecentItems->BeginUpdate();
    TZoneList *list = zvRecentItems->LockZoneList();
    list->Clear();
    TRecentItemList *items = recents->RecentItems();
    // Inserting at Count() appends, so the rows keep the manager's order.
    for (int i = 0; i < items->Count(); ++i)
        NewRecentZone(*list, list->Count(), items->Items(i)->ItemType(),
                      items->Items(i)->ItemValue());
    zvRecentItems->UnLockZoneList();
    zvRecentItems->EndUpdate();
}

TZone *TfrmMsgMng::FindRecentZone(quint8 AType, qint32 AId)
{
    for (TZone *zone : TopZones(zvRecentItems)) {
        // Type and id are compared together, because a contact and a group can share a number.
        if (KeyOf(zone).Tag == AType && KeyOf(zone).Id == AId)
            return zone;
    }
    return nullptr;
}

void TfrmMsgMng::OnAddRecentItem(quint8 AType, qint32 AId)
{
    TRecentItemManager *recents = GlobalClient->RecentItemManager();
    const auto guard = recents->Guard();
    // The notice carries only a type and an id, so the manager is asked whether it really holds
    // such an item before a row is made or moved for it.
    if (!recents->FindItem(AType, QString::number(AId), false))
        return;
    // Looked up before the list is locked below, as FindRecentZone locks and unlocks it by itself.
    TZone *existing = FindRecentZone(AType, AId);
    TZoneList *list = zvRecentItems->LockZoneList();
    // The latest conversation goes to the top without being listed twice: with rows A, B, C, a
    // notice for C gives C, A, B.
    if (existing)
        list->Move(list->IndexOf(existing), 0);
    else
        NewRecentZone(*list, 0, AType, QString::number(AId));
    zvRecentItems->UnLockZoneList();
    zvRecentItems->update();
}

void TfrmMsgMng::OnRemoveRecentItem(quint8 AType, qint32 AId)
{
    TRecentItemManager *recents = GlobalClient->RecentItemManager();
    const auto guard = recents->Guard();
    if (!recents->FindItem(AType, QString::number(AId), false))
        return;
    TZone *existing = FindRecentZone(AType, AId);
    if (!existing)
        return;
    TZoneList *list = zvRecentItems->LockZoneList();
    list->Remove(existing);
    zvRecentItems->UnLockZoneList();
    zvRecentItems->update();
}

void TfrmMsgMng::SelectZone(TRyZoneView *AView, TZone *AZone)
{
    // Clears the old selection and sets the new one under a single lock, so a reader taking the
    // same lock does not find the list between the two. AZone must not be null and must belong to
    // AView.
    TZoneList *list = AView->LockZoneList();
    TZVS_Base::UnselectZones(*list);
    AZone->SetSelected(true);
    AView->UnLockZoneList();
    AView->update();
}

TZone *TfrmMsgMng::FindLevel0Zone(int ATag)
{
    // Compares zone->Tag, which AddZone sets for the rows of this tree.
    for (TZone *zone : TopZones(zvItems)) {
        if (zone->Tag == ATag)
            return zone;
    }
    return nullptr;
}

TZone *TfrmMsgMng::FindDepartUserZone(TZoneList &AList, qint64 AUserId)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        // The search goes depth first and stops at the first hit, so a person listed in several
        // departments is found in the one that comes first in the tree. The user flag keeps a
        // department with the same number from matching.
        if (KeyOf(zone).User && KeyOf(zone).Id == AUserId)
            return zone;
        if (TZone *found = FindDepartUserZone(zone->ChildZones(), AUserId))
            return found;
    }
    return nullptr;
}

TZone *TfrmMsgMng::FindChildZone(int ASectionTag, int AItemTag, qint64 AId)
{
    TZone *section = FindLevel0Zone(ASectionTag);
    if (!section)
        return nullptr;
    TZoneList &items = section->ChildZones();
    for (int i = 0; i < items.Count(); ++i) {
        TZone *zone = items.Items(i);
        // Contacts are compared one level further down than groups and rooms, which are direct
        // children of their section.
        if (AItemTag == ztContact) {
            // Contacts sit in their contact groups.
            TZoneList &contacts = zone->ChildZones();
            for (int c = 0; c < contacts.Count(); ++c) {
                if (KeyOf(contacts.Items(c)).Id == AId)
                    return contacts.Items(c);
            }
        } else if (zone->Tag == AItemTag && KeyOf(zone).Id == AId) {
            return zone;
        }
    }
    return nullptr;
}

// Finds the row for the first id that leads to one: the person, looked for in the departments and
// then among the contacts, then the group, then the room. A call with 0, 42, 0 searches the groups
// only, and a person who is not found gives way to a group given along with them.
void TfrmMsgMng::SelectActiveItem(int AUserId, int AGroupId, int ARoomId)
{
    TZone *found = nullptr;
    {
        zvItems->BeginUpdate();
        const auto endUpdate = qScopeGuard([this] { zvItems->EndUpdate(); });
        std::lock_guard lock(zvItems->Lock());
        if (AUserId > 0) {
            if (TZone *departs = FindLevel0Zone(ztDepartSection))
                found = FindDepartUserZone(departs->ChildZones(), AUserId);
            if (!found)
                found = FindChildZone(ztContactSection, ztContact, AUserId);
        }
        if (!found && AGroupId > 0)
            found = FindChildZone(ztGroupSection, ztGroup, AGroupId);
        if (!found && ARoomId > 0)
            found = FindChildZone(ztRoomSection, ztRoom, ARoomId);
    }
    // When nothing matches, the window keeps the page it was showing.
    if (!found)
        return;
    SelectZone(zvItems, found);
    // The lookups above return people, groups and rooms but no folders, so this opens a history
    // and does not fold or unfold a branch.
    ClickLeftZone(found);
}

// ---- the left tree and the recent list ----------------------------------------------------

void TfrmMsgMng::CloseChatLogsSearch()
{
    // isVisibleTo is used because the page around the bar may itself be hidden, and a bar left
    // open there still has to be closed.
    if (!pnl_ChatLogs_Search->isVisibleTo(pnlChatBox))
        return;
    pnl_ChatLogs_Search->hide();
    FSearchFlag = false;
    // Gives the bar's 26 pixels back to the chat view, whose height depends on whether the bar
    // shows.
    PlaceControls();
}

void TfrmMsgMng::ClickLeftZone(TZone *AZone)
{
    if (!AZone)
        return;
    const TZoneKey &key = KeyOf(AZone);
    // Sections, contact groups and departments have no history, so a click on one only opens or
    // closes the branch and leaves the page on the right alone.
    const bool folder =
        AZone->Level() == 0 || key.Tag == ztContactGroup || (key.Tag == ztDepartNode && !key.User);
    if (folder) {
        AZone->SetExpanded(!AZone->Expanded());
        zvItems->update();
        return;
    }
    int kind = rpNone;
    switch (key.Tag) {
    case ztGroup:
        kind = rpGroup;
        break;
    case ztRoom:
        kind = rpRoom;
        break;
    case ztContact:
        kind = rpContact;
        break;
    case ztDepartNode:
        kind = rpDepartUser;
        break;
    default:
        return;
    }
    // Every way of opening a history starts on its last page.
    ResetPaging();
    // The search bar and the search flag are dropped, and the page is switched, before the new
    // history is asked for. Were the flag still set, a browser starting late would repeat the old
    // search instead of loading this conversation.
    CloseChatLogsSearch();
    SelectZone(zvItems, AZone);
    ActiveChatLogsPage(true);
    GetMessages(kind, key.Id);
}

void TfrmMsgMng::OpenRecentZone(TZone *AZone)
{
    if (!AZone)
        return;
    const TZoneKey key = KeyOf(AZone);
    CloseChatLogsSearch();
    ResetPaging();
    // Translates the recent item's type into a page kind. An unknown type gives rpNone, and the
    // recent list then stays in front.
    const int kind = key.Tag == ritContact ? rpContact
                     : key.Tag == ritGroup ? rpGroup
                     : key.Tag == ritRoom  ? rpRoom
                                           : rpNone;
    if (kind == rpNone)
        return;
    ActiveChatLogsPage(true);
    GetMessages(kind, key.Id);
}

// Switches the right side between its two states, the conversation page and the recent list. Two
// sets of controls trade places: the page with its back and clear buttons, and the list with the
// button that searches everything. Only going back to the list sets the title, so the page's title
// has to come from whoever opens a conversation.
void TfrmMsgMng::ActiveChatLogsPage(bool AValue)
{
    // Leaving the search, or opening a conversation afresh, ends the view around a hit: the
    // next history shows its own title and clear button.
    FAroundFlag = false;
    btnExitSearch->SetCaption(tr("退出搜索"));
    btnBack->setVisible(AValue);
    btnClearMessages->setVisible(AValue);
    pnlChatBox->setVisible(AValue);
    zvRecentItems->setVisible(!AValue);
    btnSearchAll->setVisible(!AValue);
    btnExitSearch->hide();
    if (!AValue) {
        lblTitle->SetCaption(tr("最近联系列表"));
        FSearchContent.clear();
    }
    // The title's caption and the set of visible buttons may have changed, and the buttons of the
    // top bar are placed by the title's right edge.
    PlaceControls();
}

// ---- the lookup box -----------------------------------------------------------------------

void TfrmMsgMng::edtLookupChange()
{
    const QString text = edtLookup->text().trimmed();
    // The popup is made when first needed and reused while it is open, so further typing only
    // changes its text.
    if (!FPopupForm_LookupResult) {
        FPopupForm_LookupResult = new TfrmPopupForm_LookupResult(this);
        FPopupForm_LookupResult->OnSelectItem = [this](TfrmPopupForm_LookupResult *, int ATag,
                                                       const TLookupItem &AItem) {
            kLog.Guard("OnLookupResultPopupFormSelectItem",
                       [&] { OnLookupResultPopupFormSelectItem(ATag, AItem); });
        };
        // The pointer is dropped as soon as the popup closes, so the next key makes a new one and
        // the destructor frees only a popup that is still held.
        connect(FPopupForm_LookupResult, &TRyBasePopupForm::PopupClosed, this,
                [this] { FPopupForm_LookupResult = nullptr; });
    }
    if (FPopupForm_LookupResult->width() != edtLookup->width())
        FPopupForm_LookupResult->resize(edtLookup->width(), FPopupForm_LookupResult->height());
    FPopupForm_LookupResult->SetInputText(text);
    if (!text.isEmpty())
        FPopupForm_LookupResult->PopupAt(edtLookup->mapToGlobal(QPoint(0, edtLookup->height())));
}

// The popup has item tags of its own, which are matched here to the page kinds that GetMessages
// takes. The selection in the tree stays as it was, since the chosen person or group may not have
// a row there.
void TfrmMsgMng::OnLookupResultPopupFormSelectItem(int AItemTag, const TLookupItem &AItem)
{
    ResetPaging();
    ActiveChatLogsPage(true);
    switch (AItemTag) {
    case TLookupItem::DepartUser:
        GetMessages(rpDepartUser, AItem.Id);
        break;
    case TLookupItem::Contact:
        GetMessages(rpContact, AItem.Id);
        break;
    case TLookupItem::Group:
        GetMessages(rpGroup, AItem.Id);
        break;
    case TLookupItem::Room:
        GetMessages(rpRoom, AItem.Id);
        break;
    default:
        // A department has no history of its own.
        break;
    }
}

// ---- clearing -----------------------------------------------------------------------------

void TfrmMsgMng::btnClearMessagesClick()
{
    if (Confirm(tr("是否清空聊天记录？")) != mrYes)
        return;
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!db)
        return;
    bool cleared = true;
    switch (FRightPageFlag) {
    case rpContact:
    case rpDepartUser:
        // Contacts and department users share one store of messages, found by the pair of the
        // user's own id and the other person's. Clearing a person therefore empties the same
        // history under both kinds.
        cleared = db->ClearMessages(Me(), qint32(FRightPageId));
        break;
    case rpGroup:
        cleared = db->ClearGroupMessages(qint32(FRightPageId));
        break;
    case rpRoom:
        cleared = db->ClearRoomMessages(qint32(FRightPageId));
        break;
    default:
        break;
    }
    // The view empties only once the history has let the messages go: one cleared for privacy
    // must be gone when it looks gone.
    if (!cleared) {
        Conversation::TellHistoryNotCleared();
        return;
    }
    // The view is asked to drop its items only if its browser has started; before that there is
    // nothing on it to clear.
    if (ChatBox->HasInitWebBrowser())
        ChatBox->ClearChatItems();
    // The list of shown message ids has to be emptied along with the view, or it would name
    // messages that are no longer on the page.
    FShownMsgIds.clear();
    FPager->lblCurPage->SetCaption(tr("没有相关聊天记录"));
    FPager->DisableLinks();
    // The recent list shows when each conversation was last written to.
    zvRecentItems->update();
}

// ---- drawing ------------------------------------------------------------------------------

QString TfrmMsgMng::PersonName(qint64 AUserId, TOtherUser *AUser, bool AShowUserId)
{
    // The second test covers the time without a signed-in user, when Me() is 0: an id of 0 would
    // then match, and the next line would go through a client or user that does not exist.
    if (AUserId == Me() && Me() != 0)
        return GlobalClient->CurrentUser()->GetShowTrueName(AShowUserId);
    // A person the directory does not know is shown by number, so id 1024 appears as 1024.
    return AUser ? AUser->GetShowTrueName(AShowUserId) : QString::number(AUserId);
}

// Paints a row of the tree or of the search results, and uses FTreeRows for both. Names come from
// the directory at paint time, so a renamed group or person shows correctly without the tree being
// loaded again; the name stored in the zone is only the fallback.
void TfrmMsgMng::DrawTreeZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                              const TListPalette &APalette, bool AResults)
{
    const TZoneKey &key = KeyOf(AZone);
    const int left = ARect.left();
    if (AZone->Level() == 0) {
        FTreeRows->DrawFolder(APainter, AZone, ARect, left, true, QString(), APalette);
        return;
    }
    switch (key.Tag) {
    case ztContactGroup:
        // Passes the number of child rows, which DrawFolder puts in brackets; the section heads
        // above pass an empty text and show no count.
        FTreeRows->DrawFolder(APainter, AZone, ARect, left + 10, true,
                              QString::number(AZone->ChildZones().Count()), APalette);
        break;
    case ztGroup:
    case ztRoom: {
        QString name = AZone->ZoneName();
        if (key.Tag == ztGroup) {
            if (const TGroup *group = Group(key.Id))
                name = group->GroupName();
        } else if (const TRoom *room = Room(key.Id)) {
            name = room->RoomName();
        }
        FTreeRows->DrawPicture(APainter, AZone, ARect, left + 24,
                               key.Tag == ztGroup ? TConversationRows::GroupPicture()
                                                  : TConversationRows::RoomPicture(),
                               name + u'(' + QString::number(key.Id) + u')', QString(), APalette);
        break;
    }
    case ztContact: {
        TContact *contact = Contact(key.Id);
        FTreeRows->DrawPerson(APainter, AZone, ARect, AResults ? left + 4 : left + 24, contact,
                              false,
                              contact ? PersonName(key.Id, contact, !AResults) : AZone->ZoneName(),
                              QString(), APalette);
        break;
    }
    case ztDepartNode: {
        // In the tree each level adds 10 pixels: a department at level 1 starts at 14, one at
        // level 2 at 24, and a person at level 2 at 24 + 4 = 28. Results use a flat indent of 4.
        const int x = AResults ? left + 4 : left + AZone->Level() * 10 + 4;
        if (!key.User) {
            FTreeRows->DrawFolder(APainter, AZone, ARect, x, true,
                                  QString::number(AZone->ChildZones().Count()), APalette);
            break;
        }
        TDepartNode *user = DepartUser(key.Id);
        // A null user is allowed: DrawPerson then draws the frame without a face and the stored
        // name beside it. The false asks for faces in colour, whoever is online.
        FTreeRows->DrawPerson(APainter, AZone, ARect, x + 4, user, false,
                              user ? PersonName(key.Id, user, !AResults) : AZone->ZoneName(),
                              QString(), APalette);
        break;
    }
    default:
        break;
    }
}

void TfrmMsgMng::DrawRecentZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                                const TListPalette &APalette)
{
    const TZoneKey &key = KeyOf(AZone);
    TRecentItemManager *recents = GlobalClient ? GlobalClient->RecentItemManager() : nullptr;
    TRecentItem *item =
        recents ? recents->FindItem(quint8(key.Tag), QString::number(key.Id), false) : nullptr;
    // The item may have left the manager since the row was made; the row then shows only its
    // background.
    if (!item)
        return;
    // The list stands for the histories: its age is that of the newest message the history
    // holds (none once the conversation is cleared), not that of the last use.
    const TSuperObjectClass kind = key.Tag == ritGroup  ? socGroupChat
                                   : key.Tag == ritRoom ? socRoomChat
                                                        : socChat;
    const qint32 id = qint32(key.Id);
    TDatabaseManager *db = GlobalClient->DatabaseManager();
    // This runs at every paint of the row, so a plain update() of the list is enough to refresh
    // its times after a conversation has been cleared. A one-to-one history is found by the user's
    // own id and the other person's, while a group or room passes its own id in both places.
    const TDateTime newest =
        db ? db->NewestMessageTime(kind, kind == socChat ? Me() : id, id) : TDateTime(0);
    // Without a newest message the time is 0 and the age stays empty, which DrawTexts takes as no
    // second text at all.
    const QString age =
        newest > 0 ? GlobalClient->ServerInfo()->GetOffsetTimeStr(newest) : QString();
    const int x = ARect.left() + 4;
    // The first of contact, group and room that is present decides how the row looks; with none of
    // them nothing more is drawn. Here, unlike in the tree, the face of a contact who is offline
    // is drawn grey.
    if (TContact *contact = item->Contact()) {
        FRecentRows->DrawPerson(APainter, AZone, ARect, x, contact, true,
                                PersonName(key.Id, contact, true), age, APalette);
    } else if (TGroup *group = item->Group()) {
        FRecentRows->DrawPicture(APainter, AZone, ARect, x, TConversationRows::GroupPicture(),
                                 group->GroupName() + QStringLiteral(" (")
                                     + QString::number(group->GroupId()) + u')',
                                 age, APalette);
    } else if (TRoom *room = item->Room()) {
        FRecentRows->DrawPicture(APainter, AZone, ARect, x, TConversationRows::RoomPicture(),
                                 room->RoomName() + QStringLiteral(" (")
                                     + QString::number(room->RoomId()) + u')',
                                 age, APalette);
    }
}
