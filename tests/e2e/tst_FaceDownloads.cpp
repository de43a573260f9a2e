// Face and photo downloads of a signed-in session from the stand-in server: the queue with
// one task per user, the retries, names that must stay inside their folder, and a face that
// changes on the server.
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"

#include "core/BindingEvents.h"
#include "core/Config.h"
#include "core/FaceDownloads.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "directory/Groups.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include "common/PointAtServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

class NoticeLog {
public:
    explicit NoticeLog(const TNotice<qint32> &notice)
        : FEvent(notice.Subscribe([this](qint32 id) {
              Ids.push_back(id);
              if (OnNotice)
                  OnNotice(Ids.back());
          }))
    {
    }
    std::vector<qint32> Ids;
    std::function<void(qint32)> OnNotice;

private:
    std::unique_ptr<TBindingEvent> FEvent;
};

// test01 (10001) signed in to a server with the demo organisation and test hooks.
struct Session {
    // ABefore runs against the server before the sign-in.
    explicit Session(const std::function<void(HookConnection &)> &ABefore = {})
    {
        if (!server.Started())
            return;
        if (ABefore)
            ABefore(hooks);
        PointAtServer(client, server.Port());
        bool success = false;
        auto onSuccess = Notices::OnLoginSuccess.Subscribe([&] { success = true; });
        client.LoginParams()->SetLoginName(QStringLiteral("test01"));
        client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        client.LoginParams()->SetFetchUserData(true);
        client.Login();
        // The follow-up work has run once the delayed-fetch timer is open.
        signedIn = WaitUntil([&] { return success && client.DelayDownTimerActive(); });
    }

    QString FacePath(const QString &name) const
    {
        return QDir(TGlobalClient::GetAppPath_Temp_Faces()).filePath(name);
    }

    FreshHome home;
    TestServer server{QStringList{"--demo", "--test-hooks"}};
    TGlobalClient client;
    HookConnection hooks{server.Port()};
    bool signedIn = false;
};

QByteArray ReadAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Who was asked for, in order: "otheruserid:filename".
QStringList Asked(const std::vector<std::unique_ptr<TBitDocument>> &docs)
{
    QStringList asked;
    for (const auto &doc : docs)
        asked << QStringLiteral("%1:%2")
                     .arg(doc->GetInt32(u"otheruserid"))
                     .arg(doc->GetString(u"filename"));
    return asked;
}

} // namespace

TEST(FaceDownloads, TwoRequestsForOneUserBeforeTheThreadRunsFetchTheNewestNameOnce)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    ASSERT_TRUE(s.hooks.SetUserFile(10002, 0, "new.png", "NEW-FACE", false));
    ASSERT_TRUE(s.hooks.RecordRequests("Users.DownloadFaceFile"));
    NoticeLog faces(Notices::OnOtherUserFaceChanged);

    // A worker of our own that has not started yet holds the queue still.
    TFaceFileDownloadThread thread(&s.client);
    thread.AddDownloadTask(10002, "old.png");
    thread.AddDownloadTask(10002, "old.png");
    thread.AddDownloadTask(10002, "new.png");
    ASSERT_EQ(thread.Tasks().size(), 1u);
    EXPECT_EQ(thread.Tasks()[0].FileName, "new.png");

    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return !faces.Ids.empty() && thread.Tasks().empty(); }));
    thread.Stop();
    EXPECT_EQ(faces.Ids, std::vector<qint32>{10002});
    EXPECT_EQ(ReadAll(s.FacePath("new.png")), "NEW-FACE");
    EXPECT_FALSE(QFile::exists(s.FacePath("old.png")));
    const auto docs = s.hooks.Recorded();
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]->Name(), "Users.DownloadFaceFile");
    EXPECT_EQ(docs[0]->GetInt32(u"userid"), 10001);
    EXPECT_EQ(Asked(docs), QStringList{"10002:new.png"});
}

