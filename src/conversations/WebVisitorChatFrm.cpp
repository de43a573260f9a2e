#include "conversations/WebVisitorChatFrm.h"

#include "chatwindows/ChatLogPager.h"

#include "UI/Button.h"
#include "UI/DesktopBrowser.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/PopupMenu.h"
#include "UI/RequestFailureBox.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ChatFormRegistry.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatPageScripts.h"
#include "chatwindows/ConversationCommon.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/EditedCopy.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/SendResult.h"
#include "directory/WebVisitors.h"
#include "messaging/Chat.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>

#include <algorithm>

namespace {

const TLogScope kLog("WebVisitorChatFrm", "TfrmWebVisitorChat");

const TPagedChatKind kVisitorKind{"TfrmWebVisitorChat",
                                  "WebVisitorChatFrm",
                                  QSize(611, 500),
                                  "tsVisitorInfo",
                                  "访客信息",
                                  200,
                                  10,
                                  "关闭(Q)",
                                  "Alt + Q",
                                  true,
                                  false,
                                  true,
                                  true,
                                  false,
                                  false};

TFormRegistry<TfrmWebVisitorChat> &Forms()
{
    static TFormRegistry<TfrmWebVisitorChat> forms;
    return forms;
}

TWebVisitorManager *Visitors()
{
    return GlobalClient ? GlobalClient->WebVisitorManager() : nullptr;
}

QString TimeText(TDateTime AValue)
{
    return DateTimeToQDateTime(AValue).toString(QStringLiteral("HH:mm:ss"));
}

QString DateTimeText(TDateTime AValue)
{
    return AValue == 0
               ? QStringLiteral("---")
               : DateTimeToQDateTime(AValue).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString NewMsgId()
{
    return GlobalClient->ChatManager()->GetNewMsgId();
}

void Raise(TfrmWebVisitorChat *AForm)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->repaint();
    AForm->raise();
    AForm->activateWindow();
}

} // namespace

// ---- unit routines ------------------------------------------------------------------------

TfrmWebVisitorChat *FindWebVisitorChatForm(qint32 AVisitorID)
{
    return Forms().Find(AVisitorID);
}

void OpenWebVisitorChatForm(int AVisitorID)
{
    kLog.Guard("OpenWebVisitorChatForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmWebVisitorChat *form = FindWebVisitorChatForm(AVisitorID)) {
            Raise(form);
            return;
        }
        const TWebVisitor *visitor = Visitors() ? Visitors()->FindWebVisitor(AVisitorID) : nullptr;
        if (!visitor)
            return;
        const QWidget *previous = Forms().Forms().isEmpty() ? nullptr : Forms().Forms().last();
        auto *form = new TfrmWebVisitorChat();
        form->LoadData(*visitor);
        Raise(form);
        // Placed at the size its first layout gave it.
        Conversation::PlaceNew(form, previous);
    });
}

void CloseWebVisitorChatForm(int AVisitorID)
{
    kLog.Guard("CloseWebVisitorChatForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmWebVisitorChat *form = FindWebVisitorChatForm(AVisitorID)) {
            form->hide();
            delete form;
        }
    });
}

void CloseAllWebVisitorChatForms()
{
    Forms().CloseAll([](const char *AError) {
        kLog.LogText(QString::fromUtf8(AError), "CloseAllWebVisitorChatForms");
    });
}

// ---- construction -------------------------------------------------------------------------

const TPagedChatKind &TfrmWebVisitorChat::VisitorKind()
{
    return kVisitorKind;
}

QString &TfrmWebVisitorChat::IPLookupAddress()
{
    static QString address;
    return address;
}

