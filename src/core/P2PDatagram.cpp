// Readers and writers of the peer-to-peer datagrams.
#include "core/P2PDatagram.h"

#include "core/IPText.h"

#include <QStringList>
#include <QtEndian>

#include <cstring>

using namespace P2PBytes;

std::optional<TP2PSockAddr> TP2PSockAddr::FromText(const QString &ip, quint16 port)
{
    if (!IsValidIP(ip))
        return std::nullopt;
    const QStringList parts = ip.split(u'.');
    TP2PSockAddr result;
    auto *bytes = reinterpret_cast<uchar *>(&result.IP);
    for (int i = 0; i < 4; ++i)
        bytes[i] = uchar(parts[i].toUInt());
    result.Port = port;
    return result;
}

QString TP2PSockAddr::IPText() const
{
    QString text;
    IPToStr(IP, text);
    return text;
}

QString TP2PSockAddr::Text() const
{
    return IPText() + u':' + QString::number(Port);
}

quint32 P2PPieceCount(quint32 ADataLen)
{
    if (ADataLen == 0 || ADataLen > P2P_MAX_DATA_LEN)
        return 0;
    return (ADataLen + P2P_PIECE_SIZE - 1) / P2P_PIECE_SIZE;
}

bool DecodeP2PMsg(const char *AData, qsizetype ASize, TP2PMsg &AMsg)
{
    if (!AData || ASize < P2P_HEADER_LEN || ASize > P2P_MAX_MSG_LEN)
        return false;
    const quint16 length = readLE16(AData);
    if (length != ASize)
        return false;
    AMsg.MsgLen = length;
    AMsg.MsgID = readLE16(AData + 2);
    return true;
}

bool DecodeP2PLoginAck(const char *AData, qsizetype ASize, TP2PMsg_LoginAck &AMsg)
{
    TP2PMsg header;
    if (!DecodeP2PMsg(AData, ASize, header) || header.MsgID != P2P_MSG_LOGIN_ACK
        || ASize < P2P_LOGIN_ACK_MIN_LEN)
        return false;
    AMsg.Header = header;
    AMsg.NetAddr = readSockAddr(AData + 4);
    AMsg.Result = quint8(AData[10]);
    return true;
}

bool DecodeP2PPunch(const char *AData, qsizetype ASize, TP2PMsg_Punch &AMsg)
{
    TP2PMsg header;
    if (!DecodeP2PMsg(AData, ASize, header) || header.MsgID < P2P_MSG_PUNCH
        || header.MsgID > P2P_MSG_PUNCH_ACK3 || ASize != P2P_PUNCH_LEN)
        return false;
    AMsg.Header = header;
    AMsg.Sender = readSockAddr(AData + 4);
    AMsg.Dest = readSockAddr(AData + 10);
    return true;
}

bool DecodeP2PData(const char *AData, qsizetype ASize, TP2PMsg_Data &AMsg)
{
    TP2PMsg header;
    if (!DecodeP2PMsg(AData, ASize, header) || header.MsgID != P2P_MSG_DATA
        || ASize <= P2P_DATA_HEADER_LEN || ASize > P2P_DATA_MAX_LEN)
        return false;
    TP2PMsg_Data piece;
    piece.Header = header;
    piece.Dest = readSockAddr(AData + 4);
    piece.DestChannelID = quint8(AData[10]);
    piece.DataID = readLE32(AData + 11);
    piece.DataLen = readLE32(AData + 15);
    piece.PieceID = readLE16(AData + 19);
    piece.PieceLen = readLE16(AData + 21);
    // The piece must be exactly what its message's length says a piece of that number is.
    if (piece.DataID == 0 || piece.PieceLen != ASize - P2P_DATA_HEADER_LEN)
        return false;
    const quint32 count = P2PPieceCount(piece.DataLen);
    if (count == 0 || piece.PieceID < 1 || piece.PieceID > count)
        return false;
    const quint32 expected = piece.PieceID < count
                                 ? quint32(P2P_PIECE_SIZE)
                                 : piece.DataLen - quint32(P2P_PIECE_SIZE) * (count - 1);
    if (piece.PieceLen != expected)
        return false;
    piece.Buffer = AData + P2P_DATA_HEADER_LEN;
    AMsg = piece;
    return true;
}

