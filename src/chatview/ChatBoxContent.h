// The attachments of a message (pictures, files, offline and shared files, voice clips) as
// parts that the conversation page draws: which element, in which state, with which links.
// The page finds each part's code in the message text and draws the part in its place.
#pragma once

#include <QJsonArray>
#include <QString>

// The pictures the parts show, from the view's picture files.
struct TChatBoxPictures {
    QString Waiting_Image;
    QString Sound_Static;
    QString State_Warning;
};

// The shown size of a picture: its own, at most 250 wide, the height scaled with it. False
// when the file is no readable picture.
bool GetBestImgShowSize(const QString &AFileName, int &AWidth, int &AHeight);

// One part per line of the element list (code, "|", local file, and in history an optional
// status). AReceived: the message came from someone else; AHistory: the history-list
// forms. Mentions are left to the page; lines it cannot read give no part.
QJsonArray SuperObjectParts(const QString &ASuperObjects, const QString &AMsgId, bool AReceived,
                            bool AHistory, const TChatBoxPictures &APictures);
