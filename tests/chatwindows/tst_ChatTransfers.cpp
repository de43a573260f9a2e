// File transfers between two users' chat windows through tolva-server: this process is test01
// with its chat window, tolva-chatpeer is test02 with a window of its own in another process.
// An online offer accepted, refused and cancelled from the transfers page; an offline file
// sent from a window that closes at once, taken later by test02 from the conversation's link.
// Files compared by SHA-256; shots of the transfers page in build/shots/chat/.
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/CustomEmotions.h"
#include "chatwindows/SelEmotionFrm.h"
#include "common/FullDisk.h"
#include "common/HookConnection.h"
#include "common/MediaWindow.h"
#include "common/PageScript.h"
#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/TransferRowLink.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "common/WindowGeometry.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/EngineResources.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/WhileModal.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxText.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "dialogs/FileTransMngFrm.h"
#include "listviews/FileTransRows.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTrans.h"
#include "peer/P2PFileClient.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QPainter>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <QWebEnginePage>
#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

QString Sha256(const QString &AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

QVariant Evaluate(TfrmChat *AForm, const QString &AScript)
{
    return RunPageScript(AForm->ChatBox->WebBrowser()->page(), AScript, 10s);
}

int Notices(TfrmChat *AForm)
{
    return Evaluate(AForm, QStringLiteral("document.querySelectorAll('.filenotice').length"))
        .toInt();
}

void Shot(TfrmChat *AForm, const QString &AName)
{
    auto *surface = AForm->ChatBox->findChild<QQuickWidget *>();
    // The window it is in: its own, or the combined window holding it.
    QWidget *window = AForm->window();
    QImage image = window->grab().toImage();
    if (surface) {
        QPainter painter(&image);
        painter.drawImage(QRect(AForm->ChatBox->mapTo(window, QPoint()), AForm->ChatBox->size()),
                          SurfaceFrame(surface));
    }
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

// A text as a script's string literal.
QString JsText(const QString &AText)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// What a file card shows: its name and tooltip, its status, whether its icon is a picture
// that loaded, and the texts of its links; empty when no card matches the selector.
QVariantMap FileCard(TfrmChat *AForm, const QString &ASelector)
{
    return Evaluate(
               AForm,
               QStringLiteral("(function(c){if(!c)return null;var n=c.querySelector('.file-name');"
                              "var i=c.querySelector('.file-icon img');"
                              "return {name:n.textContent,title:n.title,"
                              "status:c.querySelector('.file-status').textContent,"
                              "icon:!!i&&i.complete&&i.naturalWidth>0,"
                              "links:Array.from(c.querySelectorAll('.file_check a'))"
                              ".map(function(a){return a.textContent;})"
                              ".filter(function(t){return t!=='';})};})"
                              "(document.querySelector(%1))")
                   .arg(JsText(ASelector)))
        .toMap();
}

// Clicks a card's own area (AIndex -1) or its AIndex-th link, as a person does.
void ClickCard(TfrmChat *AForm, const QString &ASelector, int AIndex)
{
    const QString selector = JsText(ASelector);
    Evaluate(AForm, AIndex < 0
                        ? QStringLiteral("document.querySelector(%1).querySelector('.file_a')"
                                         ".click(); 1")
                              .arg(selector)
                        : QStringLiteral("document.querySelector(%1).querySelectorAll("
                                         "'.file_check a')[%2].click(); 1")
                              .arg(selector)
                              .arg(AIndex));
}

// test02's chat window in its own process.
class TransferPeer : public PeerProcess {
public:
    explicit TransferPeer(quint16 APort)
        : PeerProcess(QStringLiteral("tolva-chatpeer"),
                      {QString::number(APort), QStringLiteral("test02"), QString::number(test01)})
    {
    }
    // The words of the first line beginning with the text, once it is written.
    QStringList WaitWords(const QString &ABegin, std::chrono::milliseconds ATimeout = 30s)
    {
        QStringList words;
        Until(
            [&] {
                for (const QString &line : Output().split(u'\n'))
                    if (line.startsWith(ABegin)) {
                        words = line.split(u' ');
                        return true;
                    }
                return false;
            },
            ATimeout);
        return words;
    }
};

class ChatTransfers : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SetLayeredWindowsAvailable(false);
        InstallResourceProvider();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        KeepConversationWindowsApart(*Client);
        Saved = TChatInput::ChooseFiles();
        TChatInput::ChooseFiles() = [this](QWidget *, const QString &, int) { return Chosen; };
    }

    void TearDown() override
    {
        Peer.reset();
        CloseAllChatForms();
        Client->Logout();
        Client.reset();
        TChatInput::ChooseFiles() = Saved;
    }

    void StartPeer()
    {
        Peer = std::make_unique<TransferPeer>(Server.Port());
        ASSERT_TRUE(Peer->WaitFor(QStringLiteral("ready")));
        Peer->Send("open");
        ASSERT_TRUE(Peer->WaitFor(QStringLiteral("opened")));
    }

    TfrmChat *Open()
    {
        OpenChatForm(test02, false);
        TfrmChat *form = FindChatForm(test02);
        if (!form || !Until([&] { return form->PageReady(); }))
            return nullptr;
        return form;
    }

    QString MakeFile(const QString &AName, qint64 ASize)
    {
        const QString path = Files.filePath(AName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(64 * 1024, 0);
        for (qint64 written = 0; written < ASize; written += block.size()) {
            for (int i = 0; i < block.size(); ++i)
                block[i] = char((written + i) * 31 % 251);
            file.write(block.constData(), std::min<qint64>(block.size(), ASize - written));
        }
        return path;
    }

    // Offers a file of that name from the conversation's page and fails its transfer with
    // that reason; the failed session, or null.
    TFileTransSession *OfferAndFail(TChatTransfersPanel *APage, const QString &AName,
                                    const QString &AReason)
    {
        QStringList earlier;
        for (int i = 0; i < APage->RowCount(); ++i)
            earlier << APage->RowSession(i)->FSID;
        Chosen = {MakeFile(AName, 4096)};
        APage->Action("acSendOnlineFile")->trigger();
        TFileTransSession *session = nullptr;
        for (int i = 0; i < APage->RowCount(); ++i) {
            if (!earlier.contains(APage->RowSession(i)->FSID))
                session = APage->RowSession(i);
        }
        if (!session)
            return nullptr;
        Client->FileTransManager()->FailSession(
            session->FSID, EP2PFileError(QStringLiteral("test"), AReason, false));
        return Until([&] { return session->FSessionError.load(); }) ? session : nullptr;
    }

    // The stored one-to-one rows with test02 whose content holds the text.
    int HistoryRows(const QString &AText)
    {
        QList<TDB_Message> rows;
        int pages = 0;
        Client->DatabaseManager()->GetMessages(test01, test02, 80, 0, rows, pages);
        int count = 0;
        for (const TDB_Message &row : rows)
            count += row.Content.contains(AText);
        return count;
    }

    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<TransferPeer> Peer;
    QTemporaryDir Files;
    QStringList Chosen;
    TChatInput::TChooseFiles Saved;
};

TEST_F(ChatTransfers, OnlineOfferAcceptedRefusedAndCancelled)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();

    // Offered from the file button's menu: a row on the transfers page, which opens.
    const QString file = MakeFile(QStringLiteral("报告.bin"), 3 * 1024 * 1024 + 17);
    Chosen = {file};
    page->Action("acSendOnlineFile")->trigger();
    ASSERT_EQ(page->RowCount(), 1);
    EXPECT_TRUE(form->RightPages[TfrmChat::rpTransmitFiles]->TabVisible());
    EXPECT_EQ(page->lblTransmitFilesText->Caption(),
              QStringLiteral("已接收(0)  已发送(0)  未完成(1)"));
    const QString sid = page->RowSession(0)->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + sid).isEmpty());
    Shot(form, QStringLiteral("transfers-waiting"));

    // test02 accepts from its page: progress on both sides, the same bytes at the end.
    Peer->Send("take");
    const QStringList done = Peer->WaitWords(QStringLiteral("complete ") + sid, 60s);
    ASSERT_GE(done.size(), 4);
    EXPECT_EQ(done[2], Sha256(file));
    ASSERT_TRUE(Until([&] { return page->RowSession(0)->FSessionState == ftssCompleted; }));
    EXPECT_EQ(page->RowSession(0)->FPercentage, 100);
    EXPECT_EQ(page->lblTransmitFilesText->Caption(),
              QStringLiteral("已接收(0)  已发送(1)  未完成(0)"));
    // Nothing unfinished: the page closes; the notice and the history row are written.
    EXPECT_FALSE(form->RightPages[TfrmChat::rpTransmitFiles]->TabVisible());
    EXPECT_TRUE(Until([&] { return Notices(form) == 1; }));
    EXPECT_EQ(HistoryRows(QStringLiteral("[Msg_File]") + sid + QStringLiteral("[/Msg_File]|")), 1);

    // A second offer refused by test02: a notice and a refusal row here.
    page->Action("acSendOnlineFile")->trigger();
    const QString refused = page->RowSession(0)->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + refused).isEmpty());
    Peer->Send("decline");
    EXPECT_TRUE(Until([&] { return Notices(form) == 2; }));
    EXPECT_EQ(HistoryRows(QStringLiteral("[Msg_RefuseFile]") + refused), 1);
    EXPECT_EQ(page->RowCount(), 1);

    // A third cancelled by this side while it waits: test02's row goes too.
    page->Action("acSendOnlineFile")->trigger();
    const QString cancelled = page->RowSession(0)->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + cancelled).isEmpty());
    Shot(form, QStringLiteral("transfers-page"));
    TRyZoneView *view = page->zvTransmitFiles;
    const QRect row = view->LockZoneList()->Items(0)->DisplayRect();
    view->UnLockZoneList();
    const QPoint cancel(row.left() + row.width() - 18, row.top() + 38);
    QTest::mouseMove(view, cancel);
    QTest::mouseClick(view, Qt::LeftButton, {}, cancel);
    EXPECT_EQ(page->RowCount(), 1);
    EXPECT_FALSE(Peer->WaitWords(QStringLiteral("removed ") + cancelled).isEmpty());

    // A fourth cancelled by test02 once it accepted (connecting or moving): it goes here too.
    const QString big = MakeFile(QStringLiteral("big.bin"), 64 * 1024 * 1024);
    Chosen = {big};
    page->Action("acSendOnlineFile")->trigger();
    const QString stopped = page->RowSession(0)->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + stopped).isEmpty());
    Peer->Send("take");
    Peer->Send("stop");
    EXPECT_TRUE(Until([&] {
        TFileTransManager *files = Client->FileTransManager();
        return !files->FindSessionBySID(stopped, true)
               || files->FindSessionBySID(stopped, true)->FSessionState == ftssCompleted;
    }));
}

