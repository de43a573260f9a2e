#include "chatwindows/ChatCallPanel.h"

#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/ConversationCommon.h"

#include "UI/Button.h"
#include "UI/CustomControl.h"
#include "UI/DropDownButton.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/DeviceChoice.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "peer/AVChat.h"
#include "peer/AVChatMedia.h"
#include "peer/AVChatNotices.h"
#include "peer/AVChatSession.h"
#include "platform/TickCount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

const TLogScope kLog("ChatFrm", "TfrmChat");

QString Json(const QString &AText)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The page texts carry a leading no-break space where a notice's markup had one.
QString NoticeText(const char *AText)
{
    return QChar(0x00A0) + QCoreApplication::translate("TfrmChat", AText);
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TfrmChat", AText);
}

} // namespace

void AddSessionNotice(TRyDcefChatBox *ABox, bool AOk, const QString &AText,
                      const QString &ABlockStyle)
{
    QString icon;
    if (ResourceManager) {
        const TWebBrowserImageFiles &files = ResourceManager->WebBrowserImageFiles();
        icon = TLocalScheme::Instance().FileToUrl(AOk ? files.State_OK() : files.State_Warning());
    }
    const QString time =
        GlobalClient ? DateTimeToQDateTime(GlobalClient->ServerInfo()->GetCurrentServerTime())
                           .toString(QStringLiteral("HH:mm:ss"))
                     : QString();
    // Built as elements with their text set as text: nothing here is ever read as markup. A
    // text too long for its line wraps beside the icon instead of dropping below it.
    ABox->AddHtmlLine(
        QStringLiteral(
            "(function(){var b=document.getElementById('id_body')||document.body;"
            "var d=document.createElement('div');d.className='session_notice';"
            "d.style.cssText=%1;"
            "var l=document.createElement('div');l.style.cssText='float:left;margin:0;padding:0;';"
            "var i=document.createElement('img');i.border=0;i.width=16;i.height=16;"
            "i.style.verticalAlign='middle';if(%2)i.src=%2;l.appendChild(i);d.appendChild(l);"
            "var t=document.createElement('div');t.className='session_notice_text';"
            "t.style.cssText='overflow:hidden;margin:0;padding:2px 0 0 10px;font-size:9pt;"
            "color:var(--text);';t.textContent=%3+%4;d.appendChild(t);b.appendChild(d);"
            "var r=document.scrollingElement||document.documentElement;"
            "r.scrollTop=r.scrollHeight;})();")
            .arg(Json(ABlockStyle), Json(icon), Json(time), Json(AText)));
}

