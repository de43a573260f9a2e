// The conversation view in a real page: the ready handshake, the queue of early entries, the
// layouts, the older-messages wheel rule, the page's links, its renderer process (shared, killed,
// fed broken pictures), and a screenshot of each layout.
#include "AttachmentFiles.h"
#include "ChatBoxFixture.h"
#include "PageProbe.h"

#include "UI/Palette.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "common/Until.h"
#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <csignal>

#include <sys/types.h>

namespace {

QWebEnginePage *Page(TRyDcefChatBox &ABox)
{
    return ABox.WebBrowser()->page();
}

void AddRecv(TRyDcefChatBox &ABox, const QString &AName, const QString &AText,
             const QByteArray &AId, const QString &AFace = QString())
{
    ABox.AddRecvMessage(AFace, AName, 7, QStringLiteral("user7"), QStringLiteral("10:02"), AId,
                        AText, QString(), false, QString(), false, false);
}

void AddSend(TRyDcefChatBox &ABox, const QString &AText, const QByteArray &AId)
{
    ABox.AddSendMessage(QString(), QStringLiteral("我"), 1, QStringLiteral("me"),
                        QStringLiteral("10:03"), AId, AText, QString(), false, QString(), false,
                        false);
}

QString EntryTexts(TRyDcefChatBox &ABox)
{
    return Evaluate(Page(ABox),
                    QStringLiteral(
                        "Array.from(document.querySelectorAll('.content_text, .record .text'))"
                        ".map(function (e) { return e.textContent; }).join('|')"))
        .toString();
}

// A face picture in the pack's extracted folder, served as "local://images/...".
QString MakeFace(const QString &AName, QColor AColor)
{
    const QString folder = AppPaths::Images() + QStringLiteral("/TestFaces");
    QDir().mkpath(folder);
    QImage image(72, 72, QImage::Format_ARGB32);
    image.fill(AColor);
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(34);
    p.setFont(font);
    p.drawText(image.rect(), Qt::AlignCenter, AName.left(1));
    p.end();
    const QString file = folder + u'/' + AName + QStringLiteral(".png");
    image.save(file);
    return file;
}

} // namespace

TEST(ChatBox, ReadyFiresOnceAndEarlyEntriesKeepTheirOrder)
{
    TRyDcefChatBox box;
    box.resize(400, 300);
    box.show();
    QSignalSpy ready(&box, &TRyDcefChatBox::OnInitWebBrowser);
    AddRecv(box, QStringLiteral("甲"), QStringLiteral("first"), "1");
    AddSend(box, QStringLiteral("second"), "2");
    AddRecv(box, QStringLiteral("甲"), QStringLiteral("third"), "3");
    EXPECT_EQ(box.DelayItemCount(), 3);
    box.InitWebBrowserGroup();
    // Any later initialisation does nothing: the group layout stays.
    box.InitWebBrowser();
    box.InitWebBrowserChatLogs();
    ASSERT_TRUE(Until([&] { return box.DelayItemCount() == 0; }));
    ASSERT_TRUE(WaitForPage(
        Page(box), QStringLiteral("document.querySelectorAll('.content_text').length == 3")));
    EXPECT_EQ(EntryTexts(box), QStringLiteral("first|second|third"));
    EXPECT_EQ(Evaluate(Page(box), QStringLiteral("tolva.layout")).toString(), "group");

    // Entries after ready go to the page at once, after the queued ones.
    AddSend(box, QStringLiteral("fourth"), "4");
    ASSERT_TRUE(WaitForPage(
        Page(box), QStringLiteral("document.querySelectorAll('.content_text').length == 4")));
    EXPECT_EQ(EntryTexts(box), QStringLiteral("first|second|third|fourth"));

    // A reload of the page gets the page's settings and its entries back; the notice stays
    // at one.
    Evaluate(Page(box), QStringLiteral("window.before = 1; true"));
    box.WebBrowser()->reload();
    ASSERT_TRUE(WaitForPage(
        Page(box), QStringLiteral("typeof before == 'undefined' && "
                                  "document.querySelectorAll('.content_text').length == 4")));
    EXPECT_EQ(EntryTexts(box), QStringLiteral("first|second|third|fourth"));
    EXPECT_EQ(ready.count(), 1);
}