// A transfer the other side stops half-way is worded in the open conversation as what that
// side stopped: a file test02 was sending and cancels reads "对方已取消发送..." on test02's
// side of the conversation, one test02 was receiving and cancels reads "对方已取消接收..." on
// this side's; each row leaves the page.
TEST_F(ChatTransfers, APeersCancelIsWordedAsWhatItStopped)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();
    // The last file notice: whose side it stands on and what it says.
    const auto lastNotice = [&] {
        return Evaluate(form, QStringLiteral(
                                  "(function(){var n=document.querySelectorAll('.filenotice');"
                                  "if(!n.length)return '';var l=n[n.length-1];"
                                  "return (l.classList.contains('receiver')?'own ':'peer ')+"
                                  "l.querySelector('.file-status').textContent;})()"))
            .toString();
    };
    // Rows are found by their session, never by their place: the page may list others.
    const auto rowOf = [&](const std::function<bool(const TFileTransSession &)> &AIs) {
        for (int i = 0; i < page->RowCount(); ++i)
            if (const TFileTransSession *row = page->RowSession(i); row && AIs(*row))
                return i;
        return -1;
    };
    const auto rowOfSid = [&](const QString &ASid) {
        return rowOf([&](const TFileTransSession &ARow) { return ARow.FSID == ASid; });
    };
    const auto clickRow = [&](int AIndex, FileTransRows::TLinkAction AAction) {
        TRyZoneView *view = page->zvTransmitFiles;
        const QRect rect = view->LockZoneList()->Items(AIndex)->DisplayRect();
        view->UnLockZoneList();
        ClickRowLink(view, rect, FileTransRows::lkChatPage, *page->RowSession(AIndex), AAction);
    };
    const QString big = MakeFile(QStringLiteral("大文件.bin"), 128 * 1024 * 1024);

    // test02 sends; this side takes it from its row and test02 cancels while it moves.
    Peer->Send("offer " + QUrl::toPercentEncoding(big));
    QString incoming;
    ASSERT_TRUE(Until([&] {
        const int index = rowOf([](const TFileTransSession &ARow) {
            return !ARow.FSenderIsMe && ARow.FFileShowName == QStringLiteral("大文件.bin");
        });
        incoming = index < 0 ? QString() : page->RowSession(index)->FSID;
        return index >= 0;
    }));
    clickRow(rowOfSid(incoming), FileTransRows::laAccept);
    ASSERT_TRUE(Until(
        [&] {
            const int index = rowOfSid(incoming);
            return index >= 0 && page->RowSession(index)->FPercentage > 0;
        },
        60s));
    Peer->Send("stop");
    EXPECT_TRUE(Until([&] { return lastNotice() == QStringLiteral("peer 对方已取消发送..."); }))
        << lastNotice().toStdString();
    EXPECT_TRUE(Until([&] { return rowOfSid(incoming) < 0; }));
    Shot(form, QStringLiteral("transfers-sender-cancelled"));

    // This side sends; test02 takes it and cancels while it moves.
    Chosen = {big};
    page->Action("acSendOnlineFile")->trigger();
    const int sent = rowOf([](const TFileTransSession &ARow) { return ARow.FSenderIsMe; });
    ASSERT_GE(sent, 0);
    const QString outgoing = page->RowSession(sent)->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + outgoing).isEmpty());
    Peer->Send("take");
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("progress ") + outgoing, 60s).isEmpty());
    Peer->Send("stop");
    EXPECT_TRUE(Until([&] { return lastNotice() == QStringLiteral("own 对方已取消接收..."); }))
        << lastNotice().toStdString();
    EXPECT_TRUE(Until([&] { return rowOfSid(outgoing) < 0; }));
    Shot(form, QStringLiteral("transfers-receiver-cancelled"));
}

