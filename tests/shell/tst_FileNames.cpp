// Any name a file system allows travels whole: one table of file names (":", "\", "|", a
// content tag, "]", quotes, a direction override, 240 characters, the composed and decomposed
// forms of one letter) goes through the real program's windows against tolva-server as an
// offline file, an online file, a shared file of a group and a file to the account's own
// device. Each arrives with its card and its 下载 where one applies, is stored under its name,
// and shows that name on every card, row, toast and receipt, and again after the program
// starts anew, the sender's own card included (with 打开 and 打开文件夹). The other end is the
// same program signed in as the other account in turn, or tolva-chatpeer / tolva-devicepeer in
// a process of its own.
#include "MainWindowTest.h"
#include "TransferTestKit.h"

#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/TextRecorder.h"
#include "common/ViewScript.h"

#include "UI/Button.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "conversations/ConversationForms.h"
#include "conversations/MyDevicesFrm.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/GlobalClient.h"
#include "dialogs/FileTransMngFrm.h"
#include "dialogs/FileTransToasts.h"
#include "directory/Groups.h"
#include "directory/ShareFiles.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/TeamChatFrm.h"
#include "listviews/FileTransRows.h"
#include "peer/FileTrans.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 group102 = 102;

// The table: each name as the sender's file system holds it, and as a person reads it once it
// has arrived (the only change: a direction override is neither stored nor shown).
struct TNameCase {
    const char *Label;
    QString Name;
    QString Shown;
};
const std::vector<TNameCase> &Names()
{
    static const std::vector<TNameCase> names = [] {
        const QString longName = QString(236, u'L') + QStringLiteral(".txt");
        return std::vector<TNameCase>{
            {"colon", "meeting 10:30.txt", "meeting 10:30.txt"},
            // A "\" is a character of a name here, on every road (never a folder's end).
            {"backslash", "off\\line.txt", "off\\line.txt"},
            {"bar", "x|..|y.txt", "x|..|y.txt"},
            {"tag", "q[Msg_Image]z.txt", "q[Msg_Image]z.txt"},
            {"bracket", "close]bracket.txt", "close]bracket.txt"},
            {"quotes", "say \"hi\" 'x'.txt", "say \"hi\" 'x'.txt"},
            {"override", QStringLiteral("report\u202Efdp.txt"), "reportfdp.txt"},
            {"long", longName, longName},
            {"composed", QStringLiteral("caf\u00E9.txt"), QStringLiteral("caf\u00E9.txt")},
            {"decomposed", QStringLiteral("cafe\u0301.txt"), QStringLiteral("cafe\u0301.txt")},
        };
    }();
    return names;
}

