// The desktop's file manager: shows a file or folder selected, through the freedesktop
// file-manager interface on the session bus, or, where no file manager offers it, by opening
// the folder that holds it with the desktop's default handler; and opens a file or folder
// with its default handler.
#pragma once

#include <QString>

#include <functional>

// Returns at once; false when the path does not exist or neither way could be started.
bool ShowInFolder(const QString &APath);
// Returns at once; false when the path does not exist or no handler could be started.
bool OpenWithDefaultHandler(const QString &APath);

// What takes the desktop's place (tests see the verb, "select" or "open", and the path); an
// empty hook restores the desktop. Returns the previous hook.
using TFileManagerHook = std::function<bool(const QString &AVerb, const QString &APath)>;
TFileManagerHook SetFileManagerHook(TFileManagerHook AHook);
