// The signed-in user's own profile as test01 works it against the stand-in server, with the
// synthetic camera: a camera picture cropped as the face reaches test02's contacts list (in
// tolva-profilepeer); crops checked pixel by pixel against a pattern; the size limits of
// faces and photos at their boundaries; pictures that do not decode refused by the server;
// the profile dialog's pages, birthday, join settings and saving. Shots land in
// build/shots/dialogs/.
#include "SignedInDialogTest.h"
#include "DialogTestKit.h"

#include "common/BadPictures.h"
#include "common/FullDisk.h"
#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "../UI/WhileModal.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/DesktopBrowser.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/ModalResult.h"
#include "UI/Panel.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "dialogs/CameraImageFrm.h"
#include "dialogs/ChangeFaceFrm.h"
#include "dialogs/ChangePhotoFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/UserProfileFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"
#include "platform/Device.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
// The code the stand-in server refuses a malformed request with.
constexpr int ServerBadParameter = 3;

// A grey pattern that changes from each pixel to the next, so that a crop one pixel off
// differs everywhere; JPEG at quality 100 keeps its greys within a few levels.
QImage Pattern(int AWidth, int AHeight)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    for (int y = 0; y < AHeight; ++y)
        for (int x = 0; x < AWidth; ++x) {
            const int grey = ((x * 7 + y * 13) % 64) * 4;
            image.setPixel(x, y, qRgb(grey, grey, grey));
        }
    return image;
}

// Mean difference of the greys of two pictures of one size.
double MeanDifference(const QImage &A, const QImage &B)
{
    double sum = 0;
    for (int y = 0; y < A.height(); ++y)
        for (int x = 0; x < A.width(); ++x)
            sum += std::abs(qGray(A.pixel(x, y)) - qGray(B.pixel(x, y)));
    return sum / (A.width() * A.height());
}

// A 1 x 1 GIF padded with a comment to exactly ASize bytes.
QByteArray GifOfSize(qsizetype ASize)
{
    const QByteArray head("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const QByteArray image("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;", 20);
    QByteArray comment("\x21\xfe", 2);
    qsizetype left = ASize - head.size() - image.size() - comment.size() - 1;
    while (left > 0) {
        const int block = int(std::min<qsizetype>(255, left - 1));
        comment += char(block);
        comment += QByteArray(block, 'x');
        left -= block + 1;
        if (left == 1) {
            // One byte cannot be a block: move one byte from the last block into a new one.
            comment.chop(1);
            comment[comment.size() - block] = char(block - 1);
            comment += char(1);
            comment += 'x';
            left = 0;
        }
    }
    comment += '\0';
    return head + comment + image;
}

class UserProfileTest : public SignedInDialogTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic)); }
    static void TearDownTestSuite() { UnInitLibrary_RyDevice(); }

    void TearDown() override
    {
        CloseChangeFaceForm();
        CloseChangePhotoForm();
        CloseUserProfileForm();
        SignedInDialogTest::TearDown();
    }

    QString WriteFile(const QString &AName, const QByteArray &ABytes)
    {
        QFile file(Files.filePath(AName));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ABytes);
        return file.fileName();
    }
    QStringList PicturesInProgress()
    {
        return QDir(PicturesInProgressFolder()).entryList(QDir::Files);
    }
    // Presses the dialog's OK and waits for the own picture's change notice.
    bool UploadAndWait(TfrmUserPicture *AForm, bool AFace)
    {
        bool changed = false;
        auto onChange =
            (AFace ? Notices::OnOtherUserFaceChanged : Notices::OnOtherUserPhotoChanged)
                .Subscribe([&](qint32 AUserId) { changed |= AUserId == test01; });
        AForm->btnOK->Click();
        return Until([&] { return changed; });
    }

    QTemporaryDir FilesDir;
    QDir Files{FilesDir.path()};
};

