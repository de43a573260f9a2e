// The pictures the engine takes from the resource pack through its provider: which picture
// each name, face and badge gives, the message box's blink icons, and an engine without a
// provider, which runs the same paths with empty pictures and says so once.
#include "core/BitDocument.h"
#include "core/OtherUser.h"
#include "core/ResourceProvider.h"
#include "messaging/MsgBox.h"
#include "platform/DebugOutput.h"

#include "common/FakeResources.h"
#include "common/FreshHome.h"

#include <gtest/gtest.h>

namespace {

using R = TResourceImage;

QColor ColourOf(const QImage &AImage)
{
    return AImage.isNull() ? QColor() : AImage.pixelColor(8, 8);
}

// A sign-in reply with one join request and one answer to a request of the user.
void AddJoinSections(TBitDocument &doc)
{
    for (const char *section : {"joinrequests", "joinroomresponses"}) {
        TBitNode *list = TBitDocument::CreateNode<TBitNode_Directory>(doc.Root(), section);
        TBitNode *row = TBitDocument::CreateNode<TBitNode_Directory>(list, "row");
        TBitDocument::CreateNode<TBitNode_Int32>(row, "sender")->SetValue(10002);
    }
}

} // namespace

TEST(ResourceProvider, FacesAndBadgesByTheirNames)
{
    ScopedFakeResources resources;
    const struct {
        TUserSex sex;
        TFaceSize size;
        bool gray;
        R face;
    } faces[] = {
        {usMan, TFaceSize::Small, false, R::Man_Small},
        {usMan, TFaceSize::Small, true, R::Man_Small_Gray},
        {usNone, TFaceSize::Large, false, R::Man_Large},
        {usSecret, TFaceSize::Large, true, R::Man_Large_Gray},
        {usMan, TFaceSize::Super, false, R::Man_Super},
        {usMan, TFaceSize::Super, true, R::Man_Super_Gray},
        {usWomen, TFaceSize::Small, false, R::Women_Small},
        {usWomen, TFaceSize::Small, true, R::Women_Small_Gray},
        {usWomen, TFaceSize::Large, false, R::Women_Large},
        {usWomen, TFaceSize::Large, true, R::Women_Large_Gray},
        {usWomen, TFaceSize::Super, false, R::Women_Super},
        {usWomen, TFaceSize::Super, true, R::Women_Super_Gray},
    };
    for (const auto &f : faces)
        EXPECT_EQ(ColourOf(DefaultFaceImage(f.sex, f.size, f.gray)),
                  FakeResources::ColourOf(f.face))
            << int(f.face);

    const struct {
        quint8 clientType;
        TFaceSize size;
        R badge;
    } badges[] = {
        {3, TFaceSize::Small, R::Client_IOS_small},
        {5, TFaceSize::Large, R::Client_IOS_large},
        {4, TFaceSize::Small, R::Client_Andorid_small},
        {6, TFaceSize::Super, R::Client_Andorid_super},
        {3, TFaceSize::Super, R::Client_IOS_super},
        {4, TFaceSize::Large, R::Client_Andorid_large},
    };
    for (const auto &b : badges)
        EXPECT_EQ(ColourOf(ClientBadgeImage(b.clientType, b.size)),
                  FakeResources::ColourOf(b.badge))
            << int(b.clientType);
    // Desktop and unknown kinds carry no badge.
    for (const quint8 other : {0, 1, 2, 7, 255})
        EXPECT_TRUE(ClientBadgeImage(other, TFaceSize::Small).isNull()) << int(other);

    // The icons of file types come from the provider as well.
    EXPECT_TRUE(GetExtIconImage(QStringLiteral("report.doc")).isNull());
    EXPECT_EQ(resources.Fake->Asked, QStringList{QStringLiteral("report.doc")});
}

TEST(ResourceProvider, MessageBoxItemsBlinkWithTheTrayIconOfTheirKind)
{
    ScopedFakeResources resources;
    const QColor system = FakeResources::ColourOf(R::TrayIcon_SystemMessage);
    EXPECT_EQ(ColourOf(TMsgBoxItem_GroupChatMsg().FBlinkIcon),
              FakeResources::ColourOf(R::TrayIcon_GroupMessage));
    EXPECT_EQ(ColourOf(TMsgBoxItem_RoomChatMsg().FBlinkIcon),
              FakeResources::ColourOf(R::TrayIcon_RoomMessage));
    EXPECT_EQ(ColourOf(TMsgBoxItem_System().FBlinkIcon), system);
    EXPECT_EQ(ColourOf(TMsgBoxItem_JoinGroupRequest().FBlinkIcon), system);
    EXPECT_EQ(ColourOf(TMsgBoxItem_JoinResponse().FBlinkIcon), system);
    // A one-to-one item blinks with its sender's face, which the chat manager gives it.
    EXPECT_TRUE(TMsgBoxItem_ChatMsg().FBlinkIcon.isNull());

    // The requests and answers that waited in the sign-in reply.
    TMsgBoxManager box;
    TBitDocument reply;
    AddJoinSections(reply);
    box.InitWhenLoginSuccess(&reply);
    ASSERT_EQ(box.Items().size(), 2u);
    for (const auto &item : box.Items())
        EXPECT_EQ(ColourOf(item->FBlinkIcon), system) << int(item->FItemType);
}

TEST(ResourceProvider, WithoutAProviderTheSamePathsRunAndSaySoOnce)
{
    FreshHome home;
    QStringList lines;
    const DebugOutputSink previous =
        SetDebugOutputSink([&lines](const QString &line) { lines << line; });
    SetResourceProvider(nullptr);

    TOtherUser user;
    user.SetSex(usWomen);
    EXPECT_TRUE(user.CreateFaceIcon().isNull());
    EXPECT_TRUE(DefaultFaceImage(usMan, TFaceSize::Large, false).isNull());
    EXPECT_TRUE(ClientBadgeImage(4, TFaceSize::Small).isNull());
    EXPECT_TRUE(GetExtIconImage(QStringLiteral("a.doc")).isNull());
    TMsgBoxManager box;
    TBitDocument reply;
    AddJoinSections(reply);
    box.InitWhenLoginSuccess(&reply);
    ASSERT_EQ(box.Items().size(), 2u);
    EXPECT_TRUE(box.Items().front()->FBlinkIcon.isNull());
    EXPECT_TRUE(TMsgBoxItem_GroupChatMsg().FBlinkIcon.isNull());
    SetDebugOutputSink(previous);

    EXPECT_EQ(lines.filter(QStringLiteral("No resource provider")).size(), 1)
        << lines.join(u'\n').toStdString();
}
