// The resource pack and the resource manager: everything the windows draw with that does not
// depend on the skin (tray icons, status marks, default faces, toolbar and menu icons,
// emotions, files the conversation view shows by name), plus the toolkit's shared start-up
// values and its exception-logging entry.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TBitDocument;
class QIODevice;

// The application root (the user's data folder, with a trailing separator): where the
// emotions and the conversation-view files are extracted.
QString GetUIAppRootDir();

// The installed pack: "Resource.dat" beside the program, else in ../share/tolva/ beside it.
QString ResourcePackFileName();

using TUIExceptionHook =
    std::function<void(const QString &AError, const QString &AModule, const QString &AUnit,
                       const QString &AMethod, const QString &APosition)>;
// Unset by default: the toolkit's exceptions then end in LogUIException.
extern TUIExceptionHook UIExceptionHook;
void LogUIException(const QString &AError, const QString &AModule, const QString &AUnit,
                    const QString &AMethod, const QString &APosition = QString());

// The highest device pixel ratio of the screens (1 without a GUI application): the ratio the
// pack's pictures are loaded at, so that a 2x screen draws them at its own pixels.
qreal ScreenPixelRatio();

// "Name.png" -> "Name@2x.png": where the pack keeps the double-density form of a picture.
QString DoubleDensityName(const QString &AName);

// The pack key: GUID-form text whose first sixteen characters make the AES-128 key; empty
// means the pack is not enciphered. The program start sets it (the default is ours).
QString DefaultResourcePackKey();
extern QString ResourcePackKey;
// The pack's cipher: AES-128 in ECB mode over the whole document with the key text's rule.
// Deciphering raises Exception when the length is not a whole number of blocks.
QByteArray EncipherResourcePack(QByteArray APlain, const QString &AKey);
QByteArray DecipherResourcePack(QByteArray ACipher, const QString &AKey);

struct TUIFontCandidate {
    QString Name;
    qint32 Size = 0;
};
// The interface-font candidates in order of preference; the skin manager takes the first
// installed family with its size.
extern std::array<TUIFontCandidate, 4> UIFontCandidates;
// The candidates the program start sets on Linux.
std::array<TUIFontCandidate, 4> LinuxUIFontCandidates();

// An icon or cursor file of the pack, kept as its bytes: a QIcon needs a GUI application,
// the bytes do not.
class TResourceIcon {
public:
    bool IsEmpty() const { return FData.isEmpty(); }
    const QByteArray &Data() const { return FData; }
    void SetData(const QByteArray &AData) { FData = AData; }
    // Every size the file holds (a GUI application must exist).
    QIcon ToIcon() const;
    // The first image of the file (the 1x size in our pack).
    QImage FirstImage() const;
    // The image ARatio times as large as the first; null when the file holds none.
    QImage ImageAtRatio(int ARatio) const;

private:
    QByteArray FData;
};

// Reads the pack and answers named look-ups. Names are paths of names below the root,
// separated by "\" (or "/").
class TResourceFile {
public:
    TResourceFile();
    ~TResourceFile();
    TResourceFile(const TResourceFile &) = delete;
    TResourceFile &operator=(const TResourceFile &) = delete;

    // Deciphers (when ResourcePackKey is set) and parses the file; false on any failure,
    // the previous content then kept.
    bool LoadFile(const QString &AFileName);
    // The same over the bytes of a pack.
    bool LoadBytes(QByteArray ABytes);
    const QString &FileName() const { return FFileName; }

    bool GetStringByName(const QString &AName, QString &AValue, const QString &ADefault) const;
    bool GetInt32ByName(const QString &AName, qint32 &AValue, qint32 ADefault) const;
    // Writes the resource's bytes at the device's position, then seeks to 0.
    bool GetStreamByName(const QString &AName, QIODevice &AStream) const;
    QByteArray GetBytesByName(const QString &AName) const;
    // The decoded image, shared through a cache looked up without regard to case; an image
    // without alpha comes back as 32-bit ARGB. Null when missing or undecodable. Callers
    // must not alter it (QImage detaches on write, so an alteration stays their own).
    QImage GetImageByName(const QString &AName);
    // The picture for a screen of that device pixel ratio: above 1, its double-density form
    // marked with ratio 2 (an icon file's larger size, a "Name@2x.ext" entry) when the pack
    // holds one, so that painters draw it at device pixels in its logical size; else the
    // picture itself. Cached as above.
    QImage GetImageByName(const QString &AName, qreal ARatio);
    // Loads an icon or cursor resource into AIcon; untouched when missing. Not cached.
    bool GetImageByName(const QString &AName, TResourceIcon &AIcon) const;

private:
    std::unique_ptr<TBitDocument> FSkinDoc;
    QString FFileName;
    QHash<QString, QImage> FResourceImageList;
};