TEST_F(UserProfileTest, ACameraFaceReachesTest02sListWithinASecond)
{
    PeerProcess peer(
        QStringLiteral("tolva-profilepeer"),
        {QString::number(Server.Port()), QStringLiteral("test02"), QString::number(test01)});
    ASSERT_TRUE(peer.WaitFor(QStringLiteral("ready")));

    OpenChangeFaceForm();
    TfrmChangeFace *form = frmChangeFace;
    ASSERT_TRUE(form);
    Shot(form, QStringLiteral("face-empty"));
    // The camera dialog is modal: it is worked once its loop runs.
    bool shot = false;
    QTimer::singleShot(0, qApp, [&] {
        auto *camera = qobject_cast<TfrmCameraImage *>(QApplication::activeModalWidget());
        ASSERT_TRUE(camera);
        EXPECT_FALSE(camera->CameraBusy());
        ASSERT_TRUE(Until([&] { return !camera->Picture().isNull(); }));
        EXPECT_TRUE(camera->btnCapture->isEnabled());
        EXPECT_EQ(camera->Picture().size(), QSize(VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT));
        Shot(camera, QStringLiteral("camera"));
        shot = true;
        camera->btnCapture->Click();
    });
    form->btnCamera->Click();
    ASSERT_TRUE(shot);
    EXPECT_FALSE(RyDevice()->IsActiveVideoCapture()) << "the camera is closed with the dialog";
    ASSERT_TRUE(form->HasPicture());
    EXPECT_EQ(PicturesInProgress().size(), 1) << "the snapshot waits in the private folder";
    // Named as a temporary bitmap: "bmp", a unique part, and the ".tmp" extension last.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^bmp\\w{6}\\.tmp$"))
                    .match(PicturesInProgress().value(0))
                    .hasMatch())
        << qPrintable(PicturesInProgress().value(0));
    EXPECT_EQ(QFileInfo(PicturesInProgressFolder()).permissions() & QFileDevice::ReadOther,
              QFileDevice::Permissions());
    Shot(form, QStringLiteral("face-editor"));

    const int mark = peer.Output().size();
    ASSERT_TRUE(UploadAndWait(form, true));
    const qint64 uploaded = QDateTime::currentMSecsSinceEpoch();
    EXPECT_TRUE(Until([] { return !frmChangeFace; }));
    EXPECT_TRUE(PicturesInProgress().isEmpty()) << "the snapshot and the crop are removed";
    EXPECT_TRUE(Client->CurrentUser()->FaceFile().endsWith(QLatin1String(".jpg")));
    QStringList seen;
    ASSERT_TRUE(Until(
        [&] {
            for (const QString &line : peer.Output().mid(mark).split(u'\n'))
                if (line.startsWith(QStringLiteral("face ")))
                    seen = line.split(u' ');
            return !seen.isEmpty();
        },
        10s));
    EXPECT_EQ(seen.value(1).toInt(), test01);
    EXPECT_LE(seen.value(2).toLongLong() - uploaded, 1000) << "test02 sees the face late";
}

TEST_F(UserProfileTest, ACameraHeldByACallIsLeftAlone)
{
    RyDevice()->OpenVideoCapture(0, VIDEO_CAPTURE_FPS, VIDEO_CAPTURE_BITS, VIDEO_CAPTURE_WIDTH,
                                 VIDEO_CAPTURE_HEIGHT);
    ASSERT_TRUE(RyDevice()->IsActiveVideoCapture());
    {
        TfrmCameraImage camera;
        camera.show();
        EXPECT_TRUE(camera.CameraBusy());
        EXPECT_FALSE(camera.btnCapture->isEnabled());
        Shot(&camera, QStringLiteral("camera-busy"));
        camera.close();
    }
    EXPECT_TRUE(RyDevice()->IsActiveVideoCapture()) << "the call keeps its camera";
    RyDevice()->CloseVideoCapture();
}

