#include "core/DocumentPayload.h"

#include "core/Exception.h"

#include <zlib.h>

#include <QIODevice>

#include <algorithm>
#include <vector>

TInflateStream::TInflateStream(const QByteArray &AStream, qint64 ALimit)
    : FStream(AStream), FLimit(ALimit), FZ(std::make_unique<z_stream>())
{
    if (inflateInit(FZ.get()) != Z_OK) {
        FZ.reset();
        FError = QStringLiteral("zlib could not start");
        return;
    }
    FZ->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(FStream.constData()));
    FZ->avail_in = static_cast<uInt>(FStream.size());
}

TInflateStream::~TInflateStream()
{
    if (FZ)
        inflateEnd(FZ.get());
}

qint64 TInflateStream::Read(char *ADest, qint64 ARoom)
{
    if (!FError.isEmpty())
        throw Exception(FError);
    if (FEnded || ARoom <= 0)
        return 0;
    FZ->next_out = reinterpret_cast<Bytef *>(ADest);
    // One byte beyond the limit tells a stream that is too long from one that fits.
    FZ->avail_out = static_cast<uInt>(std::min<qint64>({ARoom, FLimit + 1 - FProduced, 1 << 30}));
    const uInt room = FZ->avail_out;
    // A call may take input without giving output (the stream's header): go on until one
    // does, or the stream ends or fails.
    int status = Z_OK;
    while (status == Z_OK && FZ->avail_out == room && room > 0)
        status = inflate(FZ.get(), Z_NO_FLUSH);
    const qint64 produced = qint64(room - FZ->avail_out);
    FProduced += produced;
    if (status != Z_OK && status != Z_STREAM_END) {
        // Z_BUF_ERROR here means the input ended before the stream did.
        Fail(status == Z_BUF_ERROR ? QStringLiteral("the zlib stream is cut short")
                                   : QStringLiteral("the zlib stream is broken"));
    }
    if (FProduced > FLimit)
        Fail(QStringLiteral("the zlib stream inflates beyond %1 bytes").arg(FLimit));
    if (status == Z_STREAM_END) {
        FEnded = true;
        if (FZ->avail_in != 0)
            Fail(QStringLiteral("bytes follow the zlib stream"));
    }
    return produced;
}

void TInflateStream::Fail(const QString &AReason)
{
    FError = AReason;
    throw Exception(FError);
}

QString TInflateStream::Finish()
{
    char scratch[16 * 1024];
    try {
        while (Read(scratch, sizeof scratch) > 0) {
        }
    } catch (const Exception &failure) {
        return failure.Message();
    }
    return QString();
}

bool InflateBounded(const QByteArray &stream, qint64 limit, QByteArray *result, QString *error)
{
    TInflateStream inflater(stream, limit);
    // The output goes straight into one buffer, sized once from a generous estimate of the
    // ratio (a sign-in reply of megabytes inflates about tenfold) and doubled only when that
    // falls short: growing it a chunk at a time copied and faulted in the whole reply again at
    // every step. Pages of the estimate that are never written cost no memory.
    const qint64 estimate = std::min<qint64>(limit, 64 * 1024 + 16 * qint64(stream.size()));
    QByteArray out(qsizetype(std::max<qint64>(estimate, 1)), Qt::Uninitialized);
    qint64 produced = 0;
    try {
        for (;;) {
            if (produced == out.size())
                out.resize(qsizetype(std::min<qint64>(2 * produced, limit + 1)));
            const qint64 read = inflater.Read(out.data() + produced, out.size() - produced);
            if (read == 0)
                break;
            produced += read;
        }
    } catch (const Exception &failure) {
        *error = failure.Message();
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
                   const PayloadLimits &limits, QByteArray *carried)
{
    if (mark > 1) {
        *error = QStringLiteral("unknown payload mark %1").arg(mark);
        return false;
    }
    try {
        document.LoadFromBuffer(payload.constData(), payload.size(), limits.maxNodes);
    } catch (const Exception &failure) {
        *error = failure.Message();
        return false;
    }
    if (mark == 0) {
        if (carried)
            *carried = payload;
        return true;
    }
    const TBitNode *data = document.FindNode(u"encryptdata");
    if (!data || data->NodeType() != bntBinary) {
        *error = QStringLiteral("the compressed wrapper has no \"encryptdata\"");
        return false;
    }
    // Read from the wrapper's node as it inflates: a compressed sign-in reply unfolds into tens
    // of megabytes, which are never held whole beside its nodes. The stream must be whole and
    // end where its document does; a broken stream is the reason given before what it broke
    // in the document.
    const QByteArray stream = static_cast<const TBitNode_Binary *>(data)->Bytes();
    TInflateStream inflater(stream, limits.maxInflated);
    QString documentError;
    try {
        LoadDocumentFromSource(document, inflater, limits.maxInflated, limits.maxNodes);
    } catch (const Exception &failure) {
        documentError = failure.Message();
    }
    const QString streamError = inflater.Finish();
    if (!streamError.isEmpty() || !documentError.isEmpty()) {
        *error = streamError.isEmpty() ? documentError : streamError;
        return false;
    }
    if (carried)
        *carried = stream;
    return true;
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
                           QString *error, QByteArray *carried)
{
    return DecodePayload(payload, mark, document, error, PayloadLimits::ForFrame(payload.size()),
                         carried);
}

void WriteDocumentBytes(const QByteArray &ABytes, QIODevice &ADevice)
{
    auto write = [&ADevice](const char *AData, qint64 ASize) {
        if (ADevice.write(AData, ASize) != ASize)
            throw Exception(QStringLiteral("Stream write error"));
    };
    const bool deflated = !ABytes.isEmpty() && (quint8(ABytes[0]) & 0x0F) == Z_DEFLATED;
    if (!deflated) {
        write(ABytes.constData(), ABytes.size());
        return;
    }
    TInflateStream inflater(ABytes, MaxInflatedSize);
    std::vector<char> piece(256 * 1024);
    while (const qint64 read = inflater.Read(piece.data(), qint64(piece.size())))
        write(piece.data(), read);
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
