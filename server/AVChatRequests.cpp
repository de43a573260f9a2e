// Voice and video calls between two users: the invitation, the answer and the steps of an
// accepted call pass only between the call's two users, and the relay carries the call's
// media between the call's two endpoints only (PeerSessionRequests).
#include "PeerSessionRequests.h"

namespace tolvaserver {

namespace {

PeerSessionRequests &calls()
{
    static PeerSessionRequests requests(QStringLiteral("AVChat"));
    return requests;
}

void OnStep(ServerRequest &request)
{
    calls().OnStep(request);
}

const HandlerRegistration registrations[] = {
    {"AVChat.Request", [](ServerRequest &request) { calls().OnRequest(request); }},
    {"AVChat.Accept", [](ServerRequest &request) { calls().OnAccept(request); }},
    {"AVChat.Cancel", [](ServerRequest &request) { calls().OnCancel(request); }},
    {"AVChat.P2PRequest", OnStep},
    {"AVChat.P2PResponse", OnStep},
    {"AVChat.Start", OnStep},
    {"AVChat.StartAck", OnStep},
    {"AVChat.OpenDevice", OnStep},
    {"AVChat.OpenDeviceAck", OnStep},
};

} // namespace

} // namespace tolvaserver
