// The combined chat window: conversations on the sheets of one window with a row each, the
// rows' unread badges and mention mark, the scroll rule, closing rows and the window, the
// shake, the real one-to-one windows hosted in it, and the search box's lookup popup.
#include "ChatWindowTest.h"

#include "chatwindows/ChatWindowCommands.h"
#include "chatwindows/CombinedChatFrm.h"
#include "chatwindows/CombinedLookupFrm.h"

#include "common/WindowGeometry.h"

#include "UI/Edit.h"
#include "UI/ZoneModel.h"
#include "UI/Palette.h"
#include "UI/ZoneView.h"
#include "core/Config.h"
#include "core/OtherUser.h"
#include "peer/FileTrans.h"

#include <QScopeGuard>
#include <QWheelEvent>

namespace {

constexpr qint32 test03 = 10003;
constexpr qint32 test04 = 10004;

// A conversation of a plain window: the host needs nothing of a chat window but its form.
THostedConversation Plain(qint32 AId, TChatType AChatType = ctGroupFrm)
{
    THostedConversation hosted;
    hosted.ChatType = AChatType;
    hosted.Id = AId;
    hosted.Caption = QStringLiteral("会话%1").arg(AId);
    hosted.Make = [](QWidget *) {
        // Like every conversation window, it frees itself when closed.
        auto *form = new TRyChatForm();
        form->setAttribute(Qt::WA_DeleteOnClose);
        return form;
    };
    return hosted;
}

QList<qint32> RowIds(TfrmChatPageControl *AHost)
{
    QList<qint32> ids;
    for (const TpageControllor *row : AHost->Rows())
        ids << row->FUserIdOrGroupId;
    return ids;
}

// The host as a person sees it, with the front conversation's page where its view is.
void ShotCombined(TfrmChatPageControl *AHost, const QString &AName)
{
    QImage image = AHost->grab().toImage();
    const TpageControllor *row = AHost->ActiveRow();
    auto *form = row ? qobject_cast<TfrmChat *>(row->Form.data()) : nullptr;
    if (auto *surface = form ? form->ChatBox->findChild<QQuickWidget *>() : nullptr) {
        QImage page;
        Until(
            [&] {
                const QImage next = surface->grabFramebuffer();
                const bool still = !next.isNull() && next == page;
                page = next;
                return still;
            },
            5s);
        QPainter painter(&image);
        painter.drawImage(QRect(form->ChatBox->mapTo(AHost, QPoint()), form->ChatBox->size()),
                          page);
    }
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    const QString scale = AHost->devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + scale + QStringLiteral(".png"))));
}

class CombinedWindow : public ChatWindow {
protected:
    void SetUp() override
    {
        ChatWindow::SetUp();
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    }
    void TearDown() override
    {
        ClosePageControlForms();
        CloseAllChatForms();
        ChatWindowCommands().OpenMyDeviceForm = nullptr;
        ChatWindow::TearDown();
    }

    // The host's list shows AVisible rows.
    void ShowRows(TfrmChatPageControl *AHost, int AVisible)
    {
        const int extra = AHost->zv_left->height() - AVisible * TfrmChatPageControl::RowHeight;
        AHost->resize(AHost->width(), AHost->height() - extra);
        ASSERT_EQ(AHost->zv_left->height() / TfrmChatPageControl::RowHeight, AVisible);
    }
};