TEST(FaceDownloads, AFailingUserIsTriedBehindTheOthersThreeTimesInAllThenDropped)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    // 10002 has no file of that name (the server keeps it for 10003 only).
    ASSERT_TRUE(s.hooks.SetUserFile(10003, 0, "shared.png", "C", false));
    ASSERT_TRUE(s.hooks.SetUserFile(10004, 0, "d.png", "D", false));
    ASSERT_TRUE(s.hooks.RecordRequests("Users.DownloadFaceFile"));
    NoticeLog faces(Notices::OnOtherUserFaceChanged);

    TFaceFileDownloadThread thread(&s.client);
    thread.AddDownloadTask(10002, "shared.png");
    thread.AddDownloadTask(10003, "shared.png");
    thread.AddDownloadTask(10004, "d.png");
    thread.Start();
    ASSERT_TRUE(WaitUntil([&] { return thread.Tasks().empty(); }));
    thread.Stop();
    EXPECT_EQ(Asked(s.hooks.Recorded()),
              (QStringList{"10002:shared.png", "10003:shared.png", "10004:d.png",
                           "10002:shared.png", "10002:shared.png"}));
    EXPECT_EQ(faces.Ids, (std::vector<qint32>{10003, 10004}));
    EXPECT_EQ(ReadAll(s.FacePath("shared.png")), "C");

    // A later request queues the user afresh: three more tries.
    s.client.DownloadFaceFile(10002, "shared.png");
    QStringList again;
    ASSERT_TRUE(WaitUntil([&] {
        again += Asked(s.hooks.Recorded());
        return again.size() >= 3;
    }));
    EXPECT_EQ(again, QStringList(3, "10002:shared.png"));
}

TEST(FaceDownloads, NamesFromTheServerNeverLeaveTheFacesFolder)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    // ':' is an ordinary character here, so "C:x.png" is a plain name, not a drive.
    const QStringList names{"../x.png", "..\\x.png", "a/../../x.png", "/tmp/x.png", "sub/../..", ""};
    NoticeLog faces(Notices::OnOtherUserFaceChanged);
    NoticeLog photos(Notices::OnOtherUserPhotoChanged);
    const bool strayBefore = QFile::exists("/tmp/x.png");
    TFaceFileDownloadThread faceThread(&s.client);
    TPhotoFileDownloadThread photoThread(&s.client);
    qint32 user = 10002;
    for (const QString &name : names) {
        ASSERT_TRUE(s.hooks.SetUserFile(user, 0, name, "BAD", false));
        ASSERT_TRUE(s.hooks.SetUserFile(user, 1, name, "BAD", false));
        faceThread.AddDownloadTask(user, name);
        photoThread.AddDownloadTask(user, name);
        ++user;
    }
    faceThread.Start();
    photoThread.Start();
    // The server answered every one: each counts as fetched and is told, but nothing is
    // written anywhere.
    ASSERT_TRUE(WaitUntil([&] {
        return faces.Ids.size() == size_t(names.size())
               && photos.Ids.size() == size_t(names.size());
    }));
    faceThread.Stop();
    photoThread.Stop();
    EXPECT_TRUE(faceThread.Tasks().empty());
    EXPECT_TRUE(FilesBelow(TGlobalClient::GetAppPath_Temp_Faces()).isEmpty());
    EXPECT_TRUE(FilesBelow(TGlobalClient::GetAppPath_Temp_Photos()).isEmpty());
    EXPECT_TRUE(FilesBelow(s.home.Path()).filter(QStringLiteral("x.png")).isEmpty());
    EXPECT_EQ(QFile::exists("/tmp/x.png"), strayBefore);
}

TEST(FaceDownloads, PhotosGoToThePhotosFolderAndNothingIsQueuedWhileSignedOut)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    ASSERT_TRUE(s.hooks.SetUserFile(10005, 1, "p5.jpg", "PHOTO", false));
    ASSERT_TRUE(s.hooks.RecordRequests("Users.DownloadFaceFile|Users.DownloadPhotoFile"));
    NoticeLog photos(Notices::OnOtherUserPhotoChanged);
    NoticeLog faces(Notices::OnOtherUserFaceChanged);
    s.client.DownloadPhotoFile(10005, "p5.jpg");
    ASSERT_TRUE(WaitUntil([&] { return !photos.Ids.empty(); }));
    EXPECT_EQ(ReadAll(QDir(TGlobalClient::GetAppPath_Temp_Photos()).filePath("p5.jpg")), "PHOTO");
    EXPECT_TRUE(faces.Ids.empty());
    ASSERT_EQ(s.hooks.Recorded().size(), 1u);

    s.client.Logout();
    EXPECT_EQ(s.client.FaceFileDownloadThread(), nullptr);
    EXPECT_EQ(s.client.PhotoFileDownloadThread(), nullptr);
    s.client.DownloadFaceFile(10005, "x.png");
    s.client.DownloadPhotoFile(10005, "p5.jpg");
    // The own face: a sign-in asks for it when it is missing, and it is told with the own id.
    ASSERT_TRUE(s.hooks.SetUserFile(10001, 0, "me.png", Png(Qt::green)));
    ASSERT_TRUE(s.hooks.Recorded().empty());
    s.client.Login();
    ASSERT_TRUE(WaitUntil([&] { return !faces.Ids.empty(); }));
    EXPECT_EQ(faces.Ids, std::vector<qint32>{10001});
    EXPECT_EQ(ReadAll(s.FacePath("me.png")), Png(Qt::green));
    EXPECT_EQ(Asked(s.hooks.Recorded()), QStringList{"10001:me.png"});
}

