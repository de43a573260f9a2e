// Calls and remote assistance as two users work them: this process is test02 with its
// invitation popups, chat window and remote-desktop viewer, signed in to the stand-in
// server with the synthetic devices; tolva-chatpeer is test01 with a chat window of its own
// in another process. Shots of the call pages and the viewer land in build/shots/chat/.
#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatRemoteDesktopPanel.h"
#include "chatwindows/InvitationFrm.h"
#include "chatwindows/RemoteDesktopFrm.h"
#include "common/PageScript.h"

#include "chatwindows/CombinedChatFrm.h"
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/MediaWindow.h"
#include "common/PeerProcess.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/WindowGeometry.h"

#include "../UI/WhileModal.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/CustomControl.h"
#include "UI/DropDownButton.h"
#include "UI/EngineResources.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "peer/AVChat.h"
#include "peer/AVChatMedia.h"
#include "peer/AVChatNotices.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "platform/Device.h"
#include "platform/WindowMessage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

QString ShotFolder()
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/chat");
    QDir().mkpath(folder);
    return folder;
}

void SaveShot(const QImage &AImage, const QString &AName)
{
    EXPECT_TRUE(AImage.save(QDir(ShotFolder()).filePath(AName + QStringLiteral(".png"))));
}

// The chat window with the page's own frame where the view is.
void Shot(TfrmChat *AForm, const QString &AName)
{
    auto *surface = AForm->ChatBox->findChild<QQuickWidget *>();
    QImage page;
    Until(
        [&] {
            const QImage next = surface ? surface->grabFramebuffer() : QImage();
            const bool still = !next.isNull() && next == page;
            page = next;
            return still;
        },
        5s);
    // The window it is in: its own, or the combined window holding it.
    QWidget *window = AForm->window();
    QImage image = window->grab().toImage();
    if (!page.isNull()) {
        QPainter painter(&image);
        painter.drawImage(QRect(AForm->ChatBox->mapTo(window, QPoint()), AForm->ChatBox->size()),
                          page);
    }
    SaveShot(image, AName);
}

QVariant Evaluate(TfrmChat *AForm, const QString &AScript)
{
    return RunPageScript(AForm->ChatBox->WebBrowser()->page(), AScript, 10s);
}

// The notices of calls and sessions in the page, oldest first.
QStringList Notices(TfrmChat *AForm)
{
    return Evaluate(AForm, QStringLiteral("Array.from(document.querySelectorAll("
                                          "'.session_notice_text')).map(function(e){"
                                          "return e.textContent.substring(8);})"))
        .toStringList();
}

bool HasNotice(TfrmChat *AForm, const QString &AText)
{
    return Until([&] { return Notices(AForm).contains(QChar(0x00A0) + AText); });
}

// A connected call ends with its length, as minutes and seconds.
bool HasEndNotice(TfrmChat *AForm, const QString &AStart)
{
    const QRegularExpression ended(QChar(0x00A0) + AStart
                                   + QStringLiteral("，时长 \\d\\d:\\d\\d。$"));
    return Until([&] { return !Notices(AForm).filter(ended).isEmpty(); });
}

// The length in seconds of the last notice that ends a session as AStart says, followed by
// "，时长 mm:ss。"; -1 when there is none.
int EndNoticeSeconds(const QStringList &ANotices, const QString &AStart)
{
    const QRegularExpression ended(QChar(0x00A0) + QRegularExpression::escape(AStart)
                                   + QStringLiteral("，时长 (\\d\\d):(\\d\\d)。$"));
    for (qsizetype i = ANotices.size(); i-- > 0;) {
        const QRegularExpressionMatch match = ended.match(ANotices.at(i));
        if (match.hasMatch())
            return match.captured(1).toInt() * 60 + match.captured(2).toInt();
    }
    return -1;
}

// test01's chat window (or another user's, ALogin), in its own process, with the lines it
// writes.
class ChatPeer : public PeerProcess {
public:
    ChatPeer(quint16 APort, const QStringList &AExtra = {},
             const QString &ALogin = QStringLiteral("test01"))
        : PeerProcess(QStringLiteral("tolva-chatpeer"),
                      QStringList{QString::number(APort), ALogin, QString::number(test02)}
                          + AExtra)
    {
    }
    // Marks where the lines to wait for begin.
    void Mark() { FMark = Output().size(); }
    // A whole line written since the mark.
    bool WaitLine(const QString &ALine, std::chrono::milliseconds ATimeout = 30s)
    {
        return Until([&] { return (u'\n' + Output().mid(FMark)).contains(u'\n' + ALine + u'\n'); },
                     ATimeout);
    }
    bool Command(const QByteArray &AVerb, const QString &AExpect,
                 std::chrono::milliseconds ATimeout = 30s)
    {
        Mark();
        Send(AVerb);
        return WaitLine(AExpect, ATimeout);
    }
    // The notices of calls and sessions the peer's page shows, oldest first.
    QStringList PageNotices()
    {
        if (!Command("notices", QStringLiteral("notices end")))
            return {};
        QStringList notices;
        for (const QString &line : Output().mid(FMark).split(u'\n')) {
            if (line.startsWith(QStringLiteral("notice ")))
                notices << line.mid(7);
        }
        return notices;
    }
    // The peer's remote frames: asks, and reads the answer.
    int RemoteFrames()
    {
        Mark();
        Send("frames");
        if (!Until([&] { return Output().mid(FMark).contains(QStringLiteral("frames ")); }))
            return -1;
        const QString line = Output().mid(FMark).section(QStringLiteral("frames "), 1, 1);
        return line.section(u' ', 1, 1).section(u'\n', 0, 0).toInt();
    }

private:
    qsizetype FMark = 0;
};

QString State(int AState)
{
    return QString::number(AState);
}

class ChatCalls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(InitLibrary_RyDevice(TDeviceChoice::Synthetic));
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SetLayeredWindowsAvailable(false);
        InstallResourceProvider();
    }
    static void TearDownTestSuite() { UnInitLibrary_RyDevice(); }

    void SetUp() override
    {
        ASSERT_TRUE(Server.Started());
        TChatCallPanel::Timings() = {};
        TfrmInvitation::Timings() = {};
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
        KeepConversationWindowsApart(*Client);
        Popups = InvitationBindingEvents();
    }

    void TearDown() override
    {
        Peer.reset();
        Popups.clear();
        CloseAllAVChatRequestForms();
        CloseAllRemoteDesktopRequestForms();
        CloseAllChatForms();
        Client->Logout();
        Client.reset();
    }

    // test01's window, open on this user.
    void StartPeer(const QStringList &AExtra = {})
    {
        Peer = std::make_unique<ChatPeer>(Server.Port(), AExtra);
        ASSERT_TRUE(Peer->WaitFor(QStringLiteral("ready")));
        ASSERT_TRUE(Peer->Command("open", QStringLiteral("opened")));
    }

    TfrmAVChatRequest *WaitCallPopup()
    {
        Until([] {
            return FindAVChatRequestForm(test01) && FindAVChatRequestForm(test01)->isVisible();
        });
        return FindAVChatRequestForm(test01);
    }

    TfrmChat *WaitChatForm()
    {
        TfrmChat *form = nullptr;
        Until([&] { return (form = FindChatForm(test01)) && form->PageReady(); });
        return form;
    }

    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<ChatPeer> Peer;
    std::vector<std::unique_ptr<TBindingEvent>> Popups;
};

