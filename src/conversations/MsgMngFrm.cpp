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

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>

#include <mutex>
#include <type_traits>

std::function<int(const QString &)> TfrmMsgMng::Confirm = [](const QString &AText) {
    return RyMessageBox(AText, mbtYesNo, mbiWarning);
};

namespace {

const TLogScope kLog("MsgMngFrm", "TfrmMsgMng");

// The one window, touched by the unit's routines under the form-list lock.
TfrmMsgMng *frmMsgMng = nullptr;

qint32 Me()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserId() : 0;
}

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
    return GlobalClient ? GlobalClient->GroupManager()->FindGroup(qint32(AId), false) : nullptr;
}

TRoom *Room(qint64 AId)
{
    return GlobalClient ? GlobalClient->RoomManager()->FindRoom(qint32(AId), false) : nullptr;
}

// The tree's and the search results' sections, in their order.
struct TSection {
    int Tag;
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

void OpenMsgMngForm(int AUserId, int AGroupId, int ARoomId)
{
    kLog.Guard("OpenMsgMngForm", [&] {
        std::lock_guard lock(FormListLock());
        if (!frmMsgMng) {
            frmMsgMng = new TfrmMsgMng();
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                frmMsgMng->move(screen->availableGeometry().center() - frmMsgMng->rect().center());
        }
        frmMsgMng->SelectActiveItem(AUserId, AGroupId, ARoomId);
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
        frmMsgMng = nullptr;
        form->hide();
        delete form;
    });
}

// ---- construction -------------------------------------------------------------------------

TfrmMsgMng::TfrmMsgMng(QWidget *AParent) : TRyNormalForm(AParent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("聊天记录"));
    setAccessibleName(tr("聊天记录"));
    setMinimumSize(720, 500);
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
    InstallBindingEvents();
    GetMessages_Clear();
    PlaceControls();
}

TfrmMsgMng::~TfrmMsgMng()
{
    FBindingEvents.clear();
    if (FPopupForm_LookupResult)
        FreePopupForm(FPopupForm_LookupResult);
    if (frmMsgMng == this)
        frmMsgMng = nullptr;
}

void TfrmMsgMng::closeEvent(QCloseEvent *AEvent)
{
    TRyNormalForm::closeEvent(AEvent);
    if (AEvent->isAccepted() && frmMsgMng == this)
        frmMsgMng = nullptr;
}

void TfrmMsgMng::showEvent(QShowEvent *AEvent)
{
    TRyNormalForm::showEvent(AEvent);
    ChatBox->InitWebBrowserChatLogs();
}

