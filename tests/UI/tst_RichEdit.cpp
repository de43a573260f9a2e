// The message input box: pictures with their ids, the message text read back, and copy and
// paste through the clipboard (our own format, HTML, bitmaps, file lists).
#include "TwoFrameGif.h"
#include "UI/PastedPictures.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "WhileModal.h"
#include "common/FullDisk.h"
#include "common/Until.h"
#include "core/AppPaths.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace {

// The extension in AName decides the file format. The full path is returned, ready to be inserted
// into a box or turned into a URL.
QString WritePicture(const QString &AFolder, const QString &AName, QColor AColour,
                     QSize ASize = QSize(24, 24))
{
    QImage image(ASize, QImage::Format_RGB32);
    image.fill(AColour);
    const QString file = QDir(AFolder).filePath(AName);
    image.save(file);
    return file;
}

// A chat window's side of the box: the code and file of each picture id.
struct TOwner {
    // An entry may hold an empty code: that is a picture the owner knows but has no code for.
    std::map<quint32, QString> Codes;
    std::map<quint32, QString> Files;
    // The files offered through OnCheckImageFile, in order. Tests use it to see whether a paste
    // reached the owner at all.
    QStringList Checked;
    // Raised before use, so the first new picture gets id 101. The expected codes such as
    // new101.png rest on this.
    quint32 NextId = 100;

    // The callbacks hold a pointer to this object, so it must stay where it is while a box uses
    // them. Several boxes may share one owner.
    void Attach(TRyRichEdit &ABox)
    {
        ABox.OnGetImageCode = [this](TRyRichEdit *, quint32 AId, QString &ACode) {
            // Asking count first keeps a look-up of an unknown id from adding an empty entry to
            // the map.
            ACode = Codes.count(AId) ? Codes[AId] : QString();
        };
        ABox.OnGetImageFile = [this](TRyRichEdit *, quint32 AId, QString &AFile) {
            AFile = Files.count(AId) ? Files[AId] : QString();
        };
        // A pasted picture without an id gets a new one and a picture code.
        ABox.OnCheckImageFile = [this](TRyRichEdit *, quint32 &AId, QString &ACode,
                                       const QString &AFile) {
            // Recorded before the id is examined, so pictures that bring their own id are listed
            // as well.
            Checked << AFile;
            // Id 0 means the picture is new to this owner. Any other id came with the clipboard
            // data and is kept together with its code.
            if (AId == 0) {
                AId = ++NextId;
                ACode = QStringLiteral("[Msg_Image]new%1.png[/Msg_Image]").arg(AId);
            }
            Codes[AId] = ACode;
            Files[AId] = AFile;
        };
    }
    // Code and file are stored before the picture goes in, so the box can ask for them at any
    // moment from then on. A failed assertion leaves only this function, not the test.
    void Insert(TRyRichEdit &ABox, quint32 AId, const QString &AFile, const QString &ACode)
    {
        Codes[AId] = ACode;
        Files[AId] = AFile;
        ASSERT_TRUE(ABox.InsertImage(AFile, AId));
    }
};

// Follows the order of the box's picture list, so comparing with a vector checks order and count
// at once.
std::vector<quint32> IdsOf(const TRyRichEdit &ABox)
{
    std::vector<quint32> ids;
    for (const TRichEditImageEntry &entry : ABox.GetImageList())
        ids.push_back(entry.ImageId);
    return ids;
}

// Typing, one key event per character (the test keyboard knows no Chinese keys).
void Type(QWidget *ABox, const QString &AText)
{
    for (const QChar ch : AText) {
        // Key code 0 leaves the box nothing but the event's text to act on, so no shortcut can be
        // set off. sendEvent delivers directly, and the character is in the box when it returns.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(ABox, &press);
    }
}

// The clipboard takes ownership of AData, so callers pass a new object and do not delete it.
void Paste(TRyRichEdit &ABox, QMimeData *AData)
{
    QGuiApplication::clipboard()->setMimeData(AData);
    ABox.paste();
}

// Members are initialised in the order they stand: Dir has to come before Red and Blue, which are
// written into it. Every test gets a new fixture, and with it an empty box, an empty owner and new
// files.
class RichEditTest : public ::testing::Test {
protected:
    QTemporaryDir Dir{QDir::temp().filePath(QStringLiteral("richedit-XXXXXX"))};
    QString Red = WritePicture(Dir.path(), QStringLiteral("red.png"), Qt::red);
    QString Blue = WritePicture(Dir.path(), QStringLiteral("blue.png"), Qt::blue);
    TRyRichEdit Box;
    TOwner Owner;

