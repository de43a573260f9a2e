// The device dialog over the synthetic device's lists (none, two, ninety-nine devices, a name
// that fills its record) and the skin dialog's tiles over three and twenty themes, worked as a
// user works them. Shots in build/shots/dialogs/.
#include "DialogTestKit.h"

#include "../UI/WhileModal.h"

#include "common/BadPictures.h"
#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/TestFiles.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/CustomControl.h"
#include "UI/ImageBox.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/SkinManager.h"
#include "core/Config.h"
#include "core/ConfigNotices.h"
#include "core/GlobalClient.h"
#include "core/XmlFile.h"
#include "dialogs/ChangeSkinFrm.h"
#include "dialogs/DeviceFrm.h"
#include "platform/Device.h"

#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtMath>

namespace {

void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

QStringList Names(const QString &APrefix, int ACount)
{
    QStringList names;
    for (int i = 1; i <= ACount; ++i)
        names << QStringLiteral("%1 %2").arg(APrefix).arg(i);
    return names;
}

class SettingsForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic)); }
    static void TearDownTestSuite() { UnInitLibrary_RyDevice(); }

    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        Client = std::make_unique<TGlobalClient>();
        SyntheticDeviceNames() = TSyntheticDeviceNames();
    }
    void TearDown() override
    {
        CloseDeviceForm();
        CloseChangeSkinForm();
        SyntheticDeviceNames() = TSyntheticDeviceNames();
        Client.reset();
    }

    TMultimediaOptions *Multimedia() { return Client->Config()->MultimediaOptions(); }

    FreshHome Home;
    std::unique_ptr<TGlobalClient> Client;
};

} // namespace

TEST_F(SettingsForms, TheDeviceListsSelectTheStoredDevices)
{
    const QString longName(256, QChar(u'设'));
    const struct {
        QStringList Microphones;
        qint32 StoredId;
        int Selected;
        QString Text;
        // The name the options keep: never chosen by default.
        QString StoredName = QStringLiteral("默认设备");
    } cases[] = {
        // A microphone chosen by name is found by it when the list's order changes, and one
        // unplugged gives way to the first, which a call would use.
        {{QStringLiteral("Mic 2"), QStringLiteral("Mic 1")},
         1,
         0,
         "Mic 2",
         QStringLiteral("Mic 2")},
        {Names("Mic", 2), 1, 0, "Mic 1", QStringLiteral("USB Mic")},
        // Two microphones: a stored id within the list selects it, one beyond it the first.
        {Names("Mic", 2), 1, 1, "Mic 2"},
        {Names("Mic", 2), 5, 0, "Mic 1"},
        // A negative id leaves the list without a choice.
        {Names("Mic", 2), -1, -1, QString()},
        // The layer lists at most 99 devices; the last is reachable.
        {Names("Mic", 120), 98, 98, "Mic 99"},
        // A name that fills its record is shown whole.
        {{longName}, 0, 0, longName},
        // None: the sentence saying so stands in the list.
        {{}, 0, 0, QStringLiteral("没有找到音频输入设备")},
    };
    for (const auto &c : cases) {
        SyntheticDeviceNames().AudioCaptures = c.Microphones;
        Multimedia()->SetMicDeviceID(c.StoredId);
        Multimedia()->SetMicDeviceName(c.StoredName);
        OpenDeviceForm(0);
        ASSERT_TRUE(frmDevice);
        EXPECT_EQ(frmDevice->cbAudioCaptures->Items().size(),
                  std::clamp(int(c.Microphones.size()), 1, DEVICE_LIST_CAPACITY));
        EXPECT_EQ(frmDevice->cbAudioCaptures->ItemIndex(), c.Selected) << c.StoredId;
        EXPECT_EQ(frmDevice->cbAudioCaptures->Text(), c.Text);
        CloseDeviceForm();
    }
}

