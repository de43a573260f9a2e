// The skin manager over a skin folder of its own: themes load with their colours, the user's
// theme is saved and read back, a broken choice falls back to the default theme, changes are
// told to the registered windows only when something changed, and the backgrounds follow.
#include "UI/SkinManager.h"

#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "core/BitDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

const char *const ThemesXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<Themes>
  <Item IsDefault="False">
    <ThemeName>Blue</ThemeName><PreviewImage>blue.png</PreviewImage><Style>light.style</Style>
    <Color>#0000FF</Color><Background_Image></Background_Image><Background_Repeat/>
  </Item>
  <Note>not a theme</Note>
  <item IsDefault=" true ">
    <ThemeName> Plain </ThemeName><Style>light.style</Style><Color>#</Color>
  </item>
  <Item>
    <ThemeName>Picture</ThemeName><Style>dark.style</Style><Color>#zz</Color>
    <Background_Image>dark.png</Background_Image><Background_Repeat>Repeat</Background_Repeat>
  </Item>
</Themes>
)";

// Counts the skin messages a window receives.
class Listener : public QWidget {
public:
    int Count(quint32 AMessage) const { return FCounts.value(AMessage); }

protected:
    bool event(QEvent *AEvent) override
    {
        for (const quint32 message :
             {WM_CHANGESKINTHEME, WM_CHANGESKINCOLOR, WM_CHANGESKINBACKGROUND})
            if (AEvent->type() == SkinChangeEventType(message))
                ++FCounts[message];
        return QWidget::event(AEvent);
    }

private:
    QHash<quint32, int> FCounts;
};

