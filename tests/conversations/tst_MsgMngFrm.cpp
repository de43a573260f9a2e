// The message manager and the lookup popup, signed in as test01 to the stand-in server, with a
// history that test02 (a raw protocol client) writes through the server: one-to-one, group and
// room messages stored in the real encrypted databases, shown in the real page.
#include "ConversationTestKit.h"

#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/TextRecorder.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/ModalResult.h"
#include "UI/Panel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatLogPager.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "conversations/MsgMngFrm.h"
#include "conversations/PopupForm_LookupResultFrm.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/Recents.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QBuffer>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QQuickWidget>
#include <QScopeGuard>
#include <QWebEnginePage>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test06 = 10006;
constexpr qint32 group101 = 101;
constexpr qint32 room201 = 201;

int RecordCount(TRyDcefChatBox *AView)
{
    return Evaluate(AView, QStringLiteral("document.querySelectorAll('.content_text_plain')"
                                          ".length"))
        .toInt();
}

QString Caption(const QWidget *ALabel)
{
    return static_cast<const TRyLabel *>(ALabel)->Caption();
}

void LoadStyle(const QString &AStyle)
{
    ASSERT_TRUE(LoadLook());
    for (const auto &theme : SkinManager->ThemeList()) {
        if (theme->Style().startsWith(AStyle)) {
            SkinManager->ChangeSkinTheme(theme->ThemeName());
            return;
        }
    }
    FAIL() << "no theme of style " << qPrintable(AStyle);
}

// The window as a person sees it, with the page drawn where the view is.
void WindowShot(TfrmMsgMng *AForm, const QString &AName)
{
    QImage image = AForm->grab().toImage();
    QPainter painter(&image);
    if (auto *surface = AForm->ChatBox->findChild<QQuickWidget *>();
        surface && AForm->ChatBox->isVisible()) {
        // The page has painted once it is more than its paper, and is ready once it stands
        // still.
        const auto painted = [](const QImage &AImage) {
            for (int y = 0; y < AImage.height(); y += 4) {
                for (int x = 0; x < AImage.width(); x += 4) {
                    if (AImage.pixel(x, y) != AImage.pixel(0, 0))
                        return true;
                }
            }
            return false;
        };
        QImage page;
        Until(
            [&] {
                const QImage next = surface->grabFramebuffer();
                const bool still = !next.isNull() && painted(next) && next == page;
                page = next;
                return still;
            },
            10s);
        painter.drawImage(QRect(AForm->ChatBox->mapTo(AForm, QPoint()), AForm->ChatBox->size()),
                          page);
    }
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

class History : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoadStyle(QStringLiteral("light"));
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        Client->DepartmentManager()->GetDepartAllUsers(false);
        ASSERT_TRUE(Until(
            [&] { return Client->DepartmentManager()->FindDepartUser(QString::number(test02)); }));
        Peer = std::make_unique<RawClient>(Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(Peer->SignedIn());
        TfrmMsgMng::Confirm = [this](const QString &) { return Answer; };
    }

    void TearDown() override
    {
        CloseMsgMngForm();
        EXPECT_EQ(FindMsgMngForm(), nullptr);
        Peer.reset();
        Client->Logout();
        Client.reset();
    }

    int Stored()
    {
        QList<TDB_Message> page;
        int pages = 0;
        Client->DatabaseManager()->GetMessages(test01, test02, 100000, 1, page, pages);
        return int(page.size());
    }

    // test02 writes to test01 through the server; true once test01 has stored them all.
    bool PeerWrites(const QStringList &ATexts, const QString &AMsgId = QString())
    {
        const int before = Stored();
        for (const QString &text : ATexts)
            Peer->Send(Request(QStringLiteral("Chat.SendMessage"),
                               {{QStringLiteral("userid"), test01},
                                {QStringLiteral("msgid"),
                                 AMsgId.isEmpty() ? Client->ChatManager()->GetNewMsgId() : AMsgId},
                                {QStringLiteral("msgtype"), 0},
                                {QStringLiteral("msglevel"), 0},
                                {QStringLiteral("content"), text},
                                {QStringLiteral("fontstring"), ""}}));
        return Until([&] { return Stored() == before + ATexts.size(); }, 60s);
    }

    bool PeerWritesTo(bool ARoom, qint32 AId, const QString &AText)
    {
        const auto count = [&] {
            QList<TDB_GroupMessage> groups;
            QList<TDB_RoomMessage> rooms;
            int pages = 0;
            if (ARoom)
                Client->DatabaseManager()->GetRoomMessages(AId, 1000, 1, rooms, pages);
            else
                Client->DatabaseManager()->GetGroupMessages(AId, 1000, 1, groups, pages);
            return ARoom ? rooms.size() : groups.size();
        };
        const auto before = count();
        Peer->Send(Request(ARoom ? QStringLiteral("RoomChat.SendRoomMessage")
                                 : QStringLiteral("GroupChat.SendGroupMessage"),
                           {{ARoom ? QStringLiteral("roomid") : QStringLiteral("groupid"), AId},
                            {QStringLiteral("msgid"), Client->ChatManager()->GetNewMsgId()},
                            {QStringLiteral("msglevel"), 0},
                            {QStringLiteral("content"), AText},
                            {QStringLiteral("fontstring"), ""}}));
        return Until([&] { return count() == before + 1; }, 30s);
    }

    TfrmMsgMng *Open(int AUserId, int AGroupId = 0, int ARoomId = 0)
    {
        OpenMsgMngForm(AUserId, AGroupId, ARoomId);
        TfrmMsgMng *form = FindMsgMngForm();
        if (!form || !Until([&] { return form->PageReady(); }, 30s))
            return nullptr;
        return form;
    }

    // The page is written once it holds the records the window added.
    bool Shows(TfrmMsgMng *AForm, int ACount)
    {
        return Until([&] { return RecordCount(AForm->ChatBox) == ACount; });
    }

    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<RawClient> Peer;
    int Answer = mrYes;
};

// The same, the client's home on a small disk of its own, which a test fills when it wants the
// disk full.
class HistoryOnASmallDisk : public History {
protected:
    void SetUp() override
    {
        if (!Disk.Mounted())
            GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                         << Disk.Error().toStdString();
        History::SetUp();
    }
    void TearDown() override
    {
        Disk.Free();
        if (Disk.Mounted())
            History::TearDown();
    }

    FullDisk Disk{64 << 20, Home.Path()};
};

// ---- the lookup popup ---------------------------------------------------------------------

