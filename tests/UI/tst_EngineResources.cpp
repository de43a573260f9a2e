// The engine's pictures from the built resource pack, end to end: a signed-in user's message
// box items carry the pack's tray icons and the sender's face, and file types get the
// pack's icons, all through the provider the program start sets.
#include "UI/EngineResources.h"
#include "UI/Resource.h"

#include "common/FreshHome.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "core/ResourceProvider.h"
#include "messaging/MsgBox.h"
#include "platform/UIDispatcher.h"

#include <QFileInfo>
#include <QIcon>

#include <gtest/gtest.h>

#include <future>

namespace {

constexpr qint32 Test01 = 10001;

// The newest item of a kind among the pending and the waiting items.
const TMsgBoxItem *NewestOf(TMsgBoxManager &ABox, TMsgBoxItemType AType)
{
    for (TMsgBoxItemList *list : {&ABox.Items(), &ABox.StoredItems()})
        for (const auto &item : *list)
            if (item->FItemType == AType)
                return item.get();
    return nullptr;
}

} // namespace

TEST(EngineResources, MessageBoxItemsCarryThePacksIconsAndTheSendersFace)
{
    FreshHome home;
    ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    InstallResourceProvider();
    TestServer server{QStringList{"--demo"}};
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    PointAtServer(client, server.Port());
    ASSERT_TRUE(SignInAs(client, QStringLiteral("test01")));
    TMsgBoxManager &box = *client.MsgBoxManager();

    // test02 writes to test01, to their group and to their room; test10 asks to be a contact.
    RawClient zhang(server.Port(), QStringLiteral("test02"));
    RawClient wu(server.Port(), QStringLiteral("test10"));
    ASSERT_TRUE(zhang.SignedIn() && wu.SignedIn());
    zhang.Send(Request(
        QStringLiteral("Chat.SendMessage"),
        {{"userid", Test01}, {"msgid", "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1"}, {"content", "你好"}}));
    zhang.Send(Request(
        QStringLiteral("GroupChat.SendGroupMessage"),
        {{"groupid", 102}, {"msgid", "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2"}, {"content", "大家好"}}));
    zhang.Send(Request(
        QStringLiteral("RoomChat.SendRoomMessage"),
        {{"roomid", 201}, {"msgid", "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3"}, {"content", "开会"}}));
    EXPECT_EQ(wu.Code(Request(QStringLiteral("Search.SendJoinRequest"),
                              {{"userid", Test01}, {"content", "你好，我是吴婷"}})),
              0);
    const TMsgBoxItemType kinds[] = {mbitChatMsg, mbitGroupChatMsg, mbitRoomChatMsg,
                                     mbitJoinRequest, mbitSystem};
    ASSERT_TRUE(WaitUntil([&] {
        return std::all_of(std::begin(kinds), std::end(kinds),
                           [&](TMsgBoxItemType kind) { return NewestOf(box, kind); });
    }));

    // The one-to-one item blinks with the sender's 16 x 16 face (the pack's default face
    // when he has none of his own).
    const TMsgBoxItem *chat = NewestOf(box, mbitChatMsg);
    TOtherUser *sender = client.FindOtherUser(QStringLiteral("10002"));
    ASSERT_TRUE(sender);
    EXPECT_EQ(chat->FBlinkIcon.size(), QSize(16, 16));
    EXPECT_EQ(chat->FBlinkIcon, sender->CreateFaceIcon());

    const struct {
        TMsgBoxItemType kind;
        const TResourceIcon &icon;
    } trayIcons[] = {
        {mbitGroupChatMsg, ResourceManager->TrayIcon_GroupMessage()},
        {mbitRoomChatMsg, ResourceManager->TrayIcon_RoomMessage()},
        {mbitJoinRequest, ResourceManager->TrayIcon_SystemMessage()},
        {mbitSystem, ResourceManager->TrayIcon_SystemMessage()},
    };
    for (const auto &t : trayIcons) {
        const QImage expected = t.icon.FirstImage();
        ASSERT_FALSE(expected.isNull()) << int(t.kind);
        EXPECT_EQ(NewestOf(box, t.kind)->FBlinkIcon, expected) << int(t.kind);
    }
    client.Logout();
    SetResourceProvider(nullptr);
}

TEST(EngineResources, FileTypesGetTheManagersIcons)
{
    FreshHome home;
    ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    InstallResourceProvider();
    const QImage doc = GetExtIconImage(QStringLiteral("/received/report.doc"));
    ASSERT_FALSE(doc.isNull());
    EXPECT_EQ(doc.cacheKey(),
              ResourceManager->GetExtIconImage(QStringLiteral("other.doc")).cacheKey());
    EXPECT_EQ(doc.deviceIndependentSize().toSize(), QSize(48, 48));
    EXPECT_NE(GetExtIconImage(QStringLiteral("photo.png")).cacheKey(), doc.cacheKey());
    // A worker never waits for the UI thread, which here serves nothing while the worker
    // asks: it gets the icon of a type drawn before at once, and for a type not drawn yet a
    // null image, which the UI thread draws when it next serves its queue.
    const auto fromWorker = [](const QString &AFileName) {
        auto asked = std::async(std::launch::async, [=] { return GetExtIconImage(AFileName); });
        EXPECT_EQ(asked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        return asked.get();
    };
    EXPECT_EQ(fromWorker(QStringLiteral("notes.doc")).cacheKey(), doc.cacheKey());
    EXPECT_TRUE(fromWorker(QStringLiteral("table.ods")).isNull());
    EXPECT_TRUE(fromWorker(QStringLiteral("other.ods")).isNull());
    UIDispatcher::DrainPending();
    const QImage table = fromWorker(QStringLiteral("table.ods"));
    ASSERT_FALSE(table.isNull());
    EXPECT_EQ(table.cacheKey(), GetExtIconImage(QStringLiteral("sheet.ods")).cacheKey());
    SetResourceProvider(nullptr);
}

// On an X11 desktop without one of its own the icon theme is "hicolor", which has no file-type
// icons: a file still gets its kind's picture, at the rows' 48 x 48.
TEST(EngineResources, FileTypesGetIconsUnderAThemeWithoutThem)
{
    FreshHome home;
    ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    InstallResourceProvider();
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeName(QStringLiteral("hicolor"));
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons"), QStringLiteral(":/icons")});
    const QImage icon = GetExtIconImage(QStringLiteral("季度预算.xlsx"));
    ASSERT_EQ(icon.size(), QSize(48, 48));
    int drawn = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            drawn += qAlpha(icon.pixel(x, y)) > 0;
    EXPECT_GT(drawn, 48 * 48 / 4);
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(paths);
    SetResourceProvider(nullptr);
}
