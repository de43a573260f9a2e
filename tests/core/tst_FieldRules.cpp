// The one rule of a typed field, as the client's check reads it: every field of the limits
// table with each case of tests/common/FieldCases.h is kept, refused and cut alike, whether the
// text is checked, added to a request, or pasted into a box that holds text already.
#include "common/FieldCases.h"

#include "core/BitDocument.h"
#include "core/FieldLimits.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldRules, EveryFieldReadsEachCaseByItsOneRule)
{
    int seed = 0;
    for (const TFieldLimit &limit : FieldLimits()) {
        for (const FieldCases::TCase &c : FieldCases::Of(limit.Field, seed += 3)) {
            SCOPED_TRACE(std::string(limit.Caption) + ": " + c.Label);
            EXPECT_EQ(FieldFault(limit.Field, c.Typed), c.Fault);
            EXPECT_EQ(FieldFaultText(limit.Field, c.Typed).isEmpty(),
                      c.Fault == TFieldFault::None);
            // The client's check: what goes into the request, and whether it may go.
            TBitDocument request;
            const bool fits =
                AddFieldText(request.Root(), QStringLiteral("text"), limit.Field, c.Typed);
            EXPECT_EQ(fits, c.Fault == TFieldFault::None);
            if (fits) {
                EXPECT_EQ(request.GetString(u"text"), c.Kept);
            }
            // Pasted into an empty box: what a box holds of it is what the field keeps of it,
            // blanks at its ends aside; a text too long keeps its first characters.
            const qsizetype fitting = FittingLength(limit.Field, QString(), c.Typed, QString());
            const QString held = c.Typed.left(fitting);
            if (c.Fault == TFieldFault::TooLong) {
                EXPECT_EQ(KeptFieldText(held), c.Typed.left(limit.MaxLength));
            } else {
                EXPECT_EQ(held, c.Typed);
                EXPECT_EQ(KeptFieldText(held), c.Kept);
            }
        }
    }
}

// A paste between what a box holds: the blanks at the ends of the whole text count nothing,
// those inside count, and a character drawn with two code units is never halved.
TEST(FieldRules, APasteKeepsWhatFitsBetweenWhatIsThere)
{
    const TTextField name = TTextField::RemarkName; // 20
    const QString eighteen = QStringLiteral("ABCDEFGHIJKLMNOPQR");
    // "␣␣ABCDEFGHIJKLMNOPQRST␣␣" into an empty box: all of it, its 20 letters kept.
    const QString pasted = QStringLiteral("  ABCDEFGHIJKLMNOPQRST  ");
    EXPECT_EQ(FittingLength(name, QString(), pasted, QString()), pasted.size());
    // After 18 letters, at the end: two more fit; blanks before them count.
    EXPECT_EQ(FittingLength(name, eighteen, QStringLiteral("STU"), QString()), 2);
    EXPECT_EQ(FittingLength(name, eighteen, QStringLiteral(" ST"), QString()), 2);
    // Blanks after the last letter count nothing however many.
    EXPECT_EQ(
        FittingLength(name, eighteen + QStringLiteral("ST"), QStringLiteral("     "), QString()),
        5);
    // In the middle: what follows stays and counts.
    EXPECT_EQ(FittingLength(name, QStringLiteral("AB"), QStringLiteral("1234567890"),
                            QStringLiteral("CDEFGHIJKLMN")),
              6);
    // An emoji is two code units: one that would be halved is left out whole.
    const QString emoji = QStringLiteral("\U0001F642\U0001F642");
    EXPECT_EQ(FittingLength(name, eighteen + QStringLiteral("S"), emoji, QString()), 0);
    EXPECT_EQ(FittingLength(name, eighteen, emoji, QString()), 2);
    // A text too long already keeps nothing more.
    EXPECT_EQ(FittingLength(name, eighteen + eighteen, QStringLiteral("x"), QString()), 0);
}

// A server's address is a host name or an IPv4 address in ASCII, told in the rule's words.
TEST(FieldRules, AServerAddressIsAHostNameInAscii)
{
    const TTextField address = TTextField::ServerAddress;
    for (const char *good : {"127.0.0.1", "im.example.com", "host-1_a"})
        EXPECT_EQ(FieldFault(address, QString::fromUtf8(good)), TFieldFault::None) << good;
    for (const char *bad : {"１２７.０.０.１", "中文.com", "im.example.com/chat", "a b"}) {
        EXPECT_EQ(FieldFault(address, QString::fromUtf8(bad)), TFieldFault::NotHostName) << bad;
        EXPECT_EQ(FieldFaultText(address, QString::fromUtf8(bad)),
                  QStringLiteral(
                      "服务器地址只能是域名或IP地址，由半角的英文字母、数字、“-”和“.”组成！"));
    }
}

} // namespace