TfrmWebVisitorChat::TfrmWebVisitorChat(QWidget *AParent) : TPagedChatForm(kVisitorKind, AParent)
{
    Forms().Add(this);
    CreateFrame();
    CreateInfoPage();
    NameActsAsLink();
    connect(lblShowName, &TRyLabel::Clicked, this, [this] { ChangeRemarkName(); });
    pmUrl = std::make_unique<TRyPopupMenu>();
    connect(pmUrl->Items()->addAction(tr("复制信息")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(FVisitorInfo); });
}

TfrmWebVisitorChat::~TfrmWebVisitorChat()
{
    Forms().Remove(this);
    UnInstallBindingEvents();
}

void TfrmWebVisitorChat::CreateInfoPage()
{
    TRyTabSheet *page = RightPages[rpInfo];
    // The page's labels at the form's places, the value beside each.
    const auto label = [page](const char *ACaption, int ALeft, int ATop) {
        auto *caption = new TRyLabel(page);
        caption->SetCaption(tr(ACaption));
        caption->move(ALeft, ATop);
    };
    const auto value = [page](TRyLabel *AValue, const char *AName, const char *AInitial, int ALeft,
                              int ATop) {
        AValue->setObjectName(QLatin1String(AName));
        AValue->SetCaption(QString::fromUtf8(AInitial));
        AValue->move(ALeft, ATop);
        return AValue;
    };
    label("访客IP:", 7, 16);
    lblClientIPAddr = new TRyLinkLabel(page);
    lblClientIPAddr->SetAutoOpen(false);
    value(lblClientIPAddr, "lblClientIPAddr", "0.0.0.0", 65, 16);
    label("访问次数:", 7, 42);
    lblLoginTimes = value(new TRyLabel(page), "lblLoginTimes", "0", 65, 42);
    label("咨询消息:", 7, 68);
    lblSendMsgs = value(new TRyLabel(page), "lblSendMsgs", "0", 65, 68);
    label("回复消息:", 103, 68);
    lblRecvMsgs = value(new TRyLabel(page), "lblRecvMsgs", "0", 161, 68);
    label("首次访问:", 7, 94);
    lblCreateTime = value(new TRyLabel(page), "lblCreateTime", "---", 65, 94);
    label("最近访问:", 7, 118);
    lblLastLoginTime = value(new TRyLabel(page), "lblLastLoginTime", "---", 65, 118);
    label("填写访客资料:", 7, 153);
    mmRemarkText = new TRyMemo(page);
    mmRemarkText->setObjectName(QStringLiteral("mmRemarkText"));
    mmRemarkText->setAccessibleName(tr("填写访客资料:"));
    mmRemarkText->setGeometry(10, 179, 175, 163);
    LimitToField(mmRemarkText, TTextField::VisitorRemarkText);
    btnChangeRemarkText = new TRyButton(page);
    btnChangeRemarkText->SetCaption(tr("保存访客资料"));
    btnChangeRemarkText->setGeometry(53, 348, 98, 24);
    connect(btnChangeRemarkText, &TRyButton::clicked, this, [this] {
        kLog.Guard("btnChangeRemarkTextClick", [&] {
            // The remark goes whole, as its box shows it, or not at all; an untouched box sends
            // nothing, so that a remark written elsewhere is not undone. Until the server has
            // taken it the box keeps what was typed; a change that did not take is told.
            if (!Visitors() || !mmRemarkText->document()->isModified()
                || !CheckFieldBox(mmRemarkText))
                return;
            btnChangeRemarkText->setEnabled(false);
            // The box holds still meanwhile: what was typed after would be taken as saved.
            HoldWhileWaiting(mmRemarkText, Visitors()->ChangeWebVisitorRemarkText(
                                               FVisitorID, mmRemarkText->toPlainText()))
                .Then(this, [this](const TRequestResult &AResult) {
                    btnChangeRemarkText->setEnabled(true);
                    if (!AResult.Done())
                        return TellRequestFailure(
                            this, AResult,
                            {tr("访客资料未能保存："), tr("访客资料可能没有保存：")});
                    // Saved: the box shows the remark as the server keeps it.
                    mmRemarkText->document()->setModified(false);
                    if (const TWebVisitor *visitor =
                            Visitors() ? Visitors()->FindWebVisitor(FVisitorID) : nullptr)
                        UpdateData(*visitor);
                });
        });
    });
    connect(lblClientIPAddr, &TRyLabel::Clicked, this, [this] { lblClientIPAddrClick(); });
    pmIp = std::make_unique<TRyPopupMenu>();
    connect(pmIp->Items()->addAction(tr("复制IP地址")), &QAction::triggered, this,
            [this] { QApplication::clipboard()->setText(lblClientIPAddr->Caption()); });
    lblClientIPAddr->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lblClientIPAddr, &QWidget::customContextMenuRequested, this,
            [this] { pmIp->Popup(QCursor::pos()); });
}