// ---- the pages without a peer ---------------------------------------------------------------

TEST(CallPage, AudioBuffersGoNewestFirstAndALongOneKeepsItsNewestPart)
{
    QByteArray draw(TChatCallPanel::AudioDrawBytes, '\0');
    const QByteArray first(640, 'a');
    const QByteArray second(640, 'b');
    TChatCallPanel::PushAudio(draw, first.constData(), int(first.size()));
    TChatCallPanel::PushAudio(draw, second.constData(), int(second.size()));
    EXPECT_EQ(draw.left(640), second);
    EXPECT_EQ(draw.mid(640, 640), first);
    EXPECT_EQ(draw.mid(1280), QByteArray(6400 - 1280, '\0'));

    // Longer than the buffer: its last 6400 bytes, the newest, fill it.
    QByteArray longer(7000, 'x');
    longer.replace(600, 6400, QByteArray(6400, 'n'));
    TChatCallPanel::PushAudio(draw, longer.constData(), int(longer.size()));
    EXPECT_EQ(draw, QByteArray(6400, 'n'));
}

TEST(CallPage, ThePeersPictureKeepsItsAspectAndFillsTheWidth)
{
    // 352 x 352 / 288 = 430 is narrower than 440: the width wins, 2 rows cropped each side.
    EXPECT_EQ(TChatCallPanel::RemoteVideoTarget({352, 288}, {440, 356}), QRect(0, -2, 440, 360));
    // A wide frame stays 352 high and is cropped evenly left and right.
    EXPECT_EQ(TChatCallPanel::RemoteVideoTarget({640, 360}, {440, 356}), QRect(-92, 2, 625, 352));
    EXPECT_EQ(TChatCallPanel::RemoteVideoTarget({0, 0}, {440, 356}), QRect());
}

