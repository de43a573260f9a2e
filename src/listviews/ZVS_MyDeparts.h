// The "我的部门" page of the department view: the signed-in user's own department and, when
// the user has one, the linked department, each once, open, with its whole subtree, and every
// department above the user's own row open so that the row shows. Rows, drawing, clicks and
// menus are the department tree's; a row button on the own row sends to the own devices.
#pragma once

#include "listviews/ZVS_Departs.h"

class TZVS_MyDeparts : public TZVS_DepartTree {
public:
    explicit TZVS_MyDeparts(QObject *AOwner);
    ~TZVS_MyDeparts() override;

    // The signed-in user's two departments; after every sign-in.
    void InitWhenLoginSuccess();
    // Rebuilds the page from the own and the linked department ids (0 or less: none).
    void LoadMyDeparts(qint32 ADepartId, qint32 ALinkDepartId);

protected:
    // One or two buttons move the signature by the same 44 pixels.
    int ButtonAdvance(int) const override { return 44; }
};

// The one my-departments list of the program, owned by the zone view.
extern TZVS_MyDeparts *gZVS_MyDeparts;
// Creates the list for the page's view the first time, or detaches it; then attaches it to
// APage. Without a page on the first call nothing is created.
void InitZVS_MyDeparts(TRyZonePage *APage);
