// The conversation view: one page per conversation pane in its own browser, the page-ready
// handshake and the queue of entries that arrive before the page is ready.
#pragma once

#include "UI/CustomControl.h"
#include "UI/FontString.h"
#include "chatview/ChatLinks.h"
#include "core/SendResult.h"

#include <QByteArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <memory>
#include <vector>

class TBindingEvent;
class TRyDcefWebBrowser;
class TShareDownloadItem;

// What the queue keeps of an entry call, and which builder replays it.
enum TRyChatBoxDelayItemType {
    cbditAddSendMessage = 0,
    cbditAddRecvMessage = 1,
    cbditAddRecvMessageGroup = 2,
    cbditAddRecvMessageRecord = 3,
};

// The arguments of one entry call.
struct TRyChatBoxEntry {
    QString SenderName;
    qint32 SenderUserId = 0;
    QString SenderUserName;
    QString SendTime;
    QByteArray MsgId;
    QString Content;
    QString FontString;
    bool IsHistory = false;
    QString SuperObjects;
    // The resend flag of a sent entry, the automatic-reply flag of a received one.
    bool Flag = false;
    bool Important = false;
    // The own face (sent) or the other party's face (received); empty for a history record.
    QString FaceFile;
    // Non-zero: a stored message shown again, its attachments in their history forms. Kept
    // while the entry waits for the page, so a replayed entry looks as it would at once.
    qint32 OriginalMessage = 0;
    // A history row: the action of its messages-around link (empty: the one-to-one one), and
    // the search text whose occurrences it highlights.
    QString AroundAction;
    QString Highlight;
};

class TRyChatBoxDelayItem {
public:
    TRyChatBoxDelayItem(TRyChatBoxDelayItemType AType, TRyChatBoxEntry AEntry)
        : FDelayItemType(AType), FEntry(std::move(AEntry))
    {
    }
    TRyChatBoxDelayItemType DelayItemType() const { return FDelayItemType; }
    const TRyChatBoxEntry &Entry() const { return FEntry; }
    TRyChatBoxEntry &Entry() { return FEntry; }

private:
    TRyChatBoxDelayItemType FDelayItemType;
    TRyChatBoxEntry FEntry;
};

class TRyDcefChatBox : public TRyCustomControl {
    Q_OBJECT

public:
    // The layouts of the page.
    enum TLayout { hlSingle, hlGroup, hlChatLogs };

    explicit TRyDcefChatBox(QWidget *AParent = nullptr);
    ~TRyDcefChatBox() override;

    TRyDcefWebBrowser *WebBrowser() const { return FWebBrowser; }
    bool HasInitWebBrowser() const { return FHasInitWebBrowser; }
    bool CalledInitWebBrowser() const { return FCalledInitWebBrowser; }
    // The layout loaded (meaningful once an initialisation has run).
    TLayout Layout() const { return FLayout; }

    // Picture files the windows copy from the resource manager.
    QString Waiting_Image() const { return FWaiting_Image; }
    void SetWaiting_Image(const QString &AValue) { FWaiting_Image = AValue; }
    QString Waiting_File() const { return FWaiting_File; }
    void SetWaiting_File(const QString &AValue) { FWaiting_File = AValue; }
    QString Sound_Static() const { return FSound_Static; }
    void SetSound_Static(const QString &AValue) { FSound_Static = AValue; }
    QString sound_Play() const { return Fsound_Play; }
    void Setsound_Play(const QString &AValue) { Fsound_Play = AValue; }
    QString CloseBottonNotice() const { return FCloseBottonNotice; }
    void SetCloseBottonNotice(const QString &AValue) { FCloseBottonNotice = AValue; }
    QString FocusCloseBottonNotice() const { return FFocusCloseBottonNotice; }
    void SetFocusCloseBottonNotice(const QString &AValue) { FFocusCloseBottonNotice = AValue; }
    // The picture whose context menu was asked for last (empty for the page's menu): its
    // file, found inside the user's folders, and its message and code.
    QString ChoosePictureFilePath() const { return FChoosePictureFilePath; }
    void SetChoosePictureFilePath(const QString &AValue) { FChoosePictureFilePath = AValue; }
    const TChatAttachmentRef &ChoosePicture() const { return FChoosePicture; }

