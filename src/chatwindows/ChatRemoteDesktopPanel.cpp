#include "chatwindows/ChatRemoteDesktopPanel.h"

#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ConversationCommon.h"
#include "chatwindows/RemoteDesktopFrm.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/Resource.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopNotices.h"
#include "peer/RemoteDesktopSession.h"
#include "platform/Hotkeys.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TfrmChat", AText);
}

QString NoticeText(const char *AText)
{
    return QChar(0x00A0) + Tr(AText);
}

constexpr int StopKeyId = 1;
constexpr quint32 StopVirtualKey = 0x23; // End

} // namespace

// ---- the mark of a shared desktop ---------------------------------------------------------

TfrmBeingControlled::TfrmBeingControlled(const QString &APeerName, const QString &AStopKey)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmBeingControlled"));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, CurrentPalette().Warning);
    colours.setColor(QPalette::WindowText, CurrentPalette().Text);
    setPalette(colours);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 4, 4);
    layout->setSpacing(12);
    // A name is never markup.
    auto *text = new QLabel(this);
    text->setTextFormat(Qt::PlainText);
    text->setText(tr("“%1”正在控制您的桌面（%2 结束）").arg(APeerName, AStopKey));
    layout->addWidget(text);
    btnStop = new QPushButton(tr("结束控制"), this);
    btnStop->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(btnStop);
    setAccessibleName(text->text());
    connect(btnStop, &QPushButton::clicked, this, &TfrmBeingControlled::stop);
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top());
    }
}

// ---- the page -----------------------------------------------------------------------------

TChatRemoteDesktopPanel::TChatRemoteDesktopPanel(TfrmChat *AForm) : QObject(AForm), FForm(AForm)
{
    using namespace Layout;
    FPage = FForm->RightPages[TfrmChat::rpRemoteDesktop];
    FPage->resize(200, 400);
    FLayout = std::make_unique<TLayoutTable>(FForm);
    FLayout->Build({
        Row(pnlRemoteDesktop)
            .In(FPage)
            .At(0, 0, W, H)
            .Anchored(akLeft | akTop | akRight | akBottom),
        Row(imgboxRemoteDesktop).In(pnlRemoteDesktop).At(0, 0, 162, 193),
        Row(lblRemoteDesktopText).In(pnlRemoteDesktop).At(25, 201).Caption(Tr("远程协助")),
        Row(btnRemoteDesktopAccept).In(pnlRemoteDesktop).At(7, 223, 70, 24).Caption(Tr("接受")),
        Row(btnRemoteDesktopRefuse).In(pnlRemoteDesktop).At(83, 223, 70, 24).Caption(Tr("拒绝")),
        Row(btnRemoteDesktopCancel)
            .In(pnlRemoteDesktop)
            .At(44, 223, 70, 24)
            .Caption(Tr("挂断"))
            .Visible(false),
    });
    imgboxRemoteDesktop->SetShowFrame(false);
    lblRemoteDesktopText->setAccessibleName(Tr("远程协助"));
    if (ResourceManager)
        imgboxRemoteDesktop->LoadFromGPImage(ResourceManager->GetImageByName(
            QStringLiteral("ChatForm\\RightPanel\\RemoteDesktop.png")));
    connect(FForm->btnRemoteDesktop, &TRySpeedButton::clicked, this,
            &TChatRemoteDesktopPanel::acRequestRemoteDesktopExecute);
    connect(btnRemoteDesktopAccept, &TRyBitBtn::clicked, this,
            &TChatRemoteDesktopPanel::btnRemoteDesktopAcceptClick);
    connect(btnRemoteDesktopRefuse, &TRyBitBtn::clicked, this,
            &TChatRemoteDesktopPanel::btnRemoteDesktopRefuseClick);
    connect(btnRemoteDesktopCancel, &TRyBitBtn::clicked, this,
            &TChatRemoteDesktopPanel::btnRemoteDesktopCancelClick);
    tmAnswerTimeOut.setSingleShot(true);
    connect(&tmAnswerTimeOut, &QTimer::timeout, this, [this] {
        // As its user would: the asking side withdraws (the peer hears the cancel), the asked
        // side refuses (the peer hears the refusal).
        if (FState == rdsAsking)
            btnRemoteDesktopCancelClick();
        else if (FState == rdsAsked)
            btnRemoteDesktopRefuseClick();
    });
}

