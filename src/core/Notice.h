// Typed notices over the named-event bus: one declaration carries a notice's name and the
// types of what it carries, so firing and subscribing convert in one place and a wrong
// payload type does not compile. The bus itself still works by name.
#pragma once

#include "core/BindingEvents.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace NoticeDetail {

template <typename T> inline constexpr bool IsScalar = std::is_integral_v<T> || std::is_enum_v<T>;

// Either slot carries a pointer or a scalar.
template <typename T> void *ToParam1(T AValue)
{
    if constexpr (std::is_pointer_v<T>)
        return const_cast<void *>(static_cast<const void *>(AValue));
    else {
        static_assert(IsScalar<T>, "a notice carries pointers, integers or enumerations");
        return reinterpret_cast<void *>(static_cast<std::intptr_t>(AValue));
    }
}

template <typename T> T FromParam1(void *AParam)
{
    if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(AParam);
    else
        return static_cast<T>(reinterpret_cast<std::intptr_t>(AParam));
}

template <typename T> std::intptr_t ToParam2(T AValue)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::intptr_t>(AValue);
    else {
        static_assert(IsScalar<T>, "a notice carries pointers, integers or enumerations");
        return static_cast<std::intptr_t>(AValue);
    }
}

template <typename T> T FromParam2(std::intptr_t AParam)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(AParam);
    else
        return static_cast<T>(AParam);
}

// Runs a handler with the converted payload; a handler returning int sets the firing's
// result (queries such as "is a window open for this peer" answer that way).
template <typename... Args, typename F> void Invoke(F &AHandler, TBindingEvent *ASender)
{
    auto call = [&]() -> decltype(auto) {
        if constexpr (sizeof...(Args) == 0)
            return AHandler();
        else if constexpr (sizeof...(Args) == 1)
            return AHandler(FromParam1<Args...>(ASender->EventParam1()));
        else {
            using First = std::tuple_element_t<0, std::tuple<Args...>>;
            using Second = std::tuple_element_t<1, std::tuple<Args...>>;
            return AHandler(FromParam1<First>(ASender->EventParam1()),
                            FromParam2<Second>(ASender->EventParam2()));
        }
    };
    using Result = decltype(call());
    if constexpr (std::is_void_v<Result>)
        call();
    else
        ASender->SetEventResult(static_cast<int>(call()));
}

template <typename... Args> int FireNamed(const QString &AName, Args... AArgs)
{
    static_assert(sizeof...(Args) <= 2, "a notice carries at most two values");
    if constexpr (sizeof...(Args) == 0)
        return FireEvent(AName);
    else if constexpr (sizeof...(Args) == 1)
        return FireEvent(AName, ToParam1(AArgs...));
    else {
        auto pair = std::make_tuple(AArgs...);
        return FireEvent(AName, ToParam1(std::get<0>(pair)), ToParam2(std::get<1>(pair)));
    }
}

template <typename... Args, typename F>
std::unique_ptr<TBindingEvent> SubscribeNamed(const QString &AName, F AHandler, bool AUIThread)
{
    static_assert(std::is_invocable_v<F &, Args...>,
                  "the handler does not take this notice's payload");
    return std::make_unique<TBindingEvent>(
        AName,
        [handler = std::move(AHandler)](TBindingEvent *ASender) mutable {
            Invoke<Args...>(handler, ASender);
        },
        AUIThread);
}

} // namespace NoticeDetail

// A notice with a fixed name: `inline constexpr TNotice<TContact *> OnAddContact{"..."};`
template <typename... Args> class TNotice {
public:
    constexpr explicit TNotice(const char *AName) : FName(AName) {}

    QString Name() const { return QString::fromLatin1(FName); }

    // Returns the last handler's result, 0 when nobody subscribed.
    int Fire(Args... AArgs) const { return NoticeDetail::FireNamed<Args...>(Name(), AArgs...); }

    // The handler runs on the UI thread (unless told otherwise) for as long as the returned
    // subscription lives.
    template <typename F>
    [[nodiscard]] std::unique_ptr<TBindingEvent> Subscribe(F AHandler, bool AUIThread = true) const
    {
        return NoticeDetail::SubscribeNamed<Args...>(Name(), std::move(AHandler), AUIThread);
    }

private:
    const char *FName;
};

// A family of notices whose names end in a key, such as a peer's id: "...ChatMsg_10003".
template <typename... Args> class TKeyedNotice {
public:
    constexpr explicit TKeyedNotice(const char *APrefix) : FPrefix(APrefix) {}

    QString Name(qint64 AKey) const
    {
        return QString::fromLatin1(FPrefix) + QString::number(AKey);
    }

    int Fire(qint64 AKey, Args... AArgs) const
    {
        return NoticeDetail::FireNamed<Args...>(Name(AKey), AArgs...);
    }

    template <typename F>
    [[nodiscard]] std::unique_ptr<TBindingEvent> Subscribe(qint64 AKey, F AHandler,
                                                           bool AUIThread = true) const
    {
        return NoticeDetail::SubscribeNamed<Args...>(Name(AKey), std::move(AHandler), AUIThread);
    }

private:
    const char *FPrefix;
};