QImage TfrmWebVisitorChat::HeaderImage() const
{
    return ResourceManager ? ResourceManager->GetImageByName(
               QStringLiteral("WebVisitorImages\\webvisitor_super.png"))
                           : QImage();
}

// ---- data ---------------------------------------------------------------------------------

void TfrmWebVisitorChat::LoadData(const TWebVisitor &AVisitor)
{
    kLog.Guard("LoadData", [&] {
        UpdateData(AVisitor);
        InstallBindingEvents();
    });
}

void TfrmWebVisitorChat::UpdateData(const TWebVisitor &AVisitor)
{
    kLog.Guard("UpdateData", [&] {
        FVisitorID = AVisitor.VisitorID;
        FSrcURL = AVisitor.SrcURL;
        FClientIPAddr = AVisitor.ClientIPAddr;
        FClientLocation = AVisitor.ClientLocation;
        FClientOS = AVisitor.ClientOS;
        FWebBrowser = AVisitor.WebBrowser;
        FFlag = AVisitor.Flag;
        FIsActive = AVisitor.IsActive;
        FLastLoginTime = AVisitor.LastLoginTime;
        FCreateTime = AVisitor.CreateTime;
        // The visitor's page supplies these: shown as single lines that cannot reorder.
        const QString caption = DisplayText(AVisitor.GetShowName());
        setWindowTitle(caption);
        lblShowName->SetCaption(caption);
        lblShowName->adjustSize();
        lblTitle->SetCaption(tr("你与 \"%1\" 的聊天记录").arg(caption));
        lblTitle->adjustSize();
        lblClientIPAddr->SetCaption(DisplayText(AVisitor.ClientIPAddr));
        // Without a configured lookup page the address is plain text.
        lblClientIPAddr->setCursor(IPLookupAddress().isEmpty() ? Qt::ArrowCursor
                                                               : Qt::PointingHandCursor);
        lblLoginTimes->SetCaption(QString::number(AVisitor.LoginTimes));
        lblSendMsgs->SetCaption(QString::number(AVisitor.SendMsgs));
        lblRecvMsgs->SetCaption(QString::number(AVisitor.RecvMsgs));
        lblLastLoginTime->SetCaption(DateTimeText(AVisitor.LastLoginTime));
        lblCreateTime->SetCaption(DateTimeText(AVisitor.CreateTime));
        // What the person is writing in the remark stays until saved: a visitor's new message
        // or visit updates the rest of the card, never the unsaved remark.
        if (!mmRemarkText->document()->isModified())
            mmRemarkText->setPlainText(AVisitor.RemarkText);
        UpdateImgBoxFace();
        update();
    });
}

void TfrmWebVisitorChat::UpdateImgBoxFace()
{
    imgboxFace->LoadFromGPImage(HeaderImage(), false);
    imgboxFace->SetGrayed(!GlobalClient || !GlobalClient->Logined() || FIsActive == 0);
}

