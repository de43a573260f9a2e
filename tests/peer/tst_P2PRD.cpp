// Remote-desktop frames and input without a display: the band comparison, the viewer's
// rebuilding of the screen from the messages a peer sends (and its refusal of what does not
// fit), the input datagram and its replay, the installation's identity, and the user's
// consent before a peer's connection request is answered.
#include "common/ContactRows.h"
#include "common/FreshHome.h"
#include "common/MediaWindow.h"

#include "common/Until.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "peer/RemoteDesktop.h"

#include "peer/P2PRD.h"
#include "peer/RemoteDesktopSession.h"
#include "platform/RemoteInput.h"
#include "platform/ScreenCapture.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <vector>

namespace {

QImage filled(int AWidth, int AHeight, QRgb AColour)
{
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(AColour);
    return image;
}

TEST(RDBandScan, FindsTheBoundingRectangleOfTheChangesInTheBand)
{
    const QImage last = filled(64, 1000, qRgb(10, 20, 30));
    struct Case {
        const char *what;
        std::vector<QPoint> changed;
        int top, bottom;
        QRect expected;
    };
    const Case cases[] = {
        {"nothing changed", {}, 0, 900, QRect()},
        {"one pixel", {{5, 7}}, 0, 900, QRect(5, 7, 1, 1)},
        {"first and last column", {{0, 3}, {63, 3}}, 0, 900, QRect(0, 3, 64, 1)},
        {"spread over rows", {{40, 2}, {10, 20}, {30, 50}}, 0, 900, QRect(10, 2, 31, 49)},
        {"outside the band", {{5, 950}}, 0, 900, QRect()},
        {"the second band", {{5, 950}}, 900, 1800, QRect(5, 950, 1, 1)},
    };
    for (const Case &c : cases) {
        QImage current = last;
        for (const QPoint &p : c.changed)
            current.setPixel(p, qRgb(200, 20, 30));
        EXPECT_EQ(ScanRDBand(last, current, c.top, c.bottom), c.expected) << c.what;
    }
    EXPECT_EQ(ScanRDBand(last, filled(64, 999, 0), 0, 900), QRect()) << "sizes differ";
}

// The viewer's channel, fed the messages directly.
class Viewer : public TP2PRDControler {
public:
    Viewer()
    {
        SetSynchronized(false);
        SetOnScreenChange([this](TP2PRDControler *) { ++Changes; });
        Start();
    }
    void Feed(const QByteArray &AMessage) { RecvData(AMessage.constData(), AMessage.size()); }
    int Changes = 0;
};

QByteArray wholeHeader(quint16 AWidth, quint16 AHeight)
{
    QByteArray header(5, '\0');
    header[0] = char(RD_SCREEN_WHOLE);
    qToLittleEndian<quint16>(AWidth, header.data() + 1);
    qToLittleEndian<quint16>(AHeight, header.data() + 3);
    return header;
}

QByteArray blockMessage(const QRect &ARect, const QImage &APicture)
{
    QByteArray message(17, '\0');
    message[0] = char(RD_SCREEN_BLOCK);
    const qint32 sides[] = {ARect.left(), ARect.top(), ARect.right() + 1, ARect.bottom() + 1};
    for (int i = 0; i < 4; ++i)
        qToLittleEndian<qint32>(sides[i], message.data() + 1 + 4 * i);
    return message + RDEncodeJpeg(APicture, APicture.rect());
}

bool near(QRgb A, QRgb B)
{
    return std::abs(qRed(A) - qRed(B)) < 24 && std::abs(qGreen(A) - qGreen(B)) < 24
           && std::abs(qBlue(A) - qBlue(B)) < 24;
}

TEST(RDViewer, RebuildsTheScreenFromTheWholePictureAndItsBlocks)
{
    Viewer viewer;
    const QImage red = filled(16, 16, qRgb(220, 30, 30));
    viewer.Feed(blockMessage(QRect(8, 8, 16, 16), red));
    EXPECT_EQ(viewer.Changes, 0) << "a block before any whole screen has nowhere to go";

    viewer.Feed(EncodeRDWholeScreen(filled(64, 48, qRgb(30, 30, 220))));
    ASSERT_EQ(viewer.Changes, 1);
    EXPECT_EQ(viewer.ScreenBitmap().size(), QSize(64, 48));
    EXPECT_TRUE(viewer.LastChangeWasWholeScreen());

    viewer.Feed(blockMessage(QRect(8, 8, 16, 16), red));
    ASSERT_EQ(viewer.Changes, 2);
    EXPECT_EQ(viewer.LastChange(), QRect(8, 8, 16, 16));
    EXPECT_TRUE(near(viewer.ScreenBitmap().pixel(15, 15), qRgb(220, 30, 30)));
    EXPECT_TRUE(near(viewer.ScreenBitmap().pixel(30, 30), qRgb(30, 30, 220)));
}

TEST(RDViewer, RefusesMessagesThatDoNotFitTheScreen)
{
    Viewer viewer;
    viewer.Feed(EncodeRDWholeScreen(filled(64, 48, qRgb(30, 30, 220))));
    ASSERT_EQ(viewer.Changes, 1);
    const QImage square = filled(16, 16, qRgb(220, 30, 30));
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(square));
    }
    QByteArray wrongSize = blockMessage(QRect(0, 0, 16, 16), square);
    qToLittleEndian<qint32>(20, wrongSize.data() + 9); // says 20 wide, holds 16
    const QByteArray refused[] = {
        blockMessage(QRect(56, 40, 16, 16), square), // reaches beyond the screen
        blockMessage(QRect(-8, 0, 16, 16), square),  // starts before it
        wrongSize,
        blockMessage(QRect(0, 0, 16, 16), square).left(17) + progressive,
        blockMessage(QRect(0, 0, 16, 16), square).left(40), // cut short
        wholeHeader(9000, 48) + RDEncodeJpeg(filled(9000, 1, 0), QRect(0, 0, 9000, 1)),
        wholeHeader(0, 48),
        QByteArray("\x03junk", 5),
    };
    for (const QByteArray &message : refused)
        viewer.Feed(message);
    EXPECT_EQ(viewer.Changes, 1);
    EXPECT_EQ(viewer.ScreenBitmap().size(), QSize(64, 48));
}