TEST(ChatBox, AViewNeverInitialisedGetsTheOneToOneLayout)
{
    TRyDcefChatBox box;
    box.show();
    QSignalSpy ready(&box, &TRyDcefChatBox::OnInitWebBrowser);
    AddRecv(box, QStringLiteral("乙"), QStringLiteral("hello"), "9");
    ASSERT_TRUE(Until([&] { return ready.count() == 1 && box.DelayItemCount() == 0; }));
    EXPECT_EQ(box.Layout(), TRyDcefChatBox::hlSingle);
    EXPECT_EQ(Evaluate(Page(box), QStringLiteral("tolva.layout")).toString(), "single");
    ASSERT_TRUE(WaitForPage(
        Page(box), QStringLiteral("document.querySelectorAll('.content_text').length == 1")));
}

TEST(ChatBox, ClearEmptiesThePageButKeepsQueuedEntries)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    AddRecv(*box, QStringLiteral("甲"), QStringLiteral("old"), "1");
    ASSERT_TRUE(WaitForPage(
        Page(*box), QStringLiteral("document.querySelectorAll('.content_text').length == 1")));
    box->ClearChatItems();
    ASSERT_TRUE(WaitForPage(
        Page(*box), QStringLiteral("document.getElementById('id_body').childElementCount == 0")));

    // An entry that waits for the page (a view not ready yet) outlives a clear.
    TRyDcefChatBox waiting;
    waiting.show();
    QSignalSpy ready(&waiting, &TRyDcefChatBox::OnInitWebBrowser);
    AddRecv(waiting, QStringLiteral("甲"), QStringLiteral("queued"), "2");
    ASSERT_EQ(waiting.DelayItemCount(), 1);
    waiting.ClearChatItems();
    EXPECT_EQ(waiting.DelayItemCount(), 1);
    waiting.InitWebBrowser();
    ASSERT_TRUE(Until([&] { return ready.count() == 1 && waiting.DelayItemCount() == 0; }));
    ASSERT_TRUE(WaitForPage(
        Page(waiting), QStringLiteral("document.querySelectorAll('.content_text').length == 1")));
    EXPECT_EQ(EntryTexts(waiting), QStringLiteral("queued"));
}

// Three upward turns at the top within 200 ms click the older-messages link; two do not.
TEST(ChatBox, WheelRuleAsksForOlderMessagesOnTheThirdTurn)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Evaluate(page,
             QStringLiteral(
                 "window.moreClicks = 0;"
                 "var more = document.createElement('div'); more.id = 'addmorerecord';"
                 "var a = document.createElement('a'); a.textContent = 'more';"
                 "a.addEventListener('click', function (e) { e.preventDefault(); ++moreClicks; });"
                 "more.appendChild(a); document.body.insertBefore(more, document.body.firstChild);"
                 "window.turn = function () { document.body.dispatchEvent(new WheelEvent('wheel',"
                 " {deltaY: -120, bubbles: true})); }; true"));

    struct Case {
        int Turns;
        int Clicks;
    };
    for (const Case c : {Case{2, 0}, Case{3, 1}, Case{1, 1}, Case{4, 2}}) {
        Evaluate(page, QStringLiteral("for (var i = 0; i < %1; ++i) turn(); true").arg(c.Turns));
        // The rule's timers have run out once its count is back at 0.
        ASSERT_TRUE(WaitForPage(page, QStringLiteral("wheel.count == 0"))) << c.Turns;
        EXPECT_EQ(Evaluate(page, QStringLiteral("moreClicks")).toInt(), c.Clicks) << c.Turns;
    }
    // Downward turns never count.
    Evaluate(page, QStringLiteral("for (var i = 0; i < 5; ++i) document.body.dispatchEvent("
                                  "new WheelEvent('wheel', {deltaY: 120, bubbles: true})); true"));
    EXPECT_EQ(Evaluate(page, QStringLiteral("wheel.count")).toInt(), 0);
    EXPECT_EQ(Evaluate(page, QStringLiteral("moreClicks")).toInt(), 2);
}

