// The one-to-one chat window as a user works it: signed in as test01 to the stand-in server
// with the real page of the conversation view, while a raw protocol client plays test02
// (sending, confirming, changing status and signature, typing). Shots of a conversation land
// in build/shots/chat/.
#include "ChatWindowTest.h"

#include "UI/DefaultMenuPopup.h"
#include "UI/ImageBox.h"
#include "UI/Palette.h"
#include "UI/PopupMenu.h"
#include "UI/WhileModal.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/LocalScheme.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/ConversationCommon.h"
#include "common/HookConnection.h"
#include "common/Looks.h"
#include "common/SharpPicture.h"
#include "common/TestFiles.h"
#include "common/ViewScript.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "listviews/FileTransRows.h"
#include "messaging/MessagingNotices.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"

#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>

#include <map>

#include "core/Config.h"
#include <QGuiApplication>
#include <QScreen>

namespace {

// The tokens "msg-NN" (and the like) of the page, in page order.
QStringList Tokens(TfrmChat *AForm, const QString &APrefix)
{
    QStringList tokens;
    const QRegularExpression token(APrefix + QStringLiteral("-\\d+"));
    for (const QString &text : Texts(AForm)) {
        for (const auto &match : token.globalMatch(text))
            tokens << match.captured(0);
    }
    return tokens;
}

QByteArray Writing(qint32 ATo, bool AWriting)
{
    return MakeDocument("Chat.SendWritingStatus", [&](TBitNode *root) {
        TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(ATo);
        TBitDocument::CreateNode<TBitNode_Bool32>(root, "writing")->SetValue(AWriting);
    });
}

TEST_F(ChatWindow, OneWindowPerPeerBoundOnceAndUnknownIdsOpenNothing)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->UserId(), test02);
    EXPECT_EQ(form->windowTitle(), form->ShowName());
    EXPECT_EQ(form->lblShowName->Caption(), form->ShowName());
    EXPECT_GT(form->SubscriptionCount(), 0);
    form->showMinimized();
    OpenChatForm(test02, false);
    EXPECT_EQ(ChatForms().size(), 1);
    EXPECT_FALSE(form->isMinimized());
    OpenChatForm(99999999, false);
    EXPECT_EQ(ChatForms().size(), 1);
    EXPECT_FALSE(FindChatForm(99999999));

    // The layout of the first show, by the scheme's table.
    EXPECT_EQ(form->ChatBox->size(), QSize(400, 252));
    EXPECT_EQ(form->pgctrlRight->size(), QSize(200, 409));
    EXPECT_FALSE(form->pgctrlRight->ShowCard());
    // A wider page widens the window as far as the screen lets it; on a narrower screen the
    // page gives way and the conversation keeps its 400.
    const int width = form->width();
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    const auto shown = [&](int ANominal) {
        return std::min(ANominal, screen - form->OffsetFrameWidth() - 411);
    };
    form->ChangeRightActivePage(TfrmChat::rpChatLogs);
    EXPECT_TRUE(Until([&] { return form->width() == std::min(width + 280, screen); }, 2s))
        << form->width();
    EXPECT_EQ(form->ChatBox->width(), 400);
    EXPECT_TRUE(form->pgctrlRight->ShowCard());
    EXPECT_EQ(form->pgctrlRight->width(), shown(480));
    EXPECT_EQ(form->minimumWidth(), shown(480) + 411 + form->OffsetFrameWidth());
    form->ChangeRightActivePage(TfrmChat::rpTransmitFiles);
    EXPECT_EQ(form->pgctrlRight->width(), shown(520));
    EXPECT_EQ(form->ChatBox->width(), 400);
    form->CloseRightPage(TfrmChat::rpTransmitFiles);
    EXPECT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmChat::rpChatLogs]);
    EXPECT_EQ(form->pgctrlRight->width(), shown(480));
    form->CloseRightPage(TfrmChat::rpChatLogs);
    EXPECT_EQ(form->pgctrlRight->width(), 200);
    EXPECT_FALSE(form->pgctrlRight->ShowCard());
    // The splitter hides the column and brings it back at the same width.
    const int before = form->width();
    QTest::mouseClick(form->pnlMiddle, Qt::LeftButton);
    EXPECT_FALSE(form->pgctrlRight->isVisible());
    EXPECT_TRUE(Until([&] { return form->width() == before - 200; }, 2s)) << form->width();
    QTest::mouseClick(form->pnlMiddle, Qt::LeftButton);
    EXPECT_TRUE(form->pgctrlRight->isVisible());
    EXPECT_TRUE(Until([&] { return form->width() == before; }, 2s)) << form->width();

    // Closing unbinds: the window leaves the list and its subscriptions go with it.
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    EXPECT_TRUE(Until([] { return ChatForms().isEmpty(); }, 5s));
}

// The handle between the conversation and the right column shows its arrow at 3:1 on the
// handle in every look: on the picture theme's white, far below the picture whose text colour
// is light, as on the dark theme and on colours of one's own.
TEST_F(ChatWindow, TheColumnHandlesArrowReadsInEveryLook)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    for (const TLook &look : Looks()) {
        ApplyLook(look);
        const QImage shot = form->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const QPoint centre = form->pnlMiddle->mapTo(form, form->pnlMiddle->rect().center());
        const auto at = [&](int AX, int AY) {
            return shot.pixelColor(int(AX * scale), int(AY * scale));
        };
        const QColor handle = at(centre.x(), centre.y() - 12);
        double arrow = 1;
        for (int y = int((centre.y() - 6) * scale); y <= int((centre.y() + 6) * scale); ++y)
            for (int x = int((centre.x() - 4) * scale); x <= int((centre.x() + 4) * scale); ++x)
                arrow = std::max(arrow, ContrastRatio(shot.pixelColor(x, y), handle));
        EXPECT_GE(arrow, 3.0) << look.Tag << ": on " << qPrintable(handle.name());
    }
    LoadLook(QStringLiteral("light"));
}

TEST_F(ChatWindow, SentFromTheWindowReachesThePeerOnce)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const int mark = Peer.Mark();
    Type(form, QStringLiteral("你好 test02"));
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    auto push = Peer.WaitFor(QStringLiteral("Server:ReceivedMessage"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetString(u"content"), QStringLiteral("你好 test02"));
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(Peer.Count(QStringLiteral("Server:ReceivedMessage"), push->GetString(u"msgid")), 1);
    EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
    EXPECT_TRUE(Until([&] { return CountText(form, QStringLiteral("你好 test02")) == 1; }));
}

