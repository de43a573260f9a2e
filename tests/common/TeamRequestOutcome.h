// What became of a team request at once, for tests that check the manager's own checks: still
// waiting for the server's answer (sent), or refused here before it left, and why (a right the
// user lacks, or a typed text longer than its field).
#pragma once

#include "core/Request.h"
#include "directory/Teams.h"

#include <ostream>

enum class TTeamRequest { Sent, SignedOut, NotMember, NotManager, NotOwner, TooLong, Failed };

inline void PrintTo(TTeamRequest result, std::ostream *os)
{
    static const char *const names[] = {"Sent",     "SignedOut", "NotMember", "NotManager",
                                        "NotOwner", "TooLong",   "Failed"};
    *os << names[int(result)];
}

// The request's failure, if any, goes to the log: the test looks at the outcome itself.
inline TTeamRequest Outcome(TRequest ARequest)
{
    ARequest.Background();
    if (!ARequest.Resolved())
        return TTeamRequest::Sent;
    const TRequestResult &result = ARequest.Result();
    if (result.Outcome == TRequestOutcome::NotSent && result.Reason == RequestTexts::NotSignedIn())
        return TTeamRequest::SignedOut;
    for (const TTeamKind *kind : {&TTeamKind::Group(), &TTeamKind::Room()}) {
        for (const TTeamCheck check :
             {TTeamCheck::NotMember, TTeamCheck::NotManager, TTeamCheck::NotOwner}) {
            if (result.Outcome == TRequestOutcome::Refused
                && result.Reason == TeamCheckText(*kind, check))
                return TTeamRequest(int(check));
        }
    }
    // Any other refusal here, with no code of the server's, is a text too long for its field.
    if (result.Outcome == TRequestOutcome::Refused && result.Code == 0)
        return TTeamRequest::TooLong;
    return TTeamRequest::Failed;
}
