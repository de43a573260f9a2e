#include "chatwindows/ChatLogPage.h"

#include "chatwindows/ChatColumns.h"
#include "chatwindows/ChatLogPager.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/TextField.h"
#include "chatview/ChatBox.h"
#include "core/ExceptionLogger.h"

#include <QEvent>
#include <QJsonValue>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

const TLogScope kLog("ChatFrm", "TChatLogPage");

// The search marks its hits in a content as escaped markup; the page shows text, so the
// row gets the text back and the view highlights the hits itself.
QString PlainFromHighlighted(const QString &AContent)
{
    static const QString open =
        QStringLiteral("<span style='background-color:#F0E68C;border:1px solid #DAA520;'>");
    static const QString close = QStringLiteral("</span>");
    if (!AContent.contains(open))
        return AContent;
    QString text = AContent;
    text.remove(open).remove(close);
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

template <typename F> void TChatLogPage::Guard(const char *AMethod, F &&ABody)
{
    kLog.Guard(AMethod, std::forward<F>(ABody));
}

TChatLogPage::TChatLogPage(TRyTabSheet *ASheet, TChatLogSource ASource)
    : QObject(ASheet), FSheet(ASheet), FSource(std::move(ASource))
{
    pnlChatLogs_Top = new TRyPanel(ASheet);
    lblTitle = new TRyLabel(pnlChatLogs_Top);
    btnOpenMsgMng = new TRyButton(pnlChatLogs_Top);
    btnOpenMsgMng->SetCaption(tr("打开消息管理器"));
    btnOpenMsgMng->setAccessibleName(tr("打开消息管理器"));
    ChatBox_ChatLogs = new TRyDcefChatBox(ASheet);
    ChatBox_ChatLogs->setAccessibleName(tr("聊天记录"));
    pnl_ChatLogs_Search = new TRyPanel(ASheet);
    lbl_chatlogs_hint = new TRyLabel(pnl_ChatLogs_Search);
    lbl_chatlogs_hint->SetCaption(tr("查找内容："));
    edt_chatlogs_search_content = new TRyEdit(pnl_ChatLogs_Search);
    edt_chatlogs_search_content->setAccessibleName(tr("查找内容："));
    LimitToField(edt_chatlogs_search_content, TTextField::LookupText);
    btn_chatlogs_doSearch = new TRyBitBtn(pnl_ChatLogs_Search);
    btn_chatlogs_doSearch->SetCaption(tr("查找"));
    btn_chatlogs_doSearch->setAccessibleName(tr("查找"));
    lbl_chatlogs_search_totalcount = new TRyLabel(pnl_ChatLogs_Search);
    lbl_chatlogs_search_totalcount->SetCaption(QString());
    btn_chatlogs_cancel = new TRyBitBtn(pnl_ChatLogs_Search);
    btn_chatlogs_cancel->SetCaption(tr("返回"));
    btn_chatlogs_cancel->setAccessibleName(tr("返回"));
    pnl_ChatLogs_Search->hide();

    pnlRight_Bottom = new TRyPanel(ASheet);
    FPager = new TChatLogPager(pnlRight_Bottom, PageSize, [this] {
        if (FSearchFlag)
            GetSearchChatLogs();
        else
            GetChatLogs();
    });
    btn_chatlogs_search = new TRySpeedButton(pnlRight_Bottom);
    btn_chatlogs_search->setToolTip(tr("查找"));
    btn_chatlogs_search->setAccessibleName(tr("查找聊天记录"));
    FMenu = new TChatViewMenu(ChatBox_ChatLogs);

    for (TRyPanel *bar : {pnlChatLogs_Top, pnl_ChatLogs_Search})
        bar->SetOnCustomPaint([](QObject *, QPainter &APainter, const QRect &ARect) {
            TChatColumns::PaintToolBar(APainter, ARect, 30);
        });
    connect(btnOpenMsgMng, &TRyButton::clicked, this, &TChatLogPage::acOpenMsgMngExecute);
    connect(btn_chatlogs_search, &TRyButton::clicked, this,
            &TChatLogPage::btn_chatlogs_searchClick);
    connect(btn_chatlogs_doSearch, &TRyButton::clicked, this,
            &TChatLogPage::btn_chatlogs_doSearchClick);
    connect(btn_chatlogs_cancel, &TRyButton::clicked, this,
            &TChatLogPage::btn_chatlogs_cancelClick);
    edt_chatlogs_search_content->installEventFilter(this);
    ChatBox_ChatLogs->SetLinkHandler(
        FSource.AroundAction,
        [this](const TChatLinkArguments &AArguments) { AroundClicked(AArguments); });
    connect(ChatBox_ChatLogs, &TRyDcefChatBox::OnInitWebBrowser, this,
            [this] { ShowRows(FRows, FHighlight); });
    Conversation::InitChatBoxPictures(ChatBox_ChatLogs);
    // The title takes the page's width and cuts a long name, never the other bars.
    lblTitle->SetAutoSize(false);
    ASheet->installEventFilter(this);
    ChangeSkin();
    LoadIcons();
    Place();
}

TChatLogPage::~TChatLogPage() = default;

void TChatLogPage::LoadIcons()
{
    if (!ResourceManager)
        return;
    const QImage find = ResourceManager->GetImageByName(
        QStringLiteral("BaseChatForm\\InputToolBar\\chatlog_doSearch.ico"));
    btn_chatlogs_search->SetIcon(find);
    btn_chatlogs_doSearch->SetIcon(find);
    btn_chatlogs_cancel->SetIcon(
        ResourceManager->GetImageByName(QStringLiteral("SmallIcons\\MenuItems\\exitapp.ico")));
}

void TChatLogPage::ChangeSkin()
{
    // The bars stand on the window's surface: their captions take the theme's text colour.
    for (TRyLabel *label :
         {lblTitle, lbl_chatlogs_hint, lbl_chatlogs_search_totalcount, FPager->lblCurPage}) {
        TUIFont font = label->Font();
        font.Color = TSkinHelper::FromQColor(CurrentPalette().Text);
        label->SetFont(font);
    }
}

void TChatLogPage::Place()
{
    // Title bar 28 high on top; at the bottom the paging bar 26 high with the search bar of
    // 26 above it while it shows; the history between.
    const QRect page = FSheet->contentsRect();
    pnlChatLogs_Top->setGeometry(page.left(), page.top(), page.width(), 28);
    lblTitle->setGeometry(6, 5, std::max(0, page.width() - 116), 18);
    btnOpenMsgMng->setGeometry(page.width() - 104, 3, 98, 22);
    pnlRight_Bottom->setGeometry(page.left(), page.bottom() - 25, page.width(), 26);
    btn_chatlogs_search->setGeometry(131, 2, 22, 22);
    int bottom = page.bottom() - 25;
    if (pnl_ChatLogs_Search->isVisibleTo(FSheet)) {
        pnl_ChatLogs_Search->setGeometry(page.left(), bottom - 26, page.width(), 26);
        bottom -= 26;
    }
    lbl_chatlogs_hint->move(6, 5);
    edt_chatlogs_search_content->setGeometry(65, 2, 166, 22);
    btn_chatlogs_doSearch->setGeometry(235, 2, 56, 22);
    lbl_chatlogs_search_totalcount->move(297, 5);
    btn_chatlogs_cancel->setGeometry(std::max(page.width() - 62, 300), 2, 56, 22);
    ChatBox_ChatLogs->setGeometry(page.left(), page.top() + 28, page.width(),
                                  std::max(0, bottom - page.top() - 28));
}

bool TChatLogPage::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FSheet && AEvent->type() == QEvent::Resize) {
        Place();
    } else if (AWatched == edt_chatlogs_search_content && AEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(AEvent)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn_chatlogs_doSearchClick();
            return true;
        }
    }
    return QObject::eventFilter(AWatched, AEvent);
}