TEST_F(UserProfileTest, FramesOfTheWrongSizeAreNotShown)
{
    const QByteArray frame = SyntheticPatternFrame(4, 2, 0);
    EXPECT_FALSE(TfrmCameraImage::FrameToImage(frame, 4, 2, 3).isNull());
    EXPECT_TRUE(TfrmCameraImage::FrameToImage(frame.left(frame.size() - 1), 4, 2, 3).isNull());
    EXPECT_TRUE(TfrmCameraImage::FrameToImage(frame, 4, 2, 2).isNull());
}

TEST_F(UserProfileTest, CropsAreExactAtThePanelEdges)
{
    const QImage pattern = Pattern(600, 400);
    const QString file = Files.filePath(QStringLiteral("pattern.png"));
    ASSERT_TRUE(pattern.save(file));
    for (const bool face : {true, false}) {
        SCOPED_TRACE(face ? "face" : "photo");
        TfrmUserPicture *form = nullptr;
        if (face) {
            OpenChangeFaceForm();
            form = frmChangeFace;
        } else {
            OpenChangePhotoForm();
            form = frmChangePhoto;
        }
        ASSERT_TRUE(form);
        form->ChoosePicture(file);
        const QSize panel = form->pnlFileClient->size();
        const QSize frame = form->Kind().Frame;
        ASSERT_EQ(form->PictureRect(),
                  QRect((panel.width() - 600) / 2, (panel.height() - 400) / 2, 600, 400));
        // The frame dragged far past the bottom right stops inside the panel.
        QWidget *client = form->pnlFileClient;
        const QPoint inFrame = form->FramePos() + QPoint(10, 10);
        QTest::mousePress(client, Qt::LeftButton, {}, inFrame);
        QTest::mouseMove(client, inFrame + QPoint(900, 900));
        QTest::mouseRelease(client, Qt::LeftButton, {}, inFrame + QPoint(900, 900));
        ASSERT_EQ(form->FramePos(),
                  QPoint(panel.width() - frame.width() - 1, panel.height() - frame.height() - 1));
        // The picture dragged past its edge still covers the panel.
        QTest::mousePress(client, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(client, QPoint(300, 290));
        QTest::mouseRelease(client, Qt::LeftButton, {}, QPoint(300, 290));
        EXPECT_EQ(form->PictureRect().topLeft(), QPoint(0, 0));
        Shot(form, face ? QStringLiteral("face-crop") : QStringLiteral("photo-crop"));

        const QString crop = form->CreateUserFile();
        const QImage written(crop);
        ASSERT_EQ(written.size(), frame);
        const QPoint from = form->FramePos() + QPoint(1, 1) - form->PictureRect().topLeft();
        EXPECT_LT(MeanDifference(written, pattern.copy(QRect(from, frame))), 3.0);
        EXPECT_GT(MeanDifference(written, pattern.copy(QRect(from + QPoint(1, 0), frame))), 10.0);

        // Zoom stays within 10 and 200; a picture smaller than the panel does not move.
        form->ChangeZoom(1000);
        EXPECT_EQ(form->Zoom(), TfrmUserPicture::MaxZoom);
        form->SelectZoomText(QStringLiteral("200%"));
        EXPECT_EQ(form->Zoom(), 200);
        form->SelectZoomText(QStringLiteral("abc"));
        EXPECT_EQ(form->Zoom(), 100);
        form->ChangeZoom(-5);
        EXPECT_EQ(form->Zoom(), TfrmUserPicture::MinZoom);
        const QRect small = form->PictureRect();
        QTest::mousePress(client, Qt::LeftButton, {}, small.center() + QPoint(1, 1));
        QTest::mouseMove(client, small.center() + QPoint(40, 40));
        QTest::mouseRelease(client, Qt::LeftButton, {}, small.center() + QPoint(40, 40));
        EXPECT_EQ(form->PictureRect(), small);
        form->btnCancel->Click();
        EXPECT_TRUE(Until([&] { return face ? !frmChangeFace : !frmChangePhoto; }));
        EXPECT_FALSE(QFileInfo::exists(crop)) << "a cancelled crop is removed";
        EXPECT_TRUE(QFileInfo::exists(file)) << "the user's own file stays";
    }
}

// A picture that cannot be written where pictures wait (the disk full) stays where the person
// made it, with the reason told: the face and photo editors keep the chosen crop, the camera
// stays open with its picture; once there is room the same button goes on.
TEST_F(UserProfileTest, APictureTheDiskCannotTakeStaysWithThePersonUntilThereIsRoom)
{
    FullDisk disk(1 << 20, PicturesInProgressFolder());
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    const auto freeDisk = qScopeGuard([&] { disk.Free(); });
    const QString file = Files.filePath(QStringLiteral("pattern.png"));
    ASSERT_TRUE(Pattern(600, 400).save(file));
    TToldTexts told;
    const auto toldStartingWith = [&](const QString &AText) {
        return std::any_of(told.Texts.begin(), told.Texts.end(),
                           [&](const QString &ATold) { return ATold.startsWith(AText); });
    };
    for (const bool face : {true, false}) {
        SCOPED_TRACE(face ? "face" : "photo");
        face ? OpenChangeFaceForm() : OpenChangePhotoForm();
        QPointer<TfrmUserPicture> form =
            face ? static_cast<TfrmUserPicture *>(frmChangeFace) : frmChangePhoto;
        ASSERT_TRUE(form);
        form->ChoosePicture(file);
        // The frame where the person put it.
        QWidget *client = form->pnlFileClient;
        const QPoint inFrame = form->FramePos() + QPoint(10, 10);
        QTest::mousePress(client, Qt::LeftButton, {}, inFrame);
        QTest::mouseMove(client, inFrame + QPoint(-30, 20));
        QTest::mouseRelease(client, Qt::LeftButton, {}, inFrame + QPoint(-30, 20));
        const QPoint frame = form->FramePos();
        disk.Fill();
        form->btnOK->Click();
        EXPECT_TRUE(Until([&] { return toldStartingWith(QStringLiteral("图片未能保存！")); }))
            << told.Texts.join(u'|').toStdString();
        ASSERT_TRUE(form && form->isVisible()) << "the editor closed with the crop";
        EXPECT_TRUE(form->HasPicture());
        EXPECT_EQ(form->FramePos(), frame);
        Shot(form, face ? QStringLiteral("face-disk-full") : QStringLiteral("photo-disk-full"));
        disk.Free();
        ASSERT_TRUE(UploadAndWait(form, face));
        EXPECT_TRUE(Until([&] { return !form; }));
    }

    OpenChangeFaceForm();
    QPointer<TfrmUserPicture> form = frmChangeFace;
    ASSERT_TRUE(form);
    disk.Fill();
    bool stayed = false;
    QTimer::singleShot(0, qApp, [&] {
        auto *camera = qobject_cast<TfrmCameraImage *>(QApplication::activeModalWidget());
        ASSERT_TRUE(camera);
        ASSERT_TRUE(Until([&] { return !camera->Picture().isNull(); }));
        camera->btnCapture->Click();
        // The camera has not ended: its loop still runs once the person read the word.
        stayed =
            camera->ModalResult() == mrNone && toldStartingWith(QStringLiteral("照片未能保存！"));
        disk.Free();
        camera->btnCapture->Click();
    });
    form->btnCamera->Click();
    EXPECT_TRUE(stayed) << told.Texts.join(u'|').toStdString();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->HasPicture()) << "the picture taken once there was room";
    EXPECT_EQ(PicturesInProgress().size(), 1);
}

