// The tools of the input tool bar, signed in to tolva-server as test01: the screen snapshot
// on a synthetic screen (selection, handles, tool bar, arrows, the JPEG and the clipboard
// compared with the pattern; under Xvfb the real screen's grab of a painted test card), the
// custom emotions' list file, their manager and the emotion picker. Shots in
// build/shots/chat/.
#include "chatwindows/CustomEmotions.h"
#include "chatwindows/EmotionMngFrm.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SnapScreenFrm.h"
#include "common/BadPictures.h"
#include "common/FullDisk.h"
#include "common/Looks.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/EngineResources.h"
#include "UI/ImageBox.h"
#include "UI/InputBox.h"
#include "UI/ModalResult.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupForms.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/WhileModal.h"
#include "UI/ZoneView.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/PictureFile.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using S = TfrmSnapScreen;

void SaveShot(QWidget *AWindow, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    AWindow->repaint();
    EXPECT_TRUE(
        AWindow->grab().toImage().save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

// A pattern no two neighbouring blocks share: 16-pixel squares of distinct colours.
QImage Pattern(QSize ASize)
{
    QImage image(ASize, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int y = 0; y < ASize.height(); y += 16)
        for (int x = 0; x < ASize.width(); x += 16)
            painter.fillRect(x, y, 16, 16,
                             QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return image;
}

// Mean absolute difference per channel between two pictures of one size.
double Difference(const QImage &A, const QImage &B)
{
    if (A.size() != B.size())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x) {
            const QRgb a = A.pixel(x, y), b = B.pixel(x, y);
            sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                   + std::abs(qBlue(a) - qBlue(b));
        }
    return sum / (3.0 * A.width() * A.height());
}

void Drag(QWidget *AWidget, QPoint AFrom, QPoint ATo)
{
    QTest::mousePress(AWidget, Qt::LeftButton, {}, AFrom);
    QTest::mouseMove(AWidget, (AFrom + ATo) / 2);
    QTest::mouseMove(AWidget, ATo);
    QTest::mouseRelease(AWidget, Qt::LeftButton, {}, ATo);
}

TEST(SnapGeometry, HitAreasToolBarHandlesAndArrows)
{
    const S::TSelectRect sel{100, 100, 50, 40};
    struct {
        QPoint At;
        int Hit;
    } const hits[] = {{{95, 95}, 1},  {{100, 100}, 1}, {{101, 101}, 9}, {{122, 95}, 2},
                      {{150, 95}, 3}, {{150, 117}, 4}, {{150, 140}, 5}, {{122, 145}, 6},
                      {{95, 145}, 7}, {{95, 117}, 8},  {{149, 139}, 9}, {{156, 146}, 0},
                      {{94, 117}, 0}, {{101, 95}, 0}};
    for (const auto &h : hits)
        EXPECT_EQ(S::HitSelectRectIndex(sel, h.At), h.Hit) << h.At.x() << "," << h.At.y();

    const QSize screen(800, 600);
    EXPECT_EQ(S::ToolBarPlace(sel, screen), QPoint(100, 146));
    // Near the bottom the bar goes above; near the right edge it moves left to fit.
    EXPECT_EQ(S::ToolBarPlace({100, 540, 50, 40}, screen), QPoint(100, 506));
    EXPECT_EQ(S::ToolBarPlace({700, 100, 50, 40}, screen), QPoint(800 - 332, 146));
    EXPECT_EQ(S::ToolBarPlace({-5, 100, 50, 40}, screen), QPoint(0, 146));

    // The left handle stops 6 pixels before the right edge; the right one at a width of 6.
    EXPECT_EQ(S::DragHandle(sel, S::srmtLeft, 44, 0), (S::TSelectRect{144, 100, 6, 40}));
    EXPECT_EQ(S::DragHandle(sel, S::srmtLeft, 45, 0), sel);
    EXPECT_EQ(S::DragHandle(sel, S::srmtRight, -44, 0), (S::TSelectRect{100, 100, 6, 40}));
    EXPECT_EQ(S::DragHandle(sel, S::srmtRight, -45, 0), sel);
    EXPECT_EQ(S::DragHandle(sel, S::srmtClient, -200, 5), (S::TSelectRect{-100, 105, 50, 40}));

    const auto head = S::ArrowHead(QPoint(0, 0), QPoint(100, 0));
    EXPECT_EQ(head[0], QPoint(90, 5));
    EXPECT_EQ(head[1], QPoint(90, -5));
    const auto none = S::ArrowHead(QPoint(7, 7), QPoint(7, 7));
    EXPECT_EQ(none[0], QPoint(7, 7));
}

class ChatTools : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SetLayeredWindowsAvailable(false);
        InstallResourceProvider();
    }

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        KeepConversationWindowsApart(*Client);
        QDir(CustomEmotions::Folder()).removeRecursively();
        QFile::remove(CustomEmotions::ListFile());
    }

    void TearDown() override
    {
        Client->Logout();
        Client.reset();
    }

    QString Picture(const QString &AName, QColor AColour, int ASize = 20)
    {
        QImage image(ASize, ASize, QImage::Format_RGB32);
        image.fill(AColour);
        const QString path = Files.filePath(AName);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(image.save(path));
        return path;
    }

    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
    QTemporaryDir Files;
};

