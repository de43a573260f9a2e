// The device window signed in as test01 to a stand-in server that takes several sessions of
// one account, while a raw protocol client (and, for files, a whole client in a process and
// home of its own) plays the account's other device.
#include "ConversationTestKit.h"

#include "common/FreshHome.h"
#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/WindowGeometry.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/DropDownButton.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLogPager.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/ConversationCommon.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SnapScreenFrm.h"
#include "common/ViewScript.h"
#include "conversations/ConversationForms.h"
#include "conversations/GotoPageFrm.h"
#include "conversations/MyDevicesFrm.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"
#include "shell/MobileNotes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QQuickWidget>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEnginePage>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;

int OfflineHints(TfrmMyDevice *AForm)
{
    return Evaluate(AForm->ChatBox,
                    QStringLiteral("document.querySelectorAll('#OfflineHint').length"))
        .toInt();
}

QByteArray OwnMessage(const QString &AMsgId, const QString &AContent)
{
    return Request(QStringLiteral("Chat.SendMessage"), {{QStringLiteral("userid"), test01},
                                                        {QStringLiteral("msgid"), AMsgId},
                                                        {QStringLiteral("msgtype"), 0},
                                                        {QStringLiteral("msglevel"), 0},
                                                        {QStringLiteral("content"), AContent},
                                                        {QStringLiteral("fontstring"), ""}});
}

QByteArray Digest(const QString &AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

// The window as a person sees it, with the page's own frame where each view is.
void WindowShot(TfrmMyDevice *AForm, const QString &AName)
{
    QImage image = AForm->grab().toImage();
    QPainter painter(&image);
    for (TRyDcefChatBox *view : {AForm->ChatBox, AForm->ChatBox_ChatLogs}) {
        auto *surface = view->findChild<QQuickWidget *>();
        if (!surface || !view->isVisible())
            continue;
        QImage page;
        Until(
            [&] {
                const QImage next = surface->grabFramebuffer();
                const bool still = !next.isNull() && next == page;
                page = next;
                return still;
            },
            5s);
        painter.drawImage(QRect(view->mapTo(AForm, QPoint()), view->size()), page);
    }
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations");
    QDir().mkpath(folder);
    const QString scale = AForm->devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + scale + QStringLiteral(".png"))));
}

class DeviceWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        Client->ChatManager()->Timings().StoredMessageInterval = 20ms;
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        // What the main window does with the notes of the account's other sessions.
        for (const bool login : {true, false})
            Notes.push_back(std::make_unique<TBindingEvent>(
                login ? QStringLiteral("Server:MobileLogin")
                      : QStringLiteral("Server:MobileLogout"),
                [login](TBindingEvent *ASender) {
                    if (const auto *document = ASender->Param1As<TBitDocument>())
                        HandleMobileNote(*document, login);
                }));
    }

    void TearDown() override
    {
        CloseMyDeviceForm();
        EXPECT_EQ(FindMyDeviceForm(), nullptr);
        Notes.clear();
        Client->Logout();
        Client.reset();
    }

    TfrmMyDevice *Open()
    {
        OpenMyDeviceForm();
        TfrmMyDevice *form = FindMyDeviceForm();
        if (!form || !Until([&] { return form->PageReady(); }, 30s))
            return nullptr;
        return form;
    }

    // The other device signs in and the window hears of it.
    std::unique_ptr<RawClient> OtherDevice()
    {
        const int before = DeviceNotes();
        auto other = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test01"));
        EXPECT_TRUE(other->SignedIn());
        EXPECT_TRUE(Until([&] { return DeviceNotes() > before; }));
        return other;
    }

    int DeviceNotes() const { return Noted; }

    int UnreadFromMe()
    {
        TMsgBoxManager *box = Client->MsgBoxManager();
        auto guard = box->Guard();
        return int(std::count_if(box->Items().begin(), box->Items().end(), [](const auto &AItem) {
            return AItem->FItemType == mbitChatMsg
                   && static_cast<const TMsgBoxItem_ChatMsg &>(*AItem).FSender_UserId == test01;
        }));
    }

    void Type(TfrmMyDevice *AForm, const QString &AText)
    {
        AForm->edtInputBox->setFocus();
        QInputMethodEvent commit;
        commit.setCommitString(AText);
        QApplication::sendEvent(AForm->edtInputBox, &commit);
    }

    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--multi-session")}};
    std::unique_ptr<TGlobalClient> Client;
    std::vector<std::unique_ptr<TBindingEvent>> Notes;
    int Noted = 0;
    std::unique_ptr<TBindingEvent> CountNotes{std::make_unique<TBindingEvent>(
        QStringLiteral("Client:DeviceLogin"), [this](TBindingEvent *) { ++Noted; })};
    std::unique_ptr<TBindingEvent> CountLogouts{std::make_unique<TBindingEvent>(
        QStringLiteral("Client:DeviceLogout"), [this](TBindingEvent *) { ++Noted; })};
};