QString SessionLengthText(qint64 AMilliseconds)
{
    const qint64 seconds = std::max<qint64>(0, AMilliseconds / 1000);
    return seconds >= 3600 ? QStringLiteral("%1:%2:%3")
                                 .arg(seconds / 3600)
                                 .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                           : QStringLiteral("%1:%2")
                                 .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

qint64 HeardLength(qint64 ARun, std::chrono::milliseconds ASilence)
{
    constexpr std::chrono::milliseconds pace(1000);
    return ASilence > pace ? std::max<qint64>(0, ARun - ASilence.count()) : ARun;
}

QString PeerGoneNotice(TPeerEnd AWhy, const QString &ASession, const QString &ALength,
                       const QString &AReason, bool AInvitedHere)
{
    QString why;
    switch (AWhy) {
    case peSignedOut:
        why = Tr("对方已离线");
        break;
    case peNotReached:
        why = AReason.isEmpty() ? Tr("请求未能送达对方") : AReason;
        break;
    case peAnswerNotReached:
        why = AReason.isEmpty() ? Tr("应答未能送达对方") : AReason;
        break;
    case pePeerNotReached:
        // The peer ended it as what it sent did not get through: not a cancel of its own.
        why = AInvitedHere ? Tr("对方的请求未能送达") : Tr("对方的应答未能送达");
        break;
    case peCancelled:
    case peLost:
        why = Tr("与对方的连接已中断");
        break;
    }
    const QString text = ALength.isEmpty()
                             ? Tr("%1，%2已取消。").arg(why, ASession)
                             : Tr("%1，%2已结束，时长 %3。").arg(why, ASession, ALength);
    return QChar(0x00A0) + text;
}

TChatCallPanel::TTimings &TChatCallPanel::Timings()
{
    static TTimings timings;
    return timings;
}

TChatCallPanel::TChatCallPanel(TfrmChat *AForm)
    : QObject(AForm), FForm(AForm), FHandle(RegisterMessageWindow(this))
{
    FLocalAudioDrawData.fill(0, AudioDrawBytes);
    FRemoteAudioDrawData.fill(0, AudioDrawBytes);
    tmRing.setInterval(Timings().RingInterval);
    connect(&tmRing, &QTimer::timeout, this, [] {
        if (GlobalClient)
            GlobalClient->Config()->SoundOptions()->PlaySound_Multimedia();
    });
    tmRingTimeOut.setSingleShot(true);
    connect(&tmRingTimeOut, &QTimer::timeout, this, &TChatCallPanel::RingTimeOut);
    CreateControls();
    LoadResources();
}

TChatCallPanel::~TChatCallPanel()
{
    UnregisterMessageWindow(FHandle);
    if (GlobalClient) {
        for (TVideoReplayData *record : {FPendingLocalVideo, FPendingRemoteVideo})
            GlobalClient->AVChatManager()->DeleteVideoReplayData(record);
    }
    FBindingEvents.clear();
}

void TChatCallPanel::CreateControls()
{
    using namespace Layout;
    FVoicePage = FForm->RightPages[TfrmChat::rpVoice];
    FVideoPage = FForm->RightPages[TfrmChat::rpVideo];
    // The pages start at their design sizes, from which the anchored controls follow them.
    FVoicePage->resize(200, 400);
    FVideoPage->resize(440, 384);
    FLayout = std::make_unique<TLayoutTable>(FForm);
    // The voice page: its picture, state text and buttons over the waveforms' panel; the
    // video page: the peer's picture with the own one inset, over a bar of text and buttons.
    FLayout->Build({
        Row(pnlAudioDraw)
            .In(FVoicePage)
            .At(0, 0, W, H)
            .Anchored(akLeft | akTop | akRight | akBottom),
        Row(imgboxVoice).In(pnlAudioDraw).At(0, 0, 162, 190),
        Row(lblAudioText).In(pnlAudioDraw).At(22, 201).Caption(Tr("语音通话")),
        Row(btnAudioAccept).In(pnlAudioDraw).At(7, 223, 70, 24).Caption(Tr("接受")),
        Row(btnAudioRefuse).In(pnlAudioDraw).At(83, 223, 70, 24).Caption(Tr("拒绝")),
        Row(btnAudioCancel)
            .In(pnlAudioDraw)
            .At(44, 223, 70, 24)
            .Caption(Tr("挂断"))
            .Visible(false),
        Row(pnlRemoteVideo)
            .In(FVideoPage)
            .At(0, 0, W, H - 28)
            .Anchored(akLeft | akTop | akRight | akBottom),
        Row(pnlLocalVideo).In(pnlRemoteVideo).At(288, 237, 144, 113).Anchored(akRight | akBottom),
        Row(pnlVideoBottom)
            .In(FVideoPage)
            .At(0, H - 28, W, 28)
            .Anchored(akLeft | akRight | akBottom),
        Row(lblVideoText).In(pnlVideoBottom).At(6, 4).Caption(Tr("视频通话")),
        Row(btnVideoAccept).In(pnlVideoBottom).At(162, 3, 70, 22).Caption(Tr("接受")),
        Row(btnVideoRefuse).In(pnlVideoBottom).At(238, 3, 70, 22).Caption(Tr("拒绝")),
        Row(btnVideoCancel)
            .In(pnlVideoBottom)
            .At(W - 73, 3, 70, 22)
            .Anchored(akTop | akRight)
            .Caption(Tr("挂断"))
            .Visible(false),
    });
    imgboxVoice->SetShowFrame(false);
    lblAudioText->setAccessibleName(Tr("语音通话"));
    lblVideoText->setAccessibleName(Tr("视频通话"));
    pnlAudioDraw->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        pnlAudioDrawCustomPaint(APainter, ARect);
    });
    pnlLocalVideo->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        pnlLocalVideoCustomPaint(APainter, ARect);
    });
    pnlRemoteVideo->SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        pnlRemoteVideoCustomPaint(APainter, ARect);
    });
    pnlLocalVideo->setCursor(Qt::SizeAllCursor);
    pnlLocalVideo->installEventFilter(this);

    CreateMenus();
    connect(btnAudioAccept, &TRyBitBtn::clicked, this, &TChatCallPanel::btnAudioAcceptClick);
    connect(btnAudioRefuse, &TRyBitBtn::clicked, this, &TChatCallPanel::btnAudioRefuseClick);
    connect(btnAudioCancel, &TRyBitBtn::clicked, this, &TChatCallPanel::btnAudioCancelClick);
    connect(btnVideoAccept, &TRyBitBtn::clicked, this, &TChatCallPanel::btnVideoAcceptClick);
    connect(btnVideoRefuse, &TRyBitBtn::clicked, this, &TChatCallPanel::btnVideoRefuseClick);
    connect(btnVideoCancel, &TRyBitBtn::clicked, this, &TChatCallPanel::btnVideoCancelClick);
}

