// The chat window's input side as a user works it, against the stand-in server with test02
// played by a raw client: send keys, pictures pasted, dropped and chosen, files dropped with
// awkward names, the window shake both ways, and the font picker across two windows.
#include "ChatWindowTest.h"

#include "chatwindows/ChatInput.h"
#include "chatwindows/SelFontFrm.h"
#include "common/BadPictures.h"
#include "common/FullDisk.h"
#include "common/HookConnection.h"
#include "common/TestFiles.h"

#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/MessageBox.h"
#include "UI/PastedPictures.h"
#include "UI/PopupMenu.h"
#include "UI/WhileModal.h"
#include "chatview/LocalScheme.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "messaging/MessagingNotices.h"

#include <QClipboard>
#include <QDate>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMoveEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QUrl>

namespace {

// Answers every message box that opens while AAction runs with AResult; their texts.
QStringList AnswerBoxes(int AResult, const std::function<void()> &AAction)
{
    QStringList texts;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget())) {
            texts << box->Text();
            box->SetModalResult(AResult);
        }
    });
    poll.start();
    AAction();
    return texts;
}

QString WritePicture(const QString &AFolder, const QString &AName, Qt::GlobalColor AColour)
{
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(AColour);
    const QString file = QDir(AFolder).filePath(AName);
    EXPECT_TRUE(image.save(file));
    return file;
}

QString WriteFile(const QString &AFolder, const QString &AName, qint64 ASize)
{
    const QString file = QDir(AFolder).filePath(AName);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("tolva");
    // Large files are sparse: only their size matters here.
    EXPECT_TRUE(out.resize(ASize));
    return file;
}

void Drop(QWidget *ATarget, const QStringList &AFiles)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : AFiles)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    const QPoint at(ATarget->width() / 2, ATarget->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ATarget, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ATarget, &drop);
}

// The same window and peer as the window's other tests, a suite of its own.
class ChatInput : public ChatWindow {
protected:
    void SetUp() override
    {
        ChatWindow::SetUp();
        // test02 here sends no receipts: no message turns lost while a test looks.
        Client->ChatManager()->Timings().LossTimeOut = 60s;
    }
};

// The same with the client's home on a small disk of its own, which a test fills when it wants
// the disk full.
class ChatInputOnASmallDisk : public ChatInput {
protected:
    void SetUp() override
    {
        if (!Disk.Mounted())
            GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                         << Disk.Error().toStdString();
        ChatInput::SetUp();
    }
    void TearDown() override
    {
        Disk.Free();
        if (Disk.Mounted())
            ChatInput::TearDown();
    }

    FullDisk Disk{64 << 20, Home.Path()};
};

int PictureCount(TfrmChat *AForm)
{
    return int(AForm->edtInputBox->GetImageList().size());
}