    // The link actions. A window gives the handlers of the actions it serves; every action
    // it leaves out keeps what the view does itself (the menus, resending, the stop of
    // automatic-reply notes, the messages around one, and the attachments' own actions).
    // A handler receives ids only and resolves them itself (ChatAttachmentFile for files).
    void SetLinkHandlers(const TChatLinkHandlers &AHandlers);
    void SetLinkHandler(TChatLinkAction AAction, TChatLinkHandler AHandler);
    // Carries out an action as a click on its link would.
    void FollowLink(TChatLinkAction AAction, const TChatLinkArguments &AArguments);

    // Load the one-to-one, group and room, or history-list layout; only the first call of
    // any of the three does anything.
    void InitWebBrowser();
    void InitWebBrowserGroup();
    void InitWebBrowserChatLogs();

    // Page operations: they act on the page at once and are never queued.
    void AddHtmlLine(const QString &AHtml);
    // Calls a page function with one JSON argument (values never become script text).
    void CallPage(const QString &AFunction, const QJsonValue &AArgument);
    void ClearChatItems();
    void ChangeBackground();
    void DisabledAllRecentMessageLinks(const QString &AMsgId);
    void DisabledAllNoHintAutoWriteBackLinks(const QString &msgid_autoback);
    // The state of an own message, under its bubble: AReason says what became of a message
    // waiting or not sent (a message not sent offers its one resend link). A bubble of that id
    // drawn later takes it too.
    void SetSendState(const QString &AMsgId, TMessageState AState, const QString &AReason);
    // Always false: the page is never read back.
    bool FindHtmlObj(const QString &AID) const;
    // The sender's face, now known, on her received entries and file notices: those drawn
    // or waiting for the page with another face (her record or face file was not known yet)
    // show AFaceFile.
    void SetSenderFace(qint32 ASenderUserId, const QString &AFaceFile);

    // Entries. The four below are queued until the page is ready.
    void AddSendMessage(const QString &CurrentUserFaceFile, const QString &ASenderName,
                        qint32 ASenderUserId, const QString &ASenderUserName,
                        const QString &ASendTime, const QByteArray &AMsgId,
                        const QString &AContent, const QString &AFontString, bool AIsHistory,
                        const QString &ASuperObjects, bool AIsResendMessage, bool AImportant,
                        qint32 AOriginalMessage = 0);
    void AddRecvMessage(const QString &CurrentOtherFaceFile, const QString &ASenderName,
                        qint32 ASenderUserId, const QString &ASenderUserName,
                        const QString &ASendTime, const QByteArray &AMsgId,
                        const QString &AContent, const QString &AFontString, bool AIsHistory,
                        const QString &ASuperObjects, bool AIsAutoWriteBack, bool AImportant,
                        qint32 AOriginalMessage = 0);
    void AddRecvMessageGroup(const QString &AFaceFile, const QString &ASenderName,
                             qint32 ASenderUserId, const QString &ASenderUserName,
                             const QString &ASendTime, const QByteArray &AMsgId,
                             const QString &AContent, const QString &AFontString, bool AIsHistory,
                             const QString &ASuperObjects, bool AImportant,
                             qint32 AOriginalMessage = 0);
    void AddRecvMessageRecord(const QString &ASenderName, qint32 ASenderUserId,
                              const QString &ASenderUserName, const QString &ASendTime,
                              const QByteArray &AMsgId, const QString &AContent,
                              const QString &AFontString, bool AIsHistory,
                              const QString &ASuperObjects, bool AIsAutoWriteBack,
                              bool AImportant);
    // The history rows added from now on: a search hit offers the messages around it by a
    // link under the mouse that leads to AAroundAction (LoadMessageAround and its group and
    // room forms; none: a plain history row, which offers no link), and they highlight every
    // occurrence of AHighlight (letters a to z compared without case; empty: none).
    void SetRecordMarks(std::optional<TChatLinkAction> AAroundAction, const QString &AHighlight);
    // Older history at the top of the page, at once (never queued).
    void AddSendHistroyMessage(const QString &CurrentUserFaceFile, const QString &ASenderName,
                               qint32 ASenderUserId, const QString &ASenderUserName,
                               const QString &ASendTime, const QByteArray &AMsgId,
                               const QString &AContent, const QString &AFontString,
                               bool AIsHistory, const QString &ASuperObjects,
                               bool AIsResendMessage, bool AImportant,
                               qint32 AOriginalMessage = 0);
    void AddRecvHistroyMessage(const QString &CurrentOtherFaceFile, const QString &ASenderName,
                               qint32 ASenderUserId, const QString &ASenderUserName,
                               const QString &ASendTime, const QByteArray &AMsgId,
                               const QString &AContent, const QString &AFontString,
                               bool AIsHistory, const QString &ASuperObjects,
                               bool AIsAutoWriteBack, bool AImportant,
                               qint32 AOriginalMessage = 0);
    void AddRecvHistroyMessageGroup(const QString &AFaceFile, const QString &ASenderName,
                                    qint32 ASenderUserId, const QString &ASenderUserName,
                                    const QString &ASendTime, const QByteArray &AMsgId,
                                    const QString &AContent, const QString &AFontString,
                                    bool AIsHistory, const QString &ASuperObjects, bool AImportant,
                                    qint32 AOriginalMessage = 0);

