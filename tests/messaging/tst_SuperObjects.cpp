// Pictures and voice clips of messages end to end: the session object plays one user, raw
// protocol clients the others, against a real tolva-server with the demo organisation.
#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/GlobalClient.h"
#include "core/MD5.h"
#include "core/RefusalTexts.h"
#include "core/SendResult.h"
#include "core/SubCmdObjects.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "messaging/SuperObjectNotices.h"
#include "messaging/SuperObjectTransfers.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test03 = 10003;
constexpr qint32 test10 = 10010;
constexpr qint32 group102 = 102; // test01 to test09
constexpr qint32 room201 = 201;  // test01, test02, test06, test10

struct KindRequests {
    TSuperObjectClass category;
    const char *upload;
    const char *download;
    const char *uploadId;
    const char *downloadId;
    const char *push;
};

const KindRequests chatKind{
    socChat, "Chat.UploadSuperObject",       "Chat.DownloadSuperObject", "sendto",
    "from",  "Server:CanDownloadSuperObject"};
const KindRequests groupKind{socGroupChat,
                             "GroupChat.UploadGroupSuperObject",
                             "GroupChat.DownloadGroupSuperObject",
                             "groupid",
                             "groupid",
                             "Server:CanDownloadGroupSuperObject"};
const KindRequests roomKind{
    socRoomChat, "RoomChat.UploadRoomSuperObject",   "RoomChat.DownloadRoomSuperObject", "roomid",
    "roomid",    "Server:CanDownloadRoomSuperObject"};

QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return dir.filePath(name);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint32 Upload(const TestServer &server, const KindRequests &kind, qint32 user, qint32 id,
              const QString &msgId, const QString &code, const QByteArray &data)
{
    const auto reply =
        SubCmdExchange(server.ServicePort("subcmd"), kind.upload, [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(user);
            TBitDocument::CreateNode<TBitNode_Int32>(root, kind.uploadId)->SetValue(id);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
            TBitDocument::CreateNode<TBitNode_String>(root, "superobjectcode")->SetValue(code);
            TBitDocument::CreateNode<TBitNode_Binary>(root, "superobjectdata")->SetMemory(data);
        });
    return reply ? reply->GetInt32(u"errorcode", -100) : -100;
}

// The object's bytes as the server keeps them (compressed); empty when it sends none.
QByteArray Download(const TestServer &server, const KindRequests &kind, qint32 user, qint32 id,
                    const QString &msgId, const QString &code)
{
    const auto reply =
        SubCmdExchange(server.ServicePort("subcmd"), kind.download, [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(user);
            TBitDocument::CreateNode<TBitNode_Int32>(root, kind.downloadId)->SetValue(id);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(msgId);
            TBitDocument::CreateNode<TBitNode_String>(root, "superobjectcode")->SetValue(code);
        });
    return reply ? reply->GetBinary(u"superobjectdata") : QByteArray();
}

QByteArray Inflate(const QByteArray &stream)
{
    QByteArray plain;
    QString error;
    EXPECT_TRUE(InflateBounded(stream, MaxInflatedSize, &plain, &error)) << error.toStdString();
    return plain;
}

// The "stored" and "gone" notices of every kind, as (notice name, message id, file, the error
// of a write that failed here).
struct DownloadNotices {
    struct Entry {
        QString notice;
        QString msgId;
        QString file;
        int writeErrno = 0;
    };
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<TBindingEvent>> subscriptions;

    DownloadNotices()
    {
        for (const auto category : {socChat, socGroupChat, socRoomChat}) {
            const auto pair = Notices::SuperObjectNotices(category);
            for (const auto *notice : {&pair.Stored, &pair.Gone}) {
                subscriptions.push_back(
                    notice->Subscribe([this, name = notice->Name()](TSuperObjectItem *item) {
                        entries.push_back({name, item->MsgId, item->FilePath, item->WriteErrno});
                    }));
            }
        }
    }
    // Waits for the notice of the message.
    const Entry *WaitFor(const QString &msgId)
    {
        const Entry *found = nullptr;
        WaitUntil([&] {
            for (const Entry &entry : entries) {
                if (entry.msgId == msgId)
                    found = &entry;
            }
            return found != nullptr;
        });
        return found;
    }
};

