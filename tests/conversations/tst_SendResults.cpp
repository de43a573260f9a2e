// What a window shows as sent is exactly what its receiver gets, and the rest is told at once,
// on the message's one bubble:
// every window that sends (one-to-one, combined, group, room, multi-send, SMS, multi-send SMS,
// the own devices, a web visitor) worked through its controls by test02 against the stand-in
// server, signed out, over the server's limit, refused by the server, and on a full disk with
// the connection dropped before the server takes the message. What each receiver gets is read
// afresh from the server (a new connection of the receiver), the SMS gateway and the visitor's
// page. Shots of the refusals land in build/shots/conversations/.
#include "ConversationTestKit.h"

#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ConversationCommon.h"
#include "conversations/ConversationForms.h"
#include "conversations/MultiSendFrm.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Config.h"
#include "core/ContentLimits.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/RowReader.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;
constexpr qint32 group102 = 102;
constexpr qint32 room201 = 201;
const QString SunNumber = QStringLiteral("13900000005"); // the entry 孙工

// How a window tells that a message did not go.
enum TTold {
    tdBox,        // a message box; the text stays in the input box
    tdResendLink, // the message's bubble not sent, with its resend link
    tdNamed,      // the multi-send windows: the bubble not sent names the recipient, and its
                  // resend link sends the rows not sent
    tdWaits,      // the bubble waits for the connection; the next sign-in sends it
};

// The own entries of a view with exactly this text: shown as sent (or on their way), not sent
// (with their resend links), waiting for the connection; and the page's notes, the reasons
// under the bubbles among them.
struct TShown {
    int Sent = 0;
    int NotSent = 0;
    int Waiting = 0;
    QStringList Notes;
};

