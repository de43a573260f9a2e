// The notes of the signed-in account's mobile devices: the server's hook plays the mobile
// client; the toast routine of the dialog wizard is recorded, its script run against a
// stand-in page, and the own contact entry, its group's online count and the notices that
// follow are checked in their order.
#include "common/NoticeRecorder.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "chatview/LocalScheme.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/DeviceNotices.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "directory/Contacts.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/MobileNotes.h"

#include <QDir>
#include <QJSEngine>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// What the toast's page holds after the script ran: each div's markup and style, in order.
struct TPage {
    // Both lists gain one entry per appended element, so Html[i] and Styles[i] describe the same
    // block.
    QStringList Html;
    QStringList Styles;
    // Stays empty when the script ran to its end. Otherwise it holds the exception text, which the
    // tests print when they fail.
    QString Error;
};

TPage RunInPage(const QString &AScript)
{
    QJSEngine engine;
    engine.evaluate(
        QStringLiteral("var page = {html: [], styles: []};"
                       "var document = {"
                       "  createElement: function(tag) {"
                       "    return {tag: tag, setAttribute: function(n, v) { this[n] = v; }};"
                       "  },"
                       "  body: {appendChild: function(e) {"
                       "    page.html.push(e.innerHTML); page.styles.push(e.style);"
                       "  }}"
                       "};"));
    TPage page;
    const QJSValue result = engine.evaluate(AScript);
    if (result.isError())
        page.Error = result.toString();
    // Read even after an error: blocks appended before the exception still count, so callers check
    // Error before they trust the lists.
    page.Html = engine.evaluate(QStringLiteral("page.html")).toVariant().toStringList();
    page.Styles = engine.evaluate(QStringLiteral("page.styles")).toVariant().toStringList();
    return page;
}

// The address expected in the img tag, built from the image folder through the same local scheme
// rather than written out, because the folder depends on where the program runs.
QString Picture()
{
    return TLocalScheme::Instance().FileToUrl(
        QDir(TGlobalClient::GetAppPath_Images_WebBrowser())
            .filePath(QStringLiteral("MyDevice_large.png")));
}

TEST(MobileNote, TheScriptMakesTheTwoBlocksAndEscapesTheName)
{
    // The name mixes characters special to HTML (angle brackets, both quotes) with those special
    // to a script string (quotes, backslash), so leaving out either layer of escaping changes the
    // markup or breaks the script.
    const QString name = QStringLiteral("张伟<script>alert(\"x\")</script>'\\\"(test01)");
    const TMobileNote note = MakeMobileNote(3, true, name);
    EXPECT_EQ(note.Title, QStringLiteral("从iphone上线"));
    const TPage page = RunInPage(note.Script);
    ASSERT_TRUE(page.Error.isEmpty()) << page.Error.toStdString();
    ASSERT_EQ(page.Html.size(), 2);
    // Evaluating the script undoes the string escaping and leaves the HTML escaping. The single
    // backslash of the name therefore comes back single, while the quote after it is still &quot;.
    EXPECT_EQ(page.Html[0],
              QStringLiteral("<table><tr><td  rowspan='2'><img src='%1'></td>"
                             "<td valign='bottom'><font style='font-family:微软雅黑;"
                             "font-size:12pt;'>Tolva 从 iphone 登录</font></td></tr>"
                             "<tr><td valign='top'><font style='font-family:微软雅黑;"
                             "font-size:10pt;'>张伟&lt;script&gt;alert(&quot;x&quot;)"
                             "&lt;/script&gt;&#39;\\&quot;(test01)</font></td></tr></table>")
                  .arg(Picture()));
    EXPECT_EQ(page.Html[1], QStringLiteral("<a href='http://closeDeviceForm' "
                                           "style='text-decoration:none;'>知道了</a>"
                                           "&nbsp;&nbsp;"));
    EXPECT_EQ(page.Styles, QStringList({QStringLiteral("border-bottom: 1px solid #cfdbe2;"),
                                        QStringLiteral("text-align:right;font-family:微软雅黑;"
                                                       "font-size: 11px;")}));
}

TEST(MobileNote, LineBreaksInANameDoNotBreakTheScript)
{
    const TPage page = RunInPage(MakeMobileNote(4, false, QStringLiteral("a\nb\r\u2028c")).Script);
    ASSERT_TRUE(page.Error.isEmpty()) << page.Error.toStdString();
    ASSERT_EQ(page.Html.size(), 2);
    EXPECT_TRUE(page.Html[0].contains(QStringLiteral("a\nb\r\u2028c</font>")));
}

