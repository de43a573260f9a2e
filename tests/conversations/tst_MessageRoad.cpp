// A message is one thing with one state. Every kind of message test02 sends from its window
// (one-to-one, group, room, the own devices, a web visitor, an SMS, a multi-send row) with
// each of its parts (text, picture), through every way it can go wrong on its road (the server
// refuses it, the client's disk is full, the server's disk is full, a silent cut, a reset,
// signed out): the window shows one bubble in one state with one reason (on its way, waiting
// for the connection, sent, not sent with one resend link), and the resend, or the next
// sign-in for a message that waits, brings the whole message to its receiver exactly once,
// every picture with it. Where a cell makes no sense it says why in the table. A file sent
// from a window travels on a road of its own (a transfer or a share, with a row that tells its
// fate): it is no part of a typed message and no cell here. Shots land in
// build/shots/conversations/road-*.png.
#include "ConversationTestKit.h"

#include "common/Forwarder.h"
#include "common/FreshHome.h"
#include "common/FullDisk.h"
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
#include "UI/MessageBox.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "conversations/ConversationForms.h"
#include "conversations/MultiSendFrm.h"
#include "conversations/MyDevicesFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/TCPClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/WebVisitors.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 group102 = 102;
constexpr qint32 room201 = 201;
const QString SunNumber = QStringLiteral("13900000005"); // the entry 孙工

enum TKindId { kdChat, kdGroup, kdRoom, kdDevices, kdVisitor, kdSMS, kdMultiSend };
enum TPart { ptText, ptPicture };
enum TWay { wyRefused, wyClientDiskFull, wyServerDiskFull, wySilentCut, wyReset, wySignedOut };

const char *const KindNames[] = {"one-to-one", "group", "room",      "my-devices",
                                 "visitor",    "sms",   "multi-send"};
const char *const PartNames[] = {"text", "picture"};
const char *const WayNames[] = {"refused", "client-disk-full", "server-disk-full", "silent-cut",
                                "reset",   "signed-out"};

// What a cell comes to before it is put right.
enum TEnd {
    enNotSent,    // one bubble, not sent, its reason and one resend link; the link sends it
    enWaiting,    // one bubble waiting for the connection; the next sign-in sends it
    enSentAnyway, // nothing on the road fails for this kind (no local write): sent at once
    enBox,        // refused before it became a message: a box says why, the text stays; sent again
                  // by the button once signed in
};

// The table. Each cell: what the window shows, and the words its reason holds.
struct TCell {
    TEnd End;
    const char *Words; // a part of the reason (empty: any)
};

// Why a cell is not run.
const char *NotACell(TKindId AKind, TPart APart, TWay AWay)
{
    if (APart == ptPicture && (AKind == kdVisitor || AKind == kdSMS || AKind == kdMultiSend))
        return "its window takes no pictures (text and emotions only)";
    (void)AWay;
    return nullptr;
}

TCell Expected(TKindId AKind, TPart APart, TWay AWay)
{
    const bool history =
        AKind == kdChat || AKind == kdGroup || AKind == kdRoom || AKind == kdDevices;
    switch (AWay) {
    case wyRefused:
        return {enNotSent, APart == ptPicture ? "图片没有发出" : "服务器未能完成该操作"};
    case wyClientDiskFull:
        if (APart == ptPicture)
            return {enNotSent, "图片未能保存到本机"};
        // The history cannot keep a message: it does not go, and only the window holds it.
        if (history)
            return {enNotSent, "未能保存到本机"};
        // Multi-send keeps each row in its recipient's history: none could be kept.
        if (AKind == kdMultiSend)
            return {enBox, "未能发送给"};
        // A reply to a visitor is kept by the server only; an SMS's log is written once the
        // server took it, and one the log could not keep is said under it.
        return {enSentAnyway, ""};
    case wyServerDiskFull:
        return {enNotSent, "服务器的磁盘空间已满"};
    case wySilentCut:
    case wyReset:
        // A message with a history waits and goes by itself; an SMS or a reply may have
        // reached the server, and says so.
        if (history || AKind == kdMultiSend)
            return {enWaiting, "等待连接"};
        return {enNotSent, "可能没有送达"};
    case wySignedOut:
        if (history)
            return {enWaiting, "等待连接"};
        return {enBox, "未登录"};
    }
    return {enNotSent, ""};
}