TChatRemoteDesktopPanel::~TChatRemoteDesktopPanel()
{
    FBindingEvents.clear();
    HideControlMark();
    // The viewer goes with the window, without its question and without ending the session
    // twice (the window cancels it itself).
    FreeViewer();
}

void TChatRemoteDesktopPanel::Bind(qint32 AUserId)
{
    FUserId = AUserId;
    FBindingEvents.clear();
    auto &events = FBindingEvents;
    events.push_back(Notices::OnRemoteDesktopRequest.Subscribe(
        [this](qint32 AId, int) { OnClient_RemoteDesktopRequestExecute(AId); }));
    events.push_back(Notices::OnRemoteDesktopAccept.Subscribe([this](qint32 AId, int AAccepted) {
        OnClient_RemoteDesktopAcceptExecute(AId, AAccepted);
    }));
    events.push_back(Notices::OnRemoteDesktopCancel.Subscribe(
        [this](qint32 AId, TPeerEnd AWhy) { OnClient_RemoteDesktopCancelExecute(AId, AWhy); }));
    events.push_back(Notices::OnRemoteDesktopConnect.Subscribe(
        [this](qint32 AId, int) { OnClient_RemoteDesktopConnectExecute(AId); }));
    events.push_back(Notices::OnRemoteDesktopStart.Subscribe(
        [this](qint32 AId, int) { OnClient_RemoteDesktopStartExecute(AId); }));
}

QString TChatRemoteDesktopPanel::StopKeyText()
{
    return QStringLiteral("Ctrl+Alt+End");
}

bool TChatRemoteDesktopPanel::HasSession(bool *ASharing) const
{
    if (!GlobalClient)
        return false;
    TRemoteDesktopManager *manager = GlobalClient->RemoteDesktopManager();
    auto guard = manager->Guard();
    const TRemoteDesktopSession *session = manager->FindSession(FUserId, false);
    if (session && ASharing)
        *ASharing = session->Sharing();
    return session != nullptr;
}

void TChatRemoteDesktopPanel::ShowState(TRDState AState, const QString &AText, bool AAnswerButtons)
{
    FState = AState;
    // A request nobody answers ends as a call's invitation does, on the side that waits.
    if (AState == rdsAsking || AState == rdsAsked)
        tmAnswerTimeOut.start(TChatCallPanel::Timings().RingTimeOut);
    else
        tmAnswerTimeOut.stop();
    lblRemoteDesktopText->SetCaption(AText);
    lblRemoteDesktopText->adjustSize();
    lblRemoteDesktopText->setAccessibleName(AText);
    btnRemoteDesktopAccept->setVisible(AAnswerButtons);
    btnRemoteDesktopRefuse->setVisible(AAnswerButtons);
    btnRemoteDesktopCancel->setVisible(!AAnswerButtons);
}

void TChatRemoteDesktopPanel::EndIdle()
{
    FState = rdsIdle;
    tmAnswerTimeOut.stop();
    HideControlMark();
    FForm->CloseRightPage(TfrmChat::rpRemoteDesktop);
    FForm->btnRemoteDesktop->setEnabled(true);
}

QString TChatRemoteDesktopPanel::EndNotice(bool AOwn, TPeerEnd AWhy) const
{
    const bool ran = FState == rdsRunning && FRunClock.isValid();
    QString length;
    bool invited = false;
    QString reason;
    if (GlobalClient) {
        TRemoteDesktopManager *manager = GlobalClient->RemoteDesktopManager();
        auto guard = manager->Guard();
        const TRemoteDesktopSession *session = manager->FindSession(FUserId, false);
        if (ran) {
            const std::chrono::milliseconds silence =
                session ? session->SilentFor() : std::chrono::milliseconds(0);
            length = SessionLengthText(HeardLength(FRunClock.elapsed(), silence));
        }
        invited = session && session->Invited();
        reason = manager->EndReason();
    } else if (ran) {
        length = SessionLengthText(HeardLength(FRunClock.elapsed(), std::chrono::milliseconds(0)));
    }
    if (!AOwn && AWhy != peCancelled)
        return PeerGoneNotice(AWhy, Tr("远程协助会话"), length, reason, invited);
    if (!ran)
        return AOwn ? NoticeText("你已取消了远程协助会话。")
                    : NoticeText("对方已取消了远程协助会话。");
    return NoticeText(AOwn ? "你已结束了远程协助会话，时长 %1。"
                           : "对方已结束了远程协助会话，时长 %1。")
        .arg(length);
}