void TfrmWebVisitorChat::InstallBindingEvents()
{
    UnInstallBindingEvents();
    auto &events = FBindingEvents;
    const auto mine = [this](const TWebVisitor *AVisitor) {
        return AVisitor && AVisitor->VisitorID == FVisitorID;
    };
    events.push_back(OnBeginWebVisitorSession.Subscribe([this, mine](TWebVisitor *AVisitor) {
        if (!mine(AVisitor))
            return;
        UpdateData(*AVisitor);
        DelChatBoxHtml_OfflineHint();
    }));
    events.push_back(OnEndWebVisitorSession.Subscribe([this, mine](TWebVisitor *AVisitor) {
        if (!mine(AVisitor))
            return;
        UpdateData(*AVisitor);
        AddChatBoxHtml_OfflineHint();
    }));
    events.push_back(Notices::OnSendOutcome.Subscribe([this](const TSendOutcome *AOutcome) {
        if (AOutcome->Kind != TSendKind::WebVisitor || AOutcome->Id != FVisitorID)
            return;
        // A reply that did not reach the visitor is no longer counted.
        if (AOutcome->State == TMessageState::NotSent)
            AddCount(lblRecvMsgs, -1);
        ShowOutcome(*AOutcome);
    }));
    events.push_back(OnMessageFormWebVisitor.Subscribe([this](TWebVisitorMessage *AMessage) {
        if (!AMessage || AMessage->VisitorID != FVisitorID)
            return;
        RememberShown(*AMessage);
        ShowMessage(*AMessage, true);
        AddCount(lblSendMsgs, 1);
        if (!isActiveWindow()) {
            QApplication::alert(this);
            FlashShadow();
        }
    }));
    events.push_back(OnGetRecentWebVisitorMessage.Subscribe([this](TWebVisitorMessage *AMessage) {
        if (AMessage && AMessage->VisitorID == FVisitorID)
            FRecent.push_back(*AMessage);
    }));
    // The end of the recent messages names the last message's visitor, not the one asked
    // for (none when there were none): every window takes it.
    events.push_back(OnAfterGetRecentWebVisitorMessages.Subscribe([this](qint32 AVisitorID) {
        if (AVisitorID == FVisitorID) {
            ShowRecentMessages();
            FRecentArrived = true;
        } else if (AVisitorID == 0 && FRecent.empty()) {
            FRecentArrived = true;
        }
        if (FIsActive == 0)
            AddChatBoxHtml_OfflineHint();
    }));
    events.push_back(OnGetWebVisitorMessage.Subscribe(
        [this](TWebVisitorMessage *AMessage, qint32 AMaxPageIndex) {
            if (!AMessage || AMessage->VisitorID != FVisitorID)
                return;
            TChatLogPaging &paging = Pager()->Paging();
            paging.MaxPageIndex = AMaxPageIndex;
            if (AMaxPageIndex < paging.PageIndex)
                paging.PageIndex = AMaxPageIndex;
            ShowMessage(*AMessage, false);
        }));
    // A page without messages names no visitor: the window that waits for a page takes it.
    events.push_back(
        OnAfterGetWebVisitorMessages.Subscribe([this](qint32 AVisitorID, qint32 ACount) {
            if (!FWaitingPage || (AVisitorID != FVisitorID && !(AVisitorID == 0 && ACount <= 0)))
                return;
            FWaitingPage = false;
            ChatLogsPageArrived(Pager()->Paging().MaxPageIndex, ACount);
        }));
    const auto remarkChanged = [this](qint32 AVisitorID) {
        if (AVisitorID != FVisitorID || !Visitors())
            return;
        if (const TWebVisitor *visitor = Visitors()->FindWebVisitor(AVisitorID))
            UpdateData(*visitor);
    };
    events.push_back(OnChangeWebVisitorRemarkName.Subscribe(remarkChanged));
    events.push_back(OnChangeWebVisitorRemarkText.Subscribe(remarkChanged));
    // The window stays open across a lost connection: its header follows the sign-in.
    // The sign-out is told while the session still counts as signed in: the picture
    // turns grey here rather than asking.
    events.push_back(Notices::OnAfterLogout.Subscribe([this] { imgboxFace->SetGrayed(true); }));
    events.push_back(Notices::OnLoginSuccess.Subscribe([this] {
        UpdateImgBoxFace();
        CatchUp();
    }));
}