TEST_F(UserProfileTest, GifSizeLimitsHoldAtTheirBoundaries)
{
    struct TCase {
        bool Face;
        qsizetype Size;
        bool Sent;
    };
    for (const TCase &c : {TCase{true, 102400, true}, TCase{true, 102401, false},
                           TCase{false, 307200, true}, TCase{false, 307201, false}}) {
        SCOPED_TRACE(c.Size);
        const QString gif = WriteFile(QStringLiteral("%1.gif").arg(c.Size), GifOfSize(c.Size));
        ASSERT_EQ(QFileInfo(gif).size(), c.Size);
        TfrmUserPicture *form = nullptr;
        if (c.Face) {
            OpenChangeFaceForm();
            form = frmChangeFace;
        } else {
            OpenChangePhotoForm();
            form = frmChangePhoto;
        }
        form->ChoosePicture(gif);
        EXPECT_TRUE(form->IsGif());
        EXPECT_EQ(form->GifTooLarge(), !c.Sent);
        if (c.Sent) {
            ASSERT_TRUE(UploadAndWait(form, c.Face));
            const QString stored =
                c.Face ? Client->CurrentUser()->FaceFile() : Client->CurrentUser()->PhotoFile();
            EXPECT_TRUE(stored.endsWith(QLatin1String(".gif"))) << qPrintable(stored);
            EXPECT_TRUE(QFileInfo::exists(gif)) << "the user's own file stays";
        } else {
            Shot(form, c.Face ? QStringLiteral("face-gif-too-large")
                              : QStringLiteral("photo-gif-too-large"));
            WhileModal([](TRyBoxForm &ABox) { ABox.Button1()->Click(); });
            form->btnOK->Click();
            EXPECT_TRUE(form->isVisible()) << "the dialog stays for another picture";
            form->btnCancel->Click();
        }
        EXPECT_TRUE(Until([&] { return c.Face ? !frmChangeFace : !frmChangePhoto; }));
    }

    // The size note in bytes below 1 KB, in KB from there.
    OpenChangeFaceForm();
    frmChangeFace->ChoosePicture(WriteFile(QStringLiteral("small.gif"), GifOfSize(1023)));
    EXPECT_EQ(frmChangeFace->GifSizeText(), QStringLiteral("该GIF文件大小为1023B"));
    frmChangeFace->ChoosePicture(WriteFile(QStringLiteral("kb.gif"), GifOfSize(1536)));
    EXPECT_EQ(frmChangeFace->GifSizeText(), QStringLiteral("该GIF文件大小为1.50KB"));
}