TEST_F(ChatTools, SnapshotSelectsDrawsAndWritesThePattern)
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    const QImage pattern = Pattern(size);
    S::ScreenGrabber() = [&] { return pattern; };
    S form;
    form.show();
    ASSERT_TRUE(form.HasScreenBitmap());
    // A drag of 5 pixels or less selects nothing.
    Drag(&form, QPoint(50, 50), QPoint(55, 80));
    EXPECT_FALSE(form.HasSelectRect());
    EXPECT_FALSE(form.pnlTool->isVisible());
    Drag(&form, QPoint(64, 48), QPoint(224, 168));
    ASSERT_TRUE(form.HasSelectRect());
    EXPECT_EQ(form.SelectRect(), (S::TSelectRect{64, 48, 160, 120}));
    EXPECT_TRUE(form.pnlTool->isVisible());
    EXPECT_EQ(form.pnlTool->pos(), QPoint(64, 174));
    // The right-bottom handle grows it; the inside moves it.
    Drag(&form, QPoint(226, 170), QPoint(242, 186));
    EXPECT_EQ(form.SelectRect(), (S::TSelectRect{64, 48, 176, 136}));
    Drag(&form, QPoint(100, 100), QPoint(116, 116));
    EXPECT_EQ(form.SelectRect(), (S::TSelectRect{80, 64, 176, 136}));
    EXPECT_EQ(form.pnlTool->pos(), QPoint(80, 206));

    // Without annotations the output is the pattern's part, in the file and on the clipboard.
    const QString plain = form.CreateImageFile(QString());
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_TRUE(plain.startsWith(S::SnapshotFolder()));
    EXPECT_EQ(QFile(plain).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QImage expected = pattern.copy(80, 64, 176, 136).convertToFormat(QImage::Format_RGB32);
    EXPECT_LT(Difference(QImage(plain).convertToFormat(QImage::Format_RGB32), expected), 6);
    EXPECT_LT(Difference(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                         expected),
              1);

    // A rectangle and an arrow in red, then a text left open: finishing commits it.
    QTest::mouseClick(form.btnRectangle, Qt::LeftButton);
    EXPECT_EQ(form.ToolButtonState(), S::tbsRectangle);
    Drag(&form, QPoint(90, 80), QPoint(150, 120));
    QTest::mouseClick(form.btnArrow, Qt::LeftButton);
    Drag(&form, QPoint(240, 190), QPoint(170, 140));
    QTest::mouseClick(form.btnText, Qt::LeftButton);
    Drag(&form, QPoint(100, 150), QPoint(100, 150));
    EXPECT_EQ(form.ToolButtonState(), S::tbsDefault);
    ASSERT_EQ(form.ToolGraphics().size(), 3u);
    QLineEdit *edit = form.ToolGraphics().back()->Text_Edit;
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    SaveShot(&form, QStringLiteral("snapshot"));
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.ToolGraphics().back()->Text, QStringLiteral("Hi"));
    const QImage drawn(form.ImageFile());
    ASSERT_FALSE(drawn.isNull());
    // The rectangle's red edge at its top-left, in selection coordinates.
    const QColor edge = drawn.pixelColor(90 - 80, 100 - 64);
    EXPECT_GT(edge.red(), 180);
    EXPECT_LT(edge.green(), 90);
    // Undo takes the newest away.
    form.btnUndoClick();
    EXPECT_EQ(form.ToolGraphics().size(), 2u);
    S::ScreenGrabber() = nullptr;
}

