#include "shell/MainDM.h"

#include "UI/PopupMenu.h"

#include <QAction>

TdmMain *dmMain = nullptr;

TdmMain::TdmMain(QObject *AOwner) : QObject(AOwner)
{
    acUserProfile = new QAction(tr("我的资料"), this);
    acLogout = new QAction(tr("注销"), this);
    ppmUser = new TRyPopupMenu(this);
    ppmSystem = new TRyPopupMenu(this);
    ppmTrayIcon = new TRyPopupMenu(this);
}

TdmMain::~TdmMain()
{
    if (dmMain == this)
        dmMain = nullptr;
}

QIcon TdmMain::UserStatusIcon(int) const { return {}; }