TEST(RemoteDesktopViewer, QtKeysBecomeThePeersVirtualKeys)
{
    const struct {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        quint32 Code;
    } cases[] = {
        {Qt::Key_A, {}, 0x41},
        {Qt::Key_Z, Qt::ShiftModifier, 0x5A},
        {Qt::Key_5, {}, 0x35},
        {Qt::Key_5, Qt::KeypadModifier, 0x65},
        {Qt::Key_Percent, Qt::ShiftModifier, 0x35},
        {Qt::Key_F1, {}, 0x70},
        {Qt::Key_F12, {}, 0x7B},
        {Qt::Key_Return, {}, 0x0D},
        {Qt::Key_Enter, Qt::KeypadModifier, 0x0D},
        {Qt::Key_Escape, {}, 0x1B},
        {Qt::Key_Left, {}, 0x25},
        {Qt::Key_Delete, {}, 0x2E},
        {Qt::Key_Shift, {}, 0x10},
        {Qt::Key_Control, {}, 0x11},
        {Qt::Key_Alt, {}, 0x12},
        {Qt::Key_Semicolon, {}, 0xBA},
        {Qt::Key_Plus, Qt::KeypadModifier, 0x6B},
        {Qt::Key_Plus, Qt::ShiftModifier, 0xBB},
        {Qt::Key_Slash, {}, 0xBF},
        {Qt::Key_BracketLeft, {}, 0xDB},
        {Qt::Key_Apostrophe, {}, 0xDE},
        {Qt::Key_unknown, {}, 0},
        {Qt::Key_VolumeUp, {}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QtKeyToVirtualKey(c.Key, c.Modifiers), c.Code) << std::hex << c.Key;
}

TEST(RemoteDesktopViewer, ASmallScreenIsCentredAndALargeOneScrolls)
{
    TfrmRemoteDesktop viewer;
    viewer.setMinimumSize(0, 0);
    viewer.resize(584, 362);
    viewer.show();
    viewer.FImage->resize(400, 300);
    Until([&] { return viewer.FImage->pos() == QPoint(92, 31); });
    EXPECT_EQ(viewer.FImage->pos(), QPoint(92, 31));
    viewer.FImage->resize(1280, 1024);
    Until([&] { return viewer.ScrollBox->horizontalScrollBar()->isVisible(); });
    EXPECT_TRUE(viewer.ScrollBox->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(viewer.ScrollBox->verticalScrollBar()->isVisible());
    // A change of the screen keeps the place the user scrolled to.
    viewer.ScrollBox->horizontalScrollBar()->setValue(300);
    viewer.ScrollBox->verticalScrollBar()->setValue(200);
    viewer.FImage->SetPicture(QImage(1280, 1024, QImage::Format_RGB32));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewer.FImage->pos(), QPoint(-300, -200));
    // Without a session nothing is sent and nothing fails.
    EXPECT_FALSE(viewer.SendControlMessage(TRDControlMsg{RD_MSG_KEYDOWN, 0x41, 0, 0}));
    viewer.SetOnThisFormDestroy(nullptr);
}

// Signed out, neither a call nor a request for assistance starts: the person is told why,
// and the page stays idle with its buttons ready for later.
TEST_F(ChatCalls, NothingStartsWhileSignedOutAndThePersonIsTold)
{
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    Client->Logout();
    ASSERT_FALSE(Client->Logined());
    const struct {
        const char *Name;
        QWidget *Button;
        QString Text;
    } cases[] = {
        {"voice", form->btnVoice, QStringLiteral("未登录，无法发起语音通话！")},
        {"video", form->btnVideo, QStringLiteral("未登录，无法发起视频通话！")},
        {"assistance", form->btnRemoteDesktop, QStringLiteral("未登录，无法发起远程协助！")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString told;
        WhileModal([&](TRyBoxForm &ABox) {
            if (auto *box = qobject_cast<TfrmMessageBox *>(&ABox))
                told = box->Text();
            QTest::mouseClick(ABox.DefaultButton(), Qt::LeftButton);
        });
        QTest::mouseClick(c.Button, Qt::LeftButton, {}, QPoint(8, c.Button->height() / 2));
        EXPECT_EQ(told, c.Text);
        EXPECT_EQ(form->CallPanel()->State(), TChatCallPanel::csIdle);
        EXPECT_EQ(form->RemoteDesktopPanel()->State(), TChatRemoteDesktopPanel::rdsIdle);
        EXPECT_TRUE(c.Button->isEnabled());
    }
    EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
}

TEST_F(ChatCalls, TheLocalPictureIsDraggedWithinThePeersAndAudioRepaintsAtMostEvery50ms)
{
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatCallPanel *call = form->CallPanel();
    form->ChangeRightActivePage(TfrmChat::rpVideo);
    QWidget *local = call->pnlLocalVideo;
    QWidget *remote = call->pnlRemoteVideo;
    Until([&] { return local->isVisible(); });
    // Before a call is answered each panel shows its picture at its own size in the middle
    // of the video's dark ground, never one small picture pulled over the whole panel.
    for (const auto &[panel, name] :
         {std::pair{remote, "RemoteVideo"}, std::pair{local, "LocalVideo"}}) {
        SCOPED_TRACE(name);
        const QImage picture = ResourceManager->GetImageByName(
            QStringLiteral("ChatForm\\RightPanel\\%1.png").arg(QLatin1String(name)));
        const QImage shot = panel->grab().toImage();
        const qreal r = shot.devicePixelRatio();
        const QRect place = FitPicture(picture, panel->rect(), false);
        EXPECT_EQ(place.size(), picture.deviceIndependentSize().toSize());
        EXPECT_EQ(shot.pixelColor(QPoint(4, panel->height() / 2) * r),
                  WithAlpha(CurrentPalette().Backdrop, 255));
        // The picture's middle row as the file has it.
        const QImage expected = picture.convertToFormat(QImage::Format_ARGB32);
        const int y = expected.height() / 2;
        int unlike = 0;
        for (int x = 0; x < expected.width(); ++x) {
            if (qAlpha(expected.pixel(x, y)) < 255)
                continue;
            const QColor seen =
                shot.pixelColor(qRound(place.left() * r) + x, qRound(place.top() * r) + y);
            if (std::abs(seen.red() - qRed(expected.pixel(x, y))) > 2
                || std::abs(seen.green() - qGreen(expected.pixel(x, y))) > 2)
                ++unlike;
        }
        EXPECT_EQ(unlike, 0);
    }
    SaveShot(form->grab().toImage(), QStringLiteral("video-before-answer"));
    const auto drag = [&](QPoint AFrom, QPoint ABy) {
        QTest::mousePress(local, Qt::LeftButton, {}, AFrom);
        QMouseEvent move(QEvent::MouseMove, QPointF(AFrom + ABy),
                         local->mapToGlobal(QPointF(AFrom + ABy)), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(local, &move);
        QTest::mouseRelease(local, Qt::LeftButton, {}, AFrom + ABy);
    };
    drag(QPoint(10, 10), QPoint(-5000, -5000));
    EXPECT_EQ(local->pos(), QPoint(0, 0));
    drag(QPoint(10, 10), QPoint(5000, 5000));
    EXPECT_EQ(local->pos(),
              QPoint(remote->width() - local->width(), remote->height() - local->height()));

    // The first buffer after the window's creation fills the buffer but repaints nothing.
    TAVChatManager *manager = Client->AVChatManager();
    const auto post = [&](quint32 AMsg) {
        auto record = std::make_unique<TAudioReplayData>();
        record->pDataBuf = QByteArray(640, '\x10');
        record->lDataLen = 640;
        TAudioReplayData *raw = record.get();
        manager->AddAudioReplayData(std::move(record));
        PostWindowMessage(call->Handle(), AMsg, raw, 0);
        QCoreApplication::processEvents();
    };
    TChatCallPanel::Timings().AudioRepaintInterval = 0;
    post(TChatCallPanel::WM_REMOTEAUDIO);
    EXPECT_EQ(call->AudioRepaints(), 0);
    EXPECT_EQ(call->RemoteAudioDrawData().left(640), QByteArray(640, '\x10'));
    post(TChatCallPanel::WM_REMOTEAUDIO);
    EXPECT_EQ(call->AudioRepaints(), 1);
    // Every record goes back to the manager.
    EXPECT_EQ(manager->AudioReplayDataCount(), 0);

    // A disabled call button drops no menu.
    form->btnVoice->setEnabled(false);
    call->btnVoiceDropDown();
    EXPECT_EQ(call->pmVoice->PopupForm(), nullptr);
    form->btnVoice->setEnabled(true);
}

// ---- calls ----------------------------------------------------------------------------------

TEST_F(ChatCalls, AVideoCallThroughThePopupThenAVoiceCallBothEndingOnEitherSide)
{
    StartPeer();
    // A video call with test02's window closed: the popup, accepted.
    ASSERT_TRUE(
        Peer->Command("video", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
    TfrmAVChatRequest *popup = WaitCallPopup();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("视频会话邀请"));
    EXPECT_EQ(popup->lblText->Caption(), QStringLiteral("对方邀请你进行视频会话"));
    SaveShot(popup->grab().toImage(), QStringLiteral("call-invitation"));
    Peer->Mark();
    QTest::mouseClick(popup->btnAccept, Qt::LeftButton);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatCallPanel *call = form->CallPanel();
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csTalking; }));
    EXPECT_TRUE(Until([] { return !FindAVChatRequestForm(test01); }));
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csTalking)));
    EXPECT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmChat::rpVideo]);
    EXPECT_FALSE(form->btnVoice->isEnabled());

    // Media flows both ways: over 100 remote frames on each side (how fast is the media
    // benchmark's to say).
    const int here = call->RemoteFrameCount();
    const int there = Peer->RemoteFrames();
    int thereNow = there;
    Until([&] {
        thereNow = Peer->RemoteFrames();
        return call->RemoteFrameCount() - here > 100 && thereNow - there > 100;
    });
    EXPECT_GT(call->RemoteFrameCount() - here, 100);
    EXPECT_GT(thereNow - there, 100);
    EXPECT_TRUE(Until([&] { return !call->RemoteVideoBitmap().isNull(); }));
    EXPECT_TRUE(Until([&] { return !call->LocalVideoBitmap().isNull(); }));
    Shot(form, QStringLiteral("call-video"));

    // test01 hangs up: both sides end.
    ASSERT_TRUE(Peer->Command("hangup", QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csIdle; }));
    EXPECT_TRUE(HasEndNotice(form, QStringLiteral("对方已结束了视频会话")));
    EXPECT_TRUE(form->btnVoice->isEnabled() && form->btnVideo->isEnabled());
    EXPECT_FALSE(form->RightPages[TfrmChat::rpVideo]->TabVisible());
    EXPECT_TRUE(call->RemoteVideoBitmap().isNull());
    // Every record the call posted went back to the manager, drawn or not.
    EXPECT_TRUE(Until(
        [&] {
            return Client->AVChatManager()->VideoReplayDataCount() == 0
                   && Client->AVChatManager()->AudioReplayDataCount() == 0;
        },
        10s));

    // A voice call, now with the window open: the page rings and is answered there.
    ASSERT_TRUE(
        Peer->Command("voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csRinging; }));
    EXPECT_TRUE(call->Ringing());
    EXPECT_FALSE(FindAVChatRequestForm(test01));
    EXPECT_EQ(call->lblAudioText->Caption(), QStringLiteral("对方请求与你语音通话"));
    Peer->Mark();
    QTest::mouseClick(call->btnAudioAccept, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csTalking; }));
    EXPECT_FALSE(call->Ringing());
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csTalking)));
    EXPECT_TRUE(call->CanDrawAudio());
    Until([&] { return call->AudioRepaints() > 3; });
    EXPECT_TRUE(call->LocalVideoBitmap().isNull()) << "a voice call posts no pictures";
    Shot(form, QStringLiteral("call-voice"));

    // test02 hangs up: both sides end.
    Peer->Mark();
    QTest::mouseClick(call->btnAudioCancel, Qt::LeftButton);
    EXPECT_EQ(call->State(), TChatCallPanel::csIdle);
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
    EXPECT_TRUE(HasEndNotice(form, QStringLiteral("你已结束了语音会话")));
    EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
}

