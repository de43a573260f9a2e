// Message documents as frame payloads: the document itself, or (frame mark 1) a wrapper
// document of the same name whose Binary node "encryptdata" holds it as one zlib stream.
#pragma once

#include "core/BitDocument.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;
struct z_stream_s;

// Inflated data is bounded like a frame's payload: a small stream must not expand into
// gigabytes.
constexpr qint64 MaxInflatedSize = 64 * 1024 * 1024;

// What one payload may cost to decode. A small compressed frame must not inflate into a
// document of millions of nodes (each node costs far more memory than its ten bytes), so
// both bounds grow with the frame: a compressed document inflates to at most 64 KiB plus
// inflateRatio times its frame, and holds at most 4096 nodes plus nodeRatio per frame byte.
// A plain document stays below the node bound by its format.
struct PayloadLimits {
    qint64 maxInflated = MaxInflatedSize;
    qint64 maxNodes = -1; // -1: no bound

    static PayloadLimits ForFrame(qint64 frameBytes, int inflateRatio = 64, int nodeRatio = 2);
};

// Loads the document a payload carries. False, with the reason, for a payload that is not a
// document, a mark other than 0 and 1, a broken wrapper, or one beyond the limits (by
// default those of its frame).
bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error);
bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error, const PayloadLimits &limits);
// The same, also giving the bytes the document came in: the payload itself (sharing its
// buffer), or the zlib stream of a compressed one, a tenth of the document's size.
bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error, QByteArray *carried);
// Writes the binary form of the document carried in ABytes (as DecodeDocumentPayload gives
// them), inflating a zlib stream on the way; raises Exception on failure. The two are told
// apart by their first byte: a document begins with its code, 0x55, and a zlib stream with
// a byte whose low four bits are 8.
void WriteDocumentBytes(const QByteArray &ABytes, QIODevice &ADevice);

// Bytes that come piece by piece, such as an inflating stream.
class TBitByteSource {
public:
    virtual ~TBitByteSource() = default;
    // Writes up to ARoom (> 0) further bytes at ADest and returns how many; 0 at the end.
    // Raises Exception when the bytes cannot be had.
    virtual qint64 Read(char *ADest, qint64 ARoom) = 0;
};

// Replaces the document's content with the document read from ASource as far as it goes,
// through a small window: a large document is never held whole in its binary form. At most
// AMaxSize bytes and AMaxNodes nodes (-1: no bound); raises Exception like LoadFromBuffer.
void LoadDocumentFromSource(TBitDocument &ADocument, TBitByteSource &ASource, qint64 AMaxSize,
                            qint64 AMaxNodes);

// The payload for a document, in the wrapper when compressed.
QByteArray EncodeDocumentPayload(const TBitDocument &document, bool compressed);

// One zlib stream inflated piece by piece to at most ALimit bytes. Read raises Exception
// when the stream is broken, cut short, longer than the limit or followed by other bytes.
class TInflateStream : public TBitByteSource {
public:
    TInflateStream(const QByteArray &AStream, qint64 ALimit);
    ~TInflateStream() override;
    TInflateStream(const TInflateStream &) = delete;
    TInflateStream &operator=(const TInflateStream &) = delete;

    qint64 Read(char *ADest, qint64 ARoom) override;
    // Inflates what is left, dropping it: the reason the stream is bad, or the empty text.
    QString Finish();

private:
    [[noreturn]] void Fail(const QString &AReason);

    QByteArray FStream;
    qint64 FLimit;
    std::unique_ptr<z_stream_s> FZ;
    qint64 FProduced = 0;
    bool FEnded = false;
    QString FError;
};

// One whole zlib stream, inflated to at most limit bytes; false when broken, longer than the
// limit, or followed by other bytes.
bool InflateBounded(const QByteArray &stream, qint64 limit, QByteArray *result, QString *error);
QByteArray DeflateStream(const QByteArray &data);