TEST_F(History, TheLookupFindsIdsNamesAndInitialsAndListsAPersonOnce)
{
    TfrmPopupForm_LookupResult popup;
    popup.resize(221, 245);
    struct TCase {
        QString Text;
        int DepartUsers, Contacts, Groups, Rooms, Departments;
    };
    // test02 is both a department user and a contact of test01: listed once, as the first.
    // "101" finds the group by its id, "qtyg" by its name's initials, "研发" the department
    // (plain text) and the group; initials never find a department.
    const TCase cases[] = {
        {QString(), 0, 0, 0, 0, 0},
        {QStringLiteral("10002"), 1, 0, 0, 0, 0},
        {QStringLiteral("101"), 0, 0, 1, 0, 0},
        {QStringLiteral("qtyg"), 0, 0, 1, 0, 0},
        {QStringLiteral("研发"), 0, 0, 1, 0, 1},
        {QStringLiteral("yfzx"), 0, 0, 0, 0, 0},
        {QStringLiteral("zhouhui"), 0, 0, 0, 1, 0},
        {QStringLiteral("不存在的名字"), 0, 0, 0, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        popup.SetInputText(c.Text);
        const TLookupLists &lists = popup.Lists();
        EXPECT_EQ(int(lists.DepartUsers.size()), c.DepartUsers);
        EXPECT_EQ(int(lists.Contacts.size()), c.Contacts);
        EXPECT_EQ(int(lists.Groups.size()), c.Groups);
        EXPECT_EQ(int(lists.Rooms.size()), c.Rooms);
        EXPECT_EQ(int(lists.Departments.size()), c.Departments);
        const int sections = (c.DepartUsers + c.Contacts > 0) + (c.Groups > 0) + (c.Rooms > 0)
                             + (c.Departments > 0);
        const int items = c.DepartUsers + c.Contacts + c.Groups + c.Rooms + c.Departments;
        const int height = 22 * sections + 30 * items;
        EXPECT_EQ(popup.height(), height > 0 ? height + 4 : 26);
        EXPECT_EQ(!popup.zvItems->isHidden(), height > 0);
    }
    popup.SetInputText(QStringLiteral("10002"));
    EXPECT_EQ(TfrmMsgMng::TopZones(popup.zvItems).value(0)->ZoneName(),
              QStringLiteral("联系人(1)"));
    // A person's row has two lines: the name above, the department path below, both whole
    // inside the 30-pixel row (ink in its upper and its lower band, none on its edges).
    popup.show();
    popup.repaint();
    {
        QImage image = popup.grab().toImage();
        if (image.size() != popup.size())
            image = image.scaled(popup.size());
        const QRect zone = popup.ItemZones().value(0)->DisplayRect();
        const QRect row(popup.zvItems->mapTo(&popup, zone.topLeft()), zone.size());
        const QColor ground = image.pixelColor(row.right() - 3, row.top() + 15);
        const auto ink = [&](int AFrom, int ATo) {
            int count = 0;
            for (int y = row.top() + AFrom; y <= row.top() + ATo; ++y) {
                for (int x = row.left() + 40; x < row.right() - 4; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += std::abs(c.red() - ground.red())
                                 + std::abs(c.green() - ground.green())
                                 + std::abs(c.blue() - ground.blue())
                             > 90;
                }
            }
            return count;
        };
        EXPECT_GT(ink(3, 13), 20) << "the name";
        EXPECT_GT(ink(22, 28), 20) << "the department path";
        EXPECT_EQ(ink(0, 0) + ink(29, 29), 0) << "cut at the row's edge";
    }
    // Many matches: the list stops at 300 and scrolls.
    popup.SetInputText(QStringLiteral("100"));
    EXPECT_GT(popup.ItemZones().size(), 10);
    EXPECT_EQ(popup.height(), 304);
    popup.show();
    Shot(&popup, QStringLiteral("lookup-popup"));
}

TEST_F(History, TheLookupKeysWrapRoundTheItemsAndEnterPicksTheFirst)
{
    TfrmPopupForm_LookupResult popup;
    QList<QPair<int, qint64>> picked;
    popup.OnSelectItem = [&](TfrmPopupForm_LookupResult *, int ATag, const TLookupItem &AItem) {
        picked << qMakePair(ATag, AItem.Id);
    };
    const auto press = [&](int AKey) {
        int key = AKey;
        popup.OnTextKeyDown(key, Qt::NoModifier);
        return key;
    };
    popup.SetInputText(QStringLiteral("研发"));
    const QList<TZone *> items = popup.ItemZones();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(press(Qt::Key_Down), 0);
    EXPECT_EQ(popup.SelectedItem(), items[0]);
    EXPECT_EQ(press(Qt::Key_Down), 0);
    EXPECT_EQ(popup.SelectedItem(), items[1]);
    press(Qt::Key_Down);
    EXPECT_EQ(popup.SelectedItem(), items[0]);
    press(Qt::Key_Up);
    EXPECT_EQ(popup.SelectedItem(), items[1]);
    EXPECT_EQ(press(Qt::Key_A), int(Qt::Key_A));
    // With nothing selected Up takes the last; one item stays selected whatever the key.
    popup.SetInputText(QStringLiteral("研发"));
    press(Qt::Key_Up);
    EXPECT_EQ(popup.SelectedItem(), popup.ItemZones().last());
    popup.SetInputText(QStringLiteral("qtyg"));
    press(Qt::Key_Up);
    press(Qt::Key_Down);
    EXPECT_EQ(popup.SelectedItem(), popup.ItemZones().first());
    // Enter with nothing selected picks the first item of the first section.
    popup.SetInputText(QStringLiteral("研发"));
    EXPECT_EQ(press(Qt::Key_Return), 0);
    EXPECT_EQ(picked, (QList<QPair<int, qint64>>{{TLookupItem::Group, 102}}));
    // Nothing found: Enter is taken and picks nothing.
    popup.SetInputText(QStringLiteral("不存在的名字"));
    EXPECT_EQ(press(Qt::Key_Enter), 0);
    EXPECT_EQ(picked.size(), 1);
}

// ---- the message manager ------------------------------------------------------------------

// The pictures of stored messages that are not here (from an earlier run, or their local copy
// gone), as the message manager shows them: each is asked for as it is shown, and ends as
// the picture or with its word, never spinning: one the server keeps, one nobody uploaded
// (a forged code), one whose name could never be a file here (a broken code).
TEST_F(History, AStoredPictureThatIsNotHereIsFetchedOrEndsWithAWord)
{
    const TCurrentUser *me = Client->CurrentUser();
    TLocalScheme::Instance().SetUserFolders(
        me->GetUserPath_ChatFiles(), me->GetUserPath_CustomEmotions(),
        me->GetUserPath_ReceivedFiles(), me->GetUserPath_ShareFiles());
    const auto closeFolders =
        qScopeGuard([] { TLocalScheme::Instance().SetUserFolders({}, {}, {}, {}); });
    struct TRow {
        QString Code;
        bool Uploaded;
        QString Shown; // the picture's hover text
    };
    const TRow rows[] = {
        {QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC96421}.png[/Msg_Image]"), true,
         QStringLiteral("双击查看原图")},
        {QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC96422}.png[/Msg_Image]"),
         false, QStringLiteral("图片加载失败")},
        {QStringLiteral("[Msg_Image]some/where.png[/Msg_Image]"), false,
         QStringLiteral("图片加载失败")},
    };
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // One message of the peer's from before this run: the history holds it, nothing awaits
    // its pictures.
    const QString msgId = Client->ChatManager()->GetNewMsgId();
    QString content = QStringLiteral("以前的图");
    for (const TRow &row : rows)
        content += row.Code;
    ASSERT_TRUE(Client->DatabaseManager()->AddMessage(
        msgId, mtChatMsg, mlNormal, content, QString(), test02, QString(),
        QStringLiteral("test02"), test01, QString(), QString(), 46000, 0, QString()));
    for (const TRow &row : rows) {
        if (!row.Uploaded)
            continue;
        const auto reply = SubCmdExchange(
            Server.ServicePort(QStringLiteral("subcmd")), QStringLiteral("Chat.UploadSuperObject"),
            [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test02);
                TBitDocument::CreateNode<TBitNode_Int32>(root, "sendto")->SetValue(test01);
                TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
                TBitDocument::CreateNode<TBitNode_String>(root, "superobjectcode")
                    ->SetValue(row.Code);
                TBitDocument::CreateNode<TBitNode_Binary>(root, "superobjectdata")
                    ->SetMemory(DeflateStream(png));
            });
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->GetInt32(u"errorcode", -100), 0);
        // Announced at once, it is fetched; its local copy then goes, as on another computer.
        const QString file = Client->ChatManager()->SuperObjectFile(row.Code);
        ASSERT_TRUE(Until([&] { return QFileInfo::exists(file); }));
        ASSERT_TRUE(QFile::remove(file));
    }

    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Shows(form, 1));
    const auto shown = [&](const QString &ACode) {
        return Evaluate(form->ChatBox,
                        QStringLiteral("(function (e) { return e ? e.title : '-'; })"
                                       "(document.getElementById('img_%1'))")
                            .arg(GetSuperObjectMD5(ACode)))
            .toString();
    };
    for (const TRow &row : rows)
        EXPECT_TRUE(Until([&] { return shown(row.Code) == row.Shown; }))
            << row.Code.toStdString() << ": " << shown(row.Code).toStdString();
    WindowShot(form, QStringLiteral("msgmng-pictures-fetched-or-failed"));
}

