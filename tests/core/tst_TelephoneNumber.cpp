// What a telephone number is, the one rule the search, the SMS windows and the server read.
#include "core/TelephoneNumber.h"

#include <gtest/gtest.h>

TEST(TelephoneNumber, DigitsWithTheirSeparatorsAndLeadingZero)
{
    const struct {
        const char *Text;
        const char *Digits; // empty: no number
    } cases[] = {
        {"13800138000", "13800138000"},
        {"138-0013-8000", "13800138000"},
        {" 138 0013 8000 ", "13800138000"},
        {"010-62000003", "01062000003"},
        {"+86 10 6200 0003", "+861062000003"},
        {"110", "110"},
        {"00000000000000000001", "00000000000000000001"}, // twenty characters
        {"000000000000000000001", ""},                    // one more than the field takes
        {"", ""},
        {"0", ""},
        {"12", ""},
        {"138--0013", ""},
        {"-138", ""},
        {"138-", ""},
        {"1+38", ""},
        {"138 0013 abcd", ""},
        {"１３８００１３８０００", ""}, // full-width figures are no digits of a number
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        const QString text = QString::fromUtf8(c.Text);
        EXPECT_EQ(TelephoneDigits(text), QString::fromUtf8(c.Digits));
        EXPECT_EQ(IsTelephoneNumber(text), *c.Digits != 0);
    }
    EXPECT_TRUE(
        SameTelephoneNumber(QStringLiteral("138-0013-8000"), QStringLiteral("13800138000")));
    EXPECT_FALSE(SameTelephoneNumber(QStringLiteral("01062000003"), QStringLiteral("1062000003")));
    EXPECT_FALSE(SameTelephoneNumber(QStringLiteral("abc"), QStringLiteral("abc")));
}