TEST_F(ChatInput, SendKeysOfBothOptionsAndTheEmptyMessage)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    TChatOptions *options = Client->Config()->ChatOptions();
    const QList<QAction *> menu = form->Input()->SendKeyMenu()->Items()->actions();
    ASSERT_EQ(menu.size(), 2);
    const Qt::KeyboardModifiers none, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                                alt = Qt::AltModifier;
    const struct {
        bool CtrlEnter;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        bool Sends;
    } cases[] = {
        {false, Qt::Key_Return, none, true},       {false, Qt::Key_Return, shift, true},
        {false, Qt::Key_Return, alt, true},        {false, Qt::Key_Enter, none, true},
        {false, Qt::Key_Return, ctrl, false},      {false, Qt::Key_Enter, ctrl, false},
        {true, Qt::Key_Return, none, false},       {true, Qt::Key_Return, shift, false},
        {true, Qt::Key_Return, alt, false},        {true, Qt::Key_Return, ctrl, true},
        {true, Qt::Key_Return, ctrl | shift, false}, {true, Qt::Key_S, alt, true},
    };
    const int mark = Peer.Mark();
    QStringList sent, kept;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        // The send-key menu sets the option and saves it.
        menu[c.CtrlEnter ? 1 : 0]->trigger();
        ASSERT_EQ(options->SendMsgKey(), c.CtrlEnter ? skCtrlEnter : skEnter);
        form->edtInputBox->clear();
        const QString text = QStringLiteral("key-%1-").arg(i);
        Type(form, text);
        QTest::keyClick(form->edtInputBox, c.Key, c.Modifiers);
        // An Enter that does not send leaves the text on its line and the caret on a new one.
        EXPECT_EQ(form->edtInputBox->toPlainText(), c.Sends ? QString() : text + u'\n') << i;
        if (!c.Sends) {
            EXPECT_EQ(form->edtInputBox->document()->blockCount(), 2) << i;
        }
        (c.Sends ? sent : kept) << text;
    }
    // In the Enter mode Ctrl+Enter breaks the line and Enter sends both lines as one message.
    menu[0]->trigger();
    form->edtInputBox->clear();
    Type(form, QStringLiteral("第一行"));
    QTest::keyClick(form->edtInputBox, Qt::Key_Return, ctrl);
    QInputMethodEvent second;
    second.setCommitString(QStringLiteral("第二行"));
    QApplication::sendEvent(form->edtInputBox, &second);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("第一行\n第二行"));
    QTest::keyClick(form->edtInputBox, Qt::Key_Return);
    EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
    sent << QStringLiteral("第一行\r\n第二行");
    menu[1]->trigger();
    // The page shows each message once, the two lines as two lines.
    for (QString text : sent) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_TRUE(Until([&] { return CountText(form, text) == 1; }, 5s))
            << text.toStdString() << " in " << Texts(form).join(u'|').toStdString();
    }
    // The last bubble's text stands twice as high as the one-line bubble before it.
    EXPECT_EQ(Evaluate(form, QStringLiteral(
                                 "(function(){var t=document.querySelectorAll('.content_text "
                                 ".text');var h=function(e){return e.getBoundingClientRect()"
                                 ".height;};return Math.round(h(t[t.length-1])/h(t[t.length-2]));"
                                 "})()"))
                  .toInt(),
              2);
    ASSERT_TRUE(Peer.Sync());
    QStringList received;
    for (const auto &push : Peer.Documents(mark)) {
        if (push->Name() == u"Server:ReceivedMessage")
            received << push->GetString(u"content");
    }
    EXPECT_EQ(received, sent);
    // The saved option is what the next start reads.
    TConfigManager saved(Client.get());
    saved.LoadData();
    EXPECT_EQ(saved.ChatOptions()->SendMsgKey(), skCtrlEnter);

    // An empty box sends nothing.
    form->edtInputBox->clear();
    const QStringList boxes = AnswerBoxes(
        mrOK, [&] { QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11)); });
    EXPECT_EQ(boxes, QStringList{QStringLiteral("不能发送空消息！")});
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(Peer.All(QStringLiteral("Server:ReceivedMessage")).size(), size_t(sent.size()));
}