QByteArray ReadBytes(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class SkinFolder {
public:
    SkinFolder()
    {
        QDir root(FDir.path());
        for (const char *folder : {"Style", "Background", "Preview", "User"})
            root.mkpath(QLatin1String(folder));
        Write(QStringLiteral("Themes.xml"), ThemesXml);
        WriteStyle(QStringLiteral("light.style"), 7);
        WriteStyle(QStringLiteral("dark.style"), 9);
        QImage dark(16, 16, QImage::Format_RGB32);
        dark.fill(QColor(20, 24, 40));
        dark.save(FDir.filePath(QStringLiteral("Background/dark.png")));
        QImage light(16, 16, QImage::Format_RGB32);
        light.fill(QColor(250, 250, 240));
        light.save(FDir.filePath(QStringLiteral("light.png")));
    }
    QString Path(const QString &AName = QString()) const { return FDir.filePath(AName); }
    void Write(const QString &AName, const QByteArray &ABytes) const
    {
        QFile file(FDir.filePath(AName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
    }

private:
    void WriteStyle(const QString &AName, qint32 ACorner)
    {
        TBitDocument style;
        TBitNode *folder =
            TBitDocument::CreateNode(bntDirectory, style.Root(), QStringLiteral("ControlStyle"));
        TBitDocument::CreateNode<TBitNode_Int32>(folder, QStringLiteral("FrameCornerSize"))
            ->SetValue(ACorner);
        style.SaveToFile(FDir.filePath(QStringLiteral("Style/") + AName));
    }
    QTemporaryDir FDir;
};

} // namespace

TEST(SkinManager, ThemesLoadWithTheirColoursAndTheDefaultBecomesCurrent)
{
    SkinFolder skins;
    const auto savedCandidates = UIFontCandidates;
    UIFontCandidates = {{{QStringLiteral("No Such Family"), 9},
                         {QStringLiteral("dejavu sans"), 13},
                         {QStringLiteral("DejaVu Sans"), 14},
                         {QString(), 0}}};
    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    ASSERT_TRUE(manager.Init());
    UIFontCandidates = savedCandidates;
    EXPECT_EQ(UIFontName, QStringLiteral("dejavu sans"));
    EXPECT_EQ(UIFontSize, 13);

    ASSERT_EQ(manager.ThemeList().size(), size_t(3));
    EXPECT_EQ(TSkinHelper::ToQColor(manager.ThemeList()[0]->Color()), QColor(Qt::red));
    EXPECT_EQ(manager.ThemeList()[1]->Color(), TColor(0));
    EXPECT_EQ(manager.ThemeList()[2]->Color(), TColor(0));
    EXPECT_EQ(manager.ThemeList()[1]->ThemeName(), QStringLiteral("Plain"));
    EXPECT_TRUE(manager.ThemeList()[1]->IsDefault());
    EXPECT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("Plain"));
    EXPECT_FALSE(manager.CurrentTheme()->IsDefault());
    EXPECT_EQ(manager.GetStyleInt32ByName(QStringLiteral("ControlStyle\\FrameCornerSize"), 3), 7);
    EXPECT_EQ(manager.GetStyleInt32ByName(QStringLiteral("ControlStyle\\Nothing"), 3), 3);
    EXPECT_EQ(manager.CurrentTheme()->GetPreviewImageFileName(), QString()) << "names nothing";

    const struct {
        const char *Text;
        TColor Expected;
    } colours[] = {{"#0000FF", 0x0000FF}, {" #ff0000 ", 0xFF0000}, {"#", 0x123456},
                   {"", 0x123456},        {"#zz", 0x123456},       {"#FF000008", 0xFF000008}};
    for (const auto &c : colours) {
        TColor colour = 0x123456;
        ReadThemeColor(QString::fromLatin1(c.Text), colour);
        EXPECT_EQ(colour, c.Expected) << c.Text;
    }
}

TEST(SkinManager, NamesInTheThemeListStayInsideTheirSkinFolders)
{
    SkinFolder skins;
    skins.Write(QStringLiteral("outside.style"), "not read");
    skins.Write(QStringLiteral("Themes.xml"), R"(<Themes><Item IsDefault="True">
        <ThemeName>Sly</ThemeName><Style>../outside.style</Style>
        <Background_Image>/etc/hostname</Background_Image>
        <PreviewImage>..\Style\light.style</PreviewImage></Item>
        <Item><ThemeName>Nested</ThemeName><Style>old/light.style</Style></Item></Themes>)");
    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    ASSERT_TRUE(manager.Init());
    const TThemeItem *sly = manager.CurrentTheme();
    EXPECT_EQ(sly->GetStyleFileName(), QString());
    EXPECT_EQ(sly->GetBackgroundFileName(), QString());
    EXPECT_EQ(sly->GetPreviewImageFileName(), QString());
    EXPECT_EQ(manager.GetStyleInt32ByName(QStringLiteral("ControlStyle\\FrameCornerSize"), 3), 3)
        << "no style file outside the style folder is read";
    EXPECT_EQ(manager.ThemeList()[1]->GetStyleFileName(), skins.Path("Style/old/light.style"));
}

TEST(SkinManager, BrokenThemeListsFailInit)
{
    SkinFolder skins;
    TSkinManager manager;
    manager.SetInitialDir(skins.Path(QStringLiteral("nowhere")));
    EXPECT_FALSE(manager.Init());
    skins.Write(QStringLiteral("Themes.xml"), "<Themes><Note/></Themes>");
    manager.SetInitialDir(skins.Path());
    EXPECT_FALSE(manager.Init());
    skins.Write(QStringLiteral("Themes.xml"), "<Themes><Item><ThemeName>x</Them");
    EXPECT_FALSE(manager.Init());
}

TEST(SkinManager, UserThemeIsSavedAndReadBackAndFallsBackWhenBroken)
{
    SkinFolder skins;
    const QString userFile = skins.Path(QStringLiteral("User/UserTheme.xml"));
    {
        TSkinManager manager;
        manager.SetInitialDir(skins.Path());
        manager.SetUserThemeFile(userFile);
        ASSERT_TRUE(manager.Init());
        manager.ChangeSkinTheme(QStringLiteral("BLUE"));
        EXPECT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("Blue"));
        manager.ChangeSkinTheme(QStringLiteral("no such theme"));
        EXPECT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("Blue"));
    }
    QFile file(userFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_TRUE(text.contains(QStringLiteral("encoding=\"UTF-16\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Color>#0000FF</Color>")));

    TSkinManager reader;
    reader.SetInitialDir(skins.Path());
    reader.SetUserThemeFile(userFile);
    ASSERT_TRUE(reader.Init());
    EXPECT_EQ(reader.CurrentTheme()->ThemeName(), QStringLiteral("Blue"));
    EXPECT_EQ(reader.CurrentTheme()->Color(), TColor(0x0000FF));

    // A chosen picture that is gone, or that no longer decodes: back to the default theme,
    // which is kept, so that the broken file is not read again at the next start.
    const QString copy = skins.Path(QStringLiteral("Background/light.png"));
    const QByteArray light = ReadBytes(skins.Path(QStringLiteral("light.png")));
    QByteArray broken = light;
    broken.replace(broken.indexOf("IDAT") + 4, 8, QByteArray(8, '\x5a'));
    const struct {
        const char *What;
        std::function<void()> Spoil;
    } spoilt[] = {
        {"gone", [&] { QFile::remove(copy); }},
        {"a broken body", [&] { skins.Write(QStringLiteral("Background/light.png"), broken); }},
        {"a text", [&] { skins.Write(QStringLiteral("Background/light.png"), "text"); }},
    };
    for (const auto &c : spoilt) {
        SCOPED_TRACE(c.What);
        QFile::remove(copy);
        TSkinManager chooser;
        chooser.SetInitialDir(skins.Path());
        chooser.SetUserThemeFile(userFile);
        ASSERT_TRUE(chooser.Init());
        ASSERT_TRUE(chooser.ChangeSkinBackground(skins.Path(QStringLiteral("light.png")), false));
        ASSERT_EQ(chooser.CurrentTheme()->Background_Image(), QStringLiteral("light.png"));
        c.Spoil();
        TSkinManager again;
        again.SetInitialDir(skins.Path());
        again.SetUserThemeFile(userFile);
        ASSERT_TRUE(again.Init());
        EXPECT_EQ(again.CurrentTheme()->ThemeName(), QStringLiteral("Plain"));
        const QByteArray saved = ReadBytes(userFile);
        EXPECT_FALSE(QString::fromUtf16(reinterpret_cast<const char16_t *>(saved.constData()),
                                        saved.size() / 2)
                         .contains(QStringLiteral("light.png")))
            << "the broken choice stays in the user's theme";
    }
    // Choosing one is refused outright: nothing is copied or kept.
    TSkinManager refusing;
    refusing.SetInitialDir(skins.Path());
    refusing.SetUserThemeFile(userFile);
    ASSERT_TRUE(refusing.Init());
    skins.Write(QStringLiteral("broken.png"), broken);
    EXPECT_FALSE(refusing.ChangeSkinBackground(skins.Path(QStringLiteral("broken.png")), false));
    EXPECT_FALSE(QFileInfo::exists(skins.Path(QStringLiteral("Background/broken.png"))));
    EXPECT_EQ(refusing.CurrentTheme()->ThemeName(), QStringLiteral("Plain"));

    // Without a default theme and without a user file, the first theme.
    QByteArray noDefault = ThemesXml;
    noDefault.replace("IsDefault=\" true \"", "");
    skins.Write(QStringLiteral("Themes.xml"), noDefault);
    TSkinManager first;
    first.SetInitialDir(skins.Path());
    ASSERT_TRUE(first.Init());
    EXPECT_EQ(first.CurrentTheme()->ThemeName(), QStringLiteral("Blue"));
}