// test02 offers a file online while this user holds the conversation in the combined window at
// its default size: the transfers page opens whole on the screen and its visible 接受 takes the
// file; the finished page leaves nothing of itself behind, and the conversation, read at its
// end, stays there with the new card in view.
TEST_F(ChatTransfers, AnOnlineFileIsAcceptedInTheCombinedWindow)
{
    if (QGuiApplication::primaryScreen()->availableGeometry().width() < 1200)
        GTEST_SKIP() << "the screen is too narrow for the widest page";
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    const int narrow = host->width();
    TChatTransfersPanel *page = form->TransfersPanel();
    // A conversation longer than the view, shown at its end.
    for (int n = 0; n < 20; ++n)
        form->ChatBox->AddRecvMessage(QString(), form->ShowName(), 0, QString(),
                                      QStringLiteral("10:%1").arg(n, 2, 10, QLatin1Char('0')),
                                      QByteArray::number(900 + n), QStringLiteral("第%1句").arg(n),
                                      QString(), false, QString(), false, false);
    QWebEnginePage *conversation = form->ChatBox->WebBrowser()->page();
    const QString atEnd = QStringLiteral(
        "var "
        "r=document.scrollingElement;r.scrollTop>0&&r.scrollTop+innerHeight>=r.scrollHeight-2");
    ASSERT_TRUE(WaitForPageCondition(conversation, atEnd));

    const QString file = MakeFile(QStringLiteral("方案.bin"), 2 * 1024 * 1024 + 5);
    Peer->Send(("offer " + file).toUtf8());
    ASSERT_TRUE(Until([&] { return page->RowCount() == 1; }));
    TFileTransSession *session = page->RowSession(0);
    ASSERT_TRUE(session);
    const QString sid = session->FSID;
    EXPECT_TRUE(form->RightPages[TfrmChat::rpTransmitFiles]->TabVisible());
    EXPECT_EQ(form->pgctrlRight->width(), 520);
    EXPECT_TRUE(
        WindowGeometry::Whole(host, {{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox")}}));
    // The accept link of the row, where the window shows it.
    TRyZoneView *view = page->zvTransmitFiles;
    view->repaint();
    const QRect row = view->LockZoneList()->Items(0)->DisplayRect();
    view->UnLockZoneList();
    QPoint accept;
    for (const FileTransRows::TLink &link :
         FileTransRows::Links(FileTransRows::lkChatPage, *session)) {
        if (link.Action == FileTransRows::laAccept)
            accept = QPoint(row.left() + row.width() - (link.FromRight + link.ToRight) / 2,
                            row.top() + 38);
    }
    ASSERT_FALSE(accept.isNull());
    const QPoint onHost = view->mapTo(host, accept);
    EXPECT_TRUE(host->rect().contains(onHost)) << onHost.x() << "," << onHost.y();
    QWidget *under = host->childAt(onHost);
    EXPECT_TRUE(under == view || view->isAncestorOf(under));
    Shot(form, QStringLiteral("combined-transfer-offer"));
    QTest::mouseMove(view, accept);
    QTest::mouseClick(view, Qt::LeftButton, {}, accept);

    const QStringList done = Peer->WaitWords(QStringLiteral("complete ") + sid, 60s);
    ASSERT_GE(done.size(), 2);
    ASSERT_TRUE(Until([&] { return !form->RightPages[TfrmChat::rpTransmitFiles]->TabVisible(); }));
    // The transfer wrote its history row once, the open window none of its own.
    EXPECT_EQ(HistoryRows(QStringLiteral("[Msg_File]") + sid + QStringLiteral("[/Msg_File]|")), 1);
    // The page went with its last row: the window is back at its width.
    EXPECT_EQ(host->width(), narrow);
    EXPECT_EQ(form->pgctrlRight->width(), 200);
    // Nothing of the finished page is left on the screen.
    const QRect column(form->pgctrlRight->mapTo(host, QPoint(0, 0)), form->pgctrlRight->size());
    EXPECT_TRUE(WindowGeometry::DrawsAfresh(host, column));
    EXPECT_TRUE(Until([&] { return WindowGeometry::ShowsAsDrawn(host, host->rect()); }, 5s));
    // The conversation is still at its end, the received file's card in view.
    ASSERT_TRUE(Until([&] { return Notices(form) == 1; }));
    EXPECT_TRUE(
        WaitForPageCondition(conversation,
                             atEnd
                                 + QStringLiteral("&&(function(c){var b=c.getBoundingClientRect();"
                                                  "return b.top>=0&&b.bottom<=innerHeight;})"
                                                  "(document.querySelector('.filenotice'))"),
                             10s))
        << Evaluate(form, QStringLiteral("document.scrollingElement.scrollTop")).toInt();
    // The card shows the sender's face and the file's type picture on screen: each one's
    // place in the page's frame is more than one flat colour.
    const QVariantList places =
        Evaluate(form, QStringLiteral("Array.from(document.querySelectorAll('.filenotice img'))"
                                      ".map(function(i){var r=i.getBoundingClientRect();"
                                      "return [r.x,r.y,r.width,r.height];})"))
            .toList();
    ASSERT_EQ(places.size(), 2);
    auto *surface = form->ChatBox->findChild<QQuickWidget *>();
    ASSERT_TRUE(surface);
    const auto drawn = [&] {
        const QImage frame = surface->grabFramebuffer();
        const qreal ratio = frame.devicePixelRatio();
        return std::all_of(places.begin(), places.end(), [&](const QVariant &APlace) {
            const QVariantList r = APlace.toList();
            const QRect area(int(r[0].toDouble() * ratio), int(r[1].toDouble() * ratio),
                             int(r[2].toDouble() * ratio), int(r[3].toDouble() * ratio));
            QSet<QRgb> colours;
            for (int y = area.top(); y <= area.bottom() && colours.size() < 2; ++y)
                for (int x = area.left(); x <= area.right() && colours.size() < 2; ++x)
                    if (frame.valid(x, y))
                        colours.insert(frame.pixel(x, y));
            return colours.size() > 1;
        });
    };
    EXPECT_TRUE(Until(drawn, 10s)) << "the face or the file's picture is not on screen";
    Shot(form, QStringLiteral("combined-transfer-received"));
    ClosePageControlForms();
}

// An online offer taken by 另存为 in the transfer manager into a file that is there: the save
// dialog asked before it offered that file, so the received file takes its place (not a
// numbered name beside it) once it has come whole.
TEST_F(ChatTransfers, AFileSavedAsOverAnExistingOneInTheManagerReplacesIt)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    const QString offered = MakeFile(QStringLiteral("方案.bin"), 700 * 1024 + 3);
    const QString chosen = Files.filePath(QStringLiteral("mine/方案.bin"));
    QDir().mkpath(QFileInfo(chosen).absolutePath());
    {
        QFile old(chosen);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old file");
    }
    QStringList proposed;
    const TfrmFileTransMng::TChoosers saved = TfrmFileTransMng::Choosers();
    const auto restore = qScopeGuard([&] { TfrmFileTransMng::Choosers() = saved; });
    TfrmFileTransMng::Choosers().SaveFile = [&](QWidget *, const QString &AProposed) {
        proposed << AProposed;
        return chosen;
    };

    // The offer's row, known by what it is: the page may list this side's earlier sends too.
    Peer->Send("offer " + QUrl::toPercentEncoding(offered));
    TChatTransfersPanel *page = form->TransfersPanel();
    QString sid;
    ASSERT_TRUE(Until([&] {
        for (int i = 0; i < page->RowCount() && sid.isEmpty(); ++i) {
            const TFileTransSession *row = page->RowSession(i);
            if (!row->FSenderIsMe && row->FFileShowName == QStringLiteral("方案.bin"))
                sid = row->FSID;
        }
        return !sid.isEmpty();
    }));
    // A manager of its own, closed before the client goes whatever the outcome.
    EXPECT_EQ(frmFileTransMng, nullptr) << "a manager left open by an earlier test";
    CloseFileTransMngForm();
    const auto closeManager = qScopeGuard([] { CloseFileTransMngForm(); });
    OpenFileTransMngForm();
    ASSERT_TRUE(frmFileTransMng);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmFileTransMng));
    TRyZoneView *view = frmFileTransMng->zvRecvFiles;
    view->repaint();
    QRect row;
    TFileTransSession *session = nullptr;
    std::string rowsSeen;
    {
        TZoneList *rows = view->LockZoneList();
        for (int i = 0; i < rows->Count(); ++i) {
            TFileTransSession *at = TfrmFileTransMng::SessionOf(rows->Items(i));
            rowsSeen += (at ? at->FSID.toStdString() : std::string("none")) + " ";
            if (at && at->FSID == sid) {
                row = rows->Items(i)->DisplayRect();
                session = at;
            }
        }
        view->UnLockZoneList();
    }
    ASSERT_TRUE(session) << rowsSeen;
    QPoint saveAs;
    for (const FileTransRows::TLink &link :
         FileTransRows::Links(FileTransRows::lkReceive, *session)) {
        if (link.Action == FileTransRows::laSaveAs)
            saveAs = QPoint(row.left() + row.width() - (link.FromRight + link.ToRight) / 2,
                            row.top() + 38);
    }
    ASSERT_FALSE(saveAs.isNull());
    QTest::mouseMove(view, saveAs);
    QTest::mouseClick(view, Qt::LeftButton, {}, saveAs);
    ASSERT_EQ(proposed.size(), 1) << "the save dialog was asked once";

    ASSERT_GE(Peer->WaitWords(QStringLiteral("complete ") + sid, 60s).size(), 2);
    ASSERT_TRUE(Until([&] {
        TFileTransSession *done = Client->FileTransManager()->FindSessionBySID(sid, true);
        return done && done->FSessionState == ftssCompleted;
    }));
    EXPECT_EQ(Sha256(chosen), Sha256(offered));
    EXPECT_EQ(QDir(QFileInfo(chosen).absolutePath()).entryList(QDir::Files),
              QStringList{QStringLiteral("方案.bin")});
    EXPECT_EQ(Client->FileTransManager()->FindSessionBySID(sid, true)->FTargetPath, chosen);
}

// test01 sends a file online from a folder of its own, signs out and in again: the card of
// the stored transfer shows the same file as the notice did, and its links reach the same
// file. A record of the same transfer forged into a message from test02 reaches nothing.
TEST_F(ChatTransfers, AnOnlineSentFileKeepsItsCardAfterARestart)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    const QString file = MakeFile(QStringLiteral("notes 说明.txt"), 70 * 1024 + 3);
    Chosen = {file};
    form->TransfersPanel()->Action("acSendOnlineFile")->trigger();
    const QString sid = form->TransfersPanel()->RowSession(0)->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + sid).isEmpty());
    Peer->Send("take");
    ASSERT_GE(Peer->WaitWords(QStringLiteral("complete ") + sid, 60s).size(), 4);
    ASSERT_TRUE(Until([&] { return Notices(form) == 1; }));

    // Each way in to the file, as the person clicks it: the card, 打开, 打开文件夹, 另存为.
    const TChatDesktop saved = ChatDesktop();
    QStringList reached;
    int copies = 0;
    ChatDesktop().OpenFile = [&](const QString &AFile) { return reached << AFile, true; };
    ChatDesktop().ShowInFolder = [&](const QString &AFile) { return reached << AFile, true; };
    ChatDesktop().ChooseSaveFile = [&](QWidget *, const QString &AProposed) {
        reached << AProposed;
        return Files.filePath(QStringLiteral("copy%1.txt").arg(++copies));
    };
    const auto reach = [&](TfrmChat *AForm, const QString &ASelector) {
        reached.clear();
        for (int link = -1; link < 3; ++link) {
            ClickCard(AForm, ASelector, link);
            if (!Until([&] { return reached.size() == link + 2; }, 10s))
                break;
        }
        return reached;
    };
    const QString notice = QStringLiteral(".filenotice .file-card");
    ASSERT_TRUE(Until([&] { return !FileCard(form, notice).isEmpty(); }));
    const QVariantMap before = FileCard(form, notice);
    EXPECT_EQ(before.value("name").toString(), QStringLiteral("notes 说明.txt"));
    EXPECT_EQ(before.value("title").toString(), QStringLiteral("notes 说明.txt"));
    EXPECT_EQ(before.value("links").toStringList(),
              (QStringList{QStringLiteral("打开"), QStringLiteral("打开文件夹"),
                           QStringLiteral("另存为")}));
    const QStringList ways = reach(form, notice);
    EXPECT_EQ(ways, (QStringList{file, file, file, QStringLiteral("notes 说明.txt")}));
    EXPECT_EQ(Sha256(Files.filePath(QStringLiteral("copy1.txt"))), Sha256(file));

    // The restart.
    CloseAllChatForms();
    Client->Logout();
    Client = std::make_unique<TGlobalClient>();
    PointAtServer(*Client, Server.Port());
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    KeepConversationWindowsApart(*Client);
    QString recordId;
    {
        QList<TDB_Message> rows;
        int pages = 0;
        Client->DatabaseManager()->GetMessages(test01, test02, 80, 0, rows, pages);
        for (const TDB_Message &row : rows) {
            if (row.Content.startsWith(QStringLiteral("[Msg_File]") + sid))
                recordId = row.MsgId;
        }
    }
    ASSERT_FALSE(recordId.isEmpty());
    // The same record, as though test02 had written it.
    const QString forgedId = Client->ChatManager()->GetNewMsgId();
    ASSERT_TRUE(Client->DatabaseManager()->AddMessage(
        forgedId, mtChatMsg, mlNormal,
        QStringLiteral("[Msg_File]") + sid + QStringLiteral("[/Msg_File]|") + file
            + QStringLiteral("|在线文件成功接收..."),
        QString(), test02, QStringLiteral("test02"), QStringLiteral("test02"), test01,
        QStringLiteral("test01"), QStringLiteral("test01"),
        Client->ServerInfo()->GetCurrentServerTime(), 0, QString()));

    form = Open();
    ASSERT_NE(form, nullptr);
    const QString card = QStringLiteral("[data-msgid=\"%1\"] .file-card").arg(recordId);
    ASSERT_TRUE(Until([&] { return FileCard(form, card).value("icon").toBool(); }));
    const QVariantMap after = FileCard(form, card);
    for (const char *shown : {"name", "title", "links"})
        EXPECT_EQ(after.value(shown), before.value(shown)) << shown;
    EXPECT_EQ(after.value("status").toString(), QStringLiteral("成功发送..."));
    EXPECT_EQ(reach(form, card), ways);
    EXPECT_EQ(Sha256(Files.filePath(QStringLiteral("copy2.txt"))), Sha256(file));
    Shot(form, QStringLiteral("online-file-after-restart"));

    const QString forged = QStringLiteral("[data-msgid=\"%1\"] .file-card").arg(forgedId);
    ASSERT_TRUE(Until([&] { return !FileCard(form, forged).isEmpty(); }));
    EXPECT_TRUE(FileCard(form, forged)
                    .value("links")
                    .toStringList()
                    .filter(QStringLiteral("打开"))
                    .isEmpty());
    reached.clear();
    ClickCard(form, forged, -1);
    // A real action afterwards: once it has run, the forged card had its chance.
    ClickCard(form, card, -1);
    ASSERT_TRUE(Until([&] { return !reached.isEmpty(); }, 10s));
    EXPECT_EQ(reached, QStringList{file});
    ChatDesktop() = saved;
}