// The frame's tool bar works in the device window: a system emotion and a snapshot go into
// the box; the views' menus offer the file actions only over a picture or a document that
// exists, and only the conversation's menu clears.
TEST_F(DeviceWindow, TheToolBarFillsTheBoxAndTheMenusFollowTheFile)
{
    TfrmMyDevice *form = Open();
    ASSERT_TRUE(form);
    QTest::mouseClick(form->btnEmotion, Qt::LeftButton);
    TfrmSelEmotion *picker = form->Input()->EmotionPicker();
    ASSERT_NE(picker, nullptr);
    picker->LoadNow();
    picker->ChooseSystem(0);
    EXPECT_FALSE(form->edtInputBox->GetCodeText().isEmpty());

    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QImage pattern(screen, QImage::Format_RGB32);
    pattern.fill(QColor(0xC0, 0x60, 0x20));
    TfrmSnapScreen::ScreenGrabber() = [&] { return pattern; };
    bool captured = false;
    QTimer::singleShot(0, [&] {
        TfrmSnapScreen *running = RunningSnapScreen();
        if (!running)
            return;
        QTest::mousePress(running, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(running, QPoint(60, 50));
        QTest::mouseMove(running, QPoint(100, 80));
        QTest::mouseRelease(running, Qt::LeftButton, {}, QPoint(100, 80));
        captured = true;
        running->btnOKClick();
    });
    QTest::mouseClick(form->btnSnapScreen, Qt::LeftButton, {}, QPoint(8, 11));
    TfrmSnapScreen::ScreenGrabber() = nullptr;
    ASSERT_TRUE(captured);
    EXPECT_EQ(form->Input()->ImageList().size(), 1u);
    EXPECT_TRUE(Until([&] { return form->isVisible(); }, 5s));

    QTemporaryDir files;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString png = files.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(picture.save(png));
    TChatViewMenu *menu = form->ViewMenu(form->ChatBox);
    menu->Prepare(png);
    EXPECT_TRUE(menu->acSaveAs->isVisible() && menu->acViewImage->isVisible());
    menu->Prepare(files.filePath(QStringLiteral("gone.pdf")));
    EXPECT_FALSE(menu->acSaveAs->isVisible() || menu->acAddEmotion->isVisible());
    EXPECT_TRUE(menu->acClear && menu->acClear->isVisible());
    EXPECT_EQ(form->ViewMenu(form->ChatBox_ChatLogs)->acClear, nullptr);
}

// The device window with each right page, at the size it opens with and at its least size:
// every control shows whole and apart.
TEST_F(DeviceWindow, EveryRightPageFitsTheWindow)
{
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);
    const WindowGeometry::TRules rules{{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox")}};
    for (int page : {TPagedChatForm::rpInfo, TPagedChatForm::rpChatLogs}) {
        form->ChangeRightActivePage(page);
        EXPECT_TRUE(WindowGeometry::Whole(form, rules)) << page;
        const QSize opened = form->size();
        form->resize(form->minimumSize());
        EXPECT_TRUE(WindowGeometry::Whole(form, rules)) << page << " least";
        form->resize(opened);
    }
    WindowShot(form, QStringLiteral("device-logs"));
}

TEST_F(DeviceWindow, TheOfflineHintShowsOnceWhileNoOtherDeviceIsSignedIn)
{
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);
    // Opened with no other session: the hint, once.
    EXPECT_TRUE(form->OfflineHintIsShow());
    EXPECT_EQ(OfflineHints(form), 1);
    EXPECT_EQ(form->SubscriptionCount(), 11);
    // Opening again raises the same window.
    OpenMyDeviceForm();
    EXPECT_EQ(FindMyDeviceForm(), form);
    EXPECT_EQ(form->SubscriptionCount(), 11);

    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<RawClient> other = OtherDevice();
        EXPECT_TRUE(Until([&] { return OfflineHints(form) == 0; }));
        EXPECT_FALSE(form->OfflineHintIsShow());
        const int before = DeviceNotes();
        other.reset();
        ASSERT_TRUE(Until([&] { return DeviceNotes() > before; }));
        EXPECT_TRUE(Until([&] { return OfflineHints(form) == 1; }));
    }
    EXPECT_EQ(OfflineHints(form), 1);
    WindowShot(form, QStringLiteral("device-offline"));
}