QByteArray Digest(const QString &AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// A value as a script's literal.
QString Js(const QString &AText)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// A file card as the page shows it: its name, the full name it offers on hover, its status
// and the texts of its links.
struct TCard {
    QString Name;
    QString Title;
    QString Status;
    QStringList Links;
};

std::vector<TCard> Cards(TRyDcefChatBox *AView, const QString &ASelector = ".file-card")
{
    std::vector<TCard> cards;
    const QVariantList list =
        Evaluate(AView,
                 QStringLiteral(
                     "Array.from(document.querySelectorAll(%1)).map(function(c){"
                     "var n=c.querySelector('.file-name');var s=c.querySelector('.file-status');"
                     "return {name:n?n.textContent:'',title:n?n.title:'',"
                     "status:s?s.textContent:'',links:Array.from(c.querySelectorAll("
                     "'.file_check a')).map(function(a){return a.textContent;})"
                     ".filter(function(t){return t!=='';})};})")
                     .arg(Js(ASelector)))
            .toList();
    for (const QVariant &value : list) {
        const QVariantMap card = value.toMap();
        cards.push_back({card.value("name").toString(), card.value("title").toString(),
                         card.value("status").toString(), card.value("links").toStringList()});
    }
    return cards;
}

// The cards that name the file (their full name is the name shown), once there are ACount.
std::vector<TCard> CardsOf(TRyDcefChatBox *AView, const QString &AShown, size_t ACount = 1,
                           const QString &ALink = QString(),
                           const QString &ASelector = ".file-card")
{
    std::vector<TCard> found;
    Until([&] {
        found.clear();
        for (const TCard &card : Cards(AView, ASelector)) {
            if (card.Title == AShown && (ALink.isEmpty() || card.Links.contains(ALink)))
                found.push_back(card);
        }
        return found.size() >= ACount;
    });
    return found;
}

// Clicks the link of the first card of the name whose text is ALink, as a person does.
bool ClickCardLink(TRyDcefChatBox *AView, const QString &AShown, const QString &ALink)
{
    return Evaluate(AView,
                    QStringLiteral(
                        "(function(t,l){var cs=Array.from(document.querySelectorAll('.file-card'))"
                        ".filter(function(c){var n=c.querySelector('.file-name');"
                        "return n&&n.title===t;});for(var i=0;i<cs.length;++i){"
                        "var a=Array.from(cs[i].querySelectorAll('.file_check a')).filter("
                        "function(a){return a.textContent===l;})[0];if(a){a.click();return true;}}"
                        "return false;})(%1,%2)")
                        .arg(Js(AShown), Js(ALink)))
        .toBool();
}

// What a card's short name must look like: the name's start and its extension.
bool ShortNameOf(const QString &AShort, const QString &AShown)
{
    return AShort.startsWith(AShown.left(std::min<qsizetype>(AShown.size() - 4, 4)))
           && AShort.endsWith(QStringLiteral(".txt"));
}

// What a transfer row paints, as the list draws it.
QString RowText(FileTransRows::TListKind AKind, const TFileTransSession &ASession)
{
    // Wide enough for the longest name whole.
    const QRect row(0, 0, 4000, FileTransRows::RowHeight);
    TextRecorder recorder(row.size());
    QPainter painter(&recorder);
    FileTransRows::Draw(painter, AKind, ASession, row, -1, FileTransRows::TRowImages{});
    painter.end();
    return recorder.All();
}

// The window with its views' pages drawn where they are, as build/shots/filenames/NAME.png.
void Shot(QWidget *AWindow, const QString &AName)
{
    ShotWithPages(AWindow, QStringLiteral("filenames"), AName);
}

// A peer program that says "WORD ..." lines: the first such line after AFrom lines.
QString LineAfter(PeerProcess &APeer, const QString &ABegin, int AFrom,
                  std::chrono::milliseconds ATimeout = 60s)
{
    QString found;
    const auto look = [&] {
        const QStringList lines = APeer.Output().split(u'\n');
        for (int i = AFrom; i < lines.size() && found.isEmpty(); ++i)
            if (lines[i].startsWith(ABegin))
                found = lines[i];
        return !found.isEmpty();
    };
    if (!look())
        APeer.WaitFor(ABegin, ATimeout), Until(look, ATimeout);
    return found;
}

int LineCount(PeerProcess &APeer)
{
    return int(APeer.Output().split(u'\n').size()) - 1;
}

class FileNames : public MainWindowTest {
protected:
    static void SetUpTestSuite()
    {
        LoginTestKit::LoadLook();
        // As the program does at its start: the pages reach the signed-in user's folders.
        InstallLocalSchemeUserFolders();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        ASSERT_TRUE(Files.isValid());
        StartSession(&Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        SavedChooser = TChatInput::ChooseFiles();
    }
    void TearDown() override
    {
        TChatInput::ChooseFiles() = SavedChooser;
        MainWindowTest::TearDown();
    }

    // The program as it starts anew on the same home: every window and the session go, a new
    // session signs the account in through the login window.
    void Restart(const QString &AAccount)
    {
        SetLoginHandOver(nullptr);
        Wizard->CloseAllForms();
        CloseLoginForm();
        Form.reset();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        Session->Client->Logout();
        Session->Client.reset();
        Session->Client = std::make_unique<TGlobalClient>();
        Session->Client->Timings().ConnectTimeOut = 2000ms;
        Session->Client->Timings().ConnectRetryPause = 50ms;
        Session->Client->Timings().LogoutAckWait = 500ms;
        PointAtServer(*Session->Client, Server.Port());
        StartWindows();
        RegisterConversationForms(*Wizard);
        SignIn(AAccount);
    }

    // The file of a name in its own folder (one folder per road, so the same names can be
    // made again), with bytes of its own.
    QString MakeFile(const QString &ARoad, const TNameCase &ACase)
    {
        QDir folder(Files.filePath(ARoad));
        folder.mkpath(QStringLiteral("."));
        const QString path = folder.filePath(ACase.Name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.errorString());
        file.write(ARoad.toUtf8() + ':' + QByteArray(ACase.Label) + QByteArray(3000, 'x'));
        return path;
    }

    TFileTransManager *Transfers() { return GlobalClient->FileTransManager(); }

    TfrmChat *ChatWith(qint32 APeer)
    {
        Wizard->OpenChatForm(APeer, false);
        TfrmChat *form = nullptr;
        Until([&] { return (form = FindChatForm(APeer)) && form->PageReady(); });
        return form && form->PageReady() ? form : nullptr;
    }
    void CloseChat(qint32 APeer)
    {
        if (TfrmChat *form = FindChatForm(APeer))
            form->close();
        ASSERT_TRUE(Until([&] { return FindChatForm(APeer) == nullptr; }));
    }

    // The completion toast that names a file, closed once read; its text.
    QString TakeToast()
    {
        QString text;
        Until([&] { return !FileTransCompletedForms().isEmpty(); });
        if (FileTransCompletedForms().isEmpty())
            return text;
        TfrmFileTransCompleted *toast = FileTransCompletedForms().front();
        text = toast->Text();
        toast->close();
        Until([&] { return !FileTransCompletedForms().contains(toast); });
        return text;
    }

    // The session of this side whose file has the name, received or sent.
    TFileTransSession *SessionOf(const QString &AFileNameOrDir, bool ASent)
    {
        auto lock = Transfers()->Guard();
        for (const auto &session : Transfers()->Sessions()) {
            if (session->FSenderIsMe == ASent
                && ExtractLastPathName(session->FFileNameOrDir) == AFileNameOrDir)
                return session.get();
        }
        return nullptr;
    }

    // Every row of the transfer manager, painted as its lists paint them.
    QStringList ManagerRows()
    {
        Wizard->OpenFileTransMngForm();
        EXPECT_TRUE(Until([] { return frmFileTransMng && frmFileTransMng->isVisible(); }));
        QStringList rows;
        if (!frmFileTransMng)
            return rows;
        for (const auto &[view, kind] :
             {std::pair{frmFileTransMng->zvRecvFiles, FileTransRows::lkReceive},
              std::pair{frmFileTransMng->zvSendFiles, FileTransRows::lkSend}}) {
            TZoneList *zones = view->LockZoneList();
            for (int i = 0; i < zones->Count(); ++i) {
                if (const TFileTransSession *s = TfrmFileTransMng::SessionOf(zones->Items(i)))
                    rows << RowText(kind, *s);
            }
            view->UnLockZoneList();
        }
        return rows;
    }

    // Takes the offer from the transfer manager's receive list, as a person clicks its link.
    void AcceptInManager(const QString &ASid)
    {
        TFileTransSession *session = nullptr;
        TZone *row = ManagerReceiveRow(*Wizard, ASid, session);
        ASSERT_TRUE(row);
        ClickManagerLink(row, *session, FileTransRows::laAccept);
    }

    // Each name's card in a view: its full name is the name, its short name the name's start
    // and extension, and it offers the link.
    void ExpectCards(TRyDcefChatBox *AView, const QString &ALink, size_t ACount = 1)
    {
        for (const TNameCase &c : Names()) {
            SCOPED_TRACE(c.Label);
            const std::vector<TCard> cards = CardsOf(AView, c.Shown, ACount, ALink);
            if (cards.size() < ACount) {
                QStringList all;
                for (const TCard &card : Cards(AView))
                    all << card.Title + u'/' + card.Status + u'/' + card.Links.join(u',');
                ADD_FAILURE() << "no card of the name with " << qPrintable(ALink)
                              << "; the cards: " << qPrintable(all.join(u'\n'));
                return;
            }
            for (const TCard &card : cards)
                EXPECT_TRUE(ShortNameOf(card.Name, c.Shown)) << qPrintable(card.Name);
        }
    }

    // The received files of a folder: each name's file holds the bytes sent under its name.
    void ExpectStored(const QString &AFolder, const QString &ARoad)
    {
        for (const TNameCase &c : Names()) {
            SCOPED_TRACE(c.Label);
            const QString stored = QDir(AFolder).filePath(c.Shown);
            EXPECT_TRUE(Until([&] { return Digest(stored) == Digest(MakeFile(ARoad, c)); }))
                << qPrintable(stored);
        }
    }

    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--multi-session")}};
    QTemporaryDir Files;
    TChatInput::TChooseFiles SavedChooser;
};

} // namespace

// Offline files, test01 to test02 and back through the same program on one machine: the sender
// sees each name on its card, the receiver on its card with 下载, on the transfers page's row
// and on disk; after a new start the transfer manager's rows and both conversations' cards
// (the sender's with 打开 and 打开文件夹, in its chat log too) name the file.
TEST_F(FileNames, OfflineFilesKeepTheirNames)
{
    SignIn(QStringLiteral("test01"));
    TfrmChat *chat = ChatWith(test02);
    ASSERT_NE(chat, nullptr);
    for (const TNameCase &c : Names()) {
        const QString file = MakeFile(QStringLiteral("offline"), c);
        TChatInput::ChooseFiles() = [file](QWidget *, const QString &, int) {
            return QStringList{file};
        };
        chat->TransfersPanel()->Action("acSendFile")->trigger();
    }
    // Each is up, and its card says so with the links to the sender's own copy.
    ExpectCards(chat->ChatBox, QStringLiteral("打开"));
    Shot(chat, QStringLiteral("offline-sent"));

    Restart(QStringLiteral("test02"));
    chat = ChatWith(test01);
    ASSERT_NE(chat, nullptr);
    ExpectCards(chat->ChatBox, QStringLiteral("下载"));
    Shot(chat, QStringLiteral("offline-offered"));
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        ASSERT_TRUE(ClickCardLink(chat->ChatBox, c.Shown, QStringLiteral("下载")));
    }
    const QString received = GlobalClient->CurrentUser()->GetUserPath_ReceivedFiles();
    ExpectStored(received, QStringLiteral("offline"));
    // The transfers page names each file as it was stored.
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        auto lock = Transfers()->Guard();
        TFileTransSession *session = nullptr;
        for (const auto &s : Transfers()->Sessions())
            if (!s->FSenderIsMe && QFileInfo(s->FTargetPath).fileName() == c.Shown)
                session = s.get();
        ASSERT_NE(session, nullptr);
        EXPECT_TRUE(RowText(FileTransRows::lkChatPage, *session).contains(c.Shown));
    }

    // A new start of the receiver: the manager's rows and the conversation's cards.
    Restart(QStringLiteral("test02"));
    const QStringList rows = ManagerRows();
    Shot(frmFileTransMng, QStringLiteral("offline-manager"));
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(rows.filter(c.Shown).size(), 1) << qPrintable(rows.join(u'\n'));
    }
    chat = ChatWith(test01);
    ASSERT_NE(chat, nullptr);
    ExpectCards(chat->ChatBox, QStringLiteral("打开"));

    // A new start of the sender: its own cards open the copy it kept, in the conversation and
    // in its chat log; each receipt names the file as it was sent.
    Restart(QStringLiteral("test01"));
    chat = ChatWith(test02);
    ASSERT_NE(chat, nullptr);
    ExpectCards(chat->ChatBox, QStringLiteral("打开文件夹"));
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        const QString receipt = QStringLiteral("对方已接收了文件 ") + c.Shown;
        EXPECT_TRUE(Until([&] {
            return Evaluate(chat->ChatBox, QStringLiteral("document.body.innerText"))
                .toString()
                .contains(receipt);
        })) << qPrintable(receipt);
    }
    Shot(chat, QStringLiteral("offline-sent-restart"));
    chat->btnChatLogs->Click();
    ExpectCards(chat->ChatLogPage()->ChatBox_ChatLogs, QStringLiteral("打开文件夹"));
}

