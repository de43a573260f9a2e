// The browser components: the HTML box's handshake and page, and the unit's conversions.
#include "PageProbe.h"

#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "common/Until.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

TEST(WebBrowser, ColorToHtmlString)
{
    // The lowest byte is red: 0x563412 holds red 12, green 34 and blue 56, which HTML writes in
    // the opposite order.
    EXPECT_EQ(ColorToHtmlString(0x563412), QStringLiteral("#123456"));
    EXPECT_EQ(ColorToHtmlString(0xFFFFFF), QStringLiteral("#FFFFFF"));
    EXPECT_EQ(ColorToHtmlString(0x0000FF), QStringLiteral("#FF0000"));
    EXPECT_EQ(ColorToHtmlString(0), QStringLiteral("#000000"));
    // A system colour (high byte set): digits 5-6, 3-4 and 1-2 of its eight.
    EXPECT_EQ(ColorToHtmlString(0xFF000005u), QStringLiteral("#0000FF"));
}

TEST(WebBrowser, ReplaceInWideText)
{
    struct Case {
        QString Text, Old, New;
        bool IgnoreCase, All;
        QString Expected;
    };
    // The last row shows that the search runs from the left and goes on after each match: "aaa"
    // gives "b" for its first two letters and keeps the third.
    const Case cases[] = {
        {"a/b/c", "/", "\\", false, true, "a\\b\\c"},
        {"a/b/c", "/", "\\", false, false, "a\\b/c"},
        {"AbAb", "ab", "x", true, true, "xx"},
        {"AbAb", "ab", "x", false, true, "AbAb"},
        {"", "a", "b", false, true, ""},
        {"aaa", "aa", "b", false, true, "ba"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReplaceInWideText(c.Text, c.Old, c.New, c.IgnoreCase, c.All), c.Expected)
            << c.Text.toStdString();
}

TEST(WebBrowser, UrlToFilePath)
{
    // The flag turns slashes into backslashes. An address that is not a file comes back unchanged.
    EXPECT_EQ(URLToFilePath(QStringLiteral("file:///tmp/a%20b/c.txt"), false),
              QStringLiteral("/tmp/a b/c.txt"));
    EXPECT_EQ(URLToFilePath(QStringLiteral("file:///tmp/a/c.txt"), true),
              QStringLiteral("\\tmp\\a\\c.txt"));
    EXPECT_EQ(URLToFilePath(QStringLiteral("http://example.org/x"), false),
              QStringLiteral("http://example.org/x"));
}

TEST(WebBrowser, BoxLoadsItsPageOnceAndOpensPictures)
{
    QList<QUrl> opened;
    // This opener and the viewer hook below outlive the test but capture its local lists, so both
    // are cleared at the end.
    ExternalUrlOpener = [&](const QUrl &AUrl) { opened.append(AUrl); };
    QStringList viewed;
    TRyDcefWebBrowserBox::OpenImageViewer = [&](const QString &AFile) { viewed.append(AFile); };

    TRyDcefWebBrowserBox box;
    box.SetBackgroundColor(0x563412);
    box.show();
    // The spies must exist before InitWebBrowser, since a spy counts only signals sent after its
    // creation.
    QSignalSpy ready(&box, &TRyDcefWebBrowserBox::OnInitWebBrowser);
    QSignalSpy loads(box.WebBrowser(), &QWebEngineView::loadStarted);
    box.InitWebBrowser();
    // The second call comes before the event loop has run for the first; it must not start another
    // load, which the count of loadStarted checks.
    box.InitWebBrowser();
    ASSERT_TRUE(Until([&] { return ready.count() == 1; }));
    EXPECT_TRUE(box.HasInitWebBrowser());
    EXPECT_EQ(loads.count(), 1);
    QWebEnginePage *page = box.WebBrowser()->page();
    EXPECT_TRUE(WaitForPage(
        page,
        QStringLiteral("getComputedStyle(document.body).backgroundColor == 'rgb(18, 52, 86)'")));

    // A picture the window wrote opens in the viewer; an outside link in the browser; the
    // box's page stays.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    // FileToUrl can name only files below a root, so the folder needs one before the picture is
    // passed to the page.
    TLocalScheme::Instance().SetRoot(QStringLiteral("boxtest"), dir.path());
    // Only a served address names a file; a file address is no picture of the box.
    box.CallPage(QStringLiteral("openPicture"),
                 QUrl::fromLocalFile(picture).toString(QUrl::FullyEncoded));
    box.CallPage(QStringLiteral("openPicture"), TLocalScheme::Instance().FileToUrl(picture));
    Evaluate(page, QStringLiteral("var a = document.createElement('a');"
                                  "a.href = 'http://example.org/'; document.body.appendChild(a);"
                                  "a.click(); true"));
    // The page answers asynchronously, so both lists are waited for; the assertion also keeps
    // at(0) from reading an empty list.
    ASSERT_TRUE(Until([&] { return viewed.size() == 1 && opened.size() == 1; }));
    EXPECT_EQ(viewed.at(0), picture);
    EXPECT_EQ(opened.at(0), QUrl(QStringLiteral("http://example.org/")));
    EXPECT_EQ(page->url(), QUrl(QStringLiteral("local://view/box.html")));
    // A mark on the old document. The reload drops it, so the wait below can't be met by the old
    // page, which is already initialised.
    Evaluate(page, QStringLiteral("window.before = 1; true"));
    box.WebBrowser()->reload();
    // The reloaded page has its settings again (the nonce its links carry).
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("typeof before == 'undefined' && "
                                         "typeof tolva == 'object' && tolva.initialised()")));
    // A reload sets the page up again without announcing the box as ready a second time.
    EXPECT_EQ(ready.count(), 1);
    // The reloaded page's links work.
    box.CallPage(QStringLiteral("openPicture"), TLocalScheme::Instance().FileToUrl(picture));
    ASSERT_TRUE(Until([&] { return viewed.size() == 2; }));
    ExternalUrlOpener = nullptr;
    TRyDcefWebBrowserBox::OpenImageViewer = nullptr;
    // The shared scheme would otherwise keep a root whose temporary folder is deleted when the
    // test returns.
    TLocalScheme::Instance().SetRoot(QStringLiteral("boxtest"), QString());
}
