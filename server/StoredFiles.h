// The files that uploads write, kept open across their blocks: opening, flushing and closing
// the file for every block of 256 KiB cost more than writing it. Writes go straight to the
// system (no buffer of our own), so a block that was answered survives the end of the server
// process. Handlers run one at a time, so the few open files need no lock of their own.
#pragma once

#include <QString>

namespace tolvaserver {
struct ServerRequest;
}

namespace tolvaserver::StoredFiles {

// Writes the bytes at the offset of the file, creating it when absent. False (with the
// reason) when the file cannot be opened or written whole.
bool WriteAt(const QString &path, qint64 offset, const char *data, qint64 size, QString *error);

// The length of the file: what it has written, or what is on disk; 0 for no file.
qint64 Size(const QString &path);

// Answers a download's request with "errorcode" 0 and the size bytes at the offset of the
// file in "blockdata", read straight into the reply. False, with nothing sent, when the file
// cannot be opened or holds fewer bytes there.
bool ReplyWithBlock(const ServerRequest &request, const QString &path, qint64 offset,
                    qint64 size);

// Closes the file, or every open file whose path begins with the text (a folder and "/"),
// before it is removed.
void Close(const QString &pathOrPrefix);

} // namespace tolvaserver::StoredFiles