    // The group and room forms (no resend link, no automatic reply) and the short forms of
    // the SMS and web-visitor windows; all lead to the operations above.
    void AddSendGroupMessage(const QString &AFaceFile, const QString &ASenderName,
                             qint32 ASenderUserId, const QString &ASenderUserName,
                             const QString &ASendTime, const QByteArray &AMsgId,
                             const QString &AContent, const QString &AFontString, bool AIsHistory,
                             const QString &ASuperObjects, bool AImportant,
                             qint32 AOriginalMessage = 0);
    void AddSendRoomMessage(const QString &AFaceFile, const QString &ASenderName,
                            qint32 ASenderUserId, const QString &ASenderUserName,
                            const QString &ASendTime, const QByteArray &AMsgId,
                            const QString &AContent, const QString &AFontString, bool AIsHistory,
                            const QString &ASuperObjects, bool AImportant,
                            qint32 AOriginalMessage = 0);
    void AddRecvGroupMessage(const QString &AFaceFile, const QString &ASenderName,
                             qint32 ASenderUserId, const QString &ASenderUserName,
                             const QString &ASendTime, const QByteArray &AMsgId,
                             const QString &AContent, const QString &AFontString, bool AIsHistory,
                             const QString &ASuperObjects, bool AImportant,
                             qint32 AOriginalMessage = 0);
    void AddRecvRoomMessage(const QString &AFaceFile, const QString &ASenderName,
                            qint32 ASenderUserId, const QString &ASenderUserName,
                            const QString &ASendTime, const QByteArray &AMsgId,
                            const QString &AContent, const QString &AFontString, bool AIsHistory,
                            const QString &ASuperObjects, bool AImportant,
                            qint32 AOriginalMessage = 0);
    void AddSendHistroyGroupMessage(const QString &AFaceFile, const QString &ASenderName,
                                    qint32 ASenderUserId, const QString &ASenderUserName,
                                    const QString &ASendTime, const QByteArray &AMsgId,
                                    const QString &AContent, const QString &AFontString,
                                    bool AIsHistory, const QString &ASuperObjects, bool AImportant,
                                    qint32 AOriginalMessage = 0);
    void AddSendHistroyRoomMessage(const QString &AFaceFile, const QString &ASenderName,
                                   qint32 ASenderUserId, const QString &ASenderUserName,
                                   const QString &ASendTime, const QByteArray &AMsgId,
                                   const QString &AContent, const QString &AFontString,
                                   bool AIsHistory, const QString &ASuperObjects, bool AImportant,
                                   qint32 AOriginalMessage = 0);
    void AddRecvHistroyGroupMessage(const QString &AFaceFile, const QString &ASenderName,
                                    qint32 ASenderUserId, const QString &ASenderUserName,
                                    const QString &ASendTime, const QByteArray &AMsgId,
                                    const QString &AContent, const QString &AFontString,
                                    bool AIsHistory, const QString &ASuperObjects, bool AImportant,
                                    qint32 AOriginalMessage = 0);
    void AddRecvHistroyRoomMessage(const QString &AFaceFile, const QString &ASenderName,
                                   qint32 ASenderUserId, const QString &ASenderUserName,
                                   const QString &ASendTime, const QByteArray &AMsgId,
                                   const QString &AContent, const QString &AFontString,
                                   bool AIsHistory, const QString &ASuperObjects, bool AImportant,
                                   qint32 AOriginalMessage = 0);
    void AddSendSMSMessage(const QString &AFaceFile, const QString &ASenderName,
                           const QString &ASendTime, const QByteArray &AMsgId,
                           const QString &AContent, const QString &AFontString, bool AIsHistory);
    void AddRecvSMSMessage(const QString &AFaceFile, const QString &ASenderName,
                           const QString &ASendTime, const QByteArray &AMsgId,
                           const QString &AContent, const QString &AFontString, bool AIsHistory);
    void AddSendWebVisitorMessage(const QString &AFaceFile, const QString &ASenderName,
                                  const QString &ASendTime, const QByteArray &AMsgId,
                                  const QString &AContent, const QString &AFontString,
                                  bool AIsHistory);
    void AddRecvWebVisitorMessage(const QString &AFaceFile, const QString &ASenderName,
                                  const QString &ASendTime, const QByteArray &AMsgId,
                                  const QString &AContent, const QString &AFontString,
                                  bool AIsHistory);