TEST_F(CombinedWindow, RowsOpenActivateScrollAndClose)
{
    for (qint32 id = 1; id <= 8; ++id)
        CombinedChat::Open(Plain(id));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    // The window is named after the conversation in front.
    EXPECT_EQ(host->windowTitle(), QStringLiteral("会话8"));
    EXPECT_EQ(RowIds(host), (QList<qint32>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Sheets and hosted windows are named by kind and id.
    EXPECT_EQ(host->HostedForm(ctGroupFrm, 8)->objectName(), QStringLiteral("frmGroupChat_8"));
    EXPECT_EQ(host->Row(ctGroupFrm, 8)->Sheet->objectName(), QStringLiteral("GroupFrmTab_8"));
    EXPECT_EQ(host->ActiveRow()->FUserIdOrGroupId, 8);
    ShowRows(host, 5);

    // Opening one again makes no second row: it comes forward with its unread state gone,
    // scrolled to be the last visible row, or to the top when among the first five.
    host->Row(ctGroupFrm, 8)->FUnReadMsgNum = 4;
    host->Row(ctGroupFrm, 8)->FRemindMe = true;
    host->zv_left->ScrollUp(10000);
    CombinedChat::Open(Plain(8));
    EXPECT_EQ(host->Rows().size(), 8);
    EXPECT_EQ(host->ActiveRow()->FUserIdOrGroupId, 8);
    EXPECT_EQ(host->Row(ctGroupFrm, 8)->FUnReadMsgNum, 0);
    EXPECT_FALSE(host->Row(ctGroupFrm, 8)->FRemindMe);
    EXPECT_EQ(host->zv_left->ActivePage()->VertScrollBtn_Position(),
              3 * TfrmChatPageControl::RowHeight);
    CombinedChat::Open(Plain(2));
    EXPECT_EQ(host->zv_left->ActivePage()->VertScrollBtn_Position(), 0);
    // A user with the same id as a group is a conversation of its own.
    CombinedChat::Open(Plain(2, ctChatFrm));
    EXPECT_EQ(host->Rows().size(), 9);
    EXPECT_EQ(host->HostedForm(ctChatFrm, 2)->objectName(), QStringLiteral("frmChat_2"));

    // A message moves its row to the top and counts while another sheet is in front.
    QWidget *third = host->HostedForm(ctGroupFrm, 3);
    host->NoteReceived(third, true);
    EXPECT_EQ(host->Rows().first()->FUserIdOrGroupId, 3);
    EXPECT_EQ(host->Row(ctGroupFrm, 3)->FUnReadMsgNum, 1);
    EXPECT_TRUE(host->Row(ctGroupFrm, 3)->FRemindMe);
    // Clicking the row brings it forward and clears it; its own messages count no more.
    host->ClickRow(host->Row(ctGroupFrm, 3), false);
    EXPECT_EQ(host->ActiveRow()->FUserIdOrGroupId, 3);
    EXPECT_EQ(host->Row(ctGroupFrm, 3)->FUnReadMsgNum, 0);
    host->NoteReceived(third, false);
    EXPECT_EQ(host->Row(ctGroupFrm, 3)->FUnReadMsgNum, 0);
    host->NoteSent(host->HostedForm(ctGroupFrm, 7));
    EXPECT_EQ(host->Rows().first()->FUserIdOrGroupId, 7);

    // Closing another row (its window goes after the click) activates the first row.
    QPointer<QWidget> fifth = host->HostedForm(ctGroupFrm, 5);
    host->ClickRow(host->Row(ctGroupFrm, 5), true);
    ASSERT_TRUE(Until([&] { return fifth.isNull(); }, 5s));
    EXPECT_FALSE(host->Row(ctGroupFrm, 5));
    EXPECT_EQ(host->ActiveRow(), host->Rows().first());
    // A hosted window closed by its own button takes its row too.
    host->HostedForm(ctGroupFrm, 6)->close();
    ASSERT_TRUE(Until([&] { return !host->Row(ctGroupFrm, 6); }, 5s));

    // Closing the last row frees the window.
    QPointer<TfrmChatPageControl> watched = host;
    while (!host->Rows().isEmpty())
        delete host->Rows().first()->Form.data();
    EXPECT_FALSE(ChatPageControl());
    ASSERT_TRUE(Until([&] { return watched.isNull(); }, 5s));
}

TEST_F(CombinedWindow, BadgesShowCountsAndTheMentionOnlyWithThem)
{
    for (qint32 id : {1, 2, 3, 4})
        CombinedChat::Open(Plain(id, ctRoomFrm));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    const QList<TpageControllor *> rows = host->Rows();
    rows[0]->FUnReadMsgNum = 9;
    rows[1]->FUnReadMsgNum = 10;
    rows[2]->FUnReadMsgNum = 100;
    rows[2]->FRemindMe = true;
    rows[3]->FRemindMe = true; // no unread: no mark
    host->zv_left->RedrawView();
    const QImage list = host->zv_left->grab().toImage();
    const QColor red = CurrentPalette().Danger;
    const auto reddish = [&](int AX, int AY) {
        const QColor c = list.pixelColor(AX, AY);
        return qAbs(c.red() - red.red()) < 40 && qAbs(c.green() - red.green()) < 40
               && qAbs(c.blue() - red.blue()) < 40;
    };
    // Red pixels in a band of a row, counted from the right edge leftwards.
    const auto redFrom = [&](int ARow, int AFromX, int AToX) {
        int count = 0;
        const int y0 = ARow * TfrmChatPageControl::RowHeight;
        for (int y = y0 + 20; y < y0 + TfrmChatPageControl::RowHeight; ++y)
            for (int x = AFromX; x < AToX; ++x)
                count += reddish(x, y);
        return count;
    };
    const int w = list.width();
    // The badges: 9 small, 10 wider, "100+" wider still; the mention mark to their left.
    const int small = redFrom(0, 0, w), wide = redFrom(1, 0, w), hundred = redFrom(2, 0, w);
    EXPECT_GT(small, 30);
    EXPECT_GT(wide, small);
    EXPECT_GT(hundred, wide);
    EXPECT_EQ(redFrom(3, 0, w), 0);
    EXPECT_GT(redFrom(2, 0, w - 70), 0) << "有人@我 under the name of the 100+ row";
    EXPECT_EQ(redFrom(1, 0, w - 70), 0);
}

TEST_F(CombinedWindow, AShakeIsNotRestartedAndEndsWhereItBegan)
{
    TfrmChatPageControl::Timings().ShakeInterval = 1;
    CombinedChat::Open(Plain(1));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    host->move(200, 150);
    const QPoint start = host->pos();
    host->ShakeWindow();
    ASSERT_TRUE(host->Shaking());
    host->OnShakeWindowTimer();
    const QPoint moved = host->pos();
    host->ShakeWindow(); // ignored: the shake goes on from where it is
    EXPECT_EQ(host->pos(), moved);
    ASSERT_TRUE(Until([&] { return !host->Shaking(); }, 5s));
    EXPECT_EQ(host->pos(), start);
    TfrmChatPageControl::Timings().ShakeInterval = 16;
}

TEST_F(CombinedWindow, ChatWindowsAreHostedCountedAndShot)
{
    Client->ChatManager()->Timings().LossTimeOut = 60s;
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        for (qint32 peer : {test03, test04, test02})
            OpenChatForm(peer, false);
        TfrmChatPageControl *host = ChatPageControl();
        ASSERT_TRUE(host);
        host->move(40, 40);
        EXPECT_EQ(RowIds(host), (QList<qint32>{test03, test04, test02}));
        // The one-to-one routines see hosted windows as any other.
        TfrmChat *form = FindChatForm(test02);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->parentWidget(), host->Row(ctChatFrm, test02)->Sheet);
        EXPECT_EQ(form->objectName(), QStringLiteral("frmChat_10002"));
        EXPECT_EQ(host->Row(ctChatFrm, test02)->FActualNameOrGroupName, QStringLiteral("王芳"));
        ASSERT_TRUE(Until([&] { return form->PageReady(); }, 30s));
        // The second round's page also shows the first round's message from the history.
        const QString said = QStringLiteral("下午三点的评审会还开吗？");
        const int before = CountText(form, said);

        // test02 writes while test03's sheet is in front: the row counts it at the top.
        host->ClickRow(host->Row(ctChatFrm, test03), false);
        PeerSends(said);
        ASSERT_TRUE(Until([&] { return host->Row(ctChatFrm, test02)->FUnReadMsgNum == 1; }));
        EXPECT_EQ(RowIds(host).first(), test02);
        host->Row(ctChatFrm, test03)->FUnReadMsgNum = 9;
        host->Row(ctChatFrm, test04)->FUnReadMsgNum = 100;
        host->Row(ctChatFrm, test04)->FRemindMe = true;
        host->ClickRow(host->Row(ctChatFrm, test02), false);
        ASSERT_TRUE(Until([&] { return CountText(form, said) == before + 1; }));
        ShotCombined(host, QStringLiteral("combined-") + style);
        ClosePageControlForms();
        EXPECT_TRUE(ChatForms().isEmpty());
    }
    LoadLook(QStringLiteral("light"));
}

// The zone of a row in the conversation list, and its rectangle in the window.
TZone *RowZone(TfrmChatPageControl *AHost, const TpageControllor *ARow)
{
    TZoneList *list = AHost->zv_left->LockZoneList();
    TZone *found = nullptr;
    for (int i = 0; i < list->Count() && !found; ++i)
        found = list->Items(i)->Data == ARow ? list->Items(i) : nullptr;
    AHost->zv_left->UnLockZoneList();
    return found;
}

QRect RowInWindow(TfrmChatPageControl *AHost, const TpageControllor *ARow)
{
    AHost->zv_left->repaint();
    const QRect row = AHost->zv_left->ActivePage()->ClientRect(RowZone(AHost, ARow));
    return row.translated(AHost->zv_left->mapTo(AHost, QPoint()));
}

// The part of the window where the list shows its rows.
QRect ListShown(TfrmChatPageControl *AHost)
{
    const QRect work = AHost->zv_left->WorkRect();
    return work.translated(AHost->zv_left->mapTo(AHost, QPoint())) & AHost->contentsRect();
}

