// Online file transfers between two signed-in users: each "FileTrans." request goes to the
// other party of its transfer as the push "Server:" and the command, with the sender's id
// and names. A transfer is known by its "sid" from the offer on, and only its two users
// speak about it, each in the steps of its own side; the data itself goes peer to peer or
// through the UDP relay.
#include "OfflineFileRequests.h"
#include "RequestFields.h"
#include "ServerState.h"
#include "Sessions.h"
#include "core/Nodes.h"

#include <map>

namespace tolvaserver {

using namespace Nodes;

namespace {

enum class Side { Either, Sender, Receiver };

struct Transfer {
    qint32 sender = 0;
    qint32 receiver = 0;
};

// Handlers run one at a time, so the map needs no lock of its own.
std::map<QString, Transfer> transfers;
constexpr std::size_t MaxTransfers = 65536;
// A step of a transfer the server does not know (ended, or never the requester's).
constexpr qint32 ErrorNoSuchTransfer = -5;

struct Step {
    const char *command;
    const char *peerNode; // the field that names the other party
    Side side;            // who may send it
};

void Forget(const QString &sid)
{
    transfers.erase(sid);
}

// The transfer the request belongs to, when the requester is the side that sends this step
// and names the other party; nullptr otherwise.
const Transfer *TransferOf(const ServerRequest &request, const Step &step, qint32 requester)
{
    const QString sid = request.document.GetString(u"sid");
    const qint32 peer = request.document.GetInt32(QString::fromLatin1(step.peerNode));
    const auto found = transfers.find(sid);
    if (found == transfers.end())
        return nullptr;
    const Transfer &transfer = found->second;
    const bool asSender = requester == transfer.sender && peer == transfer.receiver;
    const bool asReceiver = requester == transfer.receiver && peer == transfer.sender;
    const bool allowed = step.side == Side::Sender     ? asSender
                         : step.side == Side::Receiver ? asReceiver
                                                       : asSender || asReceiver;
    return allowed ? &transfer : nullptr;
}

void OnFileTransRequest(ServerRequest &request, const Step &step)
{
    const std::optional<Session> requester = SenderOf(request);
    if (!requester)
        return;
    const TBitDocument &doc = request.document;
    const QString sid = doc.GetString(u"sid");
    const QString command = QString::fromLatin1(step.command);
    // A step the server cannot take is refused, so that the side that asked ends its transfer
    // with the reason rather than waiting for a peer that never hears of it.
    if (sid.isEmpty() || sid.size() > 64)
        return ReplyCode(request, ErrorBadField);
    qint32 target = 0;
    if (command == u"SendFile") {
        target = doc.GetInt32(u"receiver_userid");
        if (target == requester->userId || !ServerState::Store().FindUser(target))
            return ReplyCode(request, ErrorNoSuchUser);
        if (transfers.count(sid))
            return ReplyCode(request, ErrorBadField);
        if (transfers.size() >= MaxTransfers)
            transfers.clear();
        transfers[sid] = {requester->userId, target};
    } else {
        const Transfer *transfer = TransferOf(request, step, requester->userId);
        // An offline file the receiver turns down is dropped from the server's store.
        if (!transfer && command == u"AcceptFile" && doc.GetInt32(u"accepted") == 0
            && doc.GetInt32(u"isofflinefiles") != 0 && RefuseOfflineFile(sid, requester->userId))
            return;
        if (!transfer) {
            ServerLogLimited("filetrans", QStringLiteral("conn %1: refused FileTrans.%2 for a "
                                                         "transfer that is not its user's")
                                              .arg(request.connection->Id())
                                              .arg(command));
            return ReplyCode(request, ErrorNoSuchTransfer);
        }
        target = transfer->sender == requester->userId ? transfer->receiver : transfer->sender;
    }
    // A receiver that could not write the file (a full disk) ends it with its reason and may
    // accept it again once it has made room: the transfer stays known for that.
    const bool receiverFailed = command == u"CancelFile" && !doc.GetString(u"failreason").isEmpty()
                                && target == transfers.at(sid).sender;
    const bool ends = (command == u"CancelFile" && !receiverFailed)
                      || command == u"FileTransSessionComplete"
                      || (command == u"AcceptFile" && doc.GetInt32(u"accepted") == 0);
    if (ends)
        Forget(sid);

    TBitDocument push;
    push.Assign(doc);
    push.SetName(QStringLiteral("Server:") + command);
    TBitNodeList *nodes = push.Root()->ChildNodes();
    for (const char *name :
         {step.peerNode, "sender_userid", "sender_nickname", "sender_actualname"}) {
        if (TBitNode *node = nodes->FindNode(QString::fromLatin1(name))) {
            nodes->Remove(node);
            delete node;
        }
    }
    const std::optional<UserRecord> user = ServerState::Store().FindUser(requester->userId);
    Int32(push.Root(), QStringLiteral("sender_userid"), requester->userId);
    String(push.Root(), QStringLiteral("sender_nickname"), user ? user->Text("nickname") : "");
    String(push.Root(), QStringLiteral("sender_actualname"), user ? user->Text("actualname") : "");
    const std::optional<Session> receiver = Sessions::Instance().OfUser(target);
    if (!receiver)
        return;
    if (const auto connection = request.server.FindConnection(receiver->connectionId))
        connection->SendDocument(push);
}

const Step steps[] = {
    {"SendFile", "receiver_userid", Side::Sender},
    {"PrepareAcceptFile", "sender_userid", Side::Receiver},
    {"AcceptFile", "sender_userid", Side::Receiver},
    {"CancelFile", "userid", Side::Either},
    {"FileTransP2PRequest", "receiver_userid", Side::Sender},
    {"FileTransP2PResponse", "sender_userid", Side::Receiver},
    {"TransmitFilesRequest", "receiver_userid", Side::Sender},
    {"TransmitFilesResponse", "sender_userid", Side::Receiver},
    {"FileTransSessionComplete", "remoteuserid", Side::Sender},
};

// One registration per step, made while static objects are built (the name is copied).
struct Registrations {
    Registrations()
    {
        for (const Step &step : steps) {
            const QByteArray name = QByteArray("FileTrans.") + step.command;
            HandlerRegistration(name.constData(), [&step](ServerRequest &request) {
                OnFileTransRequest(request, step);
            });
        }
    }
};
const Registrations registrations;

} // namespace

} // namespace tolvaserver