// An online offer the peer turns down says whose refusal it was: the peer's safety level, which
// refuses such files before anyone sees them, or the person. The name (a ":" in it) reaches the
// peer as it is.
TEST_F(ChatWindow, ARefusedOfferSaysWhoseRefusalItWas)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const QString file = Home.FilePath(QStringLiteral("meeting 10:30.txt"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("agenda");
    }
    const TChatInput::TChooseFiles saved = TChatInput::ChooseFiles();
    TChatInput::ChooseFiles() = [file](QWidget *, const QString &, int) {
        return QStringList{file};
    };
    const QString statuses =
        QStringLiteral("Array.from(document.querySelectorAll('.filenotice .file-status'))"
                       ".map(function(e){return e.textContent;})");
    const struct {
        int BySafeLevel;
        QString Status;
    } refusals[] = {{-1, QStringLiteral("对方的文件安全等级不接收此类文件！")},
                    {0, QStringLiteral("对方拒绝接收...")}};
    QStringList shown;
    for (const auto &refusal : refusals) {
        const int mark = Peer.Mark();
        form->TransfersPanel()->Action("acSendOnlineFile")->trigger();
        const auto offer = Peer.WaitFor(QStringLiteral("Server:SendFile"), mark);
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->GetString(u"filename"), QStringLiteral("meeting 10:30.txt"));
        Peer.Send(Request(QStringLiteral("FileTrans.AcceptFile"),
                          {{QStringLiteral("sender_userid"), test01},
                           {QStringLiteral("sid"), offer->GetString(u"sid")},
                           {QStringLiteral("accepted"), 0},
                           {QStringLiteral("isofflinefiles"), 0},
                           {QStringLiteral("refusebysafelevel"), refusal.BySafeLevel}}));
        shown << refusal.Status;
        EXPECT_TRUE(Until([&] { return Evaluate(form, statuses).toStringList() == shown; }))
            << qPrintable(Evaluate(form, statuses).toStringList().join(u'|'));
    }
    TChatInput::ChooseFiles() = saved;
}

// "查看更多消息" is offered only where there is history: not on a conversation's first opening,
// but once it has messages stored, with the window closed and opened again.
TEST_F(ChatWindow, ReceivedWithTheWindowOpenAndClosedAndOlderPagesByKey)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const QString offered = QStringLiteral("!!document.getElementById('addmorerecord')");
    EXPECT_FALSE(Evaluate(form, offered).toBool());
    // With the window open: once, live.
    PeerSends(QStringLiteral("open-1"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("open-1")) == 1; }));
    // Forty more, stored as they arrive.
    for (int n = 1; n <= 40; ++n)
        PeerSends(QStringLiteral("msg-%1").arg(n, 2, 10, QChar(u'0')));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("msg-40")) == 1; }));
    form->close();
    ASSERT_TRUE(Until([] { return ChatForms().isEmpty(); }, 5s));

    // With the window closed the message waits in the message box; opened from the list it
    // shows once, below the history marker.
    PeerSends(QStringLiteral("closed-1"));
    TMsgBoxManager *box = Client->MsgBoxManager();
    ASSERT_TRUE(Until([&] { return !box->Items().empty(); }));
    form = Open(test02);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("closed-1")) == 1; }));
    EXPECT_TRUE(Evaluate(form, offered).toBool());
    EXPECT_TRUE(
        Evaluate(form,
                 QStringLiteral(
                     "var h=document.querySelector('.historyend');"
                     "var m=Array.from(document.querySelectorAll('.content_text'))"
                     ".filter(function(e){return e.textContent.indexOf('closed-1')>=0;})[0];"
                     "!!(h&&m&&(h.compareDocumentPosition(m)&Node.DOCUMENT_POSITION_FOLLOWING))"))
            .toBool());
    EXPECT_TRUE(box->Items().empty());
    // The first screen: the ten newest stored (msg-31 .. msg-40).
    EXPECT_EQ(Tokens(form, QStringLiteral("msg")).size(), 10);

    // Two older pages, with messages arriving between the clicks.
    const auto more = [&] {
        const int page = form->PageNum();
        Evaluate(form, QStringLiteral("document.getElementById('addmorerecord')"
                                      ".getElementsByTagName('a')[0].click()"));
        return Until([&] { return form->PageNum() == page + 1; }, 20s);
    };
    ASSERT_TRUE(more());
    PeerSends(QStringLiteral("live-1"));
    PeerSends(QStringLiteral("live-2"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("live-2")) == 1; }));
    ASSERT_TRUE(more());
    QStringList expected;
    for (int n = 1; n <= 40; ++n)
        expected << QStringLiteral("msg-%1").arg(n, 2, 10, QChar(u'0'));
    EXPECT_EQ(Tokens(form, QStringLiteral("msg")), expected);
    EXPECT_EQ(Tokens(form, QStringLiteral("live")),
              (QStringList{QStringLiteral("live-1"), QStringLiteral("live-2")}));
    EXPECT_EQ(CountText(form, QStringLiteral("open-1")), 1);
    EXPECT_EQ(CountText(form, QStringLiteral("closed-1")), 1);
    // A third page finds nothing more.
    const int page = form->PageNum();
    Evaluate(form, QStringLiteral("document.getElementById('addmorerecord')"
                                  ".getElementsByTagName('a')[0].click()"));
    EXPECT_TRUE(Until(
        [&] {
            return Evaluate(form, QStringLiteral("document.body.textContent.indexOf("
                                                 "'没有更多消息了')>=0"))
                .toBool();
        },
        10s));
    EXPECT_EQ(form->PageNum(), page);
}