// Twelve conversations and a thirteenth opened through the search box, in the window at its
// default size: the newest row, in front, shows whole in the list.
TEST_F(CombinedWindow, TheNewestOfThirteenConversationsShowsWholeInTheList)
{
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        for (qint32 id = 1; id <= 12; ++id)
            CombinedChat::Open(Plain(id));
        TfrmChatPageControl *host = ChatPageControl();
        ASSERT_TRUE(host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        host->edtLookupText->setFocus();
        QTest::keyClicks(host->edtLookupText, QStringLiteral("lina"));
        ASSERT_TRUE(host->LookupPopup());
        QTest::keyClick(host->edtLookupText, Qt::Key_Return);
        ASSERT_TRUE(Until([&] { return host->Row(ctChatFrm, test03) != nullptr; }));
        ASSERT_TRUE(Until([&] { return !host->LookupPopup(); }, 5s));
        const TpageControllor *newest = host->Row(ctChatFrm, test03);
        ASSERT_EQ(host->Rows().size(), 13);
        EXPECT_EQ(host->Rows().last(), newest);
        EXPECT_EQ(host->ActiveRow(), newest);
        const QRect list = ListShown(host);
        EXPECT_TRUE(list.contains(RowInWindow(host, newest)))
            << qPrintable(style) << ": the row lies at y " << RowInWindow(host, newest).y()
            << ", the list ends at " << list.bottom();
        ShotCombined(host, QStringLiteral("combined-thirteen-") + style);

        // A row opened while the list is scrolled to its end shows too.
        CombinedChat::Open(Plain(13));
        EXPECT_TRUE(ListShown(host).contains(RowInWindow(host, host->Rows().last())))
            << qPrintable(style) << ": the fourteenth";
        ClosePageControlForms();
        CloseAllChatForms();
    }
    LoadLook(QStringLiteral("light"));
}

// The search box finds a colleague by the account name, as the main window's search and the
// contact picker do, and Enter opens the conversation.
TEST_F(CombinedWindow, TheSearchBoxFindsAnAccountName)
{
    CombinedChat::Open(Plain(1));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    host->edtLookupText->setFocus();
    QTest::keyClicks(host->edtLookupText, QStringLiteral("test03"));
    ASSERT_TRUE(host->LookupPopup());
    QList<qint32> found;
    for (const TZone *zone : host->LookupPopup()->ResultZones())
        found << static_cast<const TOtherUser *>(zone->Data)->UserId();
    EXPECT_EQ(found, QList<qint32>{test03});
    QTest::keyClick(host->edtLookupText, Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return host->Row(ctChatFrm, test03) != nullptr; }));
}

// Whether the list shows a row whole.
bool InSight(TfrmChatPageControl *AHost, const TpageControllor *ARow)
{
    return ListShown(AHost).contains(RowInWindow(AHost, ARow));
}