TEST(FaceDownloads, AFaceChangedOnTheServerIsFetchedOnceNotInALoop)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    ASSERT_TRUE(s.hooks.RecordRequests("Users.DownloadFaceFile"));
    // Every copy of the user (department tree, contacts, teams) learns the new name from the
    // server's push and asks for the missing file; a view that redraws on the notice asks
    // again. One download each time.
    NoticeLog faces(Notices::OnOtherUserFaceChanged);
    faces.OnNotice = [&](qint32 id) {
        if (TOtherUser *copy = s.client.FindOtherUser(QString::number(id)))
            copy->TryDownloadFaceFile(false);
    };
    for (const QString &name : {QStringLiteral("v1.png"), QStringLiteral("v2.png")}) {
        const size_t seen = faces.Ids.size();
        const QByteArray face = Png(name == "v1.png" ? Qt::red : Qt::blue);
        ASSERT_TRUE(s.hooks.SetUserFile(10002, 0, name, face));
        ASSERT_TRUE(WaitUntil([&] { return faces.Ids.size() > seen; }));
        ASSERT_TRUE(WaitUntil([&] { return s.client.FaceFileDownloadThread()->Tasks().empty(); }));
        EXPECT_EQ(Asked(s.hooks.Recorded()), QStringList{"10002:" + name});
        EXPECT_EQ(ReadAll(s.FacePath(name)), face);
        TOtherUser *copy = s.client.FindOtherUser("10002");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->FaceFile(), name);
    }
    EXPECT_EQ(faces.Ids, (std::vector<qint32>{10002, 10002}));
}

TEST(FaceDownloads, AnArrivedFaceIsDrawnForTheUserInEveryGroup)
{
    Session s;
    ASSERT_TRUE(s.signedIn);
    ASSERT_TRUE(s.hooks.SetUserFile(10002, 0, "g2.png", Png(Qt::red), false));
    ASSERT_TRUE(s.hooks.RecordRequests("Users.DownloadFaceFile"));
    NoticeLog faces(Notices::OnOtherUserFaceChanged);

    // Both groups load their members, each of which asks for the missing face: one download.
    TGroupManager *groups = s.client.GroupManager();
    groups->GetGroupMembers(101);
    groups->GetGroupMembers(102);
    ASSERT_TRUE(WaitUntil([&] { return !faces.Ids.empty(); }));
    const auto faceOf = [&](qint32 groupId) {
        auto guard = groups->Guard();
        TGroup *group = groups->FindGroup(groupId, false);
        TOtherUser *member = group ? group->FindMember("10002") : nullptr;
        return member && member->FaceIamgeGetted() && member->SourceFaceImage().width() == 16;
    };
    EXPECT_TRUE(WaitUntil([&] { return faceOf(101) && faceOf(102); }));
    EXPECT_EQ(Asked(s.hooks.Recorded()), QStringList{"10002:g2.png"});
}

TEST(FaceDownloads, MissingFacesOfTheDirectoryComeWithTheDelayedFetch)
{
    Session s([](HookConnection &hooks) {
        hooks.SetUserFile(10003, 0, "c3.png", Png(Qt::red));
        hooks.SetUserFile(10004, 1, "p4.png", Png(Qt::blue));
    });
    ASSERT_TRUE(s.signedIn);
    // The sign-in read both users (department tree, contacts) and queued one item each.
    {
        TThreadObjectList<TDelayDownItem> &queue = s.client.DelayDownItemList();
        queue.Lock();
        QStringList queued;
        for (int i = 0; i < queue.Count(); ++i)
            queued << QStringLiteral("%1 %2 %3")
                          .arg(queue.Items(i)->UserId)
                          .arg(queue.Items(i)->FaceFile, queue.Items(i)->PhotoFile);
        queue.UnLock();
        queued.sort();
        EXPECT_EQ(queued, (QStringList{"10003 c3.png ", "10004  p4.png"}));
    }
    NoticeLog faces(Notices::OnOtherUserFaceChanged);
    NoticeLog photos(Notices::OnOtherUserPhotoChanged);
    // The delayed-fetch timer works them off from the event loop, one a tick.
    ASSERT_TRUE(WaitUntil([&] {
        QCoreApplication::processEvents();
        return !faces.Ids.empty() && !photos.Ids.empty();
    }));
    EXPECT_EQ(faces.Ids, std::vector<qint32>{10003});
    EXPECT_EQ(photos.Ids, std::vector<qint32>{10004});
    EXPECT_EQ(s.client.DelayDownItemList().Count(), 0);
}