TEST(RDInput, TheDatagramCarriesTheMessageAndOnlyA30ByteOneIsRead)
{
    const TRDControlMsg sent{RD_MSG_LBUTTONDOWN, 7, qint32(0x00C80064), -1};
    const QByteArray datagram = EncodeP2PRDInput(TP2PSockAddr{0x0100007F, 6000}, 42, sent);
    ASSERT_EQ(datagram.size(), P2P_RD_INPUT_LEN);
    quint32 channel = 0;
    TRDControlMsg read;
    ASSERT_TRUE(DecodeP2PRDInput(datagram.constData(), datagram.size(), channel, read));
    EXPECT_EQ(channel, 42u);
    EXPECT_EQ(std::tie(read.Msg, read.WParam, read.LParam, read.Result),
              std::tie(sent.Msg, sent.WParam, sent.LParam, sent.Result));
    EXPECT_FALSE(DecodeP2PRDInput(datagram.constData(), 29, channel, read));
    EXPECT_FALSE(DecodeP2PRDInput((datagram + 'x').constData(), 31, channel, read));
}

// Records what would be replayed.
class Recorder : public TInputInjector {
public:
    explicit Recorder(std::vector<QString> &ALog) : FLog(ALog) {}
    bool Key(quint32 AVirtualKey, bool ADown) override
    {
        FLog.push_back(QStringLiteral("key %1 %2").arg(AVirtualKey).arg(ADown));
        return true;
    }
    bool MoveCursor(int AX, int AY) override
    {
        FLog.push_back(QStringLiteral("move %1 %2").arg(AX).arg(AY));
        return true;
    }
    bool Button(TButton AButton, bool ADown, int AX, int AY) override
    {
        FLog.push_back(
            QStringLiteral("button %1 %2 %3 %4").arg(AButton).arg(ADown).arg(AX).arg(AY));
        return true;
    }

private:
    std::vector<QString> &FLog;
};

class NoScreen : public TScreenCapture {
public:
    QSize ScreenSize() override { return QSize(); }
    bool Capture(QImage &) override { return false; }
};