// Whatever a peer sends stays text: the page gets it as JSON data, never as markup.
TEST(ChatBox, PeerTextStaysText)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Evaluate(page, QStringLiteral("window.hits = 0; true"));
    const QString nasty = QStringLiteral(
        "\"); hits++; (\"' </script><script>hits++</script><img src=x onerror=\"hits++\">"
        "\\\" \u2028 ${hits++} <a href=\"http://about-resendmsg/1\">x</a>");
    AddRecv(*box, nasty, nasty, "\"'<>", QStringLiteral("\"); hits++; //"));
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 1")));
    // The content's escaped quote reads as the quote that was typed; a line separator ends a
    // line.
    EXPECT_EQ(EntryTexts(*box), QString(nasty)
                                    .replace(QStringLiteral("\\\""), QStringLiteral("\""))
                                    .replace(QChar(0x2028), u'\n'));
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.querySelectorAll('.content_text img, "
                                            ".content_text a, body script').length"))
                  .toInt(),
              0);
    EXPECT_EQ(Evaluate(page, QStringLiteral("hits")).toInt(), 0);
}

TEST(ChatBox, ScreenshotOfEachLayout)
{
    const QString anna = MakeFace(QStringLiteral("Anna"), QColor(0x22, 0xA8, 0x61));
    const QString wang = MakeFace(QStringLiteral("王"), QColor(0x8B, 0x5C, 0xF6));
    const QString me = MakeFace(QStringLiteral("Me"), QColor(0x25, 0x63, 0xEB));
    {
        auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
        box->AddHtmlLine(QString());
        AddRecv(*box, QStringLiteral("王小明"),
                QStringLiteral("下午好！明天的评审会改到三点，可以吗？"), "1", wang);
        box->AddSendMessage(me, QStringLiteral("我"), 1, QStringLiteral("me"),
                            QStringLiteral("14:05"), "2",
                            QStringLiteral("可以，我把材料提前发给大家。"), QString(), false,
                            QString(), false, false);
        AddRecv(*box, QStringLiteral("王小明"),
                QStringLiteral("太好了。A longer line to show how a bubble wraps when someone "
                               "writes a whole paragraph in one message, as people do."),
                "3", wang);
        box->AddSendMessage(me, QStringLiteral("我"), 1, QStringLiteral("me"),
                            QStringLiteral("14:06"), "4", QStringLiteral("👍"), QString(), false,
                            QString(), false, false);
        ASSERT_TRUE(WaitForPage(
            Page(*box),
            QStringLiteral("document.querySelectorAll('.content_text').length == 4 && "
                           "Array.from(document.images).every(function (i) { return i.complete && "
                           "i.naturalWidth > 0; })")));
        Shot(*box, Page(*box), QStringLiteral("single"));
        const QImage image = Frame(*box);
        // The sent bubble is the accent colour somewhere on the right half.
        bool accent = false;
        for (int y = 0; y < image.height() && !accent; y += 2) {
            for (int x = image.width() / 2; x < image.width() && !accent; x += 2)
                accent = image.pixelColor(x, y) == QColor(0x25, 0x63, 0xEB);
        }
        EXPECT_TRUE(accent);
    }
    {
        auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserGroup);
        const struct {
            QString Face, Name, Text;
        } lines[] = {
            {anna, QStringLiteral("Anna Lindqvist"),
             QStringLiteral("Morning all — build is green again.")},
            {wang, QStringLiteral("王小明"), QStringLiteral("收到，谢谢！我下午发布测试版。")},
            {anna, QStringLiteral("Anna Lindqvist"),
             QStringLiteral("Great, ping me when it is up.")},
        };
        int id = 10;
        for (const auto &l : lines) {
            box->AddRecvMessageGroup(l.Face, l.Name, 7, QString(),
                                     QStringLiteral("09:1%1").arg(id % 10), QByteArray::number(id),
                                     l.Text, QString(), false, QString(), false);
            ++id;
        }
        box->AddSendMessage(me, QStringLiteral("我"), 1, QStringLiteral("me"),
                            QStringLiteral("09:20"), "20", QStringLiteral("好的 👌"), QString(),
                            false, QString(), false, false);
        ASSERT_TRUE(WaitForPage(
            Page(*box),
            QStringLiteral("document.querySelectorAll('.content_text').length == 4 && "
                           "Array.from(document.images).every(function (i) { return i.complete && "
                           "i.naturalWidth > 0; })")));
        Shot(*box, Page(*box), QStringLiteral("group"));
    }
    {
        auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserChatLogs);
        const struct {
            QString Name, Time, Text;
        } rows[] = {
            {QStringLiteral("王小明"), QStringLiteral("2026-12-11 09:12"),
             QStringLiteral("评审材料在共享文件夹里。")},
            {QStringLiteral("我"), QStringLiteral("2026-12-11 09:15"),
             QStringLiteral("收到，我看一下。")},
            {QStringLiteral("Anna Lindqvist"), QStringLiteral("2026-12-12 16:40"),
             QStringLiteral("Release notes are ready for review.")},
        };
        int id = 30;
        box->SetRecordMarks(TChatLinkAction::LoadMessageAround, QString());
        for (const auto &r : rows)
            box->AddRecvMessageRecord(r.Name, 7, QString(), r.Time, QByteArray::number(id++),
                                      r.Text, QString(), true, QString(), false, false);
        ASSERT_TRUE(WaitForPage(
            Page(*box), QStringLiteral("document.querySelectorAll('.record').length == 3")));
        // The hidden link of a row shows under the mouse.
        EXPECT_EQ(
            Evaluate(Page(*box),
                     QStringLiteral("addChatLogMessagesAround(document.getElementById('31'));"
                                    "document.getElementById('around_31').style.display"))
                .toString(),
            "inline");
        Shot(*box, Page(*box), QStringLiteral("history"));
    }
}