TEST_F(SettingsForms, OkStoresTheChoiceAndAnnouncesItButNeverAPlaceholder)
{
    SyntheticDeviceNames().AudioCaptures = Names("Mic", 2);
    SyntheticDeviceNames().VideoCaptures = {};
    Multimedia()->SetCameraDeviceID(3);
    Multimedia()->SetCameraDeviceName(QStringLiteral("Old camera"));
    int announced = 0;
    auto subscription = Notices::OnDeviceChanged.Subscribe([&] { ++announced; });
    OpenDeviceForm(0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmDevice));
    EXPECT_EQ(frmDevice->windowTitle(), QStringLiteral("语音视频设备"));
    Shot(frmDevice, QStringLiteral("device-audio"));
    frmDevice->cbAudioCaptures->SetItemIndex(1);

    // Cancel keeps everything as it was.
    Click(frmDevice->btnCancel);
    ASSERT_TRUE(Until([] { return !frmDevice; }));
    EXPECT_EQ(Multimedia()->MicDeviceID(), 0);
    EXPECT_EQ(announced, 0);

    OpenDeviceForm(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmDevice));
    EXPECT_EQ(frmDevice->pgctrlClient->ActivePageIndex(), 1);
    EXPECT_EQ(frmDevice->cbVideoCaptures->Text(), QStringLiteral("没有找到视频采集设备"));
    Shot(frmDevice, QStringLiteral("device-video-none"));
    // Opening again on the other page switches pages without reading the lists again.
    SyntheticDeviceNames().AudioCaptures = Names("New mic", 3);
    OpenDeviceForm(0);
    EXPECT_EQ(frmDevice->pgctrlClient->ActivePageIndex(), 0);
    EXPECT_EQ(frmDevice->cbAudioCaptures->Items(), Names("Mic", 2));
    frmDevice->cbAudioCaptures->SetItemIndex(1);
    Click(frmDevice->btnOK);
    ASSERT_TRUE(Until([] { return !frmDevice; }));
    EXPECT_EQ(announced, 1);

    // Saved to the file: the microphone chosen, the camera left as it was (no camera is no
    // choice of one).
    TMultimediaOptions stored(nullptr);
    stored.LoadData();
    EXPECT_EQ(stored.MicDeviceID(), 1);
    EXPECT_EQ(stored.MicDeviceName(), QStringLiteral("Mic 2"));
    EXPECT_EQ(stored.SpeakerDeviceName(), QStringLiteral("Synthetic output"));
    EXPECT_EQ(stored.CameraDeviceID(), 3);
    EXPECT_EQ(stored.CameraDeviceName(), QStringLiteral("Old camera"));
}

namespace {

// A skin folder whose theme list holds ACount themes that all look like the shipped first.
class ManyThemes {
public:
    explicit ManyThemes(int ACount)
    {
        const QString shipped = ShippedSkinsDir();
        for (const char *folder : {"Style", "Preview", "Background"})
            QFile::link(shipped + QLatin1String(folder), FDir.filePath(QLatin1String(folder)));
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Themes>\n");
        for (int i = 1; i <= ACount; ++i)
            xml +=
                QStringLiteral("<Item IsDefault=\"%1\"><ThemeName>主题%2</ThemeName>"
                               "<PreviewImage>light.png</PreviewImage><Style>light.style</Style>"
                               "<Color>#EB6325</Color><Background_Image></Background_Image>"
                               "<Background_Repeat></Background_Repeat></Item>\n")
                    .arg(i == 1 ? QStringLiteral("True") : QStringLiteral("False"))
                    .arg(i);
        xml += QStringLiteral("</Themes>\n");
        QFile file(FDir.filePath(QStringLiteral("Themes.xml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        file.close();
        SkinManager->SetInitialDir(FDir.path());
        EXPECT_TRUE(SkinManager->LoadThemeList());
    }
    ~ManyThemes()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        SkinManager->LoadThemeList();
    }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST_F(SettingsForms, TheSkinDialogOffersAtMostFourteenThemesAndTheTwoOfOnesOwn)
{
    for (const int themes : {3, 20}) {
        std::unique_ptr<ManyThemes> folder;
        if (themes != int(SkinManager->ThemeList().size()))
            folder = std::make_unique<ManyThemes>(themes);
        OpenChangeSkinForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));
        for (int number = 0; number < TfrmChangeSkin::ThemeTileCount; ++number) {
            EXPECT_EQ(frmChangeSkin->Tile(number)->isVisible(), number < themes) << number;
        }
        // The two of one's own stay at the end of the last row.
        EXPECT_EQ(frmChangeSkin->Tile(14)->geometry(), QRect(5 + 2 * 120, 5 + 3 * 85, 120, 85));
        EXPECT_EQ(frmChangeSkin->Tile(15)->geometry(), QRect(5 + 3 * 120, 5 + 3 * 85, 120, 85));
        EXPECT_TRUE(frmChangeSkin->Tile(15)->isVisible());
        EXPECT_EQ(TfrmChangeSkin::TileTag(frmChangeSkin->Tile(14)), -2);
        EXPECT_EQ(TfrmChangeSkin::TileTag(frmChangeSkin->Tile(15)), -1);
        Shot(frmChangeSkin, QStringLiteral("changeskin-%1-themes").arg(themes));
        CloseChangeSkinForm();
    }
}

TEST_F(SettingsForms, ATileClickAppliesItsThemeAndTheCurrentOneDoesNothing)
{
    SkinManager->ChangeToDefaultTheme();
    OpenChangeSkinForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));
    const QString first = SkinManager->ThemeList()[0]->ThemeName();
    const QString second = SkinManager->ThemeList()[1]->ThemeName();
    ASSERT_EQ(SkinManager->CurrentTheme()->ThemeName(), first);

