// Spell codes: how GBK texts turn into pinyin, and which typed keys find which names.
#include "directory/SpellCode.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

QByteArray Gbk(const char *hex)
{
    return QByteArray::fromHex(hex);
}

struct CodeCase {
    const char *gbkHex;
    int flags;
    int maxLen;
    QByteArray expected;
};

TEST(SpellCode, GetSpellCodeFollowsTheCodeRules)
{
    const CodeCase cases[] = {
        {"D5C5C8FD", 4, 255, "ZS"},             // 张三, initials
        {"D5C5C8FD", 5, 255, "ZHANGSAN"},       // whole syllables
        {"D5C5C8FDC0EE", 5, 3, "ZHA"},          // 张三李 cut to three
        {"4C69203323", 0, 255, "LI3"},          // "Li 3#": digits and letters only
        {"4C69203323", 4, 255, "LI 3#"},        // every single byte kept
        {"A2D9A2DA", 0, 255, "12"},             // ①②
        {"A2FCA2B1A2C4", 0, 255, "12120"},      // Roman 12, (1), (20)
        {"A2ABA2E3A2FE", 2, 255, ""},           // numeral-row gaps give nothing
        {"A2A0", 2, 255, "?"},                  // outside the numerals
        {"A3E1", 0, 255, "a"},                  // full-width a keeps its case
        {"A3C1A3B5A3A1", 0, 255, "A5"},         // Ａ５！ without bit 2
        {"A3C1A3B5A3A1", 4, 255, "A5!"},        // ... and with it
        {"A6A1A6A8A6D8A6C8", 0, 255, "ATHOTH"}, // Greek capital and small letters
        {"A6B9", 2, 255, "?"},                  // between the two Greek ranges
        {"A6B9", 0, 255, ""},
        {"A1A1", 2, 255, "?"}, // a GBK symbol without a reading
        {"A1A1", 0, 255, ""},
        {"D5FF", 2, 255, "?"},  // trail byte FF: no cell
        {"FF40", 2, 255, "?"},  // lead byte FF: no cell
        {"D5", 4, 255, "\xD5"}, // a lead byte at the end stands alone
        {"D5", 0, 255, ""},
        {"D520", 4, 255, "\xD5 "}, // a lead byte before a low byte too
        {"D5C5", -1, 255, ""},     // negative flags
        {"D5C5", 1, 0, ""},
        {"", 7, 255, ""},
    };
    for (const CodeCase &c : cases) {
        EXPECT_EQ(GetSpellCode(Gbk(c.gbkHex), c.flags, c.maxLen), c.expected)
            << c.gbkHex << " flags " << c.flags;
    }
}

TEST(SpellCode, HanCharactersTakeTheirCommonReading)
{
    const std::pair<const char *, QByteArray> readings[] = {
        {"B0A1", "A"},     {"D5C5", "ZHANG"}, {"B3A4", "ZHANG"}, {"D0D0", "HANG"},
        {"D6D8", "ZHONG"}, {"D4F8", "CENG"},  {"8140", "YU"},    {"C5AE", "NV"},
        {"8DDF", "CEN"},   {"F1F1", "NOU"},   {"C2C0", "LV"},    {"C2D4", "LUE"},
        {"C5B0", "NUE"},   {"B4B3", "CHUANG"}};
    for (const auto &[hex, syllable] : readings) {
        EXPECT_EQ(GetSpellCode(Gbk(hex), scWholeSyllable, 255), syllable) << hex;
        EXPECT_EQ(GetSpellCode(Gbk(hex), 0, 255), syllable.left(1)) << hex;
    }
}

// Every character of both GB2312 levels has a reading made of letters only.
TEST(SpellCode, EveryGb2312HanCharacterHasAReading)
{
    int missing = 0;
    for (int lead = 0xB0; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            if (lead == 0xD7 && trail >= 0xFA)
                continue; // the end of level 1 is empty
            const QByteArray pair = QByteArray(1, char(lead)) + char(trail);
            const QByteArray code = GetSpellCode(pair, scWholeSyllable | scMarkUnknown, 255);
            bool letters = !code.isEmpty() && code.size() <= 6;
            for (char c : code)
                letters = letters && c >= 'A' && c <= 'Z';
            if (!letters) {
                ++missing;
                ADD_FAILURE() << std::hex << lead << trail << " gives " << code.constData();
            }
            if (missing > 10)
                return;
        }
    }
}

struct MatchCase {
    const char *key;
    QString text;
    bool expected;
};

TEST(SpellCode, MatchSpellCodeFindsNamesByTheirPinyin)
{
    const MatchCase cases[] = {
        {"zs", u"张三"_s, true}, // initials
        {"ZS", u"张三"_s, true},
        {"zha", u"张三"_s, true}, // start of one character's syllable
        {"san", u"张三"_s, true},
        {"zhang san", u"张三"_s, true}, // across the blank between syllables
        {"angsa", u"张三"_s, true},     // inside the joined syllables of 张三
        {"zhangsan", u"张三"_s, true},
        {"zsl", u"张三"_s, false},
        {"ang", u"张"_s, false}, // inside one lone character's syllable
        {"an", u"张三李"_s, true},
        {"张", u"张三"_s, true}, // directly
        {"三张", u"张三"_s, false},
        {"", u"张三"_s, true}, // the empty key finds every text
        {"", u" "_s, true},
        {"", u""_s, false},
        {"zs", u""_s, false},
        {"tom", u"Tom张"_s, true},    // mixed Latin and Han
        {"omz", u"Tom张"_s, true},    // initials of the whole text
        {"mzhang", u"Tom张"_s, true}, // joined syllables
        {"tz", u"Tom张"_s, false},
        {"az", u"ａ张"_s, false}, // full-width letters keep their small case
        {"1h", u"①号"_s, true},   // enclosed numerals count as digits
        {"s", u"扥三"_s, true},   // a character without reading gives nothing
        {"ds", u"扥三"_s, false},
        {"?s", u"한三"_s, true}, // outside code page 936: "?"
        {"xz", u"小\U0001F600张"_s, false},
        {"?z", u"小\U0001F600张"_s, true},
        {"xiao?", u"小\U0001F600张"_s, true},
        {"z", u"€张"_s, true},
        {"€z", u"€张"_s, true},
        {"ü", u"吕"_s, false}, // keys outside the codes never match them
    };
    for (const MatchCase &c : cases) {
        EXPECT_EQ(MatchSpellCode(QString::fromUtf8(c.key), c.text), c.expected)
            << c.key << " / " << c.text.toStdString();
    }
}