// Turns the mouse wheel over the list by ANotches notches (up when positive).
void Wheel(QWidget *AList, int ANotches)
{
    const QPointF at(AList->width() / 2.0, AList->height() / 2.0);
    for (int i = 0; i < std::abs(ANotches); ++i) {
        QWheelEvent wheel(at, AList->mapToGlobal(at), QPoint(),
                          QPoint(0, ANotches > 0 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(AList, &wheel);
    }
}

// Pixels of the danger colour (the unread badge) inside ARect of the window as drawn.
int BadgePixels(TfrmChatPageControl *AHost, const QRect &ARect)
{
    const QImage image = AHost->grab().toImage();
    const QColor red = CurrentPalette().Danger;
    int count = 0;
    for (int y = ARect.top(); y <= ARect.bottom(); ++y) {
        for (int x = ARect.left(); x <= ARect.right(); ++x) {
            const QColor c = image.pixelColor(QPointF(x, y).toPoint() * image.devicePixelRatio());
            count += qAbs(c.red() - red.red()) < 40 && qAbs(c.green() - red.green()) < 40
                     && qAbs(c.blue() - red.blue()) < 40;
        }
    }
    return count;
}

// Fourteen conversations scrolled to the bottom of the list: a message arriving in the top
// one, and one sent from the bottom one in front, move their rows to the top and the list
// with them, so both rows are in sight; the wheel reaches the last row and the whole first.
TEST_F(CombinedWindow, ARowThatMovesToTheTopTakesTheListWithIt)
{
    Client->ChatManager()->Timings().LossTimeOut = 60s;
    TfrmChat *top = Open(test02);
    ASSERT_TRUE(top);
    for (qint32 id = 1; id <= 12; ++id)
        CombinedChat::Open(Plain(id));
    TfrmChat *bottom = Open(test03);
    ASSERT_TRUE(bottom);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    const TpageControllor *topRow = host->Row(ctChatFrm, test02);
    const TpageControllor *bottomRow = host->Row(ctChatFrm, test03);
    ASSERT_EQ(host->Rows().size(), 14);
    ASSERT_TRUE(InSight(host, bottomRow));
    ASSERT_FALSE(InSight(host, topRow));

    PeerSends(QStringLiteral("在吗？"));
    ASSERT_TRUE(Until([&] { return topRow->FUnReadMsgNum == 1; }));
    EXPECT_EQ(host->Rows().first(), topRow);
    EXPECT_TRUE(InSight(host, topRow)) << "the row with the new message lies at y "
                                       << RowInWindow(host, topRow).y();
    EXPECT_GT(BadgePixels(host, RowInWindow(host, topRow) & ListShown(host)), 20)
        << "its badge is drawn";

    // Scrolled down again by the wheel, the conversation in front sends.
    Wheel(host->zv_left, -200);
    ASSERT_TRUE(InSight(host, bottomRow));
    ASSERT_FALSE(InSight(host, topRow));
    Type(bottom, QStringLiteral("马上到"));
    QTest::mouseClick(bottom->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    ASSERT_TRUE(bottom->edtInputBox->toPlainText().isEmpty());
    EXPECT_EQ(host->Rows().value(0), bottomRow);
    EXPECT_EQ(host->Rows().value(1), topRow);
    EXPECT_TRUE(InSight(host, bottomRow)) << "the row that sent";
    EXPECT_TRUE(InSight(host, topRow)) << "the row below it";
    ShotCombined(host, QStringLiteral("combined-moved-to-top"));

    Wheel(host->zv_left, -200);
    EXPECT_TRUE(InSight(host, host->Rows().last()));
    Wheel(host->zv_left, 200);
    EXPECT_EQ(RowInWindow(host, host->Rows().first()).top(), ListShown(host).top());
    EXPECT_EQ(host->zv_left->ActivePage()->VertScrollBtn_Position(), 0);
}

// Closing the conversation in front while the list is scrolled to its end brings the first
// row forward, and the list up to it: by the row's close button and by the window's own.
// The row that comes forward is in sight and read, as a click would leave it: its count and
// mention mark go from the row and from the list on the screen.
TEST_F(CombinedWindow, TheRowThatComesForwardAfterACloseIsInSight)
{
    // Pixels of the danger colour (the badge, the mark) in the first row of the list.
    const auto redInFirstRow = [](TfrmChatPageControl *AHost) {
        AHost->zv_left->ScrollUp(10000);
        const QImage list = AHost->zv_left->grab().toImage();
        const qreal scale = list.devicePixelRatio();
        const QColor red = CurrentPalette().Danger;
        int count = 0;
        for (int y = 0; y < TfrmChatPageControl::RowHeight; ++y) {
            for (int x = 0; x < AHost->zv_left->width(); ++x) {
                const QColor c = list.pixelColor(QPoint(x, y) * scale);
                count += qAbs(c.red() - red.red()) < 40 && qAbs(c.green() - red.green()) < 40
                         && qAbs(c.blue() - red.blue()) < 40;
            }
        }
        return count;
    };
    for (const bool byRow : {true, false}) {
        for (qint32 id = 1; id <= 14; ++id)
            CombinedChat::Open(Plain(id));
        TfrmChatPageControl *host = ChatPageControl();
        ASSERT_TRUE(host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        const TpageControllor *last = host->Rows().last();
        ASSERT_EQ(host->ActiveRow(), last);
        // A mention arrives for the first conversation while the last is in front.
        TpageControllor *first = host->Rows().first();
        host->NoteReceived(first->Form, true);
        ASSERT_EQ(first->FUnReadMsgNum, 1);
        ASSERT_GT(redInFirstRow(host), 0);
        host->zv_left->ScrollDown(10000);
        ASSERT_FALSE(InSight(host, host->Rows().first()));
        QPointer<QWidget> closing = last->Form;
        if (byRow) {
            const QRect row = RowInWindow(host, last);
            const QPoint button =
                host->zv_left->mapFrom(host, QPoint(row.right() - 18, row.center().y()));
            QTest::mouseMove(host->zv_left, button);
            QTest::mouseClick(host->zv_left, Qt::LeftButton, {}, button);
        } else {
            closing->close();
        }
        ASSERT_TRUE(Until([&] { return closing.isNull(); }, 5s));
        ASSERT_EQ(host->Rows().size(), 13);
        EXPECT_EQ(host->ActiveRow(), first);
        EXPECT_TRUE(InSight(host, host->ActiveRow())) << (byRow ? "row button" : "own close");
        EXPECT_EQ(first->FUnReadMsgNum, 0);
        EXPECT_FALSE(first->FRemindMe);
        EXPECT_EQ(redInFirstRow(host), 0) << (byRow ? "row button" : "own close");
        ClosePageControlForms();
    }
}

// The drawn title bar names the conversation in front as soon as it changes: after a click on
// another row and after the conversation in front closes by its row's close button.
TEST_F(CombinedWindow, TheTitleBarFollowsTheConversationInFront)
{
    for (qint32 id : {1, 2, 3})
        CombinedChat::Open(Plain(id));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    const QRect title(0, 0, host->width(), host->BorderTopHeight() + host->TitleHeight());
    const auto shows = [&](const QString &ATitle) {
        return host->windowTitle() == ATitle
               && Until([&] { return WindowGeometry::ShowsAsDrawn(host, title); }, 5s);
    };
    ASSERT_TRUE(shows(QStringLiteral("会话3")));

    const QRect first = RowInWindow(host, host->Row(ctGroupFrm, 1));
    QTest::mouseClick(host->zv_left, Qt::LeftButton, {},
                      host->zv_left->mapFrom(host, QPoint(first.x() + 30, first.center().y())));
    EXPECT_TRUE(shows(QStringLiteral("会话1"))) << "the title bar shows the old name";
    const QImage shot = host->screen()->grabWindow(host->winId()).toImage();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("combined-title.png"))));

    // The close button of the row in front: the first row's conversation comes forward.
    QPointer<QWidget> closing = host->HostedForm(ctGroupFrm, 1);
    const QRect row = RowInWindow(host, host->Row(ctGroupFrm, 1));
    const QPoint button = host->zv_left->mapFrom(host, QPoint(row.right() - 18, row.center().y()));
    QTest::mouseMove(host->zv_left, button);
    QTest::mouseClick(host->zv_left, Qt::LeftButton, {}, button);
    ASSERT_TRUE(Until([&] { return closing.isNull(); }, 5s));
    EXPECT_TRUE(shows(QStringLiteral("会话2"))) << "the title bar shows the closed one's name";
}

// The keys follow the conversation in front: its input box takes the focus when its row is
// clicked, when it is opened again through the search box, and when the conversation in front
// of it closes by Alt+C.
TEST_F(CombinedWindow, TheInputBoxOfTheConversationInFrontTakesTheKeys)
{
    TfrmChat *second = Open(test02);
    TfrmChat *third = Open(test03);
    TfrmChat *fourth = Open(test04);
    ASSERT_TRUE(second && third && fourth);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    QApplication::setActiveWindow(host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    const auto typed = [](TfrmChat *AForm, const QString &AText) {
        QTest::keyClicks(QApplication::focusWidget(), AText);
        return AForm->edtInputBox->toPlainText().endsWith(AText);
    };

    const QRect row = RowInWindow(host, host->Row(ctChatFrm, test02));
    QTest::mouseClick(host->zv_left, Qt::LeftButton, {},
                      host->zv_left->mapFrom(host, QPoint(row.x() + 30, row.center().y())));
    EXPECT_EQ(host->ActiveRow(), host->Row(ctChatFrm, test02));
    EXPECT_TRUE(second->edtInputBox->hasFocus()) << "a click on a row";
    EXPECT_TRUE(typed(second, QStringLiteral("ab")));

    host->edtLookupText->setFocus();
    QTest::keyClicks(host->edtLookupText, QStringLiteral("lina"));
    ASSERT_TRUE(host->LookupPopup());
    QTest::keyClick(host->edtLookupText, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return !host->LookupPopup(); }, 5s));
    EXPECT_EQ(host->ActiveRow(), host->Row(ctChatFrm, test03));
    EXPECT_TRUE(third->edtInputBox->hasFocus()) << "opened again from the search box";
    EXPECT_TRUE(typed(third, QStringLiteral("cd")));

    // Alt+C closes test03's conversation; the first row's (test02's) comes forward.
    QPointer<TfrmChat> closing = third;
    QTest::keyClick(third->edtInputBox, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(Until([&] { return closing.isNull(); }, 5s));
    const TpageControllor *front = host->ActiveRow();
    ASSERT_TRUE(front);
    auto *frontForm = qobject_cast<TfrmChat *>(front->Form.data());
    ASSERT_TRUE(frontForm);
    EXPECT_TRUE(frontForm->edtInputBox->hasFocus()) << "after Alt+C";
    EXPECT_FALSE(host->edtLookupText->hasFocus());
    EXPECT_TRUE(typed(frontForm, QStringLiteral("ef")));
    EXPECT_TRUE(host->edtLookupText->text().isEmpty());
}

// What is typed after a real click on the search box stays in it, key by key and from the
// input method, while the lookup popup opens under it and the new conversation's first
// activation (which comes after a delay) runs in the middle of the typing.
TEST_F(CombinedWindow, WhatIsTypedAfterAClickOnTheSearchBoxStaysThere)
{
    const int delay = std::exchange(TfrmChat::Timings().ActivateDelay, 3600 * 1000);
    const auto restore = qScopeGuard([delay] { TfrmChat::Timings().ActivateDelay = delay; });
    TfrmChat *second = Open(test02);
    ASSERT_TRUE(second);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    QApplication::setActiveWindow(host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(host));
    auto *activation = second->findChild<QTimer *>(QStringLiteral("tmDelayActiveForm"));
    ASSERT_TRUE(activation && activation->isActive()) << "the first activation is still to come";

    QWindow *window = host->windowHandle();
    const QPoint centre = host->edtLookupText->mapTo(host, host->edtLookupText->rect().center());
    ASSERT_EQ(host->childAt(centre), host->edtLookupText);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(host->edtLookupText->hasFocus());
    QTest::keyClick(window, 'l');
    QTest::keyClick(window, 'i');
    activation->setInterval(0);
    ASSERT_TRUE(Until([&] { return !activation->isActive(); }, 5s));
    QTest::keyClick(window, 'n');
    QTest::keyClick(window, 'a');
    if (QObject *focus = window->focusObject()) {
        QInputMethodEvent words;
        words.setCommitString(QStringLiteral("文字"));
        QCoreApplication::sendEvent(focus, &words);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(host->edtLookupText->text(), QStringLiteral("lina文字"));
    EXPECT_TRUE(host->edtLookupText->hasFocus());
    EXPECT_TRUE(second->edtInputBox->toPlainText().isEmpty());
}

// The centre of a skinned window's close button in its title bar, found as the pointer finds
// it: the points over which the window takes the pointer to be on the button.
QPoint CloseButtonOf(TRyBaseSkinForm *AForm)
{
    QRect button;
    for (int x = AForm->width() - 1; x > AForm->width() - 80; --x) {
        for (int y = 0; y < std::max(AForm->TitleHeight(), 24); ++y) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y),
                             QPointF(AForm->mapToGlobal(QPoint(x, y))), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(AForm, &move);
            if (AForm->SysBtnIndex() == TRyBaseSkinForm::sbiClose)
                button |= QRect(x, y, 1, 1);
        }
    }
    return button.isNull() ? QPoint() : button.center();
}

