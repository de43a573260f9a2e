// The group and room windows' chat-log pages, signed in as test02 to the stand-in server
// with the real pages: 81 stored group messages page as 2 pages, other members by their
// stored nicknames, searches with their around-links of the kind, clearing one team only.
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatLogPager.h"
#include "common/Until.h"
#include "common/ViewScript.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"

#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 group102 = 102;
constexpr qint32 room201 = 201;

// Reads the texts from the page's DOM, so it shows what has actually been rendered, while Rows()
// gives the page object's own data. Rendering finishes later than the C++ call that caused it, so
// the tests poll this through Until before relying on a count.
QStringList RecordTexts(TRyDcefChatBox *AView)
{
    return Evaluate(AView, QStringLiteral("Array.from(document.querySelectorAll('.record .text'))"
                                          ".map(function(e){return e.textContent;})"))
        .toStringList();
}

// Each test gets its own home, server and signed-in client. Members are destroyed in reverse
// order, so the client, declared last, never outlives the server or the home.
class TeamChatLogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SetLayeredWindowsAvailable(false);
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
    }

    // The windows are closed first, while the client and its session still exist; logging out and
    // destroying the client come after.
    void TearDown() override
    {
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        Client->Logout();
        Client.reset();
    }

    // Opens the group or room window, waits for its page and then clicks through to the chat logs.
    // The tests store their messages beforehand and read the pager as soon as this returns. A null
    // result means that no window was found or that its page was not ready within 30 seconds.
    TfrmTeamChat *Open(qint32 AId, bool ARoom)
    {
        if (ARoom)
            OpenRoomChatForm(AId);
        else
            OpenGroupChatForm(AId);
        // Both branches of a conditional need a common type; casting one to the base pointer lets
        // the other convert to it.
        TfrmTeamChat *form =
            ARoom ? static_cast<TfrmTeamChat *>(FindRoomChatForm(AId)) : FindGroupChatForm(AId);
        // The null check must come first, because the lambda dereferences the form.
        if (!form || !Until([&] { return form->PageReady(); }, 30s))
            return nullptr;
        form->btnChatLogs->Click();
        return form;
    }

    // Both names are built from the sender's id, so 10001 is stored as "nick 10001" and "actual
    // 10001" and a test can tell which one the page shows. ADay is added to a fixed day number, so
    // a step of 0.001 is 86.4 seconds.
    void StoreGroup(qint32 AGroup, qint32 ASender, const QString &AContent, double ADay,
                    TMsgLevel ALevel = mlNormal)
    {
        EXPECT_TRUE(Client->DatabaseManager()->AddGroupMessage(
            Client->ChatManager()->GetNewMsgId(), AGroup, ALevel, AContent, QString(), ASender,
            QStringLiteral("nick %1").arg(ASender), QStringLiteral("actual %1").arg(ASender),
            46000 + ADay, 0, QString()));
    }

    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
};