// Messages that arrive while the window opens, before its first screen is drawn, show once
// each and in their order, the newest at the end; what comes after follows them.
TEST_F(ChatWindow, MessagesArrivingWhileTheWindowOpensShowOnceInTheirOrder)
{
    OpenChatForm(test02, false);
    TfrmChat *form = FindChatForm(test02);
    ASSERT_TRUE(form);
    ASSERT_FALSE(form->PageReady());
    const TDateTime start = Now();
    for (int n = 1; n <= 15; ++n) {
        TBitDocument push;
        push.SetName(QStringLiteral("Server:ReceivedMessage"));
        TBitDocument::CreateNode<TBitNode_Int32>(push.Root(), "userid")->SetValue(10001);
        TBitDocument::CreateNode<TBitNode_String>(push.Root(), "msgid")
            ->SetValue(QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('e')));
        TBitDocument::CreateNode<TBitNode_Int32>(push.Root(), "sender_userid")->SetValue(test02);
        TBitDocument::CreateNode<TBitNode_String>(push.Root(), "content")
            ->SetValue(QStringLiteral("early-%1").arg(n, 2, 10, QChar(u'0')));
        TBitDocument::CreateNode<TBitNode_Float64>(push.Root(), "sendtime")
            ->SetValue(LocalTimeToUTC(start + n / 86400.0));
        FireEvent(QStringLiteral("Server:ReceivedMessage"), &push);
    }
    ASSERT_FALSE(form->PageReady()) << "the pushes came after the first screen";
    ASSERT_TRUE(Until([&] { return form->PageReady(); }, 30s));
    PeerSends(QStringLiteral("late-1"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("late-1")) == 1; }));
    QStringList expected;
    for (int n = 6; n <= 15; ++n)
        expected << QStringLiteral("early-%1").arg(n, 2, 10, QChar(u'0'));
    EXPECT_EQ(Tokens(form, QStringLiteral("early")), expected);
    const QStringList texts = Texts(form);
    EXPECT_TRUE(texts.last().contains(QStringLiteral("late-1"))) << qPrintable(texts.join(u'|'));
}

// "查看更多消息" clicked as a person does: the older page comes above a "历史消息分割线" that
// stands between it and what was shown, and the message that was being read stays where it
// stood, the line just above it.
TEST_F(ChatWindow, AnOlderPageComesAboveTheSplitLineAndTheReaderKeepsTheirPlace)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    for (int n = 1; n <= 40; ++n)
        PeerSends(QStringLiteral("msg-%1").arg(n, 2, 10, QChar(u'0')));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("msg-40")) == 1; }));
    form->close();
    ASSERT_TRUE(Until([] { return ChatForms().isEmpty(); }, 5s));
    form = Open(test02);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return Tokens(form, QStringLiteral("msg")).size() == 10; }));
    // The entry of a message, and its top in the view.
    const auto entry = [](const QString &AToken) {
        return QStringLiteral("Array.from(document.querySelectorAll('.content_text')).filter("
                              "function(e){return e.textContent.indexOf('%1')>=0;})[0]"
                              ".closest('.sender,.receiver')")
            .arg(AToken);
    };
    const auto top = [&](const QString &AToken) {
        return Evaluate(form, entry(AToken) + QStringLiteral(".getBoundingClientRect().top"))
            .toDouble();
    };
    // The window opens at the newest message (nothing is unread); the reader then goes up.
    ASSERT_TRUE(WaitForPageCondition(
        form->ChatBox->WebBrowser()->page(),
        QStringLiteral("document.scrollingElement.scrollTop + window.innerHeight"
                       " >= document.scrollingElement.scrollHeight - 2")));
    // At the top of the page, where the link is, the first message shown is msg-31.
    Evaluate(form, QStringLiteral("window.scrollTo(0, 0)"));
    ASSERT_TRUE(WaitForPageCondition(form->ChatBox->WebBrowser()->page(),
                                     QStringLiteral("document.scrollingElement.scrollTop == 0")));
    const double reading = top(QStringLiteral("msg-31"));
    const QPoint link = PagePoint(form->ChatBox, QStringLiteral("#addmorerecord a"));
    ASSERT_FALSE(link.isNull());
    ClickInPage(form->ChatBox, link);
    ASSERT_TRUE(Until([&] { return form->PageNum() == 2; }));
    ASSERT_TRUE(Until([&] { return Tokens(form, QStringLiteral("msg")).size() == 40; }));
    // The line stands right after the older page's newest message and right before msg-31.
    EXPECT_TRUE(
        Evaluate(form, QStringLiteral("var s=document.querySelector('.splitline');"
                                      "!!s&&s.previousElementSibling===%1"
                                      "&&s.nextElementSibling===%2")
                           .arg(entry(QStringLiteral("msg-30")), entry(QStringLiteral("msg-31"))))
            .toBool());
    EXPECT_EQ(
        Evaluate(form, QStringLiteral("document.querySelectorAll('.splitline').length")).toInt(),
        1);
    // msg-31 where it stood, the line in view above it.
    EXPECT_TRUE(
        WaitForPageCondition(form->ChatBox->WebBrowser()->page(),
                             QStringLiteral("Math.abs(%1.getBoundingClientRect().top-%2)<=1")
                                 .arg(entry(QStringLiteral("msg-31")))
                                 .arg(reading),
                             10s))
        << top(QStringLiteral("msg-31")) << " stood at " << reading;
    EXPECT_GE(Evaluate(form, QStringLiteral("document.querySelector('.splitline')"
                                            ".getBoundingClientRect().top"))
                  .toDouble(),
              0);
    Shot(form, QStringLiteral("older-page-split-line"));
}

// Keeps a conversation's first activation waiting until the test runs its timer, so that
// the test decides when the late activation comes.
struct TLateActivation {
    const int Saved = std::exchange(TfrmChat::Timings().ActivateDelay, 3600 * 1000);
    ~TLateActivation() { TfrmChat::Timings().ActivateDelay = Saved; }
    QTimer *Of(TfrmChat *AForm) const
    {
        return AForm->findChild<QTimer *>(QStringLiteral("tmDelayActiveForm"));
    }
};