// Files that only look like pictures are refused where they are chosen, in the face and the
// photo editor alike: the editor names the file, leaves its zoom off and sends nothing.
TEST_F(UserProfileTest, AFileThatIsNoPictureIsRefusedAsFaceAndPhoto)
{
    // Fresh editors: those of the tests before are gone.
    ASSERT_TRUE(Until([] { return !frmChangeFace && !frmChangePhoto; }));
    for (const bool face : {true, false}) {
        SCOPED_TRACE(face ? "face" : "photo");
        face ? OpenChangeFaceForm() : OpenChangePhotoForm();
        TfrmUserPicture *form = face ? static_cast<TfrmUserPicture *>(frmChangeFace)
                                     : static_cast<TfrmUserPicture *>(frmChangePhoto);
        ASSERT_TRUE(form);
        TToldTexts boxes;
        for (const TNotAPicture &bad : NotPictures()) {
            form->ChoosePicture(WriteFile(QString::fromUtf8(bad.Name), bad.Bytes));
            ASSERT_EQ(boxes.Texts.size(), 1) << bad.Name;
            EXPECT_EQ(boxes.Texts.takeFirst(),
                      QStringLiteral("“%1”不是可以显示的图片！").arg(QString::fromUtf8(bad.Name)));
            EXPECT_FALSE(form->btnZoomIn->isEnabled()) << bad.Name;
            EXPECT_FALSE(form->IsGif()) << bad.Name;
        }
        Shot(form, face ? QStringLiteral("face-refused") : QStringLiteral("photo-refused"));
        // OK with nothing taken sends nothing: no change, no failure to tell.
        const QString before =
            face ? Client->CurrentUser()->FaceFile() : Client->CurrentUser()->PhotoFile();
        form->btnOK->Click();
        ASSERT_TRUE(Until([&] { return face ? !frmChangeFace : !frmChangePhoto; }));
        face ? Client->CurrentUser()->FreeChangeFaceFileThread()
             : Client->CurrentUser()->FreeChangePhotoFileThread();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.Texts, QStringList());
        EXPECT_EQ(face ? Client->CurrentUser()->FaceFile() : Client->CurrentUser()->PhotoFile(),
                  before);
    }
}

