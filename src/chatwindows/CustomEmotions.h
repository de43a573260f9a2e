// The user's own emotions: pictures kept in the folder "CustomEmotions" of the user's root,
// listed in groups in "CustomEmotions.xml" beside it (UTF-16). The list is read afresh by
// every picker and manager; adding from a conversation appends to the group "我的收藏1".
#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

struct TEmotionImage {
    // The picture's path in the user's folder, as the list names it.
    QString FileName;
    QString LastFileName;
    QString FileExt;
    // The 38 x 38 thumbnail; null when the picture cannot be decoded.
    QImage GPImage;
    // A file the user chose in the manager, copied into the folder when the manager saves.
    QString LocalFilePath;
};

struct TEmotionGroup {
    QString FGroupName;
    std::vector<std::unique_ptr<TEmotionImage>> FImageList;
};

using TEmotionGroupList = std::vector<std::unique_ptr<TEmotionGroup>>;

namespace CustomEmotions {

// The group a picture added from a conversation goes to.
QString FavouritesGroup();
// "CustomEmotions.xml" in the signed-in user's root, and the pictures' folder.
QString ListFile();
QString Folder();

// The picture as a thumbnail of at most 38 x 38 logical pixels with its aspect kept, in the
// screens' device pixels (a smaller picture keeps its size); null (and logged) when it cannot
// be decoded.
QImage BuildSmallGPImage(const QString &AFileName);
// A picture entry for a path of the folder.
std::unique_ptr<TEmotionImage> MakeImage(const QString &AFileName);

// Reads the list: groups in order, each with its pictures whose files exist ("\" and "/" both
// separate a path's parts). False when the file is missing or cannot be parsed (no groups).
bool Read(const QString &AFile, TEmotionGroupList &AGroups);
// Writes the list as UTF-16. False when it could not be written.
bool Write(const QString &AFile, const TEmotionGroupList &AGroups);

// Where a chosen picture is kept in the folder: under its own name, or under a numbered free
// name when another picture of that name is there; ATaken lists names already promised.
QString TargetFor(const QString &AChosen, const QStringList &ATaken = {});
// True when the folder (or the list of groups) holds a picture with the same content.
bool SameContentIn(const QString &AChosen, const TEmotionGroup &AGroup);
bool SameContentInFolder(const QString &AChosen);

enum TAddResult { arAdded, arExists, arFailed, arNotPicture };
// Adds a picture from a conversation to "我的收藏1": a file that does not decode is refused
// (arNotPicture); a picture of the same content is there already (arExists); else it is
// copied in (renamed when the name is taken by another picture)
// and the list saved; when saving fails the copy is removed again (arFailed).
TAddResult AddEmotion(const QString &AFileName);
// The same, telling the user the outcome.
void ShowAddEmotion(const QString &AFileName);

} // namespace CustomEmotions