    void SetUp() override { Owner.Attach(Box); }
};

} // namespace

TEST_F(RichEditTest, CodeTextKeepsOrderEscapesTypedTextAndDropsPicturesWithoutCode)
{
    Type(&Box, QStringLiteral("  say \\ \"hi\" "));
    Owner.Insert(Box, 1, Red, QStringLiteral("[Msg_Image]{A}.png[/Msg_Image]"));
    Owner.Insert(Box, 2, Blue, QStringLiteral("[EM]smile[/EM]"));
    Owner.Insert(Box, 3, Red, QString());
    Type(&Box, QStringLiteral("你好"));
    QTest::keyClick(&Box, Qt::Key_Return);
    Type(&Box, QStringLiteral("end  "));
    // Outer spaces are trimmed on both ends, backslash and quotes get a backslash in front, and
    // Return reads back as a carriage return and line feed. Picture 3 has no code and leaves no
    // trace in the text.
    EXPECT_EQ(Box.GetCodeText(), QStringLiteral("say \\\\ \\\"hi\\\" [Msg_Image]{A}.png"
                                                "[/Msg_Image][EM]smile[/EM]你好\r\nend"));
    // Without a code a picture is missing from the text, but it is still in the list.
    EXPECT_EQ(IdsOf(Box), (std::vector<quint32>{1, 2, 3}));
    // Positions count the box's own characters from 0, before trimming and escaping. The typed
    // text is 13 characters long with its two leading spaces, so the first picture is at 13.
    EXPECT_EQ(Box.GetImageList().front().Position, 13);

    // A picture without a code does not count as text: a box holding nothing else reads as empty.
    TRyRichEdit only;
    Owner.Attach(only);
    Owner.Insert(only, 3, Red, QString());
    EXPECT_TRUE(only.GetCodeText().isEmpty());

    // A typed look-alike of a code is broken so that no reader takes it for one; the picture's
    // own code beside it stays whole.
    TRyRichEdit lookAlike;
    Owner.Attach(lookAlike);
    Type(&lookAlike, QStringLiteral("[Msg_Image]x[/Msg_Image]"));
    Owner.Insert(lookAlike, 4, Red, QStringLiteral("[Msg_Image]{B}.png[/Msg_Image]"));
    EXPECT_EQ(lookAlike.GetCodeText(),
              QStringLiteral("[\\Msg_Image]x[/\\Msg_Image][Msg_Image]{B}.png[/Msg_Image]"));
}

