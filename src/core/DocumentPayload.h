// Message documents as frame payloads: the document itself, or (frame mark 1) a wrapper
// document of the same name whose Binary node "encryptdata" holds it as one zlib stream.
#pragma once

#include "core/BitDocument.h"

#include <QByteArray>
#include <QString>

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
// The same, also giving the document's binary form: the inflated bytes of a compressed
// payload (no copy), or the payload itself.
bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error, QByteArray *binaryForm);

// The payload for a document, in the wrapper when compressed.
QByteArray EncodeDocumentPayload(const TBitDocument &document, bool compressed);

// One whole zlib stream, inflated to at most limit bytes; false when broken, longer than the
// limit, or followed by other bytes.
bool InflateBounded(const QByteArray &stream, qint64 limit, QByteArray *result, QString *error);
QByteArray DeflateStream(const QByteArray &data);