TEST_F(DeviceWindow, MessagesOfTheOtherDeviceShowOpenOrWaitInTheMessageBox)
{
    std::unique_ptr<RawClient> other = OtherDevice();
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(OfflineHints(form), 0);

    other->Send(OwnMessage(Client->ChatManager()->GetNewMsgId(), QStringLiteral("在手机上写的")));
    EXPECT_TRUE(
        Until([&] { return PageTexts(form->ChatBox).contains(QStringLiteral("在手机上写的")); }));
    EXPECT_EQ(UnreadFromMe(), 0);

    // Sent from the window: the other session gets it, this one never gets it back.
    Type(form, QStringLiteral("from the desktop"));
    form->btnSend->Click();
    EXPECT_TRUE(Until([&] {
        for (const auto &doc : other->All(QStringLiteral("Server:ReceivedMessage"))) {
            if (doc->GetString(u"content") == QStringLiteral("from the desktop"))
                return true;
        }
        return false;
    }));
    EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
    EXPECT_TRUE(PageTexts(form->ChatBox).contains(QStringLiteral("from the desktop")));
    WindowShot(form, QStringLiteral("device"));

    // Closed, the window leaves the message in the message box until it opens again.
    form->close();
    ASSERT_TRUE(Until([&] { return FindMyDeviceForm() == nullptr; }));
    other->Send(OwnMessage(Client->ChatManager()->GetNewMsgId(), QStringLiteral("while closed")));
    ASSERT_TRUE(Until([&] { return UnreadFromMe() == 1; }));
    form = Open();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(
        Until([&] { return PageTexts(form->ChatBox).contains(QStringLiteral("while closed")); }));
    EXPECT_EQ(UnreadFromMe(), 0);

    // "清屏" leaves the warning line alone.
    form->acChatBox_ClearExecute();
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox).isEmpty(); }));
}

// A message the history could not keep holds the window: 关闭, then 否 to the question,
// keeps it open, and 我的设备 opened again brings that very window forward rather than a
// second, empty one.
TEST_F(DeviceWindow, AWindowKeptOpenForAnUnkeptMessageIsTheOneOpenedAgain)
{
    std::unique_ptr<RawClient> other = OtherDevice();
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);
    TDatabaseManager *history = Client->DatabaseManager();
    history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
    const auto room =
        qScopeGuard([&] { history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, -1); });
    // Pages of its own: the file would have to grow.
    Type(form, QStringLiteral("满盘 ") + QString(3000, u'字'));
    form->btnSend->Click();
    ASSERT_TRUE(Until([&] { return Conversation::Unsaved(form) == 1; }));

    QString question;
    WhenModal([&](QWidget *AModal) {
        auto *box = qobject_cast<TfrmMessageBox *>(AModal);
        ASSERT_NE(box, nullptr);
        question = box->Text();
        box->SetModalResult(mrNo);
    });
    form->close();
    EXPECT_TRUE(question.contains(QStringLiteral("未能保存到本机"))) << question.toStdString();
    EXPECT_TRUE(form->isVisible());

    OpenMyDeviceForm();
    EXPECT_EQ(FindMyDeviceForm(), form);
    int windows = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        windows += qobject_cast<TfrmMyDevice *>(window) != nullptr && window->isVisible();
    EXPECT_EQ(windows, 1);
    // The test ends here: the held message is given up, so that the window closes without a
    // question.
    Conversation::SetUnsaved(form, 0);
}