void TChatRemoteDesktopPanel::CreateViewer()
{
    if (FRemoteDesktopFrom)
        return;
    FRemoteDesktopFrom = new TfrmRemoteDesktop();
    FRemoteDesktopFrom->SetOnThisFormDestroy(
        [this](TfrmRemoteDesktop *) { OnRemoteDesktopFromDestroy(); });
    FRemoteDesktopFrom->SetRemoteDesktopSession(HasSession() ? FUserId : 0);
    FRemoteDesktopFrom->SetOtherUserShowName(FForm->ShowName());
}

void TChatRemoteDesktopPanel::FreeViewer()
{
    if (!FRemoteDesktopFrom)
        return;
    TfrmRemoteDesktop *viewer = FRemoteDesktopFrom;
    FRemoteDesktopFrom = nullptr;
    viewer->SetOnThisFormDestroy(nullptr);
    viewer->hide();
    delete viewer;
}

void TChatRemoteDesktopPanel::ShowControlMark()
{
    if (FControlMark)
        return;
    FControlMark = new TfrmBeingControlled(FForm->ShowName(), StopKeyText());
    connect(FControlMark, &TfrmBeingControlled::stop, this,
            &TChatRemoteDesktopPanel::btnRemoteDesktopCancelClick);
    FControlMark->show();
    // The same stop from the keyboard, whichever window holds it; where the desktop gives
    // no global keys the button remains.
    FStopKey = NewHotkeys();
    FStopKey->SetOnPressed([this](int) {
        QMetaObject::invokeMethod(this, &TChatRemoteDesktopPanel::btnRemoteDesktopCancelClick,
                                  Qt::QueuedConnection);
    });
    const THotkeyResult result =
        FStopKey->Register(StopKeyId, StopVirtualKey, THotkeys::hkControl | THotkeys::hkAlt);
    if (result != hkrRegistered)
        kLog.LogText(QStringLiteral("the stop key of a shared desktop is not available (%1)")
                         .arg(int(result)),
                     "ShowControlMark");
}

void TChatRemoteDesktopPanel::HideControlMark()
{
    FStopKey.reset();
    if (FControlMark)
        FControlMark->close();
    FControlMark = nullptr;
}

// ---- the user's operations ----------------------------------------------------------------

void TChatRemoteDesktopPanel::acRequestRemoteDesktopExecute()
{
    kLog.Guard("acRequestRemoteDesktopExecute", [&] {
        if (!FForm->btnRemoteDesktop->isEnabled() || !GlobalClient
            || !Conversation::SignedInToStart(Tr("远程协助")))
            return;
        FForm->btnRemoteDesktop->setEnabled(false);
        FForm->ChangeRightActivePage(TfrmChat::rpRemoteDesktop);
        ShowState(rdsAsking, Tr("请求对方远程协助"), false);
        GlobalClient->RemoteDesktopManager()->Request(FUserId);
    });
}

void TChatRemoteDesktopPanel::btnRemoteDesktopAcceptClick()
{
    kLog.Guard("btnRemoteDesktopAcceptClick", [&] {
        ShowState(rdsConnecting, Tr("正在建立连接..."), false);
        CreateViewer();
        GlobalClient->RemoteDesktopManager()->Accept(
            FUserId, true, FRemoteDesktopFrom->Handle(), TfrmRemoteDesktop::WM_RDBITMAP,
            TfrmRemoteDesktop::WM_RDMOUSE, TfrmRemoteDesktop::WM_RDKEY);
    });
}

void TChatRemoteDesktopPanel::AcceptRemoteDesktopRequest()
{
    kLog.Guard("AcceptRemoteDesktopRequest", [&] {
        FForm->btnRemoteDesktop->setEnabled(false);
        FForm->ChangeRightActivePage(TfrmChat::rpRemoteDesktop);
        ShowState(rdsConnecting, Tr("正在建立连接..."), false);
        CreateViewer();
        GlobalClient->RemoteDesktopManager()->Accept(
            FUserId, true, FRemoteDesktopFrom->Handle(), TfrmRemoteDesktop::WM_RDBITMAP,
            TfrmRemoteDesktop::WM_RDMOUSE, TfrmRemoteDesktop::WM_RDKEY);
    });
}