TEST_F(ChatTransfers, OfflineFileReachesAUserWhoSignsInLater)
{
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    const QString file = MakeFile(QStringLiteral("方案.txt"), 2 * 1024 * 1024 + 5);
    Chosen = {file};
    form->TransfersPanel()->Action("acSendFile")->trigger();
    // The window goes before the upload ends: the announcement leaves all the same.
    form->close();
    ASSERT_TRUE(Until([&] { return FindChatForm(test02) == nullptr; }));
    TFileTransManager *files = Client->FileTransManager();
    ASSERT_TRUE(Until([&] {
        auto lock = files->Guard();
        return !files->Sessions().empty()
               && files->Sessions().front()->FSessionState == ftssCompleted;
    }));
    QString sid, code;
    {
        auto lock = files->Guard();
        sid = files->Sessions().front()->FSID;
        code = files->Sessions().front()->FSuperObjectCode;
        EXPECT_EQ(files->Sessions().front()->FPercentage, 100);
    }
    // The sent message is in this side's history.
    ASSERT_FALSE(code.isEmpty());
    EXPECT_EQ(HistoryRows(code), 1);

    StartPeer();
    Peer->Send("takelink");
    const QStringList done = Peer->WaitWords(QStringLiteral("complete ") + sid, 60s);
    ASSERT_GE(done.size(), 4);
    EXPECT_EQ(done[2], Sha256(file));
    Peer->Send("history");
    EXPECT_EQ(Peer->WaitWords(QStringLiteral("history ")).value(1), QStringLiteral("1"));
}

