// What the group and room windows ask of the windows above them. The window libraries never
// link the shell: the program start fills these routines from the dialog wizard. An empty
// routine does nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct TTeamChatCommands {
    // The own profile (the first page).
    std::function<void()> OpenUserProfileForm;
    // The add-contact window for a user.
    std::function<void(int AUserId)> OpenAddContactForm;
    // A group's or room's management window on a named page.
    std::function<void(bool ARoom, int AId, const QString &APage)> OpenTeamMngForm;
    // The contact picker over AParent with AChosen (user ids in decimal) already chosen: the
    // user ids picked, or nothing when cancelled.
    std::function<QStringList(QWidget *AParent, const QStringList &AChosen)> SelectContacts;
};

// The one set of routines of the process.
TTeamChatCommands &TeamChatCommands();
