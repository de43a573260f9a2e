// Records typed notices as a name and two numbers, so that a test can tell a story of many
// notices in one list. A pointer is recorded as its address, a missing value as 0.
#pragma once

#include "core/Notice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class NoticeRecorder {
public:
    using Sink = std::function<void(const QString &name, qint64 first, qint64 second)>;

    explicit NoticeRecorder(Sink ASink) : FSink(std::move(ASink)) {}

    template <typename... Args> void Listen(const TNotice<Args...> &ANotice)
    {
        FSubscriptions.push_back(ANotice.Subscribe([this, name = ANotice.Name()](Args... AArgs) {
            const qint64 values[] = {Number(AArgs)..., 0, 0};
            FSink(name, values[0], values[1]);
        }));
    }

    template <typename... Notices> void ListenAll(const Notices &...ANotices)
    {
        (Listen(ANotices), ...);
    }

private:
    template <typename T> static qint64 Number(T AValue)
    {
        if constexpr (std::is_pointer_v<T>)
            return qint64(reinterpret_cast<std::intptr_t>(AValue));
        else
            return qint64(AValue);
    }

    Sink FSink;
    std::vector<std::unique_ptr<TBindingEvent>> FSubscriptions;
};