TEST_F(ChatInput, PicturesPastedDroppedAndChosenLeaveAndARemovedOneNever)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    HookConnection hooks(Server.Port());
    ASSERT_TRUE(hooks.RecordRequests(QStringLiteral("Chat.UploadSuperObject")));
    QTemporaryDir folder;
    const QString dropped = WritePicture(folder.path(), QStringLiteral("dropped.png"), Qt::red);
    const QString chosen = WritePicture(folder.path(), QStringLiteral("chosen.png"), Qt::green);
    const QString removed = WritePicture(folder.path(), QStringLiteral("removed.png"), Qt::blue);

    // A picture copied with its text, as office programs copy: the picture alone goes in and
    // the clipboard keeps what the user copied.
    auto *copied = new QMimeData;
    QImage bitmap(40, 40, QImage::Format_RGB32);
    bitmap.fill(Qt::darkCyan);
    copied->setImageData(bitmap);
    copied->setText(QStringLiteral("图表说明"));
    QGuiApplication::clipboard()->setMimeData(copied);
    form->edtInputBox->setFocus();
    QTest::keyClick(form->edtInputBox, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(PictureCount(form), 1);
    EXPECT_FALSE(form->edtInputBox->toPlainText().contains(QStringLiteral("图表说明")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("图表说明"));

    Drop(form, {dropped});
    EXPECT_EQ(PictureCount(form), 2);
    TChatInput::ChooseFiles() = [&](QWidget *, const QString &AFilter, int) {
        EXPECT_TRUE(AFilter.startsWith(QStringLiteral("所有支持的图片|")));
        return QStringList{chosen, removed};
    };
    QTest::mouseClick(form->btnInsertImages, Qt::LeftButton);
    TChatInput::ChooseFiles() = nullptr;
    ASSERT_EQ(PictureCount(form), 4);
    const std::vector<TRyRichEditImageItem> items = form->Input()->ImageList();
    ASSERT_EQ(items.size(), 4u);
    // The pasted picture is a file of the program's own, kept while the box holds it.
    const QString pasted = items[0].LocalFileName;
    EXPECT_TRUE(PastedPictures::IsPasted(pasted)) << pasted.toStdString();
    EXPECT_TRUE(QFileInfo::exists(pasted));
    // The last picture is taken out again before sending.
    form->edtInputBox->moveCursor(QTextCursor::End);
    QTest::keyClick(form->edtInputBox, Qt::Key_Backspace);
    EXPECT_EQ(PictureCount(form), 3);
    form->edtInputBox->textCursor().insertText(QStringLiteral("三张图"));
    Shot(form, QStringLiteral("input-pictures"));

    const int mark = Peer.Mark();
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    auto message = Peer.WaitFor(QStringLiteral("Server:ReceivedMessage"), mark);
    ASSERT_TRUE(message);
    const QString content = message->GetString(u"content");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(content.contains(items[i].ImageCode)) << i;
    EXPECT_FALSE(content.contains(items[3].ImageCode));
    EXPECT_TRUE(content.endsWith(QStringLiteral("三张图")));
    // Each of the three reaches test02; the removed one was never uploaded.
    QStringList offered;
    ASSERT_TRUE(Until(
        [&] {
            offered.clear();
            for (const auto &push : Peer.All(QStringLiteral("Server:CanDownloadSuperObject")))
                offered << push->GetString(u"superobjectcode");
            return offered.size() == 3;
        },
        30s));
    QStringList uploaded;
    for (const auto &request : hooks.Recorded())
        uploaded << request->GetString(u"superobjectcode");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(offered.contains(items[i].ImageCode)) << i;
        EXPECT_TRUE(uploaded.contains(items[i].ImageCode)) << i;
    }
    EXPECT_FALSE(uploaded.contains(items[3].ImageCode));
    // The sender's page shows the three.
    EXPECT_TRUE(Until(
        [&] {
            return Evaluate(form, QStringLiteral("document.querySelectorAll('.content_text img')"
                                                 ".length"))
                       .toInt()
                   == 3;
        },
        20s));
    EXPECT_TRUE(form->Input()->ImageList().empty());
    // Sent, it is no longer needed: it went up from the user's own copy.
    EXPECT_FALSE(QFileInfo::exists(pasted));
}

// Files that only look like pictures, chosen with the insert-pictures button, dropped on the
// box or pasted into it, are refused with their names: nothing goes in, nothing is dropped
// without a word.
TEST_F(ChatInput, FilesThatAreNoPicturesAreRefusedWithTheirNames)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    QTemporaryDir folder;
    for (const TNotAPicture &bad : NotPictures()) {
        const QString file = folder.filePath(QString::fromUtf8(bad.Name));
        ASSERT_TRUE(WriteTestFile(file, bad.Bytes));
        const QString told =
            QStringLiteral("“%1”不是可以显示的图片！").arg(QString::fromUtf8(bad.Name));
        const std::pair<const char *, std::function<void()>> ways[] = {
            {"chosen",
             [&] {
                 TChatInput::ChooseFiles() = [&](QWidget *, const QString &, int) {
                     return QStringList{file};
                 };
                 QTest::mouseClick(form->btnInsertImages, Qt::LeftButton);
                 TChatInput::ChooseFiles() = nullptr;
             }},
            {"dropped", [&] { Drop(form->edtInputBox, {file}); }},
            {"pasted",
             [&] {
                 auto *copied = new QMimeData;
                 copied->setUrls({QUrl::fromLocalFile(file)});
                 QGuiApplication::clipboard()->setMimeData(copied);
                 form->edtInputBox->setFocus();
                 QTest::keyClick(form->edtInputBox, Qt::Key_V, Qt::ControlModifier);
             }},
        };
        for (const auto &[way, act] : ways) {
            TToldTexts boxes;
            act();
            EXPECT_EQ(boxes.Texts, QStringList{told}) << bad.Name << " " << way;
            EXPECT_EQ(PictureCount(form), 0) << bad.Name << " " << way;
        }
    }
    EXPECT_TRUE(form->Input()->ImageList().empty());
}