// The header's call buttons start a call; their arrows drop the menus of starting one and
// opening the device settings.
void TChatCallPanel::CreateMenus()
{
    pmVoice = new TRyPopupMenu(this);
    acStartVoiceSession = pmVoice->Items()->addAction(Tr("发起语音会话"));
    acOpenVoiceConfig = pmVoice->Items()->addAction(Tr("打开语音设置"));
    pmVideo = new TRyPopupMenu(this);
    acStartVideoSession = pmVideo->Items()->addAction(Tr("发起视频会话"));
    acOpenVideoConfig = pmVideo->Items()->addAction(Tr("打开视频设置"));
    connect(acStartVoiceSession, &QAction::triggered, this,
            &TChatCallPanel::acStartVoiceSessionExecute);
    connect(acOpenVoiceConfig, &QAction::triggered, this,
            &TChatCallPanel::acOpenVoiceConfigExecute);
    connect(acStartVideoSession, &QAction::triggered, this,
            &TChatCallPanel::acStartVideoSessionExecute);
    connect(acOpenVideoConfig, &QAction::triggered, this,
            &TChatCallPanel::acOpenVideoConfigExecute);

    connect(FForm->btnVoice, &TRyDropDownButton::clicked, this,
            &TChatCallPanel::acStartVoiceSessionExecute);
    connect(FForm->btnVoice, &TRyDropDownButton::dropDown, this,
            &TChatCallPanel::btnVoiceDropDown);
    connect(FForm->btnVideo, &TRyDropDownButton::clicked, this,
            &TChatCallPanel::acStartVideoSessionExecute);
    connect(FForm->btnVideo, &TRyDropDownButton::dropDown, this,
            &TChatCallPanel::btnVideoDropDown);
}

void TChatCallPanel::LoadResources()
{
    if (!ResourceManager)
        return;
    FGPBitmap_LocalVideo =
        ResourceManager->GetImageByName(QStringLiteral("ChatForm\\RightPanel\\LocalVideo.png"));
    FGPBitmap_RemoteVideo =
        ResourceManager->GetImageByName(QStringLiteral("ChatForm\\RightPanel\\RemoteVideo.png"));
    FGPBitmap_Voice =
        ResourceManager->GetImageByName(QStringLiteral("ChatForm\\RightPanel\\Voice.png"));
    imgboxVoice->LoadFromGPImage(FGPBitmap_Voice);
}

void TChatCallPanel::Bind(qint32 AUserId)
{
    FUserId = AUserId;
    FBindingEvents.clear();
    auto &events = FBindingEvents;
    events.push_back(Notices::OnAVChatRequest.Subscribe(
        [this](qint32 AId, int) { OnClient_AVChatRequestExecute(AId); }));
    events.push_back(Notices::OnAVChatAccept.Subscribe(
        [this](qint32 AId, int AAccepted) { OnClient_AVChatAcceptExecute(AId, AAccepted); }));
    events.push_back(Notices::OnAVChatCancel.Subscribe(
        [this](qint32 AId, TPeerEnd AWhy) { OnClient_AVChatCancelExecute(AId, AWhy); }));
    events.push_back(Notices::OnAVChatConnect.Subscribe(
        [this](qint32 AId, int) { OnClient_AVChatConnectExecute(AId); }));
    events.push_back(Notices::OnAVChatOpenDevice.Subscribe(
        [this](qint32 AId, int) { OnClient_AVChatOpenDeviceExecute(AId); }));
    events.push_back(Notices::OnAVChatStart.Subscribe(
        [this](qint32 AId, int) { OnClient_AVChatStartExecute(AId); }));
}

// ---- the call's state ---------------------------------------------------------------------

bool TChatCallPanel::ReadSession()
{
    TAVChatManager *manager = GlobalClient->AVChatManager();
    auto guard = manager->Guard();
    TAVChatSession *session = manager->FindSession(FUserId, false);
    if (!session)
        return false;
    FAVChatSession = session;
    FVideoCall = !(session->AudioChat() && !session->VideoChat());
    return true;
}

int TChatCallPanel::CallPage() const
{
    return FVideoCall ? TfrmChat::rpVideo : TfrmChat::rpVoice;
}

void TChatCallPanel::ShowState(TCallState AState, const QString &AText, bool AAnswerButtons)
{
    FState = AState;
    TRyLabel *label = FVideoCall ? lblVideoText : lblAudioText;
    label->SetCaption(AText);
    label->adjustSize();
    label->setAccessibleName(AText);
    (FVideoCall ? btnVideoAccept : btnAudioAccept)->setVisible(AAnswerButtons);
    (FVideoCall ? btnVideoRefuse : btnAudioRefuse)->setVisible(AAnswerButtons);
    (FVideoCall ? btnVideoCancel : btnAudioCancel)->setVisible(!AAnswerButtons);
}

