#include "core/DocumentPayload.h"

#include "core/Exception.h"

#include <zlib.h>

#include <algorithm>

bool InflateBounded(const QByteArray &stream, qint64 limit, QByteArray *result, QString *error)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *error = QStringLiteral("zlib could not start");
        return false;
    }
    // The output goes straight into one buffer, sized once from a generous estimate of the
    // ratio (a sign-in reply of megabytes inflates about tenfold) and doubled only when that
    // falls short: growing it a chunk at a time copied and faulted in the whole reply again at
    // every step. Pages of the estimate that are never written cost no memory.
    const qint64 estimate = std::min<qint64>(limit, 64 * 1024 + 16 * qint64(stream.size()));
    QByteArray out(qsizetype(std::max<qint64>(estimate, 1)), Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    qint64 produced = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (produced == out.size()) {
            // One byte beyond the limit tells a stream that is too long from one that fits.
            if (produced > limit) {
                *error = QStringLiteral("the zlib stream inflates beyond %1 bytes").arg(limit);
                inflateEnd(&z);
                return false;
            }
            out.resize(qsizetype(std::min<qint64>(2 * produced, limit + 1)));
        }
        z.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        z.avail_out = static_cast<uInt>(std::min<qint64>(out.size() - produced, 1 << 30));
        const uInt room = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        produced += qint64(room - z.avail_out);
        if (status != Z_OK && status != Z_STREAM_END) {
            // Z_BUF_ERROR here means the input ended before the stream did.
            *error = status == Z_BUF_ERROR ? QStringLiteral("the zlib stream is cut short")
                                           : QStringLiteral("the zlib stream is broken");
            inflateEnd(&z);
            return false;
        }
    }
    const bool trailing = z.avail_in != 0;
    inflateEnd(&z);
    if (produced > limit) {
        *error = QStringLiteral("the zlib stream inflates beyond %1 bytes").arg(limit);
        return false;
    }
    if (trailing) {
        *error = QStringLiteral("bytes follow the zlib stream");
        return false;
    }
    out.truncate(qsizetype(produced));
    *result = std::move(out);
    return true;
}

QByteArray DeflateStream(const QByteArray &data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
    if (compress(reinterpret_cast<Bytef *>(out.data()), &size,
                 reinterpret_cast<const Bytef *>(data.constData()),
                 static_cast<uLong>(data.size()))
        != Z_OK)
        throw Exception(QStringLiteral("zlib could not compress"));
    out.resize(static_cast<qsizetype>(size));
    return out;
}

PayloadLimits PayloadLimits::ForFrame(qint64 frameBytes, int inflateRatio, int nodeRatio)
{
    PayloadLimits limits;
    limits.maxInflated = std::min<qint64>(MaxInflatedSize, 64 * 1024 + inflateRatio * frameBytes);
    limits.maxNodes = 4096 + nodeRatio * frameBytes;
    return limits;
}

namespace {

bool DecodePayload(const QByteArray &payload, quint32 mark, TBitDocument &document, QString *error,
                   const PayloadLimits &limits, QByteArray *binaryForm)
{
    if (mark > 1) {
        *error = QStringLiteral("unknown payload mark %1").arg(mark);
        return false;
    }
    try {
        document.LoadFromBuffer(payload.constData(), payload.size(), limits.maxNodes);
        if (mark == 0) {
            if (binaryForm)
                *binaryForm = payload;
            return true;
        }
        const TBitNode *data = document.FindNode(u"encryptdata");
        if (!data || data->NodeType() != bntBinary) {
            *error = QStringLiteral("the compressed wrapper has no \"encryptdata\"");
            return false;
        }
        QByteArray inner;
        // Inflated straight from the wrapper's node: a compressed sign-in reply is megabytes.
        if (!InflateBounded(static_cast<const TBitNode_Binary *>(data)->RawBytes(),
                            limits.maxInflated, &inner, error))
            return false;
        document.LoadFromBuffer(inner.constData(), inner.size(), limits.maxNodes);
        if (binaryForm)
            *binaryForm = std::move(inner);
        return true;
    } catch (const Exception &failure) {
        *error = failure.Message();
        return false;
    }
}

} // namespace

bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error)
{
    return DecodeDocumentPayload(payload, mark, document, error,
                                 PayloadLimits::ForFrame(payload.size()));
}

bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error, const PayloadLimits &limits)
{
    return DecodePayload(payload, mark, document, error, limits, nullptr);
}

bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error, QByteArray *binaryForm)
{
    return DecodePayload(payload, mark, document, error, PayloadLimits::ForFrame(payload.size()),
                         binaryForm);
}

QByteArray EncodeDocumentPayload(const TBitDocument &document, bool compressed)
{
    const QByteArray plain = document.SaveToBytes();
    if (!compressed)
        return plain;
    TBitDocument wrapper;
    wrapper.SetName(document.Name());
    auto *data =
        TBitDocument::CreateNode<TBitNode_Binary>(wrapper.Root(), QStringLiteral("encryptdata"));
    data->SetMemory(DeflateStream(plain));
    return wrapper.SaveToBytes();
}