TEST(MobileNote, PathsKeepTheirBackslashesAndPicturesTakeTheAddressesThePageServes)
{
    // Each backslash is doubled without looking at its neighbours: one becomes two, and a pair
    // becomes four. A second pass would double them again, so a path must go through just once.
    EXPECT_EQ(EscapeBackslashes(QStringLiteral("C:\\程序\\a\\\\b")),
              QStringLiteral("C:\\\\程序\\\\a\\\\\\\\b"));
    // Any name of the program's picture folders, wide characters, spaces and quotes
    // included, becomes an address that ends no attribute and leads back to the file.
    const QString file = QDir(TGlobalClient::GetAppPath_Images_WebBrowser())
                             .filePath(QStringLiteral("图片 it's \"x\".png"));
    const QString address = PictureAddress(file);
    EXPECT_TRUE(address.startsWith(QStringLiteral("local://images/"))) << address.toStdString();
    for (const QChar c : {u'\'', u'"', u' ', u'\\', u'<'})
        EXPECT_FALSE(address.contains(c)) << address.toStdString();
    EXPECT_EQ(QUrl(address).path(QUrl::FullyDecoded),
              QStringLiteral("/WebBrowser/图片 it's \"x\".png"));
    // A file outside them has none.
    EXPECT_TRUE(PictureAddress(QStringLiteral("/etc/passwd")).isEmpty());
}

// Each device kind and direction: the toast's title and the line that names the device.
TEST(MobileNote, TitlesAndTextsByDeviceKind)
{
    struct Case {
        quint8 ClientType;
        bool Login;
        const char *Title;
        const char *Text;
    };
    // Types 3 and 5 give the iphone wording, 4 and 6 the Android one; 0, 1 and 7 fall to the
    // general wording. Each type is tried in one direction only.
    const Case cases[] = {
        {3, true, "从iphone上线", "Tolva 从 iphone 登录"},
        {5, false, "从iphone下线", "Tolva 从 iphone 退出"},
        {4, true, "从Android上线", "Tolva 从 Android 登录"},
        {6, false, "从Android下线", "Tolva 从 Android 退出"},
        {1, true, "从其他设备上线", "Tolva 从 其他设备 登录"},
        {0, false, "从其他设备下线", "Tolva 从 其他设备 退出"},
        {7, true, "从其他设备上线", "Tolva 从 其他设备 登录"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.ClientType));
        const TMobileNote note = MakeMobileNote(c.ClientType, c.Login, QStringLiteral("n"));
        EXPECT_EQ(note.Title, QString::fromUtf8(c.Title));
        // The closing tag is part of the search, so extra text after the expected words fails the
        // check.
        EXPECT_TRUE(note.Script.contains(QString::fromUtf8(c.Text) + QStringLiteral("</font>")));
    }
}

// The session signed in to tolva-server; the hook sends the pushes of a mobile client of
// the same account.
class MobileNotes : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the bindings and the recorder go before the Story
    // and Client they use, and the server goes last. Keep this order when adding members.
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    TGlobalClient Client;
    TDialogWizard Wizard;
    QStringList Story;
    // The own entry is read while the notice is being delivered, so each record shows what a
    // listener would find at that moment, for example "Client:DeviceLogin 0 1/4/3".
    NoticeRecorder Recorder{[this](const QString &AName, qint64 AFirst, qint64) {
        Story << AName + u' ' + QString::number(AFirst) + u' ' + OwnState();
    }};
    // The main window's subscriptions to the two pushes.
    TBindingEvent OnLogin{QStringLiteral("Server:MobileLogin"), [](TBindingEvent *ASender) {
                              HandleMobileNote(*ASender->Param1As<TBitDocument>(), true);
                          }};
    TBindingEvent OnLogout{QStringLiteral("Server:MobileLogout"), [](TBindingEvent *ASender) {
                               HandleMobileNote(*ASender->Param1As<TBitDocument>(), false);
                           }};

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        DialogWizard = &Wizard;
        // Takes the place of the real toast window and writes to the same Story as the notices,
        // which makes their relative order checkable. The script argument is ignored here.
        Wizard.Routines.OpenMobileHintForm = [this](const QString &ATitle, const QString &,
                                                    bool AAutoClose, int AWait) {
            Story << QStringLiteral("toast %1 %2 %3 %4")
                         .arg(ATitle, AAutoClose ? QStringLiteral("auto") : QStringLiteral("-"))
                         .arg(AWait)
                         .arg(OwnState());
        };
        // Of the client's notices, just these three enter Story; another one would not show up in
        // the expected lists.
        Recorder.ListenAll(Notices::DeviceLogin, Notices::DeviceLogout,
                           Notices::OnOtherUserLogout);
        PointAtServer(Client, Server.Port());
    }
    void TearDown() override
    {
        // Logout runs while the wizard pointer is still set. The pointer must then be cleared,
        // since Wizard dies with the fixture.
        Client.Logout();
        DialogWizard = nullptr;
    }

    // The own contact entry as "status/client type/online count of its group", or "none".
    QString OwnState()
    {
        // Checked first, so the current user and the contacts are not touched without a session.
        if (!Client.Logined())
            return QStringLiteral("none");
        // Held to the end of the function, because own and group point into the contact list.
        auto guard = Client.ContactManager()->Guard();
        TContactGroup *group = nullptr;
        // Fills group with the group where the contact was found; a null group later shows as a
        // count of -1.
        TContact *own = Client.ContactManager()->FindContact(
            QString::number(Client.CurrentUser()->UserId()), group, false);
        if (!own)
            return QStringLiteral("none");
        return QStringLiteral("%1/%2/%3")
            .arg(int(own->LoginStatus()))
            .arg(int(own->ClientType()))
            .arg(group ? group->OnlineCount() : -1);
    }

    // The hook's push for the signed-in user, waiting until the last notice of it is seen.
    void Mobile(qint32 AClientType, bool ALogin)
    {
        // The hook is called over a connection of its own, apart from the signed-in client's.
        RawClient hook(Server.Port());
        const qint32 code =
            hook.Code(MakeDocument(QStringLiteral("Test.MobileLogin"), [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))
                    ->SetValue(Client.CurrentUser()->UserId());
                TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("clienttype"))
                    ->SetValue(AClientType);
                TBitDocument::CreateNode<TBitNode_Bool32>(root, QStringLiteral("login"))
                    ->SetValue(ALogin);
            }));
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_EQ(code, 0);
        const QString last =
            ALogin ? QStringLiteral("Client:DeviceLogin") : QStringLiteral("Client:DeviceLogout");
        // Looks at the last entry alone, so calls within one test must alternate direction: after
        // a second login in a row, the first one's entry would end the wait at once.
        ASSERT_TRUE(WaitUntil([&] { return !Story.isEmpty() && Story.last().startsWith(last); }));
    }
};

