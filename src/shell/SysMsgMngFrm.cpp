/*
 * Keeps the system message window: a list of titles on the left and the chosen message as a web
 * page on the right. Opening the window starts the browser; once that is ready a short timer loads
 * the stored messages and subscribes to new ones. The list rows point into FSysMsgList, which owns
 * the messages, so rows are always removed before their entries. Selecting a row leads through
 * ShowSysMsg to OpenSysMsgItem, which writes the page by script and remembers the message in
 * FCurrent. Marking as read and deleting go to the database first and change the window only if
 * that did not fail.
 */
#include "shell/SysMsgMngFrm.h"

#include "UI/MessageBox.h"
#include "UI/ModalResult.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "chatview/WebBrowser.h"
#include "core/Common.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "messaging/MsgBox.h"
#include "dialogwizard/DialogWizard.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScreen>
#include <QUrl>

#include <mutex>

// The window that OpenSysMsgMngForm reuses. It is cleared as soon as a close is accepted, before
// the object itself is gone.
TfrmSysMsgMng *frmSysMsgMng = nullptr;

// The question asked before deleting. It is a replaceable function; callers go on only when it
// returns mrYes.
std::function<int(const QString &)> TfrmSysMsgMng::Confirm = [](const QString &AText) {
    return RyMessageBox(AText, mbtYesNo, mbiWarning);
};

namespace {

const TLogScope kLog("SysMsgMngFrm", "TfrmSysMsgMng");

// Null without a client. Callers then skip the database step and still change the window.
TDatabaseManager *Database()
{
    return GlobalClient ? GlobalClient->DatabaseManager() : nullptr;
}

// The changes the window makes to the system messages' file.
enum class TSysMsgChange { MarkRead, Delete };

// The file did not take a change: the window keeps showing what it holds, and says which
// change failed.
void TellNotWritten(TSysMsgChange AChange)
{
    // The macro only marks the texts for the translation tools; the lookup happens in translate()
    // below, which must use the same context name.
    const char *text =
        AChange == TSysMsgChange::Delete
            ? QT_TRANSLATE_NOOP("TfrmSysMsgMng", "系统消息未能删除，磁盘空间可能已满！")
            : QT_TRANSLATE_NOOP("TfrmSysMsgMng", "系统消息未能保存，磁盘空间可能已满！");
    RyMessageBox(QCoreApplication::translate("TfrmSysMsgMng", text), mbtOK, mbiWarning);
}

// The frame of the list and of the message's panel: a line just inside the edges in the theme
// colour, so that each shows where it stands in the window and what is centred in it.
void DrawFrame(QPainter &APainter, const QRect &ARect)
{
    // Without a skin or a current theme the palette's accent colour stands in.
    const QColor theme = SkinManager && SkinManager->CurrentTheme()
                             ? TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color())
                             : CurrentPalette().Accent;
    APainter.setPen(WithAlpha(theme, 100));
    APainter.setBrush(Qt::NoBrush);
    // Qt draws a one pixel outline one pixel beyond the rectangle's width and height. A 185 by 367
    // area is therefore drawn as 184 by 366, which keeps the right and bottom lines inside.
    APainter.drawRect(ARect.adjusted(0, 0, -1, -1));
}