QString NewMsgId()
{
    return MD5StringHex(QUuid::createUuid().toString(), true);
}

QString ImageCode(const QString &extension = QStringLiteral(".png"))
{
    return "[Msg_Image]" + QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + extension
           + "[/Msg_Image]";
}

// A second of a tone, encoded as MP3 by LAME.
QByteArray Mp3Tone(int rate, int channels, int seconds = 1)
{
    lame_t lame = lame_init();
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_quality(lame, 7);
    EXPECT_EQ(lame_init_params(lame), 0);
    const int samples = rate * seconds;
    std::vector<short> left(samples), right(samples);
    for (int i = 0; i < samples; ++i) {
        left[i] = short(8000 * std::sin(2 * M_PI * 440 * i / rate));
        right[i] = short(8000 * std::sin(2 * M_PI * 660 * i / rate));
    }
    std::vector<unsigned char> out(samples * 5 / 4 + 7200 + 7200);
    int size = lame_encode_buffer(lame, left.data(), channels == 1 ? nullptr : right.data(),
                                  samples, out.data(), int(out.size()));
    EXPECT_GE(size, 0);
    size += lame_encode_flush(lame, out.data() + size, int(out.size()) - size);
    lame_close(lame);
    return QByteArray(reinterpret_cast<const char *>(out.data()), size);
}

// A session object that signs in and out, pointed at one server.
struct Session {
    explicit Session(std::uint16_t port) { PointAtServer(client, port); }
    TChatManager *Chat() { return client.ChatManager(); }
    QString ChatFiles() { return client.CurrentUser()->GetUserPath_ChatFiles(); }
    TGlobalClient client;
};

class SuperObjects : public ::testing::Test {
protected:
    FreshHome home;
    QTemporaryDir files;
    QTemporaryDir state;
    QStringList Arguments() const
    {
        return {"--demo", "--test-hooks", "--data", state.filePath("state.db")};
    }
    // A server, test01 as a raw client that uploads, and the session signed in as test02.
    bool StartReceiver()
    {
        server = std::make_unique<TestServer>(Arguments());
        if (!server->Started())
            return false;
        sender = std::make_unique<RawClient>(server->Port(), "test01");
        session = std::make_unique<Session>(server->Port());
        return sender->SignedIn() && SignInAs(session->client, "test02");
    }
    std::unique_ptr<TestServer> server;
    std::unique_ptr<RawClient> sender;
    DownloadNotices notices;
    std::unique_ptr<Session> session;
};

} // namespace

TEST_F(SuperObjects, APictureUploadsIsAnnouncedAndArrivesWholeAfterARestartToo)
{
    server = std::make_unique<TestServer>(Arguments());
    ASSERT_TRUE(server->Started());
    const QByteArray bytes = RandomBytes(300 * 1024);
    const QString picture = WriteFile(files, "photo.png", bytes);
    QString id, code;
    {
        RawClient b(server->Port(), "test02");
        RawClient c(server->Port(), "test03");
        ASSERT_TRUE(b.SignedIn() && c.SignedIn());
        Session a(server->Port());
        ASSERT_TRUE(SignInAs(a.client, "test01"));
        code = a.Chat()->GetSuperObjectCode(picture);
        id = a.Chat()->GetNewMsgId();
        const int mark = b.Mark();
        ASSERT_EQ(a.Chat()->SendMessage(test02, id, mtChatMsg, mlNormal, "look " + code, QString(),
                                        code + "|" + picture + "\r\n", Now()),
                  TSendResult::Sent);

        // Announced to the receiver with the sender, the message and the code.
        const auto push = b.WaitFor("Server:CanDownloadSuperObject", mark);
        ASSERT_TRUE(push);
        EXPECT_EQ(push->GetInt32(u"from"), test01);
        EXPECT_EQ(push->GetString(u"msgid"), id);
        EXPECT_EQ(push->GetString(u"superobjectcode"), code);
        EXPECT_TRUE(WaitUntil([&] { return a.Chat()->SuperObjectUploads().empty(); }));

        // The receiver gets the very bytes, compressed; a third user gets nothing.
        EXPECT_EQ(Inflate(Download(*server, chatKind, test02, test01, id, code)), bytes);
        EXPECT_TRUE(Download(*server, chatKind, test03, test01, id, code).isEmpty());
        // The sender's windows learn that its own copy is the picture the server holds.
        const auto *own = notices.WaitFor(id);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->file, a.ChatFiles() + "/" + a.Chat()->GetFileNameFromSuperObjectCode(code));
        notices.entries.clear();
    }

    // test02 signs in later: the offline message brings its announcement, and the picture
    // lands in test02's chat folder byte for byte.
    {
        Session a(server->Port());
        ASSERT_TRUE(SignInAs(a.client, "test02"));
        const auto *stored = notices.WaitFor(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->notice, "Client:OnSuperObjectDownload");
        EXPECT_EQ(stored->file,
                  a.ChatFiles() + "/" + a.Chat()->GetFileNameFromSuperObjectCode(code));
        EXPECT_EQ(ReadFile(stored->file), bytes);

        // Announced again (another sign-in's synchronisation), it is not fetched again.
        a.Chat()->AddSuperObjectDownloadItem(socChat, test01, id, code);
        EXPECT_TRUE(WaitUntil([&] { return a.Chat()->SuperObjectDownloads().empty(); }));
        EXPECT_EQ(notices.entries.size(), 1u);
    }

    // The server keeps it across a restart.
    ASSERT_EQ(server->Terminate(), std::optional<int>(0));
    server = std::make_unique<TestServer>(Arguments());
    ASSERT_TRUE(server->Started());
    RawClient b(server->Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    EXPECT_EQ(Inflate(Download(*server, chatKind, test02, test01, id, code)), bytes);
}

