// The one reading of a number a person types: digits with blanks around, inside the field's
// range; too many digits are out of range however many there are.
#include "core/NumberText.h"

#include <gtest/gtest.h>

TEST(NumberText, ATextIsANumberOfItsRangeOrSaysWhyNot)
{
    using K = TNumberText;
    // Both ends belong to the range: 999 is a number of minutes and 1000 is out of range.
    const TNumberRange minutes{1, 999};
    const TNumberRange size{0, 10000};
    struct Case {
        const char *Text;
        TNumberRange Range;
        K Kind;
        qint64 Value;
    };
    // Value is 0 for each reading that is not a number, so callers must look at Kind first: "0"
    // gives 0 as a number for size and 0 as out of range for minutes. The 23-digit text does not
    // fit in a qint64 and still counts as out of range. A sign, an inner blank or a full-width
    // digit makes the text no number.
    const Case cases[] = {
        {"5", minutes, K::ntNumber, 5},
        {" 17 ", minutes, K::ntNumber, 17},
        {"999", minutes, K::ntNumber, 999},
        {"007", minutes, K::ntNumber, 7},
        {"0", minutes, K::ntOutOfRange, 0},
        {"1000", minutes, K::ntOutOfRange, 0},
        {"99999999999999999999999", minutes, K::ntOutOfRange, 0},
        {"0", size, K::ntNumber, 0},
        {"10001", size, K::ntOutOfRange, 0},
        {"", minutes, K::ntEmpty, 0},
        {"   ", minutes, K::ntEmpty, 0},
        {"-5", minutes, K::ntNotNumber, 0},
        {"+5", minutes, K::ntNotNumber, 0},
        {"1 0", minutes, K::ntNotNumber, 0},
        {"abc", minutes, K::ntNotNumber, 0},
        {"１２", minutes, K::ntNotNumber, 0},
        {"0x10", minutes, K::ntNotNumber, 0},
    };
    for (const Case &c : cases) {
        const TNumberReading reading = ReadNumberText(QString::fromUtf8(c.Text), c.Range);
        EXPECT_EQ(reading.Kind, c.Kind) << c.Text;
        EXPECT_EQ(reading.Value, c.Value) << c.Text;
    }
    EXPECT_EQ(NumberRangeText(minutes), QStringLiteral("1到999之间的整数"));
    // 2147483647 has ten digits; the width comes from the upper end of the range.
    EXPECT_EQ((TNumberRange{1, 2147483647}).MaxDigits(), 10);
}
