// GBK texts through iconv.
#include "core/Ansi.h"

#include <iconv.h>

#include <array>
#include <mutex>

namespace {

// One conversion handle per thread and direction: opening one is costly, and a handle keeps
// shift state that must not be shared between threads.
class IconvHandle {
public:
    IconvHandle(const char *to, const char *from) : FHandle(iconv_open(to, from)) {}
    ~IconvHandle()
    {
        // Only a handle that was really opened may be closed.
        if (valid())
            iconv_close(FHandle);
    }
    // A copy would close the same handle a second time.
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;

    // iconv_open reports failure as -1 cast to the handle type, not as null.
    bool valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }

    // Converts the bytes; every input unit the target cannot take (of unitSize bytes, or a
    // whole surrogate pair) is replaced by the replacement bytes.
    QByteArray convert(const QByteArray &input, int unitSize, const QByteArray &replacement)
    {
        QByteArray output;
        if (!valid())
            return output;
        // Puts the handle back into its initial state; it is reused from call to call, and an
        // earlier conversion may have stopped in the middle of a sequence.
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(input.constData());
        size_t inLeft = static_cast<size_t>(input.size());
        // The size is a guess that saves rounds, not a limit: when the buffer fills up, the loop
        // comes back with it emptied. The 16 extra bytes leave room for a whole character however
        // short the input is.
        QByteArray buffer(input.size() * 2 + 16, Qt::Uninitialized);
        while (inLeft > 0) {
            char *out = buffer.data();
            size_t outLeft = static_cast<size_t>(buffer.size());
            const size_t result = iconv(FHandle, &in, &inLeft, &out, &outLeft);
            // Taken over before the result is looked at, because iconv may have converted a good
            // part of the input before it stopped with an error.
            output.append(buffer.constData(), buffer.size() - static_cast<qsizetype>(outLeft));
            if (result != static_cast<size_t>(-1))
                break;
            // The buffer was full. iconv has moved in and inLeft past what it converted, so the
            // next round goes on from there.
            if (errno == E2BIG)
                continue;
            output.append(replacement);
            if (errno == EINVAL) // a truncated sequence at the end
                break;
            size_t skip = static_cast<size_t>(unitSize);
            // Both halves of a surrogate pair are skipped together, so that one character yields
            // one replacement and not two.
            if (unitSize == 2 && inLeft >= 4 && isHighSurrogate(in) && isLowSurrogate(in + 2))
                skip = 4;
            // inLeft is unsigned: skipping more than is left would wrap it round to a huge count.
            skip = std::min(skip, inLeft);
            in += skip;
            inLeft -= skip;
        }
        return output;
    }

private:
    static char16_t unitAt(const char *p)
    {
        // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended into the
        // other half of the unit.
        return static_cast<char16_t>(static_cast<unsigned char>(p[0])
                                     | (static_cast<unsigned char>(p[1]) << 8));
    }
    static bool isHighSurrogate(const char *p) { return QChar::isHighSurrogate(unitAt(p)); }
    static bool isLowSurrogate(const char *p) { return QChar::isLowSurrogate(unitAt(p)); }

    iconv_t FHandle;
};

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

bool isAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

QString fromUtf16LE(const QByteArray &bytes)
{
    // An odd byte at the end makes no unit and is dropped.
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        text[i] =
            QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i])
                                        | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)));
    }
    return text;
}

// The code page 936 bytes of every UTF-16 unit, learnt from iconv once: typed-letter
// matching converts thousands of names per keystroke, and a table lookup keeps that fast.
class Cp936Table {
public:
    static const Cp936Table &Instance()
    {
        // Built by the first caller, while other threads that ask wait for it. Afterwards it is
        // only read, so lookups need no lock.
        static const Cp936Table table;
        return table;
    }
    quint16 CodeOf(char16_t unit) const { return FCodes[unit]; }

private:
    Cp936Table() : FCodes(0x10000, AnsiNoCode)
    {
        // Filled in before iconv is opened, so that ASCII still maps to itself when the code page
        // cannot be opened and everything else stays at AnsiNoCode.
        for (char16_t u = 0; u < 0x80; ++u)
            FCodes[u] = u;
        iconv_t cd = iconv_open("CP936", "UTF-16LE");
        if (cd == iconv_t(-1))
            return;
        for (unsigned u = 0x80; u < 0x10000; ++u) {
            // Half of a surrogate pair is no character by itself; these units keep AnsiNoCode,
            // which ToAnsi relies on.
            if (u >= 0xD800 && u <= 0xDFFF)
                continue;
            char in[2] = {char(u & 0xFF), char(u >> 8)};
            char out[8];
            char *inPtr = in;
            char *outPtr = out;
            size_t inLeft = sizeof(in);
            size_t outLeft = sizeof(out);
            // Each unit starts from a clean state, so a failed one cannot affect the next.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
                continue;
            const auto *bytes = reinterpret_cast<const unsigned char *>(out);
            const size_t length = size_t(outPtr - out);
            // Only two shapes are taken: a single byte below 0x81, or two bytes with a lead byte
            // from 0x81 to 0xFE. U+4E2D comes out as D6 D0 and is stored as 0xD6D0. Any other
            // result leaves AnsiNoCode.
            if (length == 1 && bytes[0] < 0x81)
                FCodes[u] = bytes[0];
            else if (length == 2 && bytes[0] >= 0x81 && bytes[0] <= 0xFE)
                FCodes[u] = quint16((bytes[0] << 8) | bytes[1]);
        }
        iconv_close(cd);
    }

    // One entry for each of the 65536 values of a char16_t, so CodeOf needs no range check.
    std::vector<quint16> FCodes;
};

} // namespace

quint16 AnsiCodeOf(char16_t unit)
{
    return Cp936Table::Instance().CodeOf(unit);
}

QByteArray ToAnsi(const QString &text)
{
    // ASCII bytes are the same in the code page; such texts also never cause the table to be
    // built.
    if (isAscii(text))
        return text.toLatin1();
    const Cp936Table &table = Cp936Table::Instance();
    QByteArray bytes;
    // A unit gives at most two bytes, so the appends below do not have to grow the array.
    bytes.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The code page has nothing outside the Basic Multilingual Plane: a surrogate pair,
        // like a lone surrogate, becomes one "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        // For a pair, c is still the high half although i has moved on to the low one; its entry
        // is AnsiNoCode, which gives the single "?".
        const quint16 code = table.CodeOf(c.unicode());
        if (code == AnsiNoCode) {
            bytes.append('?');
        } else if (code < 0x100) {
            bytes.append(char(code));
        } else {
            bytes.append(char(code >> 8));
            bytes.append(char(code & 0xFF));
        }
    }
    return bytes;
}

QString FromAnsi(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    thread_local IconvHandle handle("UTF-16LE", "CP936");
    // FD FF is U+FFFD in UTF-16LE, the form fromUtf16LE expects. With a unit size of 1, conversion
    // resumes one byte after the start of a bad sequence.
    return fromUtf16LE(handle.convert(bytes, 1, QByteArray("\xFD\xFF", 2)));
}