TEST_F(SuperObjects, AVoiceClipBecomesAWavFileWithItsHeader)
{
    ASSERT_TRUE(StartReceiver());
    Session &a = *session;

    struct Case {
        int rate;
        int channels;
    };
    for (const Case &c : {Case{44100, 2}, Case{16000, 1}}) {
        SCOPED_TRACE(c.rate);
        const QByteArray mp3 = Mp3Tone(c.rate, c.channels);
        const QString name = QStringLiteral("clip%1-").arg(c.rate)
                             + MD5StringHex(QString::fromLatin1(mp3.toHex()), true) + ".mp3";
        const QString id = NewMsgId();
        ASSERT_EQ(Upload(*server, chatKind, test01, test02, id,
                         "[Msg_Audio]" + name + "[/Msg_Audio]", DeflateStream(mp3)),
                  0);
        const auto *stored = notices.WaitFor(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->notice, "Client:OnSuperObjectDownload");
        EXPECT_EQ(QFileInfo(stored->file).fileName(), name);
        EXPECT_FALSE(QFile::exists(stored->file));

        const QByteArray wav =
            ReadFile(a.ChatFiles() + "/" + QFileInfo(name).completeBaseName() + ".wav");
        ASSERT_GT(wav.size(), 44);
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(u32(4), quint32(wav.size() - 8));
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(16), 16u);
        EXPECT_EQ(u16(20), 1);
        EXPECT_EQ(u16(22), c.channels);
        EXPECT_EQ(u32(24), quint32(c.rate));
        EXPECT_EQ(u16(32), c.channels * 2);
        EXPECT_EQ(u32(28), quint32(c.rate * c.channels * 2));
        EXPECT_EQ(u16(34), 16);
        EXPECT_EQ(wav.mid(36, 4), "data");
        EXPECT_EQ(u32(40), quint32(wav.size() - 44));
        // A second of sound, give or take the encoder's delay and last frame's padding.
        const int frames = int(u32(40)) / (c.channels * 2);
        EXPECT_GE(frames, c.rate - 1152);
        EXPECT_LE(frames, c.rate + 4 * 1152);
    }
}

TEST_F(SuperObjects, AnUndecodableClipGivesAHeaderWithNoData)
{
    const QString mp3 = WriteFile(files, "broken.mp3", "not an mp3 at all");
    TSuperObjectDownloadThread::DecodeFile(files.path() + "/", mp3);
    const QByteArray wav = ReadFile(files.filePath("broken.wav"));
    ASSERT_EQ(wav.size(), 44);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), 36u);
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 40), 0u);
}