std::chrono::milliseconds TChatCallPanel::PeerSilence() const
{
    if (!GlobalClient)
        return std::chrono::milliseconds(0);
    TAVChatManager *manager = GlobalClient->AVChatManager();
    auto guard = manager->Guard();
    const TAVChatSession *session = manager->FindSession(FUserId, false);
    return session ? session->SilentFor() : std::chrono::milliseconds(0);
}

QString TChatCallPanel::EndNotice(bool AOwn, TPeerEnd AWhy) const
{
    const bool ran = FState == csTalking && FTalkClock.isValid();
    if (!AOwn && AWhy != peCancelled) {
        bool invited = false;
        QString reason;
        if (GlobalClient) {
            TAVChatManager *manager = GlobalClient->AVChatManager();
            auto guard = manager->Guard();
            if (const TAVChatSession *session = manager->FindSession(FUserId, false))
                invited = session->Invited();
            reason = manager->EndReason();
        }
        return PeerGoneNotice(
            AWhy, FVideoCall ? Tr("视频会话") : Tr("语音会话"),
            ran ? SessionLengthText(HeardLength(FTalkClock.elapsed(), PeerSilence())) : QString(),
            reason, invited);
    }
    if (!ran) {
        if (FVideoCall)
            return AOwn ? NoticeText("你已取消了视频会话。")
                        : NoticeText("对方已取消了视频会话。");
        return AOwn ? NoticeText("你已取消了语音会话。") : NoticeText("对方已取消了语音会话。");
    }
    const char *text =
        FVideoCall ? (AOwn ? "你已结束了视频会话，时长 %1。" : "对方已结束了视频会话，时长 %1。")
                   : (AOwn ? "你已结束了语音会话，时长 %1。" : "对方已结束了语音会话，时长 %1。");
    return NoticeText(text).arg(
        SessionLengthText(HeardLength(FTalkClock.elapsed(), PeerSilence())));
}

void TChatCallPanel::EnableCallButtons(bool AEnabled)
{
    FForm->btnVoice->setEnabled(AEnabled);
    FForm->btnVideo->setEnabled(AEnabled);
}

void TChatCallPanel::ClearVideo()
{
    // A picture still waiting to be converted belongs to the call that ended.
    if (GlobalClient) {
        GlobalClient->AVChatManager()->DeleteVideoReplayData(FPendingLocalVideo);
        GlobalClient->AVChatManager()->DeleteVideoReplayData(FPendingRemoteVideo);
    }
    FPendingLocalVideo = nullptr;
    FPendingRemoteVideo = nullptr;
    FLocalVideoBitmap = QImage();
    FRemoteVideoBitmap = QImage();
    pnlLocalVideo->update();
    pnlRemoteVideo->update();
}

void TChatCallPanel::StartMultimediaSoundPlay()
{
    if (tmRing.isActive())
        return;
    if (GlobalClient)
        GlobalClient->Config()->SoundOptions()->PlaySound_Multimedia();
    tmRing.start(Timings().RingInterval);
    tmRingTimeOut.start(Timings().RingTimeOut);
}

void TChatCallPanel::StopMultimediaSoundPlay()
{
    tmRing.stop();
    tmRingTimeOut.stop();
}

void TChatCallPanel::RingTimeOut()
{
    // Nobody answered: the side that waits ends the invitation as its user would, so the
    // other side learns of it too (a hang-up sends the cancel, a refusal the refusal).
    kLog.Guard("RingTimeOut", [&] {
        if (FState == csCalling)
            FVideoCall ? btnVideoCancelClick() : btnAudioCancelClick();
        else if (FState == csRinging)
            FVideoCall ? btnVideoRefuseClick() : btnAudioRefuseClick();
    });
}

void TChatCallPanel::acStartVoiceSessionExecute()
{
    kLog.Guard("acStartVoiceSessionExecute", [&] {
        if (!FForm->btnVoice->isEnabled() || !GlobalClient
            || !Conversation::SignedInToStart(Tr("语音通话")))
            return;
        EnableCallButtons(false);
        FVideoCall = false;
        FForm->ChangeRightActivePage(TfrmChat::rpVoice);
        ShowState(csCalling, Tr("请求对方语音通话"), false);
        GlobalClient->AVChatManager()->Request(FUserId, true, false, FHandle, WM_LOCALAUDIO, 0,
                                               WM_REMOTEAUDIO, 0);
        StartMultimediaSoundPlay();
    });
}

