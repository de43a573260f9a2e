// What the call and remote-desktop managers share: their list of sessions, at most one per
// peer, and the documents of their area that name the peer.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TBitNode;

// Owns its sessions; the manager's lock guards it.
template <typename Session>
class TPeerSessionList {
public:
    Session *Find(qint32 AUserId) const
    {
        for (const auto &session : FItems) {
            if (session->UserId() == AUserId)
                return session.get();
        }
        return nullptr;
    }
    void Add(std::unique_ptr<Session> ASession) { FItems.push_back(std::move(ASession)); }
    void Remove(qint32 AUserId)
    {
        const auto found = std::find_if(FItems.begin(), FItems.end(), [AUserId](const auto &s) {
            return s->UserId() == AUserId;
        });
        if (found == FItems.end())
            return;
        // Out of the list first, so that nothing finds it while it winds down.
        std::unique_ptr<Session> session = std::move(*found);
        FItems.erase(found);
        session.reset();
    }
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const std::vector<std::unique_ptr<Session>> &Items() const { return FItems; }

private:
    std::vector<std::unique_ptr<Session>> FItems;
};

// Sends the area's command ("AVChat.Start", "RemoteDesktop.Start") to the server with the
// peer's "userid" and what AFill adds.
void SendPeerCommand(const char *AArea, const char *ACommand, qint32 AUserId,
                     const std::function<void(TBitNode *)> &AFill);
