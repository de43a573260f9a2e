// What the conversation view does for its link actions when no window serves them, each
// one a routine that a window's own handler may call as well. Every routine receives the
// link's ids and finds what they name through the managers and the user's own folders.
#pragma once

#include "chatview/ChatLinks.h"

#include <QStringList>

#include <functional>

class QWidget;

// The desktop services the actions use. The program start may set them; tests replace them
// to record what was asked.
struct TChatDesktop {
    // Opens a file with the desktop's handler for its type.
    std::function<bool(const QString &AFile)> OpenFile;
    // Shows a file selected in the desktop's file manager.
    std::function<bool(const QString &APath)> ShowInFolder;
    // Asks for the name to save a copy under; empty when cancelled.
    std::function<QString(QWidget *AParent, const QString &AProposed)> ChooseSaveFile;
    // Plays a wave file.
    std::function<void(const QString &AFile)> PlayClip;
    // The picture viewer on the files, showing AFiles[AIndex].
    std::function<void(const QStringList &AFiles, int AIndex)> OpenImageViewer;
    // The conversation with a user (set by the program start, which knows the windows).
    std::function<void(qint32 AUserId)> OpenChatForm;
};
TChatDesktop &ChatDesktop();

// The desktop's ways to a file through ChatDesktop(), for every window: true when the file
// opened (was shown in its folder); otherwise the person is told that no program took it and
// false is returned.
bool OpenOnDesktop(const QString &AFile);
bool ShowOnDesktop(const QString &APath);

namespace ChatLinkActions {

// The messages around one message of the history list, by the list's kind.
void LoadMessageAround(const TChatLinkArguments &AArguments);
void LoadGroupMessageAround(const TChatLinkArguments &AArguments);
void LoadRoomMessageAround(const TChatLinkArguments &AArguments);
// The picture viewer on the clicked picture, with every picture of the page that is here.
void OpenImage(const TChatLinkArguments &AArguments);
// The conversation with the member whose face was clicked.
void CellClickImage(const TChatLinkArguments &AArguments);
// Stops the upload of an own shared file of a group or room.
void CancelUpload(const TChatLinkArguments &AArguments);
// Saves a copy of the attachment's file under a name the user chooses (never over an
// existing file) and remembers it as the message's file.
void SaveFileCopy(QWidget *AParent, const TChatLinkArguments &AArguments);
// Shows the attachment's file in its folder.
void OpenFileDir(const TChatLinkArguments &AArguments);
// Opens the attachment's file, or plays its clip. A program or script is only shown in
// its folder, never started.
void OpenFile(const TChatLinkArguments &AArguments);
// Queues the download of a received file, an offered shared file, or accepts an offline file
// into the user's received-files folder.
void DownloadFile(const TChatLinkArguments &AArguments);
// Why the shared file's download could not start (signed out, a card that names no share or
// a name that cannot be a file here); empty once it is queued, its card then following it.
[[nodiscard]] QString DownloadShareFile(const TChatLinkArguments &AArguments);
void DownloadReceiveFile(QWidget *AParent, const TChatLinkArguments &AArguments);
// The file of a transfer record, opened or shown in its folder.
void OpenTransferFile(const TChatLinkArguments &AArguments);
void OpenTransferFileDir(const TChatLinkArguments &AArguments);
// A copy of the file of a transfer record under a name the user chooses (never over a file).
void SaveTransferFileCopy(QWidget *AParent, const TChatLinkArguments &AArguments);

} // namespace ChatLinkActions

// The routine above of an action; null for the actions that only the view or a window can
// serve (the menus, resending, the automatic-reply note).
using TChatLinkRoutine = void (*)(QWidget *AParent, const TChatLinkArguments &AArguments);
TChatLinkRoutine ChatLinkRoutine(TChatLinkAction AAction);
