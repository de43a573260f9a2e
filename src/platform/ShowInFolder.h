// Shows a file or folder in the desktop's file manager, selected: through the freedesktop
// file-manager interface on the session bus, or, where no file manager offers it, by opening
// the folder that holds it with the desktop's default handler.
#pragma once

#include <QString>

// Returns at once; false when neither way could be started.
bool ShowInFolder(const QString &APath);