// 全选 from the view's menu selects the conversation; the next click, in the input box or in
// the page, clears it, and a message arriving later is not drawn selected. The window's first
// activation, which a busy machine runs late, coming after the selection leaves it standing.
TEST_F(ChatWindow, AfterSelectAllTheNextClickClearsTheSelection)
{
    const TLateActivation late;
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    QTimer *activation = late.Of(form);
    ASSERT_TRUE(activation && activation->isActive()) << "the first activation is still to come";
    for (const char *text : {"first line", "second line", "third line"})
        PeerSends(QString::fromLatin1(text));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("third line")) == 1; }));
    TRyDcefChatBox *view = form->ChatBox;
    QWebEnginePage *page = view->WebBrowser()->page();
    const auto selected = [&] {
        return Evaluate(form, QStringLiteral("window.getSelection().toString()")).toString();
    };
    // The right button over a bubble opens the view's menu, whose 全选 row is clicked.
    const auto selectAll = [&] {
        const QPoint bubble = PagePoint(view, QStringLiteral(".content_text"));
        if (bubble.isNull())
            return false;
        ClickInPage(view, bubble, Qt::RightButton);
        TRyPopupMenu *menu = form->ChatBoxMenu()->Menu();
        if (!Until([&] { return menu->PopupForm() && menu->PopupForm()->isVisible(); }))
            return false;
        TRyZoneView *rows =
            static_cast<TfrmPopupForm_DefaultMenu *>(menu->PopupForm())->ZoneView();
        rows->GetTotalZoneHeight(false);
        QPoint row;
        TZoneList *list = rows->LockZoneList();
        for (int i = 0; i < list->Count(); ++i) {
            if (list->Items(i)->Data == form->ChatBoxMenu()->acSelectAll)
                row = rows->ActivePage()->ClientRect(list->Items(i)).center();
        }
        rows->UnLockZoneList();
        QTest::mouseMove(rows, row);
        QTest::mouseClick(rows, Qt::LeftButton, {}, row);
        return Until([&] { return selected().contains(QStringLiteral("third line")); });
    };
    ASSERT_TRUE(selectAll());
    activation->setInterval(0);
    ASSERT_TRUE(Until([&] { return !activation->isActive(); }));
    EXPECT_FALSE(form->edtInputBox->hasFocus());
    EXPECT_TRUE(selected().contains(QStringLiteral("third line"))) << selected().toStdString();
    // A click in the input box, to answer: the selection goes, and what comes next is not in
    // it.
    QTest::mouseClick(form->edtInputBox, Qt::LeftButton);
    EXPECT_TRUE(
        WaitForPageCondition(page, QStringLiteral("window.getSelection().isCollapsed"), 10s))
        << selected().toStdString();
    PeerSends(QStringLiteral("fourth line"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("fourth line")) == 1; }));
    EXPECT_FALSE(selected().contains(QStringLiteral("fourth line")));
    Shot(form, QStringLiteral("select-all-then-input"));

    // Again, and the view keeps the focus while the next message comes: the new bubble is
    // not drawn selected, and what was selected stays so.
    ASSERT_TRUE(selectAll());
    PeerSends(QStringLiteral("fifth line"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("fifth line")) == 1; }));
    EXPECT_FALSE(selected().contains(QStringLiteral("fifth line")));
    EXPECT_TRUE(selected().contains(QStringLiteral("fourth line")));
    EXPECT_FALSE(Evaluate(form, QStringLiteral("(function(){var all=document.querySelectorAll("
                                               "'.content_text');return window.getSelection()"
                                               ".containsNode(all[all.length-1],true);})()"))
                     .toBool());
    Shot(form, QStringLiteral("select-all-then-message"));
    // A click in the page itself clears it.
    ClickInPage(view, PagePoint(view, QStringLiteral(".content_text")));
    EXPECT_TRUE(
        WaitForPageCondition(page, QStringLiteral("window.getSelection().isCollapsed"), 10s))
        << selected().toStdString();
}

// A window the person goes to before a new conversation's first activation has come keeps the
// front: the late activation, which a busy machine runs long after the show, does not take it
// back.
TEST_F(ChatWindow, TheFirstActivationLeavesTheWindowThePersonWentTo)
{
    const TLateActivation late;
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    QTimer *activation = late.Of(form);
    ASSERT_TRUE(activation && activation->isActive()) << "the first activation is still to come";
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(Until([&] { return form->isActiveWindow(); }, 2s));
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(Until([&] { return elsewhere.isActiveWindow(); }, 2s));

    activation->setInterval(0);
    ASSERT_TRUE(Until([&] { return !activation->isActive(); }, 5s));
    QCoreApplication::processEvents();
    EXPECT_TRUE(elsewhere.isActiveWindow());
    EXPECT_FALSE(form->isActiveWindow());
}

// A message that came before its sender was known (after a sign-in the directory is still
// loading: the message box holds it with no face, as a man's) shows the colleague's own face
// when her conversation opens, as her later messages do.
TEST_F(ChatWindow, MessagesThatCameBeforeTheirSenderWasKnownShowHerFace)
{
    constexpr qint32 test05 = 10005; // 陈静, no contact of test01
    // The page reads faces from this test's home.
    TLocalScheme::Instance().SetRoot(QStringLiteral("faces"),
                                     TGlobalClient::GetAppPath_Temp_Faces());
    HookConnection hooks(Server.Port());
    ASSERT_TRUE(hooks.SetUserFile(test05, 0, QStringLiteral("c5.png"), Png(Qt::red)));
    const QString file =
        QDir(TGlobalClient::GetAppPath_Temp_Faces()).filePath(QStringLiteral("c5.png"));
    ASSERT_TRUE(Until([&] {
        const TOtherUser *known = Client->FindOtherUser(QString::number(test05));
        return known && known->FaceFile() == QStringLiteral("c5.png") && QFileInfo::exists(file);
    }));
    TMsgBoxManager *box = Client->MsgBoxManager();
    {
        auto early = std::make_unique<TMsgBoxItem_ChatMsg>();
        early->FMsgId = Client->ChatManager()->GetNewMsgId();
        early->FContent = QStringLiteral("早上好，先说一下");
        early->FSender_UserId = test05;
        early->FSendTime = Now();
        early->FSender_Sex = usMan;
        box->DoBeforeChange();
        TMsgBoxManager::InsertFront(box->Items(), std::move(early));
        box->DoAfterChange();
    }
    RawClient colleague{Server.Port(), QStringLiteral("test05")};
    ASSERT_TRUE(colleague.SignedIn());
    colleague.Send(
        ChatMessage(test01, Client->ChatManager()->GetNewMsgId(), QStringLiteral("这是后来的")));
    ASSERT_TRUE(Until([&] { return box->Items().size() == 2; }));

    TfrmChat *form = Open(test05);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return Texts(form).size() == 2; }));
    const QStringList faces =
        Evaluate(form, QStringLiteral("Array.from(document.querySelectorAll('.sender img.face'))"
                                      ".map(function(e){return e.getAttribute('src');})"))
            .toStringList();
    ASSERT_EQ(faces.size(), 2);
    for (const QString &face : faces)
        EXPECT_TRUE(face.endsWith(QStringLiteral("c5.png"))) << face.toStdString();
    Shot(form, QStringLiteral("faces-of-a-colleague"));
}