void ClickAt(QWidget *AForm, QPoint APoint)
{
    const QPointF local(APoint), global(AForm->mapToGlobal(APoint));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(AForm, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(AForm, &release);
}

// The window's close button closes each conversation it holds as the conversation's own
// close does: with an offer from test02 waiting, the keep-transfers notice is shown, and
// test02, told that the user was writing, is told the writing has stopped.
TEST_F(CombinedWindow, ItsCloseButtonClosesEachConversationAsItsOwnCloseDoes)
{
    int notices = 0;
    ChatWindowCommands().OpenKeepFileTransForm = [&] { ++notices; };
    Client->Config()->GeneralOptions()->SetKeepFileTransHint(true);
    TfrmChat *form = Open(test02);
    ASSERT_TRUE(form);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    Peer.Send(Request(QStringLiteral("FileTrans.SendFile"),
                      {{QStringLiteral("receiver_userid"), test01},
                       {QStringLiteral("sid"), QStringLiteral("waiting1")},
                       {QStringLiteral("filename"), QStringLiteral("方案.txt")},
                       {QStringLiteral("isdir"), 0}}));
    ASSERT_TRUE(Until([&] { return Client->FileTransManager()->HasUnfinishedSession(test02); }));
    int mark = Peer.Mark();
    Type(form, QStringLiteral("写到一半"));
    const auto writing = Peer.WaitFor(QStringLiteral("Server:ReceivedWritingStatus"), mark);
    ASSERT_TRUE(writing);
    ASSERT_NE(writing->GetInt32(u"writing"), 0);

    mark = Peer.Mark();
    QPointer<TfrmChatPageControl> watched = host;
    const QPoint close = CloseButtonOf(host);
    ASSERT_FALSE(close.isNull());
    ClickAt(host, close);
    ASSERT_TRUE(Until([&] { return watched.isNull(); }, 10s));
    EXPECT_TRUE(ChatForms().isEmpty());
    EXPECT_EQ(notices, 1);
    const auto stopped = Peer.WaitFor(QStringLiteral("Server:ReceivedWritingStatus"), mark);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->GetInt32(u"writing"), 0);
    ChatWindowCommands().OpenKeepFileTransForm = nullptr;
}

// A file offered in a conversation behind the one in front: its row comes to the top with a
// count, as a message's does, so that the offer waiting there is seen; brought forward, the
// conversation shows the offer and its row is read.
TEST_F(CombinedWindow, AnOfferInABackgroundConversationMarksItsRow)
{
    TfrmChat *offered = Open(test02);
    ASSERT_TRUE(offered);
    TfrmChat *front = Open(test03);
    ASSERT_TRUE(front);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    TpageControllor *row = host->Row(ctChatFrm, test02);
    ASSERT_TRUE(row);
    ASSERT_EQ(host->ActiveRow(), host->Row(ctChatFrm, test03));

    Peer.Send(Request(QStringLiteral("FileTrans.SendFile"),
                      {{QStringLiteral("receiver_userid"), test01},
                       {QStringLiteral("sid"), QStringLiteral("behind1")},
                       {QStringLiteral("filename"), QStringLiteral("合同.pdf")},
                       {QStringLiteral("isdir"), 0}}));
    ASSERT_TRUE(Until([&] { return Client->FileTransManager()->HasUnfinishedSession(test02); }));
    EXPECT_TRUE(Until([&] { return row->FUnReadMsgNum == 1; })) << row->FUnReadMsgNum;
    EXPECT_EQ(host->Rows().first(), row);
    EXPECT_EQ(host->ActiveRow(), host->Row(ctChatFrm, test03)) << "the front stays in front";
    EXPECT_GT(BadgePixels(host, RowInWindow(host, row) & ListShown(host)), 20);
    ShotCombined(host, QStringLiteral("combined-offer-behind"));

    host->ClickRow(row, false);
    EXPECT_EQ(host->ActiveRow(), row);
    EXPECT_EQ(row->FUnReadMsgNum, 0);
    EXPECT_EQ(offered->pgctrlRight->ActivePage(),
              offered->RightPages[TfrmChat::rpTransmitFiles]);
}

// ---- right pages ------------------------------------------------------------------------------

