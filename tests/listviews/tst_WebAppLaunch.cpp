// Opening web applications of test01 against tolva-server: each login type fills the address
// (letter case of the placeholders ignored, values percent-encoded, the sign-in password
// replaced by the server's launch token), and the pages opened reach the server's echo page
// with the right method and parameters; a POST application is really posted by the relay
// page in a browser engine. Invalid addresses say so; the client's own browser's
// applications go to its window.
#include "SignedInListTest.h"

#include "UI/DesktopBrowser.h"
#include "UI/MessageBox.h"
#include "common/Until.h"
#include "core/GlobalClient.h"
#include "core/JSOLECLASS.h"
#include "directory/WebApps.h"
#include "listviews/WebAppLaunch.h"
#include "listviews/ZVS_WebApps.h"
#include "platform/UIDispatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEnginePage>

#include <httplib.h>

namespace {

const QString SignInPassword = QStringLiteral("tolva-demo");

class WebAppLaunchTest : public SignedInListTest {
protected:
    void SetUp() override
    {
        SignedInListTest::SetUp();
        ShotFolder = QStringLiteral("lists");
        ListCommands().OpenURL = [this](const QUrl &AUrl) { Urls << AUrl; };
        ListCommands().OpenWebAppBrowserForm = [this](int AId) {
            Opened << QStringLiteral("browser %1").arg(AId);
        };
        MakeView(QSize(280, 300));
        InitZVS_WebApps(View->ActivePage());
        gZVS_WebApps->InitWhenLoginSuccess();
        ShowPanel();
        Http =
            QStringLiteral("http://127.0.0.1:%1").arg(Server.ServicePort(QStringLiteral("http")));
    }

    TWebAppItem *App(const QString &AName)
    {
        auto guard = Client->WebAppManager()->Guard();
        for (const auto &app : *Client->WebAppManager()->WebApps())
            if (app->AppName() == AName)
                return app.get();
        return nullptr;
    }
    TZone *Row(const TWebAppItem *AApp)
    {
        TZoneList &categories = View->ActivePage()->Zones();
        for (int i = 0; i < categories.Count(); ++i)
            for (int c = 0; c < categories.Items(i)->ChildZones().Count(); ++c)
                if (categories.Items(i)->ChildZones().Items(c)->Data == AApp)
                    return categories.Items(i)->ChildZones().Items(c);
        return nullptr;
    }
    // What the echo page answered for an address opened.
    QJsonObject Echo(const QUrl &AUrl)
    {
        httplib::Client http("127.0.0.1", AUrl.port());
        // The address is encoded already.
        http.set_url_encode(false);
        const auto reply =
            http.Get(AUrl.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
                         .toStdString());
        if (!reply || reply->status != 200)
            return {};
        return PageJson(QString::fromStdString(reply->body));
    }
    static QJsonObject PageJson(QString AText)
    {
        const qsizetype from = AText.indexOf(u'{'), to = AText.lastIndexOf(u'}');
        if (from < 0 || to < from)
            return {};
        // The page's text, unescaped when it was read as HTML.
        AText = AText.mid(from, to - from + 1)
                    .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
                    .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
                    .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
                    .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        return QJsonDocument::fromJson(AText.toUtf8()).object();
    }
    // Opens the application and waits for the addresses it opens.
    QList<QUrl> Launch(TWebAppItem *AApp, int ACount = 1)
    {
        Urls.clear();
        gZVS_WebApps->OpenWebApp(AApp);
        EXPECT_TRUE(WaitUntil([&] { return Urls.size() >= ACount; }, std::chrono::seconds(5)));
        return Urls;
    }

    QString Http;
    QList<QUrl> Urls;
};

} // namespace

TEST_F(WebAppLaunchTest, EachLoginTypeFillsTheAddressAndNeverTheSignInPassword)
{
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    ASSERT_TRUE(portal);
    // Placeholders in any letter case; the timestamp's only with its double quote.
    portal->SetAppURL(Http
                      + QStringLiteral("/portal?user=[%username%]&pwd=[%PASSWORD%]"
                                       "&ts=[%Timestamp%\"]&raw=[%TIMESTAMP%]"));

    // Login type 0, from the list: the account and, for the password, the server's token.
    Urls.clear();
    DoubleClick(Row(portal));
    ASSERT_TRUE(WaitUntil([&] { return Urls.size() == 1; }, std::chrono::seconds(5)));
    const QUrlQuery own(Urls[0]);
    EXPECT_EQ(own.queryItemValue("user"), QStringLiteral("test01"));
    const QString token = own.queryItemValue("pwd");
    EXPECT_EQ(token.size(), 32);
    EXPECT_FALSE(Urls[0].toString().contains(SignInPassword));
    bool digits = false;
    own.queryItemValue("ts").toLongLong(&digits);
    EXPECT_TRUE(digits);
    EXPECT_EQ(own.queryItemValue("raw", QUrl::FullyDecoded), QStringLiteral("[%TIMESTAMP%]"));
    QJsonObject echo = Echo(Urls[0]);
    EXPECT_EQ(echo.value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(echo.value("path").toString(), QStringLiteral("/portal"));
    EXPECT_EQ(echo.value("tokenuser").toString(), QStringLiteral("test01"));

    // Type 1: the account and the application's own password, encoded as a value.
    portal->SetLoginType(waltCustomPassword);
    portal->SetPassword(QStringLiteral("p@ss word&1+中"));
    echo = Echo(Launch(portal).value(0));
    EXPECT_EQ(echo.value("query").toObject().value("user").toString(), QStringLiteral("test01"));
    EXPECT_EQ(echo.value("query").toObject().value("pwd").toString().toStdString(),
              "p@ss word&1+中");
    EXPECT_FALSE(echo.contains("tokenuser"));

    // Type 2: the application's own account too.
    portal->SetLoginType(waltCustomAccount);
    portal->SetUserName(QStringLiteral("zhang.w"));
    echo = Echo(Launch(portal).value(0));
    EXPECT_EQ(echo.value("query").toObject().value("user").toString(), QStringLiteral("zhang.w"));
}

TEST_F(WebAppLaunchTest, APostApplicationIsPostedThroughTheRelayPage)
{
    TWebAppItem *expense = App(QStringLiteral("报销平台"));
    ASSERT_TRUE(expense);
    // Whatever the login type, the post data carries the signed-in account.
    expense->SetLoginType(waltCustomAccount);
    expense->SetUserName(QStringLiteral("other"));
    const QList<QUrl> urls = Launch(expense, 2);
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].path(), QStringLiteral("/webapps/jspost.html"));
    EXPECT_EQ(urls[1].path(), QStringLiteral("/expense"));
    EXPECT_FALSE(urls[0].toString().contains(SignInPassword));

    QWebEnginePage page;
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished,
                     [&](bool) { loaded = page.url().path() == QStringLiteral("/expense"); });
    page.load(urls[0]);
    ASSERT_TRUE(Until([&] { return loaded; }));
    QString text;
    bool done = false;
    page.toPlainText([&](const QString &AText) {
        text = AText;
        done = true;
    });
    ASSERT_TRUE(Until([&] { return done; }));
    const QJsonObject echo = PageJson(text);
    EXPECT_EQ(echo.value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(echo.value("form").toObject().value("user").toString(), QStringLiteral("test01"));
    EXPECT_EQ(echo.value("form").toObject().value("pwd").toString().size(), 32);
    EXPECT_EQ(echo.value("tokenuser").toString(), QStringLiteral("test01"));
}