// Online files from test01 (tolva-chatpeer) to test02 (this program): each offer's row on the
// transfers page, the manager's row it is taken from, the toast and the stored file name the
// file; test02's own offers to test01 end with a notice card of the name. After a new start
// the manager's rows and the conversation's records name every file.
TEST_F(FileNames, OnlineFilesKeepTheirNames)
{
    SignIn(QStringLiteral("test02"));
    PeerProcess peer(
        QStringLiteral("tolva-chatpeer"),
        {QString::number(Server.Port()), QStringLiteral("test01"), QString::number(test02)});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));
    peer.Send("open");
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("opened")));
    const QString received = GlobalClient->CurrentUser()->GetUserPath_ReceivedFiles();
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        const QString file = MakeFile(QStringLiteral("online-in"), c);
        peer.Send("offer " + QUrl::toPercentEncoding(file));
        TFileTransSession *session = nullptr;
        ASSERT_TRUE(Until([&] { return (session = SessionOf(c.Name, false)) != nullptr; }));
        const QString sid = session->FSID;
        // The offer opens the conversation, its row on the transfers page.
        TfrmChat *chat = nullptr;
        ASSERT_TRUE(Until([&] { return (chat = FindChatForm(test01)) && chat->PageReady(); }));
        EXPECT_TRUE(RowText(FileTransRows::lkChatPage, *session).contains(c.Shown));
        CloseChat(test01);
        AcceptInManager(sid);
        EXPECT_EQ(TakeToast(), QStringLiteral("文件接收已成功。") + c.Shown);
        EXPECT_EQ(Digest(QDir(received).filePath(c.Shown)), Digest(file));
    }

    // Two offers whose names differ only in letter case, both waiting: names that differ in
    // case do not clash here, so each is stored under its own name, and its row and toast name
    // it so.
    {
        const QString lower = MakeFile(QStringLiteral("case-lower"), {"lower", "case.txt", {}});
        const QString upper = MakeFile(QStringLiteral("case-upper"), {"upper", "Case.txt", {}});
        peer.Send("offer " + QUrl::toPercentEncoding(lower));
        ASSERT_TRUE(Until([&] { return SessionOf(QStringLiteral("case.txt"), false); }));
        peer.Send("offer " + QUrl::toPercentEncoding(upper));
        ASSERT_TRUE(Until([&] { return SessionOf(QStringLiteral("Case.txt"), false); }));
        ASSERT_TRUE(Until([&] { return FindChatForm(test01) != nullptr; }));
        CloseChat(test01);
        const struct {
            QString Offered, Stored, File;
        } takes[] = {{"case.txt", "case.txt", lower}, {"Case.txt", "Case.txt", upper}};
        for (const auto &take : takes) {
            SCOPED_TRACE(take.Offered.toStdString());
            TFileTransSession *session = SessionOf(take.Offered, false);
            ASSERT_NE(session, nullptr);
            AcceptInManager(session->FSID);
            EXPECT_EQ(TakeToast(), QStringLiteral("文件接收已成功。") + take.Stored);
            EXPECT_EQ(Digest(QDir(received).filePath(take.Stored)), Digest(take.File));
            EXPECT_TRUE(RowText(FileTransRows::lkReceive, *session).contains(take.Stored));
        }
    }

    // test02's own offers, taken by test01: each ends with a notice card of its name.
    TfrmChat *chat = ChatWith(test01);
    ASSERT_NE(chat, nullptr);
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        const QString file = MakeFile(QStringLiteral("online-out"), c);
        TChatInput::ChooseFiles() = [file](QWidget *, const QString &, int) {
            return QStringList{file};
        };
        const int from = LineCount(peer);
        chat->TransfersPanel()->Action("acSendOnlineFile")->trigger();
        ASSERT_FALSE(LineAfter(peer, QStringLiteral("new "), from).isEmpty());
        peer.Send("take");
        ASSERT_FALSE(LineAfter(peer, QStringLiteral("complete "), from).isEmpty());
        EXPECT_EQ(CardsOf(chat->ChatBox, c.Shown, 1, QStringLiteral("打开"),
                          QStringLiteral(".filenotice .file-card"))
                      .size(),
                  1u);
    }
    Shot(chat, QStringLiteral("online-sent"));

    Restart(QStringLiteral("test02"));
    const QStringList rows = ManagerRows();
    Shot(frmFileTransMng, QStringLiteral("online-manager"));
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        EXPECT_EQ(rows.filter(c.Shown).size(), 2) << qPrintable(rows.join(u'\n'));
    }
    chat = ChatWith(test01);
    ASSERT_NE(chat, nullptr);
    // A record of each file received and one of each sent, the older ones a page further up.
    ASSERT_TRUE(
        Evaluate(chat->ChatBox, QStringLiteral("var a=document.querySelector('#addmorerecord a');"
                                               "a&&(a.click(),true)"))
            .toBool());
    ExpectCards(chat->ChatBox, QStringLiteral("打开"), 2);
    Shot(chat, QStringLiteral("online-restart"));
}

