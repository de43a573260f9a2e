// The skins that ship with the program, as the build put them beside it: every theme loads
// with its style and preview, switching themes repaints the window backgrounds in that
// theme's surfaces, the application's skin folder is filled from them without losing the
// user's own pictures, and the toolkit gallery writes its shots.
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

bool Near(QRgb AActual, QColor AExpected, int ATolerance = 3)
{
    return qAbs(qRed(AActual) - AExpected.red()) <= ATolerance
           && qAbs(qGreen(AActual) - AExpected.green()) <= ATolerance
           && qAbs(qBlue(AActual) - AExpected.blue()) <= ATolerance;
}

} // namespace

TEST(ShippedSkins, EveryThemeLoadsAndPaintsItsSurfaces)
{
    TSkinManager manager;
    manager.SetInitialDir(ShippedSkinsDir());
    ASSERT_TRUE(manager.Init()) << qPrintable(ShippedSkinsDir());
    ASSERT_EQ(manager.ThemeList().size(), size_t(3));
    EXPECT_EQ(manager.CurrentTheme()->Style(), QStringLiteral("light.style"));
    for (const auto &theme : manager.ThemeList()) {
        EXPECT_FALSE(QImage(theme->GetPreviewImageFileName()).isNull())
            << qPrintable(theme->ThemeName());
        EXPECT_TRUE(QFileInfo(theme->GetStyleFileName()).isFile());
    }

    const struct {
        const char *Style;
        QColor Head;     // the main window's head, top left
        QColor Surface;  // its lists, below the head
        TColor HeadText; // the text colour the head asks for
    } themes[] = {{"light", QColor(0x25, 0x63, 0xEB), QColor(Qt::white), 0xFFFFFF},
                  {"dark", QColor(0x1F, 0x22, 0x29), QColor(0x18, 0x1A, 0x1F), 0xFFFFFF},
                  {"hills", QColor(0x3B, 0x5B, 0x9A), QColor(Qt::white), 0xFFFFFF}};
    for (size_t i = 0; i < std::size(themes); ++i) {
        const TThemeItem &theme = *manager.ThemeList()[i];
        manager.ChangeSkinTheme(theme.ThemeName());
        ASSERT_FALSE(manager.BackgroundSkin().MainMask.isNull()) << themes[i].Style;
        const QImage &main = manager.MainBackground();
        EXPECT_TRUE(Near(main.pixel(2, 2), themes[i].Head, 8)) << themes[i].Style;
        EXPECT_TRUE(Near(main.pixel(10, 400), themes[i].Surface)) << themes[i].Style;
        EXPECT_TRUE(Near(manager.NormalBackground().pixel(10, 300), themes[i].Surface))
            << themes[i].Style;
        EXPECT_EQ(manager.MainBackgroundTextColor(), themes[i].HeadText) << themes[i].Style;
    }
    // The picture theme takes the picture's average colour as its own.
    EXPECT_NE(manager.CurrentTheme()->Color(), manager.ThemeList()[2]->Color());
}

TEST(ShippedSkins, TheApplicationFolderIsFilledAndTheUsersPicturesStay)
{
    QTemporaryDir target;
    const QString own = target.filePath(QStringLiteral("Background/mine.png"));
    QDir().mkpath(target.filePath(QStringLiteral("Background")));
    QImage(4, 4, QImage::Format_RGB32).save(own);
    ASSERT_TRUE(InstallShippedSkins(ShippedSkinsDir(), target.path()));
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(target.filePath(QStringLiteral("Style/dark.style"))));

    // A file already there and newer than the shipped one is left alone.
    QFile themes(target.filePath(QStringLiteral("Themes.xml")));
    ASSERT_TRUE(themes.open(QIODevice::WriteOnly));
    themes.write("<Themes/>");
    themes.close();
    ASSERT_TRUE(InstallShippedSkins(ShippedSkinsDir(), target.path()));
    EXPECT_EQ(QFileInfo(themes).size(), 9);

    EXPECT_FALSE(InstallShippedSkins(target.filePath(QStringLiteral("none")), target.path()));
}

TEST(ShippedSkins, TheGalleryWritesEveryShot)
{
    const QString shots = QStringLiteral(TOLVA_BIN_DIR "/../shots/gallery");
    QDir(shots).removeRecursively();
    QProcess gallery;
    gallery.start(QStringLiteral(TOLVA_BIN_DIR "/tolva-gallery"),
                  {QStringLiteral("--shots"), shots});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().constData();
    for (const char *style : {"light", "dark", "hills"}) {
        EXPECT_TRUE(QFileInfo::exists(
            shots + QStringLiteral("/backgrounds-%1-normal.png").arg(QLatin1String(style))));
        for (const char *state : {"normal", "hover", "pressed", "focused", "disabled"})
            EXPECT_TRUE(QFileInfo::exists(shots
                                          + QStringLiteral("/custom-control-%1-%2.png")
                                                .arg(QLatin1String(style), QLatin1String(state))));
    }
    // Hovering lights the plate's border in the accent colour.
    const QImage hover(shots + QStringLiteral("/custom-control-light-hover.png"));
    const QImage normal(shots + QStringLiteral("/custom-control-light-normal.png"));
    ASSERT_FALSE(hover.isNull());
    EXPECT_NE(hover.pixel(80, 14), normal.pixel(80, 14));
}

// On a 2x screen every shot has twice the pixels of its 1x shot: windows are captured at
// their own size, not at their pixel count taken for their size, and none is cut to a screen
// smaller than the 1x one (the 2x screen has the same size in points).
TEST(ShippedSkins, TheGalleryDrawsForA2xScreen)
{
    const QString shots = QStringLiteral(TOLVA_BIN_DIR "/../shots/gallery-2x");
    const QDir once(QStringLiteral(TOLVA_BIN_DIR "/../shots/gallery"));
    if (once.entryList({QStringLiteral("*.png")}).isEmpty())
        GTEST_SKIP() << "the 1x shots are written by TheGalleryWritesEveryShot";
    QDir(shots).removeRecursively();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    QFile screens(work.filePath(QStringLiteral("screens.json")));
    ASSERT_TRUE(screens.open(QIODevice::WriteOnly));
    screens.write(R"({"screens": [{"name": "shots", "x": 0, "y": 0, "width": 1600,)"
                  R"( "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.close();
    QProcess gallery;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + screens.fileName());
    gallery.setProcessEnvironment(environment);
    gallery.start(QStringLiteral(TOLVA_BIN_DIR "/tolva-gallery"),
                  {QStringLiteral("--shots"), shots});
    ASSERT_TRUE(gallery.waitForFinished(120000));
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().constData();
    for (const QString &name : once.entryList({QStringLiteral("*.png")})) {
        const QImage twice(shots + u'/' + name);
        EXPECT_EQ(twice.size(), QImage(once.filePath(name)).size() * 2) << qPrintable(name);
    }
}
