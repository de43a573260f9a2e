// The chat window's remote assistance: the remote-desktop page with its state text and
// answer and hang-up buttons, the viewer of the peer's screen on the side that accepted, the
// notices in the conversation, and on the side whose screen is shared a mark that says so,
// with a button and a key that end the session at once. The session is the remote-desktop
// manager's; this panel asks, answers and ends it and follows its notices.
#pragma once

#include "peer/PeerEnd.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QPushButton;
class TBindingEvent;
class TfrmChat;
class TfrmRemoteDesktop;
class THotkeys;
class TLayoutTable;
class TRyBitBtn;
class TRyImageBox;
class TRyLabel;
class TRyPanel;

// Stands at the top of the screen while the peer controls this desktop: the fact, and a
// button that stops it. It takes no focus, so the peer's typing is not caught by it.
class TfrmBeingControlled : public QWidget {
    Q_OBJECT

public:
    TfrmBeingControlled(const QString &APeerName, const QString &AStopKey);
    QPushButton *btnStop = nullptr;

Q_SIGNALS:
    void stop();
};

class TChatRemoteDesktopPanel : public QObject {
    Q_OBJECT

public:
    // How the page stands as the window sees the session.
    enum TRDState { rdsIdle, rdsAsking, rdsAsked, rdsAccepted, rdsConnecting, rdsRunning };

    explicit TChatRemoteDesktopPanel(TfrmChat *AForm);
    ~TChatRemoteDesktopPanel() override;

    void Bind(qint32 AUserId);

    void acRequestRemoteDesktopExecute();
    void btnRemoteDesktopAcceptClick();
    void btnRemoteDesktopRefuseClick();
    void btnRemoteDesktopCancelClick();
    // Accepts the pending request: the invitation popup calls it after it opened the window.
    void AcceptRemoteDesktopRequest();
    // The peer's request that waits for an answer while none shows here (the window opened
    // after it came) is asked on its page as if it came now.
    void RingWaitingInvitation();

    TRDState State() const { return FState; }
    TfrmRemoteDesktop *Viewer() const { return FRemoteDesktopFrom; }
    TfrmBeingControlled *ControlMark() const { return FControlMark; }
    // The combination that ends a shared session from this keyboard, as the mark shows it.
    static QString StopKeyText();

    TRyPanel *pnlRemoteDesktop = nullptr;
    TRyImageBox *imgboxRemoteDesktop = nullptr;
    TRyLabel *lblRemoteDesktopText = nullptr;
    TRyBitBtn *btnRemoteDesktopAccept = nullptr;
    TRyBitBtn *btnRemoteDesktopRefuse = nullptr;
    TRyBitBtn *btnRemoteDesktopCancel = nullptr;

private:
    void ShowState(TRDState AState, const QString &AText, bool AAnswerButtons);
    void CreateViewer();
    void FreeViewer();
    void ShowControlMark();
    void HideControlMark();
    // The session with the peer exists (read under the manager's lock) and whether this
    // side shares its screen in it.
    bool HasSession(bool *ASharing = nullptr) const;
    void EndIdle();
    // The notice of a session's end by this side (AOwn) or the peer's (AWhy): a session that
    // ran is ended with its length up to the last moment the peer was heard, one that never
    // started is cancelled.
    QString EndNotice(bool AOwn, TPeerEnd AWhy = peCancelled) const;

    void OnClient_RemoteDesktopRequestExecute(qint32 AUserId);
    void OnClient_RemoteDesktopAcceptExecute(qint32 AUserId, int AAccepted);
    void OnClient_RemoteDesktopCancelExecute(qint32 AUserId, TPeerEnd AWhy);
    void OnClient_RemoteDesktopConnectExecute(qint32 AUserId);
    void OnClient_RemoteDesktopStartExecute(qint32 AUserId);
    void OnRemoteDesktopFromDestroy();

    TfrmChat *FForm;
    QWidget *FPage = nullptr;
    qint32 FUserId = 0;
    TRDState FState = rdsIdle;
    QElapsedTimer FRunClock;
    // Runs while a request waits for its answer (asking, asked).
    QTimer tmAnswerTimeOut;
    TfrmRemoteDesktop *FRemoteDesktopFrom = nullptr;
    QPointer<TfrmBeingControlled> FControlMark;
    std::unique_ptr<THotkeys> FStopKey;
    std::unique_ptr<TLayoutTable> FLayout;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};
