// Remembered accounts: the last one to sign in comes first, a damaged entry costs only
// itself, and a remembered password is stored enciphered with the configured key.
#include "core/AES.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LocalUsers.h"
#include "core/LoginParams.h"
#include "core/XmlFile.h"
#include "platform/DebugOutput.h"

#include "common/FreshHome.h"
#include "common/LoginReply.h"
#include "common/XmlLint.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Checks the list of remembered accounts from both ends: sign-ins through a client write the file,
// and files written by hand are loaded by a manager. Every test starts with a FreshHome, so no
// accounts from elsewhere mix in. What was saved is judged from the file itself or by a second
// manager that loads it, not only from the list in memory. The password mixes ASCII and Chinese
// characters, so losing characters in the round trip through encryption would show.
const QString Secret = QStringLiteral("s3cr3t-密码");

// Returns nothing because ASSERT_TRUE can only be used in a void function. The folder is created
// first, since opening a file for writing does not create missing folders.
void WriteText(const QString &fileName, const QString &text)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stands in for a whole sign-in. The login parameters must be filled before the reply is taken,
// because name, password, remember flag and status come from them, while the user id and the names
// shown come from the reply.
void SignIn(TGlobalClient &client, qint32 userId, const QString &name, bool remember,
            TLoginStatus status = lsOnline)
{
    TLoginReplyUser user;
    user.UserId = userId;
    user.UserName = name;
    user.NickName = name + "-nick";
    TBitDocument reply;
    FillLoginReply(reply, user);
    client.LoginParams()->SetLoginName(name);
    client.LoginParams()->SetPassword(Secret);
    client.LoginParams()->SetRememberPWD(remember);
    client.LoginParams()->SetLoginStatus(status);
    TakeLoginReply(client, reply);
}

// The odd spelling is deliberate: TRUE in capitals and spaces around the user id must be read like
// the plain forms. Arguments go in unescaped, so they must already be valid XML text.
QString Item(const QString &userId, const QString &password, const QString &userRoot,
             const QString &status = "Online", bool withFace = true)
{
    return "<Item><LoginName>n" + userId + "</LoginName><Password>" + password
           + "</Password><LoginStatus>" + status
           + "</LoginStatus><RememberPWD>true</RememberPWD><AutoLogin>TRUE</AutoLogin>"
             "<UserId> "
           + userId
           + " </UserId><UserName>u</UserName><NickName>k</NickName>"
             "<ActualName>a</ActualName>"
           + (withFace ? "<FaceFile>f.png</FaceFile>" : "") + "<UserRoot>" + userRoot
           + "</UserRoot></Item>";
}

// Collects the debugger output while it lives.
class OutputCapture {
public:
    // The sink captures this object, so the destructor has to put the previous sink back before
    // Lines goes away.
    OutputCapture()
    {
        FPrevious = SetDebugOutputSink([this](const QString &line) { Lines << line; });
    }
    ~OutputCapture() { SetDebugOutputSink(FPrevious); }
    QStringList Lines;

private:
    DebugOutputSink FPrevious;
};

} // namespace

TEST(LocalUsers, ASignInIsRememberedFirstWithItsPasswordEnciphered)
{
    FreshHome home;
    OutputCapture output;
    {
        // The client is gone before the file is read, so the checks below see only what reached
        // the disk.
        TGlobalClient client;
        SignIn(client, 10001, "test01", true, lsBusy);
        SignIn(client, 10002, "test02", false);
        ASSERT_EQ(client.LocalUserManager()->Count(), 2);
        EXPECT_EQ(client.LocalUserManager()->LocalUsers(0)->UserId(), 10002);
    }
    const QString file = TLocalUserManager::FileName();
    QString lint;
    EXPECT_TRUE(XmlLintAccepts(file, &lint)) << lint.toStdString();
    const QByteArray bytes = ReadAll(file);
    // The password is searched for in both forms it could leak in: as UTF-8 and as the raw
    // two-byte units a QString holds.
    for (const QByteArray &plain :
         {Secret.toUtf8(),
          QByteArray(reinterpret_cast<const char *>(Secret.utf16()), Secret.size() * 2)})
        EXPECT_FALSE(bytes.contains(plain));
    const auto root = LoadXmlFile(file);
    ASSERT_EQ(root->ChildCount(), 2);
    const QString remembered = root->Child(1)->FindChild(u"Password")->Text();
    // 32 hex digits are 16 bytes, one AES block, so the stored text must consist of whole blocks.
    EXPECT_TRUE(QRegularExpression("^([0-9A-F]{32})+$").match(remembered).hasMatch())
        << remembered.toStdString();
    // A password that is not to be remembered leaves an empty element, not a missing one.
    EXPECT_EQ(root->Child(0)->FindChild(u"Password")->Text(), "");
    EXPECT_EQ(root->Child(1)->FindChild(u"LoginStatus")->Text(), "Busy");
    // The root is stored relative to a placeholder for the program folder; loading expands it
    // again, as the second manager shows below.
    EXPECT_EQ(root->Child(1)->FindChild(u"UserRoot")->Text(), "%AppRoot%Users/10001");
    QStringList names;
    for (int i = 0; i < root->Child(0)->ChildCount(); ++i)
        names << root->Child(0)->Child(i)->Name();
    EXPECT_EQ(names, (QStringList{"LoginName", "Password", "LoginStatus", "RememberPWD",
                                  "AutoLogin", "UserId", "UserName", "NickName", "ActualName",
                                  "FaceFile", "UserRoot", "Sex"}));

    // This manager has no client and knows the accounts from the file alone.
    TLocalUserManager manager(nullptr);
    manager.LoadLocalUsers();
    ASSERT_EQ(manager.Count(), 2);
    const TLocalUser &first = *manager.LocalUsers(0);
    EXPECT_EQ(first.UserId(), 10002);
    EXPECT_EQ(first.Password(), "");
    EXPECT_FALSE(first.RememberPWD());
    const TLocalUser &second = *manager.LocalUsers(1);
    EXPECT_EQ(second.Password(), Secret);
    EXPECT_TRUE(second.RememberPWD());
    EXPECT_EQ(second.LoginStatus(), lsBusy);
    EXPECT_EQ(second.NickName(), "test01-nick");
    EXPECT_EQ(second.GetShowTrueName(), "林小明(test01)");
    EXPECT_EQ(second.UserRoot(), TGlobalClient::GetAppPath() + "Users/10001");
    // The captured lines cover both sign-ins and the reload, and none may show the password in
    // plain text.
    for (const QString &line : output.Lines)
        EXPECT_FALSE(line.contains(Secret)) << line.toStdString();
}