TEST_F(DeviceWindow, TheChatLogPagesThroughTheStoredConversation)
{
    // 170 messages of the conversation with the own account: three pages of 80.
    const qint32 me = Client->CurrentUser()->UserId();
    for (int i = 0; i < 170; ++i)
        ASSERT_TRUE(Client->DatabaseManager()->AddMessage(
            Client->ChatManager()->GetNewMsgId(), mtChatMsg, mlNormal,
            QStringLiteral("log %1").arg(i), QString(), me, QString(), QString(), me, QString(),
            QString(), Now() - 1 + i / 100000.0, 0, QString()));
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);
    const int chatWidth = form->ChatBox->width();
    const int windowWidth = form->width();

    form->btnChatLogs->Click();
    ASSERT_TRUE(form->btnChatLogs->Down());
    TChatLogPager *pager = form->Pager();
    // The first opening shows the last page; the window widens by the page and the
    // conversation keeps its width.
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第3页，共3页"));
    EXPECT_EQ(form->ChatBox->width(), chatWidth);
    EXPECT_EQ(form->width(), windowWidth + TPagedChatForm::ChatLogsWidth - 10);
    EXPECT_TRUE(pager->lblFirst->isEnabled() && pager->lblPrev->isEnabled());
    EXPECT_TRUE(pager->lblGoto->isEnabled());
    EXPECT_FALSE(pager->lblNext->isEnabled() || pager->lblLast->isEnabled());
    EXPECT_EQ(form->lblTitle->Caption(), QStringLiteral("你与 \"我的设备\" 的聊天记录"));
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox_ChatLogs).size() == 10; }));

    pager->FirstClick();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共3页"));
    EXPECT_FALSE(pager->lblFirst->isEnabled() || pager->lblPrev->isEnabled());
    EXPECT_TRUE(pager->lblNext->isEnabled() && pager->lblLast->isEnabled());
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox_ChatLogs).size() == 80; }));

    // The paging bar reaches the go-to-page dialog through the wizard.
    TDialogWizard wizard;
    RegisterConversationForms(wizard);
    DialogWizard = &wizard;
    WhenModal([](QWidget *AModal) {
        auto *dialog = qobject_cast<TfrmGotoPage *>(AModal);
        ASSERT_NE(dialog, nullptr);
        auto *edit = dialog->cbPage->findChild<QLineEdit *>();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("2"));
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    });
    pager->GotoClick();
    DialogWizard = nullptr;
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第2页，共3页"));
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox_ChatLogs).value(0) == u"log 80"; }));
    WindowShot(form, QStringLiteral("device-chatlogs"));

    // Closing the page by its tab releases the button; the window returns to its width.
    form->btnChatLogs->Click();
    EXPECT_FALSE(form->RightPages[TPagedChatForm::rpChatLogs]->TabVisible());
    EXPECT_EQ(form->width(), windowWidth);
    // The splitter hides the right page and brings it back.
    form->ShowOrHideRightPage();
    EXPECT_FALSE(form->pgctrlRight->isVisible());
    form->ShowOrHideRightPage();
    EXPECT_TRUE(form->pgctrlRight->isVisible());
}

