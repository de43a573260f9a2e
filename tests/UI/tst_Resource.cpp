// The resource pack as the program uses it: the pack the build wrote loads with the default
// key and holds every listed name; broken packs fail cleanly; look-ups share decoded images;
// extracted files never replace what is already there. Also writes the contact sheet of the
// whole pack to build/shots/resources/ for review by eye.
#include "UI/EngineResources.h"
#include "UI/Resource.h"

#include "common/FreshHome.h"
#include "core/BitDocument.h"
#include "core/OtherUser.h"
#include "core/ResourceProvider.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The path is fixed at compile time through TOLVA_BIN_DIR, so the tests that call this read the
// pack in the build output folder and need it to have been built first.
QString BuiltPack()
{
    return QStringLiteral(TOLVA_BIN_DIR "/Resource.dat");
}

// A file that cannot be opened gives empty bytes, just as an empty file does. A caller that
// depends on the content has to rule out emptiness itself, as the unreadable-pack test does before
// it cuts the bytes up.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// It returns void because ASSERT_TRUE needs that. A failed assertion leaves this function alone
// and the calling test runs on. WriteOnly empties an existing file first, and the QFile destructor
// closes it, so the bytes are on disk before the caller loads them.
void WriteAll(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

// Writes a document as a pack enciphered with the current key.
void WritePack(const TBitDocument &ADocument, const QString &AFileName)
{
    // The key is read from the global at the moment of the call, so it must stay the same between
    // writing a pack and loading it.
    WriteAll(AFileName, EncipherResourcePack(ADocument.SaveToBytes(), ResourcePackKey));
}

// Walks the backslash path from the root, reusing the folders it finds and creating the others.
// With "BaseChatForm\Emotions", the call for Codes creates both folders and the following call for
// Names creates neither, so the two strings end up side by side.
void AddString(TBitDocument &ADocument, const QString &AFolderPath, const QString &AName,
               const QString &AValue)
{
    TBitNode *parent = ADocument.Root();
    for (const QString &part : AFolderPath.split(u'\\')) {
        TBitNode *child = parent->ChildNodes()->FindNode(part);
        parent = child ? child : TBitDocument::CreateNode(bntDirectory, parent, part);
    }
    TBitDocument::CreateNode<TBitNode_String>(parent, AName)->SetValue(AValue);
}

// One line of the list. Name is the backslash path inside the pack. Source is the third word of
// the line and stays empty when there are fewer; a Source starting with "int/" marks an integer
// value instead of a file.
struct TListedName {
    QString Name;
    QString Source;
};

// The checked list the builder packs from.
QList<TListedName> ListedNames()
{
    QList<TListedName> names;
    QFile file(QStringLiteral(TOLVA_SOURCE_DIR "/resources/names.txt"));
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Dropping blank lines here is what guarantees that the split below yields at least one
        // part, so parts.at(0) is in range.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        // value(2) gives an empty string when the line has no third word, where at(2) would be out
        // of range. The second word is not kept.
        names << TListedName{parts.at(0), parts.value(2)};
    }
    return names;
}

// Decides by the extension alone, in lower case, so "TrayIcon\Online.ico" and
// "trayicon\ONLINE.ICO" both count as images. The content is not looked at.
bool IsImageName(const QString &AName)
{
    static const QStringList extensions{QStringLiteral("png"), QStringLiteral("bmp"),
                                        QStringLiteral("ico"), QStringLiteral("gif"),
                                        QStringLiteral("cur")};
    return extensions.contains(QFileInfo(AName).suffix().toLower());
}

// Remembers the global pack key and puts it back when the scope ends, also when a failed ASSERT
// leaves the test early. Declare it before the first change of the key.
class KeepKey {
public:
    KeepKey() : FSaved(ResourcePackKey) {}
    ~KeepKey() { ResourcePackKey = FSaved; }

private:
    QString FSaved;
};

} // namespace