    // A window that listens for skin changes counts them.
    int changes = 0;
    QWidget listener;
    struct Counter : QObject {
        int *Count;
        bool eventFilter(QObject *, QEvent *AEvent) override
        {
            if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME))
                ++*Count;
            return false;
        }
    } counter;
    counter.Count = &changes;
    listener.installEventFilter(&counter);
    SkinManager->RegisterSkinListener(&listener);

    // The settings are saved after a change: the devices' file appears then.
    const QString saved = TMultimediaOptions::FileName();
    ASSERT_FALSE(QFile::exists(saved));
    Click(frmChangeSkin->Tile(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(QFile::exists(saved));

    Click(frmChangeSkin->Tile(1));
    EXPECT_TRUE(Until([&] { return changes == 1; }));
    EXPECT_EQ(SkinManager->CurrentTheme()->ThemeName(), second);
    EXPECT_TRUE(QFile::exists(saved));
    EXPECT_TRUE(frmChangeSkin->isVisible());
    Shot(frmChangeSkin, QStringLiteral("changeskin-second-theme"));

    // Cancelling the colour and picture dialogs changes nothing.
    for (const int tile : {14, 15}) {
        WhenModal([](QWidget *AModal) {
            EXPECT_TRUE(qobject_cast<QColorDialog *>(AModal)
                        || qobject_cast<QFileDialog *>(AModal));
            static_cast<QDialog *>(AModal)->reject();
        });
        Click(frmChangeSkin->Tile(tile));
    }
    EXPECT_EQ(SkinManager->CurrentTheme()->ThemeName(), second);
    SkinManager->UnRegisterSkinListener(&listener);
    SkinManager->ChangeToDefaultTheme();
}

// A theme chosen while its file cannot be written (the disk full) is told; once there is room
// the same tile writes it, though it is the theme in use already, so that the next start comes
// back in it. Written, the tile does nothing again.
TEST_F(SettingsForms, AThemeTheDiskDidNotKeepIsWrittenByTheSameTileOnceThereIsRoom)
{
    FullDisk disk(1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    const QString userTheme = SkinManager->UserThemeFile();
    const auto restore = qScopeGuard([&] {
        disk.Free();
        SkinManager->SetUserThemeFile(userTheme);
        SkinManager->ChangeToDefaultTheme();
    });
    SkinManager->SetUserThemeFile(disk.FilePath(QStringLiteral("UserTheme.xml")));
    SkinManager->ChangeToDefaultTheme();
    ASSERT_TRUE(SkinManager->SaveCurrentTheme());
    const QString first = SkinManager->ThemeList()[0]->ThemeName();
    const QString second = SkinManager->ThemeList()[1]->ThemeName();
    // The theme the next start reads from the file.
    const auto stored = [&] {
        const std::unique_ptr<TXmlElement> root =
            LoadXmlFile(disk.FilePath(QStringLiteral("UserTheme.xml")));
        const TXmlElement *name =
            root ? root->FindChild(QString::fromLatin1(TThemeItem::FieldNames[0])) : nullptr;
        return name ? name->Text() : QString();
    };
    OpenChangeSkinForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));

    TToldTexts told;
    disk.Fill();
    Click(frmChangeSkin->Tile(1));
    EXPECT_TRUE(Until([&] {
        return !told.Texts.isEmpty()
               && told.Texts.first().startsWith(QStringLiteral("设置未能保存！"));
    })) << told.Texts.join(u'|').toStdString();
    EXPECT_EQ(SkinManager->CurrentTheme()->ThemeName(), second);
    disk.Free();
    EXPECT_EQ(stored(), first);

    Click(frmChangeSkin->Tile(1));
    EXPECT_EQ(stored(), second);
    EXPECT_EQ(told.Texts.size(), 1) << told.Texts.join(u'|').toStdString();
}