// A picture from a folder outside the user's own shows in the user's own bubble at once, from
// the copy the message keeps: the bubble's picture is the sent one, pixel for pixel.
TEST_F(ChatInput, AnOwnPictureFromAnyFolderShowsInTheOwnBubble)
{
    // The view opens the user's folders, as the program has it do from each sign-in.
    const TCurrentUser *me = Client->CurrentUser();
    TLocalScheme::Instance().SetUserFolders(
        me->GetUserPath_ChatFiles(), me->GetUserPath_CustomEmotions(),
        me->GetUserPath_ReceivedFiles(), me->GetUserPath_ShareFiles());
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    QTemporaryDir elsewhere;
    const QString picture =
        WritePicture(elsewhere.path(), QStringLiteral("外面的图.png"), Qt::red);
    Drop(form, {picture});
    ASSERT_EQ(PictureCount(form), 1);
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    // The picture's own size and its colour, read back from the page.
    const QString probe = QStringLiteral(
        "(function () { var i = document.querySelector('.content_text "
        "img[src^=\"local://chatfiles/\"]');"
        " if (!i || !i.complete || i.naturalWidth == 0) return '';"
        " var c = document.createElement('canvas'); c.width = i.naturalWidth;"
        " c.height = i.naturalHeight; var g = c.getContext('2d'); g.drawImage(i, 0, 0);"
        " var p; try { p = g.getImageData(2, 2, 1, 1).data.join(','); } catch (e) { p = "
        "'tainted'; }"
        " return i.naturalWidth + 'x' + i.naturalHeight + ' ' + p; })()");
    QString seen;
    EXPECT_TRUE(Until(
        [&] {
            seen = Evaluate(form, probe).toString();
            return !seen.isEmpty();
        },
        20s));
    EXPECT_TRUE(seen == QStringLiteral("48x32 255,0,0,255")
                || seen == QStringLiteral("48x32 tainted"))
        << qPrintable(seen);
    Shot(form, QStringLiteral("own-picture"));
    TLocalScheme::Instance().SetUserFolders({}, {}, {}, {});
}