// --- The matching rules word for word, with the test's own code page 936 conversion ------

class Cp936 {
public:
    Cp936() : FTo(iconv_open("CP936", "UTF-16LE")), FFrom(iconv_open("UTF-16LE", "CP936")) {}
    ~Cp936()
    {
        iconv_close(FTo);
        iconv_close(FFrom);
    }

    // Each character on its own, "?" where code page 936 has none.
    QByteArray ToAnsi(const QString &text) const
    {
        QByteArray bytes;
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype units = 1;
            if (text.at(i).isHighSurrogate() && i + 1 < text.size()
                && text.at(i + 1).isLowSurrogate())
                units = 2;
            const QByteArray out = Convert(
                FTo, QByteArray(reinterpret_cast<const char *>(text.utf16() + i), units * 2));
            bytes += out.isEmpty() ? QByteArray("?") : out;
            i += units - 1;
        }
        return bytes;
    }

    QString FromAnsi(const QByteArray &bytes) const
    {
        QString text;
        for (char b : bytes) {
            const QByteArray out = Convert(FFrom, QByteArray(1, b));
            text += out.size() == 2 ? QString(QChar(char16_t(uchar(out[0]) | uchar(out[1]) << 8)))
                                    : u"?"_s;
        }
        return text;
    }

private:
    static QByteArray Convert(iconv_t cd, QByteArray in)
    {
        char out[16];
        char *inPtr = in.data();
        char *outPtr = out;
        size_t inLeft = size_t(in.size());
        size_t outLeft = sizeof(out);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0)
            return {};
        return QByteArray(out, outPtr - out);
    }

    iconv_t FTo;
    iconv_t FFrom;
};

bool Occurs(const QString &needle, const QString &haystack)
{
    return !needle.isEmpty() && haystack.contains(needle);
}

QString UpperAscii(QString text)
{
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

bool ReferenceMatch(const Cp936 &cp, const QString &rawKey, const QString &rawText)
{
    const QString key = UpperAscii(rawKey);
    const QString text = UpperAscii(rawText);
    auto code = [&](const QString &part, int flags) {
        return cp.FromAnsi(GetSpellCode(cp.ToAnsi(part), flags, 255));
    };
    if (Occurs(key, text) || Occurs(key, code(text, 4)))
        return true;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i)
        line += u' ' + code(text.mid(i, 1), 5);
    if (Occurs(u' ' + key, line))
        return true;
    for (qsizetype length = 2; length <= text.size(); ++length) {
        for (qsizetype start = 0; start + length <= text.size(); ++start) {
            if (Occurs(key, code(text.mid(start, length), 5)))
                return true;
        }
    }
    return false;
}

TEST(SpellCode, MatchSpellCodeAgreesWithTheRulesOnRandomNames)
{
    const QStringList pieces = (u"张 王 李 赵 刘 陈 杨 黄 吴 周 徐 孙 马 朱 胡 郭 何 林 罗 "
                                u"郑 梁 谢 宋 唐 许 韩 冯 邓 曹 彭 曾 肖 田 董 袁 潘 于 蒋 "
                                u"长 行 重 女 吕 略 伟 芳 娜 秀 英 敏 静 丽 强 磊 军 洋 勇 "
                                u"扥 한 € 😀 ① Ⅻ ａ Ａ ５ α Ω 　 〇 A b 7 # - . ?"_s)
                                   .split(u' ', Qt::SkipEmptyParts)
                               + QStringList{u" "_s, QString(QChar(0xD800))};
    const Cp936 cp;
    std::mt19937 random(20240613);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    int matches = 0;
    for (int round = 0; round < 3000; ++round) {
        QString name;
        const int length = 1 + pick(5);
        for (int i = 0; i < length; ++i)
            name += pieces[pick(int(pieces.size()))];

        // Keys cut from the name's own codes find something; random letters mostly do not.
        const QString sources[] = {
            cp.FromAnsi(GetSpellCode(cp.ToAnsi(name), 4, 255)),
            cp.FromAnsi(GetSpellCode(cp.ToAnsi(name), 5, 255)), name,
            QString::fromLatin1(QByteArray("zhangwlicyxs?1 ").mid(pick(12), 3))};
        for (const QString &source : sources) {
            const qsizetype start = source.isEmpty() ? 0 : pick(int(source.size()));
            QString key = source.mid(start, 1 + pick(6));
            if (pick(2))
                key = key.toLower();
            const bool expected = ReferenceMatch(cp, key, name);
            matches += expected;
            ASSERT_EQ(MatchSpellCode(key, name), expected)
                << key.toStdString() << " / " << name.toStdString();
        }
    }
    EXPECT_GT(matches, 3000); // the keys exercised both outcomes
}

} // namespace