TEST_F(TeamChatLogs, EightyOneGroupMessagesAreTwoPagesAndClearingTouchesOneGroup)
{
    // With 80 messages to a page, number 80 stands alone on the second. It is the only important
    // one and, being even, comes from test01. Odd numbers come from test02, the signed-in user.
    for (int i = 0; i < 81; ++i)
        StoreGroup(group102, i % 2 ? test02 : test01, QStringLiteral("group log %1").arg(i),
                   i / 1000.0, i == 80 ? mlImportant : mlNormal);
    // This message must survive when the other group's history is cleared.
    StoreGroup(103, test01, QStringLiteral("another group"), 0.5);
    TfrmTeamChat *form = Open(group102, false);
    ASSERT_NE(form, nullptr);
    TChatLogPage *page = form->ChatLogPage();
    TChatLogPager *pager = page->Pager();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第2页，共2页"));
    EXPECT_TRUE(page->lblTitle->Caption().startsWith(QStringLiteral("群 \"")));
    EXPECT_TRUE(page->lblTitle->Caption().endsWith(QStringLiteral("\" 的聊天记录")));
    ASSERT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 1; }));
    ASSERT_EQ(page->Rows().size(), 1);
    EXPECT_TRUE(page->Rows().at(0).Important);
    EXPECT_FALSE(page->Rows().at(0).AutoReply);
    EXPECT_FALSE(page->Rows().at(0).Own);
    // Another member by the nickname stored with the message, not the actual name.
    EXPECT_EQ(page->Rows().at(0).Name, QStringLiteral("nick %1").arg(test01));

    pager->FirstClick();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共2页"));
    ASSERT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 80; }));
    EXPECT_EQ(RecordTexts(page->ChatBox_ChatLogs).value(0), QStringLiteral("group log 0"));
    // Row 1 is message 1, sent by test02, so its name comes from the current user and not from the
    // stored "nick 10002".
    EXPECT_EQ(page->Rows().at(1).Name, Client->CurrentUser()->GetShowTrueName(false));

    // The search's around-link leads to the group's messages.
    page->btn_chatlogs_search->Click();
    page->edt_chatlogs_search_content->setText(QStringLiteral("log 7"));
    QTest::keyClick(page->edt_chatlogs_search_content, Qt::Key_Return);
    // "log 7" matches number 7 and numbers 70 to 79, which makes 11.
    EXPECT_EQ(page->lbl_chatlogs_search_totalcount->Caption(),
              QStringLiteral("搜索到11条消息记录"));
    const QString hit = page->Rows().value(0).MsgId;
    // The link is followed directly, without a click in the page; only the message id is filled
    // in.
    page->ChatBox_ChatLogs->FollowLink(TChatLinkAction::LoadGroupMessageAround,
                                       TChatLinkArguments{hit, QString(), QString(), {}});
    EXPECT_FALSE(page->SearchFlag());
    // Every hit has a number below 80, so whichever comes first lies on page one.
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("当前第1页，共2页"));

    page->acClearChatLogsExecute();
    EXPECT_EQ(pager->lblCurPage->Caption(), QStringLiteral("没有相关聊天记录"));
    // The database is queried directly, so the check does not rest on what the cleared page
    // displays.
    QList<TDB_GroupMessage> left;
    int pages = 0;
    Client->DatabaseManager()->GetGroupMessages(group102, 80, -1, left, pages);
    EXPECT_TRUE(left.isEmpty());
    Client->DatabaseManager()->GetGroupMessages(103, 80, -1, left, pages);
    EXPECT_EQ(left.size(), 1);
}

TEST_F(TeamChatLogs, TheRoomPageReadsTheRoomsHistoryAndLinksAroundItsHits)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Client->DatabaseManager()->AddRoomMessage(
            Client->ChatManager()->GetNewMsgId(), room201, mlNormal,
            QStringLiteral("room words %1").arg(i), QString(), test01, QStringLiteral("nick"),
            QStringLiteral("actual"), 46000 + i / 1000.0, 0, QString()));
    TfrmTeamChat *form = Open(room201, true);
    ASSERT_NE(form, nullptr);
    TChatLogPage *page = form->ChatLogPage();
    EXPECT_EQ(page->Pager()->lblCurPage->Caption(), QStringLiteral("当前第1页，共1页"));
    EXPECT_TRUE(page->lblTitle->Caption().startsWith(QStringLiteral("讨论组 \"")));
    page->btn_chatlogs_search->Click();
    // Only the middle one of the three stored messages contains this text, hence one record and
    // one highlighted hit.
    page->edt_chatlogs_search_content->setText(QStringLiteral("words 1"));
    QTest::keyClick(page->edt_chatlogs_search_content, Qt::Key_Return);
    ASSERT_TRUE(Until([&] { return RecordTexts(page->ChatBox_ChatLogs).size() == 1; }));
    EXPECT_EQ(Evaluate(page->ChatBox_ChatLogs,
                       QStringLiteral("document.querySelectorAll('.record .hit').length"))
                  .toInt(),
              1);
    // The hit's around-link names the room's action.
    bool around = false;
    // The test's handler takes this action, so the flag is set only if the link in the page
    // carries the room's action.
    page->ChatBox_ChatLogs->SetLinkHandler(TChatLinkAction::LoadRoomMessageAround,
                                           [&](const TChatLinkArguments &) { around = true; });
    // The trailing 1 gives the script a plain result, since click() itself returns undefined.
    Evaluate(page->ChatBox_ChatLogs,
             QStringLiteral("document.querySelector('.record .around a').click(); 1"));
    EXPECT_TRUE(Until([&] { return around; }));
}

} // namespace