TEST_F(History, EightyMessagesMakeOnePageAndTheEightyFirstASecond)
{
    QStringList texts;
    for (int i = 0; i < 80; ++i)
        texts << QStringLiteral("第%1条").arg(i);
    ASSERT_TRUE(PeerWrites(texts));
    // From a one-to-one chat window: the peer, found as a department user first.
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpDepartUser);
    EXPECT_EQ(form->RightPageId(), test02);
    TChatLogPager *pager = form->Pager();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共1页"));
    for (QWidget *link :
         {pager->lblFirst, pager->lblPrev, pager->lblNext, pager->lblLast, pager->lblGoto})
        EXPECT_FALSE(link->isEnabled());
    EXPECT_TRUE(Shows(form, 80));
    EXPECT_TRUE(Caption(form->lblTitle).startsWith(QStringLiteral("您与 \"")));

    ASSERT_TRUE(PeerWrites({QStringLiteral("第80条")}));
    form->SelectActiveItem(test02, 0, 0);
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第2页，共2页"));
    EXPECT_TRUE(pager->lblPrev->isEnabled() && pager->lblFirst->isEnabled()
                && pager->lblGoto->isEnabled());
    EXPECT_FALSE(pager->lblNext->isEnabled() || pager->lblLast->isEnabled());
    EXPECT_EQ(form->ShownMsgIds().size(), 1);
    EXPECT_TRUE(Shows(form, 1));
    pager->FirstClick();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共2页"));
    EXPECT_TRUE(Shows(form, 80));

    // A conversation without stored messages.
    form->SelectActiveItem(test06, 0, 0);
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    EXPECT_EQ(form->Paging(TfrmMsgMng::rpContact).PageIndex, 1);
    EXPECT_FALSE(pager->lblGoto->isEnabled());
}

TEST_F(History, SearchesMatchQuotesBackslashesAndWildcardsLiterally)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("他说 \"好的\" 就走了"),
                            QStringLiteral("路径 C:\\temp"), QStringLiteral("完成 100%"),
                            QStringLiteral("a_b 和 'x'"), QStringLiteral("普通的一句话")}));
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    form->btn_chatlogs_searchClick();
    ASSERT_TRUE(form->pnl_ChatLogs_Search->isVisible());
    const auto search = [&](const QString &AText) {
        form->edt_chatlogs_search_content->setText(AText);
        QTest::keyClick(form->edt_chatlogs_search_content, Qt::Key_Return);
        return form->SearchTotalCount();
    };
    const struct {
        QString Text;
        int Hits;
    } cases[] = {{QStringLiteral("\"好的\""), 1}, {QStringLiteral("C:\\temp"), 1},
                 {QStringLiteral("%"), 1},        {QStringLiteral("_"), 1},
                 {QStringLiteral("'x'"), 1},      {QStringLiteral("' OR 1=1 --"), 0}};
    for (const auto &c : cases)
        EXPECT_EQ(search(c.Text), c.Hits) << c.Text.toStdString();
    EXPECT_TRUE(form->SearchFlag());
    EXPECT_TRUE(Shows(form, 0));

    // No hit: 0 of 0, every link off.
    EXPECT_EQ(search(QStringLiteral("没有这句话")), 0);
    EXPECT_EQ(form->SearchPaging().PageIndex, 0);
    EXPECT_EQ(form->SearchPaging().MaxPageIndex, 0);
    EXPECT_EQ(form->Pager()->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    EXPECT_EQ(Caption(form->lbl_chatlogs_search_totalcount), QStringLiteral("搜索到0条消息记录"));
    EXPECT_FALSE(form->Pager()->lblGoto->isEnabled());

    // "返回" after hits goes back to the history.
    EXPECT_EQ(search(QStringLiteral("好的")), 1);
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox, QStringLiteral("document.querySelectorAll('.searchHit')"
                                                      ".length"))
                   .toInt()
               == 1;
    }));
    form->btn_chatlogs_cancelClick();
    EXPECT_FALSE(form->SearchFlag());
    EXPECT_TRUE(Shows(form, 5));
}