// The controls a window lays over one another on purpose: the backdrop behind the conversation
// view, and the local picture over the peer's in a video call.
// Whether the screen holds the combined window with its widest page beside a wider view (the
// bare X server's does; the offscreen platform's 800 pixels do not).
bool RoomForWidePages()
{
    return QGuiApplication::primaryScreen()->availableGeometry().width() >= 1200;
}

// The one-to-one window in either mode.
class ChatPages : public ChatWindow {
protected:
    void TearDown() override
    {
        ClosePageControlForms();
        ChatWindow::TearDown();
    }
};

const WindowGeometry::TRules ChatRules{{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox"),
                                        QStringLiteral("pnlLocalVideo")}};

// Every right page of the one-to-one window, in its own window and in the combined window, at
// the size it opens with and at its least size: every control shows whole and apart.
TEST_F(ChatPages, EveryRightPageFitsItsWindowInBothModes)
{
    if (!RoomForWidePages())
        GTEST_SKIP() << "the screen is too narrow for the widest page";
    for (const bool combined : {false, true}) {
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        // The combined window, as most people meet it, in the dark look.
        if (combined)
            LoadLook(QStringLiteral("dark"));
        TfrmChat *form = Open(test02);
        ASSERT_TRUE(form);
        QWidget *window = form->window();
        ASSERT_EQ(window == form, !combined);
        for (int page = TfrmChat::rpUserInfo; page < TfrmChat::rpCount; ++page) {
            form->ChangeRightActivePage(page);
            const QString where = QStringLiteral("%1 page %2").arg(combined ? "combined" : "own").arg(page);
            EXPECT_TRUE(WindowGeometry::Whole(window, ChatRules)) << qPrintable(where);
            EXPECT_TRUE(form->rect().contains(form->pgctrlRight->geometry())) << qPrintable(where);
            if (combined && (page == TfrmChat::rpChatLogs || page == TfrmChat::rpTransmitFiles))
                ShotCombined(ChatPageControl(), QStringLiteral("combined-page-%1").arg(page));
            const QSize opened = window->size();
            window->resize(window->minimumSize());
            EXPECT_TRUE(WindowGeometry::Whole(window, ChatRules))
                << qPrintable(where + QStringLiteral(" at least size"));
            window->resize(opened);
            if (page != TfrmChat::rpUserInfo)
                form->CloseRightPage(page);
        }
        if (combined)
            ClosePageControlForms();
        CloseAllChatForms();
    }
    LoadLook(QStringLiteral("light"));
}

// The combined window widens by what the front conversation's right page needs, narrows when
// it closes, and takes each conversation's width as its sheet comes forward; a conversation
// behind another keeps its right column when the window is resized; the title names the
// conversation in front.
TEST_F(CombinedWindow, TheWindowFollowsTheRightPageOfTheConversationInFront)
{
    if (!RoomForWidePages())
        GTEST_SKIP() << "the screen is too narrow for the widest page";
    TfrmChat *first = Open(test02);
    ASSERT_TRUE(first);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    host->move(20, 20);
    EXPECT_EQ(host->windowTitle(), first->windowTitle());
    const int narrow = host->width();
    const int view = first->ChatBox->width();
    EXPECT_GE(view, ChatLayout::MinChatBoxWidth);

    first->ChangeRightActivePage(TfrmChat::rpChatLogs);
    EXPECT_EQ(host->width(), narrow + 280);
    EXPECT_EQ(first->ChatBox->width(), view);
    EXPECT_EQ(first->pgctrlRight->width(), 480);
    EXPECT_TRUE(WindowGeometry::Whole(host, ChatRules));

    // A second conversation comes forward with its own narrow column; the first one's wide
    // column comes back with it.
    TfrmChat *second = Open(test03);
    ASSERT_TRUE(second);
    EXPECT_EQ(host->width(), narrow);
    EXPECT_EQ(host->windowTitle(), second->windowTitle());
    EXPECT_NE(second->windowTitle(), first->windowTitle());
    host->resize(host->width() + 60, host->height() + 40);
    EXPECT_EQ(second->ChatBox->width(), view + 60);
    EXPECT_FALSE(first->pgctrlRight->isHidden()) << "the hidden sheet's column survives";
    // A conversation opened after the resize fills its sheet at once, drawn afresh.
    TfrmChat *third = Open(test04);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->geometry(), host->Row(ctChatFrm, test04)->Sheet->rect());
    EXPECT_EQ(third->ChatBox->width(), view + 60);
    const QRect sheet(third->mapTo(host, QPoint(0, 0)), third->size());
    EXPECT_TRUE(WindowGeometry::DrawsAfresh(host, sheet.adjusted(0, 0, 0, -third->height() / 2)));
    EXPECT_TRUE(WindowGeometry::Whole(host, ChatRules));
    host->ClickRow(host->Row(ctChatFrm, test03), false);
    host->ClickRow(host->Row(ctChatFrm, test02), false);
    EXPECT_EQ(host->width(), narrow + 60 + 280);
    EXPECT_EQ(first->pgctrlRight->width(), 480);
    EXPECT_EQ(first->ChatBox->width(), view + 60);
    EXPECT_EQ(host->windowTitle(), first->windowTitle());
    EXPECT_TRUE(WindowGeometry::Whole(host, ChatRules));

    // Closing the page narrows the window back; the splitter hides and shows the column.
    first->CloseRightPage(TfrmChat::rpChatLogs);
    EXPECT_EQ(host->width(), narrow + 60);
    first->ShowOrHideRightPage();
    EXPECT_TRUE(first->pgctrlRight->isHidden());
    EXPECT_EQ(host->width(), narrow + 60 - 200);
    EXPECT_EQ(first->ChatBox->width(), view + 60);
    first->ShowOrHideRightPage();
    EXPECT_EQ(host->width(), narrow + 60);
    EXPECT_TRUE(WindowGeometry::Whole(host, ChatRules));
}

