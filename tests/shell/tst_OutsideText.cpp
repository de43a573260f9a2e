// Nothing a stranger writes can reorder, break or fake what a person reads. One payload
// (direction overrides and isolates, line and paragraph separators, control characters and
// markup; as a name, 300 characters long) is test01's name and signature, a join request and
// the answer to test02's own, a message, the names of files offered online (cancelled,
// completed, failed) and sent offline, a visitor's page address, an SMS, the name,
// introduction and notice of a group test01 owns, a folder test01 shares there, a message in
// it, and another stranger's question to whoever adds him. test02 works the real program's
// windows against tolva-server; test01 is first a raw protocol client, then tolva-chatpeer (a
// chat window in a process of its own). Every place that shows the payload is read as a person
// reads it (the text runs the window paints, the text a box holds, or what a page's text
// holds), and the table of places is checked as one: the visible text in the order it was
// written, no control or direction character, nothing laid out right to left. Shots land in
// build/shots/outside/.
#include "MainWindowTest.h"
#include "TransferTestKit.h"

#include "common/HookConnection.h"
#include "common/PageScript.h"
#include "common/PeerProcess.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TextRecorder.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/VisitorPage.h"

#include "UI/BaseSkinForm.h"
#include "UI/CustomControl.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/PopupMenu.h"
#include "UI/RichEdit.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "chatwindows/RemoteDesktopFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Common.h"
#include "core/Config.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "directory/AddressList.h"
#include "directory/Search.h"
#include "directory/WebVisitors.h"
#include "dialogs/AddContactFrm.h"
#include "dialogs/FileTransMngFrm.h"
#include "dialogs/FileTransToasts.h"
#include "dialogs/JoinRequestFrm.h"
#include "dialogs/JoinResponseFrm.h"
#include "dialogs/TeamMngFrm.h"
#include "groupchat/GroupChatFrm.h"
#include "listviews/FileTransRows.h"
#include "messaging/Chat.h"
#include "messaging/MsgBox.h"
#include "peer/FileTrans.h"
#include "shell/HintFrm.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <cerrno>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// The one payload a stranger writes, in each of its roles (its first word tells the role): a
// direction override inside that word, then an isolate around markup, a line and a paragraph
// separator around a word, and control characters; a name fills it up to its field's limit.
QString Hostile(const QString &AWord)
{
    return AWord.left(1) + QChar(0x202E) + AWord.mid(1) + QChar(0x2066)
           + QStringLiteral("<b>x</b>") + QChar(0x2069) + QChar(0x2028) + QStringLiteral("二")
           + QChar(0x2029) + QStringLiteral("\x07\x1b!");
}
// What a person reads of it on one line, and as lines.
QString OneLine(const QString &AWord)
{
    return AWord + QStringLiteral("<b>x</b> 二 !");
}
QStringList AsLines(const QString &AWord)
{
    return {AWord + QStringLiteral("<b>x</b>"), QStringLiteral("二"), QStringLiteral("!")};
}
// The longest name the server keeps whole.
const QString Name = Hostile(QStringLiteral("李娜"))
                         .leftJustified(MaxFieldLength(TTextField::NickName), QChar(u'长'));
// The head of the name, as a place too narrow for all of it shows it.
const QString NameHead = QStringLiteral("李娜<b>x");
const QString NameShown = OneLine(QStringLiteral("李娜")) + QStringLiteral("长");
const QString Signature = Hostile(QStringLiteral("签名"));
const QString SignatureShown = OneLine(QStringLiteral("签名"));
const QString JoinText = Hostile(QStringLiteral("请加我"));
const QString AnswerText = Hostile(QStringLiteral("不认识"));
const QString Message = Hostile(QStringLiteral("你好世界"));
const QString Address = QStringLiteral("http://shop.example/") + Hostile(QStringLiteral("gnp.exe"));
const QString Sms = Hostile(QStringLiteral("验证码1234"));
// The group test01 owns, with test02 among its members: its name, introduction and notice,
// and a folder test01 shares there (a shared name takes neither control characters nor "/").
constexpr qint32 group102 = 102;
const QString TeamName = Hostile(QStringLiteral("研发"));
const QString Introduction = Hostile(QStringLiteral("介绍"));
const QString Notice = Hostile(QStringLiteral("公告"));
const QString ShareName = QString(Hostile(QStringLiteral("共享")))
                              .remove(u'/')
                              .remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f]")));
const QString Question = Hostile(QStringLiteral("问题"));

// A file name of the payload (its markup without a "/"), one per transfer so that each stays
// apart.
QString FileName(QChar AKind)
{
    return AKind + Hostile(QStringLiteral("报告")).remove(u'/') + QStringLiteral(".txt");
}
QString FileShown(QChar AKind)
{
    return AKind + OneLine(QStringLiteral("报告")).remove(u'/') + QStringLiteral(".txt");
}

