// A whole number as a person types it into a field: decimal digits, blanks around allowed,
// within the range the value can work with. Every number field reads its text by this one
// rule, and the settings those fields write keep to the same ranges.
#pragma once

#include <QString>

struct TNumberRange {
    qint64 Min = 0;
    qint64 Max = 0;

    bool Contains(qint64 AValue) const { return AValue >= Min && AValue <= Max; }
    // How many digits the largest number of the range has: more cannot be in range.
    int MaxDigits() const;
};

enum class TNumberText {
    ntNumber,     // a number inside the range
    ntEmpty,      // nothing but blanks
    ntNotNumber,  // something other than decimal digits
    ntOutOfRange, // digits, but a number the range does not hold (too large for any field)
};

struct TNumberReading {
    TNumberText Kind = TNumberText::ntEmpty;
    // The number, when Kind is ntNumber.
    qint64 Value = 0;
};

TNumberReading ReadNumberText(const QString &AText, const TNumberRange &ARange);

// "1到999之间的整数": the range as the fields and their messages state it.
QString NumberRangeText(const TNumberRange &ARange);