// Turns a text into a quoted JavaScript string. A JSON document is built from an array or an
// object, so the text is wrapped in an array and the two brackets are cut off again: a"b becomes
// ["a\"b"] and then "a\"b".
QString JsString(const QString &AText)
{
    const QByteArray json = QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A text of the message as markup: what the server sent is shown, never run, as lines that
// cannot reorder each other.
QString Html(const QString &AText)
{
    return DisplayLines(AText).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
}

bool IsWebAddress(const QString &ALink)
{
    const QUrl url(ALink.trimmed());
    return url.isValid()
           && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Goes into style attributes written in single quotes, so it must not contain one itself.
const QString BlockStyle =
    QStringLiteral("clear:both;margin:0;padding:20px 0 5px 0;overflow:hidden;text-align:left;"
                   "white-space:normal;word-break:break-all;cursor:pointer;");

} // namespace

TfrmSysMsgMng::TfrmSysMsgMng(QWidget *AParent) : TRyToolForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("系统消息"));
    setAccessibleName(tr("系统消息"));
    zvItems = new TRyZoneView(this);
    zvItems->setAccessibleName(tr("系统消息"));
    // One pixel of padding on each side keeps the rows off the frame that OnDrawClient draws.
    for (auto pad : {&TRyZoneView::SetPaddingLeft, &TRyZoneView::SetPaddingTop,
                     &TRyZoneView::SetPaddingRight, &TRyZoneView::SetPaddingBottom})
        (zvItems->*pad)(1);
    pnlContent = new TRyPanel(this);
    pnlContent->SetOnDrawBackground([](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.fillRect(ARect, CurrentPalette().Paper);
        DrawFrame(APainter, ARect);
    });
    WebBrowserBox = new TRyDcefWebBrowserBox(pnlContent);
    ppmItems = new TRyPopupMenu(this);
    miRemoveSysMsg = ppmItems->Items()->addAction(tr("删除"));
    miClearSysMsgs = ppmItems->Items()->addAction(tr("删除全部"));
    miLine = ppmItems->Items()->addSeparator();
    miRefreshList = ppmItems->Items()->addAction(tr("刷新列表"));
    miRemoveSysMsg->setObjectName(QStringLiteral("miRemoveSysMsg"));
    miClearSysMsgs->setObjectName(QStringLiteral("miClearSysMsgs"));
    miRefreshList->setObjectName(QStringLiteral("miRefreshList"));
    // FCurrentPopupZone is the row the menu was opened on; PopupAt sets it just before showing the
    // menu.
    connect(miRemoveSysMsg, &QAction::triggered, this, [this] {
        kLog.Guard("miRemoveSysMsgClick", [&] { RemoveSysMsg(FCurrentPopupZone); });
    });
    connect(miClearSysMsgs, &QAction::triggered, this,
            [this] { kLog.Guard("miClearSysMsgsClick", [&] { ClearSysMsgs(); }); });
    connect(miRefreshList, &QAction::triggered, this,
            [this] { kLog.Guard("miRefreshListClick", [&] { LoadSysMsgs(); }); });

    TZoneEvents &events = zvItems->Events();
    events.OnDrawZone = [this](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
        DrawZone(APainter, AZone, ARect);
    };
    events.OnDrawClient = [this](QObject *, QPainter &APainter, const QRect &ARect) {
        DrawFrame(APainter, ARect);
        if (!FSysMsgList.empty())
            return;
        APainter.setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
        APainter.setPen(CurrentPalette().TextSecondary);
        APainter.drawText(ARect, Qt::AlignCenter, tr("无系统消息"));
    };
    // A click on the empty part of the list brings no zone and leaves the selection alone.
    events.OnClickZone = [this](QObject *, TZone *AZone, const QRect &, int) {
        if (AZone)
            SelectZone(AZone);
    };
    events.OnSelectZone = [this](QObject *, TZone *AZone, const QRect &, bool AValue) {
        // The keyboard's selection shows its message as a click does.
        if (AValue && AZone && AZone->Data
            && static_cast<TDB_SysMsg *>(AZone->Data)->SysMsgId != FCurrent.SysMsgId)
            ShowSysMsg(static_cast<TDB_SysMsg *>(AZone->Data));
    };
    events.OnZonePopup = [this](QObject *, TZone *AZone, const QRect &, int, int) {
        PopupAt(AZone);
    };
    events.OnClientPopup = [this](QObject *, int, int) { PopupAt(nullptr); };

    // The page's read link; outside links go to the desktop's browser and the window stays.
    WebBrowserBox->WebBrowser()->SetOnBeforeBrowse([this](const TChatLink &ALink) {
        if (ALink.Action == TChatLinkAction::SysMsgReaded)
            kLog.Guard("WebBrowserBoxChromium1BeforeBrowse",
                       [&] { SysMsgReaded(ALink.Arguments.Id.toLongLong()); });
    });
    // The box may report a ready browser more than once; FLoaded keeps a later report from loading
    // the list again.
    connect(WebBrowserBox, &TRyDcefWebBrowserBox::OnInitWebBrowser, this, [this] {
        if (!FLoaded)
            tmLoad.start();
    });
    // The timer puts the load into a later turn of the event loop, after the browser's signal has
    // returned.
    tmLoad.setSingleShot(true);
    tmLoad.setInterval(1);
    connect(&tmLoad, &QTimer::timeout, this, [this] {
        kLog.Guard("tmLoadTimer", [&] { LoadSysMsgs(); });
        FLoaded = true;
        // Subscribed only now: what arrived before stays in the message box until then.
        FOnClient_ReceivedSysMsg = Notices::OnReceivedSysMsg.Subscribe([this] {
            kLog.Guard("OnClient_ReceivedSysMsgExecute",
                       [&] { OnClient_ReceivedSysMsgExecute(); });
        });
    });
    // Either image may be missing: DrawZone then paints a plain tint for the selection and leaves
    // the icon out.
    if (SkinManager)
        FZoneSelected = SkinManager->GetStyleImageByName(
            QStringLiteral("ControlStyle\\ZoneView\\Default\\ZoneSelected.png"));
    if (ResourceManager)
        FSysMsgItemBitmap =
            ResourceManager->GetImageByName(QStringLiteral("Others\\SysMsgItem.png"));
    // Comes after the controls are made, because a resize calls PlaceControls, which uses all
    // three of them.
    ResizeClient(QSize(609, 383));
    PlaceControls();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    frmSysMsgMng = this;
}

