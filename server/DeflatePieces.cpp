#include "DeflatePieces.h"

#include "core/Exception.h"

#include <zlib.h>

namespace tolvaserver {

DeflatedPiece DeflatePiece(const char *plain, qint64 size)
{
    DeflatedPiece piece;
    piece.plainSize = size;
    if (size == 0)
        return piece;
    piece.adler = quint32(adler32(1, reinterpret_cast<const Bytef *>(plain), uInt(size)));
    z_stream z{};
    // Negative window bits: raw blocks, without the stream's header and check value.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY)
        != Z_OK)
        throw Exception(QStringLiteral("zlib could not compress"));
    // A sync flush ends the blocks on a byte boundary (with an empty stored block) without
    // marking the last one final; its few bytes are room beyond the bound.
    piece.blocks.resize(qsizetype(deflateBound(&z, uLong(size)) + 16));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain));
    z.avail_in = uInt(size);
    qint64 produced = 0;
    int status = Z_OK;
    do {
        if (produced == piece.blocks.size())
            piece.blocks.resize(2 * piece.blocks.size());
        z.next_out = reinterpret_cast<Bytef *>(piece.blocks.data() + produced);
        z.avail_out = uInt(piece.blocks.size() - produced);
        const uInt room = z.avail_out;
        status = deflate(&z, Z_SYNC_FLUSH);
        produced += room - z.avail_out;
    } while (status == Z_OK && z.avail_out == 0);
    deflateEnd(&z);
    if (status != Z_OK)
        throw Exception(QStringLiteral("zlib could not compress"));
    piece.blocks.truncate(qsizetype(produced));
    return piece;
}

void ZlibStreamBuilder::Add(const DeflatedPiece &piece)
{
    if (piece.plainSize == 0)
        return;
    if (FStream.isEmpty())
        FStream.append("\x78\x9c", 2); // deflate, 32 KiB window, default level
    FStream.append(piece.blocks);
    FAdler = quint32(adler32_combine(FAdler, piece.adler, z_off_t(piece.plainSize)));
}

QByteArray ZlibStreamBuilder::Finish()
{
    if (FStream.isEmpty())
        FStream.append("\x78\x9c", 2);
    // An empty final block of fixed codes (the final bit, the kind 01, the end code 0000000),
    // then the check value, most significant byte first.
    FStream.append("\x03\x00", 2);
    for (int shift = 24; shift >= 0; shift -= 8)
        FStream.append(char((FAdler >> shift) & 0xff));
    return std::move(FStream);
}

} // namespace tolvaserver