// Files that only look like pictures, chosen as the background (a text named as a picture, a
// PNG whose header is right and whose body is broken, one cut short): the dialog names the file,
// and neither the background nor the skin folder changes.
TEST_F(SettingsForms, AFileThatIsNoPictureIsRefusedAsTheBackground)
{
    OpenChangeSkinForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));
    const QString theme = SkinManager->CurrentTheme()->ThemeName();
    const QString background = SkinManager->CurrentTheme()->Background_Image();
    const QString userTheme = QString::fromLatin1(ReadTestFile(SkinManager->UserThemeFile()));
    QTemporaryDir folder;
    for (const TNotAPicture &bad : NotPictures()) {
        SCOPED_TRACE(bad.Name);
        const QString file = folder.filePath(QString::fromUtf8(bad.Name));
        ASSERT_TRUE(WriteTestFile(file, bad.Bytes));
        const QString copied =
            SkinManager->InitialDir() + QStringLiteral("Background/") + QString::fromUtf8(bad.Name);
        QString told;
        WhenModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<QFileDialog *>(AModal);
            ASSERT_TRUE(dialog);
            WhenModal([&](QWidget *ABox) {
                if (auto *box = qobject_cast<TfrmMessageBox *>(ABox)) {
                    told = box->Text();
                    box->SetModalResult(mrOK);
                }
            });
            dialog->selectFile(file);
            static_cast<QDialog *>(dialog)->accept();
        });
        Click(frmChangeSkin->Tile(14));
        EXPECT_EQ(told, QStringLiteral("“%1”不是可以显示的图片！").arg(QString::fromUtf8(bad.Name)));
        EXPECT_EQ(SkinManager->CurrentTheme()->ThemeName(), theme);
        EXPECT_EQ(SkinManager->CurrentTheme()->Background_Image(), background);
        EXPECT_EQ(QString::fromLatin1(ReadTestFile(SkinManager->UserThemeFile())), userTheme);
        EXPECT_FALSE(QFile::exists(copied));
        EXPECT_TRUE(frmChangeSkin->isVisible());
        // Nothing of a failed check stays behind for the tests after this one.
        if (QFile::exists(copied)) {
            QFile::remove(copied);
            SkinManager->ChangeToDefaultTheme();
        }
    }
}