void TfrmMsgMng::CreateControls()
{
    const auto button = [this](TRyButton *&AButton, QWidget *AParent, const QString &ACaption,
                               void (TfrmMsgMng::*AClick)(), const char *AName) {
        AButton = new TRyButton(AParent);
        AButton->SetCaption(ACaption);
        AButton->setAccessibleName(ACaption);
        connect(AButton, &TRyBaseButton::clicked, this,
                [this, AClick, AName] { kLog.Guard(AName, [&] { (this->*AClick)(); }); });
    };
    const auto speed = [this](auto *&AButton, QWidget *AParent, const QString &ACaption,
                              void (TfrmMsgMng::*AClick)(), const char *AName) {
        AButton = new std::remove_reference_t<decltype(*AButton)>(AParent);
        AButton->SetCaption(ACaption);
        AButton->setAccessibleName(ACaption.isEmpty() ? tr("查找") : ACaption);
        connect(AButton, &TRyBaseButton::clicked, this,
                [this, AClick, AName] { kLog.Guard(AName, [&] { (this->*AClick)(); }); });
    };
    const auto label = [](TRyLabel *&ALabel, QWidget *AParent, const QString &ACaption) {
        ALabel = new TRyLabel(AParent);
        ALabel->SetCaption(ACaption);
    };

    edtLookup = new TRyEdit(this);
    edtLookup->SetInputHint(tr("快速查找"));
    edtLookup->setAccessibleName(tr("快速查找"));
    edtLookup->installEventFilter(this);
    connect(edtLookup, &QLineEdit::textChanged, this,
            [this] { kLog.Guard("edtLookupChange", [&] { edtLookupChange(); }); });

    zvItems = new TRyZoneView(this);
    zvItems->setAccessibleName(tr("联系人"));
    zvItems->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvItemsClickZone", [&] { ClickLeftZone(AZone); });
    };
    FTreeRows = new TConversationRows(zvItems, "MsgMngFrm", "TfrmMsgMng",
                                      [this](QPainter &APainter, TZone *AZone, const QRect &ARect,
                                             const TListPalette &APalette) {
                                          DrawTreeZone(APainter, AZone, ARect, APalette, false);
                                      });
    FTreeRows->SetZoneView(zvItems);

    pnlRight_Top = new TRyPanel(this);
    label(lblTitle, pnlRight_Top, tr("最近联系列表"));
    button(btnSearchAll, pnlRight_Top, tr("搜索全部记录"), &TfrmMsgMng::btnSearchAllClick,
           "btnSearchAllClick");
    button(btnExitSearch, pnlRight_Top, tr("退出搜索"), &TfrmMsgMng::btnExitSearchClick,
           "btnExitSearchClick");
    label(lbl_searchAll_totalcount, pnlRight_Top, QString());
    button(btnClearMessages, pnlRight_Top, tr("清空聊天记录"), &TfrmMsgMng::btnClearMessagesClick,
           "btnClearMessagesClick");
    btnBack = new TRyButton(pnlRight_Top);
    btnBack->SetCaption(tr("返回最近联系"));
    btnBack->setAccessibleName(tr("返回最近联系"));
    connect(btnBack, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnBackClick", [&] { ActiveChatLogsPage(false); }); });

    zvRecentItems = new TRyZoneView(this);
    zvRecentItems->setAccessibleName(tr("最近联系列表"));
    zvRecentItems->Events().OnDblClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvRecentItemsDblClickZone", [&] { OpenRecentZone(AZone); });
    };
    zvRecentItems->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        if (AZone)
            SelectZone(zvRecentItems, AZone);
    };
    FRecentRows = new TConversationRows(zvRecentItems, "MsgMngFrm", "TfrmMsgMng",
                                        [this](QPainter &APainter, TZone *AZone,
                                               const QRect &ARect, const TListPalette &APalette) {
                                            DrawRecentZone(APainter, AZone, ARect, APalette);
                                        });
    FRecentRows->SetZoneView(zvRecentItems);

    pnlChatBox = new TRyPanel(this);
    pnlChatBox->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        DrawViewFrame(APainter, ARect);
    });
    ChatBox = new TRyDcefChatBox(pnlChatBox);
    ChatBox->setAccessibleName(tr("聊天记录"));
    connect(ChatBox, &TRyDcefChatBox::OnInitWebBrowser, this, [this] {
        kLog.Guard("ChatBoxInitWebBrowser", [&] {
            if (FSearchFlag)
                GetSearchMessages(FRightPageFlag, FRightPageId);
            else if (FRightPageFlag != rpNone && pnlChatBox->isVisible())
                GetMessages(FRightPageFlag, FRightPageId);
        });
    });
    for (const TChatLinkAction action :
         {TChatLinkAction::LoadMessageAround, TChatLinkAction::LoadGroupMessageAround,
          TChatLinkAction::LoadRoomMessageAround})
        ChatBox->SetLinkHandler(action, [this](const TChatLinkArguments &AArguments) {
            kLog.Guard("ChatBoxLoadMessageAround", [&] { LoadMessageAround(AArguments.MsgId); });
        });

    pnl_ChatLogs_Search = new TRyPanel(pnlChatBox);
    label(lbl_chatlogs_hint, pnl_ChatLogs_Search, tr("查找内容："));
    edt_chatlogs_search_content = new TRyEdit(pnl_ChatLogs_Search);
    edt_chatlogs_search_content->setAccessibleName(tr("查找内容"));
    edt_chatlogs_search_content->installEventFilter(this);
    speed(btn_chatlogs_doSearch, pnl_ChatLogs_Search, tr("查找"),
          &TfrmMsgMng::btn_chatlogs_doSearchClick, "btn_chatlogs_doSearchClick");
    label(lbl_chatlogs_search_totalcount, pnl_ChatLogs_Search, QString());
    speed(btn_chatlogs_cancel, pnl_ChatLogs_Search, tr("返回"),
          &TfrmMsgMng::btn_chatlogs_cancelClick, "btn_chatlogs_cancelClick");
    pnl_ChatLogs_Search->hide();

    pnlRight_Bottom = new TRyPanel(pnlChatBox);
    FPager = new TChatLogPager(pnlRight_Bottom, PageSize, [this] { PagerLoad(); });
    FPager->lblCurPage->SetCaption(tr("当前第1页，共1页"));
    speed(btn_chatlogs_search, pnlRight_Bottom, QString(), &TfrmMsgMng::btn_chatlogs_searchClick,
          "btn_chatlogs_searchClick");
    label(lbl_search_totalcount, pnlRight_Bottom, QString());

    pnl_Search = new TRyPanel(this);
    label(lbl_search_hint, pnl_Search, tr("查找内容："));
    edt_SearchConent = new TRyEdit(pnl_Search);
    edt_SearchConent->SetInputHint(tr("搜索内容"));
    edt_SearchConent->setAccessibleName(tr("搜索内容"));
    edt_SearchConent->installEventFilter(this);
    speed(btn_SearchAll, pnl_Search, tr("查找"), &TfrmMsgMng::btn_SearchAllClick,
          "btn_SearchAllClick");
    zvSearchResult = new TRyZoneView(pnl_Search);
    zvSearchResult->setAccessibleName(tr("搜索结果"));
    zvSearchResult->Events().OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        kLog.Guard("zvSearchResultClickZone", [&] { ClickSearchResultZone(AZone); });
    };
    FResultRows = new TConversationRows(zvSearchResult, "MsgMngFrm", "TfrmMsgMng",
                                        [this](QPainter &APainter, TZone *AZone,
                                               const QRect &ARect, const TListPalette &APalette) {
                                            DrawTreeZone(APainter, AZone, ARect, APalette, true);
                                        });
    FResultRows->SetZoneView(zvSearchResult);

    // The lists' frame goes over their rows: a line only.
    for (TRyZoneView *view : {zvItems, zvRecentItems, zvSearchResult})
        view->Events().OnDrawClient = [](QObject *, QPainter &APainter, const QRect &ARect) {
            APainter.setPen(WithAlpha(CurrentPalette().Accent, 100));
            APainter.setBrush(Qt::NoBrush);
            APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
        };
    // Texts in the colour that reads on the window's surface.
    const TUIFont font{UIFontName, 10, 0, TSkinHelper::GetBestTextColor(Color())};
    for (TRyLabel *text :
         {lblTitle, lbl_searchAll_totalcount, lbl_chatlogs_hint, lbl_chatlogs_search_totalcount,
          lbl_search_totalcount, lbl_search_hint, FPager->lblCurPage})
        text->SetFont(font);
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