// A snapshot that cannot be written where snapshots wait (the disk full) is told, and the tool
// stays with the selection and what was drawn on it; once there is room 完成 goes on.
TEST_F(ChatTools, ASnapshotTheDiskCannotTakeStaysOnTheScreenUntilThereIsRoom)
{
    ASSERT_TRUE(QDir().mkpath(S::SnapshotFolder()));
    FullDisk disk(1 << 20, S::SnapshotFolder());
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    const auto freeDisk = qScopeGuard([&] {
        disk.Free();
        S::ScreenGrabber() = nullptr;
    });
    const QImage pattern = Pattern(QGuiApplication::primaryScreen()->geometry().size());
    S::ScreenGrabber() = [&] { return pattern; };
    S form;
    form.show();
    Drag(&form, QPoint(64, 48), QPoint(224, 168));
    ASSERT_TRUE(form.HasSelectRect());
    QTest::mouseClick(form.btnRectangle, Qt::LeftButton);
    Drag(&form, QPoint(90, 80), QPoint(150, 120));
    ASSERT_EQ(form.ToolGraphics().size(), 1u);

    disk.Fill();
    TToldTexts told;
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return told.Texts.contains(QStringLiteral("截图保存失败！")); }))
        << told.Texts.join(u'|').toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.SelectRect(), (S::TSelectRect{64, 48, 160, 120}));
    EXPECT_EQ(form.ToolGraphics().size(), 1u);

    disk.Free();
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(QImage(form.ImageFile()).isNull());
}

// The text box of the text tool shows the screen under it, as the written text will stand
// on it: no white box over a dark screen, and what is typed reads on it.
TEST_F(ChatTools, TheSnapshotsTextBoxShowsTheScreenUnderIt)
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    QImage dark(size, QImage::Format_RGB32);
    dark.fill(QColor(0x20, 0x22, 0x28));
    S::ScreenGrabber() = [&] { return dark; };
    S form;
    form.show();
    Drag(&form, QPoint(40, 40), QPoint(440, 240));
    ASSERT_TRUE(form.HasSelectRect());
    QTest::mouseClick(form.btnText, Qt::LeftButton);
    Drag(&form, QPoint(60, 100), QPoint(60, 100));
    QLineEdit *edit = form.ToolGraphics().back()->Text_Edit;
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("Hi"));
    SaveShot(&form, QStringLiteral("snapshot-text-dark"));
    const QImage shot = form.grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const auto at = [&](QPoint APoint) {
        return shot.pixelColor(int((APoint.x() + 0.5) * scale), int((APoint.y() + 0.5) * scale));
    };
    // Right of the letters, inside the box, as just below the box.
    const QPoint inside = edit->geometry().center() + QPoint(60, 0);
    const QPoint below(inside.x(), edit->geometry().bottom() + 6);
    EXPECT_LT(ContrastRatio(at(inside), at(below)), 1.2)
        << qPrintable(at(inside).name()) << " in the box, " << qPrintable(at(below).name())
        << " around it";
    S::ScreenGrabber() = nullptr;
}

// 另存为 of a snapshot writes where the person's answer says: over the file the save dialog
// asked about, and beside one under the name it never saw (the ".jpg" added here).
TEST_F(ChatTools, TheSnapshotSavedAsFollowsThePersonsAnswer)
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    S::ScreenGrabber() = [&] { return Pattern(size); };
    const S::TChooseSaveFile chooser = S::ChooseSaveFile();
    const auto put = [&](const QString &AName) {
        QFile old(Files.filePath(AName));
        old.open(QIODevice::WriteOnly);
        old.write("old");
    };
    put(QStringLiteral("shot.jpg"));
    put(QStringLiteral("typed.jpg"));
    const struct {
        const char *Chosen;
        const char *Written;
        const char *Kept;
    } rows[] = {
        {"shot.jpg", "shot.jpg", nullptr},
        {"typed", "typed(1).jpg", "typed.jpg"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Chosen);
        S::ChooseSaveFile() = [&](QWidget *, const QString &) {
            return Files.filePath(QString::fromUtf8(row.Chosen));
        };
        S form;
        form.show();
        Drag(&form, QPoint(64, 48), QPoint(224, 168));
        ASSERT_TRUE(form.HasSelectRect());
        QTest::mouseClick(form.btnSaveAs, Qt::LeftButton);
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_EQ(form.ImageFile(), Files.filePath(QString::fromUtf8(row.Written)));
        EXPECT_FALSE(QImage(Files.filePath(QString::fromUtf8(row.Written))).isNull());
        if (row.Kept) {
            QFile kept(Files.filePath(QString::fromUtf8(row.Kept)));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("old"));
        }
    }
    S::ChooseSaveFile() = chooser;
    S::ScreenGrabber() = nullptr;
}