TEST_F(ChatInput, DroppedFilesKeepTheirNamesAndTheLimitsHold)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    QTemporaryDir folder;
    const QStringList names = {QStringLiteral("a+b.txt"), QStringLiteral("a%20b.txt"),
                               QStringLiteral("a b.txt"), QStringLiteral("季度 报告.txt")};
    QStringList files;
    for (const QString &name : names)
        files << WriteFile(folder.path(), name, 64);
    const int mark = Peer.Mark();
    Drop(form, files);
    QStringList arrived;
    ASSERT_TRUE(Until(
        [&] {
            arrived.clear();
            for (const auto &push : Peer.Documents(mark)) {
                if (push->Name() == u"Server:UploadOfflineFilesComplete")
                    arrived << push->GetString(u"filenameordir");
            }
            return arrived.size() == names.size();
        },
        30s));
    // Each under its own name, the GUID the code gave it aside.
    for (const QString &name : names) {
        const QRegularExpression pattern(QLatin1Char('^')
                                         + QRegularExpression::escape(name.section(u'.', 0, 0))
                                         + QStringLiteral("(-\\{[0-9A-F-]{36}\\})?\\.txt$"));
        EXPECT_EQ(arrived.filter(pattern).size(), 1)
            << name.toStdString() << " in " << arrived.join(u',').toStdString();
    }
    // The sender keeps a copy of each under its own name.
    const QString received = Client->CurrentUser()->GetUserPath_ReceivedFiles();
    for (const QString &name : names)
        EXPECT_TRUE(QFileInfo::exists(QDir(received).filePath(name))) << name.toStdString();

    // The limits: a picture one byte over 6 MiB asks (No keeps it out), a file of 500 MiB is
    // refused, and so is an empty one.
    const QString big = WriteFile(folder.path(), QStringLiteral("big.png"), 6 * 1048576 + 1);
    const QString huge = WriteFile(folder.path(), QStringLiteral("huge.zip"), 500LL * 1048576);
    const QString empty = WriteFile(folder.path(), QStringLiteral("empty.txt"), 0);
    const struct {
        QString File;
        int Answer;
        QString Box;
    } limits[] = {
        {big, mrNo, QStringLiteral("图片大小超过6M，将以离线方式发送，确认发送？")},
        {huge, mrOK, QStringLiteral("文件大小必须小于500M！")},
        {empty, mrOK, QStringLiteral("不支持此文件或此文件大小为0B！")},
    };
    for (const auto &limit : limits) {
        const int before = Peer.Mark();
        EXPECT_EQ(AnswerBoxes(limit.Answer, [&] { Drop(form, {limit.File}); }),
                  QStringList{limit.Box});
        ASSERT_TRUE(Peer.Sync());
        EXPECT_EQ(Peer.IndexOf(QStringLiteral("Server:UploadOfflineFilesComplete"), before), -1);
    }
    EXPECT_EQ(PictureCount(form), 0);
}

TEST_F(ChatInput, DraggingAThirdUserMakesARoom)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    HookConnection hooks(Server.Port());
    ASSERT_TRUE(hooks.RecordRequests(QStringLiteral("Rooms.AddRoom")));
    const auto dragUser = [&](const char *ASource, qint32 AUserId) {
        Client->SetDragDropObject(QLatin1String(ASource));
        QMimeData data;
        data.setData(TfrmChat::UserDragType, QByteArray::number(AUserId));
        QDragEnterEvent enter(QPoint(30, 30), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        QDropEvent drop(QPointF(30, 30), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &drop);
    };
    // The peer, oneself, and a drag from elsewhere make nothing.
    dragUser("contactObject", test02);
    dragUser("departmentObject", test01);
    dragUser("groupObject", 10003);
    dragUser("departmentObject", 10003);
    ASSERT_TRUE(Peer.Sync());
    std::vector<std::unique_ptr<TBitDocument>> requests;
    ASSERT_TRUE(Until(
        [&] {
            for (auto &request : hooks.Recorded())
                requests.push_back(std::move(request));
            return !requests.empty();
        },
        10s));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->GetString(u"members"), QStringLiteral("10002,10003"));
    EXPECT_EQ(requests[0]->GetString(u"introduction"), QStringLiteral("快速创建讨论组"));
    EXPECT_TRUE(requests[0]
                    ->GetString(u"roomname")
                    .startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
}