    // Attachment status updates: the chat windows report a transfer's progress and end,
    // and the attachment's elements on the page change in place. An update for an attachment
    // that is not on the page yet is kept and applied when its entry arrives. Codes of
    // another kind than an operation serves change nothing.
    // An own file's upload ("[Msg_File]"): progress, or at 100 with completion, the open links.
    void UpdateSuperObjectUploadStatus(const QString &ASuperObjectCode, double Apercentage,
                                       double Arate, bool TransmitCompleted,
                                       const QString &targetPath = QString());
    // A shared or offline file's download: progress, or at 100 with completion, the open
    // links; the icon of the file being written.
    void UpdateSuperObjectDownloadStatus(const QString &ASuperObjectCode, double Apercentage,
                                         double Arate, bool TransmitCompleted,
                                         const QString &targetPath);
    void CancelSuperObjectUploadStatus(const QString &ASuperObjectCode, bool CancelSending);
    // A file's transfer failed, in either direction: the reason, and nothing left to click
    // but, for a download that may be tried again (ARetry), its first link as "重试".
    void FailSuperObjectStatus(const QString &ASuperObjectCode, const QString &AReason,
                               bool ARetry = false);
    // A received picture, voice clip or file has arrived as ALocalFileName; a picture that
    // is not there or cannot be shown failed.
    void UpdateSuperObjectStatus(const QByteArray &AMsgId, const QString &ASuperObjectCode,
                                 const QString &ALocalFileName);
    // The server does not have the file (or the picture, which then failed).
    void UpdateSuperObjectDeletedStatus(const QByteArray &AMsgId, const QString &ASuperObjectCode,
                                        const QString &ALocalFileName = QString());
    // A download this side could not write (AErrno: the system's error number).
    void FailSuperObjectDownload(const QString &ASuperObjectCode, int AErrno);
    void DeleteSuperObjectDownloadStatus(const QString &ASuperObjectCode);
    void UpdateSuperObjectServerDeleteStatus(const QString &ASuperObjectCode);
    // A shared file's download, started from a card of any view or from a shared-file list:
    // the cards of it on this page follow its progress, its failure (the reason) and its end.
    void FollowShareDownload(const TShareDownloadItem &AItem);