// A picture that decodes but that the server does not keep (a GIF wider than it stores): its
// refusal reaches the person after the editor has closed, and the face stays.
TEST_F(UserProfileTest, TheServersRefusalOfAnUploadIsTold)
{
    // Fresh editors: those of the tests before are gone.
    ASSERT_TRUE(Until([] { return !frmChangeFace && !frmChangePhoto; }));
    for (const bool face : {true, false}) {
        SCOPED_TRACE(face ? "face" : "photo");
        const QString before =
            face ? Client->CurrentUser()->FaceFile() : Client->CurrentUser()->PhotoFile();
        face ? OpenChangeFaceForm() : OpenChangePhotoForm();
        TfrmUserPicture *form = face ? static_cast<TfrmUserPicture *>(frmChangeFace)
                                     : static_cast<TfrmUserPicture *>(frmChangePhoto);
        ASSERT_TRUE(form);
        TToldTexts boxes;
        form->ChoosePicture(WriteFile(QStringLiteral("wide.gif"), VeryWideGif()));
        ASSERT_TRUE(form->IsGif());
        ASSERT_EQ(boxes.Texts, QStringList());
        form->btnOK->Click();
        ASSERT_TRUE(Until([&] { return !boxes.Texts.isEmpty(); }))
            << "the server's refusal never reached the person";
        EXPECT_TRUE(Server.WaitForLog(QStringLiteral("refused: not a picture")));
        // In words, over the editor, which stays open for another picture.
        EXPECT_EQ(boxes.Texts.first(),
                  (face ? QStringLiteral("头像未能更换：") : QStringLiteral("照片未能更换："))
                      + RefusalText(face ? u"Users.ChangeFaceFile" : u"Users.ChangePhotoFile",
                                    ServerBadParameter));
        EXPECT_TRUE(form->isVisible());
        form->close();
        EXPECT_EQ(face ? Client->CurrentUser()->FaceFile() : Client->CurrentUser()->PhotoFile(),
                  before);
    }
}

TEST_F(UserProfileTest, TheServerKeepsOnlyPicturesThatDecode)
{
    // Sent past the dialogs: a text named as a picture, and a JPEG cut short.
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        Pattern(120, 120).save(&buffer, "JPEG", 100);
    }
    const QString before = Client->CurrentUser()->FaceFile();
    std::vector<TRequestResult> outcomes;
    for (const QByteArray &bytes :
         {QByteArray("not a picture at all"), jpeg.left(jpeg.size() / 2)}) {
        Client->CurrentUser()
            ->ChangeFaceFile(WriteFile(QStringLiteral("bad.jpg"), bytes))
            .Then([&](const TRequestResult &AResult) { outcomes.push_back(AResult); });
        Client->CurrentUser()->FreeChangeFaceFileThread();
    }
    EXPECT_TRUE(Server.WaitForLog(QStringLiteral("refused: not a picture")));
    ASSERT_TRUE(Until([&] { return outcomes.size() == 2; })) << "each refusal comes back";
    for (const TRequestResult &outcome : outcomes) {
        EXPECT_EQ(outcome.Outcome, TRequestOutcome::Refused);
        EXPECT_EQ(outcome.Code, ServerBadParameter);
    }
    EXPECT_EQ(Client->CurrentUser()->FaceFile(), before);
    // The whole JPEG is kept.
    bool changed = false;
    auto onChange = Notices::OnOtherUserFaceChanged.Subscribe(
        [&](qint32 AUserId) { changed |= AUserId == test01; });
    Client->CurrentUser()->ChangeFaceFile(WriteFile(QStringLiteral("good.jpg"), jpeg)).Background();
    ASSERT_TRUE(Until([&] { return changed; }));
}