// A picture chosen from the backgrounds folder itself is used where it lies; a picture from
// elsewhere never replaces one of the folder (a theme's picture) but takes a free name, and
// the same outside picture chosen again reuses its copy.
TEST(SkinManager, ChosenPicturesNeverLoseOrReplaceTheFolders)
{
    SkinFolder skins;
    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    manager.SetUserThemeFile(skins.Path(QStringLiteral("User/UserTheme.xml")));
    ASSERT_TRUE(manager.Init());
    const QString shipped = skins.Path(QStringLiteral("Background/dark.png"));
    const QByteArray shippedBytes = ReadBytes(shipped);

    manager.ChangeSkinBackground(shipped, false);
    EXPECT_EQ(manager.CurrentTheme()->Background_Image(), QStringLiteral("dark.png"));
    EXPECT_EQ(ReadBytes(shipped), shippedBytes);

    QDir().mkpath(skins.Path(QStringLiteral("mine")));
    const QString mine = skins.Path(QStringLiteral("mine/dark.png"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    ASSERT_TRUE(picture.save(mine));
    for (const bool repeat : {true, false}) {
        manager.ChangeSkinBackground(mine, repeat);
        EXPECT_EQ(manager.CurrentTheme()->Background_Image(), QStringLiteral("dark(1).png"));
        EXPECT_EQ(ReadBytes(shipped), shippedBytes);
        EXPECT_EQ(ReadBytes(skins.Path(QStringLiteral("Background/dark(1).png"))),
                  ReadBytes(mine));
    }
    EXPECT_FALSE(QFileInfo::exists(skins.Path(QStringLiteral("Background/dark(2).png"))));
}

TEST(SkinManager, ChangesReachListenersOnlyWhenSomethingChanged)
{
    SkinFolder skins;
    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    manager.SetUserThemeFile(skins.Path(QStringLiteral("User/UserTheme.xml")));
    ASSERT_TRUE(manager.Init());
    Listener window;
    EXPECT_TRUE(manager.RegisterSkinListener(&window));
    EXPECT_FALSE(manager.RegisterSkinListener(&window));

    const QString picture = skins.Path(QStringLiteral("light.png"));
    manager.ChangeSkinBackground(picture, true);
    EXPECT_EQ(window.Count(WM_CHANGESKINBACKGROUND), 1);
    EXPECT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("CustomTheme"));
    const QString copied = skins.Path(QStringLiteral("Background/light.png"));
    ASSERT_TRUE(QFileInfo::exists(copied));

    // The same picture (the copy) and setting: nothing at all.
    const QDateTime saved = QFileInfo(manager.UserThemeFile()).lastModified();
    manager.ChangeSkinBackground(copied, true);
    EXPECT_EQ(window.Count(WM_CHANGESKINBACKGROUND), 1);
    // Another setting: saved and told, the picture not copied again.
    QFile::remove(picture);
    manager.ChangeSkinBackground(copied, false);
    EXPECT_EQ(window.Count(WM_CHANGESKINBACKGROUND), 2);
    EXPECT_EQ(manager.CurrentTheme()->Background_Repeat(), QString());
    EXPECT_GE(QFileInfo(manager.UserThemeFile()).lastModified(), saved);

    // A colour: the style stays, the backgrounds take the colour.
    manager.ChangeSkinColor(0x00FF00);
    EXPECT_EQ(window.Count(WM_CHANGESKINCOLOR), 1);
    EXPECT_EQ(manager.CurrentTheme()->Background_Image(), QString());
    EXPECT_EQ(manager.GetStyleInt32ByName(QStringLiteral("ControlStyle\\FrameCornerSize"), 3), 7);
    EXPECT_EQ(manager.NormalBackground().pixelColor(5, 5), QColor(0, 255, 0));

    manager.ChangeSkinTheme(QStringLiteral("Picture"));
    EXPECT_EQ(window.Count(WM_CHANGESKINTHEME), 1);
    EXPECT_EQ(manager.GetStyleInt32ByName(QStringLiteral("ControlStyle\\FrameCornerSize"), 3), 9);
    // A dark tiled picture: white text reads best on it.
    EXPECT_EQ(manager.SubBackgroundTextColor(), TColor(0xFFFFFF));
    EXPECT_EQ(manager.SrcBackground().pixelColor(30, 30), QColor(20, 24, 40));

    manager.UnRegisterSkinListener(&window);
    manager.ChangeToDefaultTheme();
    EXPECT_EQ(window.Count(WM_CHANGESKINTHEME), 1);
    EXPECT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("Blue"));
}