// A picture this side cannot write (its disk is full) is gone with its cause, so that the
// windows say why rather than that the server lost it; asked for again once there is room, it
// comes whole.
TEST_F(SuperObjects, ADownloadTheDiskCannotTakeIsGoneWithItsCauseAndComesOnceThereIsRoom)
{
    ASSERT_TRUE(StartReceiver());
    Session &a = *session;
    ASSERT_TRUE(QDir().mkpath(a.ChatFiles()));
    FullDisk disk(1 << 20, a.ChatFiles());
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    disk.Fill();
    const QString id = NewMsgId();
    const QString code = ImageCode(".gif");
    ASSERT_EQ(Upload(*server, chatKind, test01, test02, id, code, DeflateStream("GIF89a")), 0);
    const auto *gone = notices.WaitFor(id);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->notice, "Client:OnSuperObjectDeleted");
    EXPECT_EQ(gone->writeErrno, ENOSPC);

    disk.Free();
    notices.entries.clear();
    a.Chat()->AddSuperObjectDownloadItem(socChat, test01, id, code);
    const auto *stored = notices.WaitFor(id);
    ASSERT_TRUE(stored) << FilesBelow(a.ChatFiles()).join(u' ').toStdString();
    EXPECT_EQ(stored->notice, "Client:OnSuperObjectDownload");
    EXPECT_EQ(stored->writeErrno, 0);
    EXPECT_EQ(ReadFile(stored->file), "GIF89a");
}

TEST_F(SuperObjects, MissingTraversingAndInflatingObjectsAreRefused)
{
    ASSERT_TRUE(StartReceiver());
    Session &a = *session;

    // The server no longer has it.
    const QString missing = NewMsgId();
    a.Chat()->AddSuperObjectDownloadItem(socChat, test01, missing, ImageCode());
    const auto *gone = notices.WaitFor(missing);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->notice, "Client:OnSuperObjectDeleted");

    // Names that leave the chat folder, and a small stream that inflates past 64 MiB, are
    // announced by a misbehaving sender: nothing is written, and the windows hear "gone".
    const QByteArray bomb = DeflateStream(QByteArray(MaxInflatedSize + 1, '\0'));
    ASSERT_LT(bomb.size(), 200 * 1024);
    struct Case {
        QString code;
        QByteArray data;
    };
    const Case cases[] = {
        {"[Msg_Image]../../escaped.png[/Msg_Image]", DeflateStream("x")},
        {"[Msg_Image]..\\..\\escaped.png[/Msg_Image]", DeflateStream("x")},
        {"[Msg_Image]/tmp/escaped.png[/Msg_Image]", DeflateStream("x")},
        {"[Msg_Image]sub/escaped.png[/Msg_Image]", DeflateStream("x")},
        {"[Msg_Audio]../escaped.mp3[/Msg_Audio]", DeflateStream("x")},
        {ImageCode(), bomb},
        {ImageCode(), QByteArray("not a zlib stream")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.toStdString());
        const QString id = NewMsgId();
        ASSERT_EQ(Upload(*server, chatKind, test01, test02, id, c.code, c.data), 0);
        const auto *refused = notices.WaitFor(id);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->notice, "Client:OnSuperObjectDeleted");
        EXPECT_FALSE(
            QFile::exists(a.ChatFiles() + "/" + a.Chat()->GetFileNameFromSuperObjectCode(c.code)));
    }
    for (const QString &file : FilesBelow(home.Path()))
        EXPECT_FALSE(file.contains("escaped")) << file.toStdString();

    // The worker goes on: the next picture arrives.
    const QString id = NewMsgId();
    const QString code = ImageCode(".gif");
    ASSERT_EQ(Upload(*server, chatKind, test01, test02, id, code, DeflateStream("GIF89a")), 0);
    const auto *stored = notices.WaitFor(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->notice, "Client:OnSuperObjectDownload");
    EXPECT_EQ(ReadFile(stored->file), "GIF89a");
}