void TChatLogPage::SetSearchMode(bool AValue)
{
    FSearchFlag = AValue;
    FPager->SetSearchMode(AValue);
}

void TChatLogPage::Opened()
{
    FOpen = true;
    Guard("acViewChatLogsExecute", [&] {
        ChatBox_ChatLogs->InitWebBrowserChatLogs();
        GetChatLogs();
        SetSearchMode(false);
    });
}

void TChatLogPage::Closed()
{
    FOpen = false;
    Guard("acViewChatLogsExecute", [&] {
        pnl_ChatLogs_Search->hide();
        edt_chatlogs_search_content->clear();
        FSearchContent.clear();
        SetSearchMode(false);
        Place();
    });
}

void TChatLogPage::ShowRows(const QList<TChatLogRow> &ARows, const QString &AHighlight)
{
    FRows = ARows;
    FHighlight = AHighlight;
    // Until the view's page is ready only the last page asked for is kept: it is shown then.
    if (!ChatBox_ChatLogs->HasInitWebBrowser())
        return;
    // Only a search hit offers the messages around it: a plain page is that already.
    ChatBox_ChatLogs->SetRecordMarks(
        AHighlight.isEmpty() ? std::nullopt : std::optional(FSource.AroundAction), AHighlight);
    for (const TChatLogRow &row : ARows)
        ChatBox_ChatLogs->AddRecvMessageRecord(
            row.Name, row.UserId,
            row.Own ? QStringLiteral("currentuser") : QStringLiteral("otheruser"), row.Time,
            row.MsgId.toLatin1(), row.Content, row.Font, false, row.Objects, row.AutoReply,
            row.Important);
    ChatBox_ChatLogs->SetRecordMarks(std::nullopt, QString());
}