TEST_F(ChatInput, ShakesSentThrottledAndReceived)
{
    // The data module's part: a received shake opens the window with the shake.
    auto opener = Notices::OnReceivedShakeWindow.Subscribe(
        [](qint32 AUserId) { OpenChatForm(AUserId, true); });
    quint32 ticks = 1000;
    TfrmChat::Timings().TickCount = [&] { return ticks; };
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const QPoint origin(100, 100);
    form->move(origin);
    QList<QPoint> path;
    struct Watch : QObject {
        QList<QPoint> *Path;
        bool eventFilter(QObject *, QEvent *AEvent) override
        {
            if (AEvent->type() == QEvent::Move)
                *Path << static_cast<QMoveEvent *>(AEvent)->pos();
            return false;
        }
    } watch;
    watch.Path = &path;
    form->installEventFilter(&watch);

    const auto notices = [&](const QString &AText) {
        return Evaluate(form, QStringLiteral("Array.from(document.querySelectorAll('.shakenotice,"
                                             ".hint')).filter(function(e){return e.textContent"
                                             ".indexOf(%1)>=0;}).length")
                                  .arg(QLatin1Char('\'') + AText + QLatin1Char('\'')))
            .toInt();
    };
    int mark = Peer.Mark();
    QTest::mouseClick(form->btnShakeWindow, Qt::LeftButton);
    ASSERT_TRUE(Peer.WaitFor(QStringLiteral("Server:ReceivedShakeWindow"), mark));
    ASSERT_TRUE(Until([&] { return !form->Shaking(); }, 5s));
    // Three loops of eight steps, then home.
    ASSERT_EQ(path.size(), 25) << path.size();
    EXPECT_EQ(path.first(), QPoint(100, 96));
    EXPECT_EQ(path[8], QPoint(100, 97));
    EXPECT_EQ(path[23], QPoint(101, 99));
    EXPECT_EQ(path.last(), origin);
    EXPECT_TRUE(Until([&] { return notices(QStringLiteral("您发送了一个窗口抖动。")) == 1; }));

    // The sending limit at its boundary.
    ticks += 4999;
    mark = Peer.Mark();
    QTest::mouseClick(form->btnShakeWindow, Qt::LeftButton);
    EXPECT_FALSE(form->Shaking());
    EXPECT_TRUE(Until([&] {
        return notices(QStringLiteral("提示：您发送的窗口抖动太频繁，请休息一会儿。")) == 1;
    }));
    ticks += 1;
    QTest::mouseClick(form->btnShakeWindow, Qt::LeftButton);
    EXPECT_TRUE(form->Shaking());
    ASSERT_TRUE(Until([&] { return !form->Shaking(); }, 5s));
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(Peer.Pushes(QStringLiteral("ReceivedShakeWindow"), mark).size(), 1);

    // Received: the window shakes and says so; a second shake within the interval is
    // dropped by the receiver.
    for (int i = 0; i < 2; ++i)
        Peer.Send(MakeDocument("Chat.ShakeWindow", [](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test01);
        }));
    ASSERT_TRUE(Peer.Sync());
    EXPECT_TRUE(
        Until([&] { return notices(QStringLiteral("对方向你发送了一个窗口抖动。")) == 1; }));
    ASSERT_TRUE(Until([&] { return !form->Shaking(); }, 5s));
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(notices(QStringLiteral("对方向你发送了一个窗口抖动。")), 1);

    // A peer who black-listed the user gets nothing, and the user sees no "sent".
    Client->WhoMoveMeToBlackList() << QString::number(test02);
    ticks += 10000;
    mark = Peer.Mark();
    QTest::mouseClick(form->btnShakeWindow, Qt::LeftButton);
    EXPECT_FALSE(form->Shaking());
    EXPECT_TRUE(Until([&] { return notices(QStringLiteral("提示：窗口抖动未能发送。")) == 1; }));
    EXPECT_EQ(notices(QStringLiteral("您发送了一个窗口抖动。")), 2);
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(Peer.IndexOf(QStringLiteral("Server:ReceivedShakeWindow"), mark), -1);
    Client->WhoMoveMeToBlackList().clear();

    // A peer who is offline or hidden: a hint, and the limit does not start.
    Peer.Disconnect();
    ASSERT_TRUE(Until([&] { return form->LoginStatus() == lsOffline; }, 10s));
    QTest::mouseClick(form->btnShakeWindow, Qt::LeftButton);
    EXPECT_TRUE(Until([&] {
        return notices(QStringLiteral("提示：对方离线或者隐身，因此您不能发送窗口抖动。")) == 1;
    }));
    form->removeEventFilter(&watch);
    TfrmChat::Timings().TickCount = nullptr;
}

TEST_F(ChatInput, AShakeFromANonContactOpensNothing)
{
    auto opener = Notices::OnReceivedShakeWindow.Subscribe(
        [](qint32 AUserId) { OpenChatForm(AUserId, true); });
    RawClient stranger{Server.Port(), QStringLiteral("test04")};
    ASSERT_TRUE(stranger.SignedIn());
    stranger.Send(MakeDocument("Chat.ShakeWindow", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test01);
    }));
    // test02, a contact, shakes after the stranger: once its window is open, the stranger's
    // shake has been handled too.
    Peer.Send(MakeDocument("Chat.ShakeWindow", [](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test01);
    }));
    ASSERT_TRUE(Until([] { return FindChatForm(test02) != nullptr; }));
    EXPECT_EQ(ChatForms().size(), 1);
}