TEST_F(SuperObjects, GroupAndRoomPicturesReachTheirMembersOnly)
{
    ASSERT_TRUE(StartReceiver());
    RawClient c(server->Port(), "test03");
    RawClient j(server->Port(), "test10");
    ASSERT_TRUE(c.SignedIn() && j.SignedIn());

    struct Case {
        const KindRequests *kind;
        qint32 team;
        const char *stored;
        RawClient *member; // besides test01 and test02
        qint32 memberId;
        RawClient *outsider;
        qint32 outsiderId;
    };
    const Case cases[] = {
        {&groupKind, group102, "Client:OnGroupSuperObjectDownload", &c, test03, &j, test10},
        {&roomKind, room201, "Client:OnRoomSuperObjectDownload", &j, test10, &c, test03},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind->upload);
        const QByteArray bytes = RandomBytes(20000 + int(k.team));
        const QString id = NewMsgId();
        const QString code = ImageCode();
        const int memberMark = k.member->Mark();
        const int outsiderMark = k.outsider->Mark();
        // An outsider may not post one.
        EXPECT_NE(Upload(*server, *k.kind, k.outsiderId, k.team, id, code, DeflateStream(bytes)),
                  0);
        ASSERT_EQ(Upload(*server, *k.kind, test01, k.team, id, code, DeflateStream(bytes)), 0);

        const auto *stored = notices.WaitFor(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->notice, k.stored);
        EXPECT_EQ(ReadFile(stored->file), bytes);
        const auto push = k.member->WaitFor(k.kind->push, memberMark);
        ASSERT_TRUE(push);
        EXPECT_EQ(push->GetInt32(QString::fromLatin1(k.kind->downloadId)), k.team);
        EXPECT_EQ(Inflate(Download(*server, *k.kind, k.memberId, k.team, id, code)), bytes);

        // The outsider is told nothing and gets nothing.
        // A round trip on the outsider's connection: what was pushed to it has arrived.
        ASSERT_EQ(k.outsider->Code(Request("Test.HoldSuperObjects", {{"on", 0}})), 0);
        EXPECT_TRUE(k.outsider->Pushes("SuperObject", outsiderMark).isEmpty());
        EXPECT_TRUE(Download(*server, *k.kind, k.outsiderId, k.team, id, code).isEmpty());
    }
}

TEST_F(SuperObjects, SignOutDuringATransferEndsItPromptlyAndTheQueueGoesOnLater)
{
    server = std::make_unique<TestServer>(Arguments());
    ASSERT_TRUE(server->Started());
    RawClient b(server->Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    const auto hold = [&](bool on) {
        return b.Code(Request("Test.HoldSuperObjects", {{"on", on ? 1 : 0}}));
    };
    ASSERT_EQ(hold(true), 0);

    auto a = std::make_unique<Session>(server->Port());
    ASSERT_TRUE(SignInAs(a->client, "test01"));
    const QString picture = WriteFile(files, "held.png", RandomBytes(4096));
    const QString code = a->Chat()->GetSuperObjectCode(picture);
    const QString id = a->Chat()->GetNewMsgId();
    ASSERT_EQ(a->Chat()->SendMessage(test02, id, mtChatMsg, mlNormal, code, QString(),
                                     code + "|" + picture + "\r\n", Now()),
              TSendResult::Sent);
    ASSERT_TRUE(server->WaitForLog("held Chat.UploadSuperObject"));
    TSuperObjectUploadThread *uploads = a->Chat()->SuperObjectUploadThread();
    EXPECT_TRUE(uploads->Busy());

    // The worker waits for a reply that never comes; the sign-out ends that at once, far
    // within the 30 s after which the request would go again (the bound leaves room for a
    // busy machine).
    a->client.Logout();
    const auto signedOut = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitUntil([&] { return !uploads->Busy(); }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - signedOut, 10s);
    // The picture waits with its message, which goes again whole at the next sign-in.
    EXPECT_EQ(a->Chat()->SuperObjectUploads().size(), 0u);
    EXPECT_EQ(a->client.DatabaseManager()->GetSendState(socChat, id), ssAwaiting);

    // Signed in again, the picture goes, then its message.
    ASSERT_EQ(hold(false), 0);
    const int mark = b.Mark();
    ASSERT_TRUE(SignInAs(a->client, "test01"));
    const auto push = b.WaitFor("Server:CanDownloadSuperObject", mark);
    ASSERT_TRUE(push);
    EXPECT_EQ(push->GetString(u"msgid"), id);
    ASSERT_TRUE(b.WaitForMessage("Server:ReceivedMessage", id));
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", id), 1);

    // Ending the program while a download waits for its reply ends the worker as promptly.
    ASSERT_EQ(hold(true), 0);
    a->Chat()->AddSuperObjectDownloadItem(socChat, test02, NewMsgId(), ImageCode());
    ASSERT_TRUE(server->WaitForLog("held Chat.DownloadSuperObject"));
    const auto ending = std::chrono::steady_clock::now();
    a.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - ending, 10s);
}