TfrmSysMsgMng::~TfrmSysMsgMng()
{
    // The subscription's callback holds this window's pointer, so it has to end before the window
    // does.
    FOnClient_ReceivedSysMsg.reset();
    // By now a newer window may have taken the pointer, since closeEvent gives it up early; that
    // one must not be cleared.
    if (frmSysMsgMng == this)
        frmSysMsgMng = nullptr;
}

// Across, the list ends at 8 + 185 = 193, the panel starts at 199 and ends at 199 + 402 = 601, 8
// short of the 609 client width. Down, both end at 8 + 367 = 375, 8 short of 383.
void TfrmSysMsgMng::PlaceControls()
{
    const QPoint origin(BorderLeftWidth(), BorderTopHeight() + TitleHeight());
    zvItems->setGeometry(QRect(origin + QPoint(8, 8), QSize(185, 367)));
    pnlContent->setGeometry(QRect(origin + QPoint(199, 8), QSize(402, 367)));
    // Counted from the panel, its parent, so no origin is added; one pixel on each side is left
    // for the panel's frame.
    WebBrowserBox->setGeometry(1, 1, 400, 365);
}

void TfrmSysMsgMng::resizeEvent(QResizeEvent *AEvent)
{
    TRyToolForm::resizeEvent(AEvent);
    PlaceControls();
}

void TfrmSysMsgMng::ChangeSkinTheme()
{
    TRyToolForm::ChangeSkinTheme();
    WebBrowserBox->ApplySkin();
}

void TfrmSysMsgMng::showEvent(QShowEvent *AEvent)
{
    TRyToolForm::showEvent(AEvent);
    // The list is not loaded here: that waits for the browser's own signal, because the first
    // message is written into its page.
    WebBrowserBox->InitWebBrowser();
}

void TfrmSysMsgMng::closeEvent(QCloseEvent *AEvent)
{
    TRyToolForm::closeEvent(AEvent);
    // Qt deletes the closed window only later. Dropping the pointer now makes OpenSysMsgMngForm
    // build a new window in the meantime instead of raising one about to vanish.
    if (AEvent->isAccepted() && frmSysMsgMng == this)
        frmSysMsgMng = nullptr;
}