// The page takes the current theme: the dark surfaces, and the picture theme's background
// behind a transparent view.
TEST(ChatBox, PageFollowsTheSkin)
{
    SkinManager->SetInitialDir(ShippedSkinsDir());
    ASSERT_TRUE(SkinManager->Init());
    const auto &themes = SkinManager->ThemeList();
    ASSERT_EQ(themes.size(), size_t(3));
    SkinManager->ChangeSkinTheme(themes[1]->ThemeName());
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    EXPECT_TRUE(WaitForPage(
        page,
        QStringLiteral("getComputedStyle(document.body).backgroundColor == 'rgb(24, 26, 31)'")));
    AddRecv(*box, QStringLiteral("王小明"), QStringLiteral("晚上好，今天的版本已经发布。"), "1");
    AddSend(*box, QStringLiteral("Thanks — looks good on my side."), "2");
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 2")));
    Shot(*box, Page(*box), QStringLiteral("single-dark"));

    SkinManager->ChangeSkinTheme(themes[2]->ThemeName());
    box->ChangeBackground();
    EXPECT_TRUE(WaitForPage(
        page,
        QStringLiteral(
            "getComputedStyle(document.documentElement).getPropertyValue('--page').trim() == "
            "'#FFFFFF' && document.body.style.backgroundImage.indexOf('local://skin/') > 0")));
    Evaluate(
        page,
        QStringLiteral(
            "window.background = ''; var probe = new Image();"
            "probe.onload = function () { background = 'ok'; };"
            "probe.onerror = function () { background = 'failed'; };"
            "probe.src = JSON.parse(document.body.style.backgroundImage.slice(4, -1)); true"));
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("background != ''")));
    EXPECT_EQ(Evaluate(page, QStringLiteral("background")).toString(), "ok");
    // Received bubbles further down, where the picture has faded into the white page, stand
    // apart from it as the light theme's bubbles do (1.1:1), not white on white.
    for (int i = 3; i < 8; ++i)
        AddRecv(*box, QStringLiteral("王小明"), QStringLiteral("第 %1 条").arg(i),
                QByteArray::number(i));
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 7")));
    Shot(*box, Page(*box), QStringLiteral("single-picture"));
    const QVariantList bubble =
        Evaluate(page, QStringLiteral("var all = document.querySelectorAll('.content_text');"
                                      "var r = all[all.length - 1].getBoundingClientRect();"
                                      "[r.left, r.top, r.width, r.height, innerWidth]"))
            .toList();
    ASSERT_EQ(bubble.size(), 5);
    const QImage frame = Frame(*box);
    const double scale = frame.width() / bubble[4].toDouble();
    const double middle = (bubble[1].toDouble() + bubble[3].toDouble() / 2) * scale;
    const QColor fill = frame.pixelColor(int((bubble[0].toDouble() + 3) * scale), int(middle));
    const QColor beside = frame.pixelColor(int((bubble[0].toDouble() - 4) * scale), int(middle));
    EXPECT_GE(ContrastRatio(fill, beside), 1.1)
        << qPrintable(fill.name()) << " on " << qPrintable(beside.name());

    // The dark look with a picture of one's own: a received message reads on its plate.
    SkinManager->ChangeSkinTheme(themes[1]->ThemeName());
    QTemporaryDir folder;
    QImage light(640, 400, QImage::Format_RGB32);
    light.fill(QColor(0xF4, 0xF6, 0xF8));
    const QString pictureFile = folder.filePath(QStringLiteral("pale.png"));
    ASSERT_TRUE(light.save(pictureFile));
    ASSERT_TRUE(SkinManager->ChangeSkinBackground(pictureFile, false));
    box->ChangeBackground();
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.documentElement.classList.contains("
                                                 "'dark') && document.documentElement"
                                                 ".classList.contains('picture')")));
    const QStringList colours =
        Evaluate(page, QStringLiteral("var all = document.querySelectorAll('.content_text');"
                                      "var s = getComputedStyle(all[0]);"
                                      "[s.color, s.backgroundColor]"))
            .toStringList();
    ASSERT_EQ(colours.size(), 2);
    const auto rgb = [](const QString &ACss) {
        const QStringList parts =
            QString(ACss).remove(QRegularExpression(QStringLiteral("[^0-9.,]"))).split(u',');
        return parts.size() >= 3 ? QColor(parts[0].toInt(), parts[1].toInt(), parts[2].toInt())
                                 : QColor();
    };
    EXPECT_GE(ContrastRatio(rgb(colours[0]), rgb(colours[1])), 4.5)
        << qPrintable(colours.join(QStringLiteral(" on ")));
    Shot(*box, Page(*box), QStringLiteral("single-dark-picture"));
    SkinManager->ChangeToDefaultTheme();
}

