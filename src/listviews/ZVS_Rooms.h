// The signed-in user's 讨论组, on the group view's second page (see ZVS_Teams.h).
#pragma once

#include "directory/Rooms.h"
#include "listviews/ZVS_Teams.h"

class TZVS_Rooms : public TZVS_TeamList<TRoomTraits> {
public:
    explicit TZVS_Rooms(QObject *AOwner);
    ~TZVS_Rooms() override;
};

// The one rooms list of the program, owned by the zone view.
extern TZVS_Rooms *gZVS_Rooms;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_Rooms(TRyZonePage *APage);
