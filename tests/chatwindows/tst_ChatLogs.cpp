// The chat window's chat-log page, its conversation-view menu and its link actions, signed
// in as test01 with the real pages: paging 170 stored messages, the go-to-page dialog through
// the wizard, the search with its literal matches, highlight and count, the messages around
// a hit and back, clearing one conversation only; the menu's items by what is under the
// pointer and the save-as names; forged links in a real window.
#include "common/PageScript.h"
#include "ChatWindowTest.h"

#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatLogPager.h"
#include "chatwindows/ChatViewMenu.h"

#include "UI/Edit.h"
#include "chatview/ChatBoxText.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "core/DocumentPayload.h"
#include "core/UserPrompt.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Groups.h"
#include "directory/ShareFiles.h"
#include "peer/FileTrans.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

QVariant EvaluateIn(TRyDcefChatBox *AView, const QString &AScript)
{
    return RunPageScript(AView->WebBrowser()->page(), AScript, 10s);
}

// The texts of the history rows, top to bottom.
QStringList RecordTexts(TRyDcefChatBox *AView)
{
    return EvaluateIn(AView,
                      QStringLiteral("Array.from(document.querySelectorAll('.record .text'))"
                                     ".map(function(e){return e.textContent;})"))
        .toStringList();
}

void Store(TGlobalClient &AClient, qint32 AFrom, qint32 ATo, const QString &AContent, double ADay)
{
    EXPECT_TRUE(AClient.DatabaseManager()->AddMessage(
        AClient.ChatManager()->GetNewMsgId(), mtChatMsg, mlNormal, AContent, QString(), AFrom,
        QString(), QStringLiteral("actual %1").arg(AFrom), ATo, QString(), QString(), 46000 + ADay,
        0, QString()));
}

class ChatLogs : public ChatWindow {
protected:
    void SetUp() override
    {
        ChatWindow::SetUp();
        // The go-to-page dialog belongs to another library: a stand-in answers for it.
        Wizard.Routines.ChooseGotoPage = [this](QWidget *, int &APage, int AMaxPage) {
            GotoAsked = AMaxPage;
            APage = GotoAnswer;
            return GotoAnswer > 0;
        };
        DialogWizard = &Wizard;
    }
    void TearDown() override
    {
        DialogWizard = nullptr;
        ChatWindow::TearDown();
    }

    TChatLogPage *OpenLogs(TfrmChat *AForm)
    {
        AForm->btnChatLogs->Click();
        EXPECT_TRUE(AForm->btnChatLogs->Down());
        return AForm->ChatLogPage();
    }

    void Search(TChatLogPage *APage, const QString &AText)
    {
        if (!APage->pnl_ChatLogs_Search->isVisibleTo(APage->pnl_ChatLogs_Search->parentWidget()))
            APage->btn_chatlogs_search->Click();
        APage->edt_chatlogs_search_content->setText(AText);
        QTest::keyClick(APage->edt_chatlogs_search_content, Qt::Key_Return);
    }

    TDialogWizard Wizard;
    int GotoAnswer = 0;
    int GotoAsked = 0;
};