// From the input box the keyboard reaches the send button, the tool bar and the right pages,
// in both modes; Tab is no text; Alt+C closes the conversation from the box.
TEST_F(ChatPages, TheKeyboardLeavesTheInputBoxAndAltCCloses)
{
    for (const bool combined : {false, true}) {
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        TfrmChat *form = Open(test02);
        ASSERT_TRUE(form);
        QWidget *window = form->window();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        form->edtInputBox->setFocus();
        QList<QWidget *> reached;
        for (int i = 0; i < 40 && (reached.isEmpty() || reached.last() != form->edtInputBox); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        const QString mode = combined ? QStringLiteral("combined") : QStringLiteral("own");
        EXPECT_EQ(form->edtInputBox->toPlainText(), QString()) << qPrintable(mode);
        EXPECT_EQ(reached.value(0), form->btnSend) << qPrintable(mode);
        EXPECT_TRUE(reached.contains(form->btnEmotion)) << qPrintable(mode);
        EXPECT_TRUE(reached.contains(form->btnChatLogs)) << qPrintable(mode);
        EXPECT_TRUE(reached.contains(form->pgctrlRight)) << qPrintable(mode);
        // Ctrl+Tab leaves the box too, even with one conversation in the combined window.
        form->edtInputBox->setFocus();
        QTest::keyClick(form->edtInputBox, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_FALSE(form->edtInputBox->hasFocus()) << qPrintable(mode);

        form->edtInputBox->setFocus();
        QPointer<TfrmChat> watched = form;
        QTest::keyClick(form->edtInputBox, Qt::Key_C, Qt::AltModifier);
        EXPECT_EQ(form->edtInputBox->toPlainText(), QString()) << qPrintable(mode);
        ASSERT_TRUE(Until([&] { return watched.isNull(); }, 5s)) << qPrintable(mode);
    }
}

// A conversation at its newest message stays there while its width changes, in both modes:
// 消息记录 opened and closed by its button, the right column hidden and shown by the splitter,
// the transfer page opened by a peer's offer and closed by its cancel. Its messages are long,
// so a narrower view wraps them to more lines and a wider one to fewer.
TEST_F(ChatPages, TheConversationAtItsEndStaysThereWhenItsWidthChanges)
{
    const QString atEnd = QStringLiteral(
        "(function(){var r=document.scrollingElement||document.documentElement;"
        "return r.scrollHeight>r.clientHeight+50 && r.scrollTop+r.clientHeight>=r.scrollHeight-2;})()");
    // The newest bubble ends inside the view, its last line in sight (a narrow view may
    // hold less than the whole bubble).
    const QString newestInSight = QStringLiteral(
        "(function(){var all=document.querySelectorAll('.content_text');"
        "var last=all[all.length-1];if(!last)return false;var box=last.getBoundingClientRect();"
        "return box.bottom>0 && box.bottom<=window.innerHeight;})()");
    int offers = 0;
    using TStep = std::function<void(TfrmChat *)>;
    const TStep chatLogsButton = [](TfrmChat *AForm) {
        QTest::mouseClick(AForm->btnChatLogs, Qt::LeftButton);
    };
    const TStep splitter = [](TfrmChat *AForm) { AForm->ShowOrHideRightPage(); };
    const auto sid = [&] { return QStringLiteral("offer%1").arg(offers); };
    const TStep offer = [&](TfrmChat *) {
        ++offers;
        Peer.Send(Request(QStringLiteral("FileTrans.SendFile"),
                          {{QStringLiteral("receiver_userid"), test01},
                           {QStringLiteral("sid"), sid()},
                           {QStringLiteral("filename"), QStringLiteral("方案.txt")},
                           {QStringLiteral("isdir"), 0}}));
        ASSERT_TRUE(Until([&] { return Client->FileTransManager()->HasUnfinishedSession(test02); }));
    };
    const TStep cancel = [&](TfrmChat *) {
        Peer.Send(Request(QStringLiteral("FileTrans.CancelFile"),
                          {{QStringLiteral("userid"), test01}, {QStringLiteral("sid"), sid()}}));
        ASSERT_TRUE(
            Until([&] { return !Client->FileTransManager()->HasUnfinishedSession(test02); }));
    };
    const struct {
        const char *Way;
        TStep Open, Close;
    } ways[] = {
        {"消息记录", chatLogsButton, chatLogsButton},
        {"right column", splitter, splitter},
        {"transfer page", offer, cancel},
    };
    int sent = 0;
    for (const bool combined : {false, true}) {
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        TfrmChat *form = Open(test02);
        ASSERT_TRUE(form);
        const QString line = QStringLiteral("这是一条很长的消息，说明下周的安排和每个人要做的事情。");
        for (int i = 0; i < 24; ++i)
            PeerSends(QStringLiteral("第%1条：").arg(++sent) + line.repeated(4));
        const QString last = QStringLiteral("第%1条：").arg(sent);
        ASSERT_TRUE(Until([&] { return Texts(form).filter(last).size() == 1; }));
        ASSERT_TRUE(Until([&] { return Evaluate(form, atEnd).toBool(); }, 10s));
        // The page has taken the view's width.
        const auto settled = [&] {
            const int width = form->ChatBox->width();
            return Until([&] {
                return Evaluate(form, QStringLiteral("window.innerWidth")).toInt() == width;
            }, 10s);
        };
        for (const auto &way : ways) {
            for (const bool opening : {true, false}) {
                const QString where = QString::fromUtf8(way.Way)
                                      + (opening ? QStringLiteral(" opened") : QStringLiteral(" closed"))
                                      + (combined ? QStringLiteral(", combined") : QString());
                (opening ? way.Open : way.Close)(form);
                ASSERT_TRUE(settled()) << qPrintable(where);
                EXPECT_TRUE(Until([&] { return Evaluate(form, newestInSight).toBool(); }, 5s))
                    << qPrintable(where) << ": the newest message is out of sight in a view "
                    << form->ChatBox->width() << " wide";
            }
        }
        if (combined)
            ShotCombined(ChatPageControl(), QStringLiteral("combined-end-kept"));
        ClosePageControlForms();
        CloseAllChatForms();
    }
}

// A window at the screen's right edge that widens for a right page moves left only as far as
// the screen makes it, and stands where it stood again when the page closes, however often
// pages open and close (消息记录 by its button, the transfers page as an offer opens and ends
// it), in its own window and in the combined window; a window the person moved meanwhile
// stays where they put it.
TEST_F(ChatPages, AWindowAtTheRightEdgeKeepsItsPlaceAsRightPagesOpenAndClose)
{
    for (const bool combined : {false, true}) {
        SCOPED_TRACE(combined ? "combined" : "own");
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        TfrmChat *form = Open(test02);
        ASSERT_TRUE(form);
        QWidget *window = form->window();
        const QRect area = window->screen()->availableGeometry();
        const QPoint place(area.x() + area.width() - window->width() - 10, area.y() + 40);
        window->move(place);
        const int narrow = window->width();
        const auto click = [window](QWidget *AButton) {
            const QPoint at = AButton->mapTo(window, AButton->rect().center());
            QTest::mouseMove(window->windowHandle(), at);
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            click(form->btnChatLogs);
            ASSERT_TRUE(Until([&] { return window->width() > narrow; }, 5s));
            EXPECT_TRUE(area.contains(window->frameGeometry()))
                << window->x() << "+" << window->width();
            click(form->btnChatLogs);
            ASSERT_TRUE(Until([&] { return window->width() == narrow; }, 5s));
            EXPECT_EQ(window->pos(), place);
            form->ChangeRightActivePage(TfrmChat::rpTransmitFiles);
            EXPECT_TRUE(area.contains(window->frameGeometry()));
            form->CloseRightPage(TfrmChat::rpTransmitFiles);
            EXPECT_EQ(window->pos(), place);
        }
        Shot(form, QStringLiteral("right-edge-%1").arg(combined ? "combined" : "own"));
        // Moved by the person while wide: the window stays where they put it.
        click(form->btnChatLogs);
        ASSERT_TRUE(Until([&] { return window->width() > narrow; }, 5s));
        const QPoint moved = window->pos() + QPoint(0, 30);
        window->move(moved);
        click(form->btnChatLogs);
        ASSERT_TRUE(Until([&] { return window->width() == narrow; }, 5s));
        EXPECT_EQ(window->pos(), moved);
        if (combined)
            ClosePageControlForms();
        CloseAllChatForms();
    }
}

// The first own window opens in the middle of the screen; the next one a step away from it,
// so that it does not hide the first.
TEST_F(ChatPages, OwnWindowsOpenCentredThenCascaded)
{
    TfrmChat *first = Open(test02);
    ASSERT_TRUE(first);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((first->geometry().center() - area.center()).manhattanLength(), 2);
    TfrmChat *second = Open(10003);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->pos(), first->pos() + QPoint(24, 24));
}

// ---- the lookup popup -----------------------------------------------------------------------

class CombinedLookup : public CombinedWindow {
protected:
    void SetUp() override
    {
        CombinedWindow::SetUp();
        CombinedChat::Open(Plain(1));
        Host = ChatPageControl();
        ASSERT_TRUE(Host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host));
    }

    TfrmPageControlForm_LookupResult *Search(const QString &AText)
    {
        Host->edtLookupText->clear();
        Host->edtLookupText->setFocus();
        Host->edtLookupText->setText(AText);
        return Host->LookupPopup();
    }

    // "tag:name" of every result, section by section.
    QStringList Results(TfrmPageControlForm_LookupResult *APopup)
    {
        QStringList found;
        for (TZone *zone : APopup->ResultZones())
            found << QStringLiteral("%1:%2").arg(zone->Tag).arg(
                zone->Tag <= 2 ? static_cast<TOtherUser *>(zone->Data)->ActualName()
                               : QStringLiteral("team"));
        return found;
    }

    QStringList Headers(TfrmPageControlForm_LookupResult *APopup)
    {
        QStringList names;
        const TZoneList &zones = APopup->zvItems->ActivePage()->Zones();
        for (int i = 0; i < zones.Count(); ++i)
            names << zones.Items(i)->ZoneName();
        return names;
    }

    TfrmChatPageControl *Host = nullptr;
};