TEST_F(ChatInput, TheFontPickerReachesEveryWindow)
{
    TfrmChat *first = Open(test02);
    ASSERT_TRUE(first);
    first->move(40, 200);
    TfrmChat *second = Open(10003);
    ASSERT_TRUE(second);
    TChatOptions *options = Client->Config()->ChatOptions();
    const QString before = options->FontString();
    int changes = 0;
    TBindingEvent counter(QStringLiteral("ChatForm:OnChatFontChanged"),
                          [&](TBindingEvent *) { ++changes; });

    QTest::mouseClick(first->btnFont, Qt::LeftButton);
    TfrmSelFont *picker = first->Input()->FontPicker();
    ASSERT_TRUE(picker);
    // It shows the box's font and opening it changes nothing.
    EXPECT_EQ(picker->cbFontName->Text(), first->Input()->BoxFont().Name);
    EXPECT_EQ(picker->cbFontSize->Text(), QString::number(first->Input()->BoxFont().Size));
    EXPECT_EQ(options->FontString(), before);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(picker->geometry().bottom() + 1, first->btnFont->mapToGlobal(QPoint()).y());

    // Bold and a colour: the box, the options and the other window follow; the window that
    // made the change is not told again.
    QTest::mouseClick(picker->btnFontStyle_B, Qt::LeftButton);
    picker->cbFontColor->SetItemIndex(TfrmSelFont::FontColors().indexOf(0x0000FF));
    EXPECT_TRUE(first->edtInputBox->font().bold());
    EXPECT_TRUE(options->FontString().contains(QStringLiteral("[Bold]")));
    EXPECT_TRUE(options->FontString().endsWith(QStringLiteral("[0000FF]")));
    EXPECT_TRUE(second->edtInputBox->font().bold());
    EXPECT_EQ(second->Input()->BoxFont(), first->Input()->BoxFont());
    EXPECT_EQ(changes, 2);
    TConfigManager saved(Client.get());
    saved.LoadData();
    EXPECT_EQ(saved.ChatOptions()->FontString(), options->FontString());
    Type(first, QStringLiteral("字体示例 Font"));
    QImage shot = picker->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(TOLVA_BIN_DIR "/../shots/chat/font-picker.png")));
    Shot(first, QStringLiteral("input-font"));

    // The same values again change nothing; bold twice ends without bold.
    picker->cbFontColor->SetItemIndex(TfrmSelFont::FontColors().indexOf(0x0000FF));
    EXPECT_EQ(changes, 2);
    QTest::mouseClick(picker->btnFontStyle_B, Qt::LeftButton);
    EXPECT_FALSE(first->edtInputBox->font().bold());
    EXPECT_FALSE(options->FontString().contains(QStringLiteral("Bold")));

    // A size outside the list and a colour outside the 42 still show and come back.
    TUIFont odd{QStringLiteral("DejaVu Sans"), 30, fsItalic | fsStrikeOut, 0x123456};
    picker->SetSelectedFont(odd);
    EXPECT_EQ(picker->cbFontSize->Text(), QStringLiteral("30"));
    picker->WriteToSelectedFont();
    EXPECT_EQ(picker->SelectedFont().Size, 30);
    EXPECT_EQ(picker->SelectedFont().Color, TColor(0x123456));
    EXPECT_EQ(picker->SelectedFont().Style, TFontStyles(fsItalic));
    // A second click replaces the picker.
    const QPointer<TfrmSelFont> old = picker;
    QTest::mouseClick(first->btnFont, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return old.isNull() && first->Input()->FontPicker(); }, 2s));
}

