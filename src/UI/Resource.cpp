#include "UI/Resource.h"

#include "UI/SkinHelper.h"
#include "core/AES.h"
#include "core/AppPaths.h"
#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/SafePath.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStandardPaths>

TUIExceptionHook UIExceptionHook;
QString ResourcePackKey = DefaultResourcePackKey();
std::array<TUIFontCandidate, 4> UIFontCandidates = {{
    {QStringLiteral("微软雅黑"), 12},
    {QStringLiteral("Tahoma"), 11},
    {QStringLiteral("黑体"), 12},
    {QStringLiteral("宋体"), 11},
}};

namespace {

const TLogScope ResourceLog{LogUIException, "Common.bpl", "RyCommon_Resource", ""};

std::unique_ptr<TResourceManager> theResourceManager = std::make_unique<TResourceManager>();

QString ExtractFolder(const QString &ARootDir, const char *AName)
{
    const QString folder = ARootDir + QStringLiteral("Images/") + QLatin1String(AName) + u'/';
    ForcePrivateDirectories(folder);
    return folder;
}

} // namespace

TResourceManager *ResourceManager = theResourceManager.get();

QString GetUIAppRootDir()
{
    return AppPaths::Root();
}

qreal ScreenPixelRatio()
{
    const auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

QString DoubleDensityName(const QString &AName)
{
    const qsizetype dot = AName.lastIndexOf(u'.');
    return dot < 0 ? AName + QStringLiteral("@2x")
                   : AName.left(dot) + QStringLiteral("@2x") + AName.mid(dot);
}

QString ResourcePackFileName()
{
    return AppPaths::Shipped(QStringLiteral("Resource.dat"));
}

void LogUIException(const QString &AError, const QString &AModule, const QString &AUnit,
                    const QString &AMethod, const QString &APosition)
{
    if (UIExceptionHook)
        UIExceptionHook(AError, AModule, AUnit, AMethod, APosition);
}

QByteArray EncipherResourcePack(QByteArray APlain, const QString &AKey)
{
    QBuffer source(&APlain);
    source.open(QIODevice::ReadOnly);
    QByteArray cipher;
    QBuffer dest(&cipher);
    dest.open(QIODevice::WriteOnly);
    EncryptStreamECB128(source, 0, AESKeyFromText(AKey), dest);
    return cipher;
}

QByteArray DecipherResourcePack(QByteArray ACipher, const QString &AKey)
{
    QBuffer source(&ACipher);
    source.open(QIODevice::ReadOnly);
    QByteArray plain;
    QBuffer dest(&plain);
    dest.open(QIODevice::WriteOnly);
    AESDecryptStream(source, dest, AKey);
    return plain;
}

QString DefaultResourcePackKey()
{
    return QStringLiteral("B1E70C42-9A3D-4F8E-8C27-5D0F6A19E4B3");
}

std::array<TUIFontCandidate, 4> LinuxUIFontCandidates()
{
    // Pixel sizes: the toolkit draws with the size as the em size in pixels, so 12 gives
    // the dense lists the windows are laid out for.
    return {{
        {QStringLiteral("Noto Sans CJK SC"), 12},
        {QStringLiteral("Noto Sans"), 12},
        {QStringLiteral("DejaVu Sans"), 11},
        {QStringLiteral("WenQuanYi Micro Hei"), 12},
    }};
}

QStringList SplitCommaText(const QString &AText)
{
    QStringList items;
    qsizetype i = 0;
    const qsizetype n = AText.size();
    auto skipBlanks = [&] {
        while (i < n && AText.at(i) <= u' ')
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (AText.at(i) == u'"') {
            ++i;
            while (i < n) {
                if (AText.at(i) == u'"') {
                    if (i + 1 < n && AText.at(i + 1) == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText.at(i++);
            }
        } else {
            while (i < n && AText.at(i) > u' ' && AText.at(i) != u',')
                item += AText.at(i++);
        }
        items << item;
        skipBlanks();
        if (i < n && AText.at(i) == u',') {
            ++i;
            skipBlanks();
            // A comma at the very end still closes an (empty) item.
            if (i == n)
                items << QString();
        }
    }
    return items;
}

// ---- TResourceIcon ----------------------------------------------------------------------

QIcon TResourceIcon::ToIcon() const
{
    QIcon icon;
    QBuffer buffer;
    buffer.setData(FData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    do {
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    } while (reader.jumpToNextImage());
    return icon;
}

QImage TResourceIcon::FirstImage() const
{
    QImage image = QImage::fromData(FData);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

QImage TResourceIcon::ImageAtRatio(int ARatio) const
{
    QBuffer buffer;
    buffer.setData(FData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QImage first = reader.read();
    if (first.isNull() || ARatio <= 1)
        return first.isNull() ? first : first.convertToFormat(QImage::Format_ARGB32);
    while (reader.jumpToNextImage()) {
        const QImage image = reader.read();
        if (image.width() == first.width() * ARatio && image.height() == first.height() * ARatio)
            return image.convertToFormat(QImage::Format_ARGB32);
    }
    return QImage();
}

// ---- TResourceFile ----------------------------------------------------------------------

TResourceFile::TResourceFile() : FSkinDoc(std::make_unique<TBitDocument>()) {}

TResourceFile::~TResourceFile() = default;

bool TResourceFile::LoadFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly) || !LoadBytes(file.readAll()))
        return false;
    FFileName = AFileName;
    return true;
}

bool TResourceFile::LoadBytes(QByteArray ABytes)
{
    return ResourceLog.Guard("TResourceFile.LoadFile", false, [&] {
        if (!ResourcePackKey.isEmpty()) {
            if (ABytes.size() % 16 != 0)
                return false;
            ABytes = DecipherResourcePack(ABytes, ResourcePackKey);
        }
        auto document = std::make_unique<TBitDocument>();
        document->LoadFromBytes(ABytes);
        FSkinDoc = std::move(document);
        FResourceImageList.clear();
        return true;
    });
}

bool TResourceFile::GetStringByName(const QString &AName, QString &AValue,
                                    const QString &ADefault) const
{
    TBitNode *node = FSkinDoc->FindNode(AName);
    if (!node || node->NodeType() != bntString) {
        AValue = ADefault;
        return false;
    }
    AValue = node->AsString()->Value();
    return true;
}

bool TResourceFile::GetInt32ByName(const QString &AName, qint32 &AValue, qint32 ADefault) const
{
    TBitNode *node = FSkinDoc->FindNode(AName);
    if (!node) {
        AValue = ADefault;
        return false;
    }
    AValue = node->ReadInt32();
    return true;
}

QByteArray TResourceFile::GetBytesByName(const QString &AName) const
{
    TBitNode *node = FSkinDoc->FindNode(AName);
    if (!node || node->NodeType() == bntDirectory)
        return QByteArray();
    QByteArray bytes(node->DataSize(), '\0');
    node->ReadValue(bytes.data());
    return bytes;
}

bool TResourceFile::GetStreamByName(const QString &AName, QIODevice &AStream) const
{
    TBitNode *node = FSkinDoc->FindNode(AName);
    if (!node)
        return false;
    AStream.write(GetBytesByName(AName));
    AStream.seek(0);
    return true;
}

QImage TResourceFile::GetImageByName(const QString &AName)
{
    const QString key = AName.toLower();
    const auto cached = FResourceImageList.constFind(key);
    if (cached != FResourceImageList.constEnd())
        return cached.value();
    if (!FSkinDoc->FindNode(AName))
        return QImage();
    const QImage image = TSkinHelper::CreateBitmapFromBytes(GetBytesByName(AName));
    FResourceImageList.insert(key, image);
    return image;
}

QImage TResourceFile::GetImageByName(const QString &AName, qreal ARatio)
{
    if (ARatio <= 1)
        return GetImageByName(AName);
    const QString twice = DoubleDensityName(AName);
    const QString key = twice.toLower();
    const auto cached = FResourceImageList.constFind(key);
    if (cached != FResourceImageList.constEnd())
        return cached.value();
    QImage image;
    if (FSkinDoc->FindNode(twice)) {
        image = TSkinHelper::CreateBitmapFromBytes(GetBytesByName(twice));
    } else if (AName.endsWith(QStringLiteral(".ico"), Qt::CaseInsensitive)
               && FSkinDoc->FindNode(AName)) {
        // An icon file carries both sizes: the one twice as wide as its first.
        TResourceIcon icon;
        icon.SetData(GetBytesByName(AName));
        image = icon.ImageAtRatio(2);
    }
    if (image.isNull())
        return GetImageByName(AName);
    image.setDevicePixelRatio(2);
    FResourceImageList.insert(key, image);
    return image;
}

bool TResourceFile::GetImageByName(const QString &AName, TResourceIcon &AIcon) const
{
    if (!FSkinDoc->FindNode(AName))
        return false;
    AIcon.SetData(GetBytesByName(AName));
    return true;
}

// ---- TResourceManager -------------------------------------------------------------------

TResourceManager::TResourceManager() : FResourceFile(std::make_unique<TResourceFile>()) {}

TResourceManager::~TResourceManager() = default;

bool TResourceManager::Init(const QString &APackFileName)
{
    if (!FResourceFile->LoadFile(APackFileName))
        return false;

    const struct {
        TResourceIcon *Field;
        const char *Name;
    } trayIcons[] = {
        {&FTrayIcon_Online, "TrayIcon\\Online.ico"},
        {&FTrayIcon_Leave, "TrayIcon\\Leave.ico"},
        {&FTrayIcon_Busy, "TrayIcon\\Busy.ico"},
        {&FTrayIcon_Quiet, "TrayIcon\\Quiet.ico"},
        {&FTrayIcon_Hide, "TrayIcon\\Hide.ico"},
        {&FTrayIcon_Offline, "TrayIcon\\Offline.ico"},
        {&FTrayIcon_SystemMessage, "TrayIcon\\SystemMessage.ico"},
        {&FTrayIcon_GroupMessage, "TrayIcon\\GroupMessage.ico"},
        {&FTrayIcon_RoomMessage, "TrayIcon\\RoomMessage.ico"},
    };
    for (const auto &icon : trayIcons)
        FResourceFile->GetImageByName(QLatin1String(icon.Name), *icon.Field);

    const struct {
        QImage *Field;
        const char *Name;
    } bitmaps[] = {
        {&FLoginStatus_Online, "LoginStatus\\png\\Online.png"},
        {&FLoginStatus_Leave, "LoginStatus\\png\\Leave.png"},
        {&FLoginStatus_Busy, "LoginStatus\\png\\Busy.png"},
        {&FLoginStatus_Quiet, "LoginStatus\\png\\Quiet.png"},
        {&FLoginStatus_Hide, "LoginStatus\\png\\Hide.png"},
        {&FLoginStatus_Offline, "LoginStatus\\png\\Offline.png"},
        {&FMan_Small, "DefaultFaces\\man_small.png"},
        {&FMan_Small_Gray, "DefaultFaces\\man_small_gray.png"},
        {&FMan_Large, "DefaultFaces\\man_large.png"},
        {&FMan_Large_Gray, "DefaultFaces\\man_large_gray.png"},
        {&FMan_Super, "DefaultFaces\\man_super.png"},
        {&FMan_Super_Gray, "DefaultFaces\\man_super_gray.png"},
        {&FWomen_Small, "DefaultFaces\\women_small.png"},
        {&FWomen_Small_Gray, "DefaultFaces\\women_small_gray.png"},
        {&FWomen_Large, "DefaultFaces\\women_large.png"},
        {&FWomen_Large_Gray, "DefaultFaces\\women_large_gray.png"},
        {&FWomen_Super, "DefaultFaces\\women_super.png"},
        {&FWomen_Super_Gray, "DefaultFaces\\women_super_gray.png"},
        {&FClient_Android_small, "DefaultFaces\\Client_Android_small.bmp"},
        {&FClient_IOS_small, "DefaultFaces\\Client_IOS_small.bmp"},
        {&FClient_Android_large, "DefaultFaces\\Client_Android_large.bmp"},
        {&FClient_IOS_large, "DefaultFaces\\Client_IOS_large.bmp"},
        {&FClient_Android_super, "DefaultFaces\\Client_Android_super.bmp"},
        {&FClient_IOS_super, "DefaultFaces\\Client_IOS_super.bmp"},
        {&FDeaultPhoto_Man, "DefaultPhotos\\man.png"},
        {&FDeaultPhoto_Women, "DefaultPhotos\\women.png"},
        {&FGroup_Small, "GroupImages\\group_small.png"},
        {&FGroup_Large, "GroupImages\\group_large.png"},
        {&FGroup_Super, "GroupImages\\group_super.png"},
        {&FRoom_Small, "RoomImages\\room_small.png"},
        {&FRoom_Large, "RoomImages\\room_large.png"},
        {&FRoom_Super, "RoomImages\\room_super.png"},
        {&FWebApp_Small, "WebAppImages\\webapp_small.png"},
        {&FWebApp_Large, "WebAppImages\\webapp_large.png"},
    };
    for (const auto &bitmap : bitmaps) {
        *bitmap.Field = GetImageByName(QLatin1String(bitmap.Name));
        // The status marks come first; the system-message image follows them.
        if (bitmap.Field == &FLoginStatus_Offline)
            FSystemMessageImage = GetImageByName(QStringLiteral("TrayIcon\\SystemMessage.ico"));
    }

    const QString root = GetUIAppRootDir();
    if (!LoadEmotions(root))
        return false;
    ExtractWebBrowserFiles(root);
    ExtractResource(QStringLiteral("LoginForm\\loading.gif"),
                    ExtractFolder(root, "Loading") + QStringLiteral("loading.gif"));
    return true;
}

bool TResourceManager::LoadEmotions(const QString &ARootDir)
{
    const QString folder = ExtractFolder(ARootDir, "Emotions");
    QString codesText, namesText;
    FResourceFile->GetStringByName(QStringLiteral("BaseChatForm\\Emotions\\Codes"), codesText,
                                   QString());
    FResourceFile->GetStringByName(QStringLiteral("BaseChatForm\\Emotions\\Names"), namesText,
                                   QString());
    const QStringList codes = SplitCommaText(codesText);
    const QStringList names = SplitCommaText(namesText);
    FEmotions.clear();
    for (int i = 0; i < codes.size(); ++i) {
        if (i >= names.size())
            return false;
        TEmotionItem item;
        item.FEmotionCode = codes.at(i);
        item.FEmotionName = names.at(i);
        item.FEmotionIndex = i;
        QString bare = codes.at(i);
        bare.remove(QStringLiteral("[EM]"), Qt::CaseInsensitive);
        bare.remove(QStringLiteral("[/EM]"), Qt::CaseInsensitive);
        // The code comes from the pack, a file the user may replace: it becomes a file name
        // only when it stays inside the emotions folder.
        item.FEmotionFile = ResolveSafePath(folder, bare + QStringLiteral(".gif"));
        if (item.FEmotionFile.isEmpty()) {
            FEmotions.push_back(item);
            continue;
        }
        const QString resource =
            QStringLiteral("BaseChatForm\\Emotions\\") + bare + QStringLiteral(".gif");
        ExtractResource(resource, item.FEmotionFile);
        // The windows show the file the conversation view shows; while it is the pack's own
        // picture, in the pack's form for the screen (its 2x drawing on a 2x screen).
        item.FEmotionImage = QImage(item.FEmotionFile);
        QFile file(item.FEmotionFile);
        const bool packOwn = !item.FEmotionImage.isNull() && file.open(QIODevice::ReadOnly)
                             && file.readAll() == FResourceFile->GetBytesByName(resource);
        if (packOwn && ScreenPixelRatio() > 1)
            item.FEmotionImage = GetImageByName(resource);
        // The 2x drawing goes beside the file, for the conversation page and the input box;
        // a copy left from an earlier pack is written anew so that it matches this one.
        const QByteArray twice = FResourceFile->GetBytesByName(DoubleDensityName(resource));
        if (packOwn && !twice.isEmpty()) {
            const QString twin = DoubleDensityName(item.FEmotionFile);
            QFile twinFile(twin);
            if (twinFile.open(QIODevice::ReadOnly) && twinFile.readAll() == twice) {
                item.FEmotionFile2x = twin;
            } else {
                twinFile.close();
                if (WriteWholeFile(twin, twice, TFileAccess::Kept))
                    item.FEmotionFile2x = twin;
            }
        }
        FEmotions.push_back(item);
    }
    return true;
}

void TResourceManager::ExtractWebBrowserFiles(const QString &ARootDir)
{
    const QString folder = ExtractFolder(ARootDir, "WebBrowser");
    TWebBrowserImageFiles &f = FWebBrowserImageFiles;
    const struct {
        QString *Property;
        const char *Resource;
        const char *File;
    } rows[] = {
        {&f.FWaiting_Image, "BaseChatForm\\ChatBox\\Waiting_Image.gif", "Waiting_Image.gif"},
        {&f.FWaiting_File, "BaseChatForm\\ChatBox\\Waiting_File.gif", "Waiting_File.gif"},
        {&f.FWarningImage, "BaseChatForm\\ChatBox\\Warning.gif", "Warning.gif"},
        {&f.FState_OK, "BaseChatForm\\ChatBox\\state_ok.gif", "state_ok.gif"},
        {&f.FState_Warning, "BaseChatForm\\ChatBox\\state_warning.gif", "state_warning.gif"},
        {&f.FShakeWindowImage, "BaseChatForm\\InputToolBar\\ShakeWindow.ico", "ShakeWindow.ico"},
        {nullptr, "WebBrowser\\Loading.gif", "Loading.gif"},
        {&f.FSound_Static, "BaseChatForm\\ChatBox\\Sound_Static.png", "Sound_Static.png"},
        {&f.FSound_Play, "BaseChatForm\\ChatBox\\Sound_Play.gif", "Sound_Play.gif"},
        {&f.FCursor_132, "ImageView\\132.cur", "132.cur"},
        {&f.FCursor_133, "ImageView\\133.cur", "133.cur"},
        {&f.FMyComputer, "DefaultFaces\\MyComputer.png", "MyComputer.png"},
        {&f.FMyDevice_large, "DefaultFaces\\MyDevice_large.png", "MyDevice_large.png"},
        // The contacts list and the chat name this file "myDevice.png"; the letter case
        // matters on this file system.
        {&f.FMyDevice, "DefaultFaces\\MyDevice.png", "myDevice.png"},
        {&f.FMan_Large, "DefaultFaces\\man_large.png", "man_large.png"},
        {&f.FWomen_Large, "DefaultFaces\\women_large.png", "women_large.png"},
        {&f.FCloseBottonNotice, "LoginStatus\\png\\Offline.png", "Offline.png"},
        {&f.FFocusCloseBottonNotice, "LoginStatus\\png\\FocusClose.png", "FocusClose.png"},
    };
    for (const auto &row : rows) {
        const QString file = folder + QLatin1String(row.File);
        if (row.Property)
            *row.Property = file;
        ExtractResource(QLatin1String(row.Resource), file);
        // The 2x drawing beside it ("Name@2x.ext"), which a 2x screen's page shows instead.
        const QString twice = DoubleDensityName(QLatin1String(row.Resource));
        if (!FResourceFile->GetBytesByName(twice).isEmpty())
            ExtractResource(twice, DoubleDensityName(file));
    }
}

void TResourceManager::ExtractResource(const QString &AResourceName,
                                       const QString &AFileName) const
{
    if (QFileInfo::exists(AFileName))
        return;
    // Whole or not at all: a file cut short would be taken as extracted at every start.
    if (const TFileWrite written = WriteWholeFile(
            AFileName, FResourceFile->GetBytesByName(AResourceName), TFileAccess::Kept);
        !written)
        ResourceLog.LogText(written.LogText(), "TResourceManager.ExtractResource");
}

bool TResourceManager::GetImageByName(const QString &AName, QIcon &AIcon) const
{
    TResourceIcon icon;
    if (!FResourceFile->GetImageByName(AName, icon))
        return false;
    AIcon = icon.ToIcon();
    return true;
}

namespace {

// The side of a file-type icon in logical pixels: the transfer rows and file cards draw it
// 48 x 48.
constexpr int ExtIconSide = 48;

// File-type icons come from the desktop's icon theme, with the installed Breeze theme behind
// it: a platform that names no theme, or "hicolor" (an X11 session without a desktop), has no
// file-type icons. Qt reads a theme once, at the first icon anyone looks up, and takes in the
// fallback only then; a file dialog or a style's icon looked up before would leave Breeze out
// for good. Setting the search paths drops the themes read so far, so they are read again
// with the fallback.
void PrepareFileTypeIconTheme()
{
    static const QString breeze = QStringLiteral("breeze");
    QStringList paths = QIcon::themeSearchPaths();
    const QStringList installed =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    for (const QString &folder : installed) {
        if (!paths.contains(folder) && !paths.contains(QDir::cleanPath(folder)))
            paths << folder;
    }
    bool changed = paths != QIcon::themeSearchPaths();
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeName(breeze);
        changed = true;
    } else if (QIcon::themeName() != breeze && QIcon::fallbackThemeName() != breeze) {
        QIcon::setFallbackThemeName(breeze);
        changed = true;
    }
    if (changed)
        QIcon::setThemeSearchPaths(paths);
}

// A file's type: by its name, or by its content when the name tells nothing and the file
// exists.
QMimeType FileType(const QString &AFileName)
{
    static const QMimeDatabase types;
    const QFileInfo info(AFileName);
    if (info.isDir())
        return types.mimeTypeForName(QStringLiteral("inode/directory"));
    const QMimeType byName =
        types.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    if (!byName.isDefault() || !info.isFile())
        return byName;
    return types.mimeTypeForFile(info, QMimeDatabase::MatchContent);
}

QIcon IconOfType(const QMimeType &AType)
{
    PrepareFileTypeIconTheme();
    QIcon icon = QIcon::fromTheme(AType.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(AType.genericIconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("unknown"));
    return icon;
}

} // namespace

QString TResourceManager::FileTypeName(const QString &AFileName)
{
    return FileType(AFileName).name();
}

bool TResourceManager::GetExtIconFile(const QString &AFileName, QIcon &AIcon) const
{
    AIcon = IconOfType(FileType(AFileName));
    return !AIcon.isNull();
}

QImage TResourceManager::GetExtIconImage(const QString &AFileName)
{
    const QMimeType type = FileType(AFileName);
    const qreal ratio = ScreenPixelRatio();
    const QString key = type.name() + u'@' + QString::number(ratio);
    const auto found = FExtIcons.constFind(key);
    if (found != FExtIcons.cend())
        return *found;
    const QIcon icon = IconOfType(type);
    QImage image;
    if (!icon.isNull()) {
        const int side = qRound(ExtIconSide * ratio);
        image = icon.pixmap(QSize(ExtIconSide, ExtIconSide), ratio)
                    .toImage()
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A theme without a drawing that large gives its largest; it is drawn at the size.
        if (image.size() != QSize(side, side))
            image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        image.setDevicePixelRatio(ratio);
    }
    // A type the theme has no icon for is asked once: the null image is kept as well.
    FExtIcons.insert(key, image);
    return image;
}