QString Json(const QString &AText)
{
    return QString::fromUtf8(
               QJsonDocument::fromVariant(QVariantList{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// The own bubbles of a view whose text holds AText, each as its state, its state line's text
// and its resend links; and the page's notes.
struct TBubbles {
    QStringList States;
    QStringList Texts;
    int ResendLinks = 0;
    int Notes = 0;
    bool Read = false;
};

TBubbles Bubbles(TRyDcefChatBox *AView, const QString &AText)
{
    const QVariantList found =
        Evaluate(AView, QStringLiteral("(function(t){var s=[],x=[],r=0;"
                                       "document.querySelectorAll('.receiver').forEach("
                                       "function(e){var b=e.querySelector('.content_text');"
                                       "if(!b||b.textContent.indexOf(t)<0)return;"
                                       "s.push(e.getAttribute('data-state')||'');"
                                       "var l=e.querySelector('.send-state');"
                                       "x.push(l?l.textContent:'');"
                                       "r+=e.querySelectorAll('.resend:not([data-disabled])')"
                                       ".length;});"
                                       "return [s,x,r,document.querySelectorAll('.hint')"
                                       ".length];})(%1)")
                            .arg(Json(AText)))
            .toList();
    if (found.size() != 4)
        return {};
    return {found[0].toStringList(), found[1].toStringList(), found[2].toInt(), found[3].toInt(),
            true};
}

// The titles of the pictures in the own bubble whose text holds AText: a picture still
// loading says so in its title, one that failed is marked so.
QStringList PictureTitles(TRyDcefChatBox *AView, const QString &AText)
{
    return Evaluate(AView, QStringLiteral("(function(t){var x=[];"
                                          "document.querySelectorAll('.receiver').forEach("
                                          "function(e){var b=e.querySelector('.content_text');"
                                          "if(!b||b.textContent.indexOf(t)<0)return;"
                                          "b.querySelectorAll('img[title]').forEach("
                                          "function(i){x.push(i.title+(i.classList.contains("
                                          "'failed')?' (failed)':''));});});"
                                          "return x;})(%1)")
                               .arg(Json(AText)))
        .toStringList();
}

bool ClickResend(TRyDcefChatBox *AView, const QString &AText)
{
    return Evaluate(AView, QStringLiteral("(function(t){var l=null;"
                                          "document.querySelectorAll('.receiver').forEach("
                                          "function(e){var b=e.querySelector('.content_text');"
                                          "var r=e.querySelector('.resend');"
                                          "if(b&&r&&b.textContent.indexOf(t)>=0)l=r;});"
                                          "if(!l)return false;l.click();return true;})(%1)")
                               .arg(Json(AText)))
        .toBool();
}

// One window open with its page ready.
struct TWindow {
    QWidget *Form = nullptr;
    TRyDcefChatBox *View = nullptr;
    TRyRichEdit *Box = nullptr;
    TChatInput *Input = nullptr;
    std::function<void()> Send;
};

template <typename Form> TWindow Ready(Form *AForm)
{
    if (!AForm || !Until([&] { return AForm->ChatBox->HasInitWebBrowser(); }, 30s))
        return {};
    return {AForm, AForm->ChatBox, AForm->edtInputBox, AForm->Input(),
            [AForm] { AForm->btnSend->Click(); }};
}

// A picture of the person's own, outside the program's folders.
QString WritePicture(const QTemporaryDir &ADir, int AIndex)
{
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv((AIndex * 37) % 360, 200, 200));
    QPainter(&picture).drawText(4, 20, QString::number(AIndex));
    const QString file = ADir.filePath(QStringLiteral("picture-%1.png").arg(AIndex));
    return picture.save(file) ? file : QString();
}

class MessageRoad : public ::testing::TestWithParam<std::tuple<TKindId, TPart, TWay>> {
protected:
    static void SetUpTestSuite()
    {
        Wizard = new TDialogWizard();
        DialogWizard = Wizard;
        RegisterConversationForms(*Wizard);
        // The page shows a file of the signed-in user's folders only, as in the program.
        InstallLocalSchemeUserFolders();
    }
    static void TearDownTestSuite()
    {
        DialogWizard = nullptr;
        delete Wizard;
    }

    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        if (!ServerDisk.Mounted())
            GTEST_SKIP() << "no disk of its own: " << ServerDisk.Error().toStdString();
        Server = std::make_unique<TestServer>(
            QStringList{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                        QStringLiteral("--multi-session"), QStringLiteral("--heartbeat-ms"),
                        QStringLiteral("100"), QStringLiteral("--data"),
                        ServerDisk.FilePath(QStringLiteral("server.db"))});
        ASSERT_TRUE(Server->Started());
        Cut = std::make_unique<Forwarder>(Server->Port());
        ASSERT_TRUE(Cut->Listening());
        Page = std::make_unique<VisitorPage>(Server->ServicePort(QStringLiteral("http")));
        TfrmChat::Timings().LoadingDelay = 50;
        TfrmTeamChat::Timings().LoadingDelay = 50;
        ASSERT_TRUE(Hooks()->Request("Test.SetSMSLimit", [](TBitNode *ARoot) {
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue("test02");
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smstotal")->SetValue(100);
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smsdaylimit")->SetValue(0);
        }));
        ASSERT_TRUE(Page->Begin());
        Client = std::make_unique<TGlobalClient>();
        Client->ChatManager()->Timings().StoredMessageInterval = 20ms;
        // A connection silent for three seconds is taken as lost (the server's heartbeats
        // come every 100 ms).
        Client->MainCmdSocket()->SetManageTick(20ms);
        Client->MainCmdSocket()->SetServerSilenceLimit(150);
        PointAtServer(*Client, Cut->Port());
        ASSERT_TRUE(SignIn());
        KeepConversationWindowsApart(*Client);
        ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(Page->Id); }));
    }

    void TearDown() override
    {
        if (!Client)
            return;
        Cut->Thaw();
        CloseWindows();
        Client->Logout();
        Client.reset();
    }

    bool SignIn() { return Client->Logined() || SignInAs(*Client, QStringLiteral("test02")); }

    HookConnection *Hooks()
    {
        FHooks = std::make_unique<HookConnection>(Server->Port());
        return FHooks->Connected() ? FHooks.get() : nullptr;
    }

    bool FailNext(const QString &AName) { return Hooks()->FailRequests(AName); }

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
        CloseAllChatForms();
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        CloseMyDeviceForm();
        CloseAllWebVisitorChatForms();
        CloseAllSMSChatForms();
        CloseAllMultiSendForms();
        QCoreApplication::processEvents();
    }

    qint32 SunEntry()
    {
        const TAddrLstNode_Item *entry =
            Client->AddressListManager()->FindItemByActualName(QStringLiteral("孙工"), 0);
        return entry ? entry->ItemId() : 0;
    }

    TWindow Open(TKindId AKind)
    {
        switch (AKind) {
        case kdChat:
            OpenChatForm(test01, false);
            return Ready(FindChatForm(test01));
        case kdGroup:
            OpenGroupChatForm(group102);
            return Ready<TfrmTeamChat>(FindGroupChatForm(group102));
        case kdRoom:
            OpenRoomChatForm(room201);
            return Ready<TfrmTeamChat>(FindRoomChatForm(room201));
        case kdDevices:
            OpenMyDeviceForm();
            return Ready(FindMyDeviceForm());
        case kdVisitor:
            OpenWebVisitorChatForm(Page->Id);
            return Ready(FindWebVisitorChatForm(Page->Id));
        case kdSMS:
            OpenSMSChatForm(SunEntry());
            return Ready(FindSMSChatForm(SunEntry()));
        case kdMultiSend: {
            OpenMultiSendForm(QStringLiteral("群发即时消息"),
                              QStringLiteral("请输入即时消息内容:"), QString::number(test01),
                              QString(), QStringLiteral("SendMessage"));
            TfrmMultiSend *form = MultiSendForms().value(0);
            if (!form || !Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s))
                return {};
            return {form, form->ChatBox, form->edtInputBox, nullptr,
                    [form] { form->btnSend->Click(); }};
        }
        }
        return {};
    }

    // The request that carries the part to the server.
    static QString RequestOf(TKindId AKind, TPart APart)
    {
        if (APart == ptPicture)
            return AKind == kdGroup  ? QStringLiteral("GroupChat.UploadGroupSuperObject")
                   : AKind == kdRoom ? QStringLiteral("RoomChat.UploadRoomSuperObject")
                                     : QStringLiteral("Chat.UploadSuperObject");
        switch (AKind) {
        case kdGroup:
            return QStringLiteral("GroupChat.SendGroupMessage");
        case kdRoom:
            return QStringLiteral("RoomChat.SendRoomMessage");
        case kdVisitor:
            return QStringLiteral("WebVisitors.MessageToWebVisitor");
        case kdSMS:
            return QStringLiteral("Chat.SendSMS");
        default:
            return QStringLiteral("Chat.SendMessage");
        }
    }

    // ---- what the receiver gets ----

    // The contents holding AText that the receiver of the kind has, as its synchronisation
    // brings them (a one-to-one message, the own devices' too, whether delivered or not).
    QStringList Received(TKindId AKind, const QString &AText)
    {
        QStringList found;
        if (AKind == kdVisitor) {
            for (const QString &shown : Page->Messages()) {
                if (shown.startsWith(QStringLiteral("staff:")) && shown.contains(AText))
                    found << shown;
            }
            return found;
        }
        if (AKind == kdSMS) {
            for (const QString &sms : SentSMS(*Hooks(), QStringLiteral("test02"))) {
                if (sms.startsWith(SunNumber + u':') && sms.contains(AText))
                    found << sms;
            }
            return found;
        }
        const bool team = AKind == kdGroup || AKind == kdRoom;
        RawClient receiver(Server->Port(), AKind == kdDevices ? QStringLiteral("test02")
                                                              : QStringLiteral("test01"));
        if (!receiver.SignedIn())
            return {QStringLiteral("(no sign-in)")};
        QString push;
        if (team) {
            receiver.Send(AKind == kdRoom
                              ? Request(QStringLiteral("RoomChat.GetRoomSynchronizeMessages"),
                                        {{QStringLiteral("roomid"), room201}})
                              : Request(QStringLiteral("GroupChat.GetGroupSynchronizeMessages"),
                                        {{QStringLiteral("groupid"), group102}}));
            push = AKind == kdRoom ? QStringLiteral("Server:ReceivedSynchronizeRoomMessage")
                                   : QStringLiteral("Server:ReceivedSynchronizeGroupMessage");
        } else {
            receiver.Send(Request(QStringLiteral("Chat.GetSynchronizeMessagesBySID"),
                                  {{QStringLiteral("lastmsgid"), 0}}));
            push = QStringLiteral("Server:ReceivedSynchronizeMessage");
        }
        if (!receiver.Sync())
            return {QStringLiteral("(no answer)")};
        for (const auto &message : receiver.All(push)) {
            const QString content = message->GetString(u"content");
            if (!content.contains(AText))
                continue;
            found << content;
            // Every picture of it can be fetched by the receiver.
            static const QRegularExpression code(
                QStringLiteral("\\[Msg_Image\\].*?\\[/Msg_Image\\]"));
            for (const QRegularExpressionMatch &picture : code.globalMatch(content)) {
                if (!PictureThere(AKind, message->GetString(u"msgid"), picture.captured(0)))
                    found << QStringLiteral("(picture missing)");
            }
        }
        return found;
    }

    bool PictureThere(TKindId AKind, const QString &AMsgId, const QString &ACode)
    {
        const char *idNode = AKind == kdGroup ? "groupid" : AKind == kdRoom ? "roomid" : "from";
        const QString name = AKind == kdGroup
                                 ? QStringLiteral("GroupChat.DownloadGroupSuperObject")
                             : AKind == kdRoom ? QStringLiteral("RoomChat.DownloadRoomSuperObject")
                                               : QStringLiteral("Chat.DownloadSuperObject");
        const qint32 receiver = AKind == kdDevices ? 10002 : test01;
        const auto reply =
            SubCmdExchange(Server->ServicePort(QStringLiteral("subcmd")), name, [&](TBitNode *r) {
                TBitDocument::CreateNode<TBitNode_Int32>(r, "userid")->SetValue(receiver);
                TBitDocument::CreateNode<TBitNode_Int32>(r, idNode)->SetValue(
                    AKind == kdGroup  ? group102
                    : AKind == kdRoom ? room201
                                      : 10002);
                TBitDocument::CreateNode<TBitNode_String>(r, "msgid")->SetValue(AMsgId);
                TBitDocument::CreateNode<TBitNode_String>(r, "superobjectcode")->SetValue(ACode);
            });
        if (!reply || reply->GetInt32(u"errorcode", -100) != 0)
            return false;
        QByteArray plain;
        QString error;
        return InflateBounded(reply->GetBinary(u"superobjectdata"), MaxInflatedSize, &plain,
                              &error)
               && QImage::fromData(plain).width() == 48;
    }

    static inline TDialogWizard *Wizard = nullptr;
    FreshHome Home;
    FullDisk ServerDisk{64 << 20};
    std::unique_ptr<TestServer> Server;
    std::unique_ptr<Forwarder> Cut;
    std::unique_ptr<VisitorPage> Page;
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<HookConnection> FHooks;
    QTemporaryDir Pictures;
};

