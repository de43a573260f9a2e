// One zlib stream put together from pieces compressed on their own. Each piece is a run of raw
// deflate blocks that ends on a byte boundary, is not the last block and refers to no byte
// before it, so a piece compressed once can stand in any later stream: a large reply whose
// parts rarely change compresses only the parts that did.
#pragma once

#include <QByteArray>

namespace tolvaserver {

struct DeflatedPiece {
    QByteArray blocks; // raw deflate blocks, none of them final
    quint32 adler = 1; // Adler-32 of the plain bytes
    qint64 plainSize = 0;
};

DeflatedPiece DeflatePiece(const char *plain, qint64 size);
inline DeflatedPiece DeflatePiece(const QByteArray &plain)
{
    return DeflatePiece(plain.constData(), plain.size());
}

// Collects pieces in order; Finish gives the whole zlib stream of their plain bytes.
class ZlibStreamBuilder {
public:
    void Add(const DeflatedPiece &piece);
    QByteArray Finish();

private:
    QByteArray FStream;
    quint32 FAdler = 1;
};

} // namespace tolvaserver
