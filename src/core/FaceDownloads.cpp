#include "core/FaceDownloads.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/SafePath.h"
#include "core/SubCmdObjects.h"
#include "directory/Contacts.h"
#include "directory/Departments.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/Search.h"
#include "platform/UIDispatcher.h"

#include <algorithm>
#include <functional>

namespace {

const TLogScope FaceThreadLog{"Client.GlobalClient", "TFaceFileDownloadThread"};
const TLogScope PhotoThreadLog{"Client.GlobalClient", "TPhotoFileDownloadThread"};
const TLogScope ClientLog{"Client.GlobalClient", "TGlobalClient"};

constexpr int DownloadTimeOut = 3500;
constexpr qint32 MaxTryTimes = 3;

// The user's entry in every team of the list (a group or a room).
template <class TTeamList> void RebuildMembers(TTeamList &ATeams, qint32 AUserId)
{
    for (int i = 0; i < ATeams.Count(); ++i) {
        const auto *members = ATeams.Items(i)->Members();
        for (int j = 0; j < members->Count(); ++j) {
            if (members->Items(j)->UserId() == AUserId)
                members->Items(j)->RebuildFaceImage();
        }
    }
}

} // namespace

// ---- Rebuilding the copies of a user ----------------------------------------------------------

void RebuildFaceImageOfUserCopies(TGlobalClient *AClient, qint32 AUserId, const TLogScope &AScope,
                                  const char *AMethod)
{
    if (!AClient)
        return;
    const QString id = QString::number(AUserId);
    const std::function<void()> steps[] = {
        [&] {
            TContactManager *contacts = AClient->ContactManager();
            auto guard = contacts->Guard();
            TContact *contact = contacts->FindContact(id, false);
            // The entry among the user's own devices shows the devices picture, not a face.
            if (!contact)
                return;
            const auto group = contact->ContactGroup();
            if (!group || group->ContactGroupId() != MyDevicesGroupId)
                contact->RebuildFaceImage();
        },
        [&] {
            TGroupManager *groups = AClient->GroupManager();
            auto guard = groups->Guard();
            RebuildMembers(*groups->Groups(), AUserId);
        },
        [&] {
            TRoomManager *rooms = AClient->RoomManager();
            auto guard = rooms->Guard();
            RebuildMembers(*rooms->Rooms(), AUserId);
        },
        [&] {
            TDepartmentManager *departments = AClient->DepartmentManager();
            auto guard = departments->Guard();
            departments->RebuildUserFaceImage(AUserId);
        },
        [&] {
            // The search results change only on the UI thread; a download runs elsewhere.
            UIDispatcher::RunOnUIThread([&] {
                TSearchManager *search = AClient->SearchManager();
                if (TContact *found = search->GetContactFromUsersResultList(AUserId))
                    found->RebuildFaceImage();
            });
        },
    };
    for (const auto &step : steps)
        AScope.Guard(AMethod, step);
}

// ---- The worker ------------------------------------------------------------------------------

TUserFileDownloadThread::TUserFileDownloadThread(TGlobalClient *AClient, TKind AKind)
    : FClient(AClient), FKind(AKind)
{
}

TUserFileDownloadThread::~TUserFileDownloadThread() = default;

void TUserFileDownloadThread::Start()
{
    FWorker.Start();
}

void TUserFileDownloadThread::Stop()
{
    FWorker.Stop();
}

void TUserFileDownloadThread::SetDownloadEvent()
{
    FWorker.SetDownloadEvent();
}

void TUserFileDownloadThread::AddDownloadTask(qint32 AUserId, const QString &AFileName)
{
    {
        std::lock_guard guard(FLock);
        const auto found =
            std::find_if(FDownloadTaskList.begin(), FDownloadTaskList.end(),
                         [&](const auto &task) { return task->FUserId == AUserId; });
        if (found != FDownloadTaskList.end()) {
            TUserFileDownloadTask &task = **found;
            // The queued name may be stale: the file the server names now is the one wanted.
            if (task.FFileName == AFileName)
                return;
            task.FFileName = AFileName;
            task.FDownloaded = false;
            task.FTryTimes = 0;
        } else if (FKind == dkFace) {
            FDownloadTaskList.push_back(
                std::make_unique<TFaceFileDownloadTask>(AUserId, AFileName));
        } else {
            FDownloadTaskList.push_back(
                std::make_unique<TPhotoFileDownloadTask>(AUserId, AFileName));
        }
    }
    SetDownloadEvent();
}