// A page that is loaded again, by a reload or after its render process was killed, gets its
// settings and entries back, and its links work (the nonce is the page's again). The page
// renders in a process of its own, so the kill leaves this one running.
TEST(ChatBox, PageLivesThroughReloadsAndRendererKills)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    QSignalSpy resend(box.get(), &TRyDcefChatBox::OnResendMessage);
    QSignalSpy ready(box.get(), &TRyDcefChatBox::OnInitWebBrowser);
    QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
    AddRecv(*box, QStringLiteral("甲"), QStringLiteral("one"), "1");
    box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), QStringLiteral("10:03"),
                        "2", QStringLiteral("two"), QString(), false, QString(), true, false);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 2")));
    QSignalSpy menu(box.get(), &TRyDcefChatBox::OnPopupMenu);
    const auto again = [&](const std::function<void()> &AReload) {
        Evaluate(page, QStringLiteral("window.before = 1; true"));
        AReload();
        ASSERT_TRUE(WaitForPage(page, QStringLiteral("typeof before == 'undefined' && "
                                                     "document.getElementById('resendMsg2') "
                                                     "!= null")));
        EXPECT_EQ(EntryTexts(*box), QStringLiteral("one|two"));
        const qsizetype seen = menu.count();
        Evaluate(page, QStringLiteral("document.querySelector('.content_text').dispatchEvent("
                                      "new MouseEvent('contextmenu', {bubbles: true})); true"));
        ASSERT_TRUE(Until([&] { return menu.count() == seen + 1; }));
    };
    again([&] { box->WebBrowser()->reload(); });
    // A resend link clicked is disabled, and stays so in the page loaded after the kill.
    Evaluate(page, QStringLiteral("document.getElementById('resendMsg2').click(); true"));
    ASSERT_TRUE(Until([&] { return resend.count() == 1; }));
    const qint64 renderer = page->renderProcessPid();
    ASSERT_GT(renderer, 0);
    ASSERT_NE(renderer, QCoreApplication::applicationPid());
    again([&] {
        ASSERT_EQ(::kill(pid_t(renderer), SIGKILL), 0);
        ASSERT_TRUE(Until([&] { return ended.count() == 1; }));
    });
    ASSERT_EQ(ended.count(), 1);
    EXPECT_NE(ended.at(0).at(0).value<QWebEnginePage::RenderProcessTerminationStatus>(),
              QWebEnginePage::NormalTerminationStatus);
    EXPECT_GT(page->renderProcessPid(), 0);
    EXPECT_NE(page->renderProcessPid(), renderer);
    EXPECT_TRUE(Evaluate(page, QStringLiteral("document.getElementById('resendMsg2')"
                                              ".hasAttribute('data-disabled')"))
                    .toBool());
    EXPECT_EQ(ready.count(), 0);
}

