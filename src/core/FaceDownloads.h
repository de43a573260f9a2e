// The background fetching of other users' face images and photos: one worker for faces and
// one for photos, each working off its own queue of tasks over sub-command connections and
// telling the windows when a file has arrived.
#pragma once

#include "core/DownloadWorker.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class TGlobalClient;
class TLogScope;

// One file to fetch for one user.
class TUserFileDownloadTask {
public:
    TUserFileDownloadTask(qint32 AUserId, const QString &AFileName)
        : FUserId(AUserId), FFileName(AFileName)
    {
    }
    virtual ~TUserFileDownloadTask() = default;

    qint32 UserId() const { return FUserId; }
    const QString &FileName() const { return FFileName; }
    bool Downloaded() const { return FDownloaded; }
    qint32 TryTimes() const { return FTryTimes; }

private:
    friend class TUserFileDownloadThread;
    qint32 FUserId;
    QString FFileName;
    bool FDownloaded = false;
    qint32 FTryTimes = 0;
};

class TFaceFileDownloadTask : public TUserFileDownloadTask {
public:
    using TUserFileDownloadTask::TUserFileDownloadTask;
    const QString &FaceFile() const { return FileName(); }
};

class TPhotoFileDownloadTask : public TUserFileDownloadTask {
public:
    using TUserFileDownloadTask::TUserFileDownloadTask;
    const QString &PhotoFile() const { return FileName(); }
};

// The worker and its queue; faces and photos differ only in the names of the request, the
// reply's data node, the folder and the notice, and in the rebuilding of face images.
class TUserFileDownloadThread {
public:
    // What a test may see of a queued task.
    struct TTaskState {
        qint32 UserId = 0;
        QString FileName;
        qint32 TryTimes = 0;
    };

    virtual ~TUserFileDownloadThread();
    TUserFileDownloadThread(const TUserFileDownloadThread &) = delete;
    TUserFileDownloadThread &operator=(const TUserFileDownloadThread &) = delete;

    TGlobalClient *Client() const { return FClient; }
    // The thread is created idle and runs from Start on.
    void Start();
    // Queues a fetch, from any thread. A user has at most one task: when one is queued, it
    // takes the newer file name (and starts its tries afresh), so the file the server names
    // last is the one fetched.
    void AddDownloadTask(qint32 AUserId, const QString &AFileName);
    void SetDownloadEvent();
    // Asks the thread to stop, wakes it and waits for its end; the UI thread keeps serving
    // the notices the thread hands to it meanwhile.
    void Stop();
    std::vector<TTaskState> Tasks() const;

protected:
    enum TKind { dkFace, dkPhoto };
    TUserFileDownloadThread(TGlobalClient *AClient, TKind AKind);

private:
    void Execute();
    TUserFileDownloadTask *GetUnDownloadedFileTask();
    // One attempt: true when the server sent the file.
    bool DownloadFile(qint32 AUserId, const QString &AFileName);

    TGlobalClient *FClient;
    const TKind FKind;
    // Guards the list and the tasks' fields.
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TUserFileDownloadTask>> FDownloadTaskList;
    // Last, so that the thread has ended before the list goes.
    TDownloadWorker FWorker{[this] { Execute(); }};
};

class TFaceFileDownloadThread : public TUserFileDownloadThread {
public:
    explicit TFaceFileDownloadThread(TGlobalClient *AClient)
        : TUserFileDownloadThread(AClient, dkFace)
    {
    }
};

class TPhotoFileDownloadThread : public TUserFileDownloadThread {
public:
    explicit TPhotoFileDownloadThread(TGlobalClient *AClient)
        : TUserFileDownloadThread(AClient, dkPhoto)
    {
    }
};

// Rebuilds the face image of every copy of a user from the local face file, each under its
// manager's lock, a failing step not stopping the next: the contact (not the entry among the
// user's own devices), the member entries in every group and every room, the department
// tree's entries.
// Failures are logged in AScope under AMethod.
void RebuildFaceImageOfUserCopies(TGlobalClient *AClient, qint32 AUserId, const TLogScope &AScope,
                                  const char *AMethod);
