// Safe use of the file system for names that come from outside (the server, a peer, a file):
// a name becomes a path only when it stays inside the folder meant for it, and the folders
// that hold session data are private to their owner.
#pragma once

#include "core/FileWrite.h"

#include <QString>

#include <functional>

// Resolves AName below AFolder. AName must be a plain name or a relative path of plain names:
// no empty, "." or ".." component, no absolute path, no NUL or other control character; "\"
// and "/" both separate components (":" is an ordinary character here: no drive can be
// named). The result is the full path, checked to stay inside AFolder (symbolic links of
// existing parts included); an empty text when the name is refused.
QString ResolveSafePath(const QString &AFolder, const QString &AName);

// The longest name, in the file system's bytes, that a name too long for the file system is
// shortened to: room is left for what is added to a stored name (a number in brackets when the
// name is taken, the suffix of a renamed program).
constexpr int MaxStoredNameBytes = 240;

// The name under which a file or folder that someone else named is stored: without its
// direction controls and control characters (each tab or line break one blank), so that the
// name a file manager shows is the name in its stored order. A name the file system cannot
// take with AReserve more bytes appended (over NAME_MAX) is shortened to MaxStoredNameBytes
// less AReserve: it loses characters from the middle of its base, keeping its start, its last
// characters (where a number or an id usually stands) and its extension. Any other name is
// stored as it is.
QString StoredFileName(const QString &AName, int AReserve = 0);

// The file's name without the id a sender puts before its extension to tell its files apart
// ("report-{GUID}.pdf" gives "report.pdf"); any other name as it is.
QString WithoutIdTail(const QString &AFileName);

// Where a file or folder that someone else named is stored: ResolveSafePath of the name with
// each of its components as StoredFileName makes it.
QString ResolveReceivedPath(const QString &AFolder, const QString &AName);
// Where a file that someone else named with one name is stored in AFolder: the name as
// StoredFileName makes it, "\" kept as a character of it (a name from a system where it
// separates nothing). Empty when the name holds "/", or would lead out of the folder or name
// no file were "\" a separator (ResolveReceivedPath refuses it), so that the stored name is
// safe wherever it is read.
QString ResolveReceivedName(const QString &AFolder, const QString &AName);

// Creates the folder and any missing parents, each readable by its owner only (0700). True
// when the folder exists afterwards.
bool ForcePrivateDirectories(const QString &APath);

// Replaces the file with the bytes, readable by its owner only (0600), its folder created
// private when missing. The old file stays whole until the new one is complete.
TFileWrite WritePrivateFile(const QString &AFileName, const QByteArray &ABytes);
// The same with the content written by AWrite (false when it could not make it).
TFileWrite WritePrivateFile(const QString &AFileName,
                            const std::function<bool(QIODevice &)> &AWrite);
