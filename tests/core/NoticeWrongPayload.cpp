// Must not compile: a handler that takes another payload than its notice carries. The test
// core.NoticeWrongPayload builds this file and expects the compiler to refuse it.
#include "core/Notice.h"

namespace {
struct TPayload {};
inline constexpr TNotice<TPayload *, int> OnPayload{"Test:OnPayload"};
} // namespace

void SubscribeWithTheWrongPayload()
{
    auto subscription = OnPayload.Subscribe([](QString *, int) {});
}
