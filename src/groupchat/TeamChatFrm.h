// The group window and the room window: the conversation of one group or room, with the
// group's picture and name in the header, the conversation view with its history and live
// messages, the members page with the group's notice, and the shared-file and chat-log
// pages on the right. The two kinds are one window that differs in its table of names
// (TTeamChatKind); TfrmGroupChat and TfrmRoomChat name the two.
#pragma once

#include "UI/SkinForms.h"
#include "chatwindows/ChatColumns.h"
#include "chatwindows/ConversationCommon.h"
#include "core/SendResult.h"
#include "core/Types.h"
#include "groupchat/TeamChatKind.h"

#include <QHash>
#include <QList>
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
class QAction;
class QKeyEvent;
class TChatViewMenu;
class TChatInput;
class TChatLogPage;
class TRyEdit;
class TShareDownloadItem;
class TShareFileItem;
class TShareUploadItem;
class TBindingEvent;
class TOtherUser;
class TRyPopupMenu;
class TRyBitBtn;
class TRyButton;
class TRyDcefChatBox;
struct TSendOutcome;
class TRyDropDownButton;
class TRyImageBox;
class TRyLabel;
class TRyPageControl;
class TRyPanel;
class TRyRichEdit;
class TRySpeedButton;
class TRyTabSheet;
class TRyZoneView;
class TLayoutTable;
class TMsgBoxItem_TeamChatMsg;
class TZone;
class TZoneList;
struct TDB_GroupMessage;
struct TSuperObjectItem;

class TfrmTeamChat : public TRyChatForm {
    Q_OBJECT

public:
    // Right page indexes.
    enum { rpMembers, rpShareFiles, rpChatLogs, rpCount };

    // Waits of the window; tests shorten them, the program keeps these.
    struct TTimings {
        int ActivateDelay = 200; // activation after the first show
        int LoadingDelay = 2000; // the loading picture of an older page
    };
    static TTimings &Timings();

    TfrmTeamChat(const TTeamChatKind &AKind, QWidget *AParent = nullptr);
    ~TfrmTeamChat() override;

    const TTeamChatKind &Kind() const { return FKind; }
    // Binds a new window to its team: exactly once, right after construction.
    void LoadData(const TTeamSnapshot &ATeam);
    // Takes the team's current record (the id stays).
    void UpdateData(const TTeamSnapshot &ATeam);

    qint32 TeamId() const { return FTeamId; }
    qint32 BoundId() const { return FTeamId; }
    qint32 OwnerId() const { return FOwnerId; }
    const QString &TeamName() const { return FTeamName; }
    const QString &Notice() const { return FNotice; }
    qint16 Me_IsManager() const { return FMe_IsManager; }
    int PageNum() const { return FPageNum; }
    bool PageReady() const { return FPageReady; }
    bool NoticeShown() const { return FNoticeShown; }
    int SubscriptionCount() const { return int(FBindingEvents.size()); }
    // The conversation's unread count and mention mark while the window is not the active
    // one; both go when it becomes active.
    int UnReadMsgNum() const { return FUnReadMsgNum; }
    bool RemindMe() const { return FRemindMe; }
    // The member ids of the member list and of the mention lookup list, top to bottom.
    QList<qint32> MemberIds() const;
    QList<qint32> LookUpMemberIds() const;

    // ---- layout ----
    bool HasFirstAlignControls() const { return FColumns.HasFirstAlignControls(); }
    int OffsetFrameWidth() const { return FColumns.OffsetFrameWidth(); }
    void FirstAlignControls();
    int GetRightPageMaxWidth(int AWidth) const;
    void RealignControlsByRightWidth(int ARightWidth);
    void RealignControlsOnFormResize();
    void ChangeRightActivePage(int AIndex);
    void CloseRightPage(int AIndex);
    void ShowOrHideRightPage();

    // ---- actions ----
    void btnCloseClick();
    void acSendMessageExecute();
    void btnAddMemberClick();
    void acAddMemberExecute();
    void acRemoveMemberExecute();
    void acSetManagerExecute();
    void acExitExecute();
    void acAddToContactsExecute();
    void acViewMemberInfoExecute();
    void acViewTeamInfoExecute();
    void acTeamSettingExecute();
    // The member menu for a member, its items as the user's rights are now; PopupMembers
    // shows it there.
    void PrepareMemberMenu(qint32 AUserId);
    void PopupMembers(qint32 AUserId, const QPoint &AGlobal);
    // The members page's search box: the members that match stay, "没有找到相匹配的项" when
    // none does; leaving the box after a search that found nothing empties it.
    void edtLookupChange();
    void edtLookupExit();
    // The ids of the members the member list shows now, top to bottom.
    QList<qint32> ShownMemberIds() const;
    void acViewShareFilesExecute();
    void acViewChatLogsExecute();
    TChatLogPage *ChatLogPage() const { return FChatLogPage; }
    // The older-messages link of the page: page APageNum, one page at a time.
    void LoadOlderPage(int APageNum);