TEST_F(WebAppLaunchTest, TokensAreEncipheredAndOtherBrowsersAndBadAddressesAreHandled)
{
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    ASSERT_TRUE(portal && Client->JSOLECLASS());
    // The value after "token=" goes enciphered with the public list's pair, and the site
    // receives it as it is.
    const QString expected = Client->JSOLECLASS()->Encrypt(
        QStringLiteral("test01"), PublicWebAppCipher().Key, PublicWebAppCipher().IV);
    portal->SetAppURL(Http + QStringLiteral("/portal?token=[%USERNAME%]"));
    const QUrl token = Launch(portal).value(0);
    EXPECT_EQ(token.toString().toStdString(),
              (Http + QStringLiteral("/portal?token=") + expected).toStdString());
    EXPECT_EQ(Echo(token).value("query").toObject().value("token").toString(), expected);
    // A path segment named "tokens" before the parameter: the head ends one character after
    // the first "token", the value is what follows the first "token=".
    portal->SetAppURL(Http + QStringLiteral("/portal/tokens?token=[%USERNAME%]"));
    EXPECT_EQ(Launch(portal).value(0).toString().toStdString(),
              (Http + QStringLiteral("/portal/tokens") + expected).toStdString());

    // The client's own browser opens its window and nothing else.
    TWebAppItem *attendance = App(QStringLiteral("考勤系统"));
    ASSERT_TRUE(attendance);
    Urls.clear();
    gZVS_WebApps->OpenWebApp(attendance);
    EXPECT_EQ(Opened.last(), QStringLiteral("browser %1").arg(attendance->AppId()));
    EXPECT_TRUE(Urls.isEmpty());

    // An address that is no web address says so and opens nothing; HTTPS in capitals passes.
    QString shown;
    QTimer::singleShot(0, qApp, [&] {
        auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            shown = box->Text();
            box->SetModalResult(mrOK);
        }
    });
    portal->SetAppURL(QStringLiteral("ftp://example.com/[%USERNAME%]"));
    gZVS_WebApps->OpenWebApp(portal);
    EXPECT_EQ(shown, QStringLiteral("无效应用地址！"));
    EXPECT_TRUE(Urls.isEmpty());
    portal->SetAppURL(QStringLiteral("HTTPS://example.com/a"));
    EXPECT_EQ(Launch(portal).value(0).toString(), QStringLiteral("https://example.com/a"));
}

// A double-click on an application the desktop's browser opens, on a desktop that has no
// browser: the person is told so.
TEST_F(WebAppLaunchTest, WithoutADesktopBrowserADoubleClickSaysSo)
{
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    ASSERT_TRUE(portal);
    portal->SetAppURL(Http + QStringLiteral("/portal"));
    QList<QUrl> handed;
    const TDesktopUrlOpener saved = DesktopUrlOpener();
    DesktopUrlOpener() = [&](const QUrl &AUrl) {
        handed << AUrl;
        return false;
    };
    ListCommands().OpenURL = [](const QUrl &AUrl) { OpenInDesktopBrowser(AUrl); };
    TZone *row = Row(portal);
    ASSERT_TRUE(row);
    QString shown;
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [&, poll] {
        auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        shown = box->Text();
        box->SetModalResult(mrOK);
    });
    poll->start();
    DoubleClick(row);
    EXPECT_TRUE(WaitUntil([&] { return !shown.isEmpty(); }, std::chrono::seconds(10)));
    DesktopUrlOpener() = saved;
    EXPECT_EQ(handed.size(), 1);
    EXPECT_EQ(shown, QStringLiteral("没有找到可以打开网页的浏览器，请先安装浏览器！"));
}

int main(int argc, char **argv)
{
    // The browser engine runs as root only without its sandbox.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