// What 发送文件 shows is what left: a name with blanks at its ends goes as that very file; one
// too big for a copy here says it is on its way and, reopened, that it was sent (never that a
// file was lost, never a download of itself); signed out, nothing is shown and the person is
// told.
TEST_F(ChatTransfers, WhatTheSendFileButtonShowsIsWhatLeft)
{
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    const auto cards = [&] {
        return Evaluate(form, QStringLiteral("document.querySelectorAll('.file-card').length"))
            .toInt();
    };
    // The newest card's status and the texts of its links.
    const auto lastCard = [&] {
        return Evaluate(form, QStringLiteral(
                                  "(function(){var all=document.querySelectorAll('.file-card');"
                                  "var c=all[all.length-1];"
                                  "return {status:c.querySelector('.file-status').textContent,"
                                  "links:Array.from(c.querySelectorAll('.file_check a'))"
                                  ".map(function(a){return a.textContent;})"
                                  ".filter(function(t){return t!=='';})};})()"))
            .toMap();
    };
    TFileTransManager *files = Client->FileTransManager();
    const auto completed = [&](const QString &APath) {
        auto lock = files->Guard();
        for (const auto &session : files->Sessions())
            if (session->ItemPath() == APath)
                return session->FSessionState == ftssCompleted;
        return false;
    };

    // The history of earlier tests on this home shows its own cards.
    const int earlier = cards();
    // A blank at each end of the name.
    const QString blanks = MakeFile(QStringLiteral(" 笔记 .txt "), 4096);
    Chosen = {blanks};
    form->TransfersPanel()->Action("acSendFile")->trigger();
    ASSERT_TRUE(Until([&] { return cards() == earlier + 1; }));
    ASSERT_TRUE(Until([&] { return completed(blanks); })) << "the file itself leaves";

    // Over 100 MiB: no copy is kept here.
    const QString big = Files.filePath(QStringLiteral("大文件.zip"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(101LL * 1024 * 1024));
    }
    Chosen = {big};
    form->TransfersPanel()->Action("acSendFile")->trigger();
    ASSERT_TRUE(Until([&] { return cards() == earlier + 2; }));
    QVariantMap card = lastCard();
    EXPECT_TRUE(card.value("status").toString().startsWith(QStringLiteral("正在上传")))
        << card.value("status").toString().toStdString();
    EXPECT_FALSE(card.value("links").toStringList().contains(QStringLiteral("下载")));
    ASSERT_TRUE(Until([&] { return completed(big); }, 120s));

    // Reopened in a later sign-in, when the upload is long gone.
    form->close();
    ASSERT_TRUE(Until([&] { return FindChatForm(test02) == nullptr; }));
    Client->Logout();
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Until([&] { return cards() == earlier + 2; }));
    card = lastCard();
    EXPECT_EQ(card.value("status").toString(), QStringLiteral("文件已发送..."));
    EXPECT_EQ(card.value("links").toStringList(), QStringList());

    // Signed out: told, and nothing shown as sent.
    Client->Logout();
    TToldTexts told;
    Chosen = {MakeFile(QStringLiteral("方案.txt"), 4096)};
    form->TransfersPanel()->Action("acSendFile")->trigger();
    EXPECT_TRUE(Until([&] { return !told.Texts.isEmpty(); }));
    EXPECT_EQ(told.Texts, QStringList{QStringLiteral("未登录，消息无法发送！")});
    EXPECT_EQ(cards(), earlier + 2);
}

// A file of one name sent twice: one's own copies here are numbered apart, and every card
// names the file as it was sent, live and after a restart.
TEST_F(ChatTransfers, AFileSentTwiceKeepsItsNameAfterARestart)
{
    // The views open the user's folders, as the program has them do from each sign-in: the
    // cards find the copies kept there.
    const TCurrentUser *me = Client->CurrentUser();
    TLocalScheme::Instance().SetUserFolders(
        me->GetUserPath_ChatFiles(), me->GetUserPath_CustomEmotions(),
        me->GetUserPath_ReceivedFiles(), me->GetUserPath_ShareFiles());
    const auto closeFolders =
        qScopeGuard([] { TLocalScheme::Instance().SetUserFolders({}, {}, {}, {}); });
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    const auto names = [&] {
        return Evaluate(form, QStringLiteral("Array.from(document.querySelectorAll("
                                             "'.file-card .file-name')).map(function(e){"
                                             "return e.title;})"))
            .toStringList();
    };
    const QString sent = MakeFile(QStringLiteral("周报.txt"), 4096);
    const int earlier = int(names().size());
    TFileTransManager *files = Client->FileTransManager();
    for (int round = 1; round <= 2; ++round) {
        Chosen = {sent};
        form->TransfersPanel()->Action("acSendFile")->trigger();
        ASSERT_TRUE(Until([&] { return names().size() == earlier + round; }));
        ASSERT_TRUE(Until([&] {
            auto lock = files->Guard();
            return std::count_if(files->Sessions().begin(), files->Sessions().end(),
                                 [&](const auto &ASession) {
                                     return ASession->ItemPath() == sent
                                            && ASession->FSessionState == ftssCompleted;
                                 })
                   == round;
        }));
    }
    const QStringList twice{QStringLiteral("周报.txt"), QStringLiteral("周报.txt")};
    EXPECT_EQ(names().mid(earlier), twice);
    // The copies are apart.
    const QDir received(Client->CurrentUser()->GetUserPath_ReceivedFiles());
    EXPECT_EQ(received.entryList({QStringLiteral("周报*.txt")}, QDir::Files).size(), 2);

    form->close();
    ASSERT_TRUE(Until([&] { return FindChatForm(test02) == nullptr; }));
    Client->Logout();
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    form = Open();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Until([&] { return names().size() == earlier + 2; }));
    EXPECT_EQ(names().mid(earlier), twice);
}

// An offline file downloaded from its card in the conversation while the message record is
// open: the record's card of the file says so too, and offers to open it.
TEST_F(ChatTransfers, ADownloadInTheConversationShowsInTheOpenMessageRecord)
{
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    StartPeer();
    const QString file = MakeFile(QStringLiteral("纪要.txt"), 4096);
    Peer->Send("sendfile " + QUrl::toPercentEncoding(file));
    TFileTransManager *files = Client->FileTransManager();
    TChatLinkArguments link;
    QString sid;
    ASSERT_TRUE(Until([&] {
        auto lock = files->Guard();
        for (const auto &session : files->Sessions()) {
            if (!session->FSenderIsMe && session->FIsOfflineFiles
                && session->FSessionState == ftssWaiting) {
                // The link of the file's card in the conversation, as a click follows it.
                sid = session->FSID;
                link.MsgId = session->FMsgId;
                link.Code = QStringLiteral("[Msg_ReceiveFile]") + session->FSID + u'|'
                            + FileNameInCode(session->FFileNameOrDir)
                            + QStringLiteral("[/Msg_ReceiveFile]");
                return true;
            }
        }
        return false;
    }));
    const QString id = GetSuperObjectMD5(link.Code);
    const auto firstLink = [&](TRyDcefChatBox *AView) {
        return RunPageScript(AView->WebBrowser()->page(),
                             QStringLiteral("(function(a){return a?a.textContent:'-';})"
                                            "(document.getElementById('a1_%1'))")
                                 .arg(id),
                             10s)
            .toString();
    };
    ASSERT_TRUE(Until([&] { return firstLink(form->ChatBox) == QStringLiteral("下载"); }));
    form->btnChatLogs->Click();
    TRyDcefChatBox *record = form->ChatLogPage()->ChatBox_ChatLogs;
    ASSERT_TRUE(Until([&] { return firstLink(record) == QStringLiteral("下载"); }))
        << firstLink(record).toStdString();

    form->ChatBox->FollowLink(TChatLinkAction::DownloadReceiveFile, link);
    ASSERT_TRUE(Until([&] {
        auto lock = files->Guard();
        const TFileTransSession *session = files->FindSessionBySID(sid, false);
        return session && session->FSessionState == ftssCompleted;
    }));
    EXPECT_TRUE(Until([&] { return firstLink(form->ChatBox) == QStringLiteral("打开"); }));
    EXPECT_TRUE(Until([&] { return firstLink(record) == QStringLiteral("打开"); }))
        << firstLink(record).toStdString();
}