class TEmotionItem {
public:
    const QString &EmotionCode() const { return FEmotionCode; }
    const QString &EmotionName() const { return FEmotionName; }
    // At the screens' device pixel ratio: drawn at its logical size (deviceIndependentSize).
    const QImage &EmotionImage() const { return FEmotionImage; }
    qint32 EmotionIndex() const { return FEmotionIndex; }
    const QString &EmotionFile() const { return FEmotionFile; }
    // The double-density drawing of the file ("Name@2x.gif" beside it), for a 2x screen to
    // show at the same logical size; empty when the pack holds none or the user replaced the
    // file (a replaced picture is shown as it is, never the pack's drawing of the old one).
    const QString &EmotionFile2x() const { return FEmotionFile2x; }

private:
    friend class TResourceManager;
    QString FEmotionCode;
    QString FEmotionName;
    QImage FEmotionImage;
    qint32 FEmotionIndex = 0;
    QString FEmotionFile;
    QString FEmotionFile2x;
};

// Full paths of the files extracted for the conversation view.
class TWebBrowserImageFiles {
public:
    QString Waiting_Image() const { return FWaiting_Image; }
    QString Waiting_File() const { return FWaiting_File; }
    QString WarningImage() const { return FWarningImage; }
    QString ShakeWindowImage() const { return FShakeWindowImage; }
    QString State_OK() const { return FState_OK; }
    QString State_Warning() const { return FState_Warning; }
    QString Sound_Static() const { return FSound_Static; }
    QString Sound_Play() const { return FSound_Play; }
    QString Cursor_132() const { return FCursor_132; }
    QString Cursor_133() const { return FCursor_133; }
    QString MyComputer() const { return FMyComputer; }
    QString MyDevice_large() const { return FMyDevice_large; }
    QString MyDevice() const { return FMyDevice; }
    QString Man_Large() const { return FMan_Large; }
    QString Women_Large() const { return FWomen_Large; }
    QString CloseBottonNotice() const { return FCloseBottonNotice; }
    QString FocusCloseBottonNotice() const { return FFocusCloseBottonNotice; }

private:
    friend class TResourceManager;
    QString FWaiting_Image, FWaiting_File, FWarningImage, FShakeWindowImage, FState_OK,
        FState_Warning, FSound_Static, FSound_Play, FCursor_132, FCursor_133, FMyComputer,
        FMyDevice_large, FMyDevice, FMan_Large, FWomen_Large, FCloseBottonNotice,
        FFocusCloseBottonNotice;
};

class TResourceManager {
public:
    TResourceManager();
    ~TResourceManager();
    TResourceManager(const TResourceManager &) = delete;
    TResourceManager &operator=(const TResourceManager &) = delete;

    // Loads the pack and the fixed images, extracts the emotions and the conversation-view
    // files (never over files already there). False when the pack cannot be read or the
    // emotion lists do not match; what was loaded before stays.
    bool Init(const QString &APackFileName = ResourcePackFileName());

    // The picture at the screens' device pixel ratio (see TResourceFile::GetImageByName):
    // its logical size is deviceIndependentSize(), not size().
    QImage GetImageByName(const QString &AName)
    {
        return FResourceFile->GetImageByName(AName, ScreenPixelRatio());
    }
    // The same for a screen of that ratio (a window knows the screen it is on).
    QImage GetImageByName(const QString &AName, qreal ARatio)
    {
        return FResourceFile->GetImageByName(AName, ARatio);
    }
    bool GetImageByName(const QString &AName, TResourceIcon &AIcon) const
    {
        return FResourceFile->GetImageByName(AName, AIcon);
    }
    bool GetImageByName(const QString &AName, QIcon &AIcon) const;
    bool GetInt32ByName(const QString &AName, qint32 &AValue, qint32 ADefault) const
    {
        return FResourceFile->GetInt32ByName(AName, AValue, ADefault);
    }
    // The desktop's icon for the file's type (by its name, or by its content when the name
    // tells nothing); the UI thread of a GUI application only.
    bool GetExtIconFile(const QString &AFileName, QIcon &AIcon) const;
    // That icon drawn 48 pixels square at the screens' ratio (its logical size is
    // deviceIndependentSize()), made once per type and kept in memory; null when the theme
    // has none. The UI thread only.
    QImage GetExtIconImage(const QString &AFileName);
    // The name of the file's type, which the icons are kept by. Any thread.
    static QString FileTypeName(const QString &AFileName);

    const TResourceIcon &TrayIcon_Online() const { return FTrayIcon_Online; }
    const TResourceIcon &TrayIcon_Leave() const { return FTrayIcon_Leave; }
    const TResourceIcon &TrayIcon_Busy() const { return FTrayIcon_Busy; }
    const TResourceIcon &TrayIcon_Quiet() const { return FTrayIcon_Quiet; }
    const TResourceIcon &TrayIcon_Hide() const { return FTrayIcon_Hide; }
    const TResourceIcon &TrayIcon_Offline() const { return FTrayIcon_Offline; }
    const TResourceIcon &TrayIcon_SystemMessage() const { return FTrayIcon_SystemMessage; }
    const TResourceIcon &TrayIcon_GroupMessage() const { return FTrayIcon_GroupMessage; }
    const TResourceIcon &TrayIcon_RoomMessage() const { return FTrayIcon_RoomMessage; }