void TChatRemoteDesktopPanel::RingWaitingInvitation()
{
    if (FState == rdsIdle && GlobalClient
        && GlobalClient->RemoteDesktopManager()->WaitsForAnswer(FUserId))
        OnClient_RemoteDesktopRequestExecute(FUserId);
}

void TChatRemoteDesktopPanel::btnRemoteDesktopRefuseClick()
{
    kLog.Guard("btnRemoteDesktopRefuseClick", [&] {
        GlobalClient->RemoteDesktopManager()->Accept(FUserId, false, 0, 0, 0, 0);
        EndIdle();
    });
}

void TChatRemoteDesktopPanel::btnRemoteDesktopCancelClick()
{
    kLog.Guard("btnRemoteDesktopCancelClick", [&] {
        if (FState == rdsIdle && !HasSession())
            return;
        const QString notice = EndNotice(true);
        FreeViewer();
        GlobalClient->RemoteDesktopManager()->Cancel(FUserId);
        EndIdle();
        AddSessionNotice(FForm->ChatBox, true, notice,
                         QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;"));
    });
}

void TChatRemoteDesktopPanel::OnRemoteDesktopFromDestroy()
{
    kLog.Guard("OnRemoteDesktopFromDestroy", [&] {
        FRemoteDesktopFrom = nullptr;
        GlobalClient->RemoteDesktopManager()->Cancel(FUserId);
        EndIdle();
    });
}

// ---- the manager's notices ----------------------------------------------------------------

void TChatRemoteDesktopPanel::OnClient_RemoteDesktopRequestExecute(qint32 AUserId)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_RemoteDesktopRequestExecute", [&] {
        FForm->btnRemoteDesktop->setEnabled(false);
        FForm->CloseRightPage(TfrmChat::rpRemoteDesktop);
        ShowState(rdsAsked, Tr("对方请求与你远程协助"), true);
        FForm->ChangeRightActivePage(TfrmChat::rpRemoteDesktop);
        FForm->BringForward();
    });
}

void TChatRemoteDesktopPanel::OnClient_RemoteDesktopAcceptExecute(qint32 AUserId, int AAccepted)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_RemoteDesktopAcceptExecute", [&] {
        if (AAccepted == 1) {
            ShowState(rdsAccepted, Tr("对方已接受"), false);
            AddSessionNotice(FForm->ChatBox, true, NoticeText("对方接受了您的远程协助请求。"),
                             QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 2px;"));
        } else {
            ShowState(rdsIdle, Tr("请求对方远程协助"), true);
            EndIdle();
            AddSessionNotice(FForm->ChatBox, false, NoticeText("对方拒绝了您的远程协助请求。"),
                             QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 2px;"));
        }
    });
}

void TChatRemoteDesktopPanel::OnClient_RemoteDesktopCancelExecute(qint32 AUserId, TPeerEnd AWhy)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_RemoteDesktopCancelExecute", [&] {
        const QString notice = EndNotice(false, AWhy);
        FreeViewer();
        ShowState(rdsIdle, Tr("取消会话"), true);
        EndIdle();
        AddSessionNotice(FForm->ChatBox, false, notice,
                         QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;"));
    });
}

void TChatRemoteDesktopPanel::OnClient_RemoteDesktopConnectExecute(qint32 AUserId)
{
    if (AUserId != FUserId)
        return;
    ShowState(rdsConnecting, Tr("正在建立连接..."), false);
}

void TChatRemoteDesktopPanel::OnClient_RemoteDesktopStartExecute(qint32 AUserId)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_RemoteDesktopStartExecute", [&] {
        if (FRemoteDesktopFrom) {
            FRemoteDesktopFrom->show();
            FRemoteDesktopFrom->raise();
            FRemoteDesktopFrom->activateWindow();
        }
        ShowState(rdsRunning, Tr("开始远程协助"), false);
        FRunClock.start();
        bool sharing = false;
        if (HasSession(&sharing) && sharing)
            ShowControlMark();
    });
}
