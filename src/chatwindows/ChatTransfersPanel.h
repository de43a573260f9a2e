// The chat window's file transfers: the file button with its menu, files sent into the
// conversation (offline, announced once their upload is up), online offers and folders, the
// right page "文件传输" listing every transfer with the peer, the notices the window writes
// into the conversation when a transfer ends, and the history rows of finished and refused
// transfers. The transfers themselves are the transfer manager's; this panel asks and follows.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class TBindingEvent;
class TfrmChat;
class TRyDcefChatBox;
class TFileTransSession;
class TRyLabel;
class TRyPopupMenu;
class TRyZoneView;
class TZone;

class TChatTransfersPanel : public QObject {
    Q_OBJECT

public:
    // The folder dialog of "发送文件夹"; tests answer it (an empty answer is a cancel). The
    // files come from the input side's open dialog (TChatInput::ChooseFiles).
    using TChooseFolder = std::function<QString(QWidget *AParent, const QString &AStart)>;
    static TChooseFolder &ChooseFolder();

    // Builds the transfers page of the window and the file button's menu.
    explicit TChatTransfersPanel(TfrmChat *AForm);
    ~TChatTransfersPanel() override;

    // Follows the transfers with the window's peer from now on.
    void Bind(qint32 AUserId);

    // ---- the file button and its menu ----
    void acSendFileExecute();
    void acSendOnlineFileExecute();
    void acSendDirExecute();
    void acTransmitFilesExecute();
    void acOpenFileTransPathExecute();
    void acFileTransSettingExecute();
    TRyPopupMenu *FileTransMenu() const { return pmFileTrans.get(); }
    QAction *Action(const char *AName) const;

    // One document or picture sent into the conversation as an offline file; any other file
    // goes the input side's way. AFromSendFile: a picture chosen with "发送文件" keeps its
    // copy whatever its size.
    void SendOffLineFile(const QString &AFile, bool AFromSendFile);

    // ---- the page ----
    void LoadTransmitFiles();
    void UpdateTransmitFilesText();
    void TryCloseTransmitFilesPage();
    // The notice that transfers go on, when the window closes with some unfinished.
    void TryOpenKeepFileTransHint();
    // What a click on a link of a row does.
    void ClickRow(TZone *AZone, int AHitTestIndex);
    int RowCount();
    TFileTransSession *RowSession(int AIndex);

    // The cancel link of a file this window offers: the offer (found by its attachment code
    // among this conversation's transfers only) is withdrawn, its message no longer waits for
    // a receipt and its block reads as cancelled.
    void CancelOfferedFile(const QString &ACode);

    // ---- notices into the conversation ----
    void AddChatBoxHtml_CompleteFileTrans(TFileTransSession *ASession);
    void AddChatBoxHtml_RefuseFileTrans(TFileTransSession *ASession);
    // The other party's cancel, on its side of the conversation: a row that leaves the page
    // says why where the person reads.
    void AddChatBoxHtml_CancelFileTrans(TFileTransSession *ASession);

    TRyLabel *lblTransmitFilesText = nullptr;
    TRyZoneView *zvTransmitFiles = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool Mine(const TFileTransSession *ASession) const;
    // The views whose cards show the conversation's files: the conversation, and the message
    // record while its page is open, so that a card reads the same in both.
    QList<TRyDcefChatBox *> Views() const;
    void ShowPage();
    void AcceptRow(TFileTransSession *ASession);
    void RefuseRow(TFileTransSession *ASession);
    void CancelUploadRow(TFileTransSession *ASession);
    void AddFileNotice(const TFileTransSession &ASession, bool AOwn, const QString &AStatus,
                       bool ALinks, bool AGuarded);
    void OnNewSession(TFileTransSession *ASession);
    void OnRemoveSession(TFileTransSession *ASession);
    void OnRefreshSession(TFileTransSession *ASession);
    void OnCompleteSession(TFileTransSession *ASession);
    void OnServerDeleteSession(TFileTransSession *ASession);
    void OnFailSession(TFileTransSession *ASession);

    TfrmChat *FForm;
    qint32 FUserId = 0;
    // Places the list under the label whenever the page changes size.
    std::function<void()> FPlace;
    std::unique_ptr<TRyPopupMenu> pmFileTrans;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};
