// A test that asks a manager directly waits for the request's outcome here.
#pragma once

#include "common/Until.h"
#include "core/Request.h"

#include <memory>
#include <optional>

// The outcome of the request, once it is settled (a lost outcome when none came in time).
inline TRequestResult OutcomeOf(TRequest ARequest)
{
    auto outcome = std::make_shared<std::optional<TRequestResult>>();
    ARequest.Then([outcome](const TRequestResult &AResult) {
        *outcome = AResult;
        // The answer lives only while the handlers run.
        (*outcome)->Reply = nullptr;
    });
    if (Until([&] { return outcome->has_value(); }))
        return **outcome;
    TRequestResult lost;
    lost.Outcome = TRequestOutcome::Lost;
    lost.Name = ARequest.Name();
    return lost;
}
