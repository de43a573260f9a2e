// Typed notices: the payload reaches the handler with its own types, a handler's result
// answers the firing, and keyed notices reach only the subscriber of their key.
#include "core/Notice.h"

#include <gtest/gtest.h>

namespace {
enum TTestKind { tkFirst, tkSecond, tkThird };
struct TPayload {
    QString text;
};
inline constexpr TNotice<> OnPlain{"Test:OnPlain"};
inline constexpr TNotice<TPayload *, int> OnPayload{"Test:OnPayload"};
inline constexpr TNotice<TTestKind, qint64> OnKind{"Test:OnKind"};
inline constexpr TKeyedNotice<> OnQueryForm{"Test:OnQueryForm_"};
} // namespace

TEST(Notice, PayloadsArriveWithTheirTypes)
{
    int plain = 0;
    auto a = OnPlain.Subscribe([&] { ++plain; });
    TPayload seen;
    int number = 0;
    auto b = OnPayload.Subscribe([&](TPayload *p, int n) {
        seen = *p;
        number = n;
    });
    TTestKind kind = tkFirst;
    qint64 big = 0;
    auto c = OnKind.Subscribe([&](TTestKind k, qint64 v) {
        kind = k;
        big = v;
    });

    OnPlain.Fire();
    TPayload sent{QStringLiteral("张三")};
    OnPayload.Fire(&sent, -7);
    OnKind.Fire(tkThird, qint64(1) << 40);

    EXPECT_EQ(plain, 1);
    EXPECT_EQ(seen.text, QStringLiteral("张三"));
    EXPECT_EQ(number, -7);
    EXPECT_EQ(kind, tkThird);
    EXPECT_EQ(big, qint64(1) << 40);
    // The typed declaration and the bus agree on the name, so a name-based subscriber of
    // older code hears the same notice.
    int byName = 0;
    TBindingEvent old(QStringLiteral("Test:OnPlain"), [&](TBindingEvent *) { ++byName; });
    OnPlain.Fire();
    EXPECT_EQ(byName, 1);
}

TEST(Notice, KeyedQueriesAnswerOnlyForTheirKey)
{
    auto open = OnQueryForm.Subscribe(10003, [] { return 1; });
    EXPECT_EQ(OnQueryForm.Fire(10003), 1);
    EXPECT_EQ(OnQueryForm.Fire(10004), 0);
    open.reset();
    EXPECT_EQ(OnQueryForm.Fire(10003), 0);
}
