// The application root ($TOLVA_HOME, else $XDG_DATA_HOME/tolva) and the folders below it.
// Any unit may ask for a folder here without knowing the session.
#pragma once

#include <QString>

namespace AppPaths {

// The root ends in "/"; the others do not.
QString Root();
// The folder of the running program.
QString Bin();
QString Config();
QString Images();
QString Images_Emotions();
QString Images_WebBrowser();
QString Images_Loading();
QString Skins();
QString Skins_Style();
QString Skins_Background();
QString Sound();
QString Temp();
QString Temp_Users();
QString Temp_Faces();
QString Temp_Photos();
QString Temp_WebApps();
// Pictures pasted into input boxes, a folder for each running program.
QString Temp_Pasted();
QString Update();
QString Users();
// What the program ships (Resource.dat, Skins/, Sound/, JS/): in $TOLVA_SHARE_DIR when it is
// set; else beside the program in a build, or in ../share/tolva where the install puts it. The
// entry counts as beside the program when it, or the file AProbe inside it, exists there.
QString Shipped(const QString &AName, const QString &AProbe = {});
// Creates the folders below the root (owner-only) that are missing.
void CreateSubDirectories();
// Brings the sounds the program ships into the Sound folder, each only where the folder has
// no file of its name, so that a sound the user put in its place stays. False when one could
// not be copied.
bool InstallShippedSounds();
// "%AppPath%" and "%AppRoot%" (any letter case) become the root.
QString Absolute(const QString &RelativePath);
// The root (any letter case) becomes "%AppRoot%".
QString Relative(const QString &AbsolutePath);

} // namespace AppPaths
