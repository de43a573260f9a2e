// Message documents as frame payloads: the document itself, or (frame mark 1) a wrapper
// document of the same name whose Binary node "encryptdata" holds it as one zlib stream.
#pragma once

#include "core/BitDocument.h"

#include <QByteArray>
#include <QString>

// Inflated data is bounded like a frame's payload: a small stream must not expand into
// gigabytes.
constexpr qint64 MaxInflatedSize = 64 * 1024 * 1024;

// Loads the document a payload carries. False, with the reason, for a payload that is not a
// document, a mark other than 0 and 1, or a broken wrapper.
bool DecodeDocumentPayload(const QByteArray &payload, quint32 mark, TBitDocument &document,
                           QString *error);

// The payload for a document, in the wrapper when compressed.
QByteArray EncodeDocumentPayload(const TBitDocument &document, bool compressed);

// One whole zlib stream, inflated to at most limit bytes; false when broken, longer than the
// limit, or followed by other bytes.
bool InflateBounded(const QByteArray &stream, qint64 limit, QByteArray *result,
                    QString *error);
QByteArray DeflateStream(const QByteArray &data);