// Two calls at once share this side's microphone and camera: a video call with test01, then
// a voice call with test03 beside it. The voice call's start leaves the camera to the video
// call; either one hung up first, the other runs on, its waveform and pictures going both ways
// and nobody's call ending as a peer gone silent (test03's side gives up on silence after 4 s);
// each ends with the same length on both sides.
TEST_F(ChatCalls, TwoCallsAtOnceEachRunsUntilItsOwnEnd)
{
    constexpr qint32 test03 = 10003;
    for (const bool videoEndsFirst : {true, false}) {
        SCOPED_TRACE(videoEndsFirst ? "the video call ends first" : "the voice call ends first");
        StartPeer();
        ChatPeer voicePeer(Server.Port(),
                           {QStringLiteral("--peer-timeout"), QStringLiteral("4000")},
                           QStringLiteral("test03"));
        ASSERT_TRUE(voicePeer.WaitFor(QStringLiteral("ready")));
        ASSERT_TRUE(voicePeer.Command("open", QStringLiteral("opened")));
        OpenChatForm(test01, false);
        OpenChatForm(test03, false);
        TfrmChat *videoForm = WaitChatForm();
        TfrmChat *voiceForm = nullptr;
        Until([&] { return (voiceForm = FindChatForm(test03)) && voiceForm->PageReady(); });
        ASSERT_TRUE(videoForm && voiceForm);
        TChatCallPanel *video = videoForm->CallPanel();
        TChatCallPanel *voice = voiceForm->CallPanel();

        ASSERT_TRUE(
            Peer->Command("video", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
        ASSERT_TRUE(Until([&] { return video->State() == TChatCallPanel::csRinging; }));
        Peer->Mark();
        QTest::mouseClick(video->btnVideoAccept, Qt::LeftButton);
        ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csTalking)));
        ASSERT_TRUE(Until([&] { return !video->LocalVideoBitmap().isNull(); }));
        ASSERT_TRUE(voicePeer.Command("voice",
                                      QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
        ASSERT_TRUE(Until([&] { return voice->State() == TChatCallPanel::csRinging; }));
        voicePeer.Mark();
        QTest::mouseClick(voice->btnAudioAccept, Qt::LeftButton);
        ASSERT_TRUE(
            voicePeer.WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csTalking)));
        EXPECT_EQ(RyDevice()->AudioCaptureUsers(), 2);
        EXPECT_EQ(RyDevice()->VideoCaptureUsers(), 1);

        // Both run: what this side captures reaches each peer, and each peer is heard here.
        const auto flowing = [&](TChatCallPanel *ACall, ChatPeer &APeer) {
            const int local = ACall->LocalFrameCount();
            const int remote = ACall->RemoteFrameCount();
            const int there = APeer.RemoteFrames();
            return Until(
                [&] {
                    return ACall->LocalFrameCount() > local + 40
                           && ACall->RemoteFrameCount() > remote + 40
                           && APeer.RemoteFrames() > there + 40;
                },
                10s);
        };
        EXPECT_TRUE(flowing(video, *Peer)) << "the video call after the voice call's start";
        EXPECT_TRUE(flowing(voice, voicePeer));
        EXPECT_TRUE(Until([&] { return voice->AudioRepaints() > 3; }));
        if (videoEndsFirst)
            Shot(voiceForm, QStringLiteral("two-calls-voice"));

        // One is hung up here; the other runs on past the silent peer's time-out.
        TChatCallPanel *first = videoEndsFirst ? video : voice;
        TChatCallPanel *other = videoEndsFirst ? voice : video;
        ChatPeer &firstPeer = videoEndsFirst ? *Peer : voicePeer;
        ChatPeer &otherPeer = videoEndsFirst ? voicePeer : *Peer;
        firstPeer.Mark();
        QTest::mouseClick(videoEndsFirst ? first->btnVideoCancel : first->btnAudioCancel,
                          Qt::LeftButton);
        ASSERT_TRUE(firstPeer.WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
        QElapsedTimer after;
        after.start();
        EXPECT_TRUE(flowing(other, otherPeer)) << "after the other call's end";
        if (other == voice) {
            const int repaints = voice->AudioRepaints();
            EXPECT_TRUE(Until([&] { return voice->AudioRepaints() > repaints + 3; }))
                << "the waveform goes on";
        }
        Until(
            [&] { return after.elapsed() > 6000 || other->State() != TChatCallPanel::csTalking; },
            10s);
        EXPECT_EQ(other->State(), TChatCallPanel::csTalking) << "ended as a peer gone silent";
        EXPECT_TRUE(flowing(other, otherPeer)) << "6 s after the other call's end";

        otherPeer.Mark();
        QTest::mouseClick(videoEndsFirst ? other->btnAudioCancel : other->btnVideoCancel,
                          Qt::LeftButton);
        ASSERT_TRUE(otherPeer.WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
        EXPECT_TRUE(Until([&] { return Client->AVChatManager()->SessionCount() == 0; }));
        EXPECT_FALSE(RyDevice()->IsActiveAudioCapture());
        EXPECT_FALSE(RyDevice()->IsActiveVideoCapture());
        // Each call ends by its own hang-up, with one length on both sides.
        const struct {
            TfrmChat *Form;
            ChatPeer *Peer;
            const char *Here;
            const char *There;
        } ends[] = {
            {videoForm, Peer.get(), "你已结束了视频会话", "对方已结束了视频会话"},
            {voiceForm, &voicePeer, "你已结束了语音会话", "对方已结束了语音会话"},
        };
        for (const auto &end : ends) {
            const QString mine = QString::fromUtf8(end.Here);
            int here = -1;
            Until([&] { return (here = EndNoticeSeconds(Notices(end.Form), mine)) >= 0; });
            const int there =
                EndNoticeSeconds(end.Peer->PageNotices(), QString::fromUtf8(end.There));
            EXPECT_GE(here, 0) << Notices(end.Form).join(u'|').toStdString();
            EXPECT_GE(there, 0) << end.Peer->PageNotices().join(u'|').toStdString();
            EXPECT_LE(std::abs(here - there), 1) << here << " here, " << there << " there";
        }
        CloseAllChatForms();
        Peer.reset();
    }
}

// A call opens the microphone the options name by its name, wherever the list has it now; one
// that is unplugged is said to be so in the conversation, with the device the call takes in
// its place.
TEST_F(ChatCalls, ACallOpensTheChosenMicrophoneByItsName)
{
    const auto restore = qScopeGuard([] { SyntheticDeviceNames() = TSyntheticDeviceNames(); });
    TMultimediaOptions *options = Client->Config()->MultimediaOptions();
    options->SetMicDeviceID(1);
    options->SetMicDeviceName(QStringLiteral("Mic B"));
    StartPeer();
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatCallPanel *call = form->CallPanel();
    const struct {
        const char *Why;
        QStringList Microphones;
        QString Chosen;
        int Opened;
        QString Notice;
    } cases[] = {
        {"the list in another order",
         {QStringLiteral("Mic B"), QStringLiteral("Mic A")},
         QStringLiteral("Mic B"),
         0,
         QString()},
        {"the chosen one unplugged",
         {QStringLiteral("Mic A"), QStringLiteral("Mic C")},
         QStringLiteral("Mic B"),
         0,
         QStringLiteral("音频输入设备“Mic B”未连接，本次通话使用“Mic A”。")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Why);
        SyntheticDeviceNames().AudioCaptures = c.Microphones;
        ASSERT_TRUE(
            Peer->Command("voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
        ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csRinging; }));
        QTest::mouseClick(call->btnAudioAccept, Qt::LeftButton);
        ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csTalking; }));
        EXPECT_EQ(RyDevice()->AudioCaptureDevice(), c.Opened);
        if (!c.Notice.isEmpty()) {
            EXPECT_TRUE(HasNotice(form, c.Notice)) << Notices(form).join(u'|').toStdString();
            Shot(form, QStringLiteral("call-microphone-gone"));
        } else {
            EXPECT_TRUE(Notices(form).filter(QStringLiteral("未连接")).isEmpty());
        }
        Peer->Mark();
        QTest::mouseClick(call->btnAudioCancel, Qt::LeftButton);
        ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
    }
}

