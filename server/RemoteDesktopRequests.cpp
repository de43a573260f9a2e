// Remote desktop between two users: the side that asks for assistance shares its screen and
// the side that accepts views and controls it. The answer and every later step pass only
// between the session's two users, and only from the side whose step it is: the setup
// request and the start from the asker, the setup answer and the start acknowledgement from
// the one who accepted. The relay carries the session's input and screen pieces between the
// session's two endpoints only (PeerSessionRequests, PeerPairs).
#include "PeerSessionRequests.h"

namespace tolvaserver {

namespace {

using Side = PeerSessionRequests::Side;

PeerSessionRequests &sessions()
{
    static PeerSessionRequests requests(QStringLiteral("RemoteDesktop"));
    return requests;
}

void FromSharer(ServerRequest &request)
{
    sessions().OnStep(request, Side::Asker);
}

void FromViewer(ServerRequest &request)
{
    sessions().OnStep(request, Side::Answerer);
}

const HandlerRegistration registrations[] = {
    {"RemoteDesktop.Request", [](ServerRequest &request) { sessions().OnRequest(request); }},
    {"RemoteDesktop.Accept", [](ServerRequest &request) { sessions().OnAccept(request); }},
    {"RemoteDesktop.Cancel", [](ServerRequest &request) { sessions().OnCancel(request); }},
    {"RemoteDesktop.P2PRequest", FromSharer},
    {"RemoteDesktop.Start", FromSharer},
    {"RemoteDesktop.P2PResponse", FromViewer},
    {"RemoteDesktop.StartAck", FromViewer},
};

} // namespace

} // namespace tolvaserver