TEST_F(ChatLogs, OneHundredSeventyMessagesPageByEightyFromTheLast)
{
    for (int i = 0; i < 170; ++i)
        Store(*Client, i % 2 ? test01 : test02, i % 2 ? test02 : test01,
              QStringLiteral("log %1").arg(i), i / 1000.0);
    // Another conversation's messages never show here.
    Store(*Client, 10003, test01, QStringLiteral("log of another"), 0.5);
    TfrmChat *form = Open(test02);
    ASSERT_NE(form, nullptr);
    TChatLogPage *page = OpenLogs(form);
    TChatLogPager *pager = page->Pager();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第3页，共3页"));
    EXPECT_TRUE(pager->lblFirst->isEnabled() && pager->lblPrev->isEnabled());
    EXPECT_TRUE(pager->lblGoto->isEnabled());
    EXPECT_FALSE(pager->lblNext->isEnabled() || pager->lblLast->isEnabled());
    EXPECT_EQ(page->lblTitle->Caption(),
              QStringLiteral("你与 \"") + form->ShowName() + QStringLiteral("\" 的聊天记录"));
    EXPECT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 10; }));
    EXPECT_EQ(RecordTexts(page->ChatBox_ChatLogs).value(0), QStringLiteral("log 160"));
    // Own rows carry the own name and style, the peer's the stored actual name.
    ASSERT_EQ(page->Rows().size(), 10);
    EXPECT_FALSE(page->Rows().at(0).Own);
    EXPECT_EQ(page->Rows().at(0).Name, QStringLiteral("actual %1").arg(test02));
    EXPECT_TRUE(page->Rows().at(1).Own);
    EXPECT_EQ(page->Rows().at(1).Name, Client->CurrentUser()->GetShowTrueName(false));

    pager->PrevClick();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第2页，共3页"));
    EXPECT_TRUE(pager->lblNext->isEnabled() && pager->lblPrev->isEnabled());
    EXPECT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 80; }));
    EXPECT_EQ(RecordTexts(page->ChatBox_ChatLogs).value(0), QStringLiteral("log 80"));

    // The go-to-page dialog through the wizard: OK takes its page, cancel changes nothing.
    GotoAnswer = 1;
    pager->GotoClick();
    EXPECT_EQ(GotoAsked, 3);
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共3页"));
    GotoAnswer = 0;
    pager->GotoClick();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共3页"));

    // Closed and opened again, the page keeps its place.
    form->btnChatLogs->Click();
    form->btnChatLogs->Click();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共3页"));

    // Clearing empties the page and this conversation only.
    page->acClearChatLogsExecute();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    EXPECT_FALSE(pager->lblGoto->isEnabled() || pager->lblFirst->isEnabled());
    QList<TDB_Message> left;
    int pages = 0;
    Client->DatabaseManager()->GetMessages(test01, test02, 80, -1, left, pages);
    EXPECT_TRUE(left.isEmpty());
    Client->DatabaseManager()->GetMessages(test01, 10003, 80, -1, left, pages);
    EXPECT_EQ(left.size(), 1);
    page->GetChatLogs();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
}