TEST_F(ChatTools, SnapshotZoomAndOneCaptureAtATime)
{
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    S::ScreenGrabber() = [&] { return Pattern(size); };
    QString second = QStringLiteral("unset");
    QTimer::singleShot(0, [&] {
        TfrmSnapScreen *running = RunningSnapScreen();
        ASSERT_NE(running, nullptr);
        second = ShowSnapScreen();
        // The wheel: down zooms in by 10 up to 300, up out to 10, each recentring.
        QWheelEvent down(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                         {}, Qt::NoScrollPhase, false);
        for (int i = 0; i < 25; ++i)
            QApplication::sendEvent(running, &down);
        EXPECT_EQ(running->ZoomSize(), 300);
        EXPECT_EQ(running->ZoomOrigin(), QPoint(-size.width(), -size.height()));
        QTest::keyClick(running, Qt::Key_Escape);
    });
    EXPECT_TRUE(ShowSnapScreen().isEmpty());
    EXPECT_TRUE(second.isEmpty());
    EXPECT_EQ(RunningSnapScreen(), nullptr);
    S::ScreenGrabber() = nullptr;
}

// Under X the real screen's grab of a test card, at the screen's own pixels whatever its
// scale (the 2x run has QT_SCALE_FACTOR=2): the tool shows the screen as it is, a drag over
// the card selects what was under the pointer, and 完成 saves those very pixels, a selection of
// 250 x 150 in the window being 500 x 300 pixels of the screen at twice the scale.
TEST_F(ChatTools, RealGrabberShowsSelectsAndSavesTheScreensPixels)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the real grab needs an X server";
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const auto device = [ratio](const QRect &ARect) {
        return QRect((QPointF(ARect.topLeft()) * ratio).toPoint(),
                     (QSizeF(ARect.size()) * ratio).toSize());
    };
    // The card paints a pattern of its screen pixels, 16-pixel blocks of their own colours.
    class TCard : public QWidget {
    public:
        QImage Picture;

    protected:
        void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, Picture); }
    } card;
    card.Picture = Pattern((QSizeF(300, 200) * ratio).toSize());
    card.Picture.setDevicePixelRatio(ratio);
    card.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    card.setGeometry(100, 100, 300, 200);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    const QRect cardOnScreen = device(QRect(100, 100, 300, 200));
    QImage screen;
    ASSERT_TRUE(Until([&] {
        screen = S::ScreenGrabber()().convertToFormat(QImage::Format_RGB32);
        return !screen.isNull()
               && screen.copy(cardOnScreen) == card.Picture.convertToFormat(QImage::Format_RGB32);
    }));
    screen.setDevicePixelRatio(1);

    S form;
    ASSERT_TRUE(form.HasScreenBitmap());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect selection(120, 120, 250, 150);
    Drag(&form, selection.topLeft(), selection.bottomRight() + QPoint(1, 1));
    ASSERT_EQ(form.SelectRect(), (S::TSelectRect{120, 120, 250, 150}));
    // On screen, inside the selection's frame, the screen as it was.
    const QImage shown = form.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = device(selection.adjusted(4, 4, -4, -4));
    EXPECT_LT(Difference(shown.copy(inside), screen.copy(inside)), 1);
    SaveShot(&form, ratio > 1 ? QStringLiteral("snapshot-screen-2x")
                              : QStringLiteral("snapshot-screen"));
    // The selection as it is written, pixel for pixel, and the file 完成 saves.
    const QImage expected = screen.copy(device(selection));
    EXPECT_EQ(form.SelectionImage().size(), expected.size());
    EXPECT_LT(Difference(form.SelectionImage(), expected), 1);
    QTest::mouseClick(form.btnOK, Qt::LeftButton);
    ASSERT_EQ(form.result(), QDialog::Accepted);
    const QImage saved(form.ImageFile());
    EXPECT_EQ(saved.size(), (QSizeF(250, 150) * ratio).toSize());
    EXPECT_LT(Difference(saved.convertToFormat(QImage::Format_RGB32), expected), 6);
}