// The windows' text colours are read before any background is painted (the hidden main
// window asks at its creation); they stay the ones the painted backgrounds' heads give, and
// follow each change of the look.
TEST(SkinManager, TextColoursMatchThePaintedBackgroundsThroughChanges)
{
    SkinFolder skins;
    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    manager.SetUserThemeFile(skins.Path(QStringLiteral("User/UserTheme.xml")));
    ASSERT_TRUE(manager.Init());
    const QString dark = skins.Path(QStringLiteral("Background/dark.png"));
    const QString light = skins.Path(QStringLiteral("light.png"));
    const struct {
        const char *Look;
        std::function<void()> Change;
        TColor Text;
    } looks[] = {
        {"a dark colour", [&] { manager.ChangeSkinColor(0x201810); }, 0xFFFFFF},
        {"a light picture, untiled", [&] { manager.ChangeSkinBackground(light, false); }, 0},
        {"a dark picture, tiled", [&] { manager.ChangeSkinBackground(dark, true); }, 0xFFFFFF},
        {"a light colour", [&] { manager.ChangeSkinColor(0xF0F0F0); }, 0},
    };
    for (const auto &look : looks) {
        SCOPED_TRACE(look.Look);
        look.Change();
        EXPECT_EQ(manager.MainBackgroundTextColor(), look.Text);
        EXPECT_EQ(manager.SubBackgroundTextColor(), look.Text);
        EXPECT_EQ(manager.MainBackgroundTextColor(),
                  TSkinHelper::GetBestTextColor(manager.MainBackground(), 0, 0, 300, 167, 10, 10));
        EXPECT_EQ(manager.SubBackgroundTextColor(),
                  TSkinHelper::GetBestTextColor(manager.SubBackground(), 0, 0, 400, 60, 10, 10));
    }
}