// A link followed in the page starts a navigation that is refused and keeps the document: the
// page stays as it is, its entries neither lost nor written twice, in a view that loaded its
// own page and in one that took a page loaded ahead for it.
TEST(ChatBox, ALinkFollowedKeepsThePageAsItIs)
{
    for (int view = 0; view < 2; ++view) {
        SCOPED_TRACE(view);
        auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
        QWebEnginePage *page = Page(*box);
        QSignalSpy resend(box.get(), &TRyDcefChatBox::OnResendMessage);
        QSignalSpy loads(page, &QWebEnginePage::loadFinished);
        AddRecv(*box, QStringLiteral("甲"), QStringLiteral("one"), "1");
        box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), QStringLiteral("10:03"),
                            "2", QStringLiteral("two"), QString(), false, QString(), true, false);
        ASSERT_TRUE(
            WaitForPage(page, QStringLiteral("document.getElementById('resendMsg2') != null")));
        Evaluate(page, QStringLiteral("document.getElementById('resendMsg2').click(); true"));
        ASSERT_TRUE(Until([&] { return resend.count() == 1 && loads.count() >= 1; }));
        AddRecv(*box, QStringLiteral("甲"), QStringLiteral("three"), "3");
        ASSERT_TRUE(WaitForPage(
            page, QStringLiteral("document.querySelectorAll('.content_text').length >= 3")));
        EXPECT_EQ(EntryTexts(*box), QStringLiteral("one|two|three"));
        // The message's state stands once, below its bubble.
        EXPECT_EQ(Evaluate(page, QStringLiteral("document.querySelectorAll('#resendMsg2').length"))
                      .toInt(),
                  1);
    }
}

// On a busy machine the page may answer the view's question whether it is set up more slowly
// than the view's tick. A page loaded again (here with what came meanwhile waiting) still
// comes back: the view waits for its question's answer rather than asking anew each tick.
TEST(ChatBox, APageThatAnswersSlowlyComesBackAfterAReload)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    AddRecv(*box, QStringLiteral("甲"), QStringLiteral("one"), "1");
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 1")));
    // From its next load on, the page takes 250 ms over each answer.
    QWebEngineScript slow;
    slow.setName(QStringLiteral("slow"));
    slow.setInjectionPoint(QWebEngineScript::DocumentReady);
    slow.setWorldId(QWebEngineScript::MainWorld);
    slow.setSourceCode(QStringLiteral("(function () { var asked = tolva.initialised;"
                                      "  tolva.initialised = function () {"
                                      "    var end = Date.now() + 250; while (Date.now() < end) {}"
                                      "    return asked(); }; })();"));
    page->scripts().insert(slow);
    QSignalSpy started(page, &QWebEnginePage::loadStarted);
    page->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(Until([&] { return started.count() == 1; }));
    AddRecv(*box, QStringLiteral("甲"), QStringLiteral("two"), "2");
    EXPECT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 2")));
    EXPECT_EQ(EntryTexts(*box), QStringLiteral("one|two"));
}