void TChatLogPage::GetChatLogs()
{
    Guard("GetChatLogs", [&] {
        if (FSource.Title)
            lblTitle->SetCaption(FSource.Title());
        ChatBox_ChatLogs->ClearChatItems();
        FRows.clear();
        FPager->DisableLinks();
        TChatLogPaging &paging = FPager->PlainPaging();
        int maxPage = 1;
        const QList<TChatLogRow> rows = FSource.ReadPage
                                            ? FSource.ReadPage(PageSize, paging.PageIndex, maxPage)
                                            : QList<TChatLogRow>();
        const bool search = FPager->SearchMode();
        FPager->SetSearchMode(false);
        FPager->ShowLoaded(std::max(1, maxPage), int(rows.size()));
        FPager->SetSearchMode(search);
        ShowRows(rows, QString());
    });
}

void TChatLogPage::GetSearchChatLogs()
{
    ChatBox_ChatLogs->ClearChatItems();
    FRows.clear();
    FPager->DisableLinks();
    TChatLogPaging &paging = FPager->SearchPaging();
    int maxPage = 1;
    FSearchTotalCount = 0;
    QList<TChatLogRow> rows;
    if (FSource.SearchPage)
        rows = FSource.SearchPage(PageSize, paging.PageIndex, maxPage, FSearchContent,
                                  FSearchTotalCount);
    for (TChatLogRow &row : rows)
        row.Content = PlainFromHighlighted(row.Content);
    SetSearchMode(true);
    FPager->ShowLoaded(std::max(1, maxPage), int(rows.size()));
    // No hit at all: the page index reads 0.
    if (FSearchTotalCount == 0)
        paging.PageIndex = 0;
    lbl_chatlogs_search_totalcount->SetCaption(tr("搜索到") + QString::number(FSearchTotalCount)
                                               + tr("条消息记录"));
    lbl_chatlogs_search_totalcount->adjustSize();
    ShowRows(rows, FSearchContent);
}

void TChatLogPage::btn_chatlogs_searchClick()
{
    if (pnl_ChatLogs_Search->isVisibleTo(FSheet)) {
        pnl_ChatLogs_Search->hide();
        SetSearchMode(false);
        Place();
        GetChatLogs();
        return;
    }
    edt_chatlogs_search_content->clear();
    lbl_chatlogs_search_totalcount->SetCaption(QString());
    pnl_ChatLogs_Search->show();
    Place();
    edt_chatlogs_search_content->setFocus();
}

void TChatLogPage::btn_chatlogs_doSearchClick()
{
    const QString text = edt_chatlogs_search_content->text().trimmed();
    if (text.isEmpty())
        return;
    // The text is matched as typed: quotes, backslashes, "%" and "_" are plain characters to
    // the search, which never builds a statement from it.
    FSearchContent = text;
    FPager->SearchPaging().PageIndex = -1;
    FPager->SearchPaging().MaxPageIndex = -1;
    GetSearchChatLogs();
}

void TChatLogPage::btn_chatlogs_cancelClick()
{
    if (!pnl_ChatLogs_Search->isVisibleTo(FSheet))
        return;
    if (!FSearchFlag && !FSearchContent.isEmpty()) {
        // Back from the messages around a hit to the same page of hits.
        GetSearchChatLogs();
        return;
    }
    pnl_ChatLogs_Search->hide();
    SetSearchMode(false);
    Place();
    GetChatLogs();
}

void TChatLogPage::AroundClicked(const TChatLinkArguments &AArguments)
{
    Guard("AroundClicked", [&] {
        if (AArguments.MsgId.isEmpty() || !FSource.LoadAround)
            return;
        FAroundMsgId = AArguments.MsgId;
        FSource.LoadAround(AArguments.MsgId);
    });
}

void TChatLogPage::ShowAround(int APage, const QString &AMsgId)
{
    Guard("ShowAround", [&] {
        if (FAroundMsgId.isEmpty() || AMsgId.compare(FAroundMsgId, Qt::CaseInsensitive) != 0)
            return;
        FAroundMsgId.clear();
        FPager->PlainPaging().PageIndex = APage > 0 ? APage : -1;
        SetSearchMode(false);
        GetChatLogs();
        ChatBox_ChatLogs->CallPage(QStringLiteral("tolva.markRecord"), QJsonValue(AMsgId));
    });
}

void TChatLogPage::acClearChatLogsExecute()
{
    Guard("acClearChatLogsExecute", [&] {
        // The page empties once the history has let the messages go; a history that kept
        // them (a full disk) is told, and the page goes on showing them.
        if (FSource.ClearHistory && !FSource.ClearHistory()) {
            Conversation::TellHistoryNotCleared();
            return;
        }
        if (ChatBox_ChatLogs->HasInitWebBrowser())
            ChatBox_ChatLogs->ClearChatItems();
        FRows.clear();
        FPager->lblCurPage->SetCaption(tr("没有相关聊天记录"));
        FPager->DisableLinks();
    });
}

void TChatLogPage::acOpenMsgMngExecute()
{
    Guard("acOpenMsgMngExecute", [&] {
        if (FSource.OpenMsgMng)
            FSource.OpenMsgMng();
    });
}