TEST_F(SettingsForms, HoveringATileOfOnesOwnTellsWhatAClickDoes)
{
    OpenChangeSkinForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));
    TRyImageBox *picture = frmChangeSkin->Tile(14);
    EXPECT_EQ(TfrmChangeSkin::TileCaption(picture), QStringLiteral("自定义图片"));
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(picture, &enter);
    EXPECT_EQ(TfrmChangeSkin::TileCaption(picture), QStringLiteral("点击更改"));
    Shot(frmChangeSkin, QStringLiteral("changeskin-hover"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(picture, &leave);
    EXPECT_EQ(TfrmChangeSkin::TileCaption(frmChangeSkin->Tile(15)), QStringLiteral("自定义颜色"));
    EXPECT_EQ(TfrmChangeSkin::TileCaption(picture), QStringLiteral("自定义图片"));
}

// Opened in the light theme and turned dark while it shows: the body and the tiles of one's
// own follow, every tile names its theme on a band its caption reads on, and the theme in use
// is framed in the accent colour.
TEST_F(SettingsForms, TheSkinDialogNamesEveryTileAndMarksTheThemeInUse)
{
    const auto &themes = SkinManager->ThemeList();
    ASSERT_GE(themes.size(), 2u);
    SkinManager->ChangeSkinTheme(themes[0]->ThemeName());
    OpenChangeSkinForm();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));
    SkinManager->ChangeSkinTheme(themes[1]->ThemeName());
    QCoreApplication::processEvents();
    ASSERT_TRUE(DarkWindowSurface());
    const QImage image = frmChangeSkin->grab().toImage();
    Shot(frmChangeSkin, QStringLiteral("changeskin-dark"));
    const qreal scale = image.devicePixelRatio();
    const auto pixel = [&](QWidget *AControl, QPoint APoint) {
        return image.pixelColor(
            (QPointF(AControl->mapTo(frmChangeSkin, APoint)) * scale).toPoint());
    };

    // The body between the tiles lies on the dark surface.
    EXPECT_LT(qGray(pixel(frmChangeSkin->Tile(0), QPoint(-2, -2)).rgb()), 128);
    for (int number = 0; number < TfrmChangeSkin::TileCount; ++number) {
        TRyImageBox *tile = frmChangeSkin->Tile(number);
        if (!tile->isVisible())
            continue;
        SCOPED_TRACE(number);
        // The corners the frame's rounding leaves open show the dark body, not the light
        // surface the dialog opened on.
        for (const QPoint corner : {QPoint(0, 0), QPoint(tile->width() - 1, tile->height() - 1)})
            EXPECT_LT(qGray(pixel(tile, corner).rgb()), 128)
                << pixel(tile, corner).name().toStdString();
        // The caption band across the middle: its lightest and darkest pixels are the
        // caption and the band.
        QColor lightest = Qt::black, darkest = Qt::white;
        for (int x = tile->width() / 4; x < tile->width() * 3 / 4; ++x) {
            for (int y = tile->height() / 2 - 4; y <= tile->height() / 2 + 4; ++y) {
                const QColor at = pixel(tile, QPoint(x, y));
                if (qGray(at.rgb()) > qGray(lightest.rgb()))
                    lightest = at;
                if (qGray(at.rgb()) < qGray(darkest.rgb()))
                    darkest = at;
            }
        }
        EXPECT_GE(ContrastRatio(lightest, darkest), 4.5)
            << lightest.name().toStdString() << " on " << darkest.name().toStdString();
        // The frame marks the picture the tile shows.
        const int inset = tile->FrameSize();
        const QRect shown =
            tile->HasPicture()
                ? FitPicture(tile->Picture().Frames.constFirst(),
                             tile->rect().adjusted(inset, inset, -inset, -inset), tile->Stretch())
                : tile->rect();
        const QPoint edge(shown.left() + 1, tile->height() / 4);
        EXPECT_EQ(TfrmChangeSkin::IsCurrentTheme(tile), number == 1);
        if (number == 1)
            EXPECT_EQ(pixel(tile, edge), PaletteFor(true).Accent);
        else
            EXPECT_NE(pixel(tile, edge), PaletteFor(true).Accent);
    }
    // The tiles of one's own are no light cards on the dark window.
    for (const int own : {14, 15}) {
        TRyImageBox *tile = frmChangeSkin->Tile(own);
        EXPECT_LT(qGray(pixel(tile, QPoint(tile->FrameSize() + 4, tile->FrameSize() + 4)).rgb()),
                  128)
            << own;
    }
    SkinManager->ChangeToDefaultTheme();
}

