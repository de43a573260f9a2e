// The session object without a server: folders, path forms, ownership, look-ups.
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/ECC.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(GlobalClient, CreatesTheApplicationFoldersUnderTheRootPrivately)
{
    QTemporaryDir home;
    const QByteArray saved = qgetenv("TOLVA_HOME");
    qputenv("TOLVA_HOME", home.filePath("root/tolva").toUtf8());
    {
        TGlobalClient client;
        EXPECT_EQ(GlobalClient, &client);
        const QString root = home.filePath("root/tolva") + "/";
        EXPECT_EQ(TGlobalClient::GetAppPath(), root);
        EXPECT_EQ(TGlobalClient::GetAppPath_Temp_Faces(), root + "Temp/Faces");
        for (const char *folder :
             {"Config", "Images", "Images/Emotions", "Images/WebBrowser", "Skins", "Skins/Style",
              "Skins/Background", "Sound", "Temp", "Temp/Users", "Temp/Faces", "Temp/Photos",
              "Temp/WebApps", "Update", "Users"}) {
            const QFileInfo info(root + folder);
            EXPECT_TRUE(info.isDir()) << folder;
            EXPECT_EQ(
                info.permissions()
                    & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                QFile::Permissions())
                << folder;
        }
        EXPECT_FALSE(QFileInfo::exists(root + "Images/Loading"));
        EXPECT_TRUE(client.ContactManager() && client.SearchManager() && client.ServerInfo());
    }
    EXPECT_EQ(GlobalClient, nullptr);
    qputenv("TOLVA_HOME", saved);
}

TEST(GlobalClient, PathFormsReplaceTheRootWhateverTheLetterCase)
{
    const QString root = TGlobalClient::GetAppPath();
    EXPECT_EQ(TGlobalClient::GetAbsolutePath("%APPROOT%Users/1/x.png"), root + "Users/1/x.png");
    EXPECT_EQ(TGlobalClient::GetAbsolutePath("%AppPath%a|%approot%b"), root + "a|" + root + "b");
    EXPECT_EQ(TGlobalClient::GetRelativePath(root + "Skins/x"), "%AppRoot%Skins/x");
    EXPECT_EQ(TGlobalClient::GetRelativePath(root.toUpper() + "Skins"), "%AppRoot%Skins");
    EXPECT_EQ(TGlobalClient::GetRelativePath("/elsewhere/x"), "/elsewhere/x");
}

TEST(GlobalClient, FindOtherUserFindsNobodyWithEmptyModels)
{
    TGlobalClient client;
    EXPECT_EQ(client.FindOtherUser("1024"), nullptr);
}

TEST(GlobalClient, SafeSessionReplySetsItsFlags)
{
    TGlobalClient client;
    EXPECT_TRUE(client.ClientECC()->HasInited());
    EXPECT_FALSE(client.ClientECC()->PublicKey().isEmpty());

    TBitDocument refused;
    refused.SetName("Users.CreateSafeSession[ACK]");
    TBitDocument::CreateNode<TBitNode_Int32>(refused.Root(), "errorcode")->SetValue(3);
    FireEvent(refused.Name(), &refused);
    EXPECT_TRUE(client.CreateSafeSessionAckGetted());
    EXPECT_FALSE(client.ServerPublicKeyGetted() || client.SessionKeyGetted());

    TGlobalClient other;
    TBitDocument broken;
    broken.SetName("Users.CreateSafeSession[ACK]");
    TBitDocument::CreateNode<TBitNode_Int32>(broken.Root(), "errorcode")->SetValue(0);
    TBitDocument::CreateNode<TBitNode_String>(broken.Root(), "serverpublickey")->SetValue("%%%");
    FireEvent(broken.Name(), &broken);
    EXPECT_FALSE(other.CreateSafeSessionAckGetted()); // a reply that cannot be read
}