TEST_F(History, SearchAllListsFourSectionsAndAroundReturnsToTheSamePageOfHits)
{
    // 85 messages, every fifth with the word: 17 hits, one page of them.
    QStringList texts;
    for (int i = 0; i < 85; ++i)
        texts << (i % 5 == 0 ? QStringLiteral("关键字 %1").arg(i)
                             : QStringLiteral("闲聊 %1").arg(i));
    ASSERT_TRUE(PeerWrites(texts));
    ASSERT_TRUE(PeerWritesTo(false, group101, QStringLiteral("群里的关键字")));
    ASSERT_TRUE(PeerWritesTo(true, room201, QStringLiteral("讨论组里的关键字")));

    TfrmMsgMng *form = Open(0);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpNone);
    EXPECT_TRUE(form->zvRecentItems->isVisible());
    form->btnSearchAllClick();
    form->edt_SearchConent->setText(QStringLiteral("关键字"));
    QTest::keyClick(form->edt_SearchConent, Qt::Key_Return);
    const QList<TZone *> sections = TfrmMsgMng::TopZones(form->zvSearchResult);
    ASSERT_EQ(sections.size(), 4);
    // test02 is a department user and a contact: an item in each of the first two.
    for (TZone *section : sections)
        EXPECT_EQ(section->ChildZones().Count(), 1) << section->ZoneName().toStdString();
    EXPECT_EQ(Caption(form->lbl_searchAll_totalcount), QStringLiteral("总计搜索到19条消息记录"));

    form->ClickSearchResultZone(sections[1]->ChildZones().Items(0));
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpContact);
    EXPECT_EQ(Caption(form->lbl_search_totalcount), QStringLiteral("搜索到17条消息记录"));
    ASSERT_EQ(form->ShownMsgIds().size(), 17);
    EXPECT_TRUE(Shows(form, 17));
    WindowShot(form, QStringLiteral("msgmng-search-light"));

    // The first hit lies on the first of the two history pages.
    const QString first = form->ShownMsgIds().first();
    form->ChatBox->FollowLink(TChatLinkAction::LoadMessageAround, {first, {}, {}, {}});
    EXPECT_TRUE(form->AroundFlag());
    EXPECT_FALSE(form->SearchFlag());
    EXPECT_EQ(form->Paging(TfrmMsgMng::rpContact).PageIndex, 1);
    EXPECT_EQ(form->btnExitSearch->Caption(), QStringLiteral("返回搜索"));
    EXPECT_TRUE(Shows(form, 80));
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox,
                        QStringLiteral("document.getElementById(%1).className")
                            .arg(QLatin1Char('"') + first.toLower() + QLatin1Char('"')))
            .toString()
            .contains(QStringLiteral("marked"));
    }));
    // An around notice of another conversation changes nothing here.
    const TManagementAround other{1, test06, 2, first};
    Notices::OnGetMessageManagementAround.Fire(&other);
    EXPECT_EQ(form->Paging(TfrmMsgMng::rpContact).PageIndex, 1);

    form->btnExitSearchClick();
    EXPECT_TRUE(form->SearchFlag());
    EXPECT_EQ(form->ShownMsgIds().size(), 17);
    EXPECT_EQ(form->btnExitSearch->Caption(), QStringLiteral("退出搜索"));
    form->btnExitSearchClick();
    EXPECT_FALSE(form->pnl_Search->isVisible());
    EXPECT_TRUE(form->zvRecentItems->isVisible());

    // Nothing found anywhere: four empty sections and a total of 0.
    form->btnSearchAllClick();
    form->edt_SearchConent->setText(QStringLiteral("谁也没说过"));
    form->btn_SearchAllClick();
    for (TZone *section : TfrmMsgMng::TopZones(form->zvSearchResult))
        EXPECT_EQ(section->ChildZones().Count(), 0);
    EXPECT_EQ(Caption(form->lbl_searchAll_totalcount), QStringLiteral("总计搜索到0条消息记录"));
}

// A search typed in capitals marks each hit in its own letters, as stored; "查看前后消息",
// clicked under the mouse as a person does, shows the page around the hit with its record
// marked and in view, though the page is longer than the view.
TEST_F(History, HitsKeepTheirLettersAndAroundShowsTheMarkedRecordInView)
{
    QStringList texts;
    for (int i = 0; i < 100; ++i)
        texts << (i == 3 ? QStringLiteral("hello world 3") : QStringLiteral("第%1条").arg(i));
    ASSERT_TRUE(PeerWrites(texts));
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    QTest::mouseClick(form->btn_chatlogs_search, Qt::LeftButton);
    ASSERT_TRUE(form->pnl_ChatLogs_Search->isVisible());
    QTest::keyClicks(form->edt_chatlogs_search_content, QStringLiteral("WORLD"));
    QTest::keyClick(form->edt_chatlogs_search_content, Qt::Key_Return);
    EXPECT_EQ(form->SearchTotalCount(), 1);
    ASSERT_TRUE(Shows(form, 1));
    TRyDcefChatBox *view = form->ChatBox;
    EXPECT_TRUE(WaitForPageCondition(
        view->WebBrowser()->page(),
        QStringLiteral("document.querySelectorAll('.searchHit').length == 1")));
    EXPECT_EQ(Evaluate(view, QStringLiteral("document.querySelector('.searchHit').textContent"))
                  .toString(),
              QStringLiteral("world"));
    EXPECT_EQ(PageTexts(view), QStringList{QStringLiteral("hello world 3")});
    WindowShot(form, QStringLiteral("msgmng-hit-as-stored"));

    // The link shows under the mouse; its click turns to the hit's page of the history.
    const QPoint row = PagePoint(view, QStringLiteral(".record"));
    ASSERT_FALSE(row.isNull());
    MoveInPage(view, row);
    QPoint link;
    ASSERT_TRUE(Until([&] {
        link = PagePoint(view, QStringLiteral(".record .around a"));
        return !link.isNull();
    }));
    ClickInPage(view, link);
    ASSERT_TRUE(Until([&] { return form->AroundFlag(); }));
    EXPECT_EQ(form->Paging(TfrmMsgMng::rpContact).PageIndex, 1);
    ASSERT_TRUE(Shows(form, 80));
    EXPECT_TRUE(WaitForPageCondition(
        view->WebBrowser()->page(),
        QStringLiteral("var m=document.querySelectorAll('.record.marked');"
                       "var r=m.length==1&&m[0].getBoundingClientRect();"
                       "!!r&&m[0].textContent.indexOf('hello world 3')>=0&&r.top>=0&&"
                       "r.bottom<=window.innerHeight"),
        10s));
    WindowShot(form, QStringLiteral("msgmng-around-marked"));
}

// Text typed into a box as an input method commits it: the keyboard alone writes no Chinese.
void Commit(QWidget *ABox, const QString &AText)
{
    ABox->setFocus();
    QInputMethodEvent commit;
    commit.setCommitString(AText);
    QApplication::sendEvent(ABox, &commit);
}