// An offline file fetched from its card in the conversation onto a disk that is full: the
// card says why and offers 重试; once room is made, 重试 fetches it again, the card follows it
// to its end and the file is whole.
TEST_F(ChatTransfers, ACardsDownloadOntoAFullDiskIsTriedAgainOnceThereIsRoom)
{
    const QString folder = Client->CurrentUser()->GetUserPath_ReceivedFiles();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Mounted over the folder the download writes to (what earlier tests left there is hidden
    // until it goes).
    FullDisk disk(8 << 20, folder);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    StartPeer();
    const QString file = MakeFile(QStringLiteral("预算.bin"), 512 * 1024);
    Peer->Send("sendfile " + QUrl::toPercentEncoding(file));
    TFileTransManager *files = Client->FileTransManager();
    TFileTransSession *session = nullptr;
    ASSERT_TRUE(Until([&] {
        auto lock = files->Guard();
        for (const auto &s : files->Sessions()) {
            if (!s->FSenderIsMe && s->FIsOfflineFiles && s->FSessionState == ftssWaiting)
                session = s.get();
        }
        return session != nullptr;
    }));
    const QString id = GetSuperObjectMD5(QStringLiteral("[Msg_ReceiveFile]") + session->FSID + u'|'
                                         + FileNameInCode(session->FFileNameOrDir)
                                         + QStringLiteral("[/Msg_ReceiveFile]"));
    // The card's first link and its status, as the page shows them.
    const auto shown = [&] {
        return Evaluate(form, QStringLiteral("(function(a,s){return (a?a.textContent:'-')+'|'+"
                                             "(s?s.textContent:'-');})(document.getElementById("
                                             "'a1_%1'),document.getElementById('span_%1'))")
                                  .arg(id))
            .toString();
    };
    const auto click = [&] {
        Evaluate(form, QStringLiteral("document.getElementById('a1_%1').click(); 1").arg(id));
    };
    ASSERT_TRUE(Until([&] { return shown().startsWith(QStringLiteral("下载|")); }))
        << shown().toStdString();

    disk.Fill();
    click();
    ASSERT_TRUE(Until([&] { return session->FSessionError.load(); }));
    EXPECT_TRUE(Until([&] { return shown() == QStringLiteral("重试|传输失败：磁盘空间不足"); }))
        << shown().toStdString();
    Shot(form, QStringLiteral("card-download-full-disk"));

    disk.Free();
    click();
    ASSERT_TRUE(Until([&] { return session->FSessionState == ftssCompleted; }, 60s));
    EXPECT_TRUE(Until([&] { return shown().startsWith(QStringLiteral("打开|")); }))
        << shown().toStdString();
    EXPECT_EQ(Sha256(session->FTargetPath), Sha256(file));
}

TEST_F(ChatTransfers, CustomEmotionTravelsAsAPictureAndShowsAtThePeer)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    // A picture as one received in a conversation, added to the user's emotions; a "\" in its
    // name is a character of it, on this road as on every other.
    QImage picture(48, 48, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x90, 0xE0));
    const QString received = Files.filePath(QStringLiteral("收到\\的.png"));
    ASSERT_TRUE(picture.save(received));
    ASSERT_EQ(CustomEmotions::AddEmotion(received), CustomEmotions::arAdded);

    // Chosen from the picker's page of the user's own emotions, then sent.
    QTest::mouseClick(form->btnEmotion, Qt::LeftButton);
    TfrmSelEmotion *picker = form->Input()->EmotionPicker();
    ASSERT_NE(picker, nullptr);
    picker->LoadNow();
    ASSERT_EQ(picker->CustomPages.size(), 1u);
    ASSERT_FALSE(picker->CustomPages[0]->Lines.empty()) << "the picture is not listed";
    ASSERT_NE(picker->CustomPages[0]->Lines[0]->EmotionImages[0], nullptr);
    const TEmotionImage &emotion = *picker->CustomPages[0]->Lines[0]->EmotionImages[0];
    EXPECT_EQ(emotion.LastFileName, QStringLiteral("收到\\的.png"));
    const QString sent = emotion.FileName;
    picker->ChooseCustom(emotion);
    ASSERT_EQ(form->Input()->ImageList().size(), 1u);
    EXPECT_TRUE(Until([&] { return form->Input()->EmotionPicker() == nullptr; }));
    form->SendMessage();
    const QStringList arrived = Peer->WaitWords(QStringLiteral("picture "), 60s);
    ASSERT_EQ(arrived.size(), 2);
    EXPECT_EQ(arrived[1], Sha256(sent));
    EXPECT_TRUE(Until([&] {
        Peer->Send("shown");
        return Until([&] { return Peer->Output().contains(QStringLiteral("shown 1")); }, 2s);
    }));
}

} // namespace

namespace {

// The icon theme's own picture of a file's type, 48 pixels square, from Breeze as the desktop
// falls back on it.
QImage ThemeIcon(const QString &AFile, qreal ARatio)
{
    const QString theme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("breeze"));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFileInfo(AFile).fileName(),
                                                           QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    const QImage image = icon.pixmap(QSize(48, 48), ARatio)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QIcon::setThemeName(theme);
    return image;
}

// How many of the icon's opaque pixels AShown holds at AAt (device pixels), of how many.
std::pair<int, int> IconPixelsShown(const QImage &AIcon, const QImage &AShown, QPoint AAt)
{
    int opaque = 0, same = 0;
    for (int y = 0; y < AIcon.height(); ++y)
        for (int x = 0; x < AIcon.width(); ++x) {
            const QRgb pixel = AIcon.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            ++opaque;
            same += (AShown.pixel(AAt.x() + x, AAt.y() + y) | 0xFF000000u) == pixel;
        }
    return {same, opaque};
}

// Where a session's row stands in a list, in the list's pixels; empty when it has none.
QRect RowRect(TRyZoneView *AView, const TFileTransSession *ASession)
{
    QApplication::processEvents();
    QRect rect;
    TZoneList *list = AView->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Data == ASession)
            rect = list->Items(i)->DisplayRect();
    }
    AView->UnLockZoneList();
    return rect;
}

// The list as drawn now, and whether a pixel of it (device pixels) is ink: far from the
// plate, sampled at APlate (the list's pixels).
struct TDrawnLine {
    QImage Shown;
    qreal Ratio = 1;
    QColor Plate;