// The window's layout: the x positions 3, 4, 234 and 0 are fixed; the rest follows
// the client rectangle.
void TfrmMsgMng::PlaceControls()
{
    const int l = BorderLeftWidth();
    const int t = BorderTopHeight() + TitleHeight();
    const int r = width() - BorderRightWidth();
    const int b = height() - BorderBottomHeight();
    const int rightWidth = r - l - 234;
    edtLookup->setGeometry(l + 3, t + 5, 228, 24);
    zvItems->setGeometry(l + 4, t + 33, 226, b - t - 35);
    pnlRight_Top->setGeometry(l + 234, t + 5, rightWidth, 28);
    zvRecentItems->setGeometry(l + 234, t + 33, rightWidth, b - t - 35);
    pnlChatBox->setGeometry(zvRecentItems->geometry());
    pnl_Search->setGeometry(l, t, 230, b - t);

    // The top bar: title and the search-all controls from the left, the two buttons right.
    for (QWidget *control :
         {static_cast<QWidget *>(lblTitle), static_cast<QWidget *>(lbl_searchAll_totalcount)})
        control->adjustSize();
    lblTitle->move(4, (28 - lblTitle->height()) / 2);
    btnSearchAll->setGeometry(lblTitle->geometry().right() + 12, 2, 96, 24);
    btnExitSearch->setGeometry(btnSearchAll->geometry().right() + 6, 2, 72, 24);
    lbl_searchAll_totalcount->move(btnExitSearch->geometry().right() + 8,
                                   (28 - lbl_searchAll_totalcount->height()) / 2);
    btnBack->setGeometry(rightWidth - 100, 2, 96, 24);
    btnClearMessages->setGeometry(rightWidth - 200, 2, 96, 24);

    // The conversation page: the view above the bottom bars, with a pixel of padding.
    const int w = pnlChatBox->width() - 2;
    const int h = pnlChatBox->height() - 2;
    pnlRight_Bottom->setGeometry(1, 1 + h - 26, w, 26);
    const int searchHeight = pnl_ChatLogs_Search->isVisibleTo(pnlChatBox) ? 26 : 0;
    pnl_ChatLogs_Search->setGeometry(1, 1 + h - 26 - searchHeight, w, 26);
    ChatBox->setGeometry(1, 1, w, h - 26 - searchHeight);
    for (QWidget *control :
         {static_cast<QWidget *>(lbl_chatlogs_hint),
          static_cast<QWidget *>(lbl_chatlogs_search_totalcount),
          static_cast<QWidget *>(lbl_search_totalcount), static_cast<QWidget *>(lbl_search_hint)})
        control->adjustSize();
    lbl_chatlogs_hint->move(6, (26 - lbl_chatlogs_hint->height()) / 2);
    edt_chatlogs_search_content->setGeometry(lbl_chatlogs_hint->geometry().right() + 4, 1, 166,
                                             24);
    btn_chatlogs_doSearch->setGeometry(edt_chatlogs_search_content->geometry().right() + 6, 1, 60,
                                       24);
    lbl_chatlogs_search_totalcount->move(btn_chatlogs_doSearch->geometry().right() + 8,
                                         (26 - lbl_chatlogs_search_totalcount->height()) / 2);
    btn_chatlogs_cancel->setGeometry(w - 66, 1, 60, 24);
    FPager->Realign();
    btn_chatlogs_search->setGeometry(FPager->lblCurPage->geometry().right() + 8, 1, 24, 24);
    lbl_search_totalcount->move(btn_chatlogs_search->geometry().right() + 6,
                                (26 - lbl_search_totalcount->height()) / 2);

    lbl_search_hint->move(3, 4 + (24 - lbl_search_hint->height()) / 2);
    edt_SearchConent->setGeometry(lbl_search_hint->width() + 6, 4, 100, 24);
    btn_SearchAll->setGeometry(lbl_search_hint->width() + 100 + 13, 4, 56, 24);
    zvSearchResult->setGeometry(4, 33, 226, b - t - 35);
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
    APainter.fillRect(ARect, palette.Paper);
    APainter.setPen(WithAlpha(palette.Accent, 100));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
}