// "查看前后消息" belongs to a search hit: under the mouse a record of the plain history shows
// none (it would only load the page it is on), the same message found by a search does.
TEST_F(History, OnlyASearchHitOffersTheMessagesAroundIt)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("周五的发布会"), QStringLiteral("别的事")}));
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Shows(form, 2));
    TRyDcefChatBox *view = form->ChatBox;
    // The pointer comes onto the first record from outside it; whether its link then shows.
    // The page may draw its rows again as it settles (the hits marked), which leaves the
    // pointer over a new row that has not seen it arrive: it comes again until the link shows
    // or the time is up.
    const auto hover = [&] {
        MoveInPage(view, QPoint(view->width() - 4, view->height() - 4));
        const QPoint row = PagePoint(view, QStringLiteral(".record"));
        EXPECT_FALSE(row.isNull());
        MoveInPage(view, row);
        EXPECT_TRUE(WaitForPageCondition(
            view->WebBrowser()->page(),
            QStringLiteral("!!document.querySelector('.record:hover')"), 10s));
    };
    const auto linkShows = [&] {
        return !PagePoint(view, QStringLiteral(".record:hover .around a")).isNull();
    };
    hover();
    EXPECT_FALSE(linkShows()) << "a record of the plain history";
    QTest::mouseClick(form->btn_chatlogs_search, Qt::LeftButton);
    Commit(form->edt_chatlogs_search_content, QStringLiteral("发布"));
    QTest::keyClick(form->edt_chatlogs_search_content, Qt::Key_Return);
    ASSERT_TRUE(Shows(form, 1));
    EXPECT_TRUE(Until([&] {
        hover();
        return linkShows();
    })) << "a search hit";
}

// The word typed into the lookup box above goes along to "搜索全部记录": its search box starts
// with it, and Enter searches for it.
TEST_F(History, SearchAllStartsWithTheWordTypedAbove)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("季度报告"), QStringLiteral("别的事")}));
    TfrmMsgMng *form = Open(0);
    ASSERT_NE(form, nullptr);
    form->edtLookup->setFocus();
    Commit(form->edtLookup, QStringLiteral("报告"));
    ASSERT_EQ(form->edtLookup->text(), QStringLiteral("报告"));
    QTest::mouseClick(form->btnSearchAll, Qt::LeftButton);
    ASSERT_TRUE(form->pnl_Search->isVisible());
    EXPECT_EQ(form->edt_SearchConent->text(), QStringLiteral("报告"));
    QTest::keyClick(form->edt_SearchConent, Qt::Key_Return);
    EXPECT_EQ(Caption(form->lbl_searchAll_totalcount), QStringLiteral("总计搜索到1条消息记录"));
}

// After a jump around a hit, leaving the search another way than "返回搜索" ends the jump:
// a new search starts without the old page bar or a way back, and the conversations opened
// next show their own titles, so that "清空聊天记录" clears the one named.
TEST_F(History, LeavingASearchAfterAJumpLeavesNoStaleTitle)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("关键字 一"), QStringLiteral("闲聊")}));
    ASSERT_TRUE(PeerWritesTo(false, group101, QStringLiteral("全体群的话")));
    ASSERT_TRUE(PeerWritesTo(false, 102, QStringLiteral("研发群的话")));
    TfrmMsgMng *form = Open(0);
    ASSERT_NE(form, nullptr);
    const auto click = [](QWidget *AControl) {
        ASSERT_TRUE(AControl->isVisible()) << qPrintable(AControl->accessibleName());
        QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
    };
    click(form->btnSearchAll);
    form->edt_SearchConent->setText(QStringLiteral("关键字"));
    QTest::keyClick(form->edt_SearchConent, Qt::Key_Return);
    const QList<TZone *> sections = TfrmMsgMng::TopZones(form->zvSearchResult);
    ASSERT_EQ(sections.size(), 4);
    form->ClickSearchResultZone(sections[1]->ChildZones().Items(0));
    ASSERT_EQ(form->ShownMsgIds().size(), 1);
    form->ChatBox->FollowLink(TChatLinkAction::LoadMessageAround,
                              {form->ShownMsgIds().first(), {}, {}, {}});
    ASSERT_TRUE(form->AroundFlag());
    ASSERT_EQ(form->btnExitSearch->Caption(), QStringLiteral("返回搜索"));

    // A new search from there.
    form->edt_SearchConent->setText(QStringLiteral("闲聊"));
    QTest::keyClick(form->edt_SearchConent, Qt::Key_Return);
    EXPECT_FALSE(form->AroundFlag());
    EXPECT_EQ(form->btnExitSearch->Caption(), QStringLiteral("退出搜索"));
    EXPECT_TRUE(form->Pager()->lblCurPage->Caption().isEmpty());
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpNone);
    click(form->btnExitSearch);
    ASSERT_FALSE(form->pnl_Search->isVisible());

    // Two groups opened from the tree with the mouse, each under its own title.
    const auto open = [&](const QString &AName) {
        TZone *found = nullptr;
        const std::function<void(TZoneList &)> walk = [&](TZoneList &AList) {
            for (int i = 0; i < AList.Count() && !found; ++i) {
                TZone *zone = AList.Items(i);
                if (zone->ZoneName().startsWith(AName) && zone->ChildZones().Count() == 0) {
                    found = zone;
                    for (TZone *up = zone->ParentZone(); up; up = up->ParentZone())
                        up->SetExpanded(true);
                }
                walk(zone->ChildZones());
            }
        };
        walk(*form->zvItems->LockZoneList());
        form->zvItems->UnLockZoneList();
        ASSERT_TRUE(found) << qPrintable(AName);
        form->zvItems->ScrollIntoView(found);
        form->zvItems->repaint();
        QTest::mouseClick(form->zvItems, Qt::LeftButton, {},
                          form->zvItems->ActivePage()->ClientRect(found).center());
    };
    open(QStringLiteral("全体员工群"));
    EXPECT_EQ(Caption(form->lblTitle), QStringLiteral("群 \"全体员工群\" 的聊天记录"));
    click(form->btnBack);
    EXPECT_EQ(Caption(form->lblTitle), QStringLiteral("最近联系列表"));
    open(QStringLiteral("研发"));
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpGroup);
    EXPECT_EQ(form->RightPageId(), 102);
    EXPECT_TRUE(Caption(form->lblTitle).endsWith(QStringLiteral("的聊天记录")));
    EXPECT_TRUE(form->btnClearMessages->isVisible());
    WindowShot(form, QStringLiteral("msgmng-after-jump"));
    click(form->btnClearMessages);
    QList<TDB_GroupMessage> page;
    int pages = 0;
    Client->DatabaseManager()->GetGroupMessages(102, 100, 1, page, pages);
    EXPECT_TRUE(page.isEmpty());
    Client->DatabaseManager()->GetGroupMessages(group101, 100, 1, page, pages);
    EXPECT_EQ(page.size(), 1);
}