// A colleague signs in and writes while the window with her is already open, before her face
// file has come: those entries show the default face at first, and hers once it comes, in
// her own window and on the combined window's sheet.
TEST_F(ChatWindow, HerFaceReplacesTheDefaultOnEntriesDrawnBeforeItCame)
{
    TLocalScheme::Instance().SetRoot(QStringLiteral("faces"),
                                     TGlobalClient::GetAppPath_Temp_Faces());
    const struct {
        qint32 Id;
        const char *Account;
        bool Combined;
    } cases[] = {{10005, "test05", false}, {10006, "test06", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Account);
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(c.Combined);
        TfrmChat *form = Open(c.Id);
        ASSERT_TRUE(form);
        ASSERT_EQ(ChatPageControl() != nullptr, c.Combined);
        RawClient colleague{Server.Port(), QString::fromLatin1(c.Account)};
        ASSERT_TRUE(colleague.SignedIn());
        for (const QString &text : {QStringLiteral("早上好"), QStringLiteral("先说一下")})
            colleague.Send(ChatMessage(test01, Client->ChatManager()->GetNewMsgId(), text));
        ASSERT_TRUE(Until([&] { return Texts(form).size() == 2; }));
        const auto faces = [&] {
            return Evaluate(form, QStringLiteral("Array.from(document.querySelectorAll("
                                                 "'.sender .face')).map(function(e){"
                                                 "return e.getAttribute('src')||'';})"))
                .toStringList();
        };
        const QString file = QStringLiteral("face-%1.png").arg(c.Id);
        ASSERT_EQ(faces().size(), 2);
        EXPECT_FALSE(faces().join(u' ').contains(file));

        HookConnection hooks(Server.Port());
        ASSERT_TRUE(hooks.SetUserFile(c.Id, 0, file, Png(Qt::red)));
        EXPECT_TRUE(Until([&] {
            const QStringList now = faces();
            return now.size() == 2 && now.filter(file).size() == 2;
        })) << faces().join(u' ').toStdString();
        // On screen: the face of the first entry is red.
        const QPoint at = PagePoint(form->ChatBox, QStringLiteral(".sender img.face"));
        ASSERT_FALSE(at.isNull());
        EXPECT_TRUE(Until([&] {
            const QImage frame = PageFrame(form->ChatBox);
            const qreal ratio = form->ChatBox->devicePixelRatioF();
            return !frame.isNull() && frame.pixelColor(at * ratio) == QColor(Qt::red);
        }));
        Shot(form, QStringLiteral("face-came-later-") + QString::fromLatin1(c.Account));
        ClosePageControlForms();
        CloseAllChatForms();
    }
}

TEST_F(ChatWindow, AMessageTheServerNeverTookGivesTheResendLinkAndOneRow)
{
    const auto dropMessages = [&](int AOn) {
        return Peer.Exchange(
            MakeDocument("Test.DropMessages",
                         [AOn](TBitNode *root) {
                             TBitDocument::CreateNode<TBitNode_Int32>(root, "on")->SetValue(AOn);
                         }),
            QStringLiteral("Test.DropMessages[ACK]"));
    };
    ASSERT_TRUE(dropMessages(1));
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    const int mark = Peer.Mark();
    Type(form, QStringLiteral("dropped"));
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    // No receipt, and the server does not list it among the user's messages: after the wait
    // its entry takes its resend link, and the history keeps it as unsent.
    ASSERT_TRUE(Until([&] { return form->StoredMessageCount() == 1; }, 10s));
    ASSERT_TRUE(Until(
        [&] {
            return Evaluate(form, QStringLiteral("document.querySelectorAll('.resend').length"))
                       .toInt()
                   == 1;
        },
        10s));
    QList<TDB_Message> rows;
    Client->DatabaseManager()->GetOriginalMessages(test01, test02, rows, {}, 0, 30);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].SendState, ssUnsent);
    const QString id = rows[0].MsgId;

    EXPECT_EQ(CountText(form, QStringLiteral("dropped")), 1);
    ASSERT_TRUE(dropMessages(0));
    // The resend keeps the one bubble: its state goes from not sent to sent.
    Evaluate(form, QStringLiteral("document.querySelector('.resend').click()"));
    ASSERT_TRUE(Peer.WaitFor(QStringLiteral("Server:ReceivedMessage"), mark));
    EXPECT_TRUE(Until([&] {
        return Evaluate(form, QStringLiteral("document.querySelectorAll("
                                             "'.receiver[data-state=sent]').length"))
                   .toInt()
               == 1;
    }));
    EXPECT_EQ(CountText(form, QStringLiteral("dropped")), 1);
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(Peer.Count(QStringLiteral("Server:ReceivedMessage"), id), 1);
    // The server took it this time and says so: its one row is settled, so it neither goes
    // again at the next sign-in nor is reported lost, and no live resend link is left.
    const auto state = [&] {
        rows.clear();
        Client->DatabaseManager()->GetOriginalMessages(test01, test02, rows, {}, 0, 30);
        return rows.size() == 1 ? int(rows[0].SendState) : -int(rows.size());
    };
    EXPECT_TRUE(Until([&] { return state() == ssSettled; })) << state();
    EXPECT_EQ(Evaluate(form, QStringLiteral("document.querySelectorAll("
                                            "'.resend:not([data-disabled])').length"))
                  .toInt(),
              0);
}

// Typed while signed out (a broken connection): its one bubble waits for the connection, the
// history keeps it awaiting, and the next sign-in sends it once by itself, whether its window
// is open or not; the window opened again shows it once, sent.
TEST_F(ChatWindow, AMessageTypedWhileSignedOutWaitsAndGoesAtTheNextSignIn)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    Client->Logout();
    Type(form, QStringLiteral("offline-1"));
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    const auto states = [](TfrmChat *AForm) {
        return Evaluate(AForm, QStringLiteral("Array.from(document.querySelectorAll('.receiver'))"
                                              ".map(function(e){return e.getAttribute("
                                              "'data-state')+':'+e.querySelectorAll('.resend')"
                                              ".length+':'+e.querySelector('.send-state')"
                                              ".textContent;}).join(',')"))
            .toString();
    };
    ASSERT_TRUE(Until([&] { return states(form).startsWith(QStringLiteral("waiting:0:")); }))
        << states(form).toStdString();
    EXPECT_TRUE(states(form).contains(QStringLiteral("等待连接"))) << states(form).toStdString();
    Shot(form, QStringLiteral("waiting-for-the-connection"));
    form->close();
    ASSERT_TRUE(Until([] { return ChatForms().isEmpty(); }, 5s));

    const int mark = Peer.Mark();
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    auto push = Peer.WaitFor(QStringLiteral("Server:ReceivedMessage"), mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetString(u"content"), QStringLiteral("offline-1"));
    form = Open(test02);
    ASSERT_TRUE(form);
    EXPECT_TRUE(Until([&] { return states(form).startsWith(QStringLiteral("sent:0")); }))
        << states(form).toStdString();
    EXPECT_EQ(CountText(form, QStringLiteral("offline-1")), 1);
    ASSERT_TRUE(Peer.Sync());
    EXPECT_EQ(Peer.Count(QStringLiteral("Server:ReceivedMessage"), push->GetString(u"msgid")), 1);
}