void TChatCallPanel::acStartVideoSessionExecute()
{
    kLog.Guard("acStartVideoSessionExecute", [&] {
        if (!FForm->btnVideo->isEnabled() || !GlobalClient
            || !Conversation::SignedInToStart(Tr("视频通话")))
            return;
        EnableCallButtons(false);
        FVideoCall = true;
        FForm->ChangeRightActivePage(TfrmChat::rpVideo);
        ShowState(csCalling, Tr("请求对方视频通话"), false);
        GlobalClient->AVChatManager()->Request(FUserId, true, true, FHandle, WM_LOCALAUDIO,
                                               WM_LOCALVIDEO, WM_REMOTEAUDIO, WM_REMOTEVIDEO);
        StartMultimediaSoundPlay();
    });
}

void TChatCallPanel::acOpenVoiceConfigExecute()
{
    if (ChatWindowCommands().OpenDeviceForm)
        ChatWindowCommands().OpenDeviceForm(0);
}

void TChatCallPanel::acOpenVideoConfigExecute()
{
    if (ChatWindowCommands().OpenDeviceForm)
        ChatWindowCommands().OpenDeviceForm(1);
}

void TChatCallPanel::btnVoiceDropDown()
{
    if (FForm->btnVoice->isEnabled())
        pmVoice->Popup(FForm->btnVoice->mapToGlobal(QPoint(0, FForm->btnVoice->height())));
}

void TChatCallPanel::btnVideoDropDown()
{
    if (FForm->btnVideo->isEnabled())
        pmVideo->Popup(FForm->btnVideo->mapToGlobal(QPoint(0, FForm->btnVideo->height())));
}

void TChatCallPanel::btnAudioAcceptClick()
{
    kLog.Guard("btnAudioAcceptClick", [&] {
        StopMultimediaSoundPlay();
        ShowState(csConnecting, Tr("正在建立连接..."), false);
        GlobalClient->AVChatManager()->Accept(FUserId, true, FHandle, WM_LOCALAUDIO, 0,
                                              WM_REMOTEAUDIO, 0);
    });
}

void TChatCallPanel::btnVideoAcceptClick()
{
    kLog.Guard("btnVideoAcceptClick", [&] {
        StopMultimediaSoundPlay();
        ShowState(csConnecting, Tr("正在建立连接..."), false);
        GlobalClient->AVChatManager()->Accept(FUserId, true, FHandle, WM_LOCALAUDIO, WM_LOCALVIDEO,
                                              WM_REMOTEAUDIO, WM_REMOTEVIDEO);
    });
}

void TChatCallPanel::AcceptAVChatRequest()
{
    kLog.Guard("AcceptAVChatRequest", [&] {
        if (!ReadSession())
            return;
        EnableCallButtons(false);
        ShowState(csConnecting, Tr("正在建立连接..."), false);
        FForm->ChangeRightActivePage(CallPage());
        GlobalClient->AVChatManager()->Accept(FUserId, true, FHandle, WM_LOCALAUDIO, WM_LOCALVIDEO,
                                              WM_REMOTEAUDIO, WM_REMOTEVIDEO);
        StopMultimediaSoundPlay();
    });
}

void TChatCallPanel::RingWaitingInvitation()
{
    if (FState == csIdle && GlobalClient && GlobalClient->AVChatManager()->WaitsForAnswer(FUserId))
        OnClient_AVChatRequestExecute(FUserId);
}

void TChatCallPanel::btnAudioRefuseClick()
{
    kLog.Guard("btnAudioRefuseClick", [&] {
        StopMultimediaSoundPlay();
        GlobalClient->AVChatManager()->Accept(FUserId, false, 0, 0, 0, 0, 0);
        FAVChatSession = nullptr;
        FState = csIdle;
        FCanDrawAudio = false;
        pnlAudioDraw->update();
        FForm->CloseRightPage(TfrmChat::rpVoice);
        EnableCallButtons(true);
    });
}

void TChatCallPanel::btnVideoRefuseClick()
{
    kLog.Guard("btnVideoRefuseClick", [&] {
        StopMultimediaSoundPlay();
        GlobalClient->AVChatManager()->Accept(FUserId, false, 0, 0, 0, 0, 0);
        FAVChatSession = nullptr;
        FState = csIdle;
        FForm->CloseRightPage(TfrmChat::rpVideo);
        EnableCallButtons(true);
    });
}

