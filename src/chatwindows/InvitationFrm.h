// The invitation popups: when a call or a request for remote assistance arrives from a user
// with no chat window open, a small popup at the bottom right of the screen shows the
// caller's face and name with "接受" and "拒绝". Accepting opens the chat window and hands
// the call or request to it; refusing answers through the manager; closing the popup is a
// refusal too, and the caller's cancel closes it; a caller who is gone is told of. One popup
// per caller and kind; each kind keeps its own list of open popups. The two kinds differ only
// in their texts and in the manager they answer through.
#pragma once

#include "UI/SkinForms.h"
#include "peer/PeerEnd.h"

#include <QTimer>

#include <memory>
#include <vector>

class TBindingEvent;
class TOtherUser;
class TRyBitBtn;
class TRyImageBox;
class TRyLabel;
class TRyLinkLabel;

class TfrmInvitation : public TRyHintForm {
    Q_OBJECT

public:
    enum TKind { ikVoice, ikVideo, ikRemoteDesktop };

    ~TfrmInvitation() override;

    qint32 UserId() const { return FUserId; }
    TKind Kind() const { return FKind; }
    bool DelayClose() const { return FDelayClose; }
    bool CanClose() const { return FCanClose; }
    // While its 接受 opens the chat window, which then takes the answer from the popup.
    bool Accepting() const { return FAccepting; }
    void LoadData(TOtherUser *AUser, TKind AKind);
    // Asks the popup to close at its timer's next tick once it may.
    void RequestDelayClose();
    // The caller is gone (AWhy: signed out, or silent): the popup says so in place of the
    // invitation, offers no answer and sends none, and closes after a while.
    void PeerGone(TPeerEnd AWhy);

    void btnAcceptClick();
    void btnRefuseClick();
    void lblShowNameClick();

    TRyImageBox *imgboxFace = nullptr;
    TRyLinkLabel *lblShowName = nullptr;
    TRyLabel *lblText = nullptr;
    TRyBitBtn *btnAccept = nullptr;
    TRyBitBtn *btnRefuse = nullptr;
    QTimer tmClose;

    // Waits of the popups; tests shorten them, the program keeps these.
    struct TTimings {
        int CloseInterval = 100;
        // An invitation left unanswered is refused after this long.
        int AnswerTimeOut = 60000;
        // How long a popup whose caller is gone says so before it closes.
        int PeerGoneShown = 5000;
    };
    static TTimings &Timings();

protected:
    explicit TfrmInvitation(bool ACall);
    void closeEvent(QCloseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void UpdateImgBoxFace(TOtherUser *AUser);
    void tmCloseTimer();
    // Sends the refusal once, whatever way the popup goes without an answer.
    void Refuse();

    const bool FCall;
    qint32 FUserId = 0;
    TKind FKind = ikVoice;
    bool FDelayClose = false;
    bool FCanClose = true;
    bool FAccepting = false;
    bool FAnswered = false;
    QTimer tmAnswerTimeOut;
};

// A call invitation: voice or video.
class TfrmAVChatRequest : public TfrmInvitation {
    Q_OBJECT

public:
    TfrmAVChatRequest();
};

// A request for remote assistance.
class TfrmRemoteDesktopRequest : public TfrmInvitation {
    Q_OBJECT

public:
    TfrmRemoteDesktopRequest();
};

// The unit routines of the call popups (UI thread).
TfrmAVChatRequest *FindAVChatRequestForm(qint32 AUserId);
void OpenAVChatRequestForm(qint32 AUserId, bool AVoice);
void DelayCloseAVChatRequestForm(qint32 AUserId);
void CloseAllAVChatRequestForms();
// And those of the remote-assistance popups.
TfrmRemoteDesktopRequest *FindRemoteDesktopRequestForm(qint32 AUserId);
void OpenRemoteDesktopRequestForm(qint32 AUserId);
void DelayCloseRemoteDesktopRequestForm(qint32 AUserId);
void CloseAllRemoteDesktopRequestForms();

// The application's handlers of the managers' invitation notices: a call or a request from
// a user without a chat window opens a popup, the caller's cancel closes it. Kept by the
// data module for the program's run.
std::vector<std::unique_ptr<TBindingEvent>> InvitationBindingEvents();
