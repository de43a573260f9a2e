// The "local" scheme serves files of its roots only: never a path that leaves a root by
// "..", an absolute name, another root or a symbolic link.
#include "PageProbe.h"

#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "common/Until.h"
#include "core/Notices.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE returns from the function it stands in, so this helper must be void. A failed open
// is recorded as a test failure and skips the write, but the calling SetUp still goes on to its
// next step.
void Write(const QString &AFile, const QByteArray &ABytes = "data")
{
    // QFile::open creates a file but no folders, so the parent path has to exist first.
    QDir().mkpath(QFileInfo(AFile).path());
    QFile f(AFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ABytes);
}

// Each test gets a fresh tree: a served folder and, beside it, a folder that must stay out of
// reach. The scheme itself is one shared instance, so what SetUp registers under "t" and "skin"
// would outlast the test without TearDown.
class LocalScheme : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = dir.path() + QStringLiteral("/root");
        outside = dir.path() + QStringLiteral("/outside");
        Write(root + QStringLiteral("/a.png"));
        Write(root + QStringLiteral("/sub/图片 #1.png"));
        Write(outside + QStringLiteral("/secret.txt"));
        // Both links have existing targets and a path that lies inside the root by its text. A
        // refusal therefore has to come from following the link, not from a missing file.
        QFile::link(outside, root + QStringLiteral("/link_out"));
        QFile::link(outside + QStringLiteral("/secret.txt"), root + QStringLiteral("/file_out"));
        background = QImage(640, 400, QImage::Format_ARGB32_Premultiplied);
        background.fill(QColor(30, 60, 90));
        scheme.SetRoot(QStringLiteral("t"), root);
        scheme.SetImageRoot(QStringLiteral("skin"), background);
    }
    // The temporary folder goes with the fixture, while the scheme lives on; the null path and
    // null image replace what SetUp stored there.
    void TearDown() override
    {
        scheme.SetRoot(QStringLiteral("t"), QString());
        scheme.SetImageRoot(QStringLiteral("skin"), QImage());
    }

    QTemporaryDir dir;
    QString root, outside;
    QImage background;
    TLocalScheme &scheme = TLocalScheme::Instance();
};

} // namespace

