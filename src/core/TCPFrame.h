// The frame header of the main and sub-command TCP connections, shared by the client's
// transport and the server.
#pragma once

#include <QByteArray>

#include <cstdint>

// Every frame starts with this header: 18 bytes, little-endian, no padding.
struct TTCPDATAHEADER {
    std::uint8_t bFlag = 0;        // 0 data, 2 heartbeat; other values are dropped
    std::uint8_t ClientType = 0;   // 1 in every frame the client sends
    std::uint32_t SID = 0;         // sequence number of the frame on its connection
    std::uint32_t dwDataSize = 0;  // payload bytes that follow
    std::uint32_t dwReserved1 = 0; // 1 when the payload is the compressed wrapper document
    std::uint32_t dwReserved2 = 0;
};

constexpr int TCPDATAHEADER_SIZE = 18;
constexpr std::uint8_t TCP_FLAG_DATA = 0;
constexpr std::uint8_t TCP_FLAG_HEARTBEAT = 2;
// No honest frame comes near this; a larger announced payload means a broken or hostile
// peer, and allocating what it asks for would let it exhaust memory.
constexpr std::uint32_t TCP_MAX_DATA_SIZE = 64u * 1024 * 1024;

void EncodeTCPDataHeader(const TTCPDATAHEADER &header, char *dest);
TTCPDATAHEADER DecodeTCPDataHeader(const char *source);

// A whole frame: the header (flag, client type 1, payload size, reserved1) and the payload.
QByteArray EncodeTCPFrame(std::uint8_t flag, const QByteArray &payload,
                          std::uint32_t reserved1 = 0);