QString Json(const QString &AText)
{
    return QString::fromUtf8(
               QJsonDocument::fromVariant(QVariantList{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

TShown Shown(TRyDcefChatBox *AView, const QString &AText)
{
    const QVariantList found =
        Evaluate(AView,
                 QStringLiteral("(function(t){var s=0,n=0,w=0;"
                                "document.querySelectorAll('.receiver').forEach(function(e){"
                                "var x=e.querySelector('.content_text .text');"
                                "if(!x||x.textContent!==t)return;"
                                "var st=e.getAttribute('data-state');"
                                "if(st==='notsent')n++;else if(st==='waiting')w++;else s++;});"
                                "return [s,n,w,Array.from(document.querySelectorAll("
                                "'.hint, .send-state .state-text'))"
                                ".map(function(h){return h.textContent;})];})(%1)")
                     .arg(Json(AText)))
            .toList();
    if (found.size() != 4)
        return {-1, -1, -1, {}};
    return {found[0].toInt(), found[1].toInt(), found[2].toInt(), found[3].toStringList()};
}

// Clicks the resend link of the last entry with this text, as a person does.
bool ClickResend(TRyDcefChatBox *AView, const QString &AText)
{
    return Evaluate(AView, QStringLiteral("(function(t){var l=null;"
                                          "document.querySelectorAll('.receiver').forEach("
                                          "function(e){var x=e.querySelector('.content_text "
                                          ".text');var r=e.querySelector('.resend');"
                                          "if(x&&r&&x.textContent===t)l=r;});"
                                          "if(!l)return false;l.click();return true;})(%1)")
                               .arg(Json(AText)))
        .toBool();
}

// build/shots/conversations/NAME.png: the window with its view's page drawn where it is.
void WindowShot(QWidget *AForm, TRyDcefChatBox *AView, const QString &AName)
{
    QImage image = AForm->grab().toImage();
    const QImage page = PageFrame(AView);
    if (!page.isNull())
        QPainter(&image).drawImage(QRect(AView->mapTo(AForm, QPoint()), AView->size()), page);
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

// One window open with its page ready.
struct TWindow {
    QWidget *Form = nullptr;
    TRyDcefChatBox *View = nullptr;
    TRyRichEdit *Box = nullptr;
    std::function<void()> Send;
};

// The visitor window's count of replies ("回复消息"); empty for the other windows.
QString RepliesCounted(const TWindow &AWindow)
{
    const auto *visitor = qobject_cast<TfrmWebVisitorChat *>(AWindow.Form);
    return visitor ? visitor->lblRecvMsgs->Caption() : QString();
}

template <typename Form> TWindow Ready(Form *AForm)
{
    if (!AForm || !Until([&] { return AForm->ChatBox->HasInitWebBrowser(); }, 30s))
        return {};
    return {AForm, AForm->ChatBox, AForm->edtInputBox, [AForm] { AForm->btnSend->Click(); }};
}

class SendResults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Wizard = new TDialogWizard();
        DialogWizard = Wizard;
        RegisterConversationForms(*Wizard);
    }
    static void TearDownTestSuite()
    {
        DialogWizard = nullptr;
        delete Wizard;
    }

    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server.Started());
        TfrmChat::Timings().LoadingDelay = 50;
        TfrmTeamChat::Timings().LoadingDelay = 50;
        ASSERT_TRUE(Hooks()->Request("Test.SetSMSLimit", [](TBitNode *ARoot) {
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue("test02");
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smstotal")->SetValue(100);
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smsdaylimit")->SetValue(0);
        }));
        ASSERT_TRUE(Page.Begin());
        Client = std::make_unique<TGlobalClient>();
        Client->ChatManager()->Timings().StoredMessageInterval = 20ms;
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignIn());
        KeepConversationWindowsApart(*Client);
        ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(Page.Id); }));
    }

    void TearDown() override
    {
        CloseWindows();
        Client->Logout();
        Client.reset();
    }

    bool SignIn() { return Client->Logined() || SignInAs(*Client, QStringLiteral("test02")); }

    // A hook connection of its own for each use: the server drops an idle one, and a restart
    // ends it.
    HookConnection *Hooks()
    {
        FHooks = std::make_unique<HookConnection>(Server.Port());
        return FHooks->Connected() ? FHooks.get() : nullptr;
    }

    // The next ACount requests named AName are refused by the server.
    bool FailNext(const char *AName, int ACount = 1)
    {
        return Hooks()->FailRequests(QString::fromLatin1(AName), ACount);
    }

    void CloseWindows()
    {
        KeepConversationWindowsApart(*Client);
        // A window that alone holds a message asks before it goes: the answer lets it go.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<TfrmMessageBox *>(ShowingModal()))
                box->SetModalResult(mrYes);
        });
        answer.start(5);
        ClosePageControlForms();
        CloseAllChatForms();
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        CloseMyDeviceForm();
        CloseAllWebVisitorChatForms();
        CloseAllSMSChatForms();
        CloseAllMultiSendForms();
        QCoreApplication::processEvents();
    }

    // ---- the windows ----

    TWindow OpenChat(qint32 APeer, bool ACombined)
    {
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(ACombined);
        OpenChatForm(APeer, false);
        return Ready(FindChatForm(APeer));
    }

    TWindow OpenMultiSend(bool ASMS)
    {
        if (ASMS)
            OpenMultiSendForm(QStringLiteral("群发短信"),
                              QStringLiteral("没有手机号码的用户，将不会被添加"), QString(),
                              QString::number(SunEntry()), QStringLiteral("SendSMS"));
        else
            OpenMultiSendForm(QStringLiteral("群发即时消息"),
                              QStringLiteral("请输入即时消息内容:"), QString::number(test01),
                              QString(), QStringLiteral("SendMessage"));
        return Ready(MultiSendForms().value(0));
    }

    qint32 SunEntry()
    {
        const TAddrLstNode_Item *entry =
            Client->AddressListManager()->FindItemByActualName(QStringLiteral("孙工"), 0);
        return entry ? entry->ItemId() : 0;
    }

    // ---- what the receivers get ----

    // The one-to-one messages with this text that the server holds for the user: what a client
    // of the user gets at its next sign-in, asked on a connection of its own.
    int HeldFor(const QString &AUser, const QString &AText)
    {
        RawClient receiver(Server.Port(), AUser);
        if (!receiver.SignedIn())
            return -1;
        receiver.Send(Request(QStringLiteral("Chat.GetOfflineMessages"), {}));
        if (!receiver.Sync())
            return -1;
        return Count(receiver.All(QStringLiteral("Server:ReceivedMessage")), AText);
    }

    // The messages of a group or room with this text, as one of its members (test01) has them
    // synchronised.
    int HeldInTeam(bool ARoom, const QString &AText)
    {
        RawClient member(Server.Port(), QStringLiteral("test01"));
        if (!member.SignedIn())
            return -1;
        member.Send(ARoom ? Request(QStringLiteral("RoomChat.GetRoomSynchronizeMessages"),
                                    {{QStringLiteral("roomid"), room201}})
                          : Request(QStringLiteral("GroupChat.GetGroupSynchronizeMessages"),
                                    {{QStringLiteral("groupid"), group102}}));
        if (!member.Sync())
            return -1;
        return Count(member.All(ARoom ? QStringLiteral("Server:ReceivedSynchronizeRoomMessage")
                                      : QStringLiteral("Server:ReceivedSynchronizeGroupMessage")),
                     AText);
    }

    int SentSMSCount(const QString &ANumber, const QString &AText)
    {
        HookConnection *hooks = Hooks();
        return hooks ? int(SentSMS(*hooks, QStringLiteral("test02")).count(ANumber + u':' + AText))
                     : -1;
    }

    static int Count(const std::vector<std::unique_ptr<TBitDocument>> &ADocs, const QString &AText)
    {
        return int(std::count_if(ADocs.begin(), ADocs.end(), [&](const auto &ADoc) {
            return ADoc->GetString(u"content") == AText;
        }));
    }

    // The row of one window of the table.
    struct TRow {
        const char *Name;
        std::function<TWindow()> Open;
        // What its receiver gets of a text.
        std::function<int(const QString &)> Got;
        // The history file its messages are kept in first (none for the visitor's replies,
        // which the server keeps).
        std::optional<TDatabaseManager::TDBFile> File;
        TContentKind Limit;
        TTold SignedOut;
        TTold Refused;
        TTold FullDisk;
        // Makes the server refuse the next message of this window, and what the window then
        // says under it (nothing more than the resend link where empty).
        std::function<bool()> Refuse;
        const char *RefusedNote;
    };

    std::vector<TRow> Rows()
    {
        const auto held = [this](const char *AUser) {
            return [this, AUser](const QString &AText) {
                return HeldFor(QString::fromLatin1(AUser), AText);
            };
        };
        const auto failNext = [this](const char *AName) {
            return [this, AName] { return FailNext(AName); };
        };
        return {
            // test03 black-lists test02: the client learns it at once and refuses the message.
            {"one-to-one", [this] { return OpenChat(test03, false); }, held("test03"),
             TDatabaseManager::dbMessages, TContentKind::Chat, tdWaits, tdResendLink, tdResendLink,
             [this] {
                 RawClient blocker(Server.Port(), QStringLiteral("test03"));
                 return blocker.SignedIn()
                        && blocker.Code(Request(QStringLiteral("Contacts.MoveToBlackList"),
                                                {{QStringLiteral("contactid"), test02}}))
                               == 0
                        && Until([&] {
                               return Client->WhoMoveMeToBlackList().contains(
                                   QString::number(test03));
                           });
             },
             ""},
            {"combined", [this] { return OpenChat(test01, true); }, held("test01"),
             TDatabaseManager::dbMessages, TContentKind::Chat, tdWaits, tdResendLink, tdResendLink,
             failNext("Chat.SendMessage"), ""},
            {"group",
             [this] {
                 OpenGroupChatForm(group102);
                 return Ready<TfrmTeamChat>(FindGroupChatForm(group102));
             },
             [this](const QString &AText) { return HeldInTeam(false, AText); },
             TDatabaseManager::dbGroupMessages, TContentKind::Chat, tdWaits, tdResendLink,
             tdResendLink, failNext("GroupChat.SendGroupMessage"), "服务器未能完成该操作"},
            {"room",
             [this] {
                 OpenRoomChatForm(room201);
                 return Ready<TfrmTeamChat>(FindRoomChatForm(room201));
             },
             [this](const QString &AText) { return HeldInTeam(true, AText); },
             TDatabaseManager::dbRoomMessages, TContentKind::Chat, tdWaits, tdResendLink,
             tdResendLink, failNext("RoomChat.SendRoomMessage"), "服务器未能完成该操作"},
            {"multi-send", [this] { return OpenMultiSend(false); }, held("test01"),
             TDatabaseManager::dbMessages, TContentKind::Chat, tdBox, tdNamed, tdBox,
             failNext("Chat.SendMessage"), "服务器未能完成该操作"},
            {"SMS",
             [this] {
                 OpenSMSChatForm(SunEntry());
                 return Ready(FindSMSChatForm(SunEntry()));
             },
             [this](const QString &AText) { return SentSMSCount(SunNumber, AText); },
             TDatabaseManager::dbSMSChatMsgs, TContentKind::SMS, tdBox, tdResendLink, tdResendLink,
             failNext("Chat.SendSMS"), "服务器未能完成该操作"},
            {"multi-send SMS", [this] { return OpenMultiSend(true); },
             [this](const QString &AText) { return SentSMSCount(SunNumber, AText); },
             TDatabaseManager::dbSMSChatMsgs, TContentKind::SMS, tdBox, tdNamed, tdNamed,
             failNext("Chat.SendSMS"), "孙工：短信没有发出"},
            {"my devices",
             [] {
                 OpenMyDeviceForm();
                 return Ready(FindMyDeviceForm());
             },
             held("test02"), TDatabaseManager::dbMessages, TContentKind::Chat, tdWaits,
             tdResendLink, tdResendLink, failNext("Chat.SendMessage"), ""},
            {"visitor",
             [this] {
                 OpenWebVisitorChatForm(Page.Id);
                 return Ready(FindWebVisitorChatForm(Page.Id));
             },
             [this](const QString &AText) {
                 return int(Page.Messages().count(QStringLiteral("staff:") + AText));
             },
             std::nullopt, TContentKind::WebVisitor, tdBox, tdResendLink, tdResendLink,
             failNext("WebVisitors.MessageToWebVisitor"), "服务器未能完成该操作"},
        };
    }

    // Types the text and sends it with the window's button; the sentence of the message box
    // the send showed, if any (answered with OK).
    QString TypeAndSend(const TWindow &AWindow, const QString &AText)
    {
        if (!AText.isEmpty())
            Type(AWindow.Box, AText);
        // The box, when one comes, comes while the click runs: it is watched for only then.
        QString told;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<TfrmMessageBox *>(ShowingModal())) {
                told = box->Text();
                box->SetModalResult(mrOK);
            }
        });
        watch.start(5);
        AWindow.Send();
        return told;
    }

    // The text goes again as the window offers it: its resend link, or the send button once
    // more with the text in the box. The receiver then has it exactly once, and the window
    // shows it as sent.
    void SendAgain(const TRow &ARow, const TWindow &AWindow, const QString &AText, TTold ATold)
    {
        if (ATold == tdResendLink || ATold == tdNamed) {
            ASSERT_TRUE(ClickResend(AWindow.View, AText));
        } else if (ATold != tdWaits) {
            EXPECT_EQ(
                TypeAndSend(AWindow, AWindow.Box->toPlainText().isEmpty() ? AText : QString()),
                QString());
        }
        EXPECT_TRUE(Until([&] { return ARow.Got(AText) == 1; })) << ARow.Got(AText);
        EXPECT_TRUE(Until([&] {
            const TShown shown = Shown(AWindow.View, AText);
            return shown.Sent == 1 && shown.NotSent + shown.Waiting == 0;
        }));
        EXPECT_EQ(ARow.Got(AText), 1);
    }

    // Told at once as the window tells: the box's sentence, the entry with its resend link,
    // or the recipient named under the text (ANote, which every note-telling window shows);
    // nothing of it shown as sent but the multi-send windows' one line of the text.
    void ExpectTold(const TWindow &AWindow, const QString &AText, TTold ATold,
                    const QString &ABoxText, const QString &ANote)
    {
        if (ATold == tdBox) {
            EXPECT_FALSE(ABoxText.isEmpty());
            EXPECT_EQ(AWindow.Box->toPlainText(), AText);
            EXPECT_EQ(Shown(AWindow.View, AText).Sent, 0);
            return;
        }
        if (ATold == tdResendLink) {
            EXPECT_TRUE(ABoxText.isEmpty()) << ABoxText.toStdString();
            EXPECT_TRUE(Until([&] { return Shown(AWindow.View, AText).NotSent == 1; }))
                << Shown(AWindow.View, AText).NotSent;
            EXPECT_EQ(Shown(AWindow.View, AText).Sent, 0);
        }
        if (ATold == tdWaits) {
            EXPECT_TRUE(ABoxText.isEmpty()) << ABoxText.toStdString();
            EXPECT_TRUE(Until([&] { return Shown(AWindow.View, AText).Waiting == 1; }))
                << Shown(AWindow.View, AText).Waiting;
            EXPECT_EQ(Shown(AWindow.View, AText).Sent + Shown(AWindow.View, AText).NotSent, 0);
        }
        if (!ANote.isEmpty()) {
            EXPECT_TRUE(Until([&] {
                return !Shown(AWindow.View, AText).Notes.filter(ANote).isEmpty();
            })) << Shown(AWindow.View, AText).Notes.join(u'|').toStdString();
        }
    }

    static inline TDialogWizard *Wizard = nullptr;
    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--multi-session"), QStringLiteral("--data"),
                       Home.FilePath(QStringLiteral("server.db"))}};
    VisitorPage Page{Server.ServicePort(QStringLiteral("http"))};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<HookConnection> FHooks;
};

} // namespace