TEST_F(History, AMessageIdWithQuotesNeitherBreaksNorInjectsThePage)
{
    const QString hostile = QStringLiteral("a'b\"c</div><img src=x onerror=window.bad=1>");
    ASSERT_TRUE(PeerWrites({QStringLiteral("引号的消息")}, hostile));
    ASSERT_TRUE(PeerWrites({QStringLiteral("之后的消息")}));
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->ShownMsgIds().contains(hostile));
    EXPECT_TRUE(Shows(form, 2));
    form->btn_chatlogs_searchClick();
    form->edt_chatlogs_search_content->setText(QStringLiteral("引号"));
    form->btn_chatlogs_doSearchClick();
    ASSERT_EQ(form->ShownMsgIds(), QStringList{hostile});
    form->ChatBox->FollowLink(TChatLinkAction::LoadMessageAround, {hostile, {}, {}, {}});
    EXPECT_TRUE(form->AroundFlag());
    EXPECT_TRUE(Shows(form, 2));
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox,
                        QStringLiteral("(document.getElementById(%1)||{})"
                                       ".getAttribute ? 1 : 0")
                            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{hostile.toLower()})
                                                       .toJson(QJsonDocument::Compact)
                                                       .mid(1)
                                                       .chopped(1))))
                   .toInt()
               == 1;
    }));
    EXPECT_FALSE(Evaluate(form->ChatBox, QStringLiteral("window.bad === 1")).toBool());
    EXPECT_EQ(Evaluate(form->ChatBox, QStringLiteral("document.querySelectorAll('img[src=x]')"
                                                     ".length"))
                  .toInt(),
              0);
    // An id the page makes up asks for nothing.
    form->btnExitSearchClick();
    const int page = form->Paging(TfrmMsgMng::rpContact).PageIndex;
    form->ChatBox->FollowLink(TChatLinkAction::LoadMessageAround,
                              {QStringLiteral("not-on-the-page"), {}, {}, {}});
    EXPECT_TRUE(form->SearchFlag());
    EXPECT_EQ(form->Paging(TfrmMsgMng::rpContact).PageIndex, page);
}

TEST_F(History, ClearingAsksFirstAndDeletesOnlyThatConversation)
{
    ASSERT_TRUE(PeerWritesTo(false, group101, QStringLiteral("全体群的话")));
    ASSERT_TRUE(PeerWritesTo(false, 102, QStringLiteral("研发群的话")));
    ASSERT_TRUE(PeerWrites({QStringLiteral("单聊的话")}));
    TfrmMsgMng *form = Open(0, group101);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpGroup);
    EXPECT_EQ(Caption(form->lblTitle), QStringLiteral("群 \"全体员工群\" 的聊天记录"));
    EXPECT_TRUE(Shows(form, 1));
    const auto groupCount = [&](qint32 AId) {
        QList<TDB_GroupMessage> page;
        int pages = 0;
        Client->DatabaseManager()->GetGroupMessages(AId, 100, 1, page, pages);
        return page.size();
    };
    Answer = mrNo;
    form->btnClearMessagesClick();
    EXPECT_EQ(groupCount(group101), 1);
    Answer = mrYes;
    form->btnClearMessagesClick();
    EXPECT_EQ(groupCount(group101), 0);
    EXPECT_EQ(groupCount(102), 1);
    EXPECT_EQ(Stored(), 1);
    EXPECT_EQ(form->Pager()->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    EXPECT_TRUE(Shows(form, 0));
}

// 清空聊天记录 on a full disk: the history keeps the conversation, so the view goes on showing
// it and the person is told; once there is room the same click clears both, for good.
TEST_F(HistoryOnASmallDisk, ClearingOnAFullDiskShowsWhatTheHistoryKeepsAndSaysSo)
{
    QStringList texts;
    for (int i = 1; i <= 20; ++i)
        texts << QStringLiteral("私密的话 %1 ").arg(i) + QString(400, u'密');
    ASSERT_TRUE(PeerWrites(texts));
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Shows(form, 20));

    Client->DatabaseManager()->EmptyJournalForTest(TDatabaseManager::dbMessages);
    Disk.Fill();
    QString told;
    WhenModal([&](QWidget *AModal) {
        auto *box = qobject_cast<TfrmMessageBox *>(AModal);
        ASSERT_NE(box, nullptr);
        told = box->Text();
        box->SetModalResult(mrOK);
    });
    Answer = mrYes;
    QTest::mouseClick(form->btnClearMessages, Qt::LeftButton, {},
                      form->btnClearMessages->rect().center());
    EXPECT_EQ(told, QStringLiteral("聊天记录未能清空，磁盘空间可能已满！"));
    EXPECT_EQ(Stored(), 20);
    EXPECT_EQ(RecordCount(form->ChatBox), 20);
    EXPECT_NE(form->Pager()->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    WindowShot(form, QStringLiteral("msgmng-clear-full-disk"));

    Disk.Free();
    QTest::mouseClick(form->btnClearMessages, Qt::LeftButton, {},
                      form->btnClearMessages->rect().center());
    EXPECT_TRUE(Shows(form, 0));
    EXPECT_EQ(Stored(), 0);
    CloseMsgMngForm();
    form = Open(test02);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(Stored(), 0);
    EXPECT_TRUE(Shows(form, 0));
}

// The recent list says how long ago each conversation was written to, as its history holds it:
// cleared, a conversation shows no age, and written to after the clearing it shows the new
// message's age, never that of the messages cleared (the entry keeps the time it came to the
// top while it stays there).
TEST_F(History, TheRecentListAgesAConversationByTheNewestMessageItsHistoryHolds)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("二十四分钟前的话")}));
    TRecentItemManager *recents = Client->RecentItemManager();
    const auto entry = [&]() -> TRecentItem * {
        auto guard = recents->Guard();
        return recents->FindItem(1, QString::number(test02), false);
    };
    ASSERT_TRUE(Until([&] { return entry() != nullptr; }));
    const TDateTime serverNow = Client->ServerInfo()->GetCurrentServerTime();
    entry()->SetCreateTime(serverNow - 24.0 / (24 * 60));

    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Shows(form, 1));
    Answer = mrYes;
    QTest::mouseClick(form->btnClearMessages, Qt::LeftButton, {},
                      form->btnClearMessages->rect().center());
    ASSERT_TRUE(Shows(form, 0));
    QTest::mouseClick(form->btnBack, Qt::LeftButton);
    ASSERT_TRUE(form->zvRecentItems->isVisible());
    // The list paints itself off screen: its painting routine is reached directly, so that the
    // recorder receives the text runs rather than a picture.
    struct TListPaint : TRyCustomControl {
        using TRyCustomControl::CustomPaint;
    };
    const auto drawn = [&] {
        TextRecorder recorder(form->zvRecentItems->size());
        QPainter painter(&recorder);
        (form->zvRecentItems->*&TListPaint::CustomPaint)(
            painter, QRect(QPoint(), form->zvRecentItems->size()));
        painter.end();
        return recorder.All();
    };
    EXPECT_TRUE(drawn().contains(QStringLiteral("(test02)"))) << drawn().toStdString();
    EXPECT_FALSE(drawn().contains(QStringLiteral("分钟前"))) << drawn().toStdString();

    ASSERT_TRUE(PeerWrites({QStringLiteral("刚写的话")}));
    EXPECT_TRUE(drawn().contains(QStringLiteral("刚刚"))) << drawn().toStdString();
    EXPECT_FALSE(drawn().contains(QStringLiteral("24分钟前"))) << drawn().toStdString();
}