TEST_F(ChatTools, CustomEmotionListReadsBothSeparatorsAndAddsWithoutDuplicates)
{
    const QString red = Picture(QStringLiteral("a/red.png"), Qt::red);
    const QString sameName = Picture(QStringLiteral("b/red.png"), Qt::blue);
    // No list yet: the picture goes to a new group "我的收藏1".
    EXPECT_EQ(CustomEmotions::AddEmotion(red), CustomEmotions::arAdded);
    TEmotionGroupList groups;
    ASSERT_TRUE(CustomEmotions::Read(CustomEmotions::ListFile(), groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->FGroupName, QStringLiteral("我的收藏1"));
    ASSERT_EQ(groups[0]->FImageList.size(), 1u);
    // Thumbnails keep a small picture's size and shrink a large one into 38 x 38 with its
    // aspect kept, at the screen's pixels.
    EXPECT_EQ(groups[0]->FImageList[0]->GPImage.deviceIndependentSize(), QSizeF(20, 20));
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::green);
    const QString widePath = Files.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(widePath));
    const QImage thumb = CustomEmotions::BuildSmallGPImage(widePath);
    EXPECT_EQ(thumb.deviceIndependentSize(), QSizeF(38, 19));
    EXPECT_EQ(thumb.devicePixelRatio(), qApp->devicePixelRatio());
    // The same picture again is refused; another picture of the same name is renamed.
    EXPECT_EQ(CustomEmotions::AddEmotion(red), CustomEmotions::arExists);
    EXPECT_EQ(CustomEmotions::AddEmotion(sameName), CustomEmotions::arAdded);
    ASSERT_TRUE(CustomEmotions::Read(CustomEmotions::ListFile(), groups));
    ASSERT_EQ(groups[0]->FImageList.size(), 2u);
    EXPECT_EQ(groups[0]->FImageList[1]->LastFileName, QStringLiteral("red(1).png"));
    EXPECT_EQ(QImage(groups[0]->FImageList[1]->FileName).pixelColor(1, 1), QColor(Qt::blue));

    // A list written elsewhere: UTF-16 with "\" paths, a missing picture, other elements.
    const QString folder = CustomEmotions::Folder();
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><CustomEmotions>"
                       "<EmotionGroup GroupName=\" 工作 \"><EmotionImage>%1\\red.png"
                       "</EmotionImage><Other/><EmotionImage>%1\\gone.png</EmotionImage>"
                       "</EmotionGroup><EmotionGroup GroupName=\"我的收藏1\"/>"
                       "</CustomEmotions>")
            .arg(folder);
    QFile file(CustomEmotions::ListFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\xFF\xFE", 2)
               + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    file.close();
    ASSERT_TRUE(CustomEmotions::Read(CustomEmotions::ListFile(), groups));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->FGroupName, QStringLiteral("工作"));
    ASSERT_EQ(groups[0]->FImageList.size(), 1u);
    EXPECT_FALSE(groups[0]->FImageList[0]->GPImage.isNull());
    // A later group of that name takes the addition.
    const QString green = Picture(QStringLiteral("green.png"), Qt::green);
    EXPECT_EQ(CustomEmotions::AddEmotion(green), CustomEmotions::arAdded);
    ASSERT_TRUE(CustomEmotions::Read(CustomEmotions::ListFile(), groups));
    EXPECT_EQ(groups[1]->FImageList.size(), 1u);

    // An unreadable list is never replaced, and the copy does not stay behind.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<CustomEmotions><EmotionGroup");
    file.close();
    const QString yellow = Picture(QStringLiteral("yellow.png"), Qt::yellow);
    EXPECT_EQ(CustomEmotions::AddEmotion(yellow), CustomEmotions::arFailed);
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("yellow.png"))));
}