void TfrmWebVisitorChat::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

void TfrmWebVisitorChat::AddCount(TRyLabel *ALabel, int ADelta)
{
    ALabel->SetCaption(QString::number(std::max(0, ALabel->Caption().toInt() + ADelta)));
    ALabel->adjustSize();
}

// ---- the conversation ---------------------------------------------------------------------

void TfrmWebVisitorChat::ChatBoxInitWebBrowser()
{
    kLog.Guard("ChatBoxInitWebBrowser", [&] {
        FPageReady = true;
        if (Visitors())
            Visitors()->GetRecentWebVisitorMessages(FVisitorID);
    });
}

QString TfrmWebVisitorChat::SenderName(const TWebVisitorMessage &AMessage) const
{
    return AMessage.SenderIsVisitor == 1 ? lblShowName->Caption()
                                         : GlobalClient->CurrentUser()->GetShowTrueName(false);
}

void TfrmWebVisitorChat::ShowMessage(const TWebVisitorMessage &AMessage, bool ALive)
{
    kLog.Guard("ShowMessage", [&] {
        // The visitor's text is outside input: the views show it as text, never as markup.
        const QString face = TfrmChat::getLocalFacePath(QString(), usMan);
        const QByteArray msgId = NewMsgId().toLatin1();
        const QString font = Input()->FontString();
        if (ALive) {
            ChatBox->AddRecvWebVisitorMessage(face, lblShowName->Caption(),
                                              TimeText(AMessage.CreateTime), msgId,
                                              AMessage.Content, font, false);
        } else {
            ChatBox_ChatLogs->AddRecvMessageRecord(
                SenderName(AMessage), 0, QString(), TimeText(AMessage.CreateTime), msgId,
                AMessage.Content, font, false, QString(), false, false);
        }
    });
}

void TfrmWebVisitorChat::RememberShown(const TWebVisitorMessage &AMessage)
{
    if (AMessage.MessageID != 0)
        FShownIds.insert(AMessage.MessageID);
    else
        FShownUnnumbered.push_back(AMessage);
}

bool TfrmWebVisitorChat::TakeAsShown(const TWebVisitorMessage &AMessage)
{
    if (AMessage.MessageID != 0 && FShownIds.count(AMessage.MessageID))
        return true;
    // A reply is known by its sender and text (its time here is this computer's, not the
    // server's); a visitor's message without a number by its time too.
    const auto shown = std::find_if(
        FShownUnnumbered.begin(), FShownUnnumbered.end(), [&](const TWebVisitorMessage &AShown) {
            return AShown.SenderIsVisitor == AMessage.SenderIsVisitor
                   && AShown.Content == AMessage.Content
                   && (AShown.SenderIsVisitor != 1 || AShown.CreateTime == AMessage.CreateTime);
        });
    const bool known = shown != FShownUnnumbered.end();
    if (known)
        FShownUnnumbered.erase(shown);
    // Shown from now on, whether it was already or is about to be.
    if (AMessage.MessageID != 0)
        FShownIds.insert(AMessage.MessageID);
    else if (!known)
        FShownUnnumbered.push_back(AMessage);
    return known;
}