TEST_F(MobileNotes, TheOwnEntryFollowsTheDeviceAndTheNoticesComeInOrder)
{
    ASSERT_TRUE(SignInAs(Client, QStringLiteral("test01")));
    const QString before = OwnState();
    ASSERT_TRUE(before.startsWith(QStringLiteral("0/"))) << before.toStdString();
    // The third field is the group's online count: "0/0/2" gives 2. The entry must start offline,
    // as the expected counts below rely on the login adding one.
    const int online = before.section(u'/', 2).toInt();

    Mobile(4, true);
    Mobile(5, false);
    // Each toast still shows the old state, so it comes before the entry changes; the notices come
    // after. With 2 online at first, the count goes to 3 at the login and back to 2 at the logout.
    // The logout also stores its own client type, so 4 becomes 5.
    EXPECT_EQ(Story, QStringList({
                         QStringLiteral("toast 从Android上线 auto 10 %1").arg(before),
                         QStringLiteral("Client:DeviceLogin 0 1/4/%1").arg(online + 1),
                         QStringLiteral("toast 从iphone下线 auto 10 1/4/%1").arg(online + 1),
                         QStringLiteral("Client:OnOtherUserLogout 10001 0/5/%1").arg(online),
                         QStringLiteral("Client:DeviceLogout 0 0/5/%1").arg(online),
                     }));
}

TEST_F(MobileNotes, AnAccountNotInItsOwnListStillGetsTheToastAndTheNotice)
{
    ASSERT_TRUE(SignInAs(Client, QStringLiteral("test02")));
    {
        TContactManager *contacts = Client.ContactManager();
        // The inner block releases this guard before OwnState takes its own and before the push
        // arrives.
        auto guard = contacts->Guard();
        const QString own = QString::number(Client.CurrentUser()->UserId());
        for (const auto &group : *contacts->Groups()) {
            // Repeats until the group no longer finds the account, so duplicates go too. The entry
            // is not used after Remove.
            while (TContact *entry = group->FindContact(own))
                group->ContactList()->Remove(entry);
        }
    }
    ASSERT_EQ(OwnState(), QStringLiteral("none"));
    Mobile(6, true);
    // Without an entry there is no state to update, yet the toast still precedes the notice.
    EXPECT_EQ(Story, QStringList({QStringLiteral("toast 从Android上线 auto 10 none"),
                                  QStringLiteral("Client:DeviceLogin 0 none")}));
}

TEST_F(MobileNotes, NothingHappensWhileSignedOut)
{
    TBitDocument push;
    push.SetName(QStringLiteral("Server:MobileLogin"));
    TBitDocument::CreateNode<TBitNode_UInt8>(push.Root(), QStringLiteral("ClientType"))
        ->SetValue(3);
    // The push goes straight to the handler in both directions, with no sign-in before it. Story
    // would catch a toast as well as a notice.
    HandleMobileNote(push, true);
    HandleMobileNote(push, false);
    EXPECT_TRUE(Story.isEmpty());
}

} // namespace