TEST(LocalUsers, ThePasswordKeyIsASettingWithTheBuiltInDefault)
{
    FreshHome home;
    // Nothing has been saved in this fresh home yet, so the setting must fall back to the default.
    EXPECT_EQ(TLocalUserManager::PasswordKeySetting(),
              TLocalUserManager::DefaultPasswordKeyText());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$")
                    .match(TLocalUserManager::DefaultPasswordKeyText())
                    .hasMatch());
    {
        TGlobalClient client;
        SignIn(client, 10001, "test01", true);
    }
    const QString stored =
        LoadXmlFile(TLocalUserManager::FileName())->Child(0)->FindChild(u"Password")->Text();
    EXPECT_EQ(AESDecryptString(stored, TLocalUserManager::DefaultPasswordKeyText()), Secret);

    // The file stays enciphered with the default key while the setting names another one, so this
    // load deciphers with the wrong key.
    TLocalUserManager::SetPasswordKeySetting("00112233445566778899AABBCCDDEEFF");
    TLocalUserManager other(nullptr);
    other.LoadLocalUsers();
    // The default returns before the first ASSERT, which could otherwise leave the test with the
    // other key still set.
    TLocalUserManager::SetPasswordKeySetting(TLocalUserManager::DefaultPasswordKeyText());
    // A wrong key does not cost the entry: the stored text is still well-formed, so the account
    // loads and only its password differs.
    ASSERT_EQ(other.Count(), 1);
    EXPECT_NE(other.LocalUsers(0)->Password(), Secret);
}

TEST(LocalUsers, ADamagedEntryIsSkippedAndTheLaterOnesSurvive)
{
    FreshHome home;
    const QString good = AESEncryptString("pw", TLocalUserManager::DefaultPasswordKeyText());
    // Eight entries, of which 2, 3, 4 and 0 are dropped. Cutting to 30 digits leaves 15 bytes, one
    // short of an AES block. The last entry has its element renamed in both tags, showing that the
    // name of an entry's element does not matter.
    WriteText(TLocalUserManager::FileName(),
              "<LocalUsers>" + Item("1", "", "/somewhere/1", "busy")
                  + Item("2", "", "/r/2", "Online", false) + // no FaceFile: dropped
                  Item("3", "NOT-HEX", "/r/3") +             // undecipherable: dropped
                  Item("4", good.left(30), "/r/4") +         // cut short: dropped
                  Item("0", "", "") +                        // no root, no id: dropped
                  Item("6", good, "", "Push") +              // root from the id
                  Item("abc", "", "%APPROOT%x", "weird") +   // id 0, root kept
                  Item("8", "", "/r/8").replace("Item>", "Anything>") + "</LocalUsers>");
    OutputCapture output;
    TLocalUserManager manager(nullptr);
    manager.LoadLocalUsers();
    // The survivors keep their order in the file: 1, 6, abc and 8.
    ASSERT_EQ(manager.Count(), 4);
    EXPECT_EQ(manager.LocalUsers(0)->UserId(), 1);
    // The status is read without regard to case, so busy counts as Busy; Push and weird both end
    // as offline.
    EXPECT_EQ(manager.LocalUsers(0)->LoginStatus(), lsBusy);
    EXPECT_TRUE(manager.LocalUsers(0)->RememberPWD());
    EXPECT_TRUE(manager.LocalUsers(0)->AutoLogin());
    EXPECT_EQ(manager.LocalUsers(0)->UserRoot(), "/somewhere/1");
    EXPECT_EQ(manager.LocalUsers(1)->UserId(), 6);
    EXPECT_EQ(manager.LocalUsers(1)->Password(), "pw");
    EXPECT_EQ(manager.LocalUsers(1)->LoginStatus(), lsOffline);
    // An empty root is rebuilt from the user id, which is why entry 0, with neither, could not be
    // kept.
    EXPECT_EQ(manager.LocalUsers(1)->UserRoot(), TGlobalClient::GetAppPath() + "Users/6");
    EXPECT_EQ(manager.LocalUsers(2)->UserId(), 0);
    EXPECT_EQ(manager.LocalUsers(2)->LoginStatus(), lsOffline);
    // The placeholder is also recognised in capitals, and an id that is no number becomes 0
    // without costing an entry that has a root.
    EXPECT_EQ(manager.LocalUsers(2)->UserRoot(), TGlobalClient::GetAppPath() + "x");
    EXPECT_EQ(manager.LocalUsers(3)->UserId(), 8);
    // Reports about dropped entries must not repeat the stored password text, not even a damaged
    // one.
    for (const QString &line : output.Lines) {
        EXPECT_FALSE(line.contains("NOT-HEX")) << line.toStdString();
        EXPECT_FALSE(line.contains(good.left(30))) << line.toStdString();
    }

    // A file that is no XML at all leaves the list empty.
    WriteText(TLocalUserManager::FileName(), "<LocalUsers><Item>");
    // The manager still holds four entries from the first load, so a count of zero shows that a
    // failed load does not keep the old list.
    manager.LoadLocalUsers();
    EXPECT_EQ(manager.Count(), 0);
}

