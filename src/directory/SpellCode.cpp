// Pinyin spell codes of GBK texts, and the matching of typed keys against names that the
// search boxes run for every candidate on every keystroke.
#include "directory/SpellCode.h"

#include "core/Ansi.h"

#include "platform/DebugOutput.h"

#include <QVarLengthArray>

#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

#include "directory/PinyinTable.inc"

constexpr int SyllableCount = int(sizeof(PinyinSyllables) / sizeof(PinyinSyllables[0]));
constexpr int MaxSyllableLength = 6;
constexpr int MatchMaxLen = 255;

// The syllables in upper case, as the spell codes give them.
struct UpperSyllable {
    char text[MaxSyllableLength + 1] = {};
    int length = 0;
};

constexpr std::array<UpperSyllable, SyllableCount> MakeUpperSyllables()
{
    std::array<UpperSyllable, SyllableCount> upper{};
    for (int n = 0; n < SyllableCount; ++n) {
        int i = 0;
        for (; i < MaxSyllableLength && PinyinSyllables[n][i] != 0; ++i)
            upper[n].text[i] = char(PinyinSyllables[n][i] - 'a' + 'A');
        upper[n].length = i;
    }
    return upper;
}

constexpr std::array<UpperSyllable, SyllableCount> UpperSyllables = MakeUpperSyllables();

// Row A2, trail bytes A1 to FE: the enclosed and Roman numerals give their numbers.
std::string_view RowA2Value(unsigned char trail)
{
    static constexpr const char *Numbers[] = {"1",  "2",  "3",  "4",  "5",  "6",  "7",
                                              "8",  "9",  "10", "11", "12", "13", "14",
                                              "15", "16", "17", "18", "19", "20"};
    struct Range {
        unsigned char first, last;
    };
    static constexpr Range Ranges[] = {{0xA1, 0xAA}, {0xB1, 0xC4}, {0xC5, 0xD8},
                                       {0xD9, 0xE2}, {0xE5, 0xEE}, {0xF1, 0xFC}};
    for (const Range &range : Ranges) {
        if (trail >= range.first && trail <= range.last)
            return Numbers[trail - range.first];
    }
    return {};
}

// Row A6, trail bytes A1 to B8 (capital) and C1 to D8 (small): Greek letters alpha to omega.
constexpr const char *RowA6Values[24] = {"A", "B", "G", "D", "E",  "Z",  "E",  "TH",
                                         "I", "K", "L", "M", "N",  "X",  "O",  "P",
                                         "R", "S", "T", "U", "PH", "KH", "PS", "O"};

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char UpperAscii(unsigned char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
}

unsigned short CellOf(unsigned char lead, unsigned char trail)
{
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE)
        return 0;
    return PinyinCells[lead - 0x81][trail - 0x40];
}

template <typename Sink> void AppendText(Sink &sink, std::string_view text)
{
    if (!text.empty())
        sink.append(text.data(), qsizetype(text.size()));
}

// The code of a single-byte character.
template <typename Sink> void AppendSingle(Sink &sink, unsigned char c, int flags)
{
    if ((flags & scKeepAllBytes) || IsAsciiAlnum(c))
        sink.append(UpperAscii(c));
}

// The code of the double-byte character lead, trail.
template <typename Sink>
void AppendPair(Sink &sink, unsigned char lead, unsigned char trail, int flags)
{
    const bool inSymbolRow = trail >= 0xA1 && trail <= 0xFE;
    if (lead == 0xA2 && inSymbolRow) {
        AppendText(sink, RowA2Value(trail));
        return;
    }
    if (lead == 0xA3 && inSymbolRow) {
        // Full-width ASCII, in the case it has.
        const unsigned char c = trail - 0x80;
        if ((flags & scKeepAllBytes) || IsAsciiAlnum(c))
            sink.append(char(c));
        return;
    }
    if (lead == 0xA6 && ((trail >= 0xA1 && trail <= 0xB8) || (trail >= 0xC1 && trail <= 0xD8))) {
        AppendText(sink, RowA6Values[trail <= 0xB8 ? trail - 0xA1 : trail - 0xC1]);
        return;
    }
    // The symbol rows outside their ranges have no cells with readings, so they end here
    // like any other character without a reading.
    const unsigned short number = CellOf(lead, trail);
    if (number == 0 || number >= SyllableCount || UpperSyllables[number].length == 0) {
        if (flags & scMarkUnknown)
            sink.append('?');
        return;
    }
    const UpperSyllable &syllable = UpperSyllables[number];
    if (flags & scWholeSyllable)
        sink.append(syllable.text, syllable.length);
    else
        sink.append(syllable.text[0]);
}

// Appends the code page 936 bytes of one UTF-16 unit ("?" when it has none).
template <typename Sink> void AppendAnsi(Sink &sink, char16_t unit)
{
    const quint16 code = AnsiCodeOf(unit);
    if (code == AnsiNoCode) {
        sink.append('?');
    } else if (code < 0x100) {
        sink.append(char(code));
    } else {
        sink.append(char(code >> 8));
        sink.append(char(code & 0xFF));
    }
}

using Bytes = QVarLengthArray<char, 256>;

bool Occurs(std::string_view needle, std::string_view haystack)
{
    return !needle.empty() && haystack.find(needle) != std::string_view::npos;
}