// Typed while signed out on a full disk: the history cannot keep it, so the window says so at
// once and holds it for its resend; closing the window asks before the text goes with it.
TEST_F(ChatWindow, AMessageTheDiskCannotKeepIsToldAndClosingAsksFirst)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    Client->Logout();
    TDatabaseManager *history = Client->DatabaseManager();
    ASSERT_TRUE(history->ReopenForLastUser());
    history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
    // Pages of its own: the file would have to grow.
    const QString text = QStringLiteral("满盘 ") + QString(4000, u'字');
    Type(form, text);
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    const auto count = [&](const char *ASelector) {
        return Evaluate(form, QStringLiteral("document.querySelectorAll('%1').length")
                                  .arg(QLatin1String(ASelector)))
            .toInt();
    };
    // Its one bubble says so, with its resend link.
    ASSERT_TRUE(Until([&] {
        return count(".resend") == 1 && count(".receiver[data-state=notsent]") == 1
               && Evaluate(form, QStringLiteral("document.querySelector('.send-state')"
                                                ".textContent"))
                      .toString()
                      .contains(QStringLiteral("未能保存到本机"));
    }));
    EXPECT_EQ(Conversation::Unsaved(form), 1);
    QList<TDB_Message> rows;
    history->GetOriginalMessages(test01, test02, rows, {}, 0, 10);
    EXPECT_TRUE(rows.isEmpty());
    Shot(form, QStringLiteral("not-saved"));

    // The close button asks; Enter answers "否", which keeps the window with the message.
    QString asked;
    WhenModalShows([&](TRyBoxForm &ABox) {
        asked = ABox.accessibleDescription();
        EXPECT_EQ(ABox.DefaultButton(), ABox.Button2());
        QTest::keyClick(ABox.focusWidget() ? ABox.focusWidget() : &ABox, Qt::Key_Return);
    });
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.contains(QStringLiteral("1 条消息未能保存"))) << asked.toStdString();
    QCoreApplication::processEvents();
    ASSERT_EQ(FindChatForm(test02), form);
    EXPECT_TRUE(form->isVisible());

    // Room again: its resend, still signed out, is kept by the history and waits for the
    // connection, and the window closes without a question.
    history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, -1);
    Evaluate(form, QStringLiteral("document.querySelector('.resend').click()"));
    ASSERT_TRUE(Until([&] { return Conversation::Unsaved(form) == 0; }));
    EXPECT_TRUE(Until([&] { return count(".receiver[data-state=waiting]") == 1; }));
    rows.clear();
    history->GetOriginalMessages(test01, test02, rows, {}, 0, 10);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].SendState, ssAwaiting);
    EXPECT_EQ(rows[0].Content, text);
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    EXPECT_TRUE(Until([] { return ChatForms().isEmpty(); }, 5s));
}

// Fifty messages the full disk refused come by themselves once there is room again, within the
// look at the history the waiting messages keep up (ten seconds in use): nothing else needs to
// arrive first. They are told once, shown once each, and confirmed.
TEST_F(ChatWindow, MessagesTheDiskRefusedArriveOnceThereIsRoomAgain)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    Client->ChatManager()->Timings().StoreRetryInterval = 100ms;
    TDatabaseManager *history = Client->DatabaseManager();
    int told = 0;
    auto onFailed = Notices::OnMessageStoreFailed.Subscribe([&] { ++told; });
    QSet<QString> handled;
    TBindingEvent counter{QStringLiteral("Server:ReceivedMessage"), [&](TBindingEvent *AEvent) {
                              handled << AEvent->Param1As<TBitDocument>()->GetString(u"msgid");
                          }};
    // Each message needs pages of its own, and the file may not grow.
    history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
    QStringList ids;
    for (int i = 0; i < 50; ++i)
        ids << PeerSends(QStringLiteral("refused-%1 ").arg(i) + QString(4000, u'字'));
    ASSERT_TRUE(Until([&] { return handled.size() == ids.size(); }, 60s));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(Tokens(form, QStringLiteral("refused")).isEmpty());
    ASSERT_TRUE(Peer.Sync());
    for (const QString &id : ids)
        EXPECT_EQ(Peer.Count(QStringLiteral("Server:ReceivedMessageReport"), id), 0);

    history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, -1);
    ASSERT_TRUE(Until([&] { return Tokens(form, QStringLiteral("refused")).size() == 50; }, 60s));
    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected << QStringLiteral("refused-%1").arg(i);
    EXPECT_EQ(Tokens(form, QStringLiteral("refused")), expected);
    for (const QString &id : ids) {
        EXPECT_FALSE(history->VerificationMessage(id));
        EXPECT_TRUE(Peer.WaitForMessage(QStringLiteral("Server:ReceivedMessageReport"), id));
    }
    EXPECT_EQ(told, 1);
}