TEST_F(CombinedLookup, FindsByDigitsInitialsAndInAnyCase)
{
    const struct {
        const char *Text;
        QStringList Headers;
        QStringList Results;
    } cases[] = {
        // Initials, in any case; 王芳 is a department user and a contact: listed once.
        {"wf", {"联系人(1)"}, {"1:王芳"}},
        {"WF", {"联系人(1)"}, {"1:王芳"}},
        {"wangF", {"联系人(1)"}, {"1:王芳"}},
        // Digits: a part of the id.
        {"10002", {"联系人(1)"}, {"1:王芳"}},
        {"102", {"群组(1)"}, {"3:team"}},
        // A group's name and a room's name.
        {"yfjs", {"群组(1)"}, {"3:team"}},
        {"zhtl", {"讨论组(1)"}, {"4:team"}},
        // A text found in the users' and the rooms' sections alike: users first.
        {"zhou", {"联系人(1)", "讨论组(1)"}, {"1:周杰", "4:team"}},
    };
    for (const auto &c : cases) {
        TfrmPageControlForm_LookupResult *popup = Search(QString::fromUtf8(c.Text));
        ASSERT_TRUE(popup) << c.Text;
        EXPECT_TRUE(popup->isVisible()) << c.Text;
        EXPECT_EQ(Headers(popup), c.Headers) << c.Text;
        QStringList results = Results(popup);
        EXPECT_EQ(results, c.Results) << c.Text;
    }
    // Nothing found: the short popup and its words.
    TfrmPageControlForm_LookupResult *popup = Search(QStringLiteral("qqqq"));
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->ResultZones().isEmpty());
    EXPECT_EQ(popup->height(), TfrmPageControlForm_LookupResult::EmptyHeight);
    EXPECT_FALSE(popup->zvItems->isVisible());
}

TEST_F(CombinedLookup, ArrowsWrapAndEnterOpensTheChoice)
{
    TfrmPageControlForm_LookupResult *popup = Search(QStringLiteral("zhou"));
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->ResultZones().size(), 2);
    // The keys go to the popup while the search box keeps the focus; Up from nothing and
    // from the first result goes to the last, Down from the last to the first, across the
    // sections.
    QTest::keyClick(Host->edtLookupText, Qt::Key_Up);
    EXPECT_EQ(popup->SelectedIndex(), 1);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Down);
    EXPECT_EQ(popup->SelectedIndex(), 0);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Up);
    EXPECT_EQ(popup->SelectedIndex(), 1);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Down);
    EXPECT_EQ(popup->SelectedIndex(), 0);
    EXPECT_TRUE(Host->edtLookupText->hasFocus());
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    EXPECT_TRUE(popup->grab().save(QDir(folder).filePath(QStringLiteral("combined-lookup.png"))));
    // A header chooses nothing.
    popup->Choose(popup->zvItems->ActivePage()->Zones().Items(0));
    EXPECT_EQ(Host->LookupPopup(), popup);

    // Enter with nothing selected takes the first result.
    popup = Search(QStringLiteral("lina"));
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->SelectedIndex(), -1);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return Host->Row(ctChatFrm, test03) != nullptr; }));
    // The popup went and the emptied box made no new one.
    ASSERT_TRUE(Until([&] { return !Host->LookupPopup(); }, 5s));
    EXPECT_TRUE(Host->edtLookupText->text().isEmpty());
    EXPECT_FALSE(Host->LookupPopup());

    // Choosing oneself opens the own devices' window instead of a chat.
    int devices = 0;
    ChatWindowCommands().OpenMyDeviceForm = [&] { ++devices; };
    popup = Search(QStringLiteral("10001"));
    ASSERT_TRUE(popup);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Return);
    EXPECT_EQ(devices, 1);
    EXPECT_FALSE(Host->Row(ctChatFrm, test01));
    // Enter with no result only swallows the key.
    popup = Search(QStringLiteral("qqqq"));
    ASSERT_TRUE(popup);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Return);
    EXPECT_EQ(Host->LookupPopup(), popup);

    // Esc closes the popup, not the window.
    popup = Search(QStringLiteral("zhou"));
    ASSERT_TRUE(popup);
    QTest::keyClick(Host->edtLookupText, Qt::Key_Escape);
    EXPECT_TRUE(Until([&] { return !Host->LookupPopup() || !Host->LookupPopup()->isVisible(); }));
    EXPECT_TRUE(Host->isVisible());
    EXPECT_TRUE(Host->Row(ctChatFrm, test03));
}

} // namespace
