// The one-to-one chat window: one per peer, bound to its peer once, showing the conversation
// view with its history and live messages, the peer's face, name, signature and typing
// notice in the header, and the peer's profile on the first of six right pages. The unit's
// routines find, open and close these windows; the dialog wizard forwards to them.
#pragma once

#include "UI/SkinForms.h"
#include "chatwindows/ChatColumns.h"
#include "chatwindows/ConversationCommon.h"
#include "core/SendResult.h"
#include "core/Types.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace Conversation {
class TFirstActivation;
}
class TBindingEvent;
class TChatCallPanel;
class TChatLogPage;
class TChatViewMenu;
class TChatRemoteDesktopPanel;
class TChatTransfersPanel;
class TChatInput;
class TLayoutTable;
class TOtherUser;
class TRyBitBtn;
class TRyButton;
class TRyDcefChatBox;
class TRyDropDownButton;
class TRyEdit;
class TRyImageBox;
class TRyLabel;
class TRyPageControl;
class TRyPanel;
class TRyPopupMenu;
class TRyRichEdit;
class TRySpeedButton;
class TRyTabSheet;
struct TDB_Message;
struct TStoredMessage;
struct TSuperObjectItem;

// A row of the profile page: caption, value label and the read-only edit over it.
struct TProfileRow {
    TRyEdit *Caption = nullptr;
    TRyLabel *Value = nullptr;
    TRyEdit *Edit = nullptr;
};

class TfrmChat : public TRyChatForm {
    Q_OBJECT

public:
    // Right page indexes.
    enum { rpUserInfo, rpVoice, rpVideo, rpRemoteDesktop, rpChatLogs, rpTransmitFiles, rpCount };
    // Profile rows, top to bottom.
    enum {
        prActualName,
        prJobTitle,
        prDepartName,
        prPhone,
        prMobile,
        prEmail,
        prQQ,
        prWeixin,
        prWeibo,
        prRoomName,
        prCount
    };

    // Waits of the window; tests shorten them, the program keeps these.
    struct TTimings {
        int ActivateDelay = 200;    // activation after the first show
        int LoadingDelay = 2000;    // the loading picture of an older page
        int WritingTimeOut = 10000; // a typing notice without renewal
        int ShakeInterval = 16;     // one step of the window shake
        // Milliseconds of a monotonic clock, for the shake's sending limit.
        std::function<quint32()> TickCount;
    };
    static TTimings &Timings();

    explicit TfrmChat(QWidget *AParent = nullptr);
    ~TfrmChat() override;

    // Binds a new window to its peer: exactly once, right after construction.
    void LoadData(TOtherUser *AOtherUser);
    // Takes the peer's current names, profile and pictures.
    void UpdateData(TOtherUser *AOtherUser);

    qint32 UserId() const { return FUserId; }
    qint32 BoundId() const { return FUserId; }
    const QString &ShowName() const { return FShowName; }
    const QString &Signature() const { return FSignature; }
    TLoginStatus LoginStatus() const { return FLoginStatus; }
    int PageNum() const { return FPageNum; }
    bool PageReady() const { return FPageReady; }
    int StoredMessageCount() const { return int(FStoredMessageList.size()); }
    int SubscriptionCount() const;
    bool OfflineHintIsShow() const { return FOfflineHintIsShow; }

    // The face picture a message bubble shows for a face file name and a sex.
    static QString getLocalFacePath(const QString &AFaceFile, TUserSex ASex);

    // ---- layout (shared scheme of the conversation windows) ----
    bool HasFirstAlignControls() const { return FColumns.HasFirstAlignControls(); }
    int OffsetFrameWidth() const { return FColumns.OffsetFrameWidth(); }
    void FirstAlignControls();
    int GetRightPageMaxWidth(int AWidth) const;
    void RealignControlsByRightWidth(int ARightWidth);
    void RealignControlsOnFormResize();
    void ChangeRightActivePage(int AIndex);
    void CloseRightPage(int AIndex);
    void ShowOrHideRightPage();

    // ---- input and sending ----
    TChatInput *Input() const { return FInput; }
    // Sends the input box as one message.
    void SendMessage();
    // Sends one file beside the conversation as an offline transfer.
    void sendInputBoxOtherFile(const QString &AFile);
    void btnQuickReplyClick();
    TRyPopupMenu *QuickReplyMenu() const { return pmQuickReply.get(); }
    // A user dragged from the main window's lists: a room of the peer and that user.
    void dragdropEvent(qint32 ADraggedUserId);
    // The drag of a user carries the user's id (decimal) under this type.
    static const QString UserDragType;