// One place where the payload shows: what a person reads there, and the pieces it must hold
// in that order. Lines: the place shows lines, so a line break between pieces belongs there.
struct TPlace {
    QString Name;
    QString Read;
    QStringList Expected;
    bool RightToLeft = false;
    bool Lines = false;
};

// The program's controls and windows paint into a picture of their own first and copy it
// to the screen: their painting routines are reached directly, so that the recorder receives
// the text runs rather than a picture.
struct TControlPaint : TRyCustomControl {
    using TRyCustomControl::CustomPaint;
};
struct TFormPaint : TRyBaseSkinForm {
    using TRyBaseSkinForm::DrawCustomClient;
};

// What a widget paints: its text runs, joined, and whether any was laid out right to left.
// Without its children, only what the widget draws itself (a window's header).
std::pair<QString, bool> Painted(QWidget *AWidget, bool AChildren = true)
{
    TextRecorder recorder(AWidget->size());
    const QRect whole(QPoint(), AWidget->size());
    if (auto *control = dynamic_cast<TRyCustomControl *>(AWidget)) {
        QPainter painter(&recorder);
        (control->*&TControlPaint::CustomPaint)(painter, whole);
    } else if (auto *form = dynamic_cast<TRyBaseSkinForm *>(AWidget); form && !AChildren) {
        QPainter painter(&recorder);
        (form->*&TFormPaint::DrawCustomClient)(painter, whole, whole);
    } else {
        AWidget->render(&recorder, QPoint(), QRegion(),
                        QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return {recorder.All(), recorder.AnyRightToLeft()};
}

TPlace PaintedPlace(const QString &AName, QWidget *AWidget, const QStringList &AExpected,
                    bool AChildren = true)
{
    const auto [text, rightToLeft] = Painted(AWidget, AChildren);
    return {AName, text, AExpected, rightToLeft};
}

bool IsDirectionControl(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The window with the pages of its conversation views drawn where they are, as
// build/shots/outside/NAME.png.
void Shot(QWidget *AWindow, const QString &AName)
{
    ShotWithPages(AWindow, QStringLiteral("outside"), AName);
}

// The message texts of a view's page that hold the text.
QString PageTextWith(TRyDcefChatBox *AView, const QString &AText)
{
    for (const QString &text : PageTexts(AView))
        if (text.contains(AText))
            return text;
    return QString();
}

// test01's chat window with test02, in a process of its own.
class StrangerWindow : public PeerProcess {
public:
    explicit StrangerWindow(quint16 APort)
        : PeerProcess(QStringLiteral("tolva-chatpeer"),
                      {QString::number(APort), QStringLiteral("test01"), QString::number(test02)})
    {
    }
    // The first line that begins with the text, once written.
    QString WaitLine(const QString &ABegin, std::chrono::milliseconds ATimeout = 60s)
    {
        QString found;
        WaitFor(ABegin, ATimeout);
        for (const QString &line : Output().split(u'\n'))
            if (found.isEmpty() && line.startsWith(ABegin))
                found = line;
        return found;
    }
    void Offer(const QString &APath)
    {
        // The path travels on one command line: its line break percent-encoded.
        Send("offer " + QUrl::toPercentEncoding(APath));
    }
};

// Every place reads in order: the pieces in their order, no control or direction character,
// no separator, nothing laid out right to left.
void ExpectReadInOrder(const std::vector<TPlace> &APlaces)
{
    for (const TPlace &place : APlaces) {
        SCOPED_TRACE(place.Name.toStdString() + ": " + place.Read.toStdString());
        // A blank may end a wrapped line, which the painted runs do not keep: the order is
        // read without blanks.
        const QString read = QString(place.Read).remove(u' ');
        qsizetype at = 0;
        for (const QString &piece : place.Expected) {
            const qsizetype found = read.indexOf(QString(piece).remove(u' '), at);
            EXPECT_GE(found, at) << "missing or out of order: " << piece.toStdString();
            at = found < 0 ? at : found + QString(piece).remove(u' ').size();
        }
        for (const QChar c : place.Read) {
            const bool lineBreak = place.Lines && c == u'\n';
            EXPECT_TRUE(lineBreak || c.category() != QChar::Other_Control)
                << "control character U+" << QString::number(c.unicode(), 16).toStdString();
            // A line or paragraph separator breaks a line where one line was meant.
            EXPECT_TRUE(c.category() != QChar::Separator_Line
                        && c.category() != QChar::Separator_Paragraph)
                << "separator U+" << QString::number(c.unicode(), 16).toStdString();
            EXPECT_FALSE(IsDirectionControl(c))
                << "direction control U+" << QString::number(c.unicode(), 16).toStdString();
        }
        EXPECT_FALSE(place.RightToLeft);
    }
}

class OutsideText : public MainWindowTest {
protected:
    static void SetUpTestSuite() { LoginTestKit::LoadLook(); }

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        ASSERT_TRUE(Files.isValid());
        StartSession(&Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        RegisterHintForms(*Wizard);
        SavedChooser = TChatInput::ChooseFiles();
    }
    void TearDown() override
    {
        Stranger.reset();
        TChatInput::ChooseFiles() = SavedChooser;
        MainWindowTest::TearDown();
    }

    // A file of the payload's name in the test's folder, with some bytes.
    QString MakeFile(QChar AKind, qint64 ASize)
    {
        const QString path = Files.filePath(FileName(AKind));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(ASize), 'x'));
        return path;
    }

    TFileTransManager *Transfers() { return GlobalClient->FileTransManager(); }

    // The id of the offer of that kind's file once it has reached this side.
    QString OfferedSid(QChar AKind)
    {
        QString sid;
        Until([&] {
            auto lock = Transfers()->Guard();
            for (const auto &session : Transfers()->Sessions())
                if (!session->FSenderIsMe && session->FFileNameOrDir == FileName(AKind))
                    sid = session->FSID;
            return !sid.isEmpty();
        });
        return sid;
    }

    // The chat window with test01 once its page is ready.
    TfrmChat *ChatWindow()
    {
        TfrmChat *form = nullptr;
        Until([&] { return (form = FindChatForm(test01)) && form->PageReady(); });
        return form;
    }
    void CloseChatWindow()
    {
        if (TfrmChat *form = FindChatForm(test01))
            form->close();
        ASSERT_TRUE(Until([] { return FindChatForm(test01) == nullptr; }));
    }

    // Takes the offer from the transfer manager's list, as a person clicks its link.
    void AcceptInManager(const QString &ASid)
    {
        TFileTransSession *session = nullptr;
        TZone *row = ManagerReceiveRow(*Wizard, ASid, session);
        ASSERT_TRUE(row);
        Places.push_back(PaintedPlace(QStringLiteral("the transfer manager's row"),
                                      frmFileTransMng->zvRecvFiles,
                                      {FileShown(session->FFileNameOrDir.at(0)), NameShown}));
        ClickManagerLink(row, *session, FileTransRows::laAccept);
    }

    // The content of the first join item of that kind in the message box.
    QString JoinItem(TMsgBoxItemType AType)
    {
        TMsgBoxManager *box = GlobalClient->MsgBoxManager();
        auto guard = box->Guard();
        for (const auto &item : box->Items()) {
            if (item->FItemType == mbitJoinRequest && AType == mbitJoinRequest)
                return static_cast<const TMsgBoxItem_JoinRequest &>(*item).FContent;
            if (item->FItemType == mbitJoinResponse && AType == mbitJoinResponse)
                return static_cast<const TMsgBoxItem_JoinResponse &>(*item).FContent;
        }
        return QString();
    }

    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    QTemporaryDir Files;
    std::unique_ptr<StrangerWindow> Stranger;
    TChatInput::TChooseFiles SavedChooser;
    std::vector<TPlace> Places;
};

} // namespace