TEST_F(ChatLogs, SearchMatchesLiterallyCountsHitsAndGoesAroundAndBack)
{
    // 100 plain messages with a hit every 10th from 5 on, and texts of the characters a
    // statement would treat specially.
    for (int i = 0; i < 100; ++i)
        Store(*Client, test02, test01,
              i % 10 == 5 ? QStringLiteral("needle %1").arg(i) : QStringLiteral("hay %1").arg(i),
              i / 1000.0);
    const QStringList specials = {QStringLiteral("50% off"),    QStringLiteral("a_b"),
                                  QStringLiteral("say \"hi\""), QStringLiteral("c:\\dir"),
                                  QStringLiteral("it's"),       QStringLiteral("<b>bold</b>")};
    for (int i = 0; i < specials.size(); ++i)
        Store(*Client, test01, test02, specials.at(i), 0.5 + i / 1000.0);
    TfrmChat *form = Open(test02);
    ASSERT_NE(form, nullptr);
    TChatLogPage *page = OpenLogs(form);
    TChatLogPager *pager = page->Pager();

    // Enter with a blank text does nothing.
    Search(page, QStringLiteral("   "));
    EXPECT_FALSE(page->SearchFlag());

    Search(page, QStringLiteral("needle"));
    EXPECT_TRUE(page->SearchFlag());
    EXPECT_EQ(page->lbl_chatlogs_search_totalcount->Caption(),
              QStringLiteral("搜索到10条消息记录"));
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共1页"));
    ASSERT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 10; }));
    // The hits are highlighted in the page as text.
    EXPECT_EQ(EvaluateIn(page->ChatBox_ChatLogs,
                         QStringLiteral("document.querySelectorAll('.record .hit').length"))
                  .toInt(),
              10);
    // Each hit offers the messages around it.
    const QString arounds = QStringLiteral("document.querySelectorAll('.record .around a').length");
    EXPECT_EQ(EvaluateIn(page->ChatBox_ChatLogs, arounds).toInt(), 10);

    // Each special character is matched as itself.
    const struct {
        const char *Text;
        int Hits;
    } cases[] = {{"%", 1}, {"_", 1}, {"\"", 1}, {"\\", 1}, {"'", 1}, {"<b>", 1}, {"nothing", 0}};
    for (const auto &c : cases) {
        Search(page, QString::fromUtf8(c.Text));
        EXPECT_EQ(page->SearchTotalCount(), c.Hits) << c.Text;
    }
    // No hit: the empty text and a count of 0 on page 0.
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    EXPECT_EQ(page->lbl_chatlogs_search_totalcount->Caption(),
              QStringLiteral("搜索到0条消息记录"));
    EXPECT_EQ(pager->Paging().PageIndex, 0);
    // Markup typed by a peer stays text in the hits.
    Search(page, QStringLiteral("bold"));
    ASSERT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 1; }));
    EXPECT_EQ(RecordTexts(page->ChatBox_ChatLogs).value(0), QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(EvaluateIn(page->ChatBox_ChatLogs,
                         QStringLiteral("document.querySelectorAll('.record b').length"))
                  .toInt(),
              0);

    // The messages around the first hit: the plain page that holds it, then back to the hits.
    Search(page, QStringLiteral("needle"));
    ASSERT_TRUE(Until([&] { return page->Rows().size() == 10; }));
    const QString hit = page->Rows().at(0).MsgId;
    page->ChatBox_ChatLogs->FollowLink(TChatLinkAction::LoadMessageAround,
                                       TChatLinkArguments{hit, QString(), QString(), {}});
    EXPECT_FALSE(page->SearchFlag());
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共2页"));
    EXPECT_TRUE(std::any_of(page->Rows().begin(), page->Rows().end(),
                            [&](const TChatLogRow &ARow) { return ARow.MsgId == hit; }));
    EXPECT_TRUE(Until([&] {
        return EvaluateIn(page->ChatBox_ChatLogs,
                          QStringLiteral("document.querySelectorAll('.record.marked').length"))
                   .toInt()
               == 1;
    }));
    // The plain page is the messages around already: its records offer nothing more.
    EXPECT_EQ(EvaluateIn(page->ChatBox_ChatLogs, arounds).toInt(), 0);
    page->btn_chatlogs_cancel->Click();
    EXPECT_TRUE(page->SearchFlag());
    EXPECT_EQ(page->SearchTotalCount(), 10);
    // 返回 once more leaves the search for the plain history.
    page->btn_chatlogs_cancel->Click();
    EXPECT_FALSE(page->SearchFlag());
    EXPECT_FALSE(page->pnl_ChatLogs_Search->isVisibleTo(form));
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共2页"));
}

TEST_F(ChatLogs, TheViewMenuShowsItsItemsByWhatIsUnderThePointer)
{
    TfrmChat *form = Open(test02);
    ASSERT_NE(form, nullptr);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage(4, 4, QImage::Format_ARGB32).save(picture);
    const QString pdf = dir.filePath(QStringLiteral("d.PDF"));
    QFile(pdf).open(QIODevice::WriteOnly);
    const QString program = dir.filePath(QStringLiteral("x.exe"));
    QFile(program).open(QIODevice::WriteOnly);
    const struct {
        QString File;
        bool Save, View;
    } cases[] = {{QString(), false, false},
                 {picture, true, true},
                 {pdf, true, false},
                 {dir.filePath(QStringLiteral("gone.png")), false, false},
                 {program, false, false}};
    for (TChatViewMenu *menu : {form->ChatBoxMenu(), form->ChatLogPage()->ViewMenu()}) {
        TRyDcefChatBox *view =
            menu == form->ChatBoxMenu() ? form->ChatBox : form->ChatLogPage()->ChatBox_ChatLogs;
        for (const auto &c : cases) {
            view->SetChoosePictureFilePath(c.File);
            menu->Prepare();
            EXPECT_TRUE(menu->acCopy->isVisible() && menu->acSelectAll->isVisible());
            EXPECT_EQ(menu->acSaveAs->isVisible(), c.Save) << c.File.toStdString();
            EXPECT_EQ(menu->acAddEmotion->isVisible(), c.Save);
            EXPECT_EQ(menu->miIsImage_Line->isVisible(), c.Save);
            EXPECT_EQ(menu->acViewImage->isVisible(), c.View);
        }
        // Only the conversation's menu clears.
        EXPECT_EQ(menu->acClear != nullptr, menu == form->ChatBoxMenu());
    }

    // "清屏" leaves only the warning line.
    PeerSends(QStringLiteral("before clearing"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("before clearing")) == 1; }));
    form->ChatBoxMenu()->acClear->trigger();
    EXPECT_TRUE(Until([&] { return Texts(form).isEmpty(); }));
    EXPECT_EQ(
        Evaluate(form, QStringLiteral("document.querySelectorAll('#warning').length")).toInt(), 1);
}