// What the person cleared stays cleared: the next sign-in brings none of it back, not even the
// own messages the server still holds, one-to-one, group and room alike. A message that the
// sign-in's synchronisation adds (sent meanwhile from the own other device) takes its place in
// time, before what arrived for this device while it was away.
TEST_F(History, AClearedConversationStaysClearedAndWhatTheSyncAddsKeepsItsTime)
{
    TChatManager *chat = Client->ChatManager();
    for (const char *text : {"mine-1", "mine-2"})
        ASSERT_EQ(chat->SendMessage(test02, chat->GetNewMsgId(), mtChatMsg, mlNormal,
                                    QString::fromLatin1(text), QString(), QString(), Now()),
                  TSendResult::Sent);
    ASSERT_TRUE(PeerWrites({QStringLiteral("theirs-1")}));
    ASSERT_TRUE(Until([&] { return Stored() == 3; }));
    ASSERT_TRUE(PeerWritesTo(false, group101, QStringLiteral("group-1")));
    ASSERT_TRUE(PeerWritesTo(true, room201, QStringLiteral("room-1")));

    // Each cleared through the manager's button, as a person does it.
    const auto texts = [](TfrmMsgMng *AForm) {
        return Evaluate(AForm->ChatBox,
                        QStringLiteral("Array.from(document.querySelectorAll("
                                       "'.content_text_plain')).map(e => e.textContent)"))
            .toStringList();
    };
    const struct {
        const char *Name;
        int User, Group, Room;
    } conversations[] = {
        {"one-to-one", test02, 0, 0}, {"group", 0, group101, 0}, {"room", 0, 0, room201}};
    for (const auto &c : conversations) {
        SCOPED_TRACE(c.Name);
        TfrmMsgMng *form = Open(c.User, c.Group, c.Room);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(Until([&] { return RecordCount(form->ChatBox) > 0; }));
        Answer = mrYes;
        QTest::mouseClick(form->btnClearMessages, Qt::LeftButton, {},
                          form->btnClearMessages->rect().center());
        EXPECT_TRUE(Shows(form, 0));
        CloseMsgMngForm();
    }

    // Away: the own phone writes to test02 and to the group, test02 writes to this account.
    Client->Logout();
    RawClient phone(Server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(phone.SignedIn());
    const QString phoneId = chat->GetNewMsgId();
    phone.Send(Request(QStringLiteral("Chat.SendMessage"),
                       {{QStringLiteral("userid"), test02},
                        {QStringLiteral("msgid"), phoneId},
                        {QStringLiteral("msgtype"), 0},
                        {QStringLiteral("msglevel"), 0},
                        {QStringLiteral("content"), QStringLiteral("phone-1")},
                        {QStringLiteral("fontstring"), ""}}));
    ASSERT_TRUE(Peer->WaitForMessage(QStringLiteral("Server:ReceivedMessage"), phoneId));
    for (const bool room : {false, true}) {
        const QString id = chat->GetNewMsgId();
        phone.Send(Request(room ? QStringLiteral("RoomChat.SendRoomMessage")
                                : QStringLiteral("GroupChat.SendGroupMessage"),
                           {{room ? QStringLiteral("roomid") : QStringLiteral("groupid"),
                             room ? room201 : group101},
                            {QStringLiteral("msgid"), id},
                            {QStringLiteral("msglevel"), 0},
                            {QStringLiteral("content"),
                             room ? QStringLiteral("phone-room") : QStringLiteral("phone-group")},
                            {QStringLiteral("fontstring"), ""}}));
        ASSERT_TRUE(Peer->WaitForMessage(room ? QStringLiteral("Server:ReceivedRoomMessage")
                                              : QStringLiteral("Server:ReceivedGroupMessage"),
                                         id));
    }
    const QString laterId = chat->GetNewMsgId();
    Peer->Send(Request(QStringLiteral("Chat.SendMessage"),
                       {{QStringLiteral("userid"), test01},
                        {QStringLiteral("msgid"), laterId},
                        {QStringLiteral("msgtype"), 0},
                        {QStringLiteral("msglevel"), 0},
                        {QStringLiteral("content"), QStringLiteral("later-1")},
                        {QStringLiteral("fontstring"), ""}}));
    ASSERT_TRUE(phone.WaitForMessage(QStringLiteral("Server:ReceivedMessage"), laterId));

    // This device signs in an hour later by its clock: what it stores now is dated then.
    Client->DatabaseManager()->SetClock([] { return Now() + 1.0 / 24; });
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    // The synchronisation hands a conversation out in order: once the phone's message is in,
    // whatever came before it is too.
    TDatabaseManager *history = Client->DatabaseManager();
    ASSERT_TRUE(Until([&] {
        return !history->VerificationMessage(phoneId) && !history->VerificationMessage(laterId);
    }));
    for (const bool room : {false, true}) {
        ASSERT_TRUE(Until([&] {
            QList<TDB_GroupMessage> groups;
            QList<TDB_RoomMessage> rooms;
            int pages = 0;
            if (room)
                history->GetRoomMessages(room201, 100, 1, rooms, pages);
            else
                history->GetGroupMessages(group101, 100, 1, groups, pages);
            const QString text =
                room ? QStringLiteral("phone-room") : QStringLiteral("phone-group");
            return std::any_of(groups.begin(), groups.end(),
                               [&](const auto &m) { return m.Content == text; })
                   || std::any_of(rooms.begin(), rooms.end(),
                                  [&](const auto &m) { return m.Content == text; });
        }));
    }
    const struct {
        const char *Name;
        int User, Group, Room;
        QStringList Texts;
    } after[] = {{"one-to-one", test02, 0, 0, {"phone-1", "later-1"}},
                 {"group", 0, group101, 0, {"phone-group"}},
                 {"room", 0, 0, room201, {"phone-room"}}};
    for (const auto &c : after) {
        SCOPED_TRACE(c.Name);
        TfrmMsgMng *form = Open(c.User, c.Group, c.Room);
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(Until([&] { return texts(form) == c.Texts; }))
            << texts(form).join(u'|').toStdString();
        if (c.User != 0)
            WindowShot(form, QStringLiteral("msgmng-cleared-after-sign-in"));
        CloseMsgMngForm();
    }
    EXPECT_EQ(Stored(), 2);
}

TEST_F(History, AContactRemovedWhileTheWindowIsOpenIsNoLongerHeld)
{
    TfrmMsgMng *form = Open(test06);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpDepartUser);
    // Its zone in "所有联系人" outlives the contact.
    TZone *contacts = TfrmMsgMng::TopZones(form->zvItems).value(1);
    ASSERT_NE(contacts, nullptr);
    contacts->SetExpanded(true);
    contacts->ChildZones().Items(0)->SetExpanded(true);
    Client->ContactManager()->RemoveContact(test06, false).Background();
    ASSERT_TRUE(Until(
        [&] { return !Client->ContactManager()->FindContact(QStringLiteral("10006"), true); }));
    form->zvItems->repaint();
    TZoneList &first = contacts->ChildZones().Items(0)->ChildZones();
    for (int i = 0; i < first.Count(); ++i)
        form->ClickLeftZone(first.Items(i));
    EXPECT_EQ(form->RightPageFlag(), TfrmMsgMng::rpContact);
    form->zvItems->repaint();
}