// The three refused names are blank, a file that does not exist, and a text file named .png. The
// last shows that the content decides, not the extension.
TEST_F(RichEditTest, InsertImageRefusesBlankMissingAndNonPictureFiles)
{
    QFile text(Dir.filePath(QStringLiteral("note.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    // Closed first, so that the bytes are on disk when the box tries to read the file as a
    // picture.
    text.close();
    for (const QString &name :
         {QStringLiteral("   "), Dir.filePath(QStringLiteral("no.png")), text.fileName()})
        EXPECT_FALSE(Box.InsertImage(name, 5)) << name.toStdString();
    EXPECT_TRUE(Box.GetImageList().empty());
    // Spaces around a file name are trimmed. Id 5 can be used here because the refused attempts
    // left no entry.
    EXPECT_TRUE(Box.InsertImage(QStringLiteral("  ") + Red + QStringLiteral(" "), 5));
}

TEST_F(RichEditTest, EmotionsAndAnimatedPicturesShowTheirFrames)
{
    TResourceManager manager;
    // Init extracts the emotion files, so the path used below exists on disk.
    ASSERT_TRUE(manager.Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    ASSERT_FALSE(manager.Emotions().empty());
    const TEmotionItem &emotion = manager.Emotions().front();
    Owner.Insert(Box, 8, emotion.EmotionFile(), emotion.EmotionCode());
    const QString gif = WriteTwoFrameGif(Dir.filePath(QStringLiteral("wave.gif")), 2);
    Owner.Insert(Box, 9, gif, QStringLiteral("[Msg_Image]{G}.gif[/Msg_Image]"));
    EXPECT_EQ(Box.GetCodeText(), emotion.EmotionCode() + "[Msg_Image]{G}.gif[/Msg_Image]");

    // The animated picture's frames replace each other: black, then white, then black again.
    const QUrl resource(QStringLiteral("tolva-box:") + gif);
    // The document holds the frame now shown under this resource name. A missing resource gives an
    // invalid colour, which equals neither black nor white, so the wait simply goes on.
    auto pixel = [&] {
        const QImage frame =
            Box.document()->resource(QTextDocument::ImageResource, resource).value<QImage>();
        return frame.isNull() ? QColor() : frame.pixelColor(0, 0);
    };
    // White has to come before black: black alone could be the first frame still standing, while
    // black after white shows that the animation has come round again.
    EXPECT_TRUE(Until([&] { return pixel() == QColor(Qt::white); }, std::chrono::seconds(5)));
    EXPECT_TRUE(Until([&] { return pixel() == QColor(Qt::black); }, std::chrono::seconds(5)));
}

TEST_F(RichEditTest, OwnCopyAndPasteKeepsCharactersAndPictureIds)
{
    // The angle brackets would vanish or turn into a tag if the text passed through HTML without
    // being escaped.
    Type(&Box, QStringLiteral("a<b>"));
    Owner.Insert(Box, 41, Red, QStringLiteral("[Msg_Image]{R}.png[/Msg_Image]"));
    QTest::keyClick(&Box, Qt::Key_Return);
    Owner.Insert(Box, 42, Blue, QStringLiteral("[EM]cry[/EM]"));
    Type(&Box, QStringLiteral("z"));
    Box.selectAll();
    QTest::keyClick(&Box, Qt::Key_C, Qt::ControlModifier);

    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied->hasFormat(TRyRichEdit::OwnClipboardFormat));
    // Other programs see the text with each picture as its file.
    EXPECT_EQ(copied->text(), QStringLiteral("a<b>") + Red + QStringLiteral("\n") + Blue + "z");

    // The second owner knows no pictures, so ids and codes can only come from the clipboard. Had
    // they been lost, the ids would be 101 and 102.
    TRyRichEdit other;
    TOwner otherOwner;
    otherOwner.Attach(other);
    QTest::keyClick(&other, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(IdsOf(other), (std::vector<quint32>{41, 42}));
    // Pasted pictures are still reported to the new owner, in the order of the text, so that it
    // can register them.
    EXPECT_EQ(otherOwner.Checked, (QStringList{Red, Blue}));
    EXPECT_EQ(other.GetCodeText(), Box.GetCodeText());
    // The plain text has a placeholder character for each picture, so equality also checks where
    // the pictures stand.
    EXPECT_EQ(other.toPlainText(), Box.toPlainText());
}

// The box's own format is put on the clipboard for content with pictures. Text alone goes as
// ordinary text, and a box without an owner can take it.
TEST_F(RichEditTest, CopyingTextAloneIsOrdinaryText)
{
    Type(&Box, QStringLiteral("one"));
    QTest::keyClick(&Box, Qt::Key_Return);
    Type(&Box, QStringLiteral("two"));
    Box.selectAll();
    Box.copy();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(copied->hasFormat(TRyRichEdit::OwnClipboardFormat));
    TRyRichEdit other;
    other.paste();
    EXPECT_EQ(other.toPlainText(), QStringLiteral("one\ntwo"));
}

// The clipboard data is in our own format and the file exists, but red.png lies directly in Dir
// and the receiving box allows only the subfolder "elsewhere".
TEST_F(RichEditTest, OwnFormatNamingAFileOutsideTheAllowedFoldersInsertsNoPicture)
{
    Owner.Insert(Box, 7, Red, QStringLiteral("[EM]x[/EM]"));
    Box.selectAll();
    Box.copy();
    TRyRichEdit other;
    TOwner otherOwner;
    otherOwner.Attach(other);
    // The restriction belongs to the box that pastes. The box that copies puts the picture on the
    // clipboard regardless.
    other.SetAllowedImageFolders({Dir.filePath(QStringLiteral("elsewhere"))});
    other.paste();
    EXPECT_TRUE(other.GetImageList().empty());
    // The refusal comes before the owner is asked, so no id or code is spent on the picture.
    EXPECT_TRUE(otherOwner.Checked.isEmpty());
}

TEST_F(RichEditTest, HtmlPasteKeepsOrderAndStaysInert)
{
    const QString url = QUrl::fromLocalFile(Red).toString();
    struct TCase {
        const char *Name;
        QString Html;
        QString Code;
        int Pictures;
    };
    // The expected code proves order as well as content. In the second case r%65d is decoded to
    // red, since 65 is the hexadecimal code of e, and the upper-case tag is recognised. Script and
    // style contents disappear whole, leaving p and q. A picture that is refused leaves nothing in
    // its place, so the text around it closes up.
    const std::vector<TCase> cases = {
        {"letters, break and picture",
         QStringLiteral("<html><body><!--StartFragment-->a<br>b<img src=\"%1\">c"
                        "<!--EndFragment--></body></html>")
             .arg(url),
         QStringLiteral("a\r\nb[Msg_Image]new101.png[/Msg_Image]c"), 1},
        {"entities and spaces in the address",
         QStringLiteral("x&lt;&amp;&gt;&nbsp;y<IMG SRC=\"%1\">")
             .arg(QString(url).replace(QStringLiteral("red"), QStringLiteral("r%65d"))),
         QStringLiteral("x<&> y[Msg_Image]new101.png[/Msg_Image]"), 1},
        {"script and handlers",
         QStringLiteral("<script>alert(1)</script>p<img src=x onerror=alert(2)>"
                        "<img src=\"javascript:alert(3)\" onerror=\"alert(4)\">q"
                        "<style>body{}</style>"),
         QStringLiteral("pq"), 0},
        {"pictures from the web or outside our folders",
         QStringLiteral("<img src=\"http://example.com/a.png\"><img src=\"file:///etc/passwd\">"
                        "<img src=\"/usr/share/pixmaps/debian-logo.png\">t"),
         QStringLiteral("t"), 0},
    };
    for (const TCase &c : cases) {
        // A new box and owner for each case, so the first picture has id 101 every time and
        // new101.png can be written into the table.
        TRyRichEdit box;
        TOwner owner;
        owner.Attach(box);
        auto *data = new QMimeData;
        data->setHtml(c.Html);
        Paste(box, data);
        EXPECT_EQ(box.GetCodeText(), c.Code) << c.Name;
        EXPECT_EQ(int(box.GetImageList().size()), c.Pictures) << c.Name;
    }
}

TEST_F(RichEditTest, BitmapPasteMakesOneJpegPerPaste)
{
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::green);
    // The same image is pasted twice to show that each paste makes its own file, even for equal
    // content.
    for (int i = 0; i < 2; ++i) {
        auto *data = new QMimeData;
        data->setImageData(image);
        Paste(Box, data);
    }
    // ASSERT, because the two entries are indexed in the next line.
    ASSERT_EQ(Owner.Checked.size(), 2);
    EXPECT_NE(Owner.Checked[0], Owner.Checked[1]);
    for (const QString &file : Owner.Checked) {
        QImageReader reader(file);
        // The bitmap had an alpha channel and no file format of its own; the box chose JPEG. The
        // reader confirms that the content agrees with the .jpg name checked below.
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), QSize(40, 30));
        EXPECT_TRUE(file.endsWith(QStringLiteral("}.jpg")));
        // In the program's own folder of this run's pasted pictures, never the system's.
        EXPECT_EQ(QFileInfo(file).absolutePath(), PastedPictures::Folder());
    }
    // The owner was asked with id 0 each time and gave out its next two ids.
    EXPECT_EQ(IdsOf(Box), (std::vector<quint32>{101, 102}));
    EXPECT_EQ(Box.PastedFiles(), Owner.Checked);
}

// A picture pasted as a picture is the box's own file: emptying the box (after sending, or
// 清空) takes it away, and so does closing the box. Another box that takes it by copy and
// paste gets a file of its own, which stays when the first box is done with its own.
TEST_F(RichEditTest, PastedPicturesGoWithTheBoxThatTookThem)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    auto *data = new QMimeData;
    data->setImageData(image);
    Paste(Box, data);
    ASSERT_EQ(Owner.Checked.size(), 1);
    // The path is copied now, because the box forgets it when it is cleared.
    const QString pasted = Owner.Checked.first();
    ASSERT_TRUE(QFileInfo::exists(pasted));

    // Copied into a second box, which takes a copy of its own.
    auto second = std::make_unique<TRyRichEdit>();
    TOwner secondOwner;
    secondOwner.Attach(*second);
    // Copy and paste run through our own format, which names the first box's file. The second box
    // has to copy that file, or it would lose its picture when the first box is cleared.
    Box.selectAll();
    Box.copy();
    second->paste();
    ASSERT_EQ(secondOwner.Checked.size(), 1);
    const QString copied = secondOwner.Checked.first();
    EXPECT_NE(copied, pasted);
    EXPECT_TRUE(PastedPictures::IsPasted(copied));
    EXPECT_EQ(second->GetImageList().size(), 1u);

    Box.ClearContent();
    // Clearing the box deletes its file from disk as well as from its list.
    EXPECT_FALSE(QFileInfo::exists(pasted));
    EXPECT_TRUE(Box.PastedFiles().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(copied));
    // Destroys the box while its owner is still there. Closing the box has to remove the file just
    // as clearing does.
    second.reset();
    EXPECT_FALSE(QFileInfo::exists(copied));
}