bool TfrmMsgMng::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enter && AWatched == edt_chatlogs_search_content) {
            kLog.Guard("edt_chatlogs_search_contentKeyDown",
                       [&] { btn_chatlogs_doSearchClick(); });
            return true;
        }
        if (enter && AWatched == edt_SearchConent) {
            kLog.Guard("edt_SearchConentKeyDown", [&] { btn_SearchAllClick(); });
            return true;
        }
    } else if (AEvent->type() == QEvent::MouseButtonRelease && AWatched == edtLookup) {
        kLog.Guard("edtLookupClick", [&] { edtLookupChange(); });
    }
    return TRyNormalForm::eventFilter(AWatched, AEvent);
}

void TfrmMsgMng::InstallBindingEvents()
{
    FBindingEvents.push_back(Notices::OnAddRecentItem.Subscribe([this](quint8 AType, qint32 AId) {
        kLog.Guard("OnClient_AddRecentItemExecute", [&] { OnAddRecentItem(AType, AId); });
    }));
    FBindingEvents.push_back(Notices::OnRemoveRecentItem.Subscribe([this](quint8 AType,
                                                                          qint32 AId) {
        kLog.Guard("OnClient_RemoveRecentItemExecute", [&] { OnRemoveRecentItem(AType, AId); });
    }));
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
    FZoneKeys.push_back(TZoneKey{ATag, AId, AUser});
    TZone *zone = AList.Add();
    zone->Tag = ATag;
    zone->Data = &FZoneKeys.back();
    zone->SetZoneName(AName);
    zone->SetHeight(AHeight);
    return zone;
}

