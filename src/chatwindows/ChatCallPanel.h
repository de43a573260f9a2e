// The chat window's voice and video calls: the voice and video pages with their state text
// and answer and hang-up buttons, the ring while a call waits for an answer, the notices in
// the conversation, and the call's media drawn as they arrive (two waveforms on the voice
// page, the peer's picture with the own picture inset on the video page). The call itself
// is the call manager's; this panel starts, answers and ends it and follows its notices.
#pragma once

#include "peer/PeerEnd.h"
#include "platform/WindowMessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class QPainter;
class TAVChatSession;
struct TVideoReplayData;
class TBindingEvent;
class TfrmChat;
class TLayoutTable;
class TRyBitBtn;
class TRyDcefChatBox;
class TRyImageBox;
class TRyLabel;
class TRyPanel;
class TRyPopupMenu;
class QAction;

// One notice of a call or a remote-desktop session appended to the conversation: the state
// icon (ok or warning), the server time "HH:MM:SS" and the text, in a block of the given
// style. Notices are shown only, never stored.
void AddSessionNotice(TRyDcefChatBox *ABox, bool AOk, const QString &AText,
                      const QString &ABlockStyle);
// How long a call or remote-desktop session ran, for its end notice: "mm:ss", or "h:mm:ss"
// from an hour on.
QString SessionLengthText(qint64 AMilliseconds);
// How long a session ran up to the last moment its peer was heard: ARun less the peer's
// silence at its end. A silence within a session's normal pace (a still shared screen is
// kept alive once a second) is not the peer's absence and does not count.
qint64 HeardLength(qint64 ARun, std::chrono::milliseconds ASilence);
// The notice of a call or a remote-desktop session that ended for a reason of its road, not by
// a person (the peer went, or an invitation or answer did not get through): why, then the
// session (ASession: "语音会话", "视频会话", "远程协助会话") cancelled when it never ran
// (ALength empty), or ended with its length. AReason: why this side's invitation or answer
// did not reach the peer (the manager's EndReason); AInvitedHere: the peer's invitation made
// the session, so that what of the peer's did not get through was its invitation.
QString PeerGoneNotice(TPeerEnd AWhy, const QString &ASession, const QString &ALength,
                       const QString &AReason = QString(), bool AInvitedHere = false);

class TChatCallPanel : public QObject {
    Q_OBJECT

public:
    // The window messages the call posts to this panel.
    enum : quint32 {
        WM_LOCALAUDIO = 0x591,
        WM_LOCALVIDEO = 0x592,
        WM_REMOTEAUDIO = 0x593,
        WM_REMOTEVIDEO = 0x594
    };
    // How a call stands as the window sees it.
    enum TCallState {
        csIdle,
        csCalling,
        csRinging,
        csConnecting,
        csAccepted,
        csOpeningDevice,
        csTalking
    };
    // The draw buffers: 3200 samples of each direction, newest first.
    static constexpr int AudioDrawBytes = 6400;

    // Waits of the panel; tests shorten them, the program keeps these.
    struct TTimings {
        int RingInterval = 3000;
        // An invitation nobody answers ends after this long, on the side that waits: a
        // call's, and a request for remote assistance on its page.
        int RingTimeOut = 60000;
        int AudioRepaintInterval = 50;
    };
    static TTimings &Timings();

    // Builds the controls of the voice and video pages of the window.
    explicit TChatCallPanel(TfrmChat *AForm);
    ~TChatCallPanel() override;

    // Follows the calls with the window's peer from now on.
    void Bind(qint32 AUserId);

    // ---- operations ----
    void acStartVoiceSessionExecute();
    void acStartVideoSessionExecute();
    void acOpenVoiceConfigExecute();
    void acOpenVideoConfigExecute();
    void btnVoiceDropDown();
    void btnVideoDropDown();
    void btnAudioAcceptClick();
    void btnAudioRefuseClick();
    void btnAudioCancelClick();
    void btnVideoAcceptClick();
    void btnVideoRefuseClick();
    void btnVideoCancelClick();
    // Accepts the pending incoming call, with all four media messages: the invitation popup
    // calls it after it opened the window.
    void AcceptAVChatRequest();
    // The peer's call that waits for an answer while no call shows here (the window opened
    // after it came) rings on its page as if it came now.
    void RingWaitingInvitation();
    void StartMultimediaSoundPlay();
    void StopMultimediaSoundPlay();

    TCallState State() const { return FState; }
    bool VideoCall() const { return FVideoCall; }
    bool Ringing() const { return tmRing.isActive(); }
    TAVChatSession *Session() const { return FAVChatSession; }
    TWindowHandle Handle() const { return FHandle; }
    // Media messages handled so far, by direction (tests and benchmarks read them).
    int LocalFrameCount() const { return FLocalFrames; }
    int RemoteFrameCount() const { return FRemoteFrames; }
    const QByteArray &LocalAudioDrawData() const { return FLocalAudioDrawData; }
    const QByteArray &RemoteAudioDrawData() const { return FRemoteAudioDrawData; }
    int AudioRepaints() const { return FAudioRepaints; }
    const QImage &LocalVideoBitmap() const { return FLocalVideoBitmap; }
    const QImage &RemoteVideoBitmap() const { return FRemoteVideoBitmap; }
    bool CanDrawAudio() const { return FCanDrawAudio; }