    // ---- input ----
    TChatInput *Input() const { return FInput; }
    // Sends the input box as one message of the team.
    void SendTeamMessage();
    // Shares one file with the team; its message leaves once the upload has finished.
    void sendInputBoxOtherFile(const QString &AFile);
    // The resend link of a message not sent: it goes again, whole, under its id.
    void ChatBoxResendMessage(const QString &AMsgId);
    // A message sent from the window, as it holds it while the history cannot.
    struct TUnsavedMessage {
        TMsgLevel Level = mlNormal;
        QString Content;
        QString Font;
        QString SuperObjects;
    };
    // The mention of a member: the name into the box, its code once per message; a member
    // still mentioned in the box is refused.
    // AWithAt: the "@" is not in the box yet (the conversation view's member menu).
    void MentionMember(qint32 AUserId, const QString &AName, bool AWithAt = false);
    // The conversation view's menu of a member's face: "@" and the name, for a member only.
    void PrepareFaceMenu(qint32 AUserId);
    bool MentionLookupShown() const;
    // "清屏": the conversation emptied but for the warning line.
    void acChatBox_ClearExecute();

    // ---- shared files ----
    // The folder or file to save a share to; tests answer in place of the user.
    using TChooseSaveTarget =
        std::function<QString(QWidget *AParent, const QString &AName, bool AFolder)>;
    static TChooseSaveTarget &ChooseSaveTarget();
    void RefreshShareFileList();
    void UploadShareFileFromDialog();
    void UploadShareDirectory();
    // The names of the shared-file list, top to bottom.
    QStringList ShareFileNames() const;
    // A click on a link of a row of a list (0 shared files, 1 uploads, 2 downloads).
    void ShareRowClick(int AList, TZone *AZone, int AIndex);
    void OpenMentionLookup();
    void HideMentionLookup();

    // ---- controls ----
    TRyImageBox *imgboxFace = nullptr;
    TRyLabel *lblShowName = nullptr;
    TRyLabel *lblRemindMe = nullptr;
    TRyLabel *lblTitle = nullptr;
    TRySpeedButton *btnAddMember = nullptr;
    TRyDropDownButton *btnShareFiles = nullptr;
    TRySpeedButton *btnSMS = nullptr;
    TRySpeedButton *btnExit = nullptr;
    TRyPanel *pnlDisplay = nullptr;
    TRyDcefChatBox *ChatBox = nullptr;
    TRyPanel *pnlToolBar = nullptr;
    TRySpeedButton *btnFont = nullptr;
    TRySpeedButton *btnEmotion = nullptr;
    TRySpeedButton *btnInsertImages = nullptr;
    TRySpeedButton *btnInsertFiles = nullptr;
    TRyDropDownButton *btnSnapScreen = nullptr;
    TRySpeedButton *btnImportant = nullptr;
    TRyBitBtn *btnChatLogs = nullptr;
    TRyPanel *pnlInputBox = nullptr;
    TRyRichEdit *edtInputBox = nullptr;
    TRyButton *btnClose = nullptr;
    TRyDropDownButton *btnSend = nullptr;
    TRyPanel *pnlMiddle = nullptr;
    TRyPageControl *pgctrlRight = nullptr;
    std::array<TRyTabSheet *, rpCount> RightPages{};
    TRyLabel *lblNoticeCaption = nullptr;
    TRyPanel *pnlNotice = nullptr;
    TRyDcefChatBox *ChatBox_Notice = nullptr;
    TRyPanel *rzpnlNotice = nullptr;
    TRyEdit *edtLookup = nullptr;
    TRyPanel *pnlLookupResult = nullptr;
    TRyLabel *lblLoopupResult = nullptr;
    TRyPanel *pnlMembers_Top = nullptr;
    TRyLabel *lblMemberNum = nullptr;
    TRyZoneView *zvMembers = nullptr;
    TRyPanel *pnl_LookUpGroupMember = nullptr;
    TRyEdit *edt_LookUpGroupMember = nullptr;
    TRyZoneView *zv_LookUpGroupMember = nullptr;
    TRyPopupMenu *pmChatBoxFace = nullptr;
    TRyPanel *pnlShareFilesTop = nullptr;
    TRyButton *btnRefreshShareFileList = nullptr;
    TRyButton *btnUploadShareFiles = nullptr;
    TRyButton *btnUploadShareDirectory = nullptr;
    TRyButton *btnOpenDownloadFilesPath = nullptr;
    TRyPageControl *pgctrlShareFiles = nullptr;
    // The shared-file list, the uploads and the downloads.
    std::array<TRyZoneView *, 3> ShareViews{};
    QAction *acChatBox_quickname = nullptr;
    // The conversation view's menu over its text, pictures and documents.
    TChatViewMenu *ChatBoxMenu = nullptr;
    TRyPopupMenu *pmMembers = nullptr;
    TRyPopupMenu *pmMembersClient = nullptr;
    QAction *acSendMessage = nullptr;
    QAction *acAddMember = nullptr;
    QAction *acRemoveMember = nullptr;
    QAction *acSetManager = nullptr;
    QAction *miMember_Line2 = nullptr;
    QAction *acAddToContacts = nullptr;
    QAction *acViewMemberInfo = nullptr;
    QAction *acViewTeamInfo = nullptr;
    QAction *acTeamSetting = nullptr;
    QAction *acExit = nullptr;

protected:
    void InitFormParams() override;
    void LoadResources() override;
    void ChangeSkinTheme() override;
    void ChangeSkinColor() override;
    void ChangeSkinBackGround() override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    QList<QRect> WrittenTextRects() const override;
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    TSendResult SendToTeam(const QString &AMsgId, const TUnsavedMessage &AMessage, TDateTime ANow);
    // What became of a message the window sent: one the history could not keep is held here
    // alone (closing then asks), and its bubble says so.
    void NoteKept(const QString &AMsgId, TSendResult AResult, const TUnsavedMessage &AMessage);
    // A message of this team changed its state: its bubble shows it.
    void OnSendOutcome(const TSendOutcome &AOutcome);
    void CreateControls();
    void CreateMembersPage();
    void ConnectControls();
    void InitControls();
    void InitColumns();
    void ChangeBaseTextColor();
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    void FormShow();
    void UpdateImgBoxFace();
    void PlaceMembersPage();

