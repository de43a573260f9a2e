// The notices of file transfer: sessions appearing, changing and leaving the manager's list.
#pragma once

#include "core/Notice.h"
#include "directory/ShareFileNotices.h"

#include <QString>

class TFileTransSession;

namespace Notices {

// A session was added to the list (first place).
inline constexpr TNotice<TFileTransSession *> OnNewFileTransSession{
    "Client:OnNewFileTransSession"};
// An offer came in: the transfer window should come forward.
inline constexpr TNotice<> OnActiveFileTransMng{"Client:OnActiveFileTransMng"};
// The session is about to leave the list (it is freed right after the notice).
inline constexpr TNotice<TFileTransSession *> OnRemoveFileTransSession{
    "Client:OnRemoveFileTransSession"};
// The peer refused the offer, or cancelled the transfer.
inline constexpr TNotice<TFileTransSession *> OnRefuseFileTransSession{
    "Client:OnRefuseFileTransSession"};
inline constexpr TNotice<TFileTransSession *> OnCancelFileTransSession{
    "Client:OnCancelFileTransSession"};
inline constexpr TNotice<TFileTransSession *> OnCompleteFileTransSession{
    "Client:OnCompleteFileTransSession"};
// The transfer ended as failed, here or at the peer: the session stays listed, its
// FErrorText saying why.
inline constexpr TNotice<TFileTransSession *> OnFailFileTransSession{
    "Client:OnFailFileTransSession"};
// Progress or state changed; at most once per session every 300 ms.
inline constexpr TNotice<TFileTransSession *> OnRefreshFileTransSession{
    "Client:OnRefreshFileTransSession"};
// A file to send is in use: the one notice of shared files and transfers alike
// (directory/ShareFileNotices.h).
inline constexpr TNotice<TFileTransSession *> OnServerDeleteFileTransSession{
    "Client:OnServerDeleteFileTransSession"};

} // namespace Notices