// 另存为 writes where the person's answer says: a name the save dialog asked about (it asks
// before it offers an existing file) is replaced; a name typed without an extension takes the
// file's, and since the dialog never asked about that name, an existing file under it stays
// and the copy takes a free numbered name.
TEST(ChatViewMenu, SaveAsFollowsThePersonsAnswer)
{
    QTemporaryDir dir;
    const auto put = [&](const QString &AName, const QByteArray &AContent) {
        QFile f(dir.filePath(AName));
        f.open(QIODevice::WriteOnly);
        f.write(AContent);
        return dir.filePath(AName);
    };
    const auto read = [&](const QString &AName) {
        QFile f(dir.filePath(AName));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    const QString source = put(QStringLiteral("source.png"), "new");
    put(QStringLiteral("pic.png"), "old");
    put(QStringLiteral("typed.png"), "old");
    using M = TChatViewMenu;
    const struct {
        const char *Chosen;
        const char *Written; // empty: nothing
        const char *Kept;    // a file that keeps its old content, if any
    } rows[] = {
        {"pic.png", "pic.png", nullptr},
        {"plain", "plain.png", nullptr},
        {"typed", "typed(1).png", "typed.png"},
        {"no-such-folder/pic.png", "", nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Chosen);
        const QString written = M::SaveCopyAs(source, dir.filePath(QString::fromUtf8(row.Chosen)));
        if (!*row.Written) {
            EXPECT_TRUE(written.isEmpty());
            continue;
        }
        EXPECT_EQ(written, dir.filePath(QString::fromUtf8(row.Written)));
        EXPECT_EQ(read(QString::fromUtf8(row.Written)), QByteArray("new"));
        if (row.Kept) {
            EXPECT_EQ(read(QString::fromUtf8(row.Kept)), QByteArray("old"));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pic(1).png"))));
    EXPECT_TRUE(M::SaveCopyAs(dir.filePath(QStringLiteral("missing.png")), source).isEmpty());
}

// The picture under the pointer saved through the real save dialog over a file of that name:
// the dialog asks, the person answers 是, and the file holds the picture.
TEST_F(ChatLogs, SaveAsWithYesReplacesTheFile)
{
    TfrmChat *form = Open(test02);
    ASSERT_NE(form, nullptr);
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    const QString target = dir.filePath(QStringLiteral("pic.png"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    form->ChatBox->SetChoosePictureFilePath(picture);
    TChatViewMenu *menu = form->ChatBoxMenu();
    menu->Prepare();
    ASSERT_TRUE(menu->acSaveAs->isVisible());

    // The person types the name into the dialog, saves, and answers the question with Yes.
    QString asked;
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [&, poll] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *question = qobject_cast<QMessageBox *>(modal)) {
            asked = question->text();
            poll->stop();
            poll->deleteLater();
            QTest::mouseClick(question->button(QMessageBox::Yes), Qt::LeftButton);
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal); dialog && asked.isEmpty()) {
            asked = QStringLiteral("-");
            dialog->selectFile(target);
            // The Save button, pressed once the dialog's loop runs.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        }
    });
    poll->start();
    menu->acSaveAs->trigger();
    EXPECT_TRUE(asked.contains(QStringLiteral("pic.png"))) << asked.toStdString();
    EXPECT_EQ(QImage(target).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("pic(1).png"))));
}