// The program's pages are one site and share one renderer; an outside page (a web
// application's) never shares it.
TEST(ChatBox, OwnPagesShareOneRendererAndOutsidePagesKeepApart)
{
    auto first = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    auto second = ReadyBox(&TRyDcefChatBox::InitWebBrowserGroup);
    TRyDcefWebBrowserBox htmlBox;
    QSignalSpy boxReady(&htmlBox, &TRyDcefWebBrowserBox::OnInitWebBrowser);
    htmlBox.show();
    htmlBox.InitWebBrowser();
    ASSERT_TRUE(Until([&] { return boxReady.count() == 1; }));
    const qint64 own = Page(*first)->renderProcessPid();
    ASSERT_GT(own, 0);
    EXPECT_NE(own, QCoreApplication::applicationPid());
    EXPECT_EQ(Page(*second)->renderProcessPid(), own);
    EXPECT_EQ(htmlBox.WebBrowser()->page()->renderProcessPid(), own);

    TRyWebBrowser outside;
    QSignalSpy loaded(&outside, &QWebEngineView::loadFinished);
    outside.show();
    outside.Navigate(QUrl(QStringLiteral("about:blank")));
    ASSERT_TRUE(Until([&] { return loaded.count() >= 1; }));
    ASSERT_TRUE(Until([&] { return outside.page()->renderProcessPid() > 0; }));
    EXPECT_NE(outside.page()->renderProcessPid(), own);
    EXPECT_NE(outside.page()->renderProcessPid(), QCoreApplication::applicationPid());
}

// Pictures from a peer that are not what they say (cut short, absurd sizes, bytes of
// nothing) show as broken pictures: the page's process lives on and later entries appear.
TEST(ChatBox, MalformedPicturesLeaveTheViewWorking)
{
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const auto write = [&](const QString &AName, const QByteArray &ABytes) {
        QFile file(dir.filePath(AName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
        return file.fileName();
    };
    // A PNG header that claims 2^31-1 pixels a side and stops, a GIF whose image data is
    // noise, a JPEG cut after its start, and text named as a picture.
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d494844527fffffff7fffffff"
                                               "0806000000");
    QByteArray gif = QByteArray::fromHex("474946383961ffffffff800000000000ffffff2c00000000ff"
                                         "ffffff0008");
    gif += QByteArray(64, '\xff');
    const QList<QByteArray> bytes{png, gif, QByteArray::fromHex("ffd8ffe000104a464946"),
                                  QByteArray("not a picture")};
    const QStringList guids{GuidA, GuidB, GuidC,
                            QStringLiteral("{4E7A5BED-5FD4-44A5-BB6A-3349A6FFD75A}")};
    const QStringList kinds{QStringLiteral(".png"), QStringLiteral(".gif"), QStringLiteral(".jpg"),
                            QStringLiteral(".png")};
    QString content, pictures;
    for (int i = 0; i < bytes.size(); ++i) {
        const QString code =
            QStringLiteral("[Msg_Image]") + guids[i] + kinds[i] + QStringLiteral("[/Msg_Image]");
        content += code;
        pictures += (i ? QStringLiteral("\n") : QString()) + code + u'|'
                    + write(guids[i] + kinds[i], bytes[i]);
    }
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    QSignalSpy ended(page, &QWebEnginePage::renderProcessTerminated);
    box->AddRecvMessage(QString(), QStringLiteral("甲"), 7, QString(), QStringLiteral("10:00"),
                        "p1", content, QString(), false, pictures, false, false);
    AddRecv(*box, QStringLiteral("甲"), QStringLiteral("after"), "p2");
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('img.imageList').length == 4 && "
                             "Array.from(document.images).every(function (i) {"
                             " return i.complete; })")));
    EXPECT_TRUE(EntryTexts(*box).endsWith(QStringLiteral("|after")));
    EXPECT_EQ(ended.count(), 0);
    // The page still answers and takes new entries.
    AddSend(*box, QStringLiteral("still here"), "p3");
    EXPECT_TRUE(WaitForPage(page, QStringLiteral("document.body.textContent"
                                                 ".indexOf('still here') >= 0")));
    EXPECT_EQ(ended.count(), 0);
    Shot(*box, page, QStringLiteral("malformed-pictures"));
}