    // Where the peer's picture is drawn in a panel of APanel for a frame of AFrame: 352
    // pixels high with its aspect kept, or as wide as the panel when that is narrower.
    static QRect RemoteVideoTarget(const QSize &AFrame, const QSize &APanel);
    // The newest AData goes first into the draw buffer; longer than the buffer keeps its
    // newest part.
    static void PushAudio(QByteArray &ADrawData, const char *AData, int ALen);

    // ---- controls ----
    TRyPanel *pnlAudioDraw = nullptr;
    TRyImageBox *imgboxVoice = nullptr;
    TRyLabel *lblAudioText = nullptr;
    TRyBitBtn *btnAudioAccept = nullptr;
    TRyBitBtn *btnAudioRefuse = nullptr;
    TRyBitBtn *btnAudioCancel = nullptr;
    TRyPanel *pnlRemoteVideo = nullptr;
    TRyPanel *pnlLocalVideo = nullptr;
    TRyPanel *pnlVideoBottom = nullptr;
    TRyLabel *lblVideoText = nullptr;
    TRyBitBtn *btnVideoAccept = nullptr;
    TRyBitBtn *btnVideoRefuse = nullptr;
    TRyBitBtn *btnVideoCancel = nullptr;
    TRyPopupMenu *pmVoice = nullptr;
    TRyPopupMenu *pmVideo = nullptr;
    QAction *acStartVoiceSession = nullptr;
    QAction *acOpenVoiceConfig = nullptr;
    QAction *acStartVideoSession = nullptr;
    QAction *acOpenVideoConfig = nullptr;

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    void CreateMenus();
    void LoadResources();
    // The call object with the peer and its kind, read under the manager's lock.
    bool ReadSession();
    // Shows a state on the call's page: its text, and answer buttons or hang-up.
    void ShowState(TCallState AState, const QString &AText, bool AAnswerButtons);
    // The notice of a call that ends: "cancelled" before it connected, "ended" with its
    // length (up to the last moment the peer was heard) after; AOwn for the user's own
    // hang-up, else AWhy tells why the peer's side ended.
    QString EndNotice(bool AOwn, TPeerEnd AWhy = peCancelled) const;
    // How long the peer of the call has been silent (0 without a call).
    std::chrono::milliseconds PeerSilence() const;
    void EnableCallButtons(bool AEnabled);
    int CallPage() const;
    void ClearVideo();
    void RingTimeOut();

    void OnClient_AVChatRequestExecute(qint32 AUserId);
    void OnClient_AVChatAcceptExecute(qint32 AUserId, int AAccepted);
    void OnClient_AVChatCancelExecute(qint32 AUserId, TPeerEnd AWhy);
    void OnClient_AVChatConnectExecute(qint32 AUserId);
    void OnClient_AVChatOpenDeviceExecute(qint32 AUserId);
    void OnClient_AVChatStartExecute(qint32 AUserId);

    void WMAudioData(bool ALocal, void *ARecord);
    void WMVideoData(bool ALocal, void *ARecord);
    void ConvertVideo(bool ALocal);
    void pnlAudioDrawCustomPaint(QPainter &APainter, const QRect &ARect);
    void DrawVideoPlaceholder(QPainter &APainter, const QRect &ARect, const QImage &APicture);
    void pnlLocalVideoCustomPaint(QPainter &APainter, const QRect &ARect);
    void pnlRemoteVideoCustomPaint(QPainter &APainter, const QRect &ARect);

    TfrmChat *FForm;
    QWidget *FVoicePage = nullptr;
    QWidget *FVideoPage = nullptr;
    qint32 FUserId = 0;
    TWindowHandle FHandle = 0;
    TCallState FState = csIdle;
    // Runs from the moment a call connects, for the length logged when it ends.
    QElapsedTimer FTalkClock;
    bool FVideoCall = false;
    TAVChatSession *FAVChatSession = nullptr;
    bool FCanDrawAudio = false;
    quint32 FLocalAudioDrawTickCount = 0;
    quint32 FRemoteAudioDrawTickCount = 0;
    QByteArray FLocalAudioDrawData;
    QByteArray FRemoteAudioDrawData;
    QImage FLocalVideoBitmap;
    QImage FRemoteVideoBitmap;
    // The newest picture of each direction not yet converted (still the manager's record).
    TVideoReplayData *FPendingLocalVideo = nullptr;
    TVideoReplayData *FPendingRemoteVideo = nullptr;
    QImage FGPBitmap_LocalVideo;
    QImage FGPBitmap_RemoteVideo;
    QImage FGPBitmap_Voice;
    bool FLocalVideoMove_Down = false;
    int FLocalVideoMove_OldX = 0;
    int FLocalVideoMove_OldY = 0;
    QTimer tmRing;
    QTimer tmRingTimeOut;
    int FLocalFrames = 0;
    int FRemoteFrames = 0;
    int FAudioRepaints = 0;
    std::unique_ptr<TLayoutTable> FLayout;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};