void TfrmWebVisitorChat::ShowRecentMessages()
{
    std::vector<TWebVisitorMessage> recent;
    recent.swap(FRecent);
    kLog.Guard("ShowRecentMessages", [&] {
        const bool numbered = std::all_of(recent.begin(), recent.end(),
                                          [](const auto &AMessage) { return AMessage.MessageID; });
        std::stable_sort(recent.begin(), recent.end(), [numbered](const auto &A, const auto &B) {
            return numbered ? A.MessageID < B.MessageID : A.CreateTime < B.CreateTime;
        });
        // A message older than all the conversation shows goes above it, a newer one (written
        // while the connection was down) below; without numbers, the first list goes above.
        const qint64 oldestShown = FShownIds.empty() ? 0 : *FShownIds.begin();
        const auto above = [&](const TWebVisitorMessage &AMessage) {
            return AMessage.MessageID != 0 && oldestShown != 0 ? AMessage.MessageID < oldestShown
                                                               : !FRecentArrived;
        };
        std::vector<TWebVisitorMessage> older, newer;
        for (const TWebVisitorMessage &message : recent) {
            const bool isAbove = above(message);
            if (!TakeAsShown(message))
                (isAbove ? older : newer).push_back(message);
        }
        const QString font = Input()->FontString();
        const QString visitorFace = TfrmChat::getLocalFacePath(QString(), usMan);
        // Each goes to the page's top, so the newest goes first.
        for (auto it = older.rbegin(); it != older.rend(); ++it) {
            const QByteArray msgId = NewMsgId().toLatin1();
            const QString time = TimeText(it->CreateTime);
            if (it->SenderIsVisitor == 1)
                ChatBox->AddRecvHistroyMessage(visitorFace, lblShowName->Caption(), 0, QString(),
                                               time, msgId, it->Content, font, true, QString(),
                                               false, false);
            else
                ChatBox->AddSendHistroyMessage(OwnEntryFace(), OwnEntryName(), 0, QString(), time,
                                               msgId, it->Content, font, true, QString(), false,
                                               false);
        }
        // What came while the connection was down follows the conversation, as it would have
        // live; the offline hint moves below it.
        if (!newer.empty() && FOfflineHintIsShow)
            DelChatBoxHtml_OfflineHint();
        for (const TWebVisitorMessage &message : newer) {
            const QByteArray msgId = NewMsgId().toLatin1();
            const QString time = TimeText(message.CreateTime);
            if (message.SenderIsVisitor == 1)
                ChatBox->AddRecvWebVisitorMessage(visitorFace, lblShowName->Caption(), time, msgId,
                                                  message.Content, font, false);
            else
                ChatBox->AddSendWebVisitorMessage(OwnEntryFace(), OwnEntryName(), time, msgId,
                                                  message.Content, font, false);
        }
        Conversation::ShowFirstUnread(ChatBox, QString());
    });
}

void TfrmWebVisitorChat::CatchUp()
{
    kLog.Guard("CatchUp", [&] {
        const TWebVisitor *visitor = Visitors() ? Visitors()->FindWebVisitor(FVisitorID) : nullptr;
        if (!visitor)
            return;
        UpdateData(*visitor);
        if (FIsActive != 0)
            DelChatBoxHtml_OfflineHint();
        // Before its page is ready the window asks for the first list itself.
        if (FPageReady)
            Visitors()->GetRecentWebVisitorMessages(FVisitorID);
    });
}

void TfrmWebVisitorChat::SendMessage()
{
    kLog.Guard("SendMessage", [&] {
        const QString text = edtInputBox->GetCodeText();
        // The box takes the focus back after an empty text even in an inactive window; a text
        // longer than the visitor's page takes is refused with its length.
        if (!Input()->AcceptTextToSend(
                text, {.Limit = TContentKind::WebVisitor, .FocusOnlyWhenActive = false}))
            return;
        if (SendAndShow(NewMsgId(), {text, Input()->FontString(), QString()}))
            Input()->ClearAfterSend();
    });
}