// Narrow views: bubbles and file cards shrink with the view and stay inside it.
TEST(ChatBox, NarrowViewsKeepCardsInside)
{
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    QFile file(dir.filePath(QStringLiteral("quarterly-report.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QString code = QStringLiteral("[Msg_File]quarterly-report.pdf[/Msg_File]");
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), "10:00", "1", code,
                        QString(), false, code + u'|' + file.fileName(), false, false);
    box->AddRecvMessage(QString(), QStringLiteral("甲"), 7, QString(), "10:01", "2", code,
                        QString(), false, code + u'|' + file.fileName(), false, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('.file-card').length == 2")));
    for (int width : {560, 300, 240}) {
        box->resize(width, 400);
        ASSERT_TRUE(WaitForPage(page, QStringLiteral("window.innerWidth == %1").arg(width)));
        EXPECT_EQ(
            Evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('.file-card, "
                                          ".content_text')).every(function (e) {"
                                          " var r = e.getBoundingClientRect();"
                                          " return r.left >= 0 && r.right <= "
                                          "document.documentElement.clientWidth; })"))
                .toBool(),
            true)
            << width;
    }
    TLocalScheme::Instance().SetUserFolders(QString(), QString(), QString());
}

// In the history list a long sender name gives way before the send time does.
TEST(ChatBox, HistoryRowsKeepTheTimeBesideLongNames)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserChatLogs);
    box->resize(400, 300);
    QWebEnginePage *page = Page(*box);
    box->AddRecvMessageRecord(QStringLiteral("非常长的名字").repeated(12), 7, QString(),
                              QStringLiteral("2026-12-11 09:12:45"), "1", QStringLiteral("hi"),
                              QString(), false, QString(), false, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('.record').length == 1 && "
                                         "window.innerWidth == 400")));
    EXPECT_EQ(
        Evaluate(page, QStringLiteral("var h = document.querySelector('.record .head')"
                                      ".getBoundingClientRect();"
                                      " var t = document.querySelector('.record .time')"
                                      ".getBoundingClientRect();"
                                      " t.width > 0 && t.left >= h.left && t.right <= h.right"))
            .toBool(),
        true);
}

// The pages carry no inline handlers (their content policy refuses them); the page's script
// keeps the browser's own menu away.
TEST(ChatBox, NoInlineHandlersAndNoBrowserMenu)
{
    for (auto init : {&TRyDcefChatBox::InitWebBrowser, &TRyDcefChatBox::InitWebBrowserGroup,
                      &TRyDcefChatBox::InitWebBrowserChatLogs}) {
        auto box = ReadyBox(init);
        QWebEnginePage *page = Page(*box);
        EXPECT_EQ(Evaluate(page, QStringLiteral(
                                     "Array.from(document.querySelectorAll('*')).filter("
                                     "function (e) { return Array.from(e.attributes).some("
                                     "function (a) { return /^on/i.test(a.name); }); }).length"))
                      .toInt(),
                  0);
        EXPECT_EQ(
            Evaluate(page, QStringLiteral("var ev = new MouseEvent('contextmenu', {bubbles: true,"
                                          " cancelable: true}); document.body.dispatchEvent(ev);"
                                          " ev.defaultPrevented"))
                .toBool(),
            true);
    }
}