TEST_F(OutsideText, WhatAStrangerWritesReadsInOrderWhereverItShows)
{
    // ---- test01 takes the payload as its names and signature before test02 signs in.
    {
        RawClient stranger(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(stranger.SignedIn());
        ASSERT_EQ(stranger.Code(Request(
                      QStringLiteral("Users.ChangeUserInfo"),
                      {{QStringLiteral("nickname"), Name}, {QStringLiteral("actualname"), Name}})),
                  0);
        ASSERT_EQ(stranger.Code(Request(QStringLiteral("Users.ChangeSignature"),
                                        {{QStringLiteral("signature"), Signature}})),
                  0);
    }
    SignIn(QStringLiteral("test02"));
    KeepConversationWindowsApart(*GlobalClient);
    TFileTransOptions *options = GlobalClient->Config()->FileTransOptions();
    const QString received = Files.filePath(QStringLiteral("received"));
    ASSERT_TRUE(QDir().mkpath(received));
    options->SetSavePath(received);
    GlobalClient->Config()->GeneralOptions()->SetKeepFileTransHint(false);

    // ---- A join request, the answer to test02's own, and a message, from a raw client.
    {
        RawClient stranger(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(stranger.SignedIn());
        ASSERT_EQ(stranger.Code(Request(QStringLiteral("Search.SendJoinRequest"),
                                        {{QStringLiteral("userid"), test02},
                                         {QStringLiteral("content"), JoinText}})),
                  0);
        ASSERT_TRUE(Until([&] { return !JoinItem(mbitJoinRequest).isEmpty(); }));
        Wizard->OpenJoinRequestForm(test01, JoinItem(mbitJoinRequest));
        TfrmJoinRequest *request = FindJoinRequestForm(test01);
        ASSERT_NE(request, nullptr);
        // The card names the requester once the user's details have come.
        ASSERT_TRUE(Until([&] { return request->lblNickName->Caption().size() > 3; }));
        Places.push_back(PaintedPlace(QStringLiteral("join request: its text"), request->mmContent,
                                      AsLines(QStringLiteral("请加我"))));
        Places.back().Lines = true;
        Places.push_back(PaintedPlace(QStringLiteral("join request: the requester's nick name"),
                                      request->lblNickName, {"昵称:" + NameShown}));
        Shot(request, QStringLiteral("join-request"));

        const int mark = stranger.Mark();
        GlobalClient->SearchManager()->SendJoinRequest(test01, QStringLiteral("你好")).Background();
        ASSERT_NE(stranger.WaitFor(QStringLiteral("Server:ReceivedJoinRequest"), mark), nullptr);
        ASSERT_EQ(stranger.Code(Request(QStringLiteral("Search.SendJoinResponse"),
                                        {{QStringLiteral("userid"), test02},
                                         {QStringLiteral("content"), AnswerText},
                                         {QStringLiteral("agree"), 0}})),
                  0);
        ASSERT_TRUE(Until([&] { return !JoinItem(mbitJoinResponse).isEmpty(); }));
        Wizard->OpenJoinResponseForm(test01, JoinItem(mbitJoinResponse), false);
        TfrmJoinResponse *answer = FindJoinResponseForm(test01);
        ASSERT_NE(answer, nullptr);
        ASSERT_TRUE(Until([&] { return answer->lblNickName->Caption().size() > 3; }));
        Places.push_back(PaintedPlace(QStringLiteral("join answer: its text"), answer->mmContent,
                                      AsLines(QStringLiteral("不认识"))));
        Places.back().Lines = true;
        Shot(answer, QStringLiteral("join-answer"));

        // The conversation window: the peer's name and signature, and a message of the payload.
        Wizard->OpenChatForm(test01, false);
        TfrmChat *chat = ChatWindow();
        ASSERT_NE(chat, nullptr);
        stranger.Send(Request(QStringLiteral("Chat.SendMessage"),
                              {{QStringLiteral("userid"), test02},
                               {QStringLiteral("msgid"), QStringLiteral("outside-1")},
                               {QStringLiteral("msgtype"), 0},
                               {QStringLiteral("msglevel"), 0},
                               {QStringLiteral("content"), Message},
                               {QStringLiteral("fontstring"), QString()}}));
        ASSERT_TRUE(Until([&] { return !PageTextWith(chat->ChatBox, "你好世界").isEmpty(); }));
        Places.push_back({QStringLiteral("chat window: a message"),
                          PageTextWith(chat->ChatBox, "你好世界"),
                          AsLines(QStringLiteral("你好世界"))});
        Places.back().Lines = true;
        Places.push_back(PaintedPlace(QStringLiteral("chat window: the peer's name"),
                                      chat->lblShowName, {NameShown}));
        Places.push_back(
            {QStringLiteral("chat window: its title"), chat->windowTitle(), {NameShown}});
        Places.push_back(PaintedPlace(QStringLiteral("chat window: the peer's signature"), chat,
                                      {SignatureShown}, false));
        Shot(chat, QStringLiteral("chat-window"));
        CloseChatWindow();
    }

    // ---- A web-site visitor who came from the payload's address.
    VisitorPage visit(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(visit.Begin(Address));
    ASSERT_TRUE(
        Until([&] { return GlobalClient->WebVisitorManager()->FindWebVisitor(visit.Id); }));
    Wizard->OpenWebVisitorChatForm(visit.Id);
    TfrmWebVisitorChat *visitor = nullptr;
    ASSERT_TRUE(Until(
        [&] { return (visitor = FindWebVisitorChatForm(visit.Id)) && visitor->PageReady(); }));
    const QStringList cameFrom{"来自网页: http://shop.example/" + OneLine(QStringLiteral("gnp.exe"))};
    Places.push_back(PaintedPlace(QStringLiteral("visitor window: the page it came from"), visitor,
                                  cameFrom, false));
    for (QAction *action : visitor->pmUrl->Items()->actions())
        if (action->text() == QStringLiteral("复制信息"))
            action->trigger();
    Places.push_back({QStringLiteral("visitor window: the copied information"),
                      QGuiApplication::clipboard()->text(), cameFrom});
    Shot(visitor, QStringLiteral("visitor-window"));

    // ---- An SMS from the phone of an address-list entry.
    const qint32 entry = GlobalClient->AddressListManager()
                             ->FindItemByActualName(QStringLiteral("陈经理"), 0)
                             ->ItemId();
    Wizard->OpenSMSChatForm(entry);
    TfrmSMSChat *sms = nullptr;
    ASSERT_TRUE(Until([&] { return (sms = FindSMSChatForm(entry)) && sms->PageReady(); }));
    {
        HookConnection hooks(Server.Port());
        ASSERT_TRUE(hooks.Connected());
        const auto injected = hooks.Request("Test.InjectSMS", [](TBitNode *ARoot) {
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue("test02");
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "number")->SetValue("13900000001");
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "content")->SetValue(Sms);
        });
        ASSERT_TRUE(injected && injected->GetInt32(u"errorcode") == 0);
    }
    ASSERT_TRUE(Until([&] { return !PageTextWith(sms->ChatBox, "验证码").isEmpty(); }));
    Places.push_back({QStringLiteral("SMS window: the SMS"),
                      PageTextWith(sms->ChatBox, "验证码"),
                      AsLines(QStringLiteral("验证码1234"))});
    Places.back().Lines = true;
    Shot(sms, QStringLiteral("sms-window"));

    // ---- test01's own window in its process; an offline file from test02 first.
    Stranger = std::make_unique<StrangerWindow>(Server.Port());
    ASSERT_TRUE(Stranger->WaitFor(QStringLiteral("ready")));
    Stranger->Send("open");
    ASSERT_TRUE(Stranger->WaitFor(QStringLiteral("opened")));
    {
        Wizard->OpenChatForm(test01, false);
        TfrmChat *chat = ChatWindow();
        ASSERT_NE(chat, nullptr);
        const QString file = MakeFile(u'o', 4096);
        TChatInput::ChooseFiles() = [file](QWidget *, const QString &, int) {
            return QStringList{file};
        };
        chat->TransfersPanel()->Action("acSendFile")->trigger();
        const QString waiting = Stranger->WaitLine(QStringLiteral("offline "));
        ASSERT_FALSE(waiting.isEmpty());
        const QString sid = waiting.section(u' ', 1, 1);
        Stranger->Send("takelink");
        // "complete SID SHA256 PATH": the path where test01's side stored the file.
        const QString done = Stranger->WaitLine(QStringLiteral("complete ") + sid);
        ASSERT_FALSE(done.isEmpty());
        Places.push_back({QStringLiteral("offline file: its name on the receiver's disk"),
                          QFileInfo(done.section(u' ', 3)).fileName(),
                          {FileShown(u'o').chopped(4)}});
        // The receiver's automatic receipt comes back to the sender's conversation.
        ASSERT_TRUE(Until([&] { return !PageTextWith(chat->ChatBox, "[自动回复]").isEmpty(); }));
        // The sender's own message of the file, before the receipt: its card, which shows a
        // name that fits whole.
        Places.push_back({QStringLiteral("offline file: the sender's message"),
                          PageTextWith(chat->ChatBox, "o报"), {FileShown(u'o')}});
        Places.back().Lines = true;
        Places.push_back({QStringLiteral("offline file: the receipt in the sender's window"),
                          PageTextWith(chat->ChatBox, "[自动回复]"),
                          {"对方已接收了文件 ", FileShown(u'o'), "不再提醒"}});
        Shot(chat, QStringLiteral("offline-receipt"));
        CloseChatWindow();
    }

    // ---- An online offer that test01 cancels while test02 has closed the conversation.
    {
        Stranger->Offer(MakeFile(u'c', 4096));
        const QString sid = OfferedSid(u'c');
        ASSERT_FALSE(sid.isEmpty());
        // The offer opens the conversation, its row on the transfers page.
        TfrmChat *chat = ChatWindow();
        ASSERT_NE(chat, nullptr);
        TRyZoneView *rows = chat->TransfersPanel()->zvTransmitFiles;
        ASSERT_TRUE(Until([&] { return rows->isVisible(); }));
        rows->repaint();
        Places.push_back(
            PaintedPlace(QStringLiteral("chat window: the offer's row"), rows, {FileShown(u'c')}));
        Shot(chat, QStringLiteral("offer-row"));
        CloseChatWindow();
        Stranger->Send("stop");
        ASSERT_TRUE(Until([] { return FileTransCancelOrRefuseForms().size() == 1; }));
        TfrmFileTransCancelOrRefuse *toast = FileTransCancelOrRefuseForms().front();
        Places.push_back(PaintedPlace(QStringLiteral("cancellation toast"), toast,
                                      {NameShown, " 取消了发送文件 \"", FileShown(u'c'), "\""}));
        Shot(toast, QStringLiteral("cancel-toast"));
        toast->close();
    }

    // ---- An online offer taken from the transfer manager with no conversation open.
    {
        Stranger->Offer(MakeFile(u'd', 64 * 1024));
        const QString sid = OfferedSid(u'd');
        ASSERT_FALSE(sid.isEmpty());
        ASSERT_NE(ChatWindow(), nullptr);
        CloseChatWindow();
        AcceptInManager(sid);
        ASSERT_TRUE(Until([] { return FileTransCompletedForms().size() == 1; }));
        TfrmFileTransCompleted *toast = FileTransCompletedForms().front();
        Places.push_back(PaintedPlace(QStringLiteral("completion toast"), toast,
                                      {"文件接收已成功。", FileShown(u'd')}));
        Places.push_back({QStringLiteral("online file: its name on the receiver's disk"),
                          QFileInfo(toast->OpenFile()).fileName(),
                          {FileShown(u'd')}});
        EXPECT_TRUE(QFileInfo::exists(QDir(received).filePath(FileShown(u'd'))));
        Shot(toast, QStringLiteral("completion-toast"));
        toast->close();
    }

    // ---- An online offer whose writing fails on test02's disk.
    {
        Transfers()->SetBlockWriter([](int, const char *, qint64, qint64) {
            errno = ENOSPC;
            return false;
        });
        Stranger->Offer(MakeFile(u'f', 64 * 1024));
        const QString sid = OfferedSid(u'f');
        ASSERT_FALSE(sid.isEmpty());
        ASSERT_NE(ChatWindow(), nullptr);
        CloseChatWindow();
        AcceptInManager(sid);
        ASSERT_TRUE(Until([] { return FileTransCompletedForms().size() == 1; }));
        Transfers()->SetBlockWriter({});
        TfrmFileTransCompleted *toast = FileTransCompletedForms().front();
        Places.push_back(PaintedPlace(QStringLiteral("failure toast"), toast,
                                      {"文件接收失败。", FileShown(u'f'), "原因："}));
        Shot(toast, QStringLiteral("failure-toast"));
        toast->close();
    }

    // ---- The group test01 owns: its name, introduction and notice, a folder test01 shares
    // and a message of test01's, in test02's group window.
    {
        RawClient owner(Server.Port(), QStringLiteral("test01"));
        ASSERT_TRUE(owner.SignedIn());
        ASSERT_EQ(owner.Code(Request(QStringLiteral("Groups.ModifyGroup"),
                                     {{QStringLiteral("groupid"), group102},
                                      {QStringLiteral("groupname"), TeamName},
                                      {QStringLiteral("introduction"), Introduction},
                                      {QStringLiteral("notice"), Notice},
                                      {QStringLiteral("joinsetting"), 1}})),
                  0);
        const QString sid = QStringLiteral("5a0d5a0d5a0d5a0d5a0d5a0d5a0d5a0d");
        const auto share = [&](const char *AStep, const std::vector<RequestField> &AFields) {
            const auto reply = SubCmdExchange(
                Server.ServicePort(QStringLiteral("subcmd")),
                QStringLiteral("GroupShareFiles.UploadGroupShareFile") + QLatin1String(AStep),
                [&](TBitNode *ARoot) {
                    for (const RequestField &field : AFields) {
                        if (field.number)
                            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, field.name)
                                ->SetValue(*field.number);
                        else
                            TBitDocument::CreateNode<TBitNode_String>(ARoot, field.name)
                                ->SetValue(field.text);
                    }
                });
            return reply ? reply->GetInt32(u"errorcode", -1) : -1;
        };
        const std::vector<RequestField> which{{QStringLiteral("memberid"), test01},
                                              {QStringLiteral("groupid"), group102},
                                              {QStringLiteral("sid"), sid}};
        std::vector<RequestField> start = which;
        start.insert(start.end(), {{QStringLiteral("filenameordir"), ShareName},
                                   {QStringLiteral("isdir"), 1},
                                   {QStringLiteral("allfilecount"), 0},
                                   {QStringLiteral("allfilesize"), 0}});
        ASSERT_EQ(share("Start", start), 0);
        ASSERT_EQ(share("Complete", which), 0);

        Wizard->OpenGroupChatForm(group102);
        TfrmGroupChat *form = nullptr;
        ASSERT_TRUE(Until([&] { return (form = FindGroupChatForm(group102)) && form->PageReady(); }));
        ASSERT_TRUE(Until([&] { return form->TeamName().startsWith(u"研发"); }));
        Places.push_back({QStringLiteral("group window: its title"), form->windowTitle(),
                          {OneLine(QStringLiteral("研发"))}});
        Places.push_back(PaintedPlace(QStringLiteral("group window: its name"), form->lblShowName,
                                      {OneLine(QStringLiteral("研发"))}));
        Places.push_back(PaintedPlace(QStringLiteral("group window: its introduction"), form,
                                      {OneLine(QStringLiteral("介绍"))}, false));
        const auto notice = [&] {
            return Evaluate(form->ChatBox_Notice, QStringLiteral("document.body.innerText"))
                .toString();
        };
        ASSERT_TRUE(Until([&] { return notice().contains(u"公告"); }));
        Places.push_back({QStringLiteral("group window: its notice"), notice(),
                          AsLines(QStringLiteral("公告"))});
        Places.back().Lines = true;
        ASSERT_TRUE(Until([&] { return form->LookUpMemberIds().contains(test01); }));
        form->zvMembers->repaint();
        Places.push_back(PaintedPlace(QStringLiteral("group window: the owner's row"),
                                      form->zvMembers, {NameHead}));

        owner.Send(Request(QStringLiteral("GroupChat.SendGroupMessage"),
                           {{QStringLiteral("groupid"), group102},
                            {QStringLiteral("msgid"), QStringLiteral("outside-group-1")},
                            {QStringLiteral("msglevel"), 0},
                            {QStringLiteral("content"), Message},
                            {QStringLiteral("fontstring"), QString()}}));
        ASSERT_TRUE(Until([&] { return !PageTextWith(form->ChatBox, "你好世界").isEmpty(); }));
        Places.push_back({QStringLiteral("group window: a member's message"),
                          PageTextWith(form->ChatBox, "你好世界"), AsLines(QStringLiteral("你好世界"))});
        Places.back().Lines = true;

        // The shared files, as the page lists them.
        QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
        ASSERT_TRUE(Until([&] { return !form->ShareFileNames().isEmpty(); }));
        TRyZoneView *shares = form->ShareViews[0];
        ASSERT_TRUE(Until([&] { return shares->isVisible(); }));
        shares->repaint();
        Places.push_back(PaintedPlace(
            QStringLiteral("group window: the shared folder's row"), shares,
            {QStringLiteral("共享文件夹:") + OneLine(QStringLiteral("共享")).remove(u'/'), NameHead}));
        Shot(form, QStringLiteral("group-shares"));

        // "@" in the input box, the owner's id in the lookup, Enter: the name goes into the box.
        form->edtInputBox->setFocus();
        QTest::keyClick(form->edtInputBox, '@');
        ASSERT_TRUE(form->MentionLookupShown());
        QTest::keyClicks(form->edt_LookUpGroupMember, QString::number(test01));
        form->zv_LookUpGroupMember->repaint();
        Places.push_back(PaintedPlace(QStringLiteral("group window: the mention lookup's row"),
                                      form->zv_LookUpGroupMember, {NameHead}));
        Shot(form, QStringLiteral("group-mention-lookup"));
        QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Return);
        ASSERT_FALSE(form->MentionLookupShown());
        Places.push_back({QStringLiteral("group window: the mention in the input box"),
                          form->edtInputBox->toPlainText(), {u'@' + NameShown}});
        Shot(form, QStringLiteral("group-mention"));
        // Sent, the mention is test01's own: its code names him as the server knows him.
        const int mark = owner.Mark();
        QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
        const auto sent = owner.WaitFor(QStringLiteral("Server:ReceivedGroupMessage"), mark);
        ASSERT_NE(sent, nullptr);
        const TOtherUser *member = GlobalClient->FindOtherUser(QString::number(test01));
        ASSERT_NE(member, nullptr);
        EXPECT_TRUE(sent->GetString(u"content").contains(QStringLiteral("[Msg_UserId]@")
                                                         + member->ActualName()
                                                         + QStringLiteral("-10001[/Msg_UserId]")))
            << sent->GetString(u"content").toStdString();

        // The group's settings as any member reads them.
        Wizard->OpenGroupMngForm(group102, QString());
        TfrmTeamMng *settings = nullptr;
        ASSERT_TRUE(Until([&] { return (settings = FindGroupMngForm(group102)) != nullptr; }));
        Places.push_back({QStringLiteral("group settings: its name"),
                          settings->edtGroupName->text(), {OneLine(QStringLiteral("研发"))}});
        Places.push_back({QStringLiteral("group settings: its introduction"),
                          settings->mmIntroduction->toPlainText(), AsLines(QStringLiteral("介绍"))});
        Places.back().Lines = true;
        Places.push_back({QStringLiteral("group settings: its notice"),
                          settings->mmNotice->toPlainText(), AsLines(QStringLiteral("公告"))});
        Places.back().Lines = true;
        Shot(settings, QStringLiteral("group-settings"));
        settings->close();
        form->close();
        ASSERT_TRUE(Until([] { return FindGroupChatForm(group102) == nullptr; }));
    }

    // ---- The main window's lists: test01 among the contacts, the group
    // among the groups.
    {
        const struct {
            const char *Name;
            TRyZoneView *View;
            QStringList Expected;
        } lists[] = {
            {"contacts list: test01's row", Form->zvContacts, {NameHead}},
            {"groups list: the group's row", Form->zvGroups, {OneLine(QStringLiteral("研发"))}},
        };
        for (const auto &list : lists) {
            list.View->repaint();
            Places.push_back(
                PaintedPlace(QString::fromUtf8(list.Name), list.View, list.Expected));
        }
    }

    // ---- A stranger who asks a question of whoever adds him.
    {
        RawClient asker(Server.Port(), QStringLiteral("test04"));
        ASSERT_TRUE(asker.SignedIn());
        ASSERT_EQ(asker.Code(Request(QStringLiteral("Users.UpdateUserJoinSetting"),
                                     {{QStringLiteral("onlyfindmebyid"), 0},
                                      {QStringLiteral("joinsetting"), jmsNeedAnswer},
                                      {QStringLiteral("joinquestion"), Question},
                                      {QStringLiteral("joinanswer"), QStringLiteral("答")}})),
                  0);
        Wizard->OpenAddContactForm(10004);
        TfrmAddContact *adding = nullptr;
        ASSERT_TRUE(Until([&] {
            return (adding = FindAddContactForm(10004))
                   && adding->lblQuestionValue->Caption().startsWith(u"问");
        }));
        Places.push_back(PaintedPlace(QStringLiteral("add contact: the question"),
                                      adding->lblQuestionValue, {OneLine(QStringLiteral("问题"))}));
        Shot(adding, QStringLiteral("add-contact-question"));
        adding->close();
    }

    // ---- The remote-desktop window, as a session with test01 names him.
    {
        TfrmRemoteDesktop viewer;
        viewer.SetOtherUserShowName(Name);
        Places.push_back({QStringLiteral("remote desktop: its title"), viewer.windowTitle(),
                          {QStringLiteral("远程协助 - ") + NameShown}});
        Places.push_back(PaintedPlace(QStringLiteral("remote desktop: its title bar"),
                                      viewer.lblTitle,
                                      {QStringLiteral("远程协助 - ") + NameHead}));
    }

    // ---- A message to test01 that the server never takes: the toast of the loss names him.
    {
        HookConnection hooks(Server.Port());
        ASSERT_TRUE(hooks.Connected());
        const auto drop = [&](int AOn) {
            const auto reply = hooks.Request(QStringLiteral("Test.DropMessages"),
                                             [AOn](TBitNode *ARoot) {
                                                 TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "on")
                                                     ->SetValue(AOn);
                                             });
            return reply && reply->GetInt32(u"errorcode") == 0;
        };
        ASSERT_TRUE(drop(1));
        TChatManager *chat = GlobalClient->ChatManager();
        chat->Timings().StoredMessageInterval = 20ms;
        chat->Timings().LossTimeOut = 300ms;
        ASSERT_EQ(chat->SendMessage(test01, chat->GetNewMsgId(), mtChatMsg, mlNormal,
                                    QStringLiteral("在吗"), QString(), QString(), Now()),
                  TSendResult::Sent);
        TfrmHint *toast = nullptr;
        ASSERT_TRUE(Until([&] {
            for (TfrmHint *hint : HintForms())
                if (hint->windowTitle() == u"消息未送达")
                    toast = hint;
            return toast != nullptr;
        }));
        ASSERT_TRUE(drop(0));
        const auto page = [&] {
            return RunPageScript(toast->WebBrowserBox->WebBrowser()->page(),
                                 QStringLiteral("document.body.innerText"), 10s)
                .toString();
        };
        ASSERT_TRUE(Until([&] { return page().contains(u"可能未送达"); }));
        Places.push_back({QStringLiteral("the toast of a lost message"), page(),
                          {QStringLiteral("发给\""), NameHead, QStringLiteral("可能未送达")}});
        Places.back().Lines = true;
        toast->close();
    }

    // ---- Every place, as one table.
    ASSERT_EQ(Places.size(), 38u);
    ExpectReadInOrder(Places);
}