    const QImage &LoginStatus_Online() const { return FLoginStatus_Online; }
    const QImage &LoginStatus_Leave() const { return FLoginStatus_Leave; }
    const QImage &LoginStatus_Busy() const { return FLoginStatus_Busy; }
    const QImage &LoginStatus_Quiet() const { return FLoginStatus_Quiet; }
    const QImage &LoginStatus_Hide() const { return FLoginStatus_Hide; }
    const QImage &LoginStatus_Offline() const { return FLoginStatus_Offline; }
    const QImage &SystemMessageImage() const { return FSystemMessageImage; }

    const QImage &Man_Small() const { return FMan_Small; }
    const QImage &Man_Small_Gray() const { return FMan_Small_Gray; }
    const QImage &Man_Large() const { return FMan_Large; }
    const QImage &Man_Large_Gray() const { return FMan_Large_Gray; }
    const QImage &Man_Super() const { return FMan_Super; }
    const QImage &Man_Super_Gray() const { return FMan_Super_Gray; }
    const QImage &Women_Small() const { return FWomen_Small; }
    const QImage &Women_Small_Gray() const { return FWomen_Small_Gray; }
    const QImage &Women_Large() const { return FWomen_Large; }
    const QImage &Women_Large_Gray() const { return FWomen_Large_Gray; }
    const QImage &Women_Super() const { return FWomen_Super; }
    const QImage &Women_Super_Gray() const { return FWomen_Super_Gray; }
    // Spelled as the windows know them.
    const QImage &Client_Andorid_small() const { return FClient_Android_small; }
    const QImage &Client_IOS_small() const { return FClient_IOS_small; }
    const QImage &Client_Andorid_large() const { return FClient_Android_large; }
    const QImage &Client_IOS_large() const { return FClient_IOS_large; }
    const QImage &Client_Andorid_super() const { return FClient_Android_super; }
    const QImage &Client_IOS_super() const { return FClient_IOS_super; }
    const QImage &DeaultPhoto_Man() const { return FDeaultPhoto_Man; }
    const QImage &DeaultPhoto_Women() const { return FDeaultPhoto_Women; }
    const QImage &Group_Small() const { return FGroup_Small; }
    const QImage &Group_Large() const { return FGroup_Large; }
    const QImage &Group_Super() const { return FGroup_Super; }
    const QImage &Room_Small() const { return FRoom_Small; }
    const QImage &Room_Large() const { return FRoom_Large; }
    const QImage &Room_Super() const { return FRoom_Super; }
    const QImage &WebApp_Small() const { return FWebApp_Small; }
    const QImage &WebApp_Large() const { return FWebApp_Large; }

    const std::vector<TEmotionItem> &Emotions() const { return FEmotions; }
    const TWebBrowserImageFiles &WebBrowserImageFiles() const { return FWebBrowserImageFiles; }

private:
    bool LoadEmotions(const QString &ARootDir);
    void ExtractWebBrowserFiles(const QString &ARootDir);
    // Writes the resource to the file unless the file exists; failures are ignored.
    void ExtractResource(const QString &AResourceName, const QString &AFileName) const;

    std::unique_ptr<TResourceFile> FResourceFile;
    TResourceIcon FTrayIcon_Online, FTrayIcon_Leave, FTrayIcon_Busy, FTrayIcon_Quiet,
        FTrayIcon_Hide, FTrayIcon_Offline, FTrayIcon_SystemMessage, FTrayIcon_GroupMessage,
        FTrayIcon_RoomMessage;
    QImage FLoginStatus_Online, FLoginStatus_Leave, FLoginStatus_Busy, FLoginStatus_Quiet,
        FLoginStatus_Hide, FLoginStatus_Offline, FSystemMessageImage;
    QImage FMan_Small, FMan_Small_Gray, FMan_Large, FMan_Large_Gray, FMan_Super, FMan_Super_Gray,
        FWomen_Small, FWomen_Small_Gray, FWomen_Large, FWomen_Large_Gray, FWomen_Super,
        FWomen_Super_Gray;
    QImage FClient_Android_small, FClient_IOS_small, FClient_Android_large, FClient_IOS_large,
        FClient_Android_super, FClient_IOS_super;
    QImage FDeaultPhoto_Man, FDeaultPhoto_Women;
    QImage FGroup_Small, FGroup_Large, FGroup_Super, FRoom_Small, FRoom_Large, FRoom_Super,
        FWebApp_Small, FWebApp_Large;
    std::vector<TEmotionItem> FEmotions;
    TWebBrowserImageFiles FWebBrowserImageFiles;
    // The file-type icons made so far, by type and screen ratio.
    QHash<QString, QImage> FExtIcons;
};

// The one resource manager of the process.
extern TResourceManager *ResourceManager;

// VCL comma text: items separated by commas, or by blanks outside double quotes; an item
// may be quoted with double quotes (two quotes inside stand for one).
QStringList SplitCommaText(const QString &AText);
