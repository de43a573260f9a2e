// Feeds arbitrary bytes to the call media readers and to a call endpoint's dispatch with its
// four channels attached and running; and, read as a media type record followed by its
// format block, to the record reader and the picture geometry. Nothing may read outside the
// input, what a reader accepts must write back unchanged, and a geometry must stay bounded.
#include "peer/P2PAVS.h"
#include "platform/MediaType.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class FuzzClient : public TP2PAVSClient {
public:
    using TP2PAVSClient::ProcP2PMsgItem;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The endpoint and its channels, made once; the channels take the ids 1 to 4 in this order.
struct Endpoint {
    FuzzClient client;
    TP2PAudioSender audioSender;
    TP2PAudioReceiver audioReceiver;
    TP2PVideoSender videoSender;
    TP2PVideoReceiver videoReceiver;

    Endpoint()
    {
        for (TP2PChannel *channel : std::initializer_list<TP2PChannel *>{
                 &audioSender, &audioReceiver, &videoSender, &videoReceiver}) {
            channel->SetClient(&client);
            channel->SetRemoteChannelID(9);
            channel->Start();
        }
        audioReceiver.SetOnRecvAudioData([](TP2PAudioReceiver *, const char *data, int length) {
            check(length >= 1 && length <= P2P_AUDIO_MAX_DATA_LEN && data);
        });
        videoReceiver.SetOnRecvVideoData(
            [](TP2PVideoReceiver *, const char *data, int length, int) {
                check(length >= 1 && length <= 0xFFFF && data);
            });
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Endpoint endpoint;
    const auto *bytes = reinterpret_cast<const char *>(data);
    const auto length = qsizetype(size);
    const QByteArray copy(bytes, length);

    TP2PMsg_AudioData audio;
    if (DecodeP2PAudioData(bytes, length, audio)) {
        check(audio.DataLen >= 1 && audio.DataLen <= P2P_AUDIO_MAX_DATA_LEN);
        check(audio.Buffer == bytes + P2P_AUDIO_HEADER_LEN);
        check(EncodeP2PAudioData(audio, audio.Buffer) == copy);
    }
    TP2PMsg_AudioReport report;
    if (DecodeP2PAudioReport(bytes, length, report))
        check(EncodeP2PAudioReport(report.Dest, report.DestChannelID, report.DataID) == copy);
    TP2PMsg_VideoData piece;
    if (DecodeP2PVideoData(bytes, length, piece)) {
        check(piece.PieceLen >= 1 && piece.PieceLen <= P2P_VIDEO_PIECE_SIZE);
        check(quint32(piece.PieceID - 1) * P2P_VIDEO_PIECE_SIZE + piece.PieceLen <= piece.DataLen);
        check(EncodeP2PVideoData(piece, piece.Buffer) == copy);
    }
    TP2PMsg_VideoDataAck ack;
    if (DecodeP2PVideoDataAck(bytes, length, ack))
        check(EncodeP2PVideoDataAck(ack.Dest, ack.DestChannelID, ack.DataID, ack.PieceID) == copy);

    TP2PMsg header;
    if (DecodeP2PMsg(bytes, length, header))
        endpoint.client.ProcP2PMsgItem(bytes, int(size), TP2PSockAddr{0x0100007f, 5000});

    TMediaType type;
    if (ReadMediaTypeRecord(copy.left(MEDIA_TYPE_RECORD_LEN), copy.mid(MEDIA_TYPE_RECORD_LEN),
                            type)) {
        check(type.cbFormat() <= MAX_MEDIA_FORMAT_LEN);
        const TVideoGeometry geometry = VideoGeometry(type);
        if (geometry.IsValid())
            check(geometry.Width <= MAX_VIDEO_DIMENSION && geometry.BitmapSize > 0
                  && geometry.BitmapSize <= 4 * MAX_VIDEO_DIMENSION * MAX_VIDEO_DIMENSION);
    }
    return 0;
}