// Files that only look like pictures never become custom emotions: the manager names those
// it refuses in one message and takes the others; a conversation's picture that does not
// decode is refused by name as well. Nothing of them is copied.
TEST_F(ChatTools, FilesThatAreNoPicturesAreRefusedAsEmotions)
{
    QStringList bad, names;
    for (const TNotAPicture &file : NotPictures()) {
        bad << Files.filePath(QString::fromUtf8(file.Name));
        names << QStringLiteral("“%1”").arg(QString::fromUtf8(file.Name));
        ASSERT_TRUE(WriteTestFile(bad.last(), file.Bytes));
    }
    const QString good = Picture(QStringLiteral("good.png"), Qt::darkGreen);
    TfrmEmotionMng::ChoosePictures() = [&](QWidget *) { return QStringList(bad) << good; };
    {
        TfrmEmotionMng manager;
        QTimer::singleShot(0, [] {
            QWidget *box = QApplication::activeModalWidget();
            if (auto *edit = box ? box->findChild<QLineEdit *>() : nullptr) {
                edit->setText(QStringLiteral("收藏"));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        manager.btnAddGroupClick();
        ASSERT_EQ(manager.Groups().size(), 1u);
        TToldTexts boxes;
        manager.btnAddImageClick();
        EXPECT_EQ(boxes.Texts, QStringList{names.join(QStringLiteral("、"))
                                          + QStringLiteral("不是可以显示的图片！")});
        ASSERT_EQ(manager.Groups()[0]->FImageList.size(), 1u);
        EXPECT_EQ(manager.Groups()[0]->FImageList[0]->LastFileName, QStringLiteral("good.png"));
        manager.btnOKClick();
    }
    TfrmEmotionMng::ChoosePictures() = nullptr;
    for (const QString &file : bad) {
        TToldTexts boxes;
        CustomEmotions::ShowAddEmotion(file);
        EXPECT_EQ(boxes.Texts, QStringList{NotAPictureText({file})});
        EXPECT_EQ(CustomEmotions::AddEmotion(file), CustomEmotions::arNotPicture);
    }
    const QStringList kept = QDir(CustomEmotions::Folder()).entryList(QDir::Files);
    EXPECT_EQ(kept, QStringList{QStringLiteral("good.png")});
}

TEST_F(ChatTools, ManagerAndPickerFollowTheUsersGroups)
{
    QStringList chosen;
    TfrmEmotionMng::ChoosePictures() = [&](QWidget *) { return chosen; };
    std::vector<QString> pictures;
    for (int i = 0; i < 9; ++i)
        pictures.push_back(
            Picture(QStringLiteral("p%1.png").arg(i), QColor::fromHsv(i * 40, 200, 220)));
    {
        TfrmEmotionMng manager;
        EXPECT_FALSE(manager.btnAddImage->isEnabled());
        QTimer::singleShot(0, [] {
            QWidget *box = QApplication::activeModalWidget();
            if (auto *edit = box ? box->findChild<QLineEdit *>() : nullptr) {
                edit->setText(QStringLiteral(" 工作 "));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        manager.btnAddGroupClick();
        ASSERT_EQ(manager.Groups().size(), 1u);
        chosen = {pictures.begin(), pictures.end()};
        manager.btnAddImageClick();
        EXPECT_EQ(manager.Groups()[0]->FImageList.size(), 9u);
        // Nothing is copied before "确定".
        EXPECT_FALSE(QFileInfo::exists(QDir(CustomEmotions::Folder()).filePath("p0.png")));
        chosen = {pictures[0]};
        manager.btnAddImageClick();
        EXPECT_EQ(manager.Groups()[0]->FImageList.size(), 9u);
        SaveShot(&manager, QStringLiteral("emotionmng"));
        manager.btnOKClick();
        EXPECT_EQ(manager.ModalResult(), mrOK);
    }
    EXPECT_TRUE(QFileInfo::exists(QDir(CustomEmotions::Folder()).filePath("p8.png")));

    // The picker: the system page, then the group's page of two rows (50-pixel cells).
    QPointer<TfrmSelEmotion> owned = new TfrmSelEmotion();
    TfrmSelEmotion &picker = *owned;
    int changes = 0;
    picker.OnChange = [&](TfrmSelEmotion *) { ++changes; };
    picker.LoadNow();
    picker.PopupAt(QPoint(100, 100));
    ASSERT_EQ(picker.SystemBoxList.size(), 33u);
    const int emotions = int(ResourceManager->Emotions().size());
    SaveShot(&picker, QStringLiteral("emotion-picker-system"));
    ASSERT_EQ(picker.CustomPages.size(), 1u);
    TfrmSelEmotion::TCustomPage &page = *picker.CustomPages[0];
    EXPECT_EQ(page.Lines.size(), 2u);
    EXPECT_EQ(page.Lines[1]->GetUnCreatedItemIndex(), 1);
    EXPECT_EQ(TfrmSelEmotion::CellWidth(4), 50);
    EXPECT_EQ(TfrmSelEmotion::CellWidth(5), 48);
    const QRect row(0, 0, 400, 50);
    EXPECT_EQ(TfrmSelEmotion::HitSlot(*page.Lines[0], row, QPoint(4 + 50 + 10, 20), 2), 1);
    // Between two pictures: nothing.
    EXPECT_EQ(TfrmSelEmotion::HitSlot(*page.Lines[0], row, QPoint(4 + 46 + 1, 20), 2), -1);
    picker.pgctrlClient->SetActivePage(page.Sheet);
    SaveShot(&picker, QStringLiteral("emotion-picker-custom"));
    picker.ChooseCustom(*page.Lines[1]->EmotionImages[0]);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker.SelEmotionIndex(), TfrmSelEmotion::CustomPicture);
    EXPECT_EQ(picker.SelEmotionCode(), QStringLiteral("p8.png"));
    EXPECT_TRUE(picker.SelEmotionFile().endsWith(QStringLiteral("/p8.png")));
    if (emotions > 0) {
        picker.ChooseSystem(0);
        EXPECT_EQ(picker.SelEmotionIndex(), ResourceManager->Emotions()[0].EmotionIndex());
    }
    // A choice frees the picker once its handler has returned.
    EXPECT_TRUE(Until([&] { return owned.isNull(); }));
    TfrmEmotionMng::ChoosePictures() = nullptr;
}

// The manager's two lists are framed by a line that stands out from the window around them
// (3:1), as a field's frame does, in every look.
TEST_F(ChatTools, TheManagersListsAreFramedInEveryLook)
{
    for (const TLook &look : Looks()) {
        ApplyLook(look);
        const std::string name = look.Tag;
        TfrmEmotionMng manager;
        manager.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager));
        const QImage shot = manager.grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const auto at = [&](QPoint APoint) {
            return shot.pixelColor(int((APoint.x() + 0.5) * scale),
                                   int((APoint.y() + 0.5) * scale));
        };
        for (const TRyZoneView *list : {manager.zvGroups, manager.zvImages}) {
            const QRect place = list->geometry();
            for (const int y : {place.top() + 20, place.center().y(), place.bottom() - 20}) {
                const QColor line = at(QPoint(place.left(), y));
                const QColor around = at(QPoint(place.left() - 3, y));
                EXPECT_GE(ContrastRatio(line, around), 3.0)
                    << name << ' ' << qPrintable(list->accessibleName()) << ": "
                    << qPrintable(line.name()) << " on " << qPrintable(around.name());
            }
        }
        SaveShot(&manager, QStringLiteral("emotionmng-%1").arg(look.Tag));
    }
    SkinManager->ChangeToDefaultTheme();
}

// The picker's attach button hides the picker and opens the manager in its place, in the
// middle of the screen; Escape cancels the manager, and the picker comes back as it was: where
// it stood, with its pages and on the page it showed.
TEST_F(ChatTools, TheManagerOpensCentredInThePickersPlace)
{
    {
        TfrmEmotionMng::ChoosePictures() = [&](QWidget *) {
            return QStringList{Picture(QStringLiteral("kept.png"), Qt::cyan)};
        };
        TfrmEmotionMng manager;
        QTimer::singleShot(0, [] {
            QWidget *box = QApplication::activeModalWidget();
            if (auto *edit = box ? box->findChild<QLineEdit *>() : nullptr) {
                edit->setText(QStringLiteral("常用"));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        manager.btnAddGroupClick();
        manager.btnAddImageClick();
        manager.btnOKClick();
        TfrmEmotionMng::ChoosePictures() = nullptr;
    }
    QPointer<TfrmSelEmotion> picker = new TfrmSelEmotion();
    picker->LoadNow();
    picker->PopupAt(QPoint(60, 60));
    ASSERT_TRUE(Until([&] { return picker->isVisible(); }));
    ASSERT_EQ(picker->CustomPages.size(), 1u);
    TRyTabSheet *shownPage = picker->CustomPages[0]->Sheet;
    picker->pgctrlClient->SetActivePage(shownPage);
    const int pageCount = picker->pgctrlClient->PageCount();
    TRyPageControl *pages = picker->pgctrlClient;
    pages->LayoutHead();
    const QPoint attach = pages->AttachBtnRect().center();
    ASSERT_FALSE(pages->AttachBtnRect().isEmpty());

    bool seen = false;
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [&, poll] {
        auto *manager = qobject_cast<TfrmEmotionMng *>(QApplication::activeModalWidget());
        if (!manager || !manager->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        seen = true;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint centre = manager->frameGeometry().center();
        EXPECT_LE((centre - area.center()).manhattanLength(), 2)
            << centre.x() << "," << centre.y();
        EXPECT_TRUE(picker.isNull() || !picker->isVisible());
        SaveShot(manager, QStringLiteral("emotionmng-opened"));
        QTest::keyClick(manager->focusWidget() ? manager->focusWidget() : manager,
                        Qt::Key_Escape);
    });
    poll->start();
    QTest::mouseMove(pages, attach);
    QTest::mouseClick(pages, Qt::LeftButton, {}, attach);
    EXPECT_TRUE(seen);
    ASSERT_TRUE(Until([&] { return picker && picker->isVisible(); }));
    EXPECT_EQ(picker->pos(), QPoint(60, 60));
    EXPECT_EQ(pages->PageCount(), pageCount);
    EXPECT_EQ(pages->ActivePage(), shownPage);
    SaveShot(picker, QStringLiteral("emotion-picker-after-cancel"));
    FreePopupForm(picker);
}

// After "确定" the person is back where the manager was opened from: the picker shows again
// where it stood, on the page of the group just made, holding the picture just added, and a
// click there picks it.
TEST_F(ChatTools, AfterOKThePickerComesBackOnTheNewGroupsPage)
{
    const QString picture = Picture(QStringLiteral("new.png"), Qt::magenta);
    TfrmEmotionMng::ChoosePictures() = [&](QWidget *) { return QStringList{picture}; };
    QPointer<TfrmSelEmotion> picker = new TfrmSelEmotion();
    int chosen = 0;
    picker->OnChange = [&](TfrmSelEmotion *) { ++chosen; };
    picker->LoadNow();
    picker->PopupAt(QPoint(60, 60));
    ASSERT_TRUE(Until([&] { return picker->isVisible(); }));
    TRyPageControl *pages = picker->pgctrlClient;
    pages->LayoutHead();
    const QPoint attach = pages->AttachBtnRect().center();

    bool saved = false;
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, qApp, [&, poll] {
        auto *manager = qobject_cast<TfrmEmotionMng *>(QApplication::activeModalWidget());
        if (!manager || !manager->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        // The group's name is asked in a box of its own.
        QTimer::singleShot(0, [] {
            QWidget *box = QApplication::activeModalWidget();
            if (auto *edit = box ? box->findChild<QLineEdit *>() : nullptr) {
                edit->setText(QStringLiteral("新表情"));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        QTest::mouseClick(manager->btnAddGroup, Qt::LeftButton);
        QTest::mouseClick(manager->btnAddImage, Qt::LeftButton);
        saved = manager->Groups().size() == 1 && manager->Groups()[0]->FImageList.size() == 1;
        QTest::mouseClick(manager->btnOK, Qt::LeftButton);
    });
    poll->start();
    QTest::mouseMove(pages, attach);
    QTest::mouseClick(pages, Qt::LeftButton, {}, attach);
    ASSERT_TRUE(saved);

    ASSERT_FALSE(picker.isNull());
    ASSERT_TRUE(Until([&] { return picker && picker->isVisible(); }));
    EXPECT_EQ(picker->pos(), QPoint(60, 60));
    ASSERT_EQ(picker->CustomPages.size(), 1u);
    TfrmSelEmotion::TCustomPage &page = *picker->CustomPages[0];
    EXPECT_EQ(pages->ActivePage(), page.Sheet);
    EXPECT_EQ(page.Sheet->Caption(), QStringLiteral("新表情"));
    ASSERT_EQ(page.Lines.size(), 1u);
    SaveShot(picker, QStringLiteral("emotion-picker-after-ok"));
    // The picture is there to be picked, where the page draws it.
    TZone *row = page.View->LockZoneList()->Items(0);
    page.View->UnLockZoneList();
    page.View->repaint();
    const QPoint first(row->DisplayRect().left() + 4 + 23, row->DisplayRect().top() + 25);
    QTest::mouseMove(page.View, first);
    QTest::mouseClick(page.View, Qt::LeftButton, {}, first);
    EXPECT_EQ(chosen, 1);
    EXPECT_TRUE(Until([&] { return picker.isNull(); }));
    TfrmEmotionMng::ChoosePictures() = nullptr;
}

} // namespace
