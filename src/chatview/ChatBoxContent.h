// The attachments of a message (pictures, files, offline and shared files, voice clips) as
// parts that the conversation page draws: which element, in which state, with which links.
// The page finds each part's code in the message text and draws the part in its place.
//
// An attachment is known to the page by its message id and its code only. Its file is
// one inside the signed-in user's own folders (chat files, received files, shared files),
// found by the program, or the file of a completed transfer as the transfer manager keeps
// it; a path written in a message is never used, and only its last part may be shown.
#pragma once

#include <QJsonArray>
#include <QString>

#include <functional>
#include <vector>

// The pictures the parts show, from the view's picture files.
struct TChatBoxPictures {
    QString Waiting_Image;
    QString Sound_Static;
    QString State_Warning;
    // The page address of the icon of a file's type; without it cards show the extension.
    std::function<QString(const QString &AFileName)> ExtIconUrl;
};

enum class TChatAttachmentKind {
    Image,
    File,
    ReceiveFile,
    ShareFile,
    Audio,
    CancelFile,
    RefuseFile,
    FileTrans
};

// One line of a message's element list, read once.
struct TChatAttachment {
    TChatAttachmentKind Kind = TChatAttachmentKind::File;
    // The element code as it stands in the message text, and its element id.
    QString Code;
    QString Id;
    // The local file inside the user's folders; empty when the line named none there.
    QString File;
    bool Present = false;
    // The status a history line keeps after the file.
    QString Status;
    // The name a stored transfer record gives its file (the last part of the path it
    // recorded), shown when the file is not found.
    QString RecordedName;
    // A refused offline file whose line names no file ("none"): the user refused it.
    bool RefusedHere = false;
};

// The kind of an element code by its tag; false for codes of no attachment kind.
bool ChatAttachmentKind(const QString &ACode, TChatAttachmentKind &AKind);

// The element list (one "code|local file[|status]" line each) as attachments; lines it
// cannot read are left out. AHistory: the history-list forms, which know more kinds.
std::vector<TChatAttachment> ParseChatAttachments(const QString &ASuperObjects, bool AHistory);

// APath when it names a place inside one of the user's own folders (no "..", no symbolic
// link out of them); an empty text otherwise.
QString UserFolderFile(const QString &APath);

// The local file of a message's attachment, found by the message id and the element code:
// the file of the transfer the message records, the file the databases stored for the
// message, or the attachment's own name in the folder of its kind. Only an existing file
// inside the user's own folders, or a transfer's own file, is returned.
QString ChatAttachmentFile(const QString &AMsgId, const QString &ACode);

// The file of a transfer the transfer manager knows: the file sent, or where a received file
// or folder was stored; empty for an unknown transfer.
QString TransferSessionFile(const QString &ATransferId);

// The existing file of the completed transfer that a stored record names
// ("[Msg_File]" transfer id "[/Msg_File]", the row written when an online file arrived or
// was sent), when the message is one between the transfer's own sender and receiver; empty
// otherwise. The path is the transfer manager's, never the record's.
QString TransferRecordFile(const QString &AMsgId, const QString &ACode);
// The file a finished download of the share the code names wrote; empty when none did.
QString ShareDownloadFile(const QString &ACode);

// The shown size of a picture: its own, at most 250 wide, the height scaled with it. False
// when the file is no readable picture.
bool GetBestImgShowSize(const QString &AFileName, int &AWidth, int &AHeight);

// The parts of a message. AReceived: the message came from someone else; AHistory: the
// history-list forms. Mentions are left to the page. AContent is the message text, where a
// transfer record without its file finds its values.
QJsonArray SuperObjectParts(const QString &AContent, const QString &ASuperObjects,
                            const QString &AMsgId, bool AReceived, bool AHistory,
                            const TChatBoxPictures &APictures);