TEST(LocalUsers, SigningInAgainMovesTheAccountFirstAndItsRootStands)
{
    FreshHome home;
    // The file has to exist before the client is created, because the client loads the remembered
    // accounts while it is being constructed.
    WriteText(TLocalUserManager::FileName(),
              "<LocalUsers>" + Item("10001", "", "/elsewhere/mine") + "</LocalUsers>");
    TGlobalClient client;
    ASSERT_EQ(client.LocalUserManager()->Count(), 1);
    SignIn(client, 10002, "test02", false);
    // Account 10001 stands second after the previous sign-in and must move to the front without
    // leaving a duplicate, hence the count of two below.
    SignIn(client, 10001, "test01", false);
    // The remembered root overrides the default one for the session.
    EXPECT_EQ(client.CurrentUser()->GetUserPath(), "/elsewhere/mine");
    EXPECT_EQ(client.Config()->UserConfigFileName(), "/elsewhere/mine/Config.xml");
    TLocalUserManager reread(nullptr);
    reread.LoadLocalUsers();
    ASSERT_EQ(reread.Count(), 2);
    EXPECT_EQ(reread.LocalUsers(0)->UserId(), 10001);
    // The file had n10001 as the login name, so the sign-in refreshes the entry's data while its
    // root stays.
    EXPECT_EQ(reread.LocalUsers(0)->LoginName(), "test01");
    EXPECT_EQ(reread.LocalUsers(1)->UserId(), 10002);
    EXPECT_EQ(reread.LocalUsers(1)->UserRoot(), TGlobalClient::GetAppPath() + "Users/10002");
}

TEST(LocalUsers, DeletingRemovesOnlyARememberedAccount)
{
    FreshHome home;
    TGlobalClient client;
    SignIn(client, 10001, "test01", false);
    SignIn(client, 10002, "test02", false);
    TLocalUserManager &manager = *client.LocalUserManager();
    const QByteArray before = ReadAll(TLocalUserManager::FileName());
    // With the file read-only, an ordinary user could not open it for writing. Deleting an unknown
    // id must still succeed and leave the bytes alone, since there is nothing to save.
    QFile::setPermissions(TLocalUserManager::FileName(), QFile::ReadOwner);
    EXPECT_TRUE(manager.DeleteLocalUser(424242).Ok());
    EXPECT_EQ(ReadAll(TLocalUserManager::FileName()), before);
    // The next deletion does change the list, so the file must be writable again first.
    QFile::setPermissions(TLocalUserManager::FileName(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(manager.DeleteLocalUser(10002).Ok());
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.FindLocalUser(10002), nullptr);
    // Loading the file anew proves that the deletion was saved and not only made in memory.
    TLocalUserManager reread(nullptr);
    reread.LoadLocalUsers();
    ASSERT_EQ(reread.Count(), 1);
    EXPECT_EQ(reread.LocalUsers(0)->UserId(), 10001);
}

TEST(LocalUsers, AReplyWithoutTheUserNodesChangesNothing)
{
    FreshHome home;
    TGlobalClient client;
    TBitDocument reply;
    FillLoginReply(reply);
    // One missing node is enough for the whole reply to be ignored: no account is added and no
    // file is created.
    RemoveReplyNode(reply, "userdata_facefile");
    client.LocalUserManager()->InitWhenLoginSuccess(&reply);
    EXPECT_EQ(client.LocalUserManager()->Count(), 0);
    EXPECT_FALSE(QFile::exists(TLocalUserManager::FileName()));
}