    TDrawnLine(QWidget *AView, QPoint APlate)
    {
        AView->repaint();
        Shown = AView->grab().toImage();
        Ratio = Shown.devicePixelRatio();
        Plate = Shown.pixelColor(int(APlate.x() * Ratio), int(APlate.y() * Ratio));
    }
    QRect Device(const QRect &ARect) const
    {
        return QRect(int(ARect.left() * Ratio), int(ARect.top() * Ratio),
                     int(ARect.width() * Ratio), int(ARect.height() * Ratio));
    }
    bool Ink(int AX, int AY) const
    {
        const QColor c = Shown.pixelColor(AX, AY);
        return std::abs(c.red() - Plate.red()) + std::abs(c.green() - Plate.green())
                   + std::abs(c.blue() - Plate.blue())
               > 120;
    }
};

// How many pixels of the area (the list's pixels) are ink.
int InkIn(QWidget *AView, const QRect &AArea, QPoint APlate)
{
    const TDrawnLine drawn(AView, APlate);
    const QRect area = drawn.Device(AArea);
    int ink = 0;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            ink += drawn.Ink(x, y);
    return ink;
}

// Whether the text drawn on a line (the list's pixels, from the text's start to its limit)
// ends in an ellipsis: its last half-ellipsis of ink is a low band of dots, where a letter
// cut at the limit would reach from its top to its foot. The plate is sampled just left of
// where the line's text begins.
bool EndsInEllipsis(QWidget *AView, const QRect &ALine)
{
    const TDrawnLine drawn(AView, QPoint(ALine.left() - 2, ALine.center().y()));
    const QRect line = drawn.Device(ALine);
    int last = -1;
    for (int x = line.left(); x <= line.right(); ++x)
        for (int y = line.top(); y <= line.bottom(); ++y)
            if (drawn.Ink(x, y))
                last = x;
    if (last < 0)
        return false;
    const QFontMetrics metrics(TSkinHelper::MakeFont(UIFontName, 12, 0));
    const int half = int(metrics.horizontalAdvance(QStringLiteral("…")) * drawn.Ratio) / 2;
    int top = line.bottom(), bottom = line.top();
    for (int x = last - half; x <= last; ++x)
        for (int y = line.top(); y <= line.bottom(); ++y)
            if (drawn.Ink(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    return bottom - top <= int(4 * drawn.Ratio);
}

} // namespace

// A transfer that failed keeps its row on the conversation's page until it is removed: 移除
// beside its reason takes the row away, as it does a finished one's.
TEST_F(ChatTransfers, AFailedRowIsRemovedWithItsLink)
{
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();
    const int earlier = page->RowCount();
    // The three counts of the label: received, sent, not completed.
    const auto counts = [&] {
        static const QRegularExpression numbers(QStringLiteral("\\((\\d+)\\)"));
        QList<int> found;
        for (auto match = numbers.globalMatch(page->lblTransmitFilesText->Caption());
             match.hasNext();)
            found << match.next().captured(1).toInt();
        return found;
    };
    const QList<int> before = counts();
    ASSERT_EQ(before.size(), 3);
    const TFileTransSession *session =
        OfferAndFail(page, QStringLiteral("周报.bin"), QStringLiteral("对方的磁盘空间不足"));
    ASSERT_TRUE(session);
    EXPECT_TRUE(form->RightPages[TfrmChat::rpTransmitFiles]->TabVisible());
    // The counts count every row listed: the failed one among those not completed.
    EXPECT_EQ(counts(), (QList<int>{before[0], before[1], before[2] + 1}));
    EXPECT_EQ(before[0] + before[1] + before[2] + 1, page->RowCount());
    Shot(form, QStringLiteral("transfers-failed"));

    // 移除 is written where its link is.
    TRyZoneView *view = page->zvTransmitFiles;
    const QRect row = RowRect(view, session);
    const int right = row.left() + row.width();
    EXPECT_GT(InkIn(view, QRect(right - 32, row.top() + 30, 28, 22),
                    QPoint(row.left() + 54, row.top() + 41)),
              0);
    const QPoint remove(right - 18, row.top() + 38);
    QTest::mouseMove(view, remove);
    QTest::mouseClick(view, Qt::LeftButton, {}, remove);
    EXPECT_EQ(page->RowCount(), earlier);
    EXPECT_EQ(RowRect(view, session), QRect());
    EXPECT_EQ(counts(), before);
}

// A step of this side's the server refused for now, or whose answer was lost (the offer, the
// acceptance), ends the row with its reason and 重试 beside 移除, while the peer's side still
// waits on the offer: 重试 sends the step again and the file arrives; a lost step the server
// took is not taken twice, and a lost acceptance the sender heard goes on by itself.
TEST_F(ChatTransfers, ARefusedOrLostStepIsTriedAgainFromItsRow)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();
    TRyZoneView *view = page->zvTransmitFiles;
    HookConnection hooks(Server.Port());
    const auto newLines = [&](const QString &ASid) {
        return int((u'\n' + Peer->Output()).count(QStringLiteral("\nnew ") + ASid + u'\n'));
    };
    const struct {
        const char *Name;
        bool Offer;
        bool Lost;
    } cases[] = {
        {"offer refused", true, false},
        {"offer lost", true, true},
        {"acceptance refused", false, false},
        {"acceptance lost", false, true},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = MakeFile(QStringLiteral("retry%1.bin").arg(++n), 200 * 1024);
        const auto fail = [&](const char *AStep) {
            if (c.Lost) {
                Client->Timings().RequestAnswerWait = 500ms;
                Server.Pause();
                return;
            }
            ASSERT_TRUE(hooks.FailRequests(QString::fromLatin1(AStep)));
        };
        TFileTransSession *session = nullptr;
        if (c.Offer) {
            Chosen = {file};
            ASSERT_NO_FATAL_FAILURE(fail("FileTrans.SendFile"));
            page->Action("acSendOnlineFile")->trigger();
            session = page->RowSession(0);
        } else {
            Peer->Send(QByteArray("offer ") + QFile::encodeName(file));
            ASSERT_TRUE(Until([&] {
                session = page->RowCount() > 0 ? page->RowSession(0) : nullptr;
                return session && !session->FSenderIsMe && session->FSessionState == ftssWaiting;
            }));
            ASSERT_NO_FATAL_FAILURE(fail("FileTrans.AcceptFile"));
            ClickRowLink(view, RowRect(view, session), FileTransRows::lkChatPage, *session,
                         FileTransRows::laAccept);
        }
        ASSERT_TRUE(session);
        const QString sid = session->FSID;
        ASSERT_TRUE(Until([&] { return session->FSessionError.load(); }));
        Client->Timings().RequestAnswerWait = 30s;
        if (c.Lost)
            Server.Resume();
        if (c.Lost && !c.Offer) {
            // The sender heard the acceptance the server took: the transfer goes on.
            EXPECT_FALSE(Peer->WaitWords(QStringLiteral("complete ") + sid, 60s).isEmpty());
            EXPECT_TRUE(Until([&] { return session->FSessionState == ftssCompleted; }));
            continue;
        }
        EXPECT_TRUE(session->FRetryable);
        const QRect row = RowRect(view, session);
        const int right = row.left() + row.width();
        // 重试 is written where its link is.
        EXPECT_GT(InkIn(view, QRect(right - 72, row.top() + 30, 28, 22),
                        QPoint(row.left() + 54, row.top() + 41)),
                  0);
        Shot(form, QStringLiteral("transfers-retry"));
        if (c.Offer && c.Lost) {
            ASSERT_TRUE(Until([&] { return newLines(sid) == 1; }))
                << "the server took the lost offer";
        }
        // The peer's side still waits on the offer: nothing of it was cancelled.
        EXPECT_FALSE(Peer->Output().contains(QStringLiteral("removed ") + sid));
        ClickRowLink(view, row, FileTransRows::lkChatPage, *session, FileTransRows::laRetry);
        EXPECT_FALSE(session->FSessionError);
        if (c.Offer) {
            ASSERT_TRUE(Until([&] { return newLines(sid) == 1; }));
            Peer->Send("take");
        }
        EXPECT_FALSE(Peer->WaitWords(QStringLiteral("complete ") + sid, 60s).isEmpty());
        EXPECT_TRUE(Until([&] { return session->FSessionState == ftssCompleted; }));
        if (c.Offer) {
            EXPECT_EQ(newLines(sid), 1) << "the offer went twice";
        }
    }
}