std::string_view View(const Bytes &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

std::string_view View(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

QString UpperAsciiText(const QString &text)
{
    QString upper = text;
    for (qsizetype i = 0; i < upper.size(); ++i) {
        const char16_t c = upper.at(i).unicode();
        if (c >= 'a' && c <= 'z')
            upper[i] = QChar(char16_t(c - 'a' + 'A'));
    }
    return upper;
}

// The key as the byte text it must be found in: the spell codes hold only characters that
// code page 936 writes as one byte, so a key with any other character cannot occur there.
bool KeyAsCodeBytes(const QString &key, Bytes &bytes)
{
    for (const QChar c : key) {
        const unsigned short code = AnsiCodeOf(c.unicode());
        if (code >= 0x81 || (code < 0x80 && code != c.unicode()))
            return false;
        bytes.append(char(code));
    }
    return true;
}

// The spell-code rules word for word: every character and every run of characters
// converted on its own. Used where the per-character shortcut of MatchCodes would differ.
bool MatchCodesLiterally(std::string_view key, const QString &text)
{
    const int allBytes = scKeepAllBytes;
    const int wholeAllBytes = scWholeSyllable | scKeepAllBytes;
    if (Occurs(key, View(GetSpellCode(ToAnsi(text), allBytes, MatchMaxLen))))
        return true;

    QByteArray line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        line.append(' ');
        line.append(GetSpellCode(ToAnsi(text.mid(i, 1)), wholeAllBytes, MatchMaxLen));
    }
    const QByteArray blankKey = ' ' + QByteArray(key.data(), qsizetype(key.size()));
    if (Occurs(View(blankKey), View(line)))
        return true;

    for (qsizetype length = 2; length <= text.size(); ++length) {
        for (qsizetype start = 0; start + length <= text.size(); ++start) {
            const QByteArray run = ToAnsi(text.mid(start, length));
            if (Occurs(key, View(GetSpellCode(run, wholeAllBytes, MatchMaxLen))))
                return true;
        }
    }
    return false;
}

// The same rules from one pass over the characters. The code of a run is the codes of its
// characters joined (code page 936 has no shift states and the codes never span two
// characters), and a key found in the joined codes of the whole text lies within a run of
// at most its own length plus two characters' codes (six letters each), well inside the
// 255-character cut for any key shorter than KeyLimit.
constexpr qsizetype KeyLimit = MatchMaxLen - 4 * MaxSyllableLength;

bool MatchCodes(std::string_view key, const QString &text)
{
    Bytes initials; // GetSpellCode(text, 4)
    Bytes line;     // a blank and the whole syllables of each character
    Bytes joined;   // GetSpellCode(text, 5)
    for (const QChar c : text) {
        Bytes bytes;
        AppendAnsi(bytes, c.unicode());
        const auto lead = static_cast<unsigned char>(bytes[0]);
        line.append(' ');
        const qsizetype before = line.size();
        if (bytes.size() == 1) {
            AppendSingle(initials, lead, scKeepAllBytes);
            AppendSingle(line, lead, scKeepAllBytes);
        } else {
            const auto trail = static_cast<unsigned char>(bytes[1]);
            AppendPair(initials, lead, trail, scKeepAllBytes);
            AppendPair(line, lead, trail, scWholeSyllable | scKeepAllBytes);
        }
        joined.append(line.constData() + before, line.size() - before);
    }
    if (initials.size() > MatchMaxLen)
        initials.resize(MatchMaxLen);
    if (Occurs(key, View(initials)))
        return true;

    Bytes blankKey;
    blankKey.append(' ');
    blankKey.append(key.data(), qsizetype(key.size()));
    if (Occurs(View(blankKey), View(line)))
        return true;

    return text.size() >= 2 && Occurs(key, View(joined));
}

} // namespace

QByteArray GetSpellCode(const QByteArray &AText, int AFlags, int AMaxLen)
{
    QByteArray result;
    if (AFlags < 0 || AMaxLen <= 0)
        return result;
    const auto *text = reinterpret_cast<const unsigned char *>(AText.constData());
    const qsizetype size = AText.size();
    qsizetype i = 0;
    while (i < size && result.size() < AMaxLen) {
        const unsigned char lead = text[i];
        const unsigned char trail = i + 1 < size ? text[i + 1] : 0;
        if (lead < 0x81 || trail < 0x40) {
            AppendSingle(result, lead, AFlags);
            ++i;
        } else {
            AppendPair(result, lead, trail, AFlags);
            i += 2;
        }
    }
    result.truncate(AMaxLen);
    return result;
}

bool MatchSpellCode(const QString &AKey, const QString &AText)
{
    if (AText.isEmpty())
        return false;
    // An empty key is found in every text by the blank that opens the line of syllables.
    if (AKey.isEmpty())
        return true;

    const QString key = UpperAsciiText(AKey);
    const QString text = UpperAsciiText(AText);
    if (text.contains(key))
        return true;

    Bytes keyBytes;
    if (!KeyAsCodeBytes(key, keyBytes))
        return false;

    bool hasSurrogates = false;
    for (const QChar c : text)
        hasSurrogates = hasSurrogates || c.isSurrogate();
    if (hasSurrogates || keyBytes.size() >= KeyLimit)
        return MatchCodesLiterally(View(keyBytes), text);
    return MatchCodes(View(keyBytes), text);
}
