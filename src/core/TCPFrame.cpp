// Encoding and decoding of the 18-byte frame header.
#include "core/TCPFrame.h"

#include <QtEndian>

#include <cstring>

void EncodeTCPDataHeader(const TTCPDATAHEADER &header, char *dest)
{
    auto *out = reinterpret_cast<uchar *>(dest);
    out[0] = header.bFlag;
    out[1] = header.ClientType;
    qToLittleEndian<quint32>(header.SID, out + 2);
    qToLittleEndian<quint32>(header.dwDataSize, out + 6);
    qToLittleEndian<quint32>(header.dwReserved1, out + 10);
    qToLittleEndian<quint32>(header.dwReserved2, out + 14);
}

TTCPDATAHEADER DecodeTCPDataHeader(const char *source)
{
    const auto *in = reinterpret_cast<const uchar *>(source);
    TTCPDATAHEADER header;
    header.bFlag = in[0];
    header.ClientType = in[1];
    header.SID = qFromLittleEndian<quint32>(in + 2);
    header.dwDataSize = qFromLittleEndian<quint32>(in + 6);
    header.dwReserved1 = qFromLittleEndian<quint32>(in + 10);
    header.dwReserved2 = qFromLittleEndian<quint32>(in + 14);
    return header;
}

QByteArray EncodeTCPFrame(std::uint8_t flag, const QByteArray &payload, std::uint32_t reserved1)
{
    TTCPDATAHEADER header;
    header.bFlag = flag;
    header.ClientType = 1;
    header.dwDataSize = static_cast<std::uint32_t>(payload.size());
    header.dwReserved1 = reserved1;
    QByteArray frame(TCPDATAHEADER_SIZE + payload.size(), Qt::Uninitialized);
    EncodeTCPDataHeader(header, frame.data());
    std::memcpy(frame.data() + TCPDATAHEADER_SIZE, payload.constData(),
                static_cast<std::size_t>(payload.size()));
    return frame;
}