    // ---- window shake ----
    void btnShakeWindowClick();
    // Shakes this window unless it shakes already.
    void ShakeMyWindow();
    bool Shaking() const { return FShakeWindowTimer.isActive(); }
    // Where a shake puts a window whose origin is AOrigin at a step (0..7) of a loop with
    // ALoops loops left (3, 2, 1).
    static QPoint ShakePosition(int AStep, int ALoops, const QPoint &AOrigin);
    void OnShakeWindowTimer();
    void ShowReceivedShake();
    void SetReceivedShakeWindow(bool AValue) { FReceivedShakeWindow = AValue; }

    // ---- actions ----
    void btnCloseClick();
    void acAddRoomExecute();
    void acRemoveContactExecute();
    void acMoveToBlackListExecute();
    void imgboxFaceClick();
    void imgboxYourPhotoClick();
    // The older-messages link of the page: page APageNum, one page at a time.
    void LoadOlderPage(int APageNum);

    // ---- the conversation view's menu and the chat-log page ----
    // "清屏": the conversation emptied but for the warning line.
    void acChatBox_ClearExecute();
    TChatViewMenu *ChatBoxMenu() const { return FChatBoxMenu; }
    // "查看聊天记录": the chat-log page opened with its button down, closed with it up.
    void acViewChatLogsExecute();
    TChatLogPage *ChatLogPage() const { return FChatLogPage; }

    // ---- calls and remote assistance (their own panels) ----
    TChatCallPanel *CallPanel() const { return FCallPanel; }
    TChatRemoteDesktopPanel *RemoteDesktopPanel() const { return FRemoteDesktopPanel; }
    // ---- file transfers (their own panel) ----
    TChatTransfersPanel *TransfersPanel() const { return FTransfersPanel; }
    // The invitation popup hands an accepted call or request over to the window.
    void AcceptAVChatRequest();
    void AcceptRemoteDesktopRequest();
    // The peer's invitations that wait for an answer (a call, a request for assistance) ring
    // here, however the window was opened, and their popups go without answering; one whose
    // popup is opening this window to accept it is left to the popup.
    void TakeWaitingInvitations();
    // A call or a request for assistance came in: the conversation comes forward, its row
    // at the top and its sheet in front in the combined window, or its own window restored
    // when minimised.
    void BringForward();