    // The user whom mentions highlight when no session is signed in (tests, previews).
    void SetMentionUserId(const QString &AValue) { FMentionUserId = AValue; }

    // Entries waiting for the page.
    int DelayItemCount() const { return int(FDelayItemList.size()); }

Q_SIGNALS:
    void OnInitWebBrowser();
    void OnPopupMenu();
    void OnNoHintAutoWriteBack();
    void OnResendMessage(const QString &AMsgId);

private:
    void InitLayout(TLayout ALayout);
    // The waiting picture of ASuperObjectCode shows that the picture failed.
    void FailPicture(const QString &ASuperObjectCode);
    void Chromium1LoadEnd(bool AOk);
    void Chromium1BeforeBrowse(const TChatLink &ALink);
    QUrl LayoutPageUrl() const;
    void LoadLayoutPage();
    // Reloads the page when its renderer ends.
    void WatchPage();
    // Asks the page whether its document is the one the view initialised.
    void CheckPage();
    void PageLoaded(bool AInitialised);
    void InitPage();
    // A call of a page function (or a window's script) that the page's content is made of:
    // run now when the page is ready, and again after every later load.
    struct TPageCall {
        QString Function;
        QJsonValue Argument;
        QString Script;
    };
    void PageCall(const QString &AFunction, const QJsonValue &AArgument);
    void RunPageCall(const TPageCall &ACall);
    // The status update of an attachment (a change of its elements, see the page's
    // tolva.updateAttachment), kept for the page's later loads.
    void UpdateAttachment(const QJsonObject &APatch);
    // What the view does itself for an action no window handler serves.
    void DefaultLinkAction(TChatLinkAction AAction, const TChatLinkArguments &AArguments);
    void OnDelayItemTimer();
    void Enqueue(TRyChatBoxDelayItemType AType, TRyChatBoxEntry AEntry);
    void Build(TRyChatBoxDelayItemType AType, const TRyChatBoxEntry &AEntry, bool AAtTop);
    QJsonObject SkinArgument() const;

    TRyDcefWebBrowser *FWebBrowser;
    TLayout FLayout = hlSingle;
    int FInitFlag = 0;
    bool FCalledInitWebBrowser = false;
    bool FHasInitWebBrowser = false;
    // The page of the current load has its settings and content.
    bool FPageReady = false;
    // The page (the browser's page object) has had its settings once: a later load end may
    // have kept its document (a navigation it refused), so the document is asked.
    bool FPageSetUp = false;
    std::vector<TPageCall> FPageCalls;
    // How many of them the current document has had.
    std::size_t FPageCallsRun = 0;
    // The page's questions whether it is set up: the last one asked, and whether its answer is
    // still to come.
    int FLoadCount = 0;
    bool FCheckPending = false;
    QString FWaiting_Image, FWaiting_File, FSound_Static, Fsound_Play;
    std::deque<std::unique_ptr<TRyChatBoxDelayItem>> FDelayItemList;
    QTimer FDelayItemTimer;
    QString FChoosePictureFilePath;
    TChatAttachmentRef FChoosePicture;
    TChatLinkHandlers FLinkHandlers;
    QString FCloseBottonNotice, FFocusCloseBottonNotice;
    QString FMentionUserId;
    std::optional<TChatLinkAction> FRecordAround;
    QString FRecordHighlight;
    // The codes of the shared-file cards the page shows, and the downloads' notices they
    // follow.
    QSet<QString> FShareCards;
    std::vector<std::unique_ptr<TBindingEvent>> FShareDownloads;
};

// The page address of the icon of a file's type ("local://exticon-.../"), served from memory;
// empty when the desktop's theme has none. The UI thread only.
QString ExtIconUrl(const QString &AFileName);