// Types the text (and puts the picture in) and sends it with the window's button; the
// sentence of the message box the send showed, if any (answered with OK).
QString TypeAndSend(const TWindow &AWindow, const QString &AText, const QString &APicture)
{
    Type(AWindow.Box, AText);
    if (!APicture.isEmpty())
        AWindow.Input->InsertImage(APicture);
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

} // namespace

TEST_P(MessageRoad, OneBubbleOneStateAndTheWholeMessageOnce)
{
    const auto [kind, part, way] = GetParam();
    if (const char *why = NotACell(kind, part, way))
        GTEST_SKIP() << why;
    const TCell cell = Expected(kind, part, way);
    const TWindow window = Open(kind);
    ASSERT_TRUE(window.Form);
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QLatin1String(KindNames[kind]), QLatin1String(PartNames[part]),
                                  QLatin1String(WayNames[way]));
    // A text of its own pages where the history must grow to keep it.
    QString text = QStringLiteral("路 ") + name;
    if (way == wyClientDiskFull && part == ptText)
        text += QString(kind == kdSMS ? 200 : 3000, u'字');
    const QString picture = part == ptPicture ? WritePicture(Pictures, int(way) * 10 + kind) : "";
    ASSERT_TRUE(part == ptText || !picture.isEmpty());

    // ---- the way it goes wrong ----
    std::unique_ptr<FullDisk> clientDisk;
    TDatabaseManager *history = Client->DatabaseManager();
    const std::optional<TDatabaseManager::TDBFile> file =
        kind == kdGroup     ? std::optional(TDatabaseManager::dbGroupMessages)
        : kind == kdRoom    ? std::optional(TDatabaseManager::dbRoomMessages)
        : kind == kdSMS     ? std::optional(TDatabaseManager::dbSMSChatMsgs)
        : kind == kdVisitor ? std::nullopt
                            : std::optional(TDatabaseManager::dbMessages);
    switch (way) {
    case wyRefused:
        ASSERT_TRUE(FailNext(RequestOf(kind, part)));
        break;
    case wyClientDiskFull:
        if (part == ptPicture) {
            const QString folder = Client->CurrentUser()->GetUserPath_ChatFiles();
            ASSERT_TRUE(QDir().mkpath(folder));
            clientDisk = std::make_unique<FullDisk>(1 << 20, folder);
            if (!clientDisk->Mounted())
                GTEST_SKIP() << "no disk of its own: " << clientDisk->Error().toStdString();
            clientDisk->Fill();
        } else if (file) {
            history->LimitFileGrowthForTest(*file, 0);
        }
        break;
    case wyServerDiskFull:
        ServerDisk.Fill();
        ASSERT_TRUE(Hooks()->Request("Test.EmptyJournal"));
        break;
    case wySilentCut:
    case wyReset:
        Cut->Freeze();
        break;
    case wySignedOut:
        Client->Logout();
        break;
    }

    const QString told = TypeAndSend(window, text, picture);
    if (way == wyReset) {
        Cut->Reset();
    }
    if (way == wySilentCut || way == wyReset) {
        ASSERT_TRUE(Until([&] { return !Client->Logined(); }, 60s));
    }

    // ---- one bubble, one state, one reason ----
    const auto settled = [&](const QString &AState) {
        const TBubbles b = Bubbles(window.View, text);
        return b.Read && b.States == QStringList{AState};
    };
    TBubbles shown;
    switch (cell.End) {
    case enNotSent:
    case enWaiting: {
        // Told on the bubble only; a message that will not go by itself offers one resend.
        const bool notSent = cell.End == enNotSent;
        EXPECT_TRUE(told.isEmpty()) << told.toStdString();
        ASSERT_TRUE(Until([&] {
            return settled(notSent ? QStringLiteral("notsent") : QStringLiteral("waiting"));
        })) << Bubbles(window.View, text).States.join(u',').toStdString();
        shown = Bubbles(window.View, text);
        EXPECT_EQ(shown.ResendLinks, notSent ? 1 : 0);
        EXPECT_TRUE(shown.Texts.value(0).contains(QString::fromUtf8(cell.Words)))
            << shown.Texts.value(0).toStdString();
        break;
    }
    case enSentAnyway:
        ASSERT_TRUE(Until([&] { return settled(QStringLiteral("sent")); }));
        break;
    case enBox:
        EXPECT_TRUE(told.contains(QString::fromUtf8(cell.Words))) << told.toStdString();
        EXPECT_TRUE(window.Box->toPlainText().contains(text));
        shown = Bubbles(window.View, text);
        EXPECT_TRUE(shown.Read && shown.States.isEmpty());
        break;
    }
    // One reason: on the bubble, none on the page besides it (an SMS its log could not keep
    // says so on the page, its bubble sent).
    if (cell.End != enSentAnyway) {
        EXPECT_EQ(Bubbles(window.View, text).Notes, 0);
    }
    (void)PageFrame(window.View); // the page drawn before it is taken
    Shot(window.Form, QStringLiteral("road-") + name);

    // ---- put right: the message goes, whole, once ----
    clientDisk.reset();
    if (file)
        history->LimitFileGrowthForTest(*file, -1);
    ServerDisk.Free();
    // Nothing of it reached the receiver (behind a cut, the forwarder holds it still).
    if (cell.End != enSentAnyway) {
        EXPECT_EQ(Received(kind, text), QStringList());
    }
    Cut->Thaw();
    ASSERT_TRUE(SignIn());
    switch (cell.End) {
    case enNotSent:
        ASSERT_TRUE(ClickResend(window.View, text));
        break;
    case enWaiting:
    case enSentAnyway:
        break;
    case enBox:
        EXPECT_EQ(TypeAndSend(window, QString(), QString()), QString());
        break;
    }
    ASSERT_TRUE(Until([&] { return settled(QStringLiteral("sent")); }))
        << Bubbles(window.View, text).States.join(u',').toStdString() << " "
        << Bubbles(window.View, text).Texts.join(u'|').toStdString();
    EXPECT_TRUE(Until([&] { return Received(kind, text).size() == 1; }))
        << Received(kind, text).join(u'|').toStdString();
    const QStringList got = Received(kind, text);
    ASSERT_EQ(got.size(), 1) << got.join(u'|').toStdString();
    if (part == ptPicture) {
        EXPECT_TRUE(got[0].contains(QStringLiteral("[Msg_Image]"))) << got[0].toStdString();
    }
    // Still one bubble, its own picture shown from the program's copy, not loading.
    EXPECT_EQ(Bubbles(window.View, text).States, QStringList{QStringLiteral("sent")});
    if (part == ptPicture) {
        EXPECT_TRUE(Until([&] {
            return PictureTitles(window.View, text) == QStringList{QStringLiteral("双击查看原图")};
        })) << PictureTitles(window.View, text).join(u'|').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Road, MessageRoad,
                         ::testing::Combine(::testing::Values(kdChat, kdGroup, kdRoom, kdDevices,
                                                              kdVisitor, kdSMS, kdMultiSend),
                                            ::testing::Values(ptText, ptPicture),
                                            ::testing::Values(wyRefused, wyClientDiskFull,
                                                              wyServerDiskFull, wySilentCut,
                                                              wyReset, wySignedOut)),
                         [](const ::testing::TestParamInfo<MessageRoad::ParamType> &AInfo) {
                             std::string name = std::string(KindNames[std::get<0>(AInfo.param)])
                                                + "_" + PartNames[std::get<1>(AInfo.param)] + "_"
                                                + WayNames[std::get<2>(AInfo.param)];
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

namespace {

// The resend link of a message not sent, clicked while signed out, time and again.
class ResendSignedOut : public MessageRoad {};

} // namespace

// A message the server refused, resent by its link while signed out, keeps its one bubble at
// every click: an SMS or a reply to a visitor stays not sent with its link back (the window
// says why in a box), a message with a history waits for the connection. Once signed in it
// goes, once.
TEST_P(ResendSignedOut, KeepsTheOneBubble)
{
    const TKindId kind = std::get<0>(GetParam());
    const TWindow window = Open(kind);
    ASSERT_TRUE(window.Form);
    const QString text = QStringLiteral("再发 ") + QLatin1String(KindNames[kind]);
    ASSERT_TRUE(FailNext(RequestOf(kind, ptText)));
    EXPECT_EQ(TypeAndSend(window, text, QString()), QString());
    const auto states = [&] { return Bubbles(window.View, text).States; };
    ASSERT_TRUE(Until([&] { return states() == QStringList{QStringLiteral("notsent")}; }))
        << states().join(u',').toStdString();

    Client->Logout();
    const bool history = kind != kdVisitor && kind != kdSMS;
    for (int click = 0; click < 3; ++click) {
        QString told;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<TfrmMessageBox *>(ShowingModal())) {
                told = box->Text();
                box->SetModalResult(mrOK);
            }
        });
        watch.start(5);
        if (!ClickResend(window.View, text))
            break; // a message that waits has no link
        const QString expected = history ? QStringLiteral("waiting") : QStringLiteral("notsent");
        ASSERT_TRUE(Until([&] {
            const TBubbles b = Bubbles(window.View, text);
            return b.States == QStringList{expected}
                   && (history || (b.ResendLinks == 1 && told.contains(QStringLiteral("未登录"))));
        })) << states().join(u',').toStdString()
            << " " << told.toStdString();
    }
    EXPECT_EQ(states().size(), 1);
    (void)PageFrame(window.View);
    Shot(window.Form, QStringLiteral("road-resent-signed-out-") + QLatin1String(KindNames[kind]));

    ASSERT_TRUE(SignIn());
    if (!history) {
        ASSERT_TRUE(ClickResend(window.View, text));
    }
    ASSERT_TRUE(Until([&] { return states() == QStringList{QStringLiteral("sent")}; }))
        << states().join(u',').toStdString();
    EXPECT_TRUE(Until([&] { return Received(kind, text).size() == 1; }))
        << Received(kind, text).join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ResendSignedOut,
                         ::testing::Values(std::make_tuple(kdChat, ptText, wySignedOut),
                                           std::make_tuple(kdGroup, ptText, wySignedOut),
                                           std::make_tuple(kdDevices, ptText, wySignedOut),
                                           std::make_tuple(kdVisitor, ptText, wySignedOut),
                                           std::make_tuple(kdSMS, ptText, wySignedOut)),
                         [](const ::testing::TestParamInfo<ResendSignedOut::ParamType> &AInfo) {
                             std::string name = KindNames[std::get<0>(AInfo.param)];
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