    // ---- controls ----
    TRyImageBox *imgboxFace = nullptr;
    TRyLabel *lblShowName = nullptr;
    TRyLabel *lblWriting = nullptr;
    TRyDropDownButton *btnFileTrans = nullptr;
    TRyDropDownButton *btnVoice = nullptr;
    TRyDropDownButton *btnVideo = nullptr;
    TRySpeedButton *btnRemoteDesktop = nullptr;
    TRySpeedButton *btnAddRoom = nullptr;
    TRyPanel *pnlDisplay = nullptr;
    TRyDcefChatBox *ChatBox = nullptr;
    TRyPanel *pnlToolBar = nullptr;
    TRySpeedButton *btnFont = nullptr;
    TRySpeedButton *btnEmotion = nullptr;
    TRySpeedButton *btnInsertImages = nullptr;
    TRySpeedButton *btnInsertFiles = nullptr;
    TRyDropDownButton *btnSnapScreen = nullptr;
    TRySpeedButton *btnShakeWindow = nullptr;
    TRySpeedButton *btnImportant = nullptr;
    TRySpeedButton *btnQuickReply = nullptr;
    TRyBitBtn *btnChatLogs = nullptr;
    TRyPanel *pnlInputBox = nullptr;
    TRyRichEdit *edtInputBox = nullptr;
    TRyButton *btnClose = nullptr;
    TRyDropDownButton *btnSend = nullptr;
    TRyPanel *pnlMiddle = nullptr;
    TRyPageControl *pgctrlRight = nullptr;
    std::array<TRyTabSheet *, rpCount> RightPages{};
    TRyImageBox *imgboxYourPhoto = nullptr;
    std::array<TProfileRow, prCount> ProfileRows{};

protected:
    void InitFormParams() override;
    void LoadResources() override;
    void ChangeSkinTheme() override;
    void ChangeSkinColor() override;
    void ChangeSkinBackGround() override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    QList<QRect> WrittenTextRects() const override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void dragEnterEvent(QDragEnterEvent *AEvent) override;
    void dragMoveEvent(QDragMoveEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateControls();
    void CreateProfilePage();
    void ConnectControls();
    void InitControls();
    void ChangeBaseTextColor();
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    void FormShow();
    void InitColumns();

    // header and profile
    void UpdateImgBoxFace(TOtherUser *AOtherUser);
    void UpdateImgBoxYourPhoto(TOtherUser *AOtherUser);
    void OnOtherUserChanged(qint32 AUserId);
    void OnOtherUserLogout(qint32 AUserId);
    void OnReceivedWritingStatus(qint32 AUserId, int AWriting);
    void HideWriting();

    // conversation
    void ChatBoxInitWebBrowser();
    void LoadChatMsgList();
    int OnClient_QueryChatFormExecute();
    void OnClient_DeliverChatMsgExecute();
    void OnClient_LoadMoreChatRecordExecute(QList<TDB_Message> *AMessages);
    // A message to the peer changed its state: its bubble shows it; one not sent that the
    // page does not show (sent from elsewhere, or the page was emptied) comes back with it.
    void OnSendOutcome(const TSendOutcome &AOutcome);
    int OnClient_SuperObjectExecute(TSuperObjectItem *AItem, bool ADeleted);
    void ChatBoxResendMessage(const QString &AMsgId);
    void ChatBoxNoHintAutoWriteBack();
    void ShowFirstScreenEntry(const TDB_Message &AMessage);
    void ShowOlderEntry(const TDB_Message &AMessage);
    // What became of a message the window sent: one the history could not keep is held
    // here alone (closing then asks), and its bubble says so.
    void NoteKept(const TStoredMessage &AMessage, TSendResult AResult);
    // Holds a message for its resend link (one copy per message id).
    void HoldForResend(const TStoredMessage &AMessage);
    // An own message of the history: its one bubble in its state, and held for the resend
    // when it is not sent.
    void ShowOwnEntry(const TDB_Message &AMessage, const QString &AContent,
                      const QString &ASuperObjects, bool AFlag, bool AOlder);
    void AddChatBoxHtml_OfflineHint();
    void DelChatBoxHtml_OfflineHint();
    void AddChatBoxHtml_Warning(bool AAtTop);
    void AddChatBoxHtml_ReceivedShakeWindow();
    void AddChatBoxHtml_ShakeWindowSended();
    void AddChatBoxHtml_ShakeWindowBusy();
    void AddChatBoxHtml_ShakeWindowWhenOffline();
    void AddChatBoxHtml_ShakeWindowNotSent();
    void AddShakeNotice(const QString &AText);
    void edtInputBoxChange();
    void CreateInput();
    void CreateChatLogs();
    void FlashIfInactive();
    QString OwnFace() const;
    QString OwnName() const;

    TChatColumns FColumns;
    // The header, the tool bar's buttons and the controls of the columns.
    TLayoutTable *FLayout = nullptr;
    bool FMiddlePanelMouseOver = false;

    qint32 FUserId = 0;
    QString FShowName;
    QString FSignature;
    TLoginStatus FLoginStatus = lsOffline;
    bool FSendedTrueWritingStatus = false;
    bool FNoHintAutoWriteBack = false;
    bool FReceivedShakeWindow = false;
    bool FOfflineHintIsShow = false;
    bool FPageReady = false;

    QStringList FMsgBoxUnReadList;
    int FPageNum = 0;
    int FPageSize = 30;
    // The oldest stored message the page shows: older pages start after it.
    QString FOldestShownMsgId;
    QList<TDB_Message> *FHistroyobjMessageList = nullptr;
    // The messages of the page that a resend link may send again.
    std::vector<std::unique_ptr<TStoredMessage>> FStoredMessageList;
    // The ids of messages only this window holds (the history could not keep them).
    QSet<QString> FNotSaved;
    // The user's own messages the page shows, one bubble each with its state.
    Conversation::TOwnBubbles FOwnBubbles;

    TChatInput *FInput = nullptr;
    std::unique_ptr<TRyPopupMenu> pmQuickReply;

    int FShakeWindowFlag = 0;
    int FShakeWindowLoop = 0;
    int FShakeWindowSrcLeft = 0;
    int FShakeWindowSrcTop = 0;
    QTimer FShakeWindowTimer;
    quint32 FShakeWindowLastTickCount = 0;

    Conversation::TFirstActivation *FFirstActivation = nullptr;
    QTimer FWritingTimer;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
    TChatCallPanel *FCallPanel = nullptr;
    TChatRemoteDesktopPanel *FRemoteDesktopPanel = nullptr;
    TChatTransfersPanel *FTransfersPanel = nullptr;
    TChatViewMenu *FChatBoxMenu = nullptr;
    TChatLogPage *FChatLogPage = nullptr;
};

// The unit's routines (UI thread).
TfrmChat *FindChatForm(qint32 AUserId);
void OpenChatForm(qint32 AUserId, bool AReceivedShakeWindow);
void CloseAllChatForms();
// Sends a file into the open conversation with the user as an offline file; nothing without
// such a window or for a missing file, a message for an empty one.
void SendOffLineFile(const QString &AFileName, int AUserId);
// Every open one-to-one window, in opening order.
const QList<TfrmChat *> &ChatForms();