    // members
    static bool IsOnline(const TOtherUser *AUser);
    static const TTeamMemberRow *RowOf(TZone *AZone);
    void CreateMemberMenus();
    const TTeamMemberRow *CurrentMember() const;
    void OpenChatWith(qint32 AUserId);
    void FillMembers(std::vector<TTeamMemberRow> AMembers);
    void SortMemberList();
    void UpdateMemberNum();
    // Shows the members of a list that match a search text (all for a blank one) and returns
    // how many show.
    int FilterMemberView(TRyZoneView *AView, const QString &AText);
    void OnOtherUserStatus(qint32 AUserId);
    void OnOtherUserInfo(qint32 AUserId);
    void OnTeamChanged(qint32 ATeamId);
    void OnMemberAdded(qint32 ATeamId, qint32 AUserId);
    void OnMemberRemoved(qint32 ATeamId, qint32 AUserId);
    void DrawMember(QPainter &APainter, TZone *AZone, const QRect &ARect);

    // input
    void CreateInput();
    void CreateChatBoxLinks();
    void CreateChatLogs();
    const TTeamMemberRow *FindMemberRow(qint32 AUserId) const;
    quint32 InsertName(qint32 AUserId, const QString &AName);
    void FilterMentionLookup(const QString &AText);
    // The first row after AFrom (AStep 1) or before it (AStep -1) that the filter shows.
    static TZone *ShownMentionRow(TZoneList *AList, int AFrom, int AStep);
    // AZone becomes the one highlighted row of the mention lookup, scrolled into view.
    void SelectMentionRow(TZone *AZone);
    bool LookUpKeyDown(QKeyEvent *AEvent);
    bool InputEventFilter(QObject *AWatched, QEvent *AEvent);
    // The shared files of the conversation: their entries follow the transfers.
    void OnShareUploadRefresh(const TShareUploadItem &AItem);
    void OnShareUploadCancel(const TShareUploadItem &AItem);
    void OnShareDownloadRefresh(const TShareDownloadItem &AItem);
    void CreateShareFilesPage();
    void PlaceShareFilesPage();
    void RebuildShareFileList();
    void RemoveShareRow(int AList, const void *AData);
    void OnShareFileRemoved(const TShareFileItem &AItem);
    template <class Item>
    void InsertTransferRow(int AList, std::vector<std::shared_ptr<Item>> &AKeep, Item &AItem);
    void OnShareNewUploadItem(TShareUploadItem &AItem);
    void OnShareNewDownloadItem(TShareDownloadItem &AItem);
    void LoadShareTransfers();
    int ShareRowHit(int AList, TZone *AZone, const QRect &ARect, int AX, int AY) const;
    void DrawShareRow(int AList, QPainter &APainter, TZone *AZone, const QRect &ARect);
    void DownloadShare(const TShareFileItem &AItem, const QString &ATarget);
    void SaveShareAs(const TShareFileItem &AItem);
    void DeleteShare(const TShareFileItem &AItem);
    // Shows a file as sent, shares it with the team and keeps the user's copy (a numbered
    // copy up to 100 MiB, or a picture under its code name).
    void ShareFromConversation(const QString &AFile, const QString &ACode, bool ANumberedCopy);