// An offer from the conversation's page whose receiver signs out before taking it ends at
// once: the row says 对方已离线 and offers 发送离线文件 beside 移除, and a click there sends
// the file to the server instead, the row following it to its end.
TEST_F(ChatTransfers, AnOfferWhoseReceiverSignsOutGoesOfflineFromItsRow)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();
    TRyZoneView *view = page->zvTransmitFiles;
    Chosen = {MakeFile(QStringLiteral("交接清单.bin"), 300 * 1024)};
    page->Action("acSendOnlineFile")->trigger();
    TFileTransSession *session = page->RowCount() > 0 ? page->RowSession(0) : nullptr;
    ASSERT_TRUE(session && session->FSenderIsMe);
    const QString sid = session->FSID;
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + sid).isEmpty());
    Peer->Send("quit");
    ASSERT_TRUE(Until([&] { return session->FSessionError.load(); }));
    EXPECT_EQ(session->FErrorText, QStringLiteral("对方已离线"));
    const QRect row = RowRect(view, session);
    const int right = row.left() + row.width();
    // 发送离线文件 and 移除 are written where their links are.
    for (const auto &[from, width] : {std::pair{115, 70}, std::pair{32, 28}})
        EXPECT_GT(InkIn(view, QRect(right - from, row.top() + 30, width, 22),
                        QPoint(row.left() + 54, row.top() + 41)),
                  0);
    Shot(form, QStringLiteral("transfers-peer-gone"));

    ClickRowLink(view, row, FileTransRows::lkChatPage, *session, FileTransRows::laSendOffline);
    EXPECT_FALSE(session->FSessionError);
    ASSERT_TRUE(Until([&] { return session->FTransmitCompleted; }, 60s));
    EXPECT_TRUE(session->FIsOfflineFiles);
    EXPECT_FALSE(RowRect(view, session).isEmpty());
    Shot(form, QStringLiteral("transfers-peer-gone-sent-offline"));
}

// Texts longer than their row end in an ellipsis, never in half a letter: the file's name on
// the first line and the failure's reason on the second, on the conversation's 文件传输 page and
// in the transfer manager's list alike.
TEST_F(ChatTransfers, OverLongRowTextsEndInAnEllipsis)
{
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();
    const TFileTransSession *session = OfferAndFail(
        page,
        QStringLiteral("第一季度各部门销售数据汇总与分析报告含附表图表以及下一季度预算调整建议"
                       "最终修订版.bin"),
        QStringLiteral("对方的磁盘空间不足，文件没有写完，请对方清理磁盘后再从中断处继续接收"
                       "这个文件"));
    ASSERT_TRUE(session);
    OpenFileTransMngForm();
    TfrmFileTransMng *manager = frmFileTransMng;
    ASSERT_NE(manager, nullptr);
    manager->pgctrlClient->SetActivePage(manager->tsSendFiles);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager));

    const struct {
        const char *Where;
        TRyZoneView *View;
        FileTransRows::TListKind Kind;
    } places[] = {{"conversation", page->zvTransmitFiles, FileTransRows::lkChatPage},
                  {"manager", manager->zvSendFiles, FileTransRows::lkSend}};
    const bool timed = !session->FCompleteTimeString.isEmpty();
    for (const auto &place : places) {
        const QRect row = RowRect(place.View, session);
        ASSERT_FALSE(row.isEmpty()) << place.Where;
        // Each line from where its text starts to where it must end: the name before the
        // finish time, the reason before the row's leftmost link.
        int links = 4;
        for (const FileTransRows::TLink &link : FileTransRows::Links(place.Kind, *session))
            links = std::max(links, link.FromRight + 6);
        const struct {
            const char *What;
            int Top, FromRight;
        } lines[] = {{"name", 8, timed ? 64 : 4}, {"reason", 30, links}};
        for (const auto &line : lines) {
            SCOPED_TRACE(std::string(place.Where) + " " + line.What);
            const int left = row.left() + 56;
            EXPECT_TRUE(EndsInEllipsis(place.View, QRect(left, row.top() + line.Top,
                                                         row.width() - 56 - line.FromRight, 22)));
        }
    }
    Shot(form, QStringLiteral("transfers-elided"));
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    EXPECT_TRUE(
        manager->grab().save(QDir(folder).filePath(QStringLiteral("filetransmng-elided.png"))));
    CloseFileTransMngForm();
}

// The user picks a spreadsheet in the file dialog, which reads the desktop's icon theme to show
// the files (on a bare X server that theme is "hicolor", which has no icons of file types), and
// offers it: its row on the transfers page and its card in the conversation show the theme's
// icon of its type.
TEST_F(ChatTransfers, ARowAndACardShowTheIconOfTheFilesType)
{
    StartPeer();
    TfrmChat *form = Open();
    ASSERT_NE(form, nullptr);
    TChatTransfersPanel *page = form->TransfersPanel();
    const QString file = MakeFile(QStringLiteral("预算.xlsx"), 300 * 1024 + 3);
    TChatInput::ChooseFiles() = [&](QWidget *, const QString &, int) {
        QFileIconProvider().icon(QFileInfo(file));
        return QStringList{file};
    };
    // Earlier tests of the suite may have left rows: the new one is the row of a new session.
    QStringList earlier;
    for (int i = 0; i < page->RowCount(); ++i)
        earlier << page->RowSession(i)->FSID;
    page->Action("acSendOnlineFile")->trigger();
    ASSERT_EQ(page->RowCount(), earlier.size() + 1);
    int index = 0;
    while (earlier.contains(page->RowSession(index)->FSID))
        ++index;
    const QString sid = page->RowSession(index)->FSID;

    TRyZoneView *view = page->zvTransmitFiles;
    view->repaint();
    const QImage shown = view->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    const QImage expected = ThemeIcon(file, ratio);
    ASSERT_FALSE(expected.isNull());
    const QRect row = view->LockZoneList()->Items(index)->DisplayRect();
    view->UnLockZoneList();
    const QPoint at(int((row.left() + 4) * ratio),
                    int((row.top() + (row.height() - 48) / 2) * ratio));
    const auto [inRow, opaque] = IconPixelsShown(expected, shown, at);
    EXPECT_GT(opaque, 0);
    EXPECT_GE(inRow, opaque * 9 / 10) << inRow << " of " << opaque;
    Shot(form, QStringLiteral("transfer-type-icon"));

    // test02 takes it: the notice card in this conversation shows the same picture.
    ASSERT_FALSE(Peer->WaitWords(QStringLiteral("new ") + sid).isEmpty());
    Peer->Send("take");
    ASSERT_GE(Peer->WaitWords(QStringLiteral("complete ") + sid, 60s).size(), 2);
    const QString card = QStringLiteral(".filenotice .file-card");
    ASSERT_TRUE(Until([&] { return FileCard(form, card).value("icon").toBool(); }));
    const QString source =
        Evaluate(form, QStringLiteral("document.querySelector('.filenotice .file-icon img').src"))
            .toString();
    const QImage served = TLocalScheme::Instance().ResolveImage(QUrl(source));
    ASSERT_FALSE(served.isNull()) << qPrintable(source);
    const QImage servedPixels = served.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto [onCard, cardOpaque] = IconPixelsShown(expected, servedPixels, QPoint());
    EXPECT_GE(onCard, cardOpaque * 9 / 10) << onCard << " of " << cardOpaque;
}