// Rebuilds the list from the database and shows its top row, or an empty page when there is none.
// It serves the first load as well as the menu's refresh.
void TfrmSysMsgMng::LoadSysMsgs()
{
    zvItems->BeginUpdate();
    TZoneList *list = zvItems->LockZoneList();
    // The rows go before FSysMsgList is emptied, since their Data points into it. The menu's row
    // is forgotten for the same reason.
    list->Clear();
    FSysMsgList.clear();
    FCurrentPopupZone = nullptr;
    if (TDatabaseManager *database = Database()) {
        // Pages of 200 until one brings nothing.
        for (int page = 1;; ++page) {
            QList<TDB_SysMsg> rows;
            int maxPage = 0;
            database->GetSysMsgs(PageSize, page, rows, maxPage);
            if (rows.isEmpty())
                break;
            // Each message is allocated on its own, so its address stays the same while the list
            // grows; the rows depend on that.
            for (const TDB_SysMsg &row : rows)
                FSysMsgList.push_back(std::make_unique<TDB_SysMsg>(row));
        }
    }
    // The rows run opposite to the stored order: messages read as 1, 2, 3 appear as 3, 2, 1.
    for (auto it = FSysMsgList.rbegin(); it != FSysMsgList.rend(); ++it) {
        TZone *zone = list->Add();
        zone->SetZoneName((*it)->Title);
        zone->SetHeight(RowHeight);
        zone->Data = it->get();
    }
    // An empty list must give null here, which leads to the empty page below.
    TZone *first = list->Items(0);
    if (first)
        first->SetSelected(true);
    zvItems->UnLockZoneList();
    zvItems->EndUpdate();
    ShowSysMsg(first ? static_cast<TDB_SysMsg *>(first->Data) : nullptr);
}

// Returns copies in the order shown, from the top, so the result stays usable after the list
// changes.
QList<TDB_SysMsg> TfrmSysMsgMng::Rows() const
{
    QList<TDB_SysMsg> rows;
    TZoneList *list = zvItems->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        rows << *static_cast<TDB_SysMsg *>(list->Items(i)->Data);
    zvItems->UnLockZoneList();
    return rows;
}

TZone *TfrmSysMsgMng::SelectedZone() const
{
    return zvItems->GetSelected();
}

// Makes AZone the only selected row and shows its message. The row must exist and carry its
// message in Data.
void TfrmSysMsgMng::SelectZone(TZone *AZone)
{
    // Both tests are needed: a row can be selected while the page still shows another message, and
    // then the page has to be written.
    if (AZone->Selected() && static_cast<TDB_SysMsg *>(AZone->Data)->SysMsgId == FCurrent.SysMsgId)
        return;
    TZoneList *list = zvItems->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        list->Items(i)->SetSelected(list->Items(i) == AZone);
    zvItems->UnLockZoneList();
    zvItems->update();
    ShowSysMsg(static_cast<TDB_SysMsg *>(AZone->Data));
}

// Null means an empty page: a default message has no title, and OpenSysMsgItem writes nothing for
// a message without one.
void TfrmSysMsgMng::ShowSysMsg(const TDB_SysMsg *AMessage)
{
    OpenSysMsgItem(AMessage ? *AMessage : TDB_SysMsg());
}