// "点击修改个人信息" opens the user centre once, on the web port the server named at sign-in
// (the test server's is never the default 6680), and never its own caption as an address.
TEST_F(UserProfileTest, TheProfileLinkOpensTheUserCentreOnceOnTheServersWebPort)
{
    QList<QUrl> opened;
    const TDesktopUrlOpener saved = DesktopUrlOpener();
    DesktopUrlOpener() = [&](const QUrl &AUrl) {
        opened.append(AUrl);
        return true;
    };
    const QString savedPage = URL_UserCenter;
    URL_UserCenter = QStringLiteral("http://127.0.0.1:6680/user/center/index.html");
    Wizard.OpenUserProfileForm(QString());
    ASSERT_TRUE(frmUserProfile);
    TRyLinkLabel *link = frmUserProfile->lblChangeFace;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frmUserProfile));
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, link->height() / 2));
    const quint16 http = Server.ServicePort("http");
    ASSERT_NE(http, 6680);
    EXPECT_EQ(
        opened,
        QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1:%1/user/center/index.html").arg(http))});
    URL_UserCenter = savedPage;
    DesktopUrlOpener() = saved;
}

TEST_F(UserProfileTest, TheProfileDialogShowsAndSavesWhatTheUserChanges)
{
    struct TPageName {
        const char *Name;
        TfrmUserProfile::TPage Page;
    };
    Wizard.OpenUserProfileForm(QString());
    TfrmUserProfile *form = frmUserProfile;
    ASSERT_TRUE(form);
    for (const TPageName &p : {TPageName{"PHOTO", TfrmUserProfile::pgPhoto},
                               TPageName{"joinsetting", TfrmUserProfile::pgJoinSetting},
                               TPageName{"security", TfrmUserProfile::pgSecurity},
                               TPageName{"nothing", TfrmUserProfile::pgGeneral},
                               TPageName{"", TfrmUserProfile::pgGeneral}}) {
        Wizard.OpenUserProfileForm(QLatin1String(p.Name));
        EXPECT_EQ(frmUserProfile, form) << "one window";
        EXPECT_EQ(form->ActivePage(), p.Page) << p.Name;
        if (p.Page != TfrmUserProfile::pgGeneral)
            Shot(form, QStringLiteral("userprofile-") + QString::fromLatin1(p.Name).toLower());
    }
    Shot(form, QStringLiteral("userprofile"));
    const TCurrentUser *me = Client->CurrentUser();
    EXPECT_EQ(form->edtUserId->text(), QStringLiteral("test01(10001)"));
    EXPECT_EQ(OwnProfileText::Account(QStringLiteral("10001"), 10001), QStringLiteral("10001"));
    EXPECT_EQ(form->edtNickName->text(), me->NickName());
    EXPECT_TRUE(form->edtActualName->isReadOnly());
    EXPECT_TRUE(form->edtJobNumber->isReadOnly()) << "nothing the server would not keep";

    // Birthdays: the text of a partial date, an age only from 1892 on.
    EXPECT_EQ(OwnProfileText::Birthday(0, 0, 0), QStringLiteral("请选择"));
    EXPECT_EQ(OwnProfileText::Birthday(1990, 0, 5), QStringLiteral("1990年__月05日"));
    form->cbAge->SetText(QStringLiteral("请选择"));
    form->PickBirthday(1891, 5, 20);
    EXPECT_EQ(form->cbAge->Text(), QStringLiteral("请选择"));
    form->PickBirthday(1990, 5, 20);
    EXPECT_EQ(form->cbAge->Text(),
              QString::number(OwnProfileText::AgeAt(1990, 5, 20, QDate::currentDate())));
    EXPECT_EQ(OwnProfileText::AgeAt(1990, 13, 40, QDate(2000, 1, 2)), 10);
    EXPECT_EQ(OwnProfileText::AgeAt(1990, 13, 40, QDate(2000, 1, 1)), 9) << "365.25-day years";

    // The question boxes show only for "需要回答问题"; another choice empties them.
    form->rbtnNeedAnswer->PerformClick();
    EXPECT_FALSE(form->edtJoinMe_Question->isHidden());
    form->edtJoinMe_Question->setText(QStringLiteral("问题"));
    form->rbtnAllowAll->PerformClick();
    EXPECT_TRUE(form->edtJoinMe_Question->isHidden());
    EXPECT_TRUE(form->edtJoinMe_Question->text().isEmpty());

    // Closing with changes asks first; "是" with a question missing keeps the window open.
    form->rbtnNeedAnswer->PerformClick();
    QStringList told;
    WhileModal([&told](TRyBoxForm &ABox) {
        told << static_cast<TfrmMessageBox &>(ABox).Text();
        WhenModal([&told](QWidget *AModal) {
            auto *next = static_cast<TfrmMessageBox *>(AModal);
            told << next->Text();
            next->SetModalResult(mrOK);
        });
        ABox.Button1()->Click();
    });
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (QStringList{QStringLiteral("您的资料已修改，是否保存？"),
                                 QStringLiteral("请输入验证问题！")}));
    ASSERT_EQ(frmUserProfile, form);
    // With the question the changes are sent.
    form->edtJoinMe_Question->setText(QStringLiteral("我们的项目代号？"));
    form->edtJoinMe_Answer->setText(QStringLiteral("Tolva"));
    form->edtNickName->setText(QStringLiteral("张伟新"));
    WhileModal([](TRyBoxForm &ABox) { ABox.Button1()->Click(); });
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return !frmUserProfile; }));
    ASSERT_TRUE(Until([&] {
        return me->NickName() == QStringLiteral("张伟新") && me->JoinSetting() == jmsNeedAnswer;
    }));
    EXPECT_EQ(me->JoinQuestion(), QStringLiteral("我们的项目代号？"));
    EXPECT_EQ(me->Birth_Year(), 1990);

    // "否" leaves the window without sending anything.
    Wizard.OpenUserProfileForm(QString());
    form = frmUserProfile;
    ASSERT_TRUE(form);
    form->edtNickName->setText(QStringLiteral("不要的昵称"));
    WhileModal([](TRyBoxForm &ABox) { ABox.Button2()->Click(); });
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return !frmUserProfile; }));
    EXPECT_EQ(me->NickName(), QStringLiteral("张伟新"));
    // Signing out closes the window without a question, and the edits still reach the server.
    Wizard.OpenUserProfileForm(QString());
    ASSERT_TRUE(frmUserProfile);
    frmUserProfile->edtNickName->setText(QStringLiteral("签退前的昵称"));
    Wizard.CloseAllForms();
    EXPECT_FALSE(frmUserProfile);
    ASSERT_TRUE(Until([&] { return me->NickName() == QStringLiteral("签退前的昵称"); }));
}

