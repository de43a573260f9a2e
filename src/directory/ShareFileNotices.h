// The notices of the shared files of groups and rooms: the catalogue, the uploads and the
// downloads. The two kinds differ only in their names. An item passed in a notice lives at
// least while the notice runs; a view that keeps it takes a share (shared_from_this()).
#pragma once

#include "core/Notice.h"

#include <QString>

class TShareFileItem;
class TShareUploadItem;
class TShareDownloadItem;

struct TShareFileNotices {
    // The catalogue: the team's id before it is replaced and after; the entry being removed,
    // still listed.
    TNotice<qint32> OnBeforeGet;
    TNotice<qint32> OnAfterGet;
    TNotice<TShareFileItem *> OnRemove;
    // Uploads: queued; progress, failure or completion; stopped by a cancel; finished.
    TNotice<TShareUploadItem *> OnNewUploadItem;
    TNotice<TShareUploadItem *> OnUploadRefresh;
    TNotice<TShareUploadItem *> OnUploadCancel;
    TNotice<TShareUploadItem *> OnUploadFinish;
    // Downloads: queued; progress, failure, cancel or completion; finished.
    TNotice<TShareDownloadItem *> OnNewDownloadItem;
    TNotice<TShareDownloadItem *> OnDownloadRefresh;
    TNotice<TShareDownloadItem *> OnDownloadFinish;
};

namespace Notices {

inline constexpr TShareFileNotices GroupShareFiles{
    TNotice<qint32>{"Client:OnBeforeGetGroupShareFiles"},
    TNotice<qint32>{"Client:OnAfterGetGroupShareFiles"},
    TNotice<TShareFileItem *>{"Client:OnRemoveGroupShareFile"},
    TNotice<TShareUploadItem *>{"Client:OnGroupShareFilesNewUploadItem"},
    TNotice<TShareUploadItem *>{"Client:OnGroupShareFilesUploadRefresh"},
    TNotice<TShareUploadItem *>{"Client:OnGroupShareFilesUploadCancel"},
    TNotice<TShareUploadItem *>{"Client:OnGroupShareFilesUploadFinish"},
    TNotice<TShareDownloadItem *>{"Client:OnGroupShareFilesNewDownloadItem"},
    TNotice<TShareDownloadItem *>{"Client:OnGroupShareFilesDownloadRefresh"},
    TNotice<TShareDownloadItem *>{"Client:OnGroupShareFilesDownloadFinish"},
};

inline constexpr TShareFileNotices RoomShareFiles{
    TNotice<qint32>{"Client:OnBeforeGetRoomShareFiles"},
    TNotice<qint32>{"Client:OnAfterGetRoomShareFiles"},
    TNotice<TShareFileItem *>{"Client:OnRemoveRoomShareFile"},
    TNotice<TShareUploadItem *>{"Client:OnRoomShareFilesNewUploadItem"},
    TNotice<TShareUploadItem *>{"Client:OnRoomShareFilesUploadRefresh"},
    TNotice<TShareUploadItem *>{"Client:OnRoomShareFilesUploadCancel"},
    TNotice<TShareUploadItem *>{"Client:OnRoomShareFilesUploadFinish"},
    TNotice<TShareDownloadItem *>{"Client:OnRoomShareFilesNewDownloadItem"},
    TNotice<TShareDownloadItem *>{"Client:OnRoomShareFilesDownloadRefresh"},
    TNotice<TShareDownloadItem *>{"Client:OnRoomShareFilesDownloadFinish"},
};

// A file or folder to share is in use by another program: the trimmed path, alive while the
// notice runs.
inline constexpr TNotice<const QString *> OnFileInuse{"Client:OnFileInuse"};

} // namespace Notices