// Builds the page from the title, the content, an optional link, the read state and the time, then
// places it in the browser with one script. The script first empties the body, so nothing of the
// previous message remains.
void TfrmSysMsgMng::OpenSysMsgItem(const TDB_SysMsg &AMessage)
{
    kLog.Guard("OpenSysMsgItem", [&] {
        // A copy, because the argument can be a list entry that is later deleted. The selection
        // code compares against its id to see what is on the page.
        FCurrent = AMessage;
        QString script = QStringLiteral("document.body.innerHTML='';");
        if (!AMessage.Title.isEmpty()) {
            // Both texts go in through one arg() call, which replaces the markers in a single
            // pass, so a "%2" inside a title stays as it is.
            QString inner =
                QStringLiteral("<div style='clear:both;margin:0;padding:0;height:24px;"
                               "overflow:hidden;text-align:center;font-weight:bold;"
                               "cursor:pointer;'>%1</div>"
                               "<div style='clear:both;margin:0;padding:0;overflow:hidden;"
                               "text-align:left;white-space:normal;word-break:break-all;"
                               "cursor:pointer;'>%2</div>")
                    .arg(Html(AMessage.Title), Html(AMessage.Content));
            if (!AMessage.Link.isEmpty() && IsWebAddress(AMessage.Link))
                inner +=
                    QStringLiteral("<div style='%1'><a href='%2' target='_self'>%3</a></div>")
                        .arg(BlockStyle, AMessage.Link.trimmed().toHtmlEscaped(), tr("点击查看"));
            // The read state appears only for messages that ask for it: as plain text once read,
            // otherwise as a link. The link's id, sysmsgreaded, is how the script below and
            // SysMsgReaded find it.
            if (AMessage.NeedReaded == 1)
                inner +=
                    AMessage.Readed == 1
                        ? QStringLiteral("<div style='%1'>%2</div>").arg(BlockStyle, tr("已读"))
                        : QStringLiteral("<div style='%1'><a id='sysmsgreaded' "
                                         "href='http://about-sysmsgreaded_%2' "
                                         "target='_self'>%3</a></div>")
                              .arg(BlockStyle, QString::number(AMessage.SysMsgId), tr("未读"));
            inner += QStringLiteral("<div style='clear:both;margin:0;padding:10px 0 5px 0;"
                                    "overflow:hidden;text-align:left;white-space:normal;"
                                    "word-break:break-all;cursor:pointer;'>%1%2</div>")
                         .arg(tr("发布时间:"), DateTimeToStdStr(AMessage.SendTime));
            // The read link reaches the program through the page's own link function, so
            // that only this page's link can mark a message read.
            script +=
                QStringLiteral("(function(){var d=document.createElement('div');d.innerHTML=%1;"
                               "d.setAttribute('style','margin:0;padding:15px;');"
                               "document.body.appendChild(d);"
                               "var r=document.getElementById('sysmsgreaded');"
                               "if(r)r.addEventListener('click',function(e){e.preventDefault();"
                               "tolva.link('sysmsgreaded',{id:%2});});"
                               "document.body.scrollTop=document.body.scrollHeight;})();")
                    .arg(JsString(inner), JsString(QString::number(AMessage.SysMsgId)));
        }
        // What is passed is script, not markup. The message id travels in it as a quoted string,
        // for example {id:"42"}, so a large 64-bit id is not rounded as a JavaScript number would
        // be.
        WebBrowserBox->AddHtml(script);
    });
}

// A failed write stops everything: the link stays on the page, and neither the server nor the
// listeners of OnSysMsgRefresh hear of it. Without a database the remaining steps still run.
void TfrmSysMsgMng::SysMsgReaded(qint64 ASysMsgId)
{
    // The mark is kept here first: the page and the server learn of it only once it is.
    if (TDatabaseManager *database = Database(); database && !database->SysMsgReaded(ASysMsgId)) {
        TellNotWritten(TSysMsgChange::MarkRead);
        return;
    }
    kLog.Guard("Html_SysMsgReadedClick", [&] {
        // Puts the plain read text where the link was. When the page has no such link the script
        // does nothing.
        WebBrowserBox->AddHtml(
            QStringLiteral("(function(){var r=document.getElementById('sysmsgreaded');"
                           "if(r){var p=r.parentNode;p.removeChild(r);p.innerHTML=%1;}})();")
                .arg(JsString(tr("已读"))));
        if (GlobalClient)
            GlobalClient->ChangeSysMsgDetail_Readed(FCurrent.SysMsgId);
    });
    Notices::OnSysMsgRefresh.Fire();
}