const TfrmMsgMng::TZoneKey &TfrmMsgMng::KeyOf(const TZone *AZone)
{
    static const TZoneKey none;
    return AZone && AZone->Data ? *static_cast<const TZoneKey *>(AZone->Data) : none;
}

QList<TZone *> TfrmMsgMng::TopZones(TRyZoneView *AView)
{
    QList<TZone *> zones;
    TZoneList *list = AView->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        zones << list->Items(i);
    AView->UnLockZoneList();
    return zones;
}

void TfrmMsgMng::LoadDepartNodes(TZoneList &AList, void *ANodes)
{
    auto *nodes = static_cast<TDepartNodeList *>(ANodes);
    for (int i = 0; nodes && i < nodes->Count(); ++i) {
        TDepartNode *node = nodes->Items(i);
        if (node->IsUser() && node->UserId() == Me())
            continue;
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
    const auto unlock = qScopeGuard([this] { zvItems->UnLockZoneList(); });
    list->Clear();
    for (const TSection &section : kSections) {
        TZone *head = AddZone(*list, section.Tag, 0, tr(section.Caption), 26);
        TZoneList &items = head->ChildZones();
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
    FZoneKeys.push_back(TZoneKey{AType, AValue.toLongLong(), false});
    TZone *zone = AList.Insert(AIndex);
    zone->Data = &FZoneKeys.back();
    zone->SetHeight(30);
    return zone;
}

void TfrmMsgMng::LoadRecentItems()
{
    if (!GlobalClient)
        return;
    TRecentItemManager *recents = GlobalClient->RecentItemManager();
    const auto guard = recents->Guard();
    zvRecentItems->BeginUpdate();
    TZoneList *list = zvRecentItems->LockZoneList();
    list->Clear();
    TRecentItemList *items = recents->RecentItems();
    for (int i = 0; i < items->Count(); ++i)
        NewRecentZone(*list, list->Count(), items->Items(i)->ItemType(),
                      items->Items(i)->ItemValue());
    zvRecentItems->UnLockZoneList();
    zvRecentItems->EndUpdate();
}

TZone *TfrmMsgMng::FindRecentZone(quint8 AType, qint32 AId)
{
    for (TZone *zone : TopZones(zvRecentItems)) {
        if (KeyOf(zone).Tag == AType && KeyOf(zone).Id == AId)
            return zone;
    }
    return nullptr;
}

void TfrmMsgMng::OnAddRecentItem(quint8 AType, qint32 AId)
{
    TRecentItemManager *recents = GlobalClient->RecentItemManager();
    const auto guard = recents->Guard();
    if (!recents->FindItem(AType, QString::number(AId), false))
        return;
    TZone *existing = FindRecentZone(AType, AId);
    TZoneList *list = zvRecentItems->LockZoneList();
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
    TZoneList *list = AView->LockZoneList();
    TZVS_Base::UnselectZones(*list);
    AZone->SetSelected(true);
    AView->UnLockZoneList();
    AView->update();
}

TZone *TfrmMsgMng::FindLevel0Zone(int ATag)
{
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
    if (!found)
        return;
    SelectZone(zvItems, found);
    ClickLeftZone(found);
}

// ---- the left tree and the recent list ----------------------------------------------------

void TfrmMsgMng::CloseChatLogsSearch()
{
    if (!pnl_ChatLogs_Search->isVisibleTo(pnlChatBox))
        return;
    pnl_ChatLogs_Search->hide();
    FSearchFlag = false;
    PlaceControls();
}

void TfrmMsgMng::ClickLeftZone(TZone *AZone)
{
    if (!AZone)
        return;
    const TZoneKey &key = KeyOf(AZone);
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
    const int kind = key.Tag == ritContact ? rpContact
                     : key.Tag == ritGroup ? rpGroup
                     : key.Tag == ritRoom  ? rpRoom
                                           : rpNone;
    if (kind == rpNone)
        return;
    ActiveChatLogsPage(true);
    GetMessages(kind, key.Id);
}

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
    PlaceControls();
}

// ---- the lookup box -----------------------------------------------------------------------

void TfrmMsgMng::edtLookupChange()
{
    const QString text = edtLookup->text().trimmed();
    if (!FPopupForm_LookupResult) {
        FPopupForm_LookupResult = new TfrmPopupForm_LookupResult(this);
        FPopupForm_LookupResult->OnSelectItem = [this](TfrmPopupForm_LookupResult *, int ATag,
                                                       const TLookupItem &AItem) {
            kLog.Guard("OnLookupResultPopupFormSelectItem",
                       [&] { OnLookupResultPopupFormSelectItem(ATag, AItem); });
        };
        connect(FPopupForm_LookupResult, &TRyBasePopupForm::PopupClosed, this,
                [this] { FPopupForm_LookupResult = nullptr; });
    }
    if (FPopupForm_LookupResult->width() != edtLookup->width())
        FPopupForm_LookupResult->resize(edtLookup->width(), FPopupForm_LookupResult->height());
    FPopupForm_LookupResult->SetInputText(text);
    if (!text.isEmpty())
        FPopupForm_LookupResult->PopupAt(edtLookup->mapToGlobal(QPoint(0, edtLookup->height())));
}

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
    if (ChatBox->HasInitWebBrowser())
        ChatBox->ClearChatItems();
    FShownMsgIds.clear();
    FPager->lblCurPage->SetCaption(tr("没有相关聊天记录"));
    FPager->DisableLinks();
    TDatabaseManager *db = GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
    if (!db)
        return;
    switch (FRightPageFlag) {
    case rpContact:
    case rpDepartUser:
        db->ClearMessages(Me(), qint32(FRightPageId));
        break;
    case rpGroup:
        db->ClearGroupMessages(qint32(FRightPageId));
        break;
    case rpRoom:
        db->ClearRoomMessages(qint32(FRightPageId));
        break;
    default:
        break;
    }
}

// ---- drawing ------------------------------------------------------------------------------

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
                              contact ? contact->GetShowTrueName(!AResults) : AZone->ZoneName(),
                              QString(), APalette);
        break;
    }
    case ztDepartNode: {
        const int x = AResults ? left + 4 : left + AZone->Level() * 10 + 4;
        if (!key.User) {
            FTreeRows->DrawFolder(APainter, AZone, ARect, x, true,
                                  QString::number(AZone->ChildZones().Count()), APalette);
            break;
        }
        TDepartNode *user = DepartUser(key.Id);
        FTreeRows->DrawPerson(APainter, AZone, ARect, x + 4, user, false,
                              user ? user->GetShowTrueName(!AResults) : AZone->ZoneName(),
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
    if (!item)
        return;
    const QString age = GlobalClient->ServerInfo()->GetOffsetTimeStr(item->CreateTime());
    const int x = ARect.left() + 4;
    if (TContact *contact = item->Contact()) {
        FRecentRows->DrawPerson(APainter, AZone, ARect, x, contact, true,
                                contact->GetShowTrueName(true), age, APalette);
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