TEST(ResourcePack, InitLoadsTheBuiltPackWithEveryListedName)
{
    // The home has to exist before Init, because Init extracts pictures below it. Declared first,
    // it also outlives the manager.
    FreshHome home;
    TResourceManager manager;
    // Everything below reads what Init loaded, so a failure ends the test here.
    ASSERT_TRUE(manager.Init(BuiltPack()));

    for (const TResourceIcon *icon :
         {&manager.TrayIcon_Online(), &manager.TrayIcon_Leave(), &manager.TrayIcon_Busy(),
          &manager.TrayIcon_Quiet(), &manager.TrayIcon_Hide(), &manager.TrayIcon_Offline(),
          &manager.TrayIcon_SystemMessage(), &manager.TrayIcon_GroupMessage(),
          &manager.TrayIcon_RoomMessage()}) {
        EXPECT_FALSE(icon->IsEmpty());
        // availableSizes lists the distinct sizes of the icon, so each tray icon must hold exactly
        // two.
        EXPECT_EQ(icon->ToIcon().availableSizes().size(), 2);
    }
    for (const QImage *image :
         {&manager.LoginStatus_Online(), &manager.LoginStatus_Offline(),
          &manager.SystemMessageImage(), &manager.Man_Small(), &manager.Women_Super_Gray(),
          &manager.Client_Andorid_small(), &manager.Client_IOS_super(),
          &manager.DeaultPhoto_Women(), &manager.Group_Super(), &manager.Room_Small(),
          &manager.WebApp_Large()})
        EXPECT_FALSE(image->isNull());
    // Each step doubles the side of the face: 20, 40, 80. A picture packed under the wrong size
    // name would show up here.
    EXPECT_EQ(manager.Man_Small().size(), QSize(20, 20));
    EXPECT_EQ(manager.Man_Large().size(), QSize(40, 40));
    EXPECT_EQ(manager.Man_Super().size(), QSize(80, 80));
    EXPECT_EQ(manager.SystemMessageImage().size(), QSize(16, 16));

    // ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(manager.Emotions().size(), size_t(50));
    const TEmotionItem &first = manager.Emotions().front();
    // The first item shows how the fields hang together: the index counts from 0, and the file
    // name is the text between the code's tags plus ".gif", so [EM]smile[/EM] becomes smile.gif.
    EXPECT_EQ(first.EmotionCode(), QStringLiteral("[EM]smile[/EM]"));
    EXPECT_EQ(first.EmotionName(), QStringLiteral("微笑"));
    EXPECT_EQ(first.EmotionIndex(), 0);
    EXPECT_EQ(first.EmotionFile(), home.FilePath(QStringLiteral("Images/Emotions/smile.gif")));
    for (const TEmotionItem &item : manager.Emotions())
        EXPECT_EQ(item.EmotionImage().size(), QSize(24, 24)) << item.EmotionCode().toStdString();

    // A second reader of the same pack, independent of the manager, supplies the raw bytes that
    // the extracted files are compared with.
    TResourceFile pack;
    ASSERT_TRUE(pack.LoadFile(BuiltPack()));
    const TWebBrowserImageFiles &files = manager.WebBrowserImageFiles();
    // Extraction copies the bytes as they are. A picture decoded and saved again could look the
    // same and still fail here.
    EXPECT_EQ(ReadAll(files.State_OK()),
              pack.GetBytesByName(QStringLiteral("BaseChatForm\\ChatBox\\state_ok.gif")));
    // The pack name differs from the accessor's: the close button of the notice is taken from the
    // offline status picture.
    EXPECT_EQ(ReadAll(files.CloseBottonNotice()),
              pack.GetBytesByName(QStringLiteral("LoginStatus\\png\\Offline.png")));
    // These are checked for presence only. QFileInfo reports size 0 for a missing file, so one
    // comparison covers both missing and empty.
    for (const QString &file :
         {files.Waiting_Image(), files.Waiting_File(), files.WarningImage(),
          files.ShakeWindowImage(), files.State_Warning(), files.Sound_Static(),
          files.Sound_Play(), files.Cursor_132(), files.Cursor_133(), files.MyComputer(),
          files.MyDevice_large(), files.MyDevice(), files.Man_Large(), files.Women_Large(),
          files.FocusCloseBottonNotice()})
        EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    EXPECT_GT(QFileInfo(home.FilePath(QStringLiteral("Images/WebBrowser/Loading.gif"))).size(), 0);
    // The own device's picture, under the exact name the contacts list and the chat read.
    EXPECT_EQ(files.MyDevice(), home.FilePath(QStringLiteral("Images/WebBrowser/myDevice.png")));
    // A different file from the one above: another folder, and a lower-case first letter, which
    // matters on a case-sensitive file system.
    EXPECT_GT(QFileInfo(home.FilePath(QStringLiteral("Images/Loading/loading.gif"))).size(), 0);

    // Every name the windows look up is in the pack, images decodable.
    for (const TListedName &listed : ListedNames()) {
        // The return value tells a found integer from the default. The value itself is not
        // compared, so an entry that really holds -1 would pass too.
        if (listed.Source.startsWith(u"int/")) {
            qint32 value = 0;
            EXPECT_TRUE(manager.GetInt32ByName(listed.Name, value, -1))
                << listed.Name.toStdString();
        } else if (IsImageName(listed.Name)) {
            EXPECT_FALSE(manager.GetImageByName(listed.Name).isNull())
                << listed.Name.toStdString();
        } else {
            // Entries that are neither integers nor images only have to hold some bytes, so they
            // are read through the plain reader.
            EXPECT_FALSE(pack.GetBytesByName(listed.Name).isEmpty()) << listed.Name.toStdString();
        }
    }
    qint32 width = 0;
    EXPECT_TRUE(manager.GetInt32ByName(QStringLiteral("WebBrowser\\Loading_Width"), width, 0));
    EXPECT_EQ(width, 126);
    // A missing name returns false and still writes the default into the output: width held 126
    // from the look-up before and is 7 afterwards.
    EXPECT_FALSE(manager.GetInt32ByName(QStringLiteral("WebBrowser\\Nothing"), width, 7));
    EXPECT_EQ(width, 7);
}