// Forged links in a real chat window: a peer's text full of action addresses fires nothing
// and leaves the page where it is, and a peer's offline file named with folder parts is
// accepted into the received-files folder only.
TEST_F(ChatLogs, ForgedLinksInTheWindowFireNothingAndFilesStayInReceivedFiles)
{
    QStringList done;
    const TChatDesktop saved = ChatDesktop();
    ChatDesktop().OpenFile = [&](const QString &AFile) { return done << AFile, true; };
    ChatDesktop().ShowInFolder = [&](const QString &AFile) { return done << AFile, true; };
    ChatDesktop().ChooseSaveFile = [&](QWidget *, const QString &AFile) {
        done << AFile;
        return QString();
    };
    ChatDesktop().PlayClip = [&](const QString &AFile) { done << AFile; };
    QList<QUrl> opened;
    ExternalUrlOpener = [&](const QUrl &AUrl) { opened.append(AUrl); };
    TfrmChat *form = Open(test02);
    ASSERT_NE(form, nullptr);
    QWebEnginePage *view = form->ChatBox->WebBrowser()->page();
    const QUrl start = view->url();
    PeerSends(QStringLiteral("http://about-openfile/?msg=1&code=x http://%61bout-openfile/?msg=1 "
                             "HTTP://ABOUT-RESENDMSG/?msg=1 http://u@about-downloadreceivefile/"
                             " http://about-opentransfilefile/?id=1"));
    ASSERT_TRUE(Until([&] { return Texts(form).size() == 1; }));
    Evaluate(form, QStringLiteral("document.querySelectorAll('.content_text a').forEach("
                                  "function (a) { a.click(); }); "
                                  "['http://about-openfile/?msg=1', '../../etc/passwd', "
                                  " 'http://about-openfile/?path=/etc/passwd#' + 'x']"
                                  ".forEach(function (h) { var a = document.createElement('a');"
                                  " a.href = h; document.body.appendChild(a); a.click(); }); 1"));
    // A real action afterwards: once it has run, the forged ones had their chance.
    PeerSends(QStringLiteral("after"));
    ASSERT_TRUE(Until([&] { return Texts(form).size() == 2; }));
    EXPECT_TRUE(done.isEmpty()) << done.join(u' ').toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(view->url(), start);

    // The peer's file "../x": accepted, its target is inside "Received Files".
    SetConfirmHandler([](const QString &, TPromptIcon) { return true; });
    const QString sid = QStringLiteral("forged-sid");
    form->ChatBox->FollowLink(TChatLinkAction::DownloadReceiveFile,
                              TChatLinkArguments{QString(),
                                                 QStringLiteral("[Msg_ReceiveFile]") + sid
                                                     + QStringLiteral("|../x[/Msg_ReceiveFile]"),
                                                 QString(),
                                                 {}});
    SetConfirmHandler(nullptr);
    const QString folder = Client->CurrentUser()->GetUserPath_ReceivedFiles();
    {
        TFileTransManager *files = Client->FileTransManager();
        auto lock = files->Guard();
        const TFileTransSession *session = files->FindSessionBySID(sid, false);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(QFileInfo(session->FTargetPath).absolutePath(), QDir(folder).absolutePath());
        EXPECT_EQ(QFileInfo(session->FTargetPath).fileName(), QStringLiteral("x"));
    }
    ExternalUrlOpener = nullptr;
    ChatDesktop() = saved;
}