TEST_F(LocalScheme, ServesOnlyFilesInsideItsRoots)
{
    struct Case {
        const char *Url;
        QString Expected;
    };
    // An empty Expected means refused. In the second row QUrl lowers the host "T" to "t", and the
    // escapes decode to the UTF-8 name, a space (%20) and "#" (%23); a bare "#" would start a
    // fragment and cut the path short. In the refused rows %2E is a dot, %5C a backslash and %2F a
    // slash.
    const Case cases[] = {
        {"local://t/a.png", root + QStringLiteral("/a.png")},
        {"local://T/sub/%E5%9B%BE%E7%89%87%20%231.png", root + QStringLiteral("/sub/图片 #1.png")},
        {"local://view/single.html", QStringLiteral(":/chatview/single.html")},
        // Leaving the root.
        {"local://t/../outside/secret.txt", {}},
        {"local://t/sub/../../outside/secret.txt", {}},
        {"local://t/%2E%2E/outside/secret.txt", {}},
        {"local://t/..%5Coutside%5Csecret.txt", {}},
        {"local://view/../root/a.png", {}},
        // Absolute names.
        {"local://t//etc/passwd", {}},
        {"local://t/%2Fetc%2Fpasswd", {}},
        {"local://t/C:/Windows/win.ini", {}},
        // Symbolic links that leave the root.
        {"local://t/link_out/secret.txt", {}},
        {"local://t/file_out", {}},
        // Other roots and forms.
        {"local://outside/secret.txt", {}},
        {"local://faces/../../../etc/passwd", {}},
        {"local://skin/other.bmp", {}},
        {"local://view/none.html", {}},
        {"local://t/", {}},
        {"local://t/sub", {}},
        {"local://t/a.png%00.txt", {}},
        {"local://user@t/a.png", {}},
        {"local://t:99/a.png", {}},
        {"file:///etc/passwd", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scheme.Resolve(QUrl(QString::fromUtf8(c.Url))), c.Expected) << c.Url;
    // A picture held in memory answers its root's own address only.
    EXPECT_EQ(scheme.ResolveImage(QUrl(QStringLiteral("local://skin/"))).cacheKey(),
              background.cacheKey());
    for (const char *other : {"local://skin/other.bmp", "local://user@skin/", "local://skin:9/",
                              "local://t/a.png", "local://view/"})
        EXPECT_TRUE(scheme.ResolveImage(QUrl(QString::fromUtf8(other))).isNull()) << other;
}

TEST_F(LocalScheme, FileAddressesRoundTrip)
{
    // The space, the "#" and the non-ASCII letters must all be escaped by FileToUrl, or the
    // address would not lead back to this file.
    const QString file = root + QStringLiteral("/sub/图片 #1.png");
    const QString url = scheme.FileToUrl(file);
    EXPECT_TRUE(url.startsWith(QStringLiteral("local://t/sub/"))) << url.toStdString();
    EXPECT_EQ(scheme.Resolve(QUrl(url)), file);
    EXPECT_EQ(URLToFilePath(url, false), file);
    EXPECT_EQ(scheme.FileToUrl(outside + QStringLiteral("/secret.txt")), QString());
    // This path begins with the root's own text, so a plain prefix comparison would accept it;
    // only resolving ".." shows that it leaves.
    EXPECT_EQ(scheme.FileToUrl(root + QStringLiteral("/../outside/secret.txt")), QString());
}

// The same rules hold in a real page: an allowed picture loads, the others fail.
TEST_F(LocalScheme, APageLoadsAllowedPicturesOnly)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(root + QStringLiteral("/ok.png"));
    image.save(outside + QStringLiteral("/no.png"));
    TRyDcefWebBrowser browser;
    browser.show();
    bool loaded = false;
    QObject::connect(&browser, &QWebEngineView::loadFinished, [&] { loaded = true; });
    browser.load(QUrl(QStringLiteral("local://view/single.html")));
    ASSERT_TRUE(Until([&] { return loaded; }));
    // The pictures load in any order: the results are read back in the order of the list.
    Evaluate(browser.page(),
             QStringLiteral(
                 "window.sources = ['local://t/ok.png', 'local://t/../outside/no.png',"
                 " 'local://t/link_out/no.png', 'local://t//%1/no.png', 'local://skin/'];"
                 " window.results = {};"
                 "sources.forEach(function (src) {"
                 "  var i = new Image(); i.onload = function () { results[src] = 'ok'; };"
                 "  i.onerror = function () { results[src] = 'failed'; }; i.src = src; }); true")
                 .arg(outside.mid(1)));
    // The five addresses differ and each writes one key, on success or on failure, so five keys
    // mean that every picture has finished.
    ASSERT_TRUE(WaitForPage(browser.page(), QStringLiteral("Object.keys(results).length == 5")));
    EXPECT_EQ(Evaluate(browser.page(),
                       QStringLiteral("sources.map(function (s) { return results[s]; }).join()"))
                  .toString(),
              QStringLiteral("ok,failed,failed,failed,ok"));
}

// The user's folders are served from sign-in to sign-out only.
TEST_F(LocalScheme, SignOutWithdrawsTheUsersFolders)
{
    InstallLocalSchemeUserFolders();
    // All three folders are the same root, so a.png exists behind both addresses asked for below,
    // and an empty answer after the sign-out can't come from a missing file.
    scheme.SetUserFolders(root, root, root);
    const QUrl url(QStringLiteral("local://chatfiles/a.png"));
    EXPECT_EQ(scheme.Resolve(url), root + QStringLiteral("/a.png"));
    Notices::OnAfterLogout.Fire();
    EXPECT_EQ(scheme.Resolve(url), QString());
    EXPECT_EQ(scheme.Resolve(QUrl(QStringLiteral("local://received/a.png"))), QString());
}