void TChatCallPanel::btnAudioCancelClick()
{
    kLog.Guard("btnAudioCancelClick", [&] {
        const QString notice = EndNotice(true);
        StopMultimediaSoundPlay();
        GlobalClient->AVChatManager()->Cancel(FUserId);
        FAVChatSession = nullptr;
        FState = csIdle;
        FCanDrawAudio = false;
        pnlAudioDraw->update();
        FForm->CloseRightPage(TfrmChat::rpVoice);
        EnableCallButtons(true);
        AddSessionNotice(FForm->ChatBox, true, notice,
                         QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;"));
    });
}

void TChatCallPanel::btnVideoCancelClick()
{
    kLog.Guard("btnVideoCancelClick", [&] {
        const QString notice = EndNotice(true);
        StopMultimediaSoundPlay();
        GlobalClient->AVChatManager()->Cancel(FUserId);
        FForm->CloseRightPage(TfrmChat::rpVideo);
        EnableCallButtons(true);
        FAVChatSession = nullptr;
        FState = csIdle;
        ClearVideo();
        AddSessionNotice(FForm->ChatBox, true, notice,
                         QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;"));
    });
}

// ---- the manager's notices ----------------------------------------------------------------

void TChatCallPanel::OnClient_AVChatRequestExecute(qint32 AUserId)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_AVChatRequestExecute", [&] {
        if (!ReadSession())
            return;
        FCanDrawAudio = false;
        EnableCallButtons(false);
        FForm->CloseRightPage(TfrmChat::rpVoice);
        FForm->CloseRightPage(TfrmChat::rpVideo);
        ShowState(csRinging, FVideoCall ? Tr("对方请求与你视频通话") : Tr("对方请求与你语音通话"),
                  true);
        FForm->ChangeRightActivePage(CallPage());
        FForm->BringForward();
        StartMultimediaSoundPlay();
    });
}

void TChatCallPanel::OnClient_AVChatAcceptExecute(qint32 AUserId, int AAccepted)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_AVChatAcceptExecute", [&] {
        if (!ReadSession())
            return;
        const QString style = QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;");
        if (AAccepted == 1) {
            ShowState(csAccepted, Tr("对方已接受"), false);
            AddSessionNotice(FForm->ChatBox, true,
                             FVideoCall ? NoticeText("对方接受了您的视频会话请求。")
                                        : NoticeText("对方接受了您的语音会话请求。"),
                             style);
        } else {
            ShowState(csIdle, FVideoCall ? Tr("请求对方视频通话") : Tr("请求对方语音通话"), true);
            FForm->CloseRightPage(CallPage());
            EnableCallButtons(true);
            AddSessionNotice(FForm->ChatBox, false,
                             FVideoCall ? NoticeText("对方拒绝了您的视频会话请求。")
                                        : NoticeText("对方拒绝了您的语音会话请求。"),
                             style);
            FAVChatSession = nullptr;
        }
        StopMultimediaSoundPlay();
    });
}