// The chat log tells whose a message is by where it came from, never by a name that may be
// empty: the other device's message stands on the other side as "我的设备", and what this
// sign-in sent (a text, and a file, whose record carries no names) on this side as
// "我的电脑", the file as sent.
TEST_F(DeviceWindow, TheChatLogTellsTheSidesByWhereAMessageCameFrom)
{
    std::unique_ptr<RawClient> other = OtherDevice();
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);
    const QString fromPhone = Client->ChatManager()->GetNewMsgId();
    other->Send(OwnMessage(fromPhone, QStringLiteral("手机上写的")));
    ASSERT_TRUE(
        Until([&] { return PageTexts(form->ChatBox).contains(QStringLiteral("手机上写的")); }));
    Type(form, QStringLiteral("电脑上写的"));
    form->btnSend->Click();
    ASSERT_TRUE(Until([&] {
        for (const auto &doc : other->All(QStringLiteral("Server:ReceivedMessage"))) {
            if (doc->GetString(u"content") == QStringLiteral("电脑上写的"))
                return true;
        }
        return false;
    }));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("清单.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("list");
    }
    form->sendInputBoxOtherFile(file);
    const qint32 me = Client->CurrentUser()->UserId();
    QList<TDB_Message> stored;
    ASSERT_TRUE(Until([&] {
        stored.clear();
        int pages = 0;
        Client->DatabaseManager()->GetMessages(me, me, 80, -1, stored, pages);
        return stored.size() == 3;
    }));
    const QString fileId = stored.last().MsgId;
    ASSERT_TRUE(stored.last().Content.startsWith(QStringLiteral("[Msg_File]")));

    form->btnChatLogs->Click();
    const auto record = [&](const QString &AMsgId) {
        return Evaluate(form->ChatBox_ChatLogs,
                        QStringLiteral("(function(){var r=document.getElementById('%1');"
                                       "return r?r.className+'|'+r.querySelector('.name')"
                                       ".textContent+'|'+r.innerText:'';})()")
                            .arg(AMsgId.toLower()))
            .toString();
    };
    ASSERT_TRUE(Until([&] { return !record(fileId).isEmpty(); }));
    EXPECT_TRUE(record(fromPhone).startsWith(QStringLiteral("record recv|我的设备|")))
        << record(fromPhone).toStdString();
    EXPECT_TRUE(record(stored[1].MsgId).startsWith(QStringLiteral("record send|我的电脑|")))
        << record(stored[1].MsgId).toStdString();
    const QString sentFile = record(fileId);
    EXPECT_TRUE(sentFile.startsWith(QStringLiteral("record send|我的电脑|")))
        << sentFile.toStdString();
    EXPECT_FALSE(sentFile.contains(QStringLiteral("文件已接收"))) << sentFile.toStdString();
    WindowShot(form, QStringLiteral("device-chatlog-sides"));
}

