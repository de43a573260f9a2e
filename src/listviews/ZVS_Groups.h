// The signed-in user's 群组, on the group view's first page (see ZVS_Teams.h).
#pragma once

#include "directory/Groups.h"
#include "listviews/ZVS_Teams.h"

class TZVS_Groups : public TZVS_TeamList<TGroupTraits> {
public:
    explicit TZVS_Groups(QObject *AOwner);
    ~TZVS_Groups() override;
};

// The one groups list of the program, owned by the zone view.
extern TZVS_Groups *gZVS_Groups;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_Groups(TRyZonePage *APage);