void TChatCallPanel::OnClient_AVChatCancelExecute(qint32 AUserId, TPeerEnd AWhy)
{
    if (AUserId != FUserId)
        return;
    kLog.Guard("OnClient_AVChatCancelExecute", [&] {
        FAVChatSession = nullptr;
        ClearVideo();
        if (!ReadSession()) {
            FAVChatSession = nullptr;
            return;
        }
        // The manager drops its call object after this notice: the window keeps none.
        FAVChatSession = nullptr;
        if (!FVideoCall) {
            FCanDrawAudio = false;
            pnlAudioDraw->update();
        }
        const QString notice = EndNotice(false, AWhy);
        ShowState(csIdle, Tr("取消通话"), true);
        FForm->CloseRightPage(CallPage());
        EnableCallButtons(true);
        AddSessionNotice(FForm->ChatBox, false, notice,
                         QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;"));
        StopMultimediaSoundPlay();
    });
}

void TChatCallPanel::OnClient_AVChatConnectExecute(qint32 AUserId)
{
    if (AUserId != FUserId || !ReadSession())
        return;
    ShowState(csConnecting, Tr("正在建立连接..."), false);
}

void TChatCallPanel::OnClient_AVChatOpenDeviceExecute(qint32 AUserId)
{
    if (AUserId != FUserId || !ReadSession())
        return;
    const bool first = FState != csOpeningDevice;
    ShowState(csOpeningDevice, Tr("正在启动设备..."), false);
    if (!first)
        return;
    // A chosen device that is not there: the call takes another, and says which.
    std::vector<TDeviceKind> kinds{TDeviceKind::Microphone, TDeviceKind::Speaker};
    if (FVideoCall)
        kinds.push_back(TDeviceKind::Camera);
    for (const TDeviceKind kind : kinds) {
        const QString gone = DeviceGoneNotice(PickDevice(kind), kind);
        if (!gone.isEmpty())
            AddSessionNotice(FForm->ChatBox, false, QChar(0x00A0) + gone,
                             QStringLiteral("clear:both;margin:0;padding:2px 2px 2px 12px;"));
    }
}

void TChatCallPanel::OnClient_AVChatStartExecute(qint32 AUserId)
{
    if (AUserId != FUserId || !ReadSession())
        return;
    ShowState(csTalking, FVideoCall ? Tr("开始视频通话") : Tr("开始语音通话"), false);
    FTalkClock.start();
    if (!FVideoCall) {
        FCanDrawAudio = true;
        pnlAudioDraw->update();
    }
}

// ---- media --------------------------------------------------------------------------------

bool TChatCallPanel::event(QEvent *AEvent)
{
    if (AEvent->type() != TWindowMessageEvent::EventType())
        return QObject::event(AEvent);
    const auto *message = static_cast<TWindowMessageEvent *>(AEvent);
    switch (message->Msg()) {
    case WM_LOCALAUDIO:
    case WM_REMOTEAUDIO:
        WMAudioData(message->Msg() == WM_LOCALAUDIO, message->Param1());
        break;
    case WM_LOCALVIDEO:
    case WM_REMOTEVIDEO:
        WMVideoData(message->Msg() == WM_LOCALVIDEO, message->Param1());
        break;
    default:
        break;
    }
    return true;
}

void TChatCallPanel::PushAudio(QByteArray &ADrawData, const char *AData, int ALen)
{
    const int size = int(ADrawData.size());
    if (!AData || ALen <= 0 || size <= 0)
        return;
    // A buffer longer than the draw buffer keeps its newest part (its end).
    if (ALen > size) {
        AData += ALen - size;
        ALen = size;
    }
    char *buffer = ADrawData.data();
    std::memmove(buffer + ALen, buffer, std::size_t(size - ALen));
    std::memcpy(buffer, AData, std::size_t(ALen));
}

void TChatCallPanel::WMAudioData(bool ALocal, void *ARecord)
{
    auto *record = static_cast<TAudioReplayData *>(ARecord);
    kLog.Guard("WMAudioData", [&] {
        if (!record)
            return;
        (ALocal ? FLocalFrames : FRemoteFrames)++;
        // The record's length is never trusted beyond the bytes it carries.
        const int length = std::clamp(record->lDataLen, 0, int(record->pDataBuf.size()));
        PushAudio(ALocal ? FLocalAudioDrawData : FRemoteAudioDrawData,
                  record->pDataBuf.constData(), length);
        quint32 &drawTick = ALocal ? FLocalAudioDrawTickCount : FRemoteAudioDrawTickCount;
        const quint32 now = GetTickCount();
        // The first buffer of a direction only starts its clock.
        if (drawTick == 0) {
            drawTick = now;
        } else if (now - drawTick >= quint32(Timings().AudioRepaintInterval)) {
            drawTick = now;
            ++FAudioRepaints;
            pnlAudioDraw->update();
        }
    });
    if (record && GlobalClient)
        GlobalClient->AVChatManager()->DeleteAudioReplayData(record);
}

void TChatCallPanel::WMVideoData(bool ALocal, void *ARecord)
{
    auto *record = static_cast<TVideoReplayData *>(ARecord);
    if (!record)
        return;
    (ALocal ? FLocalFrames : FRemoteFrames)++;
    // Only the newest picture of a direction is converted: when pictures arrive faster than
    // this thread draws them (a busy machine), the older ones go back unconverted instead
    // of piling up behind each other. The conversion runs once the messages queued so far
    // have been handled.
    TVideoReplayData *&pending = ALocal ? FPendingLocalVideo : FPendingRemoteVideo;
    if (pending && GlobalClient)
        GlobalClient->AVChatManager()->DeleteVideoReplayData(pending);
    const bool scheduled = pending != nullptr;
    pending = record;
    if (!scheduled)
        QMetaObject::invokeMethod(
            this, [this, ALocal] { ConvertVideo(ALocal); }, Qt::QueuedConnection);
}

void TChatCallPanel::ConvertVideo(bool ALocal)
{
    TVideoReplayData *&pending = ALocal ? FPendingLocalVideo : FPendingRemoteVideo;
    TVideoReplayData *record = pending;
    pending = nullptr;
    if (!record)
        return;
    kLog.Guard("WMVideoData", [&] {
        // A picture that arrives after its call ended is not shown.
        if (!FAVChatSession)
            return;
        const int length = std::clamp(record->lDataLen, 0, int(record->pDataBuf.size()));
        TAVChatManager::GetBitmap(ALocal ? FLocalVideoBitmap : FRemoteVideoBitmap,
                                  record->pDataBuf.constData(), length, &record->MediaType);
        (ALocal ? pnlLocalVideo : pnlRemoteVideo)->update();
    });
    if (GlobalClient)
        GlobalClient->AVChatManager()->DeleteVideoReplayData(record);
}

// ---- painting -----------------------------------------------------------------------------

void TChatCallPanel::pnlAudioDrawCustomPaint(QPainter &APainter, const QRect &ARect)
{
    const TPalette &palette = CurrentPalette();
    APainter.fillRect(ARect, palette.Paper);
    if (!FCanDrawAudio)
        return;
    APainter.setPen(QPen(palette.Link, 1));
    const auto wave = [&](const QByteArray &AData, int ABase) {
        const auto *samples = reinterpret_cast<const qint16 *>(AData.constData());
        for (int i = 0; i <= 180; ++i) {
            const int a0 = samples[2 * i] * 60 / 65535;
            const int a1 = samples[2 * i + 1] * 60 / 65535;
            const int x = 10 + i;
            APainter.drawLine(x, ABase - a0, x, ABase + a1);
        }
    };
    wave(FLocalAudioDrawData, 280);
    wave(FRemoteAudioDrawData, 330);
}

void TChatCallPanel::DrawVideoPlaceholder(QPainter &APainter, const QRect &ARect,
                                          const QImage &APicture)
{
    // The video's dark ground with the picture at its own size in the middle: a small
    // picture pulled over the whole panel would only show its pixels.
    APainter.fillRect(ARect, WithAlpha(CurrentPalette().Backdrop, 255));
    APainter.drawImage(FitPicture(APicture, ARect, false), APicture);
}

void TChatCallPanel::pnlLocalVideoCustomPaint(QPainter &APainter, const QRect &ARect)
{
    const QRect frame(0, 0, pnlLocalVideo->width() - 1, pnlLocalVideo->height() - 1);
    const bool live = FAVChatSession && FAVChatSession->Active() && !FLocalVideoBitmap.isNull();
    APainter.setPen(QPen(CurrentPalette().Paper, 1));
    if (!live) {
        DrawVideoPlaceholder(APainter, ARect, FGPBitmap_LocalVideo);
        APainter.drawRect(frame);
        return;
    }
    APainter.drawRect(frame);
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(QRect(1, 1, pnlLocalVideo->width() - 2, pnlLocalVideo->height() - 2),
                       FLocalVideoBitmap);
}

QRect TChatCallPanel::RemoteVideoTarget(const QSize &AFrame, const QSize &APanel)
{
    if (AFrame.width() < 1 || AFrame.height() < 1)
        return QRect();
    int w = AFrame.width() * 352 / AFrame.height();
    int h = 352;
    if (w < APanel.width()) {
        w = APanel.width();
        h = APanel.width() * AFrame.height() / AFrame.width();
    }
    return QRect((APanel.width() - w) / 2, (APanel.height() - h) / 2, w, h);
}

void TChatCallPanel::pnlRemoteVideoCustomPaint(QPainter &APainter, const QRect &ARect)
{
    const bool live = FAVChatSession && FAVChatSession->Active() && !FRemoteVideoBitmap.isNull();
    if (!live) {
        DrawVideoPlaceholder(APainter, ARect, FGPBitmap_RemoteVideo);
        return;
    }
    APainter.fillRect(ARect, WithAlpha(CurrentPalette().Backdrop, 255));
    APainter.setRenderHint(QPainter::SmoothPixmapTransform);
    APainter.drawImage(RemoteVideoTarget(FRemoteVideoBitmap.size(), pnlRemoteVideo->size()),
                       FRemoteVideoBitmap);
}

// The own picture is dragged within the peer's picture, never past its edges.
bool TChatCallPanel::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched != pnlLocalVideo)
        return QObject::eventFilter(AWatched, AEvent);
    const auto *mouse = static_cast<QMouseEvent *>(AEvent);
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
        FLocalVideoMove_Down = true;
        FLocalVideoMove_OldX = int(mouse->position().x());
        FLocalVideoMove_OldY = int(mouse->position().y());
        return true;
    case QEvent::MouseMove:
        if (FLocalVideoMove_Down) {
            const auto place = [](int AStart, int ADelta, int ASize, int ALimit) {
                int value = std::max(AStart + ADelta, 0);
                if (value + ASize > ALimit)
                    value = ALimit - ASize;
                return value;
            };
            const int left =
                place(pnlLocalVideo->x(), int(mouse->position().x()) - FLocalVideoMove_OldX,
                      pnlLocalVideo->width(), pnlRemoteVideo->width());
            const int top =
                place(pnlLocalVideo->y(), int(mouse->position().y()) - FLocalVideoMove_OldY,
                      pnlLocalVideo->height(), pnlRemoteVideo->height());
            pnlLocalVideo->move(left, top);
        }
        return true;
    case QEvent::MouseButtonRelease:
        FLocalVideoMove_Down = false;
        return true;
    default:
        return QObject::eventFilter(AWatched, AEvent);
    }
}