// An offline file the server no longer holds (here: one it never held) ends its card with the
// reason once its download fails; a refresh of its row queued before the failure does not put
// the progress back over it, as it did for ever.
TEST_F(ChatLogs, AnOfflineFileTheServerNoLongerHoldsEndsItsCardWithTheReason)
{
    TfrmChat *form = Open(test02);
    ASSERT_NE(form, nullptr);
    const QString sid = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString code =
        QStringLiteral("[Msg_ReceiveFile]") + sid + QStringLiteral("|gone.txt[/Msg_ReceiveFile]");
    const QString msgId = Client->ChatManager()->GetNewMsgId();
    Peer.Send(ChatMessage(test01, msgId, code));
    const QString script = QStringLiteral("(function(){var e=document.getElementById('span_%1');"
                                          "return e?e.textContent:'-';})()")
                               .arg(GetSuperObjectMD5(code));
    const auto status = [&] { return Evaluate(form, script).toString(); };
    ASSERT_TRUE(Until([&] { return status() != QStringLiteral("-"); }));
    const auto ended = [](const QString &AStatus) {
        return AStatus.startsWith(QStringLiteral("传输失败")) || AStatus.contains(QStringLiteral("删除"));
    };
    SetConfirmHandler([](const QString &, TPromptIcon) { return true; });
    form->ChatBox->FollowLink(TChatLinkAction::DownloadReceiveFile,
                              TChatLinkArguments{msgId, code, QString(), {}});
    SetConfirmHandler(nullptr);
    TFileTransManager *files = Client->FileTransManager();
    ASSERT_TRUE(Until(
        [&] {
            auto lock = files->Guard();
            const TFileTransSession *session = files->FindSessionBySID(sid, false);
            return session && session->FSessionError;
        },
        30s));
    EXPECT_TRUE(Until([&] { return ended(status()); })) << status().toStdString();
    // Whatever refresh of the row is still queued comes now; the card stays ended.
    files->OnRefreshSessionTimer();
    EXPECT_TRUE(ended(status())) << status().toStdString();
}

// The pictures of a received message arrive after it. The conversation and the open message
// record show each in its place once it is there; one that can never be shown (its name
// would leave the chat folder, at once, or its bytes are no picture, once they came) stops
// waiting in both and says it failed, with nothing to open.
TEST_F(ChatLogs, APictureThatArrivesOrFailsShowsSoInTheConversationAndTheRecord)
{
    // The views open the user's folders, as the program has them do from each sign-in.
    const TCurrentUser *me = Client->CurrentUser();
    TLocalScheme::Instance().SetUserFolders(
        me->GetUserPath_ChatFiles(), me->GetUserPath_CustomEmotions(),
        me->GetUserPath_ReceivedFiles(), me->GetUserPath_ShareFiles());
    const auto closeFolders =
        qScopeGuard([] { TLocalScheme::Instance().SetUserFolders({}, {}, {}, {}); });
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const QString good =
        QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC96401}.png[/Msg_Image]");
    const QString outside =
        QStringLiteral("[Msg_Image]../{6F9619FF-8B86-D011-B42D-00C04FC96402}.png[/Msg_Image]");
    const QString noPicture =
        QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC96403}.png[/Msg_Image]");
    const QString msgId = Client->ChatManager()->GetNewMsgId();
    Peer.Send(ChatMessage(test01, msgId, QStringLiteral("三张图") + good + outside + noPicture));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("三张图")) == 1; }));
    TRyDcefChatBox *record = OpenLogs(form)->ChatBox_ChatLogs;
    // A picture's hover text and whether it offers its menu ("-" while it is not there).
    const auto picture = [&](TRyDcefChatBox *AView, const QString &ACode) {
        return EvaluateIn(AView, QStringLiteral("(function (e) { return e ? e.title + '|' + "
                                                "e.hasAttribute('data-menu') : '-'; })"
                                                "(document.getElementById('img_%1'))")
                                     .arg(GetSuperObjectMD5(ACode)))
            .toString();
    };
    const QString waiting = QStringLiteral("正在加载图片...|true");
    for (TRyDcefChatBox *view : {form->ChatBox, record}) {
        for (const QString &code : {good, noPicture})
            ASSERT_TRUE(Until([&] { return picture(view, code) == waiting; }))
                << picture(view, code).toStdString();
    }

    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const std::pair<QString, QByteArray> uploads[] = {
        {good, png}, {outside, png}, {noPicture, QByteArrayLiteral("<html>no picture</html>")}};
    for (const auto &[code, bytes] : uploads) {
        const auto reply = SubCmdExchange(
            Server.ServicePort(QStringLiteral("subcmd")), QStringLiteral("Chat.UploadSuperObject"),
            [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test02);
                TBitDocument::CreateNode<TBitNode_Int32>(root, "sendto")->SetValue(test01);
                TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
                TBitDocument::CreateNode<TBitNode_String>(root, "superobjectcode")->SetValue(code);
                TBitDocument::CreateNode<TBitNode_Binary>(root, "superobjectdata")
                    ->SetMemory(DeflateStream(bytes));
            });
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->GetInt32(u"errorcode", -100), 0);
    }
    const QString failed = QStringLiteral("图片加载失败|false");
    for (TRyDcefChatBox *view : {form->ChatBox, record}) {
        SCOPED_TRACE(view == record ? "message record" : "conversation");
        EXPECT_TRUE(Until([&] { return picture(view, good) == QStringLiteral("双击查看原图|true"); }))
            << picture(view, good).toStdString();
        EXPECT_TRUE(Until([&] { return picture(view, outside) == failed; }))
            << picture(view, outside).toStdString();
        EXPECT_TRUE(Until([&] { return picture(view, noPicture) == failed; }))
            << picture(view, noPicture).toStdString();
        // The waiting picture is gone: the warning sign stands in its place.
        for (const QString &code : {outside, noPicture}) {
            EXPECT_TRUE(EvaluateIn(view, QStringLiteral("document.getElementById('img_%1')"
                                                        ".classList.contains('failed')")
                                             .arg(GetSuperObjectMD5(code)))
                            .toBool());
        }
    }
    Shot(form, QStringLiteral("pictures-arrived-and-failed"));
}

