// Pinyin spell codes: lets a user find a person by typing Latin letters for a Chinese name
// (zs and zhangs both find 张三).
#pragma once

#include <QByteArray>
#include <QString>

// Flag bits of GetSpellCode.
enum : int {
    scWholeSyllable = 1, // the whole syllable of each Han character, not its initial
    scMarkUnknown = 2,   // a "?" for each double-byte character without a reading
    scKeepAllBytes = 4,  // keep every single-byte character, not only digits and letters
};

// Turns a GBK (code page 936) byte text into upper-case pinyin, at most AMaxLen characters.
// A negative AFlags gives an empty result.
QByteArray GetSpellCode(const QByteArray &AText, int AFlags, int AMaxLen);

// True when the typed key finds the text: directly, through the initials of its characters,
// from the start of one character's syllable on, or inside the joined syllables of two or
// more neighbouring characters. Letters are compared without regard to case.
bool MatchSpellCode(const QString &AKey, const QString &AText);