// A video call to a user who holds the conversation in the combined window at its default
// size: the video page opens whole on the screen, its visible 接受 answers, and once the call
// runs only 挂断 is left; hanging up gives the window its width back.
TEST_F(ChatCalls, AVideoCallIsAnsweredInTheCombinedWindow)
{
    if (QGuiApplication::primaryScreen()->availableGeometry().width() < 1200)
        GTEST_SKIP() << "the screen is too narrow for the widest page";
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    StartPeer();
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
    const int narrow = host->width();
    TChatCallPanel *call = form->CallPanel();

    ASSERT_TRUE(
        Peer->Command("video", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csRinging; }));
    EXPECT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmChat::rpVideo]);
    const WindowGeometry::TRules rules{{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox"),
                                        QStringLiteral("pnlLocalVideo")}};
    EXPECT_TRUE(WindowGeometry::Whole(host, rules));
    const QPoint accept = call->btnVideoAccept->mapTo(host, call->btnVideoAccept->rect().center());
    EXPECT_EQ(host->childAt(accept), call->btnVideoAccept);
    Shot(form, QStringLiteral("combined-call-ringing"));
    Peer->Mark();
    QTest::mouseClick(call->btnVideoAccept, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csTalking; }));
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csTalking)));
    EXPECT_TRUE(Until([&] { return !call->RemoteVideoBitmap().isNull(); }));
    EXPECT_FALSE(call->btnVideoAccept->isVisible());
    EXPECT_FALSE(call->btnVideoRefuse->isVisible());
    EXPECT_TRUE(call->btnVideoCancel->isVisible());
    // On the screen too: the bar under the pictures holds 挂断 alone.
    const QRect bar(call->btnVideoCancel->parentWidget()->mapTo(host, QPoint(0, 0)),
                    call->btnVideoCancel->parentWidget()->size());
    EXPECT_TRUE(Until([&] { return WindowGeometry::ShowsAsDrawn(host, bar); }));
    EXPECT_TRUE(WindowGeometry::Whole(host, rules));
    Shot(form, QStringLiteral("combined-call-video"));

    Peer->Mark();
    QTest::mouseClick(call->btnVideoCancel, Qt::LeftButton);
    EXPECT_EQ(call->State(), TChatCallPanel::csIdle);
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
    EXPECT_FALSE(form->RightPages[TfrmChat::rpVideo]->TabVisible());
    EXPECT_EQ(host->width(), narrow);
    EXPECT_FALSE(call->btnVideoCancel->isVisibleTo(form));
    // Nothing of the call is left on the screen: the window shows what it draws now, and its
    // right column nothing of the pages that were there.
    const QRect column(form->pgctrlRight->mapTo(host, QPoint(0, 0)), form->pgctrlRight->size());
    EXPECT_TRUE(WindowGeometry::DrawsAfresh(host, column));
    EXPECT_TRUE(Until([&] { return WindowGeometry::ShowsAsDrawn(host, host->rect()); }));
    ClosePageControlForms();
}

TEST_F(ChatCalls, RefusedClosedAndCancelledInvitations)
{
    StartPeer();
    struct Way {
        const char *Name;
        std::function<void(TfrmAVChatRequest *)> Act;
        bool PeerCancels;
    };
    const Way ways[] = {
        {"refuse",
         [](TfrmAVChatRequest *APopup) { QTest::mouseClick(APopup->btnRefuse, Qt::LeftButton); },
         false},
        // Closing the popup is a refusal: the caller is not left ringing.
        {"close", [](TfrmAVChatRequest *APopup) { APopup->close(); }, false},
        {"caller cancels", nullptr, true},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.Name);
        ASSERT_TRUE(
            Peer->Command("voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
        QPointer<TfrmAVChatRequest> popup = WaitCallPopup();
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->windowTitle(), QStringLiteral("语音会话邀请"));
        if (!way.PeerCancels) {
            Peer->Mark();
            way.Act(popup);
            EXPECT_TRUE(Until([&] { return !popup; }));
            EXPECT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
            continue;
        }
        // The caller's cancel closes the popup at the close timer's first tick.
        QElapsedTimer sinceCancel;
        auto onCancel =
            Notices::OnAVChatCancel.Subscribe([&](qint32, int) { sinceCancel.start(); });
        qint64 closedAfter = -1;
        QObject::connect(popup, &QObject::destroyed, [&] { closedAfter = sinceCancel.elapsed(); });
        ASSERT_TRUE(
            Peer->Command("hangup", QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
        ASSERT_TRUE(Until([&] { return closedAfter >= 0; }));
        RecordProperty("popup_closed_ms_after_cancel", int(closedAfter));
        std::printf("popup gone %lld ms after the caller's cancel\n", (long long)closedAfter);
    }
    EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
    // No notice anywhere: no chat window was opened.
    EXPECT_FALSE(FindChatForm(test01));
    // An invitation from nobody the user knows shows nothing.
    OpenAVChatRequestForm(424242, true);
    EXPECT_FALSE(FindAVChatRequestForm(424242));
}

// An acceptance the server refuses never reached the inviting side: this side says so once,
// in the conversation, with the server's reason (no toast besides), and the inviting side
// reads that the answer did not get through, not that this side cancelled.
TEST_F(ChatCalls, ARefusedAcceptanceIsToldOnceOnEachSideAsItWas)
{
    StartPeer();
    HookConnection hooks(Server.Port());
    int toasts = 0;
    auto failed = Notices::OnRequestFailed.Subscribe([&](const TRequestResult *) { ++toasts; });
    struct Way {
        const char *Name;
        QByteArray Verb;
        QString Asking;
        QString Accept;
        QString Session;
        std::function<TfrmInvitation *()> Popup;
    };
    const Way ways[] = {
        {"voice call", "voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling),
         QStringLiteral("AVChat.Accept"), QStringLiteral("语音会话"),
         [] { return static_cast<TfrmInvitation *>(FindAVChatRequestForm(test01)); }},
        {"remote assistance", "rd",
         QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking),
         QStringLiteral("RemoteDesktop.Accept"), QStringLiteral("远程协助会话"),
         [] { return static_cast<TfrmInvitation *>(FindRemoteDesktopRequestForm(test01)); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.Name);
        ASSERT_TRUE(Peer->Command(way.Verb, way.Asking));
        TfrmInvitation *popup = nullptr;
        ASSERT_TRUE(Until([&] { return (popup = way.Popup()) && popup->isVisible(); }));
        ASSERT_TRUE(hooks.FailRequests(way.Accept));
        Peer->Mark();
        QTest::mouseClick(popup->btnAccept, Qt::LeftButton);
        TfrmChat *form = WaitChatForm();
        ASSERT_TRUE(form);
        const QString here = QStringLiteral("应答未能送达对方（%1），%2已取消。")
                                 .arg(RefusalText(way.Accept, -2), way.Session);
        EXPECT_TRUE(HasNotice(form, here)) << Notices(form).join(u'|').toStdString();
        EXPECT_EQ(Notices(form).filter(QStringLiteral("未能送达")).size(), 1)
            << Notices(form).join(u'|').toStdString();
        const QString there =
            QChar(0x00A0) + QStringLiteral("对方的应答未能送达，%1已取消。").arg(way.Session);
        QStringList peerNotices;
        EXPECT_TRUE(Until([&] { return (peerNotices = Peer->PageNotices()).contains(there); }))
            << peerNotices.join(u'|').toStdString();
        EXPECT_TRUE(peerNotices.filter(QStringLiteral("对方已取消")).isEmpty())
            << peerNotices.join(u'|').toStdString();
        CloseAllChatForms();
    }
    EXPECT_EQ(toasts, 0) << "told twice: in the conversation and in a toast";
    EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
    EXPECT_EQ(Client->RemoteDesktopManager()->SessionCount(), 0);
}

TEST_F(ChatCalls, AnInvitationNobodyAnswersEndsOnBothSides)
{
    // The caller's side gives up first: its cancel closes the popup.
    StartPeer({QStringLiteral("--ring-timeout"), QStringLiteral("1500")});
    ASSERT_TRUE(
        Peer->Command("video", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
    QPointer<TfrmAVChatRequest> popup = WaitCallPopup();
    ASSERT_TRUE(popup);
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
    EXPECT_TRUE(Until([&] { return !popup; }));
    EXPECT_TRUE(Until([&] { return Client->AVChatManager()->SessionCount() == 0; }));
    // A request for assistance likewise.
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    QPointer<TfrmRemoteDesktopRequest> request;
    ASSERT_TRUE(
        Until([&] { return (request = FindRemoteDesktopRequestForm(test01)) != nullptr; }));
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
    EXPECT_TRUE(Until([&] { return !request; }));
    EXPECT_TRUE(Until([&] { return Client->RemoteDesktopManager()->SessionCount() == 0; }));

    // The called side gives up: with the window open its page refuses, which the caller's
    // window shows.
    TChatCallPanel::Timings().RingTimeOut = 1000;
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    Peer.reset();
    StartPeer();
    ASSERT_TRUE(
        Peer->Command("voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
    ASSERT_TRUE(Until([&] { return form->CallPanel()->State() == TChatCallPanel::csRinging; }));
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle), 10s));
    EXPECT_EQ(form->CallPanel()->State(), TChatCallPanel::csIdle);
    EXPECT_TRUE(form->btnVoice->isEnabled());
    // A request for assistance on the page likewise.
    TChatRemoteDesktopPanel *rd = form->RemoteDesktopPanel();
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
    EXPECT_TRUE(
        Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle), 10s));
    EXPECT_EQ(rd->State(), TChatRemoteDesktopPanel::rdsIdle);
    EXPECT_TRUE(form->btnRemoteDesktop->isEnabled());
}

// A call on a direct path goes on while the server restarts; once both sides are signed in
// again, test01's 挂断 ends test02's call at once, as the peer's own end (not as a peer gone
// silent), though the restarted server never saw the call.
TEST_F(ChatCalls, AHangUpAfterAServerRestartReachesThePeerAtOnce)
{
    // Long enough that the call's own silence watch cannot end it first.
    Client->AVChatManager()->SetPeerTimeout(60s);
    StartPeer();
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatCallPanel *call = form->CallPanel();
    ASSERT_TRUE(
        Peer->Command("voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csRinging; }));
    Peer->Mark();
    QTest::mouseClick(call->btnAudioAccept, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csTalking; }));
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csTalking)));

    ASSERT_TRUE(Server.Restart());
    ASSERT_TRUE(Until([&] { return !Client->Logined(); }));
    bool signedIn = false;
    auto onSignIn = Notices::OnLoginSuccess.Subscribe([&] { signedIn = true; });
    Client->LoginParams()->SetFetchUserData(false);
    Client->Login();
    ASSERT_TRUE(Until([&] { return signedIn && Client->Logined(); }));
    ASSERT_TRUE(Peer->Command("signin", QStringLiteral("ready")));
    // The call went on meanwhile.
    const int heard = call->RemoteFrameCount();
    ASSERT_TRUE(Until([&] { return call->RemoteFrameCount() > heard + 50; }));
    EXPECT_EQ(call->State(), TChatCallPanel::csTalking);

    ASSERT_TRUE(Peer->Command("hangup", QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
    ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csIdle; }, 90s));
    EXPECT_TRUE(HasEndNotice(form, QStringLiteral("对方已结束了语音会话")))
        << qPrintable(Notices(form).join(u'|'));
    EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
}

