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
// Whether AName can be the name of one file that someone else named, "\" a character of it: as
// it is stored (StoredFileName drops its control characters), a plain name (no "/", not "." or
// ".."), each of whose parts between "\" is plain too, so that it names no path were "\" a
// separator ("a\b.txt" can; "..\x", "\x" and "a\" cannot). Every road a file's name comes by
// asks this of it.
bool IsFileNameOfOneFile(const QString &AName);

// Where a file that someone else named with one name is stored in AFolder: the name as
// StoredFileName makes it, "\" kept as a character of it (a name from a system where it
// separates nothing). Empty when the name holds "/", or would lead out of the folder or name
// no file were "\" a separator (ResolveReceivedPath refuses it), so that the stored name is
// safe wherever it is read.
QString ResolveReceivedName(const QString &AFolder, const QString &AName);

// Where a file or folder that someone else named is found in AFolder: a single name as
// ResolveReceivedName stores it ("\" a character of it), else a relative path as
// ResolveReceivedPath places it. The history reads its messages' files by this rule.
QString ResolveReceivedFile(const QString &AFolder, const QString &AName);

// The one rule for the name of a file this program stored (a received file above all): the
// same routines store it, find it again from a recorded path, show it live and from the
// history, and open it.
//
// The last part of a path of this system, where only "/" separates: "\" is a character of a
// name here ("/in/back\slash.txt" gives "back\slash.txt").
QString LocalFileName(const QString &APath);
// A path this program recorded below AFolder (a name, or a relative path of names, as
// ResolveReceivedName stores them), resolved as ResolveSafePath does except that only "/"
// separates: the stored "back\slash.txt" is found again, never "back/slash.txt".
QString ResolveStoredPath(const QString &AFolder, const QString &APath);
// The plain name a file that another user offered as AOfferedName (a file's name, or a path of
// the sender's system) is stored under, before any number that makes it free: its last part
// where only "/" separates, without the sender's id when AIdTail, as StoredFileName makes it.
// A name that would lead out of its folder were "\" a separator keeps only what follows its
// last "\". ResolveReceivedName then places it.
QString ReceivedFileName(const QString &AOfferedName, bool AIdTail);
// What a received program's stored name ends with, so that a click never starts it.
inline const QString RenamedProgramSuffix = QStringLiteral(".重命名");
// A stored file's name as the person is shown it, live and from the history alike: its last
// part (LocalFileName) without RenamedProgramSuffix, the name its sender gave it.
QString ShownStoredName(const QString &APath);

// Creates the folder and any missing parents, each readable by its owner only (0700). True
// when the folder exists afterwards.
bool ForcePrivateDirectories(const QString &APath);

// Replaces the file with the bytes, readable by its owner only (0600), its folder created
// private when missing. The old file stays whole until the new one is complete.
TFileWrite WritePrivateFile(const QString &AFileName, const QByteArray &ABytes);
// The same with the content written by AWrite (false when it could not make it).
TFileWrite WritePrivateFile(const QString &AFileName,
                            const std::function<bool(QIODevice &)> &AWrite);
