// Why a call or a remote-desktop session ended from the other side: the second value of the
// cancel notices, which the windows turn into the words of their end notice.
#pragma once

enum TPeerEnd : int {
    peCancelled = 0,        // the peer ended it
    peSignedOut = 1,        // the peer signed out: its program ended, or lost its connection
    peLost = 2,             // nothing came from the peer for the session's time-out
    peNotReached = 3,       // this side's invitation did not reach the peer (refused by the
                            // server, not sent, or lost with the connection)
    peAnswerNotReached = 4, // this side's acceptance of the peer's invitation did not reach it
    pePeerNotReached = 5,   // the peer's invitation or answer did not reach this side, and the
                            // peer ended the session for it
};