// ---- remote assistance -----------------------------------------------------------------------

TEST_F(ChatCalls, RemoteAssistanceThroughThePopupWithInputAndTheViewersClose)
{
    StartPeer();
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    TfrmRemoteDesktopRequest *popup = nullptr;
    ASSERT_TRUE(Until([&] { return (popup = FindRemoteDesktopRequestForm(test01)) != nullptr; }));
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("远程协助邀请"));
    Peer->Mark();
    QTest::mouseClick(popup->btnAccept, Qt::LeftButton);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatRemoteDesktopPanel *rd = form->RemoteDesktopPanel();
    ASSERT_TRUE(Until([&] { return rd->Viewer() && rd->Viewer()->isVisible(); }));
    TfrmRemoteDesktop *viewer = rd->Viewer();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("远程协助 - ") + form->ShowName());
    // It opens in the middle of the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((viewer->frameGeometry().center() - area.center()).manhattanLength(), 2)
        << viewer->frameGeometry().x() << "," << viewer->frameGeometry().y();
    ASSERT_TRUE(
        Until([&] { return viewer->Repaints() > 0 && !viewer->FImage->Picture().isNull(); }));
    EXPECT_EQ(rd->State(), TChatRemoteDesktopPanel::rdsRunning);
    // The sharing side shows that it is being controlled.
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("mark 1")));
    SaveShot(viewer->grab().toImage(), QStringLiteral("remote-desktop-viewer"));

    // Keys and buttons arrive as the records say; the middle button sends nothing.
    viewer->activateWindow();
    Peer->Mark();
    QTest::keyClick(viewer, Qt::Key_A);
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("key 65 1")));
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("key 65 0")));
    QTest::keyClick(viewer, Qt::Key_F5);
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("key 116 0")));
    Peer->Mark();
    QTest::mouseClick(viewer->FImage, Qt::MiddleButton, {}, QPoint(7, 9));
    QTest::mouseClick(viewer->FImage, Qt::LeftButton, {}, QPoint(40, 60));
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("button 1 1 40 60")));
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("button 1 0 40 60")));
    QTest::mouseClick(viewer->FImage, Qt::RightButton, {}, QPoint(41, 61));
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("button 3 0 41 61")));
    EXPECT_FALSE(Peer->Output().contains(QStringLiteral("7 9")));
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 70),
                     viewer->FImage->mapToGlobal(QPointF(50, 70)), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(viewer->FImage, &move);
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("move 50 70")));

    // Closing the viewer asks; "no" keeps it, "yes" ends the session on both sides.
    WhileModal([](TRyBoxForm &ABox) { QTest::mouseClick(ABox.Button2(), Qt::LeftButton); });
    viewer->close();
    EXPECT_TRUE(rd->Viewer());
    EXPECT_EQ(rd->State(), TChatRemoteDesktopPanel::rdsRunning);
    QPointer<TfrmRemoteDesktop> gone = viewer;
    Peer->Mark();
    WhileModal([](TRyBoxForm &ABox) {
        EXPECT_TRUE(ABox.findChildren<TRyLabel *>().size() > 0);
        QTest::mouseClick(ABox.Button1(), Qt::LeftButton);
    });
    viewer->close();
    ASSERT_TRUE(Until([&] { return !gone; }));
    EXPECT_EQ(rd->Viewer(), nullptr);
    EXPECT_EQ(rd->State(), TChatRemoteDesktopPanel::rdsIdle);
    EXPECT_TRUE(form->btnRemoteDesktop->isEnabled());
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("mark 0")));

    // Again, answered on the page; the peer's end of the running session closes the viewer,
    // and the conversation logs it as ended with its length.
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
    QTest::mouseClick(rd->btnRemoteDesktopAccept, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return rd->Viewer() && rd->Viewer()->isVisible(); }));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsRunning; }));
    ASSERT_TRUE(
        Peer->Command("rdstop", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
    ASSERT_TRUE(Until([&] { return !rd->Viewer(); }));
    EXPECT_EQ(rd->lblRemoteDesktopText->Caption(), QStringLiteral("取消会话"));
    EXPECT_TRUE(HasEndNotice(form, QStringLiteral("对方已结束了远程协助会话")));
    EXPECT_EQ(Client->RemoteDesktopManager()->SessionCount(), 0);

    // One the peer withdraws before it is answered never ran: it stays cancelled, no length.
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
    ASSERT_TRUE(
        Peer->Command("rdstop", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsIdle; }));
    EXPECT_TRUE(HasNotice(form, QStringLiteral("对方已取消了远程协助会话。")));

    // This side's 挂断 of a running session: ended with its length here too.
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
    QTest::mouseClick(rd->btnRemoteDesktopAccept, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsRunning; }));
    Peer->Mark();
    QTest::mouseClick(rd->btnRemoteDesktopCancel, Qt::LeftButton);
    EXPECT_EQ(rd->State(), TChatRemoteDesktopPanel::rdsIdle);
    EXPECT_TRUE(Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
    EXPECT_TRUE(HasEndNotice(form, QStringLiteral("你已结束了远程协助会话")));
    // Shown beside the session's earlier notices, as the person reads them.
    Shot(form, QStringLiteral("remote-desktop-ended"));

    // The sharing side's own stop ends it too.
    ASSERT_TRUE(
        Peer->Command("rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)));
    ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
    QTest::mouseClick(rd->btnRemoteDesktopAccept, Qt::LeftButton);
    ASSERT_TRUE(Peer->WaitLine(QStringLiteral("mark 1")));
    ASSERT_TRUE(Peer->Command("markstop", QStringLiteral("mark 0")));
    ASSERT_TRUE(Until([&] { return !rd->Viewer(); }));
}

TEST_F(ChatCalls, AHundredCancelsWhileFramesFlow)
{
    StartPeer();
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatRemoteDesktopPanel *rd = form->RemoteDesktopPanel();
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Peer->Command("rd", QStringLiteral("rd ")
                                            + State(TChatRemoteDesktopPanel::rdsAsking)));
        ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
        QTest::mouseClick(rd->btnRemoteDesktopAccept, Qt::LeftButton);
        // Cancelled at different moments: while connecting, at the first frame, later.
        if (round % 3 != 0) {
            ASSERT_TRUE(
                Until([&] { return rd->Viewer() && rd->Viewer()->Repaints() > round % 3 - 1; }));
        }
        Peer->Mark();
        if (round % 2 == 0)
            QTest::mouseClick(rd->btnRemoteDesktopCancel, Qt::LeftButton);
        else
            Peer->Send("rdstop");
        ASSERT_TRUE(
            Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
        ASSERT_TRUE(Until(
            [&] { return rd->State() == TChatRemoteDesktopPanel::rdsIdle && !rd->Viewer(); }));
    }
    EXPECT_TRUE(Until([&] { return Client->RemoteDesktopManager()->SessionCount() == 0; }));
}

// ---- a peer that is gone ---------------------------------------------------------------------

// Remote assistance whose sharing program is killed, then one whose sharing program stops
// answering (SIGSTOP): this side, the viewer, ends at once at the peer's sign-out, or within
// its time-out of silence, closes the viewer and says why in the conversation, with a length
// that stops where the peer was last heard. The stopped program, let go on, ends too.
TEST_F(ChatCalls, RemoteAssistanceEndsWhenTheSharingProgramIsKilledOrStopped)
{
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatRemoteDesktopPanel *rd = form->RemoteDesktopPanel();
    const struct {
        const char *Name;
        int Signal;
        std::chrono::milliseconds Timeout;
        QString Why;
    } cases[] = {
        // A time-out far beyond the wait: only the sign-out can end it in time.
        {"killed", SIGKILL, 600s, QStringLiteral("对方已离线")},
        {"stopped", SIGSTOP, 3s, QStringLiteral("与对方的连接已中断")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Client->RemoteDesktopManager()->SetPeerTimeout(c.Timeout);
        StartPeer();
        ASSERT_TRUE(Peer->Command("rd", QStringLiteral("rd ")
                                            + State(TChatRemoteDesktopPanel::rdsAsking)));
        ASSERT_TRUE(Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsAsked; }));
        Peer->Mark();
        QTest::mouseClick(rd->btnRemoteDesktopAccept, Qt::LeftButton);
        ASSERT_TRUE(Until([&] {
            return rd->State() == TChatRemoteDesktopPanel::rdsRunning && rd->Viewer()
                   && rd->Viewer()->isVisible();
        }));
        QElapsedTimer running;
        running.start();
        ASSERT_TRUE(
            Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsRunning)));
        QPointer<TfrmRemoteDesktop> viewer = rd->Viewer();
        ASSERT_TRUE(Until([&] { return viewer->Repaints() > 0; }));
        const qint64 ranFor = running.elapsed();
        Peer->Signal(c.Signal);
        QElapsedTimer gone;
        gone.start();
        ASSERT_TRUE(
            Until([&] { return rd->State() == TChatRemoteDesktopPanel::rdsIdle && !viewer; },
                  c.Signal == SIGKILL ? 15s : c.Timeout + 15s));
        const qint64 endedAfter = gone.elapsed();
        std::printf("%s: ended %lld ms after the signal, having run %lld ms\n", c.Name,
                    (long long)endedAfter, (long long)ranFor);
        EXPECT_FALSE(form->RightPages[TfrmChat::rpRemoteDesktop]->TabVisible());
        EXPECT_TRUE(form->btnRemoteDesktop->isEnabled());
        EXPECT_EQ(Client->RemoteDesktopManager()->SessionCount(), 0);
        // Why, and for how long: the seconds after the peer was last heard are not counted.
        const QString ended = c.Why + QStringLiteral("，远程协助会话已结束");
        int seconds = -1;
        Until([&] { return (seconds = EndNoticeSeconds(Notices(form), ended)) >= 0; });
        EXPECT_GE(seconds, 0) << Notices(form).join(u'|').toStdString();
        EXPECT_LE(seconds, ranFor / 1000 + 1);
        Shot(form, QStringLiteral("remote-desktop-peer-%1").arg(QLatin1String(c.Name)));
        if (c.Signal == SIGSTOP) {
            // Let go on, the sharing side finds the session ended by this side: its mark
            // goes, and its conversation says so.
            Peer->Signal(SIGCONT);
            EXPECT_TRUE(
                Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
            EXPECT_TRUE(Peer->WaitLine(QStringLiteral("mark 0")));
            QStringList there;
            EXPECT_TRUE(Until([&] {
                there = Peer->PageNotices();
                return EndNoticeSeconds(there, QStringLiteral("对方已结束了远程协助会话")) >= 0;
            })) << there.join(u'|').toStdString();
        }
        Peer.reset();
    }
}

