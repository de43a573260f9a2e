#include "chatwindows/CustomEmotions.h"

#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "core/Common.h"
#include "core/CurrentUser.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/PictureFile.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace CustomEmotions {

namespace {

const TLogScope kLog("CustomEmotions", "TEmotionGroup");

QString Tr(const char *AText)
{
    return QCoreApplication::translate("CustomEmotions", AText);
}

// The picture a path of the list names: the file as the path is written, "\" a character of
// its name, as this program writes the list; a list written with "\" between the parts (as
// other programs write it) is read with "/" where nothing has the path as written.
QString LocalPath(const QString &AText)
{
    if (!AText.contains(QLatin1Char('\\')) || QFileInfo::exists(AText))
        return AText;
    QString path = AText;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo::exists(path) ? path : AText;
}

QByteArray ContentHash(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

} // namespace

QString FavouritesGroup()
{
    return QStringLiteral("我的收藏1");
}

QString ListFile()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    return me ? QDir(me->GetUserPath()).filePath(QStringLiteral("CustomEmotions.xml")) : QString();
}

QString Folder()
{
    const TCurrentUser *me = GlobalClient ? GlobalClient->CurrentUser() : nullptr;
    return me ? me->GetUserPath_CustomEmotions() : QString();
}

QImage BuildSmallGPImage(const QString &AFileName)
{
    QImage source(LocalPath(AFileName));
    if (source.isNull()) {
        kLog.LogText(QStringLiteral("cannot decode ") + AFileName, "BuildSmallGPImage");
        return QImage();
    }
    constexpr int Side = 38;
    const qreal ratio = ScreenPixelRatio();
    source.setDevicePixelRatio(ratio);
    QImage small = source.convertToFormat(QImage::Format_ARGB32);
    if (source.width() > Side * ratio || source.height() > Side * ratio) {
        small =
            small.scaled(QSize(Side, Side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        small.setDevicePixelRatio(ratio);
    }
    return small;
}

std::unique_ptr<TEmotionImage> MakeImage(const QString &AFileName)
{
    auto image = std::make_unique<TEmotionImage>();
    image->FileName = AFileName;
    const QFileInfo info(LocalPath(AFileName));
    image->LastFileName = info.fileName();
    image->FileExt = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    image->GPImage = BuildSmallGPImage(AFileName);
    return image;
}

bool Read(const QString &AFile, TEmotionGroupList &AGroups)
{
    AGroups.clear();
    QFile file(AFile);
    if (AFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(file.readAll());
    TEmotionGroupList groups;
    TEmotionGroup *group = nullptr;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            if (depth == 2 && name.compare(u"EmotionGroup", Qt::CaseInsensitive) == 0) {
                auto added = std::make_unique<TEmotionGroup>();
                added->FGroupName =
                    xml.attributes().value(QStringLiteral("GroupName")).toString().trimmed();
                group = added.get();
                groups.push_back(std::move(added));
            } else if (depth == 3 && group
                       && name.compare(u"EmotionImage", Qt::CaseInsensitive) == 0) {
                const QString path = xml.readElementText().trimmed();
                --depth;
                // A picture deleted outside the program is left out.
                if (!path.isEmpty() && QFileInfo(LocalPath(path)).isFile())
                    group->FImageList.push_back(MakeImage(path));
            }
        } else if (xml.isEndElement()) {
            if (--depth == 1)
                group = nullptr;
        }
    }
    if (xml.hasError()) {
        kLog.LogText(QStringLiteral("cannot read ") + AFile + QStringLiteral(": ")
                         + xml.errorString(),
                     "LoadData");
        return false;
    }
    AGroups = std::move(groups);
    return true;
}

bool Write(const QString &AFile, const TEmotionGroupList &AGroups)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("CustomEmotions"));
    for (const auto &group : AGroups) {
        xml.writeStartElement(QStringLiteral("EmotionGroup"));
        xml.writeAttribute(QStringLiteral("GroupName"), group->FGroupName);
        for (const auto &image : group->FImageList)
            xml.writeTextElement(QStringLiteral("EmotionImage"), image->FileName);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    const QString document = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + text;
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : document) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    const TFileWrite written = WritePrivateFile(AFile, bytes);
    if (!written)
        kLog.LogText(written.LogText(), "SaveData");
    return written.Ok();
}

QString TargetFor(const QString &AChosen, const QStringList &ATaken)
{
    const QString name = QFileInfo(AChosen).fileName();
    QString target = QDir(Folder()).filePath(name);
    for (int n = 1; (QFileInfo::exists(target) && ContentHash(target) != ContentHash(AChosen))
                    || ATaken.contains(target);
         ++n)
        target = QDir(Folder()).filePath(GetNumberedFileName(name, n));
    return target;
}

bool SameContentIn(const QString &AChosen, const TEmotionGroup &AGroup)
{
    const QByteArray hash = ContentHash(AChosen);
    for (const auto &image : AGroup.FImageList) {
        const QString stored =
            image->LocalFilePath.isEmpty() ? LocalPath(image->FileName) : image->LocalFilePath;
        if (ContentHash(stored) == hash)
            return true;
    }
    return false;
}

bool SameContentInFolder(const QString &AChosen)
{
    const QByteArray hash = ContentHash(AChosen);
    const QDir folder(Folder());
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files)) {
        if (ContentHash(file.filePath()) == hash)
            return true;
    }
    return false;
}

TAddResult AddEmotion(const QString &AFileName)
{
    const QString folder = Folder();
    if (folder.isEmpty() || !QFileInfo(AFileName).isFile())
        return arFailed;
    if (!DecodePictureFile(AFileName))
        return arNotPicture;
    if (!ForcePrivateDirectories(folder))
        return arFailed;
    if (SameContentInFolder(AFileName))
        return arExists;
    const QString target = TargetFor(AFileName);
    if (const TFileWrite copied = CopyFileReplacing(AFileName, target); !copied) {
        kLog.LogText(copied.LogText(), "AddEmotion");
        return arFailed;
    }
    TEmotionGroupList groups;
    // A list that exists but cannot be read is not replaced by one holding this picture only.
    if (QFileInfo::exists(ListFile()) && !Read(ListFile(), groups)) {
        QFile::remove(target);
        return arFailed;
    }
    TEmotionGroup *favourites = nullptr;
    for (const auto &group : groups)
        if (!favourites && group->FGroupName == FavouritesGroup())
            favourites = group.get();
    if (!favourites) {
        groups.push_back(std::make_unique<TEmotionGroup>());
        favourites = groups.back().get();
        favourites->FGroupName = FavouritesGroup();
    }
    favourites->FImageList.push_back(MakeImage(target));
    if (!Write(ListFile(), groups)) {
        // No orphan: the copy goes with the failed save.
        QFile::remove(target);
        return arFailed;
    }
    return arAdded;
}

void ShowAddEmotion(const QString &AFileName)
{
    switch (AddEmotion(AFileName)) {
    case arAdded:
        RyMessageBox(Tr("添加成功！"), mbtOK, mbiOK);
        break;
    case arExists:
        RyMessageBox(Tr("已存在该表情，不能重复添加！"), mbtOK, mbiWarning);
        break;
    case arFailed:
        RyMessageBox(Tr("添加表情失败！"), mbtOK, mbiWarning);
        break;
    case arNotPicture:
        RyMessageBox(NotAPictureText({AFileName}), mbtOK, mbiWarning);
        break;
    }
}

} // namespace CustomEmotions