bool DecodeP2PDataAck(const char *AData, qsizetype ASize, TP2PMsg_DataAck &AMsg)
{
    TP2PMsg header;
    if (!DecodeP2PMsg(AData, ASize, header) || header.MsgID != P2P_MSG_DATA_ACK
        || ASize != P2P_DATA_ACK_LEN)
        return false;
    AMsg.Header = header;
    AMsg.Dest = readSockAddr(AData + 4);
    AMsg.ChannelID = readLE32(AData + 10);
    AMsg.DataID = readLE32(AData + 14);
    AMsg.PieceID = readLE16(AData + 18);
    return true;
}

bool IsSoundP2PDatagram(const char *AData, qsizetype ASize)
{
    TP2PMsg header;
    if (!DecodeP2PMsg(AData, ASize, header))
        return false;
    switch (header.MsgID) {
    case P2P_MSG_LOGIN:
        return ASize == P2P_LOGIN_LEN;
    case P2P_MSG_LOGIN_ACK: {
        TP2PMsg_LoginAck ack;
        return DecodeP2PLoginAck(AData, ASize, ack);
    }
    case P2P_MSG_PUNCH:
    case P2P_MSG_PUNCH_ACK:
    case P2P_MSG_PUNCH_ACK2:
    case P2P_MSG_PUNCH_ACK3: {
        TP2PMsg_Punch punch;
        return DecodeP2PPunch(AData, ASize, punch);
    }
    case P2P_MSG_DATA: {
        TP2PMsg_Data piece;
        return DecodeP2PData(AData, ASize, piece);
    }
    case P2P_MSG_DATA_ACK: {
        TP2PMsg_DataAck ack;
        return DecodeP2PDataAck(AData, ASize, ack);
    }
    default:
        if (header.MsgID >= P2P_FIRST_SESSION_MSG && header.MsgID <= P2P_LAST_SESSION_MSG)
            return ASize >= P2P_SESSION_MIN_LEN;
        return true;
    }
}

std::optional<TP2PSockAddr> P2PRelayDestination(const char *AData, qsizetype ASize)
{
    if (!IsSoundP2PDatagram(AData, ASize))
        return std::nullopt;
    const quint16 id = readLE16(AData + 2);
    if (id >= P2P_MSG_PUNCH && id <= P2P_MSG_PUNCH_ACK3)
        return readSockAddr(AData + 10);
    if (id >= P2P_FIRST_SESSION_MSG && id <= P2P_LAST_SESSION_MSG)
        return readSockAddr(AData + 4);
    return std::nullopt;
}

QByteArray EncodeP2PLogin()
{
    return newDatagram(P2P_LOGIN_LEN, P2P_MSG_LOGIN);
}

QByteArray EncodeP2PLoginAck(const TP2PSockAddr &ANetAddr, quint8 AResult)
{
    QByteArray result = newDatagram(P2P_LOGIN_ACK_MIN_LEN, P2P_MSG_LOGIN_ACK);
    writeSockAddr(result.data() + 4, ANetAddr);
    result[10] = char(AResult);
    return result;
}

QByteArray EncodeP2PPunch(quint16 AMsgID, const TP2PSockAddr &ASender, const TP2PSockAddr &ADest)
{
    QByteArray result = newDatagram(P2P_PUNCH_LEN, AMsgID);
    writeSockAddr(result.data() + 4, ASender);
    writeSockAddr(result.data() + 10, ADest);
    return result;
}

QByteArray EncodeP2PData(const TP2PMsg_Data &APiece, const char *ABytes)
{
    QByteArray result = newDatagram(P2P_DATA_HEADER_LEN + APiece.PieceLen, P2P_MSG_DATA);
    char *out = result.data();
    writeSockAddr(out + 4, APiece.Dest);
    out[10] = char(APiece.DestChannelID);
    writeLE32(out + 11, APiece.DataID);
    writeLE32(out + 15, APiece.DataLen);
    writeLE16(out + 19, APiece.PieceID);
    writeLE16(out + 21, APiece.PieceLen);
    if (APiece.PieceLen > 0)
        std::memcpy(out + P2P_DATA_HEADER_LEN, ABytes, APiece.PieceLen);
    return result;
}

QByteArray EncodeP2PDataAck(const TP2PSockAddr &ADest, quint32 AChannelID, quint32 ADataID,
                            quint16 APieceID)
{
    QByteArray result = newDatagram(P2P_DATA_ACK_LEN, P2P_MSG_DATA_ACK);
    char *out = result.data();
    writeSockAddr(out + 4, ADest);
    writeLE32(out + 10, AChannelID);
    writeLE32(out + 14, ADataID);
    writeLE16(out + 18, APieceID);
    return result;
}