TEST(ResourcePack, UnreadablePacksMakeInitFail)
{
    // The loop changes the process-wide key. Without this, a failed assertion could leave a wrong
    // key behind for the tests that follow.
    KeepKey keep;
    QTemporaryDir dir;
    const QByteArray built = ReadAll(BuiltPack());
    // The damaged variants are cut from these bytes, so an empty read would turn them into the
    // empty case without anyone noticing.
    ASSERT_FALSE(built.isEmpty());
    // A null Key stands for the default key. The halved pack is cut by integer division to a
    // multiple of 16 bytes: 1000 bytes would give 1000 / 32 = 31, times 16 = 496. It therefore
    // fails for its missing half, not for an odd length.
    const struct {
        const char *Name;
        QByteArray Bytes;
        const char *Key;
    } cases[] = {
        {"truncated.dat", built.left(built.size() - 5), nullptr},
        {"halved.dat", built.left(built.size() / 32 * 16), nullptr},
        {"empty.dat", QByteArray(), nullptr},
        {"noise.dat", QByteArray(4096, '\x5A'), nullptr},
        {"wrongkey.dat", built, "00000000-1111-2222-3333-444444444444"},
        {"notenciphered.dat", built, ""},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QLatin1String(c.Name));
        WriteAll(path, c.Bytes);
        // Set on every pass, because the case before may have left another key. It must come
        // before Init, which deciphers with it.
        ResourcePackKey = c.Key ? QString::fromLatin1(c.Key) : DefaultResourcePackKey();
        // A new home and a new manager for each case, so that nothing one attempt leaves behind
        // can affect the next.
        FreshHome home;
        TResourceManager manager;
        EXPECT_FALSE(manager.Init(path)) << c.Name;
    }
    // The last case leaves its own key in the global. With the default key back, the missing file
    // is the one reason left for Init to fail.
    ResourcePackKey = DefaultResourcePackKey();
    TResourceManager manager;
    EXPECT_FALSE(manager.Init(dir.filePath(QStringLiteral("missing.dat"))));
}

