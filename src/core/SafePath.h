// Safe use of the file system for names that come from outside (the server, a peer, a file):
// a name becomes a path only when it stays inside the folder meant for it, and the folders
// that hold session data are private to their owner.
#pragma once

#include <functional>

#include <QString>

// Resolves AName below AFolder. AName must be a plain name or a relative path of plain names:
// no empty, "." or ".." component, no absolute path, no drive or other ":", no NUL or other
// control character; "\" and "/" both separate components. The result is the full path,
// checked to stay inside AFolder (symbolic links of existing parts included); an empty text
// when the name is refused.
QString ResolveSafePath(const QString &AFolder, const QString &AName);

// Where a file or folder that someone else named is stored: ResolveSafePath of the name
// without its direction controls and control characters (each tab or line break one blank),
// so that the name a file manager shows is the name in its stored order.
QString ResolveReceivedPath(const QString &AFolder, const QString &AName);

// Creates the folder and any missing parents, each readable by its owner only (0700). True
// when the folder exists afterwards.
bool ForcePrivateDirectories(const QString &APath);

class QByteArray;
class QIODevice;

// Replaces the file with the bytes, readable by its owner only (0600), its folder created
// private when missing. The old file stays whole until the new one is complete. Raises
// Exception on failure.
void WritePrivateFile(const QString &AFileName, const QByteArray &ABytes);
// The same with the content written by AWrite, which raises Exception on failure.
void WritePrivateFile(const QString &AFileName, const std::function<void(QIODevice &)> &AWrite);