// Adds a message that has just arrived as the top row, selects it and shows it at once, whatever
// was being read before.
void TfrmSysMsgMng::AddReceivedSysMsg(const TMsgBoxItem_System &AItem)
{
    auto message = std::make_unique<TDB_SysMsg>();
    message->SysMsgId = AItem.FSysMsgId;
    message->Title = AItem.FTitle;
    message->Category = AItem.FCategory;
    message->Content = AItem.FContent;
    message->Link = AItem.FLink;
    message->Attachfile = AItem.FAttachfile;
    message->NeedReaded = AItem.FNeedReaded;
    message->NeedFeedback = AItem.FNeedFeedback;
    message->SendTime = AItem.FSendTime;
    TDB_SysMsg shown = *message;
    shown.Readed = AItem.FReaded;
    shown.Feedback = AItem.FFeedback;
    shown.FeedbackText = AItem.FFeedbackText;
    zvItems->BeginUpdate();
    TZoneList *list = zvItems->LockZoneList();
    for (int i = 0; i < list->Count(); ++i)
        list->Items(i)->SetSelected(false);
    TZone *zone = list->Insert(0);
    zone->SetZoneName(message->Title);
    zone->SetHeight(RowHeight);
    // The address stays good after the move below: moving a unique_ptr hands over ownership and
    // leaves the message where it is.
    zone->Data = message.get();
    zone->SetSelected(true);
    zvItems->UnLockZoneList();
    zvItems->EndUpdate();
    // The newest entry goes to the end here but to the top of the list, the same opposite order
    // that LoadSysMsgs sets up.
    FSysMsgList.push_back(std::move(message));
    OpenSysMsgItem(shown);
}

// Moves the waiting system messages out of the message box into the window; items of other kinds
// stay in the box.
void TfrmSysMsgMng::OnClient_ReceivedSysMsgExecute()
{
    TMsgBoxManager *box = GlobalClient ? GlobalClient->MsgBoxManager() : nullptr;
    if (!box)
        return;
    // Newest last in the walk, so that it ends up on top.
    TMsgBoxItemList &stored = box->StoredItems();
    // Counting down keeps the indexes still to be visited valid after an erase. With a system item
    // at 0, another kind at 1 and a system item at 2, item 2 is added and erased, 1 is skipped,
    // and 0 is added last, above the other.
    for (int i = int(stored.size()) - 1; i >= 0; --i) {
        if (stored[size_t(i)]->FItemType != mbitSystem)
            continue;
        try {
            AddReceivedSysMsg(static_cast<const TMsgBoxItem_System &>(*stored[size_t(i)]));
        } catch (const std::exception &) {
            // The item goes all the same.
        }
        stored.erase(stored.begin() + i);
    }
}

// Deletes one message after a confirmation and selects a neighbour. A null row, as when the menu
// was opened on the empty area, does nothing.
void TfrmSysMsgMng::RemoveSysMsg(TZone *AZone)
{
    if (!AZone || !AZone->Data)
        return;
    // A copy, since the id is still needed while the entry itself is being erased further down.
    const TDB_SysMsg message = *static_cast<TDB_SysMsg *>(AZone->Data);
    if (Confirm(tr("是否删除") + u'"' + DisplayText(message.Title) + u'"' + tr("？")) != mrYes)
        return;
    // The row goes once the history has let the message go.
    if (TDatabaseManager *database = Database();
        database && !database->RemoveSysMsg(message.SysMsgId)) {
        TellNotWritten(TSysMsgChange::Delete);
        return;
    }
    zvItems->BeginUpdate();
    TZoneList *list = zvItems->LockZoneList();
    // Read before the removal, when the row can still be found.
    const int index = list->IndexOf(AZone);
    list->Remove(AZone);
    FCurrentPopupZone = nullptr;
    // The row that moves up takes over, or the one above when the last was removed. Of three rows,
    // removing index 2 gives min(2, 1) = 1 and removing index 0 gives 0. Removing the only row
    // gives -1, for which Items must return null.
    TZone *next = list->Items(std::min(index, list->Count() - 1));
    for (int i = 0; i < list->Count(); ++i)
        list->Items(i)->SetSelected(list->Items(i) == next);
    zvItems->UnLockZoneList();
    zvItems->EndUpdate();
    // Safe only after the row is gone, because its Data pointed to this entry.
    std::erase_if(FSysMsgList,
                  [&](const auto &AEntry) { return AEntry->SysMsgId == message.SysMsgId; });
    ShowSysMsg(next ? static_cast<TDB_SysMsg *>(next->Data) : nullptr);
    zvItems->update();
}