// QImage copies that share their data report the same cacheKey, while two separate decodings get
// different ones. Equal keys for two spellings therefore prove both the shared cache and the
// case-blind look-up.
TEST(ResourcePack, DecodedImagesAreSharedWhateverTheCase)
{
    TResourceFile pack;
    ASSERT_TRUE(pack.LoadFile(BuiltPack()));
    const QImage first = pack.GetImageByName(QStringLiteral("TrayIcon\\Online.ico"));
    const QImage second = pack.GetImageByName(QStringLiteral("trayicon\\ONLINE.ICO"));
    // Checked before the keys, because two null images both report key 0 and would compare equal.
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.cacheKey(), second.cacheKey());

    // A BMP has no alpha and comes back as 32-bit ARGB; a PNG keeps its own format.
    const QImage badge = pack.GetImageByName(QStringLiteral("DefaultFaces\\Client_IOS_large.bmp"));
    EXPECT_EQ(badge.format(), QImage::Format_ARGB32);
    const QString face = QStringLiteral("DefaultFaces\\man_large.png");
    // The expected format comes from letting Qt decode the raw bytes directly, so the test does
    // not depend on how the PNG happens to be stored.
    EXPECT_EQ(pack.GetImageByName(face).format(),
              QImage::fromData(pack.GetBytesByName(face)).format());
    EXPECT_TRUE(pack.GetImageByName(face).hasAlphaChannel());

    // A name that is not in the pack gives a null image in one overload, and false with an icon
    // left empty in the other.
    EXPECT_TRUE(pack.GetImageByName(QStringLiteral("Nothing\\here.png")).isNull());
    TResourceIcon icon;
    EXPECT_FALSE(pack.GetImageByName(QStringLiteral("Nothing\\here.ico"), icon));
    EXPECT_TRUE(icon.IsEmpty());
}

TEST(ResourcePack, FilesAlreadyExtractedWin)
{
    FreshHome home;
    // QFile does not create folders, so they must be there before the files can be placed.
    QDir().mkpath(home.FilePath(QStringLiteral("Images/Emotions")));
    QDir().mkpath(home.FilePath(QStringLiteral("Images/WebBrowser")));
    const QString emotion = home.FilePath(QStringLiteral("Images/Emotions/smile.gif"));
    const QString state = home.FilePath(QStringLiteral("Images/WebBrowser/state_ok.gif"));
    // The text differs from any picture in the pack, so a file that Init overwrote is recognised
    // by its content. One file is placed in each folder, because emotions and browser pictures are
    // both extracted.
    WriteAll(emotion, "placed by hand");
    WriteAll(state, "placed by hand");

    TResourceManager manager;
    // Init succeeds although one of the files it keeps cannot be decoded.
    ASSERT_TRUE(manager.Init(BuiltPack()));
    EXPECT_EQ(ReadAll(emotion), QByteArray("placed by hand"));
    EXPECT_EQ(ReadAll(state), QByteArray("placed by hand"));
    // The front item is the smile emotion, whose file was placed by hand; it keeps pointing at
    // that file.
    EXPECT_EQ(manager.Emotions().front().EmotionFile(), emotion);
    // Not a picture: the item stays, without an image.
    EXPECT_TRUE(manager.Emotions().front().EmotionImage().isNull());
}