// A call whose other program is killed ends at its sign-out, long before any time-out of
// silence: ringing in the invitation popup, which says so and closes; ringing on the page;
// and running, logged with its length.
TEST_F(ChatCalls, ACallEndsAtOnceWhenTheOtherProgramIsKilled)
{
    Client->AVChatManager()->SetPeerTimeout(600s);
    TfrmInvitation::Timings().PeerGoneShown = 1500;
    // An invitation with no window open, a call's and a request for assistance: the popup
    // says the caller left, offers no answer and closes.
    const struct {
        const char *Verb;
        QString Line;
        std::function<TfrmInvitation *()> Popup;
    } invitations[] = {
        {"video", QStringLiteral("call ") + State(TChatCallPanel::csCalling),
         [] { return FindAVChatRequestForm(test01); }},
        {"rd", QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking),
         [] { return FindRemoteDesktopRequestForm(test01); }},
    };
    for (const auto &invitation : invitations) {
        SCOPED_TRACE(invitation.Verb);
        StartPeer();
        ASSERT_TRUE(Peer->Command(invitation.Verb, invitation.Line));
        QPointer<TfrmInvitation> popup;
        ASSERT_TRUE(Until([&] { return (popup = invitation.Popup()) && popup->isVisible(); }));
        Peer->Kill();
        ASSERT_TRUE(Until(
            [&] {
                return popup
                       && popup->lblText->Caption() == QStringLiteral("对方已离线，邀请已取消");
            },
            15s));
        EXPECT_FALSE(popup->btnAccept->isVisible());
        EXPECT_FALSE(popup->btnRefuse->isVisible());
        SaveShot(popup->grab().toImage(),
                 QStringLiteral("invitation-caller-gone-%1").arg(QLatin1String(invitation.Verb)));
        EXPECT_TRUE(Until([&] { return !popup; }));
        Peer.reset();
    }
    EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
    EXPECT_EQ(Client->RemoteDesktopManager()->SessionCount(), 0);

    // With the window open: ringing, then running.
    OpenChatForm(test01, false);
    TfrmChat *form = WaitChatForm();
    ASSERT_TRUE(form);
    TChatCallPanel *call = form->CallPanel();
    const struct {
        const char *Name;
        const char *Verb;
        bool Answer;
        QString Notice;
    } cases[] = {
        {"ringing", "voice", false, QStringLiteral("对方已离线，语音会话已取消。")},
        {"running", "video", true, QStringLiteral("对方已离线，视频会话已结束")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        StartPeer();
        ASSERT_TRUE(
            Peer->Command(c.Verb, QStringLiteral("call ") + State(TChatCallPanel::csCalling)));
        ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csRinging; }));
        QElapsedTimer running;
        if (c.Answer) {
            QTest::mouseClick(call->btnVideoAccept, Qt::LeftButton);
            ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csTalking; }));
            running.start();
            // The peer's media flows: it is heard.
            ASSERT_TRUE(Until([&] { return call->RemoteFrameCount() > 50; }))
                << call->RemoteFrameCount() << " remote, " << call->LocalFrameCount() << " local";
        }
        const qint64 ranFor = c.Answer ? running.elapsed() : 0;
        Peer->Kill();
        QElapsedTimer gone;
        gone.start();
        ASSERT_TRUE(Until([&] { return call->State() == TChatCallPanel::csIdle; }, 15s));
        std::printf("%s: ended %lld ms after the kill\n", c.Name, (long long)gone.elapsed());
        EXPECT_FALSE(call->Ringing());
        EXPECT_TRUE(form->btnVoice->isEnabled() && form->btnVideo->isEnabled());
        EXPECT_FALSE(form->RightPages[TfrmChat::rpVoice]->TabVisible());
        EXPECT_FALSE(form->RightPages[TfrmChat::rpVideo]->TabVisible());
        if (c.Answer) {
            int seconds = -1;
            Until([&] { return (seconds = EndNoticeSeconds(Notices(form), c.Notice)) >= 0; });
            EXPECT_GE(seconds, 0) << Notices(form).join(u'|').toStdString();
            EXPECT_LE(seconds, ranFor / 1000 + 1);
        } else {
            EXPECT_TRUE(HasNotice(form, c.Notice)) << Notices(form).join(u'|').toStdString();
        }
        EXPECT_EQ(Client->AVChatManager()->SessionCount(), 0);
        Peer.reset();
    }
    Shot(form, QStringLiteral("call-peer-killed"));
}