// A picture the server does not store (its test hook fails the upload) leaves its message not
// sent, with the reason in words: one-to-one as a lost message, in a group as the group's
// outcome; the history keeps each as unsent, for its resend link.
TEST_F(SuperObjects, APictureTheServerDoesNotStoreLeavesItsMessageNotSentWithTheReason)
{
    server = std::make_unique<TestServer>(Arguments());
    ASSERT_TRUE(server->Started());
    RawClient b(server->Port(), "test02");
    ASSERT_TRUE(b.SignedIn());
    for (const char *name : {"Chat.UploadSuperObject", "GroupChat.UploadGroupSuperObject"})
        ASSERT_EQ(b.Code(Request("Test.FailRequests", {{"name", name}, {"count", 1}})), 0);
    Session a(server->Port());
    ASSERT_TRUE(SignInAs(a.client, "test01"));
    QStringList lost, outcomes;
    const auto onLoss = Notices::OnLossMessage.Subscribe(
        [&](TStoredMessage *AMessage) { lost << AMessage->MsgId + u'|' + AMessage->Reason; });
    const auto onOutcome = Notices::OnSendOutcome.Subscribe([&](const TSendOutcome *AOutcome) {
        if (AOutcome->State == TMessageState::NotSent)
            outcomes << AOutcome->MsgId + u'|' + AOutcome->Reason;
    });
    const QString picture = WriteFile(files, "refused.png", RandomBytes(4096));
    const QString code = a.Chat()->GetSuperObjectCode(picture);
    const QString lines = code + "|" + picture + "\r\n";
    const QString one = a.Chat()->GetNewMsgId();
    const QString team = a.Chat()->GetNewMsgId();
    ASSERT_EQ(a.Chat()->SendMessage(test02, one, mtChatMsg, mlNormal, "one " + code, QString(),
                                    lines, Now()),
              TSendResult::Sent);
    ASSERT_EQ(a.Chat()->SendGroupMessage(group102, team, mlNormal, "team " + code, QString(),
                                         lines, Now()),
              TSendResult::Sent);
    const QString reason = RefusalText(u"Chat.UploadSuperObject", -2);
    ASSERT_TRUE(WaitUntil([&] { return !lost.filter(one).isEmpty(); }, 30s));
    EXPECT_TRUE(lost.filter(one).first().contains(reason)) << lost.join(u' ').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !outcomes.filter(team).isEmpty(); }, 30s));
    EXPECT_TRUE(outcomes.filter(team).first().contains(reason))
        << outcomes.join(u' ').toStdString();
    const auto state = [&](TSuperObjectClass AKind, const QString &AMsgId) {
        return a.client.DatabaseManager()->GetSendState(AKind, AMsgId);
    };
    EXPECT_TRUE(WaitUntil([&] { return state(socChat, one) == ssUnsent; }));
    EXPECT_TRUE(WaitUntil([&] { return state(socGroupChat, team) == ssUnsent; }));
    // Its text never went: the receiver got nothing of it, and a receipt that names it (none
    // can come) leaves it not sent.
    ASSERT_TRUE(b.Sync());
    EXPECT_EQ(b.Count("Server:ReceivedMessage", one), 0);
    EXPECT_EQ(b.Count("Server:ReceivedGroupMessage", team), 0);
    TBitDocument report;
    report.SetName(QStringLiteral("Server:ReceivedMessageReport"));
    TBitDocument::CreateNode<TBitNode_Int32>(report.Root(), "userid")->SetValue(test02);
    TBitDocument::CreateNode<TBitNode_String>(report.Root(), "msgid")->SetValue(one);
    FireEvent(QStringLiteral("Server:ReceivedMessageReport"), &report);
    EXPECT_EQ(state(socChat, one), ssUnsent);
}