TEST(RDInput, TheSharingSideReplaysTheMessagesItKnowsOnlyWhileItRuns)
{
    std::vector<QString> log;
    TP2PRDRequester requester;
    requester.SetScreenCapture(std::make_unique<NoScreen>());
    requester.SetInputInjector(std::make_unique<Recorder>(log));
    const qint32 at = qint32(0x00C80064); // x 100, y 200
    requester.ProcessMouseOrKeyEvent({RD_MSG_KEYDOWN, 0x41, 0, 0});
    EXPECT_TRUE(log.empty()) << "not started";

    requester.Start();
    for (const TRDControlMsg &msg :
         {TRDControlMsg{RD_MSG_KEYDOWN, 0x41, 0, 0}, TRDControlMsg{RD_MSG_KEYUP, 0x41, 0, 0},
          TRDControlMsg{RD_MSG_MOUSEMOVE, 0, at, 0}, TRDControlMsg{RD_MSG_LBUTTONDOWN, 1, at, 0},
          TRDControlMsg{RD_MSG_LBUTTONUP, 0, at, 0}, TRDControlMsg{RD_MSG_LBUTTONDBLCLK, 1, at, 0},
          TRDControlMsg{RD_MSG_RBUTTONDOWN, 2, at, 0},
          TRDControlMsg{RD_MSG_RBUTTONUP, 0, qint32(0xFFFF0000), 0},
          TRDControlMsg{0x20A, 0, at, 0}})
        requester.ProcessMouseOrKeyEvent(msg);
    EXPECT_EQ(log, (std::vector<QString>{"key 65 1", "key 65 0", "move 100 200",
                                         "button 1 1 100 200", "button 1 0 100 200",
                                         "button 3 1 100 200", "button 3 0 0 65535"}));
}

TEST(RDInput, VirtualKeysBecomeKeysyms)
{
    const std::pair<quint32, quint32> cases[] = {
        {0x41, 'a'},    {0x5A, 'z'},    {0x30, '0'},    {0x20, ' '},    {0x0D, 0xff0d},
        {0x1B, 0xff1b}, {0x25, 0xff51}, {0x70, 0xffbe}, {0x87, 0xffd5}, {0x60, 0xffb0},
        {0xA1, 0xffe2}, {0xDE, '\''},   {0xFF, 0},      {0x07, 0},
    };
    for (const auto &[vk, keysym] : cases)
        EXPECT_EQ(VirtualKeyToKeysym(vk), keysym) << vk;
}

TEST(RDIdentity, OneIdPerInstallationKeptUnderTheApplicationRoot)
{
    QString first;
    {
        FreshHome home;
        first = InstallationIdentity();
        EXPECT_FALSE(first.isEmpty());
        EXPECT_EQ(InstallationIdentity(), first);
        QFile stored(home.FilePath(QStringLiteral("Config/MachineId")));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromLatin1(stored.readAll()), first);
        EXPECT_EQ(stored.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    }
    FreshHome other;
    EXPECT_NE(InstallationIdentity(), first);
}

// The server passes a peer's connection request only within a session the user accepted;
// the client checks that too, so a request that slips through reaches nothing here.
TEST(RDConsent, APeersConnectionRequestIsAnsweredOnlyOnceTheUserAccepted)
{
    FreshHome home;
    TGlobalClient client;
    // Signed in as the program is, with the stranger group that takes an unknown requester.
    LoadRoster(client, {{StrangerGroupId, QStringLiteral("陌生人"), {}}});
    TRemoteDesktopManager *desktops = client.RemoteDesktopManager();
    constexpr qint32 peer = 10007;
    const auto push = [](const char *AName, const QString &ASerial) {
        TBitDocument document;
        document.SetName(QString::fromLatin1(AName));
        TBitDocument::CreateNode<TBitNode_Int32>(document.Root(), QStringLiteral("sender_userid"))
            ->SetValue(peer);
        TBitDocument::CreateNode<TBitNode_String>(document.Root(),
                                                  QStringLiteral("sender_nickname"))
            ->SetValue(QStringLiteral("王芳"));
        TBitDocument::CreateNode<TBitNode_String>(document.Root(),
                                                  QStringLiteral("ideserialnumber"))
            ->SetValue(ASerial);
        FireEvent(document.Name(), &document);
    };
    push("Server:RemoteDesktopRequest", QString());
    TRemoteDesktopSession *session = desktops->FindSession(peer);
    ASSERT_NE(session, nullptr);
    push("Server:RemoteDesktopP2PRequest", QStringLiteral("before"));
    EXPECT_FALSE(session->Accepted());
    // Accepted as the person's acceptance marks it (without a server here, the answer itself
    // could not leave, and a session whose acceptance did not go ends).
    session->SetAccepted();
    EXPECT_TRUE(session->Accepted());
    // The connection step runs once per session: had the early request started it, this
    // one would find it taken and the peer's identity would stay the early one.
    push("Server:RemoteDesktopP2PRequest", QStringLiteral("after"));
    EXPECT_TRUE(Until([&] { return session->PeerIdeSerialNumber() == u"after"; }));
}

} // namespace