TEST_F(DeviceWindow, FilesGoBetweenTheDevicesOnlyOnceUploaded)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("报告.bin"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray bytes(300 * 1024, '\0');
        for (char &b : bytes)
            b = char(QRandomGenerator::global()->generate());
        out.write(bytes);
    }
    PeerProcess peer(QStringLiteral("tolva-devicepeer"),
                     {QString::number(Server.Port()), QStringLiteral("test01")});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready"))) << peer.Output().toStdString();
    TfrmMyDevice *form = Open();
    ASSERT_NE(form, nullptr);

    // From the other device: announced once uploaded, fetched here through the link.
    peer.Send("sendfile " + file.toUtf8());
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("announced")));
    const qint32 me = Client->CurrentUser()->UserId();
    QList<TDB_Message> stored;
    ASSERT_TRUE(Until([&] {
        stored.clear();
        int pages = 0;
        Client->DatabaseManager()->GetMessages(me, me, 80, -1, stored, pages);
        return !stored.isEmpty() && stored.last().Content.contains(u"[Msg_ReceiveFile]");
    }));
    const QString content = stored.last().Content;
    const qsizetype start = content.indexOf(QStringLiteral("[Msg_ReceiveFile]"));
    const qsizetype end = content.indexOf(QStringLiteral("[/Msg_ReceiveFile]"));
    const QString code = content.mid(start, end + 18 - start);
    form->ChatBox->FollowLink(TChatLinkAction::DownloadReceiveFile,
                              {stored.last().MsgId, code, {}, {}});
    const QString received = Client->CurrentUser()->GetUserPath_ReceivedFiles();
    QString landed;
    ASSERT_TRUE(Until(
        [&] {
            for (const QFileInfo &info : QDir(received).entryInfoList(QDir::Files)) {
                if (Digest(info.filePath()) == Digest(file))
                    landed = info.filePath();
            }
            return !landed.isEmpty();
        },
        60s));
    EXPECT_TRUE(QFileInfo(landed).fileName().startsWith(QStringLiteral("报告")));

    // A name that climbs out of the folder is never written anywhere.
    const QString sid = code.section(u'|', 0, 0).mid(17);
    form->ChatBox->FollowLink(
        TChatLinkAction::DownloadReceiveFile,
        {stored.last().MsgId,
         QStringLiteral("[Msg_ReceiveFile]%1|..\\..\\x[/Msg_ReceiveFile]").arg(sid),
         {},
         {}});
    RunEventsFor(std::chrono::milliseconds(0));
    EXPECT_FALSE(QFileInfo::exists(QDir(received).filePath(QStringLiteral("../../x"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(received).filePath(QStringLiteral("../x"))));

    // From this window: the announcement leaves only after the upload.
    RawClient other(Server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(other.SignedIn());
    form->sendInputBoxOtherFile(file);
    std::unique_ptr<TBitDocument> announced;
    ASSERT_TRUE(Until(
        [&] {
            for (auto &doc : other.All(QStringLiteral("Server:ReceivedMessage"))) {
                if (doc->GetString(u"content").contains(u"[Msg_ReceiveFile]"))
                    announced = std::move(doc);
            }
            return announced != nullptr;
        },
        60s));
    EXPECT_EQ(other.IndexOf(QStringLiteral("Server:UploadOfflineFilesComplete"), 0) >= 0, true);
    // The sent copy is kept here like a received one.
    EXPECT_TRUE(Until([&] {
        int copies = 0;
        for (const QFileInfo &info : QDir(received).entryInfoList(QDir::Files))
            copies += Digest(info.filePath()) == Digest(file) ? 1 : 0;
        return copies == 2;
    }));

    // The sent file's own links open it, show it in its folder and offer to save it.
    QList<TDB_Message> mine;
    int pages = 0;
    Client->DatabaseManager()->GetMessages(me, me, 80, -1, mine, pages);
    ASSERT_FALSE(mine.isEmpty());
    const TDB_Message &sent = mine.last();
    ASSERT_TRUE(sent.Content.startsWith(QStringLiteral("[Msg_File]"))) << qPrintable(sent.Content);
    // The view opens the user's folders, as the program has it do from each sign-in.
    const TCurrentUser *user = Client->CurrentUser();
    TLocalScheme::Instance().SetUserFolders(
        user->GetUserPath_ChatFiles(), user->GetUserPath_CustomEmotions(),
        user->GetUserPath_ReceivedFiles(), user->GetUserPath_ShareFiles());
    QStringList opened, shown;
    ChatDesktop().OpenFile = [&](const QString &AFile) {
        opened << AFile;
        return true;
    };
    ChatDesktop().ShowInFolder = [&](const QString &AFile) {
        shown << AFile;
        return true;
    };
    form->ChatBox->FollowLink(TChatLinkAction::OpenFile, {sent.MsgId, sent.Content, {}, {}});
    form->ChatBox->FollowLink(TChatLinkAction::OpenFileDir, {sent.MsgId, sent.Content, {}, {}});
    ChatDesktop().OpenFile = nullptr;
    ChatDesktop().ShowInFolder = nullptr;
    TLocalScheme::Instance().SetUserFolders({}, {}, {}, {});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(Digest(opened[0]), Digest(file));
    EXPECT_EQ(shown, opened);
}

} // namespace