TEST_F(ChatWindow, HeaderFollowsThePeerAndTheTypingNotice)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->lblWriting->isVisible());
    EXPECT_EQ(
        Peer.Code(MakeDocument(
            "Users.ChangeLoginStatus",
            [](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int16>(root, "loginstatus")->SetValue(lsBusy);
            })),
        0);
    EXPECT_EQ(Peer.Code(Request(QStringLiteral("Users.ChangeSignature"),
                                {{QStringLiteral("signature"), QStringLiteral("今天开会 <b>")}})),
              0);
    EXPECT_TRUE(Until(
        [&] {
            return form->LoginStatus() == lsBusy
                   && form->Signature() == QStringLiteral("今天开会 <b>");
        },
        1s));

    Peer.Send(Writing(test01, true));
    EXPECT_TRUE(Until([&] { return form->lblWriting->isVisible(); }, 2s));
    Peer.Send(Writing(test01, false));
    EXPECT_TRUE(Until([&] { return !form->lblWriting->isVisible(); }, 2s));
    // Without a renewal the notice goes by itself.
    Peer.Send(Writing(test01, true));
    EXPECT_TRUE(Until([&] { return form->lblWriting->isVisible(); }, 2s));
    EXPECT_TRUE(Until([&] { return !form->lblWriting->isVisible(); }, 3s));
    // And it goes when the peer signs out.
    Peer.Send(Writing(test01, true));
    EXPECT_TRUE(Until([&] { return form->lblWriting->isVisible(); }, 2s));
    Peer.Disconnect();
    EXPECT_TRUE(Until([&] { return form->LoginStatus() == lsOffline; }, 10s));
    EXPECT_FALSE(form->lblWriting->isVisible());
    EXPECT_TRUE(form->OfflineHintIsShow());
}

// A notch of the wheel over the 文件传输 page moves its list by a whole row, down and back up.
TEST_F(ChatWindow, TheTransfersPageScrollsARowPerWheelNotch)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    std::vector<std::unique_ptr<TFileTransSession>> offers;
    for (int n = 1; n <= 12; ++n) {
        auto offer = std::make_unique<TFileTransSession>(Client->FileTransManager());
        offer->FSID = QStringLiteral("wheel%1").arg(n);
        offer->FSender_UserId = test02;
        offer->FReceiver_UserId = test01;
        offer->FFileNameOrDir = offer->FFileShowName = QStringLiteral("文件%1.txt").arg(n);
        offer->FSessionState = ftssWaiting;
        Notices::OnNewFileTransSession.Fire(offer.get());
        offers.push_back(std::move(offer));
    }
    TRyZoneView *list = form->TransfersPanel()->zvTransmitFiles;
    ASSERT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmChat::rpTransmitFiles]);
    list->repaint();
    const auto position = [&] { return list->ActivePage()->VertScrollBtn_Position(); };
    const auto wheel = [&](int ADelta) {
        const QPointF at(list->width() / 2.0, list->height() / 2.0);
        QWheelEvent event(at, list->mapToGlobal(at), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &event);
        list->repaint();
    };
    ASSERT_EQ(position(), 0);
    wheel(-120);
    EXPECT_EQ(position(), FileTransRows::RowHeight);
    wheel(-120);
    EXPECT_EQ(position(), 2 * FileTransRows::RowHeight);
    wheel(120);
    EXPECT_EQ(position(), FileTransRows::RowHeight);
    for (const auto &offer : offers)
        Notices::OnRemoveFileTransSession.Fire(offer.get());
}

// The header's name and the peer's signature under it read on the head in every look, on
// colours of middle brightness (cyan, amber) too: their strongest ink stands out 4.5:1 from
// the colour most of their box shows.
TEST_F(ChatWindow, TheHeaderReadsInEveryLook)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    EXPECT_EQ(
        Peer.Code(Request(QStringLiteral("Users.ChangeSignature"),
                          {{QStringLiteral("signature"), QStringLiteral("今天下午三点开会")}})),
        0);
    ASSERT_TRUE(Until([&] { return !form->Signature().isEmpty(); }));
    const auto contrast = [](const QImage &AShot, const QRect &ARect) {
        const qreal scale = AShot.devicePixelRatio();
        const QRect area(qRound(ARect.x() * scale), qRound(ARect.y() * scale),
                         qRound(ARect.width() * scale), qRound(ARect.height() * scale));
        std::map<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ++counts[AShot.pixel(x, y)];
        const QColor ground(std::max_element(counts.begin(), counts.end(), [](auto A, auto B) {
                                return A.second < B.second;
                            })->first);
        double best = 1;
        for (const auto &[colour, count] : counts)
            best = std::max(best, ContrastRatio(QColor(colour), ground));
        return best;
    };
    for (const TLook &look : Looks()) {
        SCOPED_TRACE(look.Tag);
        ApplyLook(look);
        form->repaint();
        const QImage shot = form->grab().toImage();
        const QRect name(form->lblShowName->pos(), form->lblShowName->size());
        EXPECT_GE(contrast(shot, name), 4.5) << "the name";
        const QList<QRect> written = static_cast<TRyBaseSkinForm *>(form)->WrittenTextRects();
        ASSERT_EQ(written.size(), 1);
        EXPECT_GE(contrast(shot, written.front()), 4.5) << "the signature";
        Shot(form, QStringLiteral("header-%1").arg(QLatin1String(look.Tag)));
    }
    LoadLook(QStringLiteral("light"));
}