// Pictures that never come: a well-formed code whose picture nobody uploads (forged), and one
// whose name could never be a file here (broken). Neither spins for ever: the conversation and
// the open message record end each with its word once the wait for it has passed, and a
// picture that comes after all still takes its place.
TEST_F(ChatLogs, APictureThatNeverComesEndsWithAWordAndALateOneStillShows)
{
    const TCurrentUser *me = Client->CurrentUser();
    TLocalScheme::Instance().SetUserFolders(
        me->GetUserPath_ChatFiles(), me->GetUserPath_CustomEmotions(),
        me->GetUserPath_ReceivedFiles(), me->GetUserPath_ShareFiles());
    const auto closeFolders =
        qScopeGuard([] { TLocalScheme::Instance().SetUserFolders({}, {}, {}, {}); });
    Client->ChatManager()->Timings().PictureWait = 1500ms;
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const QString forged =
        QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC96411}.png[/Msg_Image]");
    const QString broken = QStringLiteral("[Msg_Image]some/where.png[/Msg_Image]");
    const QString late =
        QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC96412}.png[/Msg_Image]");
    const QString msgId = Client->ChatManager()->GetNewMsgId();
    Peer.Send(ChatMessage(test01, msgId, QStringLiteral("等不来的图") + forged + broken + late));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("等不来的图")) == 1; }));
    TRyDcefChatBox *record = OpenLogs(form)->ChatBox_ChatLogs;
    const auto picture = [&](TRyDcefChatBox *AView, const QString &ACode) {
        return EvaluateIn(AView, QStringLiteral("(function (e) { return e ? e.title : '-'; })"
                                                "(document.getElementById('img_%1'))")
                                     .arg(GetSuperObjectMD5(ACode)))
            .toString();
    };
    const QString failed = QStringLiteral("图片加载失败");
    for (TRyDcefChatBox *view : {form->ChatBox, record}) {
        SCOPED_TRACE(view == record ? "message record" : "conversation");
        for (const QString &code : {forged, broken, late})
            EXPECT_TRUE(Until([&] { return picture(view, code) == failed; }))
                << code.toStdString() << ": " << picture(view, code).toStdString();
    }
    Shot(form, QStringLiteral("pictures-never-came"));

    // The sender's upload comes late after all: announced, it is fetched and shown.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    const auto reply = SubCmdExchange(
        Server.ServicePort(QStringLiteral("subcmd")), QStringLiteral("Chat.UploadSuperObject"),
        [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test02);
            TBitDocument::CreateNode<TBitNode_Int32>(root, "sendto")->SetValue(test01);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
            TBitDocument::CreateNode<TBitNode_String>(root, "superobjectcode")->SetValue(late);
            TBitDocument::CreateNode<TBitNode_Binary>(root, "superobjectdata")
                ->SetMemory(DeflateStream(png));
        });
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->GetInt32(u"errorcode", -100), 0);
    for (TRyDcefChatBox *view : {form->ChatBox, record}) {
        SCOPED_TRACE(view == record ? "message record" : "conversation");
        EXPECT_TRUE(Until([&] { return picture(view, late) == QStringLiteral("双击查看原图"); }))
            << picture(view, late).toStdString();
        EXPECT_EQ(picture(view, forged), failed);
    }
}

