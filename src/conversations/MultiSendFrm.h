// The window that sends one thing to many recipients at once: an instant message to users,
// an SMS to users, address-list entries and typed numbers, or files or folders to users. It
// receives nothing; what it sent shows in a conversation view of its own.
#pragma once

#include "UI/SkinForms.h"
#include "core/SendResult.h"
#include "messaging/Chat.h"

#include <QHash>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TAddrLstNode_Item;
class TBindingEvent;
class TChatInput;
class TMultiSendFileList;
class TMultiSendRecipients;
class TOtherUser;
class TRyButton;
class TRyDcefChatBox;
class TRyDropDownButton;
class TRyEdit;
class TRyLabel;
class TRyPanel;
class TRyPopupMenu;
class TRyRichEdit;
class TRySpeedButton;
class TRyZoneView;
class TZone;

// The four things the window sends.
enum TMultiSendMode { msmMessage, msmSMS, msmFiles, msmDirs };

// One file or folder to send; the window owns it.
struct TTempFileItemInfo {
    QString FullPath;
    QString Name; // the last path component
    bool IsDir = false;
    qint64 Size = -1; // -1 when the path is not found
    QString SizeText;
    QIcon Icon;
};

class TfrmMultiSend : public TRyToolForm {
    Q_OBJECT

public:
    // Zone kinds of the recipient view.
    enum { zkUser = 1, zkEntry = 2 };

    explicit TfrmMultiSend(QWidget *AParent = nullptr);
    ~TfrmMultiSend() override;

    // "SendMessage", "SendSMS", "SendFiles", "SendDirs", without regard to case; any other
    // text is "SendMessage".
    static TMultiSendMode ModeOf(const QString &AText);
    // The typed numbers: full-width commas read as commas, spaces dropped, every part a
    // telephone number (TelephoneNumber.h); false (and no number) when any part is not.
    static bool ParseNumbers(const QString &AText, QStringList &ANumbers);
    // A user's or an entry's number: the mobile, else the second mobile, trimmed.
    static QString NumberOf(const QString &AMobile, const QString &AMobile2);

    void SetMode(TMultiSendMode AMode);
    TMultiSendMode Mode() const { return FMode; }
    void SetPrompt(const QString &AText);

    // Adds a user (not the signed-in user, nor one already listed); in SMS mode a user
    // whose number is no number is left out. False when not added.
    bool AddUser(TOtherUser *AUser);
    bool AddEntry(TAddrLstNode_Item *AItem);
    // Adds the users and entries of comma-separated ids; unknown ids are skipped.
    void AddUsers(const QString &AUserIds);
    void AddEntries(const QString &AItemIds);
    void RemoveRecipient(TZone *AZone);
    int RecipientCount() const;
    // A recipient row's id within its kind, and the user or entry its manager holds for it now
    // (null when the row is of the other kind or the manager no longer knows it).
    static qint32 RecipientId(const TZone *AZone);
    static TOtherUser *UserOf(const TZone *AZone);
    static TAddrLstNode_Item *EntryOf(const TZone *AZone);
    // The ids of the listed users and entries, in list order.
    QStringList UserIds() const;
    QStringList EntryIds() const;
    // Adds a file or folder once (paths compared without regard to case).
    void AddFile(const QString &APath);
    void RemoveFile(int AIndex);
    const std::vector<std::unique_ptr<TTempFileItemInfo>> &Files() const { return FFiles; }

    // "添加人员": the contact picker with the listed recipients preset.
    void btnAddUsersClick();
    void btnAddFilesClick();
    // "发送" and Enter in the input box.
    void btnOKClick();

    // The platform's file and folder choosers; tests answer them.
    using TChooseFiles = std::function<QStringList(QWidget *AParent, bool AFolder)>;
    static TChooseFiles &ChooseFiles();

    TRyLabel *lblPrompt = nullptr;
    // The two pages, one shown: the message (and SMS) page and the files page.
    TRyPanel *pgctrlMain = nullptr;
    TRyPanel *tsMessage = nullptr;
    TRyPanel *tsFiles = nullptr;
    TRyPanel *pnlNumbers = nullptr;
    TRyLabel *lblNumbers = nullptr;
    TRyEdit *edtNumbers = nullptr;
    TRyDcefChatBox *ChatBox = nullptr;
    TRyPanel *pnlToolBar = nullptr;
    TRySpeedButton *btnFont = nullptr;
    TRySpeedButton *btnEmotion = nullptr;
    TRyLabel *lblSMSPrompt = nullptr;
    TRyRichEdit *edtInputBox = nullptr;
    // The input side's send button; hidden, since Enter always sends here.
    TRyDropDownButton *btnSendKey = nullptr;
    TRyZoneView *zvFiles = nullptr;
    TRyLabel *lblUsers = nullptr;
    TRyLabel *lblUserCount = nullptr;
    TRyButton *btnAddUsers = nullptr;
    TRyZoneView *zvUsers = nullptr;
    TRyButton *btnAddFiles = nullptr;
    TRyButton *btnClose = nullptr;
    TRyButton *btnSend = nullptr;
    std::unique_ptr<TRyPopupMenu> pmUsers;

protected:
    void showEvent(QShowEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    bool AddRecipient(int AKind, qint32 AId, const QString &AName);
    // The listed users' ids and names, in list order.
    std::vector<std::pair<qint32, QString>> UserNames() const;
    void CreateControls();
    void UpdateUserCount();
    void SendMessages();
    void SendSMS();
    void SendFiles();
    // The sent text once in the window's view, as one bubble for the rows that went (by their
    // message ids), the box emptied.
    void ShowSent(const QString &AText, const QString &AFont, const QStringList &ARows);
    // A row of this window changed its state: its bubble shows the state of all its rows
    // (on its way while one is, sent once all are, not sent naming each row that is not).
    void OnRowState(const TSendOutcome &AOutcome);
    void ShowBubbleState(const QString &ABubbleId);
    // The resend link of a bubble: each of its rows not sent goes again, under its own id.
    void ResendRows(const QString &ABubbleId);
    void AddNotice();
    void ViewRecipient(TZone *AZone);
    void ChatWithRecipient(TZone *AZone);

    TMultiSendMode FMode = msmMessage;
    TChatInput *FInput = nullptr;
    TMultiSendRecipients *FRecipients = nullptr;
    TMultiSendFileList *FFileList = nullptr;
    std::vector<std::unique_ptr<TTempFileItemInfo>> FFiles;
    TZone *FPopupZone = nullptr;
    // One recipient's message or SMS, as this window sent it, by its message id.
    struct TSentRow {
        QString BubbleId; // the view's one bubble of the text
        QString Name;     // as the list shows it; a typed number's is the number
        TSendKind Kind = TSendKind::Chat;
        TOutgoingSMS SMS{}; // an SMS row's recipient and text
        qint32 UserId = 0;  // a message row's recipient
        QString Content{};
        QString Font{};
        TMessageState State = TMessageState::Sending;
        QString Reason{};
    };
    QHash<QString, TSentRow> FSent;
    // The rows of each bubble, in the order they went.
    QHash<QString, QStringList> FBubbleRows;
    std::vector<std::unique_ptr<TBindingEvent>> FOutcomes;
};

// The unit's routines (UI thread): every open makes a new window.
void OpenMultiSendForm(const QString &ACaption, const QString &APrompt, const QString &AUserIds,
                       const QString &AAddrLstItemIds, const QString &AMode);
void CloseAllMultiSendForms();
QList<TfrmMultiSend *> MultiSendForms();