// What a run that was killed left in the folder of pasted pictures goes at the next start; the
// pictures of a run still going stay.
TEST(PastedPictures, TheNextStartRemovesWhatEndedRunsLeft)
{
    // Each run has its own subfolder here, named after its process id. That name is how the
    // clean-up tells one run from another.
    const QDir root(AppPaths::Temp_Pasted());
    // A run that has ended: a child process, waited for.
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForFinished());
    const QString endedFolder = root.filePath(QString::number(ended.processId()));
    // A run still going: this test's parent, the shell or ctest that started it.
    const QString runningFolder = root.filePath(QString::number(::getppid()));
    // Both folders get the same content, so only the name can decide which of them is removed.
    for (const QString &folder : {endedFolder, runningFolder}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile picture(QDir(folder).filePath(QStringLiteral("{LEFT}.jpg")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write("jpeg");
    }
    PastedPictures::RemoveLeftOvers();
    // The whole folder goes, with the picture in it.
    EXPECT_FALSE(QFileInfo::exists(endedFolder));
    EXPECT_TRUE(QFileInfo::exists(QDir(runningFolder).filePath(QStringLiteral("{LEFT}.jpg"))));
    // The clean-up has rightly left this folder alone, so the test removes what it created.
    QDir(runningFolder).removeRecursively();
}

// A picture pasted onto a full disk is not written: the person is told why, and the box takes
// nothing.
TEST(PastedPictures, APictureTheDiskCannotTakeIsToldAndNotInserted)
{
    FullDisk disk;
    // Mounting needs rights that not every machine gives the tests, so the test is skipped there
    // and does not fail.
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    const QByteArray savedHome = qgetenv("TOLVA_HOME");
    qputenv("TOLVA_HOME", disk.Path().toUtf8());
    // A guard and not a closing line, because the assertions below can leave the test early and
    // later tests need the old home.
    const auto restore = qScopeGuard([&] { qputenv("TOLVA_HOME", savedHome); });
    // Must come after TOLVA_HOME has changed, so that the folder is on the small disk, and before
    // Fill, while there is still room to create it.
    ASSERT_TRUE(QDir().mkpath(PastedPictures::Folder()));
    disk.Fill();
    TRyRichEdit box;
    TOwner owner;
    owner.Attach(box);
    QImage image(300, 300, QImage::Format_RGB32);
    // A busy pattern compresses badly, so the JPEG needs far more room than a plain area would.
    // The remainders keep each channel within 0 to 255: for x = 40, 280 % 256 = 24.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 13 % 256, (x ^ y) % 256));
    // Has to exist before the paste, or the message could come and go without being recorded.
    TToldTexts told;
    auto *data = new QMimeData;
    data->setImageData(image);
    Paste(box, data);
    // The message may appear after paste has returned, so the test waits up to five seconds for it
    // before comparing.
    ASSERT_TRUE(Until([&] { return !told.Texts.isEmpty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(told.Texts, QStringList{QStringLiteral("粘贴的图片未能保存！（磁盘空间已满）")});
    EXPECT_TRUE(owner.Checked.isEmpty());
    EXPECT_TRUE(box.GetImageList().empty());
    // The folder must be empty too: a file begun and then broken off would be a left-over.
    EXPECT_TRUE(QDir(PastedPictures::Folder()).entryList(QDir::Files).isEmpty());
}

// Files copied in a file manager arrive as a list of URLs. Even when they are pictures from a
// folder the box accepts, neither a picture nor the path as text goes in.
TEST_F(RichEditTest, FileListPasteInsertsNothing)
{
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(Red), QUrl::fromLocalFile(Blue)});
    Paste(Box, data);
    EXPECT_TRUE(Box.toPlainText().isEmpty());
    EXPECT_TRUE(Owner.Checked.isEmpty());
}

TEST_F(RichEditTest, ContextMenuRecordsTheSelection)
{
    int shown = 0;
    Box.OnPopupContextMenu = [&](TRyRichEdit *) { ++shown; };
    Type(&Box, QStringLiteral("ab"));
    Owner.Insert(Box, 1, Red, QString());
    // The event goes to the viewport, the part of a scroll area that receives such events. The
    // first request is sent with nothing selected, so both answers must be false although the box
    // has content.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(2, 2), QPoint(2, 2));
    QApplication::sendEvent(Box.viewport(), &request);
    EXPECT_FALSE(Box.ContentSelected());
    EXPECT_FALSE(Box.PopupIsSelObj());

    Box.selectAll();
    QApplication::sendEvent(Box.viewport(), &request);
    // The selection is now "ab" and one picture. Text does not count as an object, so it is one
    // object and not several.
    EXPECT_TRUE(Box.ContentSelected());
    EXPECT_TRUE(Box.PopupIsSelOneObj());
    EXPECT_FALSE(Box.PopupIsSelMultiObj());
    // The owner is called for both requests, with and without a selection, and decides itself what
    // its menu offers.
    EXPECT_EQ(shown, 2);
}

TEST_F(RichEditTest, AltKeysReachTheOwner)
{
    int calls = 0;
    Box.OnHandleSysKeyDown = [&](TRyRichEdit *, QKeyEvent *AKey) {
        // Only S is counted, so a separate event for the Alt key itself would not disturb the
        // number.
        calls += AKey->key() == Qt::Key_S ? 1 : 0;
    };
    QTest::keyClick(&Box, Qt::Key_S, Qt::AltModifier);
    // S without Alt is ordinary typing and must not reach this callback: the count stays at 1.
    QTest::keyClick(&Box, Qt::Key_S);
    EXPECT_EQ(calls, 1);
    // Screen readers announce the box by this name.
    EXPECT_FALSE(Box.accessibleName().isEmpty());
}

// The box never traps the keyboard: Ctrl+Tab and Ctrl+Shift+Tab move the focus on and back;
// Tab types a tab unless the owner lets Tab change the focus.
TEST(RichEditFocus, CtrlTabAlwaysAndTabWhenAllowedLeaveTheBox)
{
    QWidget window;
    auto *before = new QLineEdit(&window);
    auto *box = new TRyRichEdit(&window);
    auto *after = new QLineEdit(&window);
    // The order is set in pairs, so the box has one definite neighbour on each side to which the
    // focus can go.
    QWidget::setTabOrder(before, box);
    QWidget::setTabOrder(box, after);
    window.show();
    QApplication::setActiveWindow(&window);
    // Without an active window hasFocus stays false whatever the box does, so the test stops here
    // if activation fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The focus is put back before each step, since the step before has moved it to a neighbour.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(after->hasFocus());
    box->setFocus();
    // Shift and Tab together arrive as the key Backtab, not as Tab with a modifier.
    QTest::keyClick(box, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());

    box->setFocus();
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->toPlainText(), QStringLiteral("\t"));
    box->setTabChangesFocus(true);
    QTest::keyClick(box, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    // Still the one tab from before: once Tab moves the focus, it no longer types.
    EXPECT_EQ(box->toPlainText(), QStringLiteral("\t"));
}

TEST_F(RichEditTest, Shots)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/boxes");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A fixed size keeps the picture comparable from one run to the next.
    Box.resize(420, 120);
    Type(&Box, QStringLiteral("明天下午三点在第二会议室讨论项目进度，请准时参加 "));
    // The empty code does not matter here; the picture is shown either way. Its colour is what the
    // search below looks for.
    Owner.Insert(Box, 1,
                 WritePicture(Dir.path(), QStringLiteral("big.png"), Qt::darkCyan, QSize(60, 40)),
                 QString());
    Type(&Box, QStringLiteral(" ok"));
    Box.show();
    const QImage shot = Box.grab().toImage();
    ASSERT_TRUE(shot.save(folder + QStringLiteral("/richedit.png")));
    // The picture is drawn inside the box.
    bool found = false;
    // Both loops stop at the first match. The comparison is exact, which works because PNG stores
    // the colour without loss.
    for (int y = 0; y < shot.height() && !found; ++y)
        for (int x = 0; x < shot.width() && !found; ++x)
            found = shot.pixelColor(x, y) == QColor(Qt::darkCyan);
    EXPECT_TRUE(found);
}
