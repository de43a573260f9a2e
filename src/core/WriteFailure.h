// A file that failed to be written here: the person's words for the cause, and whether trying
// the download again makes sense. One rule for every road a file comes down by (an online
// transfer, an offline file, a shared file).
#pragma once

#include <QString>

// The person's words for a read or write that failed with AErrno: the common causes by
// name, anything else as AWhat followed by the system's text.
QString FileErrorReason(int AErrno, const QString &AWhat);

// The system's error number of a failed local write (create, write, flush, folder) says
// whether the person can remove the cause and try again: free space on a full disk, give
// back a folder's rights, bring back a folder or a disk. A name too long or a file too big
// for the disk fails the same way however often it is tried, and 0 (no local cause) is not
// a local failure at all.
bool RetryableWriteFailure(int AErrno);