    // conversation
    void ChatBoxInitWebBrowser();
    void ChatBox_NoticeInitWebBrowser();
    void AddChatBoxHtml_Notice();
    void LoadGroupChatMsgList();
    void OnClient_DeliverGroupChatMsgExecute();
    void OnClient_LoadMoreGroupChatRecordExecute(QList<TDB_GroupMessage> *AMessages);
    int OnClient_SuperObjectExecute(TSuperObjectItem *AItem, bool ADeleted);
    void ShowHistoryRow(const TDB_GroupMessage &ARow, bool AOlder);
    void ShowLiveItem(const TMsgBoxItem_TeamChatMsg &AItem);
    // The items drawn at their places in the conversation's order; answers the first one's id.
    QString ShowLiveItemsInOrder(const std::vector<const TMsgBoxItem_TeamChatMsg *> &AItems);
    bool MentionsMe(const QString &AContent) const;
    void SetRemindMark(int AUnRead, bool ARemindMe);

    const TTeamChatKind &FKind;
    const TLogScope FLog;
    TChatInput *FInput = nullptr;
    TChatLogPage *FChatLogPage = nullptr;
    // The rows of the shared-files page, kept alive while they show.
    std::vector<std::shared_ptr<TShareFileItem>> FShareFileRows;
    std::vector<std::shared_ptr<TShareUploadItem>> FUploadRows;
    std::vector<std::shared_ptr<TShareDownloadItem>> FDownloadRows;
    // The member of the last face menu.
    qint32 FQuickId = 0;
    TChatColumns FColumns;
    TLayoutTable *FLayout = nullptr;
    // The members page, placed again whenever the page changes size.
    TLayoutTable *FMembersLayout = nullptr;
    bool FMiddlePanelMouseOver = false;
    // The key that typed an "@" into the box is down: its release opens the mention lookup.
    bool FMentionKeyDown = false;

    qint32 FTeamId = 0;
    qint32 FOwnerId = 0;
    QString FTeamName;
    QString FIntroduction;
    QString FNotice;
    qint16 FMe_IsManager = 0;
    // The members the lists show, kept alive while they do.
    std::vector<TTeamMemberRow> FMembers;
    // The messages only this window holds (the history could not keep them), by id.
    QHash<QString, TUnsavedMessage> FNotSaved;
    // The user's own messages the page shows, one bubble each with its state.
    Conversation::TOwnBubbles FOwnBubbles;
    // The member under the member menu, 0 when none.
    qint32 FCurrentPopupUserId = 0;

    bool FPageReady = false;
    bool FNoticeShown = false;
    QStringList FMsgBoxUnReadList;
    int FPageNum = 0;
    int FPageSize = 30;
    // The oldest stored message the page shows: older pages start after it.
    QString FOldestShownMsgId;
    QList<TDB_GroupMessage> *FHistroyobjGroupMessageList = nullptr;
    int FUnReadMsgNum = 0;
    bool FRemindMe = false;

    Conversation::TFirstActivation *FFirstActivation = nullptr;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

template <typename TForm> class TFormRegistry;

// The unit routines, by kind (UI thread): the open windows in opening order, the first bound
// to a team, open or bring forward (AMake makes a new window of the kind), close, close all.
TFormRegistry<TfrmTeamChat> &TeamChatForms(const TTeamChatKind &AKind);
void OpenTeamChatForm(const TTeamChatKind &AKind, qint32 AId,
                      const std::function<TfrmTeamChat *()> &AMake);
void CloseTeamChatForm(const TTeamChatKind &AKind, qint32 AId);
void CloseAllTeamChatForms(const TTeamChatKind &AKind);