// A request for assistance, or a call, from a peer whose conversation is a sheet behind
// another in the minimised combined window: the window comes back, the conversation's row
// goes to the top and its sheet to the front, where the answer buttons are to be clicked.
TEST_F(ChatCalls, ARequestOnABackgroundTabBringsItsConversationForward)
{
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    StartPeer();
    constexpr qint32 test03 = 10003;
    const struct {
        const char *Name;
        const char *Verb;
        QString Line;
    } cases[] = {
        {"remote assistance", "rd",
         QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsAsking)},
        {"voice call", "voice", QStringLiteral("call ") + State(TChatCallPanel::csCalling)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // test03's conversation first and in front, test01's below it.
        OpenChatForm(test03, false);
        OpenChatForm(test01, false);
        TfrmChat *form = WaitChatForm();
        ASSERT_TRUE(form);
        TfrmChatPageControl *host = ChatPageControl();
        ASSERT_TRUE(host);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        TpageControllor *other = host->Row(ctChatFrm, test03);
        TpageControllor *mine = host->Row(ctChatFrm, test01);
        ASSERT_TRUE(other && mine);
        host->ClickRow(other, false);
        ASSERT_EQ(host->ActiveRow(), other);
        ASSERT_EQ(host->Rows().first(), other);
        host->showMinimized();
        ASSERT_TRUE(Until([&] { return host->isMinimized(); }));

        ASSERT_TRUE(Peer->Command(c.Verb, c.Line));
        ASSERT_TRUE(Until([&] { return !host->isMinimized() && host->ActiveRow() == mine; }));
        EXPECT_EQ(host->Rows().first(), mine);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host));
        // The answer button is what the window shows at its place.
        TRyBitBtn *accept = c.Verb == QByteArray("rd")
                                ? form->RemoteDesktopPanel()->btnRemoteDesktopAccept
                                : form->CallPanel()->btnAudioAccept;
        ASSERT_TRUE(Until([&] { return accept->isVisible(); }));
        EXPECT_EQ(host->childAt(accept->mapTo(host, accept->rect().center())), accept);
        Shot(form, QStringLiteral("combined-brought-forward-%1").arg(QLatin1String(c.Verb)));

        // Refused: both sides idle again.
        Peer->Mark();
        if (c.Verb == QByteArray("rd")) {
            QTest::mouseClick(form->RemoteDesktopPanel()->btnRemoteDesktopRefuse, Qt::LeftButton);
            EXPECT_TRUE(
                Peer->WaitLine(QStringLiteral("rd ") + State(TChatRemoteDesktopPanel::rdsIdle)));
        } else {
            QTest::mouseClick(form->CallPanel()->btnAudioRefuse, Qt::LeftButton);
            EXPECT_TRUE(Peer->WaitLine(QStringLiteral("call ") + State(TChatCallPanel::csIdle)));
        }
        ClosePageControlForms();
    }
}

} // namespace