// The window open when the person switches to the dark style follows it at once: the page of
// the conversation it shows, and the recent list behind it.
TEST_F(History, AnOpenManagerFollowsASwitchToTheDarkStyle)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("深色也看得清吗？")}));
    TfrmMsgMng *form = Open(test02);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Shows(form, 1));
    auto *surface = form->ChatBox->findChild<QQuickWidget *>();
    ASSERT_NE(surface, nullptr);
    // The page's paper, below its last record, as the page draws it now.
    const auto paper = [&] {
        const QImage page = surface->grabFramebuffer();
        return page.isNull() ? QColor() : page.pixelColor(page.width() / 2, page.height() - 8);
    };
    ASSERT_TRUE(Until([&] { return paper().isValid() && paper().lightness() > 180; }));
    LoadStyle(QStringLiteral("dark"));
    EXPECT_TRUE(Until([&] { return paper().lightness() < 80; })) << paper().name().toStdString();
    WindowShot(form, QStringLiteral("msgmng-switched-dark"));
    QTest::mouseClick(form->btnBack, Qt::LeftButton);
    ASSERT_TRUE(form->zvRecentItems->isVisible());
    const QImage list = form->zvRecentItems->grab().toImage();
    EXPECT_LT(list.pixelColor(list.width() / 2, list.height() - 8).lightness(), 80);
    LoadStyle(QStringLiteral("light"));
}

// The conversation with the user's own other devices is named by the user's own name, in the
// recent list and in the title, never "()"; and a sign-in leaves the time of the newest
// conversation as it was, so that its age stays true.
TEST_F(History, TheOwnDevicesConversationIsNamedAndItsTimeHoldsAcrossSignIns)
{
    TChatManager *chat = Client->ChatManager();
    ASSERT_EQ(chat->SendMessage(test01, chat->GetNewMsgId(), mtChatMsg, mlNormal,
                                QStringLiteral("给手机的备忘"), QString(), QString(), Now()),
              TSendResult::Sent);
    TRecentItemManager *recents = Client->RecentItemManager();
    const auto newest = [&]() -> TRecentItem * {
        auto guard = recents->Guard();
        TRecentItemList *items = recents->RecentItems();
        return items->Count() > 0 ? items->Items(0) : nullptr;
    };
    ASSERT_TRUE(Until([&] {
        TRecentItem *item = newest();
        return item && item->ItemType() == 1 && item->ItemValue() == QString::number(test01);
    }));
    const TDateTime was = newest()->CreateTime();

    TfrmMsgMng *form = Open(test01);
    ASSERT_NE(form, nullptr);
    const QString own = QStringLiteral("张伟(test01)");
    EXPECT_TRUE(Caption(form->lblTitle).contains(own)) << Caption(form->lblTitle).toStdString();
    QTest::mouseClick(form->btnBack, Qt::LeftButton);
    ASSERT_TRUE(form->zvRecentItems->isVisible());
    // The list paints itself off screen: its painting routine is reached directly, so that the
    // recorder receives the text runs rather than a picture.
    struct TListPaint : TRyCustomControl {
        using TRyCustomControl::CustomPaint;
    };
    const auto drawn = [&] {
        TextRecorder recorder(form->zvRecentItems->size());
        QPainter painter(&recorder);
        (form->zvRecentItems->*&TListPaint::CustomPaint)(
            painter, QRect(QPoint(), form->zvRecentItems->size()));
        painter.end();
        return recorder.All();
    };
    EXPECT_TRUE(drawn().contains(own)) << drawn().toStdString();
    EXPECT_FALSE(drawn().contains(QStringLiteral("()"))) << drawn().toStdString();
    WindowShot(form, QStringLiteral("msgmng-own-devices"));
    CloseMsgMngForm();

    Client->Logout();
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
    // Whatever the sign-in brings in, the newest conversation keeps its time.
    ASSERT_TRUE(Until([&] { return newest() != nullptr; }));
    TfrmMsgMng *again = Open(test01);
    ASSERT_NE(again, nullptr);
    TRecentItem *item = newest();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->ItemValue(), QString::number(test01));
    EXPECT_NEAR(item->CreateTime(), was, 1.0 / 86400);
}

TEST_F(History, TheManagerWithASearchInBothStyles)
{
    ASSERT_TRUE(PeerWrites({QStringLiteral("周五下午三点开评审会，地点在三楼会议室。"),
                            QStringLiteral("好的，评审材料我已经放到共享目录了。"),
                            QStringLiteral("评审之后一起吃饭？")}));
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadStyle(style);
        TfrmMsgMng *form = Open(test02);
        ASSERT_NE(form, nullptr);
        form->move(40, 40);
        form->btn_chatlogs_searchClick();
        form->edt_chatlogs_search_content->setText(QStringLiteral("评审"));
        form->btn_chatlogs_doSearchClick();
        EXPECT_EQ(form->SearchTotalCount(), 3);
        EXPECT_TRUE(Shows(form, 3));
        WindowShot(form, QStringLiteral("msgmng-") + style);
        CloseMsgMngForm();
    }
    LoadStyle(QStringLiteral("light"));
}

} // namespace
