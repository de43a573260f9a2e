// The visitor chat page of tolva-server in a real browser engine: a visitor opens it, writes,
// reads the receptionist's answer (its emotions as pictures with their names) and leaves, while
// test01 sees each step through the visitor manager's notices.
#include "common/FreshHome.h"
#include "common/PageScript.h"
#include "common/PointAtServer.h"
#include "common/TestServer.h"

#include "common/Until.h"
#include "core/BindingEvents.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "directory/WebVisitors.h"
#include "platform/UIDispatcher.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The text the page's script gives back, once it has run.
QString RunScript(QWebEnginePage &page, const QString &script)
{
    return RunPageScript(&page, script).toString();
}

} // namespace

TEST(VisitorPage, AVisitorInTheBrowserChatsWithTheReceptionist)
{
    FreshHome home;
    TestServer server{{"--demo"}};
    ASSERT_TRUE(server.Started());
    TGlobalClient client;
    PointAtServer(client, server.Port());
    bool signedIn = false;
    TBindingEvent onSuccess(QStringLiteral("Client:OnLoginSuccess"),
                            [&](TBindingEvent *) { signedIn = true; });
    client.LoginParams()->SetLoginName(QStringLiteral("test01"));
    client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
    client.LoginParams()->SetFetchUserData(true);
    client.Login();
    ASSERT_TRUE(Until([&] { return signedIn; }));

    TWebVisitor *visitor = nullptr;
    QStringList messages;
    bool ended = false;
    auto begin = OnBeginWebVisitorSession.Subscribe([&](TWebVisitor *v) { visitor = v; });
    auto message =
        OnMessageFormWebVisitor.Subscribe([&](TWebVisitorMessage *m) { messages << m->Content; });
    auto end = OnEndWebVisitorSession.Subscribe([&](TWebVisitor *) { ended = true; });

    QWebEngineView view;
    view.resize(480, 640);
    view.show();
    view.load(
        QUrl(QStringLiteral("http://127.0.0.1:%1/webvisitor").arg(server.ServicePort("http"))));
    ASSERT_TRUE(Until([&] { return visitor != nullptr; }));
    EXPECT_EQ(visitor->WebBrowser, "QtWebEngine");
    EXPECT_EQ(visitor->IsActive, 1);
    const qint32 id = visitor->VisitorID;
    // The page learns its visitor id from the same answer that started the visit.
    EXPECT_TRUE(Until([&] {
        return RunScript(*view.page(), "document.body.getAttribute('data-visitor')")
               == QString::number(id);
    }));

    // The visitor types and sends; the text is shown as text, never as markup.
    RunScript(*view.page(), "document.getElementById('text').value = '<b>网页</b>里的问候';"
                            "document.getElementById('form').requestSubmit(); 'sent'");
    ASSERT_TRUE(Until([&] { return !messages.isEmpty(); }));
    EXPECT_EQ(messages, QStringList({"<b>网页</b>里的问候"}));

    ASSERT_EQ(client.WebVisitorManager()->MessageToWebVisitor(id, QStringLiteral("r1"),
                                                              "您好！有什么可以帮您？", Now()),
              TSendResult::Sent);
    QString shown;
    ASSERT_TRUE(Until([&] {
        shown = RunScript(*view.page(), "document.getElementById('log').innerText");
        return shown.contains("您好！有什么可以帮您？");
    }));
    EXPECT_TRUE(shown.contains("<b>网页</b>里的问候"));
    EXPECT_EQ(RunScript(*view.page(), "String(document.querySelectorAll('#log b').length)"), "0");

    // An emotion sent from the program shows as the program draws it (its emoji, named for a
    // reader as the picker names it), never as the program's code; a code the program does not
    // know stays text, as the program shows it.
    ASSERT_EQ(
        client.WebVisitorManager()->MessageToWebVisitor(
            id, QStringLiteral("r2"), "[EM]thumbsup[/EM]ok好[em]SMILE[/em][EM]nosuch[/EM]", Now()),
        TSendResult::Sent);
    ASSERT_TRUE(Until([&] {
        shown = RunScript(*view.page(), "document.getElementById('log').innerText");
        return shown.contains("ok好");
    }));
    EXPECT_TRUE(shown.contains(QStringLiteral("\U0001F44Dok好\U0001F642[EM]nosuch[/EM]")))
        << qPrintable(shown);
    EXPECT_FALSE(shown.contains("[EM]thumbsup")) << qPrintable(shown);
    EXPECT_EQ(RunScript(*view.page(),
                        "Array.from(document.querySelectorAll('#log .emotion[role=img]'))"
                        ".map(function(e){return e.getAttribute('aria-label');}).join(',')"),
              QStringLiteral("赞,微笑"));

    // Leaving the page ends the visit.
    view.load(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(client.WebVisitorManager()->FindWebVisitor(id)->IsActive, 0);
    client.Logout();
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