// The user's theme loaded at sign-in reaches the windows already open (made in the default
// look at the program's start) as a change of theme does; the same theme loaded again (a
// sign-in after a lost connection) tells no one.
TEST(SkinManager, TheUsersThemeLoadedAtSignInReachesOpenWindows)
{
    SkinFolder skins;
    const QString userFile = skins.Path(QStringLiteral("User/UserTheme.xml"));
    {
        TSkinManager earlier;
        earlier.SetInitialDir(skins.Path());
        earlier.SetUserThemeFile(userFile);
        ASSERT_TRUE(earlier.Init());
        earlier.ChangeSkinTheme(QStringLiteral("Picture"));
    }
    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    ASSERT_TRUE(manager.Init());
    ASSERT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("Plain"));
    Listener window;
    manager.RegisterSkinListener(&window);
    manager.SetUserThemeFile(userFile);
    ASSERT_TRUE(manager.LoadCurrentTheme());
    EXPECT_EQ(manager.CurrentTheme()->ThemeName(), QStringLiteral("Picture"));
    EXPECT_EQ(window.Count(WM_CHANGESKINTHEME), 1);
    ASSERT_TRUE(manager.LoadCurrentTheme());
    EXPECT_EQ(window.Count(WM_CHANGESKINTHEME), 1);
    manager.UnRegisterSkinListener(&window);
}

