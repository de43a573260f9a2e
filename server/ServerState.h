// The server's state file, opened once at start: the named data file, or a temporary one
// that goes with the process. A new file is filled with the demo organisation and, when
// asked, a generated one.
#pragma once

#include "Options.h"
#include "OrgStore.h"

namespace tolvaserver {

class ServerState {
public:
    // Opens the file and builds the organisation a new file is asked to hold; false with
    // the reason when it cannot.
    static bool Open(const ServerOptions &options, QString *error);
    static OrgStore &Store();
    // Closes the file; a temporary one is removed.
    static void Close();
};

} // namespace tolvaserver