// What a person sees of the pictures on a screen of any density: the input tool bar's icons,
// the peer's face and the emotions are drawn from the pack's form for the screen (on a 2x
// screen its double-density pictures, so they match the screen's own pixels where the 1x ones
// stretched would blur), and an emotion keeps its own 24 x 24 in the picker's larger cell.
TEST_F(ChatWindow, PicturesShots)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    form->move(40, 40);
    const qreal ratio = form->devicePixelRatioF();
    // A picture matches the screen's pixels closely, and (on a 2x screen) clearly better than
    // its 1x drawing stretched.
    const auto sharp = [&](const QImage &AShot, const QRect &AArea, const QString &AName,
                           QSize ASize) {
        const QImage picture = ResourceManager->GetImageByName(AName);
        EXPECT_EQ(picture.devicePixelRatio(), ratio) << qPrintable(AName);
        EXPECT_EQ(picture.deviceIndependentSize().toSize(), ASize) << qPrintable(AName);
        const double match = PictureMatch(AShot, AArea, picture, ASize);
        EXPECT_LT(match, 2.0) << qPrintable(AName);
        if (ratio > 1) {
            const double stretched =
                PictureMatch(AShot, AArea, ResourceManager->GetImageByName(AName, 1), ASize);
            EXPECT_GT(stretched, match + 4.0) << qPrintable(AName);
        }
    };
    Shot(form, QStringLiteral("pictures"));
    const QImage shot = form->grab().toImage();
    const struct {
        QWidget *Button;
        const char *Icon;
        int Size;
    } icons[] = {
        {form->btnEmotion, "BaseChatForm\\InputToolBar\\Emotion.ico", 16},
        {form->btnInsertImages, "BaseChatForm\\InputToolBar\\InsertImages.ico", 16},
        {form->btnVoice, "ChatForm\\Voice.ico", 24},
    };
    for (const auto &icon : icons)
        sharp(shot, QRect(icon.Button->mapTo(form, QPoint()), icon.Button->size()),
              QLatin1String(icon.Icon), QSize(icon.Size, icon.Size));

    // The face fills its box, its aspect kept, from a picture of the screen's density.
    const TRyPicture &face = form->imgboxFace->Picture();
    ASSERT_FALSE(face.IsNull());
    EXPECT_EQ(face.Frames[0].devicePixelRatio(), ratio);

    // The emotion picker, opened by its button: each emotion at 24 x 24, centred in its cell.
    QTest::mouseClick(form->btnEmotion, Qt::LeftButton);
    TfrmSelEmotion *picker = form->Input()->EmotionPicker();
    ASSERT_NE(picker, nullptr);
    picker->LoadNow();
    ASSERT_FALSE(picker->SystemBoxList.empty());
    ASSERT_FALSE(ResourceManager->Emotions().empty());
    picker->repaint();
    const QImage pickerShot = picker->grab().toImage();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    EXPECT_TRUE(pickerShot.save(QDir(folder).filePath(
        QStringLiteral("emotion-picker") + (ratio > 1 ? QStringLiteral("-2x") : QString())
        + QStringLiteral(".png"))));
    TRyImageBox *box = picker->SystemBoxList[0];
    const int frame = box->ShowFrame() ? box->FrameSize() : 0;
    const QRect inside =
        QRect(box->mapTo(picker, QPoint()), box->size()).adjusted(frame, frame, -frame, -frame);
    const QString emotion = QStringLiteral("BaseChatForm\\Emotions\\")
                            + QFileInfo(ResourceManager->Emotions()[0].EmotionFile()).fileName();
    EXPECT_EQ(ResourceManager->Emotions()[0].EmotionImage().deviceIndependentSize().toSize(),
              QSize(24, 24));
    sharp(pickerShot, inside, emotion, QSize(24, 24));
    // The same picker on the dark theme's surface.
    LoadLook(QStringLiteral("dark"));
    picker->repaint();
    EXPECT_TRUE(picker->grab().save(QDir(folder).filePath(
        QStringLiteral("emotion-picker-dark") + (ratio > 1 ? QStringLiteral("-2x") : QString())
        + QStringLiteral(".png"))));

    // Chosen with a click, the emotion stands in the input box at the same 24 x 24, drawn from
    // the pack's form for the screen.
    TRyRichEdit *input = form->Input()->Box();
    input->clear();
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_EQ(input->GetImageList().size(), 1u);
    EXPECT_EQ(input->GetCodeText(), ResourceManager->Emotions()[0].EmotionCode());
    Shot(form, QStringLiteral("emotion-in-input-dark"));
    sharp(form->grab().toImage(), QRect(input->viewport()->mapTo(form, QPoint()), QSize(40, 40)),
          emotion, QSize(24, 24));
    if (TfrmSelEmotion *open = form->Input()->EmotionPicker())
        open->close();
    LoadLook(QStringLiteral("light"));
}

TEST_F(ChatWindow, HeaderAndToolBarStandByTheirTable)
{
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    // The header from the client area's corner, the tool bar's buttons within the bar.
    const QPoint origin = form->contentsRect().topLeft();
    const struct {
        const QWidget *Control;
        QRect Rect;
    } expected[] = {
        {form->imgboxFace, QRect(4, 4, 80, 80)},
        {form->btnFileTrans, QRect(89, 46, 52, 36)},
        {form->btnVoice, QRect(143, 46, 52, 36)},
        {form->btnVideo, QRect(197, 46, 52, 36)},
        {form->btnRemoteDesktop, QRect(251, 46, 40, 36)},
        {form->btnAddRoom, QRect(293, 46, 40, 36)},
        {form->btnFont, QRect(3, 2, 22, 22)},
        {form->btnEmotion, QRect(29, 2, 22, 22)},
        {form->btnInsertImages, QRect(55, 2, 22, 22)},
        {form->btnSnapScreen, QRect(81, 2, 35, 22)},
        {form->btnShakeWindow, QRect(120, 2, 22, 22)},
        {form->btnImportant, QRect(146, 2, 22, 22)},
        {form->btnQuickReply, QRect(172, 2, 22, 22)},
    };
    for (const auto &e : expected) {
        const bool inToolBar = e.Control->parentWidget() == form->pnlToolBar;
        EXPECT_EQ(e.Control->geometry(), inToolBar ? e.Rect : e.Rect.translated(origin))
            << e.Control->toolTip().toStdString();
    }
    EXPECT_EQ(form->lblShowName->pos(), origin + QPoint(89, 6));
    EXPECT_EQ(form->btnVoice->toolTip(), QStringLiteral("语音会话"));
    // The typing notice stands right of the name, however long the name.
    Peer.Send(Writing(test01, true));
    ASSERT_TRUE(Until([&] { return form->lblWriting->isVisible(); }, 2s));
    EXPECT_EQ(form->lblWriting->pos(),
              QPoint(form->lblShowName->geometry().right() + 1 + 5, form->lblShowName->y()));
}

TEST_F(ChatWindow, ConversationShots)
{
    // The peer here sends no receipts; the pictures show no lost message.
    Client->ChatManager()->Timings().LossTimeOut = 60s;
    // The second theme's window also shows the first's conversation from the history.
    const auto says = [&](TfrmChat *AForm, const QString &AText, bool AMine) {
        const int before = CountText(AForm, AText);
        if (AMine) {
            Type(AForm, AText);
            QTest::mouseClick(AForm->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
        } else {
            PeerSends(AText);
        }
        return Until([&] { return CountText(AForm, AText) == before + 1; });
    };
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        TfrmChat *form = Open(test02);
        ASSERT_TRUE(form);
        form->move(40, 40);
        ASSERT_TRUE(says(form, QStringLiteral("下午三点的评审会还开吗？"), false));
        ASSERT_TRUE(says(form, QStringLiteral("开的，我把材料放在共享目录里了。"), true));
        ASSERT_TRUE(says(form, QStringLiteral("好的，谢谢！"), false));
        Shot(form, QStringLiteral("conversation-") + style);
        CloseAllChatForms();
    }
    LoadLook(QStringLiteral("light"));
}

} // namespace