TEST(SkinManager, StyleKeysFillTheTypedDescriptionAndUnknownOnesAreLogged)
{
    SkinFolder skins;
    QStringList logged;
    UIExceptionHook = [&](const QString &AError, const QString &, const QString &, const QString &,
                          const QString &) { logged << AError; };
    // A style with a good sub mask, a number where the main mask belongs, and a stray key.
    TBitDocument style;
    TBitNode *skinForm =
        TBitDocument::CreateNode(bntDirectory, style.Root(), QStringLiteral("SkinForm"));
    TBitNode *background =
        TBitDocument::CreateNode(bntDirectory, skinForm, QStringLiteral("Background"));
    QImage mask(8, 4, QImage::Format_ARGB32);
    mask.fill(QColor(0, 128, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    mask.save(&buffer, "PNG");
    TBitDocument::CreateNode<TBitNode_Binary>(background, QStringLiteral("SubMask.png"))
        ->SetMemory(png);
    TBitDocument::CreateNode<TBitNode_Int32>(background, QStringLiteral("MainMask.png"))
        ->SetValue(5);
    TBitDocument::CreateNode<TBitNode_Int32>(background, QStringLiteral("Stray"))->SetValue(1);
    style.SaveToFile(skins.Path(QStringLiteral("Style/light.style")));

    TSkinManager manager;
    manager.SetInitialDir(skins.Path());
    ASSERT_TRUE(manager.Init());
    UIExceptionHook = nullptr;
    EXPECT_FALSE(manager.BackgroundSkin().SubMask.isNull());
    EXPECT_TRUE(manager.BackgroundSkin().MainMask.isNull());
    EXPECT_TRUE(manager.BackgroundSkin().NormalMask.isNull());
    ASSERT_EQ(logged.size(), 2) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged.at(0).contains(QStringLiteral("MainMask.png")));
    EXPECT_TRUE(logged.at(1).contains(QStringLiteral("Stray")));
    // The sub background carries the mask 88 rows down, across the whole width.
    EXPECT_EQ(manager.SubBackground().pixelColor(300, 89), QColor(0, 128, 0));
}

// A style's pictures are decoded once and shared by every window and control that takes
// them; a newly loaded style gives its own.
TEST(SkinManager, StylePicturesAreSharedUntilAnotherStyleLoads)
{
    SkinFolder skins;
    const auto writeStyle = [&](const QString &AName, const QColor &AColour) {
        TBitDocument style;
        TBitNode *folder =
            TBitDocument::CreateNode(bntDirectory, style.Root(), QStringLiteral("SkinForm"));
        QImage picture(4, 4, QImage::Format_ARGB32);
        picture.fill(AColour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        TBitDocument::CreateNode<TBitNode_Binary>(folder, QStringLiteral("Border.png"))
            ->SetMemory(png);
        style.SaveToFile(skins.Path(QStringLiteral("Style/") + AName));
    };
    writeStyle(QStringLiteral("light.style"), QColor(0, 128, 0));
    writeStyle(QStringLiteral("dark.style"), QColor(128, 0, 0));
    TSkinStyleFile file;
    ASSERT_TRUE(file.LoadFile(skins.Path(QStringLiteral("Style/light.style"))));
    const QString key = QStringLiteral("SkinForm\\Border.png");
    const QImage first = file.GetStyleImageByName(key);
    QImage loaded;
    TSkinLoader(file, QStringLiteral("SkinForm")).Image("Border.png", loaded);
    EXPECT_EQ(first.pixelColor(1, 1), QColor(0, 128, 0));
    EXPECT_EQ(file.GetStyleImageByName(key).cacheKey(), first.cacheKey());
    EXPECT_EQ(loaded.cacheKey(), first.cacheKey());
    EXPECT_TRUE(file.GetStyleImageByName(QStringLiteral("SkinForm\\Missing.png")).isNull());

    ASSERT_TRUE(file.LoadFile(skins.Path(QStringLiteral("Style/dark.style"))));
    EXPECT_EQ(file.GetStyleImageByName(key).pixelColor(1, 1), QColor(128, 0, 0));
}