std::optional<TSendResult> TfrmWebVisitorChat::SendOwnMessage(const QString &AMsgId,
                                                              const TOwnMessage &AMessage)
{
    // Signed out, the reply cannot leave: it is neither shown as sent nor counted, and the
    // text stays where it is.
    if (!Visitors() || !GlobalClient->Logined()) {
        RyMessageBox(tr("未登录，消息无法发送！"), mbtOK, mbiWarning);
        return std::nullopt;
    }
    // The manager counts the reply and sends its time in UTC; the server's refusal, or no
    // answer before the connection ends, comes back as an outcome.
    const TSendResult result =
        Visitors()->MessageToWebVisitor(FVisitorID, AMsgId, AMessage.Content, Now());
    if (result == TSendResult::Sent) {
        AddCount(lblRecvMsgs, 1);
        // Shown now, and among the recent messages of any list asked for later.
        TWebVisitorMessage shown;
        shown.VisitorID = FVisitorID;
        shown.Content = AMessage.Content;
        RememberShown(shown);
    }
    return result;
}

QString TfrmWebVisitorChat::OwnEntryFace() const
{
    const TCurrentUser *me = GlobalClient->CurrentUser();
    return TfrmChat::getLocalFacePath(me->FaceFile(), me->Sex());
}

QString TfrmWebVisitorChat::OwnEntryName() const
{
    return GlobalClient->CurrentUser()->GetShowTrueName(false);
}

void TfrmWebVisitorChat::AddChatBoxHtml_OfflineHint()
{
    if (FOfflineHintIsShow)
        return;
    FOfflineHintIsShow = true;
    ChatBox->AddHtmlLine(ChatPageScripts::OfflineHint(tr("提示：访客已经离线，您可以给TA留言。")));
}

void TfrmWebVisitorChat::DelChatBoxHtml_OfflineHint()
{
    if (!FOfflineHintIsShow)
        return;
    ChatBox->AddHtmlLine(ChatPageScripts::DelOfflineHint());
    FOfflineHintIsShow = false;
}

void TfrmWebVisitorChat::LoadChatLogsPage(int &, int &)
{
    // The page arrives as the manager's notices.
    ChatLogsPageArrivesLater();
    FWaitingPage = true;
    const TChatLogPaging &paging = Pager()->Paging();
    if (Visitors())
        Visitors()->GetWebVisitorMessages(FVisitorID, paging.PageSize, paging.PageIndex);
}

// ---- remark and address -------------------------------------------------------------------

void TfrmWebVisitorChat::ChangeRemarkName()
{
    kLog.Guard("lblShowNameClick", [&] {
        const TWebVisitor *visitor = Visitors() ? Visitors()->FindWebVisitor(FVisitorID) : nullptr;
        if (!visitor)
            return;
        const QString shown = visitor->RemarkName;
        QString name;
        // The name as shown goes nowhere: a change made elsewhere while the box was open stays.
        if (RyInputBox(QGuiApplication::applicationDisplayName(), tr("请输入访客备注姓名:"),
                       shown, TTextField::VisitorRemarkName, name)
            && EditedCopy::Changed(name, shown))
            Visitors()
                ->ChangeWebVisitorRemarkName(FVisitorID, name)
                .Then(this, [this](const TRequestResult &AResult) {
                    if (!AResult.Done())
                        TellRequestFailure(
                            this, AResult,
                            {tr("备注姓名未能保存："), tr("备注姓名可能没有保存：")});
                });
    });
}

void TfrmWebVisitorChat::lblClientIPAddrClick()
{
    kLog.Guard("lblClientIPAddrClick", [&] {
        // The address leaves the machine only for a page an administrator chose, and only
        // on this click.
        const QString page = IPLookupAddress().trimmed();
        if (page.isEmpty() || FClientIPAddr.isEmpty())
            return;
        const QUrl url(page.arg(QString::fromLatin1(QUrl::toPercentEncoding(FClientIPAddr))));
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            OpenInDesktopBrowser(url);
    });
}

// ---- the header ---------------------------------------------------------------------------

namespace {

TUIFont HeaderFont()
{
    return {UIFontName, 12, 0, 0};
}

} // namespace