// Shared files of a group: test01 shares each file from the group's conversation; test02 sees
// each card with 下载 and fetches it into its shared files under its name; after a new start
// both sides' cards name every file and open it.
TEST_F(FileNames, SharedFilesKeepTheirNames)
{
    SignIn(QStringLiteral("test01"));
    Wizard->OpenGroupChatForm(group102);
    TfrmTeamChat *group = nullptr;
    ASSERT_TRUE(
        Until([&] { return (group = FindGroupChatForm(group102)) && group->PageReady(); }));
    for (const TNameCase &c : Names())
        group->Input()->DropFiles({MakeFile(QStringLiteral("shared"), c)});
    ExpectCards(group->ChatBox, QStringLiteral("打开"));
    Shot(group, QStringLiteral("shared-sent"));

    Restart(QStringLiteral("test02"));
    Wizard->OpenGroupChatForm(group102);
    ASSERT_TRUE(
        Until([&] { return (group = FindGroupChatForm(group102)) && group->PageReady(); }));
    ExpectCards(group->ChatBox, QStringLiteral("下载"));
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        ASSERT_TRUE(ClickCardLink(group->ChatBox, c.Shown, QStringLiteral("下载")));
    }
    ExpectStored(GlobalClient->CurrentUser()->GetUserPath_ShareFiles(), QStringLiteral("shared"));
    Shot(group, QStringLiteral("shared-received"));

    Restart(QStringLiteral("test02"));
    Wizard->OpenGroupChatForm(group102);
    ASSERT_TRUE(
        Until([&] { return (group = FindGroupChatForm(group102)) && group->PageReady(); }));
    ExpectCards(group->ChatBox, QStringLiteral("打开"));

    Restart(QStringLiteral("test01"));
    Wizard->OpenGroupChatForm(group102);
    ASSERT_TRUE(
        Until([&] { return (group = FindGroupChatForm(group102)) && group->PageReady(); }));
    ExpectCards(group->ChatBox, QStringLiteral("打开文件夹"));
    Shot(group, QStringLiteral("shared-sent-restart"));
}