void TfrmSysMsgMng::ClearSysMsgs()
{
    if (Confirm(tr("是否删除全部系统消息？")) != mrYes)
        return;
    // Nothing in the window is touched when the database could not clear the messages.
    if (TDatabaseManager *database = Database(); database && !database->ClearSysMsgs()) {
        TellNotWritten(TSysMsgChange::Delete);
        return;
    }
    zvItems->BeginUpdate();
    zvItems->LockZoneList()->Clear();
    zvItems->UnLockZoneList();
    zvItems->EndUpdate();
    FSysMsgList.clear();
    FCurrentPopupZone = nullptr;
    zvItems->update();
    ShowSysMsg(nullptr);
}

// AZone is null for a click beside the rows. The menu then offers deleting all and refreshing, or
// just refreshing when there are no messages.
void TfrmSysMsgMng::PopupAt(TZone *AZone)
{
    FCurrentPopupZone = AZone;
    // The row is selected first, so the user sees which message the menu's delete will take.
    if (AZone)
        SelectZone(AZone);
    miRemoveSysMsg->setVisible(AZone != nullptr);
    miClearSysMsgs->setVisible(AZone || !FSysMsgList.empty());
    miLine->setVisible(AZone || !FSysMsgList.empty());
    ppmItems->PopupEx(QCursor::pos(), true);
}

// Paints one row from the bottom up: the background for its state, the icon, then the title.
void TfrmSysMsgMng::DrawZone(QPainter &APainter, TZone *AZone, const QRect &ARect)
{
    const auto *message = static_cast<const TDB_SysMsg *>(AZone->Data);
    if (!message)
        return;
    const TPalette &palette = CurrentPalette();
    // The skin's image is used for a selected row only. Without the image a selected row gets the
    // same tint as one under the mouse or pressed.
    if (AZone->Selected() && !FZoneSelected.isNull())
        TSkinHelper::DrawButton(APainter, FZoneSelected, ARect, 8);
    else if (AZone->Selected() || AZone->MouseDown() || AZone->MouseOver())
        APainter.fillRect(ARect, WithAlpha(palette.Accent, 40));
    if (!FSysMsgItemBitmap.isNull())
        APainter.drawImage(QRect(ARect.x() + 4, ARect.y() + 7, 16, 16), FSysMsgItemBitmap);
    const QFont font = TSkinHelper::MakeFont(UIFontName, 12, 0);
    APainter.setFont(font);
    APainter.setPen(palette.Text);
    // The text starts 22 pixels in, after the icon, and ends 2 before the right edge: a row 183
    // wide leaves 183 - 24 = 159. The lower limit of 0 keeps a very narrow row from giving a
    // negative width. A longer title is cut with an ellipsis.
    const QRect text(ARect.x() + 22, ARect.y() + (ARect.height() - 22) / 2,
                     std::max(ARect.width() - 24, 0), 22);
    APainter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(DisplayText(message->Title), Qt::ElideRight, text.width()));
}

void OpenSysMsgMngForm()
{
    kLog.Guard("OpenSysMsgMngForm", [] {
        std::lock_guard lock(FormListLock());
        // The constructor stores the new window in frmSysMsgMng, so the next call finds it.
        TfrmSysMsgMng *form = frmSysMsgMng ? frmSysMsgMng : new TfrmSysMsgMng();
        if (form->isMinimized())
            form->showNormal();
        form->show();
        form->raise();
        form->activateWindow();
    });
}

// Deletes the window at once instead of going through close(), so neither closeEvent nor the
// deferred deletion is involved.
void CloseSysMsgMngForm()
{
    kLog.Guard("CloseSysMsgMngForm", [] {
        std::lock_guard lock(FormListLock());
        if (TfrmSysMsgMng *form = frmSysMsgMng) {
            // Cleared first, so that code running during the teardown no longer finds the window.
            frmSysMsgMng = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterSysMsgMngForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenSysMsgMngForm = OpenSysMsgMngForm;
    AWizard.Routines.CloseSysMsgMngForm = CloseSysMsgMngForm;
}