// In both themes: the tiles of one's own show their picture (its glyph above the caption band,
// what they change below it) at its own size, and every band lies on its tile's picture,
// never past it onto the tile's ground.
TEST_F(SettingsForms, TheTilesShowTheirPicturesAndTheirBandsStayOnThem)
{
    const auto &themes = SkinManager->ThemeList();
    const char *const tags[] = {"light", "dark", "hills"};
    for (size_t theme = 0; theme < std::min(themes.size(), std::size(tags)); ++theme) {
        SCOPED_TRACE(tags[theme]);
        SkinManager->ChangeSkinTheme(themes[theme]->ThemeName());
        OpenChangeSkinForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frmChangeSkin));
        Shot(frmChangeSkin, QStringLiteral("changeskin-tiles-%1").arg(tags[theme]));
        for (int number = 0; number < TfrmChangeSkin::TileCount; ++number) {
            TRyImageBox *tile = frmChangeSkin->Tile(number);
            if (!tile->isVisible())
                continue;
            SCOPED_TRACE(number);
            const QImage shot = tile->grab().toImage();
            const qreal r = shot.devicePixelRatio();
            const int inset = tile->FrameSize();
            const QRect inside = tile->rect().adjusted(inset, inset, -inset, -inset);
            const int bandTop = tile->height() / 2 - 12, bandBottom = tile->height() / 2 + 12;
            QImage picture;
            if (number >= TfrmChangeSkin::ThemeTileCount)
                picture = ResourceManager->GetImageByName(
                    QStringLiteral("ChangeSkinForm\\%1%2.png")
                        .arg(DarkWindowSurface() ? QStringLiteral("DeepColor\\") : QString(),
                             number == 14 ? QStringLiteral("CustomBackground")
                                          : QStringLiteral("CustomColor")));
            else
                picture = tile->Picture().Frames.constFirst();
            const QRect shown = FitPicture(picture, inside,
                                           number < TfrmChangeSkin::ThemeTileCount
                                               && tile->Stretch());
            if (number >= TfrmChangeSkin::ThemeTileCount) {
                // Above and below the band, the picture as its file has it.
                EXPECT_EQ(shown.size(), picture.deviceIndependentSize().toSize());
                const QImage drawn = picture.convertToFormat(QImage::Format_ARGB32);
                int unlike = 0, compared = 0;
                for (int y = 0; y < drawn.height(); ++y) {
                    const int inTile = qFloor(shown.top() + y / r);
                    if (inTile >= bandTop && inTile <= bandBottom)
                        continue;
                    for (int x = 0; x < drawn.width(); ++x) {
                        if (qAlpha(drawn.pixel(x, y)) < 255)
                            continue;
                        ++compared;
                        const QRgb seen =
                            shot.pixel(qRound(shown.left() * r) + x, qRound(shown.top() * r) + y);
                        if (std::abs(qGray(seen) - qGray(drawn.pixel(x, y))) > 2)
                            ++unlike;
                    }
                }
                EXPECT_GT(compared, 1000);
                EXPECT_EQ(unlike, 0);
            }
            // A theme's preview fills the tile's inside: no bars of the tile's ground beside
            // it; the light theme's head runs on to the inside's edges in its own colour.
            if (number < TfrmChangeSkin::ThemeTileCount) {
                EXPECT_EQ(shown, inside);
                if (number == 0) {
                    const int y = qFloor((inside.top() + 3) * r);
                    for (const int x : {inside.left(), inside.right()}) {
                        const QColor edge = shot.pixelColor(qFloor((x + 0.5) * r), y);
                        const QColor head = shot.pixelColor(qFloor(inside.center().x() * r), y);
                        EXPECT_LT(ContrastRatio(edge, head), 1.2)
                            << edge.name().toStdString() << " beside "
                            << head.name().toStdString();
                    }
                }
            }
            // Left of the picture, the band's row shows what the rows above it show there.
            if (shown.left() > inside.left()) {
                const int x = qFloor((shown.left() - 1) * r);
                EXPECT_EQ(shot.pixelColor(x, qFloor(tile->height() / 2 * r)),
                          shot.pixelColor(x, qFloor((shown.top() + 3) * r)));
            }
        }
        CloseChangeSkinForm();
    }
    SkinManager->ChangeToDefaultTheme();
}