// Files between the account's own devices: each file the other device (tolva-devicepeer) sends
// shows its card with 下载 in the device window, is fetched under its name and told by a toast
// of its name; each file this window sends keeps its card, and after a new start every card
// names its file and opens it.
TEST_F(FileNames, FilesToOnesOwnDeviceKeepTheirNames)
{
    SignIn(QStringLiteral("test01"));
    PeerProcess peer(QStringLiteral("tolva-devicepeer"),
                     {QString::number(Server.Port()), QStringLiteral("test01")});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready"))) << qPrintable(peer.Output());
    Wizard->OpenMyDeviceForm();
    TfrmMyDevice *device = nullptr;
    ASSERT_TRUE(Until([&] { return (device = FindMyDeviceForm()) && device->PageReady(); }));
    const QString received = GlobalClient->CurrentUser()->GetUserPath_ReceivedFiles();
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        const QString file = MakeFile(QStringLiteral("device-in"), c);
        const int from = LineCount(peer);
        peer.Send("sendfile " + QUrl::toPercentEncoding(file));
        ASSERT_FALSE(LineAfter(peer, QStringLiteral("announced "), from).isEmpty());
        ASSERT_EQ(CardsOf(device->ChatBox, c.Shown, 1, QStringLiteral("下载")).size(), 1u);
        ASSERT_TRUE(ClickCardLink(device->ChatBox, c.Shown, QStringLiteral("下载")));
        EXPECT_EQ(TakeToast(), QStringLiteral("文件接收已成功。") + c.Shown);
        EXPECT_EQ(Digest(QDir(received).filePath(c.Shown)), Digest(file));
    }
    for (const TNameCase &c : Names())
        device->Input()->DropFiles({MakeFile(QStringLiteral("device-out"), c)});
    // Each sent file's own card, and each received one's.
    ExpectCards(device->ChatBox, QString(), 2);
    Shot(device, QStringLiteral("device"));

    // Anew: the window's chat log lists every file received and sent, each opening its file,
    // the one sent on this device's side under the name it was sent by; the copy kept of a
    // file sent shares the folder of the one received, and is numbered.
    Restart(QStringLiteral("test01"));
    Wizard->OpenMyDeviceForm();
    ASSERT_TRUE(Until([&] { return (device = FindMyDeviceForm()) && device->PageReady(); }));
    device->btnChatLogs->Click();
    ExpectCards(device->ChatBox_ChatLogs, QStringLiteral("打开文件夹"));
    EXPECT_EQ(
        Evaluate(device->ChatBox_ChatLogs,
                 QStringLiteral("document.querySelectorAll('.record.send .file-card').length"))
            .toInt(),
        int(Names().size()));
    for (const TNameCase &c : Names()) {
        SCOPED_TRACE(c.Label);
        const QString copy = c.Shown.chopped(4) + QStringLiteral("(1).txt");
        EXPECT_EQ(
            CardsOf(device->ChatBox_ChatLogs, c.Shown, 2, QStringLiteral("打开文件夹")).size(),
            2u);
        EXPECT_EQ(Digest(QDir(received).filePath(copy)),
                  Digest(MakeFile(QStringLiteral("device-out"), c)));
    }
    Shot(device, QStringLiteral("device-restart"));
}
