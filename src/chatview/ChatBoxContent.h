// The attachments of a message (pictures, files, offline and shared files, voice clips) as
// parts that the conversation page draws: which element, in which state, with which links.
// The page finds each part's code in the message text and draws the part in its place.
#pragma once

#include <QJsonArray>
#include <QString>

#include <functional>

// The pictures the parts show, from the view's picture files.
struct TChatBoxPictures {
    QString Waiting_Image;
    QString Sound_Static;
    QString State_Warning;
    // The page address of the icon of a file's type; without it cards show the extension.
    std::function<QString(const QString &AFileName)> ExtIconUrl;
};

// The shown size of a picture: its own, at most 250 wide, the height scaled with it. False
// when the file is no readable picture.
bool GetBestImgShowSize(const QString &AFileName, int &AWidth, int &AHeight);

// One part per line of the element list (code, "|", local file, and in history an optional
// status). AReceived: the message came from someone else; AHistory: the history-list
// forms. Mentions are left to the page; lines it cannot read give no part. AContent is the
// message text, where a transfer record without its file finds its values.
QJsonArray SuperObjectParts(const QString &AContent, const QString &ASuperObjects,
                            const QString &AMsgId, bool AReceived, bool AHistory,
                            const TChatBoxPictures &APictures);