TEST(ResourcePack, EmotionListsMustMatchAndCodesStayInTheirFolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pack.dat"));
    // Codes and names are paired in order. Two codes with one name give one item and make Init
    // fail; a surplus name is ignored. The third case shows that tags match in either case, that a
    // space separates items, and that quotes hold "甲 乙" together as one name. These packs contain
    // no pictures at all, so missing pictures alone do not make Init fail.
    const struct {
        const char *Codes;
        const char *Names;
        bool Result;
        int Count;
    } cases[] = {
        {"[EM]a[/EM],[EM]b[/EM]", "A", false, 1},
        {"[EM]a[/EM],[EM]b[/EM]", "A,B,C", true, 2},
        {"[em]a[/EM] \"[EM]b[/EM]\"", "\"甲 乙\",B", true, 2},
        {"[EM]../../escape[/EM]", "X", true, 1},
    };
    for (const auto &c : cases) {
        // A fresh home on every pass, so files from one case cannot satisfy the checks of the
        // next.
        FreshHome home;
        TBitDocument document;
        AddString(document, QStringLiteral("BaseChatForm\\Emotions"), QStringLiteral("Codes"),
                  QString::fromUtf8(c.Codes));
        AddString(document, QStringLiteral("BaseChatForm\\Emotions"), QStringLiteral("Names"),
                  QString::fromUtf8(c.Names));
        // The same file is overwritten on every pass; the manager below is new and reads the
        // current content.
        WritePack(document, path);
        TResourceManager manager;
        EXPECT_EQ(manager.Init(path), c.Result) << c.Codes;
        EXPECT_EQ(int(manager.Emotions().size()), c.Count) << c.Codes;
        // Joined without care, Images/Emotions/../../escape.gif would end up as escape.gif
        // directly in the home, which is the place looked at here.
        EXPECT_FALSE(QFileInfo::exists(home.FilePath(QStringLiteral("escape.gif"))));
        // Item 1 exists only in the cases with two items, so the index must not be used in the
        // others.
        if (c.Count == 2 && c.Result) {
            EXPECT_EQ(manager.Emotions()[1].EmotionFile(),
                      home.FilePath(QStringLiteral("Images/Emotions/b.gif")));
        }
    }
}

