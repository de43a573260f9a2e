// The datagrams of the peer-to-peer service: their layouts, readers that check outside
// bytes, and writers. Shared by the client's endpoint and the server's service and relay.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <optional>

// Every datagram starts with MsgLen (its whole length) and MsgID, little-endian. Addresses
// and ports inside datagrams are in network byte order, as they stand in a socket address.

constexpr int P2P_MAX_MSG_LEN = 1500;
constexpr int P2P_HEADER_LEN = 4;
constexpr int P2P_LOGIN_LEN = 4;
constexpr int P2P_LOGIN_ACK_MIN_LEN = 11;
constexpr int P2P_PUNCH_LEN = 16;
constexpr int P2P_DATA_HEADER_LEN = 23;
constexpr int P2P_PIECE_SIZE = 1001;
constexpr int P2P_DATA_MAX_LEN = P2P_DATA_HEADER_LEN + P2P_PIECE_SIZE; // 1024
constexpr int P2P_DATA_ACK_LEN = 20;
// PieceID is 16 bits wide, which bounds one message of a reliable channel.
constexpr quint32 P2P_MAX_PIECES = 65535;
constexpr quint32 P2P_MAX_DATA_LEN = P2P_MAX_PIECES * P2P_PIECE_SIZE;

enum : quint16 {
    P2P_MSG_LOGIN = 1,
    P2P_MSG_LOGIN_ACK = 2,
    P2P_MSG_PUNCH = 4,       // a client punching towards a peer
    P2P_MSG_PUNCH_ACK = 5,   // the peer's answer to 4
    P2P_MSG_PUNCH_ACK2 = 6,  // the answer to 5
    P2P_MSG_PUNCH_ACK3 = 7,  // the answer to 6
    P2P_MSG_DATA = 1008,     // a piece of a reliable channel's message
    P2P_MSG_DATA_ACK = 1009, // its acknowledgement
};
// Session datagrams of the peer sessions (1003 to 1007) and of the reliable channels, which
// the server relays by the destination address at offset 4.
constexpr quint16 P2P_FIRST_SESSION_MSG = 1003;
constexpr quint16 P2P_LAST_SESSION_MSG = 1009;
constexpr int P2P_SESSION_MIN_LEN = 11;

// An IPv4 endpoint: IP in network byte order (as in a socket address), port in host order.
struct TP2PSockAddr {
    quint32 IP = 0;
    quint16 Port = 0;

    bool IsNull() const { return IP == 0 && Port == 0; }
    bool operator==(const TP2PSockAddr &other) const = default;
    quint64 Key() const { return (quint64(IP) << 16) | Port; }
    static TP2PSockAddr FromKey(quint64 key) { return {quint32(key >> 16), quint16(key)}; }
    // From dotted text; nullopt unless the text is a valid dotted IPv4 address.
    static std::optional<TP2PSockAddr> FromText(const QString &ip, quint16 port);
    QString IPText() const;
    QString Text() const; // "a.b.c.d:port"
};

struct TP2PMsg {
    quint16 MsgLen = 0;
    quint16 MsgID = 0;
};

// 2: the service's answer to a login: how it sees the client, and whether it took it.
struct TP2PMsg_LoginAck {
    TP2PMsg Header;
    TP2PSockAddr NetAddr;
    quint8 Result = 0; // 1 = accepted
};

// 4 to 7: the hole-punching handshake.
struct TP2PMsg_Punch {
    TP2PMsg Header;
    TP2PSockAddr Sender;
    TP2PSockAddr Dest;
};

// 1008: one piece of a reliable channel's message. Buffer points into the datagram.
struct TP2PMsg_Data {
    TP2PMsg Header;
    TP2PSockAddr Dest;
    quint8 DestChannelID = 0;
    quint32 DataID = 0;
    quint32 DataLen = 0;
    quint16 PieceID = 0;
    quint16 PieceLen = 0;
    const char *Buffer = nullptr;
};

// 1009: the acknowledgement of one piece.
struct TP2PMsg_DataAck {
    TP2PMsg Header;
    TP2PSockAddr Dest;
    quint32 ChannelID = 0;
    quint32 DataID = 0;
    quint16 PieceID = 0;
};

// The pieces of a message of that length (0 for a length no message may have).
quint32 P2PPieceCount(quint32 ADataLen);

// Readers of outside bytes. Each checks every length and count against the datagram and
// the layout of its kind, and fills the record only when the whole datagram is sound.
bool DecodeP2PMsg(const char *AData, qsizetype ASize, TP2PMsg &AMsg);
bool DecodeP2PLoginAck(const char *AData, qsizetype ASize, TP2PMsg_LoginAck &AMsg);
bool DecodeP2PPunch(const char *AData, qsizetype ASize, TP2PMsg_Punch &AMsg);
bool DecodeP2PData(const char *AData, qsizetype ASize, TP2PMsg_Data &AMsg);
bool DecodeP2PDataAck(const char *AData, qsizetype ASize, TP2PMsg_DataAck &AMsg);
// Whether the datagram is sound as a whole: its header, and the layout of the kinds this
// unit knows (other kinds only by their header).
bool IsSoundP2PDatagram(const char *AData, qsizetype ASize);
// Where the relay sends a sound datagram: the destination pair of a punch message, or the
// destination address of a session datagram. Nullopt for every other datagram.
std::optional<TP2PSockAddr> P2PRelayDestination(const char *AData, qsizetype ASize);

// Writers; each returns the datagram.
QByteArray EncodeP2PLogin();
QByteArray EncodeP2PLoginAck(const TP2PSockAddr &ANetAddr, quint8 AResult);
QByteArray EncodeP2PPunch(quint16 AMsgID, const TP2PSockAddr &ASender, const TP2PSockAddr &ADest);
// ABytes holds PieceLen bytes; MsgLen is set from PieceLen.
QByteArray EncodeP2PData(const TP2PMsg_Data &APiece, const char *ABytes);
QByteArray EncodeP2PDataAck(const TP2PSockAddr &ADest, quint32 AChannelID, quint32 ADataID,
                            quint16 APieceID);

// The byte order of datagram fields, shared by every reader and writer of datagrams.
namespace P2PBytes {

inline quint16 readLE16(const char *at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(at));
}

inline quint32 readLE32(const char *at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(at));
}

inline void writeLE16(char *at, quint16 value)
{
    qToLittleEndian<quint16>(value, reinterpret_cast<uchar *>(at));
}

inline void writeLE32(char *at, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(at));
}

// An address pair as it stands in a socket address: 4 address bytes, then the port in
// network byte order.
inline TP2PSockAddr readSockAddr(const char *at)
{
    TP2PSockAddr result;
    std::memcpy(&result.IP, at, 4);
    result.Port = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(at + 4));
    return result;
}

inline void writeSockAddr(char *at, const TP2PSockAddr &address)
{
    std::memcpy(at, &address.IP, 4);
    qToBigEndian<quint16>(address.Port, reinterpret_cast<uchar *>(at + 4));
}

inline QByteArray newDatagram(int length, quint16 msgID)
{
    QByteArray result(length, '\0');
    writeLE16(result.data(), quint16(length));
    writeLE16(result.data() + 2, msgID);
    return result;
}

} // namespace P2PBytes