// A signature changed in the main window while the profile window is open shows there, and
// saving only the nickname afterwards keeps it: the window sends what the person changed.
TEST_F(UserProfileTest, TheProfileWindowKeepsAChangeMadeElsewhereWhileItIsOpen)
{
    Wizard.OpenUserProfileForm(QString());
    TfrmUserProfile *form = frmUserProfile;
    ASSERT_TRUE(form);
    TCurrentUser *me = Client->CurrentUser();
    const QString signature = QStringLiteral("主窗口里改的签名");
    bool done = false;
    me->ChangeSignature(signature).Then(
        [&](const TRequestResult &AResult) { done = AResult.Done(); });
    ASSERT_TRUE(Until([&] { return done; }));
    EXPECT_EQ(form->mmSignature->toPlainText(), signature) << "the window follows the change";
    form->edtNickName->setText(QStringLiteral("只改昵称"));
    WhileModal([](TRyBoxForm &ABox) { ABox.Button1()->Click(); });
    QTest::keyClick(form, Qt::Key_Escape);
    ASSERT_TRUE(Until([&] { return !frmUserProfile; }));
    ASSERT_TRUE(Until([&] { return me->NickName() == QStringLiteral("只改昵称"); }));
    EXPECT_EQ(me->Signature(), signature) << "the signature went back";
}

} // namespace