TEST(ResourcePack, CommaTextSplitsLikeTheListsAreWritten)
{
    // Spaces separate like commas and a run of them counts once, but two commas in a row keep an
    // empty item, and a trailing comma adds one at the end. Empty text gives no items, not one
    // empty item. Inside quotes, separators are plain text and a doubled quote stands for one.
    const struct {
        const char *Text;
        QStringList Items;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"a b  c", {"a", "b", "c"}},
        {"\"a b\",c", {"a b", "c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {}},
        {"微笑,大笑", {"微笑", "大笑"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitCommaText(QString::fromUtf8(c.Text)), c.Items) << c.Text;
}

// Pixels of an icon that are drawn at all.
int DrawnPixels(const QImage &AIcon)
{
    // Any alpha above 0 adds one, so half-transparent edge pixels count as well.
    int drawn = 0;
    for (int y = 0; y < AIcon.height(); ++y)
        for (int x = 0; x < AIcon.width(); ++x)
            drawn += qAlpha(AIcon.pixel(x, y)) > 0;
    return drawn;
}

// File-type icons are drawn once per type and kept in memory: the temporary folder holds
// nothing of them.
TEST(ResourcePack, FileTypeIconsAreMadeOncePerTypeInMemory)
{
    // Qt takes its temporary folder from TMPDIR on Unix. Pointing it at a new, empty folder makes
    // any file written there visible at the end.
    QTemporaryDir temp;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toUtf8());
    {
        // The block ends the manager's life before the folder is examined.
        TResourceManager manager;
        const QImage docx = manager.GetExtIconImage(QStringLiteral("b.docx"));
        const QImage doc = manager.GetExtIconImage(QStringLiteral("a.doc"));
        ASSERT_FALSE(doc.isNull());
        ASSERT_FALSE(docx.isNull());
        // Both are word processor types, yet each extension has a picture of its own.
        EXPECT_NE(doc.cacheKey(), docx.cacheKey());
        // The size is compared without the device pixel ratio, so the check also holds on a scaled
        // display, where the image has more pixels.
        EXPECT_EQ(doc.deviceIndependentSize().toSize(), QSize(48, 48));
        // A quarter of the area, 576 pixels, must be visible; an image that is blank but not null
        // would pass the checks above.
        EXPECT_GT(DrawnPixels(doc), 48 * 48 / 4);
        // The same type by another name or folder is the same picture.
        EXPECT_EQ(manager.GetExtIconImage(QStringLiteral("/elsewhere/C.DOC")).cacheKey(),
                  doc.cacheKey());
        // A name without an extension still gets a picture. The names used here are bare names; no
        // such files are created.
        EXPECT_FALSE(manager.GetExtIconImage(QStringLiteral("README")).isNull());
        QIcon icon;
        EXPECT_TRUE(manager.GetExtIconFile(QStringLiteral("photo.png"), icon));
    }
    // Hidden entries are included, since a temporary file may start with a dot.
    EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    qputenv("TMPDIR", savedTemp);
}

// On an X11 session without a desktop the theme is "hicolor", which has no file-type icons, and
// Qt reads it at the first icon anyone asks for (a file dialog, a style's picture), before the
// manager could name Breeze behind it: the manager's icons come from Breeze all the same.
TEST(ResourcePack, FileTypeIconsComeFromBreezeWhenHicolorWasReadFirst)
{
    // Theme names are process-wide, so both are saved here and put back at the end. The test uses
    // EXPECT throughout, so no early return skips that.
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    // Both names are set before the first look-up, which then reads hicolor with nothing behind
    // it.
    QIcon::setFallbackThemeName(QString());
    QIcon::setThemeName(QStringLiteral("hicolor"));
    // What the file dialog does before the user's file is sent.
    EXPECT_TRUE(QIcon::fromTheme(QStringLiteral("application-vnd.ms-excel")).isNull());
    // Created only after the look-up above, since that order is what the test is about.
    TResourceManager manager;
    const QImage icon = manager.GetExtIconImage(QStringLiteral("季度预算.xlsx"));
    EXPECT_FALSE(icon.isNull());
    EXPECT_GT(DrawnPixels(icon), 48 * 48 / 4);
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

// The users ask for their pictures through the installed provider, so this test initialises the
// global manager and not a local one.
TEST(ResourcePack, UsersWithoutAFaceGetTheDefaultFaces)
{
    FreshHome home;
    ASSERT_TRUE(ResourceManager->Init(BuiltPack()));
    InstallResourceProvider();
    TOtherUser woman;
    woman.SetSex(usWomen);
    woman.SetLoginStatus(lsOnline);
    TOtherUser offline;
    offline.SetLoginStatus(lsOffline);
    const QImage colour = woman.CreateFaceIcon();
    const QImage grey = offline.CreateFaceIcon();
    // The pixel read below at (8, 14) is only inside the image if it really is 16 by 16.
    ASSERT_EQ(colour.size(), QSize(16, 16));
    ASSERT_EQ(grey.size(), QSize(16, 16));
    // The woman's face is pink, the offline man's face grey.
    const QColor pink = colour.pixelColor(8, 14);
    // The margin of 20 keeps a slight tint from passing as pink.
    EXPECT_GT(pink.red(), pink.blue() + 20);
    const QColor gray = grey.pixelColor(8, 14);
    // A difference of up to 2 leaves room for rounding when the face is scaled or turned grey.
    EXPECT_LE(std::abs(gray.red() - gray.blue()), 2);
    // The provider is process-wide; it is taken off so that later tests do not get these faces.
    SetResourceProvider(nullptr);
}

// The contact sheet: every image of the pack at 1x and 2x, named, on the light and the dark
// background, so that the set can be judged by eye.
TEST(ResourcePack, WritesTheContactSheet)
{
    TResourceFile pack;
    ASSERT_TRUE(pack.LoadFile(BuiltPack()));
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/resources");
    QDir().mkpath(folder);
    struct TCell {
        QString Label;
        QList<QImage> Images;
    };
    QList<TCell> cells;
    for (const TListedName &listed : ListedNames()) {
        if (!IsImageName(listed.Name))
            continue;
        TCell cell;
        // The last two parts of the path make the label: "A\B\c.png" becomes "B\c.png".
        cell.Label = listed.Name.section(u'\\', -2);
        QList<QByteArray> files{pack.GetBytesByName(listed.Name)};
        const qsizetype dot = listed.Name.lastIndexOf(u'.');
        const QString twiceName =
            listed.Name.left(dot) + QStringLiteral("@2x") + listed.Name.mid(dot);
        // A missing name gives empty bytes, so a picture without a doubled version simply
        // contributes one file.
        const QByteArray twice = pack.GetBytesByName(twiceName);
        if (!twice.isEmpty())
            files << twice;
        for (const QByteArray &bytes : files) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            // Every size of an icon, the first frames of an animation.
            for (int i = 0; i < 4; ++i) {
                const QImage image = reader.read();
                if (!image.isNull())
                    cell.Images << image;
                if (!reader.jumpToNextImage())
                    break;
            }
        }
        cells << cell;
    }
    // Also catches a name list that could not be read, which would otherwise give an empty sheet
    // and a passing test.
    ASSERT_GT(cells.size(), 200);

    // Pages small enough to be looked at whole, yet as wide as the widest picture pair.
    const int pageHeight = 1400, gap = 8, labelHeight = 16;
    // The width starts at 1000 and grows for the widest cell. Two pictures of 600 and 700 need 2 *
    // 8 + 604 + 704 = 1324.
    int pageWidth = 1000;
    for (const TCell &cell : cells) {
        int width = 2 * gap;
        for (const QImage &image : cell.Images)
            width += image.width() + 4;
        pageWidth = std::max(pageWidth, width);
    }
    for (const bool dark : {false, true}) {
        int page = 0, x = gap, y = gap, rowHeight = 0;
        QImage sheet;
        QPainter painter;
        // The painter must be finished before the sheet is read, and before start replaces the
        // image under it. The page is cropped to the rows in use: with y 8 and a row of 80, the
        // height is 8 + 80 + 16 + 16 = 120.
        auto save = [&] {
            painter.end();
            const QString file =
                folder
                + QStringLiteral("/resources-%1-%2.png").arg(dark ? u"dark" : u"light").arg(page);
            EXPECT_TRUE(
                sheet.copy(0, 0, pageWidth, y + rowHeight + labelHeight + gap * 2).save(file));
        };
        // The page number goes up first, so files are numbered from 1. The 400 extra rows take the
        // labels below pageHeight and a picture taller than the page, because the height is not
        // checked again after a new page has begun.
        auto start = [&] {
            ++page;
            sheet = QImage(pageWidth, pageHeight + 400, QImage::Format_ARGB32);
            sheet.fill(dark ? QColor(0x1F, 0x24, 0x30) : QColor(0xF5, 0xF7, 0xFA));
            painter.begin(&sheet);
            QFont font(QStringLiteral("Noto Sans"));
            font.setPixelSize(10);
            painter.setFont(font);
            painter.setPen(dark ? QColor(0xC8, 0xCE, 0xD8) : QColor(0x3A, 0x41, 0x50));
            x = gap;
            y = gap;
            rowHeight = 0;
        };
        start();
        for (const TCell &cell : cells) {
            int width = 0, height = 0;
            for (const QImage &image : cell.Images) {
                width += image.width() + 4;
                height = std::max(height, image.height());
            }
            width = std::max(width, 150);
            // Cells are at least 150 wide and 16 apart. On a page of 1000, six narrow ones start
            // at 8, 174, 340, 506, 672 and 838; the next would start at 1004 and wraps.
            if (x + width > pageWidth - gap) {
                x = gap;
                y += rowHeight + labelHeight + gap * 2;
                rowHeight = 0;
            }
            // Tested after the wrap, so y is already the row the cell will use. A tall cell can
            // also trigger this in the middle of a row; it then opens the new page at the top
            // left.
            if (y + height > pageHeight) {
                save();
                start();
            }
            int imageX = x;
            for (const QImage &image : cell.Images) {
                painter.drawImage(imageX, y, image);
                imageX += image.width() + 4;
            }
            // A name longer than its cell is elided, so a cut shows as such on the sheet.
            const QString label =
                painter.fontMetrics().elidedText(cell.Label, Qt::ElideMiddle, width - 4);
            // The label sits under its own picture, not under the tallest one of the row.
            painter.drawText(QRect(x, y + height + 2, width, labelHeight), label);
            x += width + gap * 2;
            rowHeight = std::max(rowHeight, height);
        }
        // The last page is seldom full, so the loop has not saved it.
        save();
    }
}