// The visitor's page supplies these: each stays on its line, in the order it was sent, on
// screen and in the copied information.
QString TfrmWebVisitorChat::SystemLine() const
{
    return tr("操作系统: %1  浏览器: %2").arg(DisplayText(FClientOS), DisplayText(FWebBrowser));
}

QString TfrmWebVisitorChat::PageLine() const
{
    return tr("来自网页: ") + (FSrcURL.isEmpty() ? QStringLiteral("?") : DisplayText(FSrcURL));
}

// The rows the header is written in: the system on one, the page's address broken anywhere
// over as many as the three rows below it hold.
QList<TfrmWebVisitorChat::THeaderLine> TfrmWebVisitorChat::HeaderLines() const
{
    const QRect client = Client();
    const int x = client.left() + 88, width = std::max(1, client.width() - 100);
    const TUIFont font = HeaderFont();
    // The header's rows lie 18 pixels apart, as its first two do; a row's box holds the
    // whole of its letters (a box of the text's own height cut their lower part off).
    constexpr int height = 18;
    QList<THeaderLine> lines{{QRect(x, client.top() + 24, width, 20), SystemLine()}};
    QString rest = PageLine();
    const int bottom = client.top() + 42 + 60;
    for (int y = client.top() + 42; !rest.isEmpty() && y + height <= bottom; y += height) {
        // As many characters as the row holds, at least one; one outside the basic plane is
        // never cut in two.
        qsizetype count = 0;
        while (count < rest.size()) {
            const qsizetype step =
                rest.at(count).isHighSurrogate() && count + 1 < rest.size() ? 2 : 1;
            if (count > 0 && TSkinHelper::GetTextWidth(rest.left(count + step), font) > width)
                break;
            count += step;
        }
        lines.append({QRect(x, y, width, height), rest.left(count)});
        rest.remove(0, count);
    }
    return lines;
}

QList<QRect> TfrmWebVisitorChat::WrittenTextRects() const
{
    QList<QRect> letters;
    for (const THeaderLine &line : HeaderLines())
        letters << LettersRect(line.Text, HeaderFont(), line.Rect);
    return letters;
}

void TfrmWebVisitorChat::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                          const QRect &AWhole)
{
    TPagedChatForm::DrawCustomClient(APainter, AInner, AWhole);
    const QList<THeaderLine> lines = HeaderLines();
    // One ink for the whole header, the one that reads on the head's colour or picture where
    // its letters lie, with a glow where the picture comes too close to it.
    QRect letters;
    for (const QRect &rect : WrittenTextRects())
        letters |= rect;
    TUIFont font = HeaderFont();
    font.Color = TSkinHelper::FromQColor(
        InkReadableUnder(APainter, letters, LightPalette().Text, LightPalette().TextOnAccent));
    for (const THeaderLine &line : lines) {
        DrawTextHalo(APainter, line.Text, font, line.Rect);
        TSkinHelper::DrawRectText(APainter, line.Text, font, line.Rect);
    }
    FVisitorInfo = SystemLine() + QLatin1Char(' ') + PageLine();
}

bool TfrmWebVisitorChat::InHeaderMenuArea(const QPoint &AClientPos) const
{
    const QRect name = lblShowName->geometry().translated(-Client().topLeft());
    return AClientPos.x() >= name.left() && AClientPos.x() <= name.left() + 330
           && AClientPos.y() >= name.bottom() && AClientPos.y() <= name.bottom() + 40;
}

void TfrmWebVisitorChat::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::RightButton) {
        const QPoint client = AEvent->position().toPoint() - Client().topLeft();
        if (InHeaderMenuArea(client)) {
            pmUrl->Popup(mapToGlobal(AEvent->position().toPoint()) + QPoint(6, 6));
            return;
        }
    }
    TPagedChatForm::mouseReleaseEvent(AEvent);
}