std::vector<TUserFileDownloadThread::TTaskState> TUserFileDownloadThread::Tasks() const
{
    std::lock_guard guard(FLock);
    std::vector<TTaskState> tasks;
    for (const auto &task : FDownloadTaskList)
        tasks.push_back({task->FUserId, task->FFileName, task->FTryTimes});
    return tasks;
}

TUserFileDownloadTask *TUserFileDownloadThread::GetUnDownloadedFileTask()
{
    for (const auto &task : FDownloadTaskList) {
        if (!task->FDownloaded)
            return task.get();
    }
    return nullptr;
}

void TUserFileDownloadThread::Execute()
{
    while (FWorker.WaitForDownloadEvent()) {
        TUserFileDownloadTask *task = nullptr;
        qint32 userId = 0;
        QString fileName;
        const auto takeNext = [&] {
            std::lock_guard guard(FLock);
            task = GetUnDownloadedFileTask();
            if (task) {
                userId = task->FUserId;
                fileName = task->FFileName;
            }
        };
        takeNext();
        while (task) {
            bool downloaded = false;
            // A failing attempt counts as a failed try; the worker goes on with the others.
            (FKind == dkFace ? FaceThreadLog : PhotoThreadLog).Guard("Execute", [&] {
                downloaded = DownloadFile(userId, fileName);
            });
            {
                std::lock_guard guard(FLock);
                if (task->FFileName != fileName) {
                    // A newer name came during the attempt: that one is fetched next.
                } else if (downloaded) {
                    task->FDownloaded = true;
                    RemoveDownloadTask(FDownloadTaskList, task);
                } else if (++task->FTryTimes < MaxTryTimes) {
                    MoveDownloadTaskToEnd(FDownloadTaskList, task);
                } else {
                    RemoveDownloadTask(FDownloadTaskList, task);
                }
            }
            if (FWorker.Terminated())
                return;
            takeNext();
        }
    }
}

bool TUserFileDownloadThread::DownloadFile(qint32 AUserId, const QString &AFileName)
{
    const bool face = FKind == dkFace;
    TSubCmdObject subCmd;
    TBitDocument &request = subCmd.Request();
    request.SetName(face ? QStringLiteral("Users.DownloadFaceFile")
                         : QStringLiteral("Users.DownloadPhotoFile"));
    TBitNode *root = request.Root();
    TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))
        ->SetValue(FClient->CurrentUser()->UserId());
    TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("otheruserid"))
        ->SetValue(AUserId);
    TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("filename"))
        ->SetValue(AFileName);
    if (!subCmd.Execute(true, DownloadTimeOut))
        return false;
    const TBitDocument &reply = subCmd.Response();
    if (reply.GetInt32(u"errorcode", -1) != 0)
        return false;

    // The server's name becomes a file only when it stays inside its folder; a name that
    // does not, or a failed write, still ends the task: asking again would fetch the same.
    const QString local = ResolveSafePath(face ? TGlobalClient::GetAppPath_Temp_Faces()
                                               : TGlobalClient::GetAppPath_Temp_Photos(),
                                          AFileName);
    if (!local.isEmpty()) {
        std::lock_guard guard(UserCacheLock());
        const TFileWrite written =
            WritePrivateFile(local, reply.GetBinary(face ? u"facefile_data" : u"photofile_data"));
        if (!written)
            FaceThreadLog.LogText(written.LogText(), "DownloadFaceFile");
    }
    if (face) {
        RebuildFaceImageOfUserCopies(FClient, AUserId, FaceThreadLog, "DownloadFaceFile");
        Notices::OnOtherUserFaceChanged.Fire(AUserId);
    } else {
        Notices::OnOtherUserPhotoChanged.Fire(AUserId);
    }
    return true;
}

// ---- The session's side -----------------------------------------------------------------------

void TGlobalClient::DownloadFaceFile(qint32 AUserId, const QString &AFaceFile)
{
    ClientLog.Guard("DownloadFaceFile", [&] {
        // An empty name names no file: there is nothing to fetch.
        if (FLogined && FFaceFileDownloadThread && !AFaceFile.isEmpty())
            FFaceFileDownloadThread->AddDownloadTask(AUserId, AFaceFile);
    });
}

void TGlobalClient::DownloadPhotoFile(qint32 AUserId, const QString &APhotoFile)
{
    ClientLog.Guard("DownloadPhotoFile", [&] {
        if (FLogined && FPhotoFileDownloadThread && !APhotoFile.isEmpty())
            FPhotoFileDownloadThread->AddDownloadTask(AUserId, APhotoFile);
    });
}