// A send key or a font chosen while the disk is full: the window says the choice could not be
// saved, and the settings file keeps what it held; with room again the next choice is saved.
TEST_F(ChatInputOnASmallDisk, ChoicesTheSettingsFileCannotTakeAreTold)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const QString file = Client->Config()->UserConfigFileName();
    const auto read = [&] {
        QFile settings(file);
        return settings.open(QIODevice::ReadOnly) ? settings.readAll() : QByteArray();
    };
    const QByteArray before = read();
    ASSERT_FALSE(before.isEmpty());
    const QList<QAction *> menu = form->Input()->SendKeyMenu()->Items()->actions();
    ASSERT_EQ(menu.size(), 2);

    Disk.Fill();
    const QString told = QStringLiteral("设置未能保存！（磁盘空间已满）");
    EXPECT_EQ(AnswerBoxes(mrOK, [&] { menu[1]->trigger(); }), QStringList{told});
    EXPECT_EQ(read(), before);
    QTest::mouseClick(form->btnFont, Qt::LeftButton);
    TfrmSelFont *picker = form->Input()->FontPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(
        AnswerBoxes(mrOK, [&] { QTest::mouseClick(picker->btnFontStyle_B, Qt::LeftButton); }),
        QStringList{told});
    EXPECT_EQ(read(), before);

    Disk.Free();
    EXPECT_EQ(AnswerBoxes(mrOK, [&] { menu[0]->trigger(); }), QStringList());
    EXPECT_NE(read(), before);
    TConfigManager saved(Client.get());
    saved.LoadData();
    EXPECT_EQ(saved.ChatOptions()->SendMsgKey(), skEnter);
    EXPECT_EQ(saved.ChatOptions()->FontString(), Client->Config()->ChatOptions()->FontString());
}

TEST_F(ChatInput, ProfileCaptionsAndValuesShareALine)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    // The peer's details come with the server's answer, which may follow the first screen.
    ASSERT_TRUE(
        Until([&] { return !form->ProfileRows[TfrmChat::prDepartName].Edit->isHidden(); }));
    const QImage page = form->RightPages[TfrmChat::rpUserInfo]->grab().toImage();
    // The first row with ink of a control's text.
    const auto inkTop = [&](const QWidget *AControl) {
        const QRect area = AControl->geometry();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x < area.left() + 30; ++x) {
                if (qGray(page.pixel(x, y)) < 128)
                    return y;
            }
        }
        return -1;
    };
    for (int i : {int(TfrmChat::prActualName), int(TfrmChat::prDepartName)}) {
        const TProfileRow &row = form->ProfileRows[size_t(i)];
        const int caption = inkTop(row.Caption);
        ASSERT_GE(caption, 0) << i;
        EXPECT_LE(std::abs(inkTop(row.Edit) - caption), 1) << i;
        EXPECT_EQ(row.Edit->font(), row.Caption->font()) << i;
    }
}

// test02 gave no QQ, WeChat or Weibo: those rows stay empty, captions too, until the peer
// fills one in; the rows keep their places.
TEST_F(ChatInput, EmptyProfileFieldsLeaveTheirRowsEmpty)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const auto shown = [&](int ARow) {
        const TProfileRow &row = form->ProfileRows[size_t(ARow)];
        return !row.Caption->isHidden() && !row.Edit->isHidden();
    };
    // The peer's details come with the server's answer, which may follow the first screen.
    for (int i : {int(TfrmChat::prActualName), int(TfrmChat::prJobTitle), int(TfrmChat::prPhone),
                  int(TfrmChat::prMobile), int(TfrmChat::prEmail)})
        EXPECT_TRUE(Until([&] { return shown(i); })) << i;
    for (int i : {int(TfrmChat::prQQ), int(TfrmChat::prWeixin), int(TfrmChat::prWeibo)})
        EXPECT_FALSE(shown(i)) << i;
    Shot(form, QStringLiteral("profile-empty-fields"));

    Peer.Send(Request(QStringLiteral("Users.ChangeUserInfo"),
                      {{QStringLiteral("qq"), QStringLiteral("12345678")}}));
    ASSERT_TRUE(Until([&] { return shown(TfrmChat::prQQ); }));
    const TProfileRow &qq = form->ProfileRows[TfrmChat::prQQ];
    EXPECT_EQ(qq.Edit->text(), QStringLiteral("12345678"));
    EXPECT_EQ(qq.Caption->y(), 296);
    EXPECT_FALSE(shown(TfrmChat::prWeixin));
}

} // namespace
