// The notices of picture and voice-clip downloads: the object is stored in the user's chat
// folder, or the server no longer has it (or it could not be taken). The item, with the file
// it was stored under, lives while the notice runs.
#pragma once

#include "core/Notice.h"
#include "core/Types.h"

struct TSuperObjectItem;

namespace Notices {

inline constexpr TNotice<TSuperObjectItem *> OnSuperObjectDownload{"Client:OnSuperObjectDownload"};
inline constexpr TNotice<TSuperObjectItem *> OnSuperObjectDeleted{"Client:OnSuperObjectDeleted"};
inline constexpr TNotice<TSuperObjectItem *> OnGroupSuperObjectDownload{
    "Client:OnGroupSuperObjectDownload"};
inline constexpr TNotice<TSuperObjectItem *> OnGroupSuperObjectDeleted{
    "Client:OnGroupSuperObjectDeleted"};
inline constexpr TNotice<TSuperObjectItem *> OnRoomSuperObjectDownload{
    "Client:OnRoomSuperObjectDownload"};
inline constexpr TNotice<TSuperObjectItem *> OnRoomSuperObjectDeleted{
    "Client:OnRoomSuperObjectDeleted"};

// The "stored" and "gone" notices of a kind.
struct TSuperObjectNoticePair {
    const TNotice<TSuperObjectItem *> &Stored;
    const TNotice<TSuperObjectItem *> &Gone;
};

inline TSuperObjectNoticePair SuperObjectNotices(TSuperObjectClass ACategory)
{
    switch (ACategory) {
    case socGroupChat:
        return {OnGroupSuperObjectDownload, OnGroupSuperObjectDeleted};
    case socRoomChat:
        return {OnRoomSuperObjectDownload, OnRoomSuperObjectDeleted};
    case socChat:
        break;
    }
    return {OnSuperObjectDownload, OnSuperObjectDeleted};
}

} // namespace Notices