// The user's own name may hold the same payload (the profile takes what the user typed, or
// what an administrator set): every place that draws one's own name reads it in order too.
TEST_F(OutsideText, OnesOwnNameReadsInOrderWhereverItShows)
{
    {
        RawClient self(Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(self.SignedIn());
        ASSERT_EQ(self.Code(Request(
                      QStringLiteral("Users.ChangeUserInfo"),
                      {{QStringLiteral("nickname"), Name}, {QStringLiteral("actualname"), Name}})),
                  0);
    }
    SignIn(QStringLiteral("test02"));
    ASSERT_TRUE(Until([&] { return Form->btnUser->Caption().startsWith(NameHead.left(2)); }));
    Form->btnUser->repaint();
    Places.push_back(PaintedPlace(QStringLiteral("the main window's header"), Form->btnUser,
                                  {QStringLiteral("李娜")}));
    Places.push_back({QStringLiteral("the header's hint"), Form->btnUser->toolTip(),
                      {NameShown, QStringLiteral(" - ")}});
    Places.push_back({QStringLiteral("the tray icon's hint"),
                      QString(Form->TrayIconHint()).remove(u'\r'),
                      {QStringLiteral("登录帐号："), NameShown, QStringLiteral("(test02)")}});
    Places.back().Lines = true;
    Shot(Form.get(), QStringLiteral("own-name-main"));
    ExpectReadInOrder(Places);
}

