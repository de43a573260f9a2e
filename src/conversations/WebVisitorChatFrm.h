// The conversation with one visitor of the organisation's web site: the live conversation,
// the visitor's particulars with the user's remark, and the visitor's history kept by the
// server. Everything it learns comes from the web-visitor manager's notices. One window per
// visitor.
#pragma once

#include "conversations/PagedChatFrm.h"
#include "directory/WebVisitors.h"

#include <QDateTime>

#include <memory>
#include <set>
#include <vector>

class TBindingEvent;
class TRyButton;
class TRyLinkLabel;
class TRyMemo;
class TWebVisitor;

class TfrmWebVisitorChat : public TPagedChatForm {
    Q_OBJECT

public:
    static const TPagedChatKind &VisitorKind();

    explicit TfrmWebVisitorChat(QWidget *AParent = nullptr);
    ~TfrmWebVisitorChat() override;

    // The key the unit's list finds the window by.
    qint32 BoundId() const { return FVisitorID; }

    void LoadData(const TWebVisitor &AVisitor);
    void UpdateData(const TWebVisitor &AVisitor);
    // The header picture: grey while the visitor is away or the user is signed out, taken
    // again whenever either changes.
    void UpdateImgBoxFace();
    void SendMessage() override;
    void AddChatBoxHtml_OfflineHint();
    void DelChatBoxHtml_OfflineHint();

    bool OfflineHintIsShow() const { return FOfflineHintIsShow; }
    bool PageReady() const { return FPageReady; }
    const QString &VisitorInfo() const { return FVisitorInfo; }
    int SubscriptionCount() const { return int(FBindingEvents.size()); }

    // The address of the outside page that looks up a visitor's address, "%1" standing for
    // the address. Empty (the default) unless an administrator configured one: the visitor's
    // address then leaves the machine only when the user clicks it.
    static QString &IPLookupAddress();

    // "请输入访客备注姓名:" over the window, the remark name sent on OK.
    void ChangeRemarkName();
    void lblClientIPAddrClick();
    // The header's "复制信息" menu opens for a right click this close below the name.
    bool InHeaderMenuArea(const QPoint &AClientPos) const;

    // ---- controls of the information page ----
    TRyLinkLabel *lblClientIPAddr = nullptr;
    TRyLabel *lblLoginTimes = nullptr;
    TRyLabel *lblSendMsgs = nullptr;
    TRyLabel *lblRecvMsgs = nullptr;
    TRyLabel *lblCreateTime = nullptr;
    TRyLabel *lblLastLoginTime = nullptr;
    TRyMemo *mmRemarkText = nullptr;
    TRyButton *btnChangeRemarkText = nullptr;
    std::unique_ptr<TRyPopupMenu> pmIp;
    std::unique_ptr<TRyPopupMenu> pmUrl;

protected:
    std::optional<TSendResult> SendOwnMessage(const QString &AMsgId,
                                              const TOwnMessage &AMessage) override;
    QString OwnEntryFace() const override;
    QString OwnEntryName() const override;
    void LoadChatLogsPage(int &AMaxPageIndex, int &AMessageCount) override;
    void ChatBoxInitWebBrowser() override;
    QImage HeaderImage() const override;
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;
    QList<QRect> WrittenTextRects() const override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    // A row of the header under the visitor's name: where it is written, and what.
    struct THeaderLine {
        QRect Rect;
        QString Text;
    };
    QList<THeaderLine> HeaderLines() const;
    QString SystemLine() const;
    QString PageLine() const;
    void CreateInfoPage();
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    // A message of the visitor's live or paged history into its view.
    void ShowMessage(const TWebVisitorMessage &AMessage, bool ALive);
    // The recent messages, once all of them came, in the server's order (by its message
    // number, else by time), each on its sender's side; what the conversation shows already
    // is left out. The first list goes above whatever the window showed while it was on its
    // way; the list asked for again once signed in after a broken connection brings what
    // was written meanwhile, below.
    void ShowRecentMessages();
    // A message the conversation shows from now on.
    void RememberShown(const TWebVisitorMessage &AMessage);
    // Whether the conversation shows a message of a server list already; one it does not
    // show is taken as shown from now on.
    bool TakeAsShown(const TWebVisitorMessage &AMessage);
    // Signed in again: the visitor as the server lists him now, and what was written while
    // the connection was down.
    void CatchUp();
    QString SenderName(const TWebVisitorMessage &AMessage) const;
    void AddCount(TRyLabel *ALabel, int ADelta);

    qint32 FVisitorID = 0;
    QString FSrcURL;
    QString FClientIPAddr;
    QString FClientLocation;
    QString FClientOS;
    QString FWebBrowser;
    qint16 FFlag = 0;
    qint16 FIsActive = 0;
    double FLastLoginTime = 0;
    double FCreateTime = 0;
    QString FVisitorInfo;
    bool FOfflineHintIsShow = false;
    bool FPageReady = false;
    bool FWaitingPage = false; // a history page was asked for and has not arrived
    // What the conversation shows, so that a list of recent messages (asked for when the
    // page is ready, and again after each sign-in) shows nothing twice: the server's numbers
    // of the messages shown, and the messages shown without one (the user's replies, whose
    // number only the server knows, and anything from a server that names none), known
    // again by their sender and text. The recent ones wait until their list is whole.
    std::set<qint64> FShownIds;
    std::vector<TWebVisitorMessage> FShownUnnumbered;
    std::vector<TWebVisitorMessage> FRecent;
    bool FRecentArrived = false;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The unit's routines (UI thread, under the form-list lock).
TfrmWebVisitorChat *FindWebVisitorChatForm(qint32 AVisitorID);
void OpenWebVisitorChatForm(int AVisitorID);
void CloseWebVisitorChatForm(int AVisitorID);
void CloseAllWebVisitorChatForms();