// Shared files offered in a one-to-one conversation: a card's 下载 never ends in silence. A
// share of a group the person is in is fetched and the card says so; the server's refusal of a
// room the person is not in is told on the card with its reason; a card that names no share
// says at once that it cannot be fetched.
TEST_F(ChatLogs, ASharedFileCardInAConversationTellsWhatBecameOfItsDownload)
{
    // A file test01 shares with group 102 from its list of shared files.
    QTemporaryDir files;
    const QString name = QStringLiteral("周报.txt");
    {
        QFile file(QDir(files.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(3000, 'x'));
    }
    TTeamShareFiles *shares = Client->GroupManager()->ShareFiles();
    ASSERT_TRUE(shares->UploadShareFile(102, QDir(files.path()).filePath(name), QString(),
                                        QString(), QString(), QString()));
    std::shared_ptr<TShareUploadItem> upload = shares->ShareFilesUploadList()->Items().front();
    ASSERT_TRUE(Until([&] { return upload->TransmitCompleted || upload->TransmitError; }));
    ASSERT_TRUE(upload->TransmitCompleted);

    struct TRow {
        QString Code;
        QString Status;
    };
    const TRow rows[] = {
        {QStringLiteral("[Msg_ShareFile]1|102|%1|%2[/Msg_ShareFile]").arg(upload->SID, name),
         QStringLiteral("下载成功（100%）")},
        {QStringLiteral("[Msg_ShareFile]2|202|0123456789abcdef0123456789abcdef|"
                        "新版本说明.txt[/Msg_ShareFile]"),
         QStringLiteral("传输失败：您已不是成员，不能再传输共享文件")},
        {QStringLiteral("[Msg_ShareFile]3|102|%1|%2[/Msg_ShareFile]").arg(upload->SID, name),
         QStringLiteral("传输失败：共享文件信息无效")},
    };
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Code.toStdString());
        const QString msgId = PeerSends(QStringLiteral("看看这个") + row.Code);
        const QString card = QStringLiteral("document.querySelector("
                                            "'[data-msgid=\"%1\"] .file-card')")
                                 .arg(msgId);
        const auto status = [&] {
            return Evaluate(form, QStringLiteral("(function(c){return c ? c.querySelector("
                                                 "'.file-status').textContent : '-';})(%1)")
                                      .arg(card))
                .toString();
        };
        ASSERT_TRUE(Until([&] { return status() != QStringLiteral("-"); }));
        // 下载, as the person clicks it.
        Evaluate(form,
                 QStringLiteral("%1.querySelectorAll('.file_check a')[0].click(); 1").arg(card));
        EXPECT_TRUE(Until([&] { return status() == row.Status; })) << status().toStdString();
    }
    Shot(form, QStringLiteral("share-cards-in-a-conversation"));
}

TEST_F(ChatLogs, ChatLogShots)
{
    for (int i = 0; i < 30; ++i)
        Store(*Client, i % 3 ? test02 : test01, i % 3 ? test01 : test02,
              i % 7 == 3 ? QStringLiteral("会议纪要 第%1条").arg(i)
                         : QStringLiteral("第%1条消息记录 hello").arg(i),
              i / 1000.0);
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        TfrmChat *form = Open(test02);
        ASSERT_NE(form, nullptr);
        TChatLogPage *page = OpenLogs(form);
        Search(page, QStringLiteral("会议"));
        ASSERT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 4; }));
        Shot(form, QStringLiteral("chatlogs-") + style);
        form->close();
        Until([&] { return ChatForms().isEmpty(); });
    }
    LoadLook(QStringLiteral("light"));
}

} // namespace
