// Elliptic-curve ElGamal decryption over the point encoding of ECGFp.
#include "core/ECELGamal.h"

#include "core/ECGFp.h"
#include "core/Exception.h"

namespace {

// The next encoded point of the text; its length follows from its first character.
QString TakePoint(const QString &cipher, qsizetype &position, qsizetype fieldLength)
{
    // With a 32-byte field, prefix 0 takes 1 character, 2 or 3 take 33, and 4 takes 65.
    qsizetype length = 0;
    switch (cipher.at(position).unicode()) {
    case 0:
        length = 1;
        break;
    case 2:
    case 3:
        length = fieldLength + 1;
        break;
    case 4:
        length = 2 * fieldLength + 1;
        break;
    default:
        throw Exception(QStringLiteral("The ciphertext holds an unknown point encoding"));
    }
    // Checked here because mid would quietly return a shorter text.
    if (cipher.size() - position < length)
        throw Exception(QStringLiteral("The ciphertext ends inside a point"));
    const QString text = cipher.mid(position, length);
    position += length;
    return text;
}

} // namespace

QString ElGamalDecrypt(const QString &cipher, const TFGInt &privateKey, const TFGInt &a,
                       const TFGInt &b, const TFGInt &p)
{
    const qsizetype fieldLength = NumberToBase256Text(p).size();
    QString plain;
    qsizetype position = 0;
    while (position < cipher.size()) {
        const TECPoint masked = TextToPoint(TakePoint(cipher, position, fieldLength), a, b, p);
        // TakePoint reads the character at position at once, so a missing second point must be
        // caught first.
        if (position >= cipher.size())
            throw Exception(
                QStringLiteral("The ciphertext ends after the first point of a block"));
        const TECPoint ephemeral = TextToPoint(TakePoint(cipher, position, fieldLength), a, b, p);
        // The sender masked M with r*Y, where R = r*g and Y = x*g; x*R is the same point, so
        // adding its negative leaves M.
        const TECPoint shared = CurveMultiply(ephemeral, privateKey, a, p);
        const TECPoint message = CurveAdd(masked, CurveNegate(shared, p), a, p);

        // First byte: the count m of fill bytes at the end.
        const QString bytes = NumberToBase256Text(message.XCoordinate);
        // With 10 bytes and a first byte of 3, mid(1, 6) keeps six characters and drops the last
        // three. A count larger than the text is clamped to an empty plaintext, since mid takes -1
        // as everything that remains.
        const qsizetype fill = bytes.at(0).unicode() & 0xFF;
        plain += bytes.mid(1, std::max<qsizetype>(0, bytes.size() - 1 - fill));
    }
    return plain;
}
