// Feeds arbitrary bytes to the peer-to-peer datagram readers and to a client's dispatch with
// an active reliable channel attached: nothing may read outside the datagram, every reader
// must agree with the soundness check, and what a reader accepts must write back unchanged.
#include "core/P2PBase.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class FuzzClient : public TP2PClient {
public:
    using TP2PClient::ProcP2PMsgItem;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzClient client;
    static std::unique_ptr<TP2PNoLossChannel> channel = [] {
        auto made = std::make_unique<TP2PNoLossChannel>();
        made->SetClient(&client);
        made->SetRemoteChannelID(9);
        made->Start();
        return made;
    }();

    const auto *bytes = reinterpret_cast<const char *>(data);
    const auto length = qsizetype(size);
    const QByteArray copy(bytes, length);
    const bool sound = IsSoundP2PDatagram(bytes, length);

    TP2PMsg header;
    const bool framed = DecodeP2PMsg(bytes, length, header);
    check(!sound || framed);
    if (framed)
        check(header.MsgLen == size && size >= 4 && size <= 1500);

    TP2PMsg_LoginAck loginAck;
    if (DecodeP2PLoginAck(bytes, length, loginAck)) {
        check(sound);
        if (size == 11)
            check(EncodeP2PLoginAck(loginAck.NetAddr, loginAck.Result) == copy);
    }
    TP2PMsg_Punch punch;
    if (DecodeP2PPunch(bytes, length, punch)) {
        check(sound);
        check(EncodeP2PPunch(punch.Header.MsgID, punch.Sender, punch.Dest) == copy);
        check(P2PRelayDestination(bytes, length) == punch.Dest);
    }
    TP2PMsg_Data piece;
    if (DecodeP2PData(bytes, length, piece)) {
        check(sound);
        check(piece.PieceLen >= 1 && piece.PieceLen <= P2P_PIECE_SIZE);
        check(piece.Buffer == bytes + P2P_DATA_HEADER_LEN);
        check(quint64(piece.PieceID - 1) * P2P_PIECE_SIZE + piece.PieceLen <= piece.DataLen);
        check(EncodeP2PData(piece, piece.Buffer) == copy);
    }
    TP2PMsg_DataAck ack;
    if (DecodeP2PDataAck(bytes, length, ack)) {
        check(sound);
        check(EncodeP2PDataAck(ack.Dest, ack.ChannelID, ack.DataID, ack.PieceID) == copy);
    }
    if (!sound)
        check(!P2PRelayDestination(bytes, length));

    if (framed)
        client.ProcP2PMsgItem(bytes, int(size), TP2PSockAddr{0x0100007f, 5000});
    return 0;
}