// Signed out (a broken connection): a window with a history keeps the message waiting for the
// connection, and the next sign-in sends it; the others say so and keep the text in the box,
// and the button sends it once signed in. Either way it goes once.
TEST_F(SendResults, SignedOut)
{
    for (const TRow &row : Rows()) {
        SCOPED_TRACE(row.Name);
        const TWindow window = row.Open();
        ASSERT_TRUE(window.Form);
        const QString text = QStringLiteral("离线 ") + QString::fromLatin1(row.Name);
        Client->Logout();
        const QString counted = RepliesCounted(window);
        const QString told = TypeAndSend(window, text);
        EXPECT_EQ(RepliesCounted(window), counted);
        ExpectTold(window, text, row.SignedOut, told, QString());
        if (row.SignedOut == tdBox) {
            EXPECT_TRUE(told.startsWith(QStringLiteral("未登录"))) << told.toStdString();
        }
        EXPECT_EQ(row.Got(text), 0);
        ASSERT_TRUE(SignIn());
        SendAgain(row, window, text, row.SignedOut);
        CloseWindows();
    }
}

// Longer than the server takes: every window refuses it before anything is shown or sent,
// saying how long it is, and keeps the text. No window can send more; the server itself
// refuses, never cuts, what is longer (an SMS and a visitor's reply sent past the windows).
TEST_F(SendResults, OverTheServersLimit)
{
    for (const TRow &row : Rows()) {
        SCOPED_TRACE(row.Name);
        const TWindow window = row.Open();
        ASSERT_TRUE(window.Form);
        const QString head = QString::fromLatin1(row.Name) + u' ';
        const QString text = head + QString(MaxContentLength(row.Limit) + 1 - head.size(), u'长');
        const QString told = TypeAndSend(window, text);
        EXPECT_EQ(told, ContentTooLongText(row.Limit, text));
        EXPECT_TRUE(told.contains(QString::number(text.size()))) << told.toStdString();
        EXPECT_EQ(window.Box->toPlainText(), text);
        const TShown shown = Shown(window.View, text);
        EXPECT_EQ(shown.Sent + shown.NotSent, 0);
        EXPECT_EQ(row.Got(text), 0);
        CloseWindows();
    }

    RawClient raw(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(raw.SignedIn());
    const QString sms(604, u'短');
    EXPECT_NE(raw.Code(Request(QStringLiteral("Chat.SendSMS"),
                               {{QStringLiteral("userid"), 0},
                                {QStringLiteral("number"), SunNumber},
                                {QStringLiteral("content"), sms},
                                {QStringLiteral("msgid"), QStringLiteral("raw-sms")}})),
              0);
    EXPECT_EQ(SentSMSCount(SunNumber, sms.left(500)), 0);
    const QString reply(4001, u'回');
    EXPECT_NE(raw.Code(Request(
                  QStringLiteral("WebVisitors.MessageToWebVisitor"),
                  {{QStringLiteral("visitorid"), Page.Id}, {QStringLiteral("content"), reply}})),
              0);
    EXPECT_FALSE(Page.Messages().join(u'|').contains(QStringLiteral("回回回")));
}

// The server refuses the message after it left (the receiver black-listed the sender, the
// server failed it, the SMS allowance the server counts is spent): told at once, shown as not
// sent; once the refusal is gone, the resend goes once.
TEST_F(SendResults, RefusedByTheServer)
{
    for (const TRow &row : Rows()) {
        SCOPED_TRACE(row.Name);
        const TWindow window = row.Open();
        ASSERT_TRUE(window.Form);
        const QString text = QStringLiteral("拒收 ") + QString::fromLatin1(row.Name);
        ASSERT_TRUE(row.Refuse());
        const QString counted = RepliesCounted(window);
        const QString told = TypeAndSend(window, text);
        ExpectTold(window, text, row.Refused, told, QString::fromUtf8(row.RefusedNote));
        EXPECT_EQ(row.Got(text), 0);
        EXPECT_EQ(RepliesCounted(window), counted);
        WindowShot(window.Form, window.View,
                   QStringLiteral("refused-") + QString::fromLatin1(row.Name).replace(u' ', u'-'));
        // A black-listed message shows once, with one resend link, and is held once for it.
        if (row.Name == std::string_view("one-to-one")) {
            EXPECT_EQ(FindChatForm(test03)->StoredMessageCount(), 1);
            EXPECT_EQ(Shown(window.View, text).NotSent, 1);
        } else {
            SendAgain(row, window, text, row.Refused);
        }
        CloseWindows();
    }
}

// The disk is full and the server stops, takes nothing more and is killed: a message the
// history cannot keep does not go and is told at once; an SMS or a reply that went without an
// answer is told once the connection is gone. With room again and the server back, each goes
// exactly once.
TEST_F(SendResults, FullDiskAndTheConnectionDroppedBeforeTheServerTookIt)
{
    for (const TRow &row : Rows()) {
        SCOPED_TRACE(row.Name);
        const TWindow window = row.Open();
        ASSERT_TRUE(window.Form);
        // Pages of its own: the file would have to grow.
        const QString text = QStringLiteral("满盘 ") + QString::fromLatin1(row.Name)
                             + QString(row.Limit == TContentKind::SMS ? 200 : 3000, u'字');
        TDatabaseManager *history = Client->DatabaseManager();
        if (row.File)
            history->LimitFileGrowthForTest(*row.File, 0);
        Server.Pause();
        const QString told = TypeAndSend(window, text);
        // What the history could not keep is told before the connection goes.
        if (row.FullDisk == tdBox) {
            EXPECT_TRUE(told.contains(QStringLiteral("未能发送"))) << told.toStdString();
        } else if (row.File && row.File != TDatabaseManager::dbSMSChatMsgs) {
            EXPECT_TRUE(Until([&] {
                return Shown(window.View, text).NotSent == 1
                       && Conversation::Unsaved(window.Form) == 1;
            }));
        }
        Server.Kill();
        ASSERT_TRUE(Until([&] { return !Client->Logined(); }));
        const QString dropped = QStringLiteral("连接已断开");
        ExpectTold(window, text, row.FullDisk, told,
                   row.File == TDatabaseManager::dbSMSChatMsgs || !row.File ? dropped : QString());
        // The sign-out closed the history with its cap: opened again, it has room.
        ASSERT_TRUE(Server.Restart());
        ASSERT_TRUE(SignIn());
        EXPECT_EQ(row.Got(text), 0);
        SendAgain(row, window, text, row.FullDisk);
        if (row.File && row.File != TDatabaseManager::dbSMSChatMsgs) {
            EXPECT_EQ(Conversation::Unsaved(window.Form), 0);
        }
        CloseWindows();
    }
}
