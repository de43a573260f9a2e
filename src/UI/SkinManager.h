// The skin manager: the installed themes (Themes.xml of the skin folder), the user's current
// theme (UserTheme.xml), the loaded style file every skinned window and control takes its
// images and numbers from, the four screen-sized backgrounds made from the current theme, the
// interface font, and the windows told of every change.
#pragma once

#include "UI/FontString.h"
#include "UI/SkinDescription.h"
#include "core/FileWrite.h"

#include <QEvent>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TBitDocument;
class TBitNode;
class TSkinManager;

// The messages a registered window receives (as a QEvent of type QEvent::User + number).
constexpr quint32 WM_CHANGESKINTHEME = 10025;
constexpr quint32 WM_CHANGESKINCOLOR = 10026;
constexpr quint32 WM_CHANGESKINBACKGROUND = 10027;
QEvent::Type SkinChangeEventType(quint32 AMessage);

// The style file of a theme: images (PNG) and pixel values by path name.
class TSkinStyleFile {
public:
    TSkinStyleFile();
    ~TSkinStyleFile();

    bool LoadFile(const QString &AFileName);
    const QString &FileName() const { return FFileName; }
    bool Loaded() const { return FLoaded; }
    QByteArray GetStyleBytesByName(const QString &AName) const;
    bool GetStyleInt32ByName(const QString &AName, qint32 &AValue, qint32 ADefault) const;
    // Null when the name is missing or does not decode.
    QImage GetStyleImageByName(const QString &AName) const;
    // The picture a node holds, decoded once for the style's life: every window and control
    // of the look shares its pixels (null when it does not decode).
    QImage DecodedImage(const TBitNode *ANode) const;
    // For the typed skin descriptions: the node at a path, the names inside a folder.
    const TBitNode *FindNode(const QString &AName) const;
    QStringList ChildNames(const QString &AFolder) const;

private:
    std::unique_ptr<TBitDocument> FSkinDoc;
    QString FFileName;
    bool FLoaded = false;
    mutable QHash<const TBitNode *, QImage> FImages;
};

class TThemeItem {
public:
    explicit TThemeItem(TSkinManager *ASkinManager) : FSkinManager(ASkinManager) {}

    bool IsDefault() const { return FIsDefault; }
    const QString &ThemeName() const { return FThemeName; }
    const QString &PreviewImage() const { return FPreviewImage; }
    const QString &Style() const { return FStyle; }
    TColor Color() const { return FColor; }
    const QString &Background_Image() const { return FBackground_Image; }
    const QString &Background_Repeat() const { return FBackground_Repeat; }

    QString GetStyleFileName() const;
    QString GetBackgroundFileName() const;
    QString GetPreviewImageFileName() const;
    // An untiled picture's average colour becomes the theme colour.
    void TakePictureColor();
    // Paints the theme at the size: its colour, and its picture from the top-left corner,
    // tiled or faded at its right and bottom edges.
    void DrawBackground(QImage &ABitmap, QSize ASize) const;
    // Takes the six values of another theme (never IsDefault).
    void Assign(const TThemeItem &ASource);

    // The six values by their element names, in the order the files write them.
    static const char *const FieldNames[6];
    QString FieldText(int AIndex) const;
    // "Color" is read as a colour text (see ReadThemeColor), the others as trimmed text.
    void SetFieldText(int AIndex, const QString &AText);

private:
    friend class TSkinManager;
    TSkinManager *FSkinManager;
    bool FIsDefault = false;
    QString FThemeName, FPreviewImage, FStyle;
    TColor FColor = 0;
    QString FBackground_Image, FBackground_Repeat;
};

class TSkinManager {
public:
    TSkinManager();
    ~TSkinManager();
    TSkinManager(const TSkinManager &) = delete;
    TSkinManager &operator=(const TSkinManager &) = delete;

    const QString &InitialDir() const { return FInitialDir; }
    // Appends a separator to a folder name that lacks one.
    void SetInitialDir(const QString &AValue);
    const std::vector<std::unique_ptr<TThemeItem>> &ThemeList() const { return FThemeList; }
    TThemeItem *CurrentTheme() const { return FCurrentTheme.get(); }
    const QString &UserThemeFile() const { return FUserThemeFile; }
    void SetUserThemeFile(const QString &AValue) { FUserThemeFile = AValue; }

    // Fonts, interface font, theme list and current theme; false when a list cannot load.
    bool Init();
    bool LoadThemeList();
    // The user's theme file (else the default theme) becomes current; registered windows are
    // told when that changed the theme.
    bool LoadCurrentTheme();
    // The current theme written to the user's theme file (a failure is logged as well); a
    // file that already holds it is not written again.
    TFileWrite SaveCurrentTheme();
    // Whether the theme file holds the current theme: not after a write that failed, until
    // one succeeds (the next start reads the file, not this run's choice).
    bool CurrentThemeKept() const { return FCurrentThemeKept; }
    TThemeItem *FindDefaultTheme() const;

    // Each change holds for this run and is written to the theme file, a failure logged: the
    // window that made it asks SaveCurrentTheme what the file holds.
    void ChangeSkinTheme(const QString &AThemeName);
    void ChangeSkinColor(TColor AColor);
    // False when the file is missing, is not a picture this program can read, or cannot be
    // copied: the background stays as it was.
    bool ChangeSkinBackground(const QString &AImageFile, bool ARepeat);
    void ChangeToDefaultTheme();

    bool RegisterSkinListener(QWidget *AWindow);
    void UnRegisterSkinListener(QWidget *AWindow);

    QImage GetStyleImageByName(const QString &AName) const;
    qint32 GetStyleInt32ByName(const QString &AName, qint32 ADefault) const;

    // The backgrounds, screen-sized, kept in memory only: the conversation page is served
    // the sub background from here (nothing is written to the temporary folder). Each is
    // painted when first asked for after the theme changed: the login window needs one of
    // the four, and each takes several megabytes.
    const QImage &SrcBackground() const;
    const QImage &NormalBackground() const;
    const QImage &MainBackground() const;
    const QImage &SubBackground() const;
    TColor MainBackgroundTextColor() const;
    TColor SubBackgroundTextColor() const;
    const QStringList &SystemFontNames() const { return FSystemFontNames; }
    // The current style's background masks, loaded with the style.
    const TBackgroundSkin &BackgroundSkin() const { return FBackgroundSkin; }
    // The loaded style, for the typed skin descriptions of windows and controls.
    const TSkinStyleFile &StyleFile() const { return *FStyleFile; }

private:
    // Puts the chosen picture into the skins' "Background" folder and returns its name
    // there; empty when it cannot be copied.
    QString CopyToBackgrounds(const QString &AFile) const;
    void LoadStyleFile();
    // The theme changed: its colour takes its picture's, and the backgrounds are painted
    // anew as they are asked for.
    void ResetBackgrounds();
    void Notify(quint32 AMessage);

    QString FInitialDir;
    QList<QPointer<QWidget>> FSkinListeners;
    std::vector<std::unique_ptr<TThemeItem>> FThemeList;
    std::unique_ptr<TThemeItem> FCurrentTheme;
    QString FUserThemeFile;
    bool FCurrentThemeKept = true;
    std::unique_ptr<TSkinStyleFile> FStyleFile;
    mutable QImage FSrcBackground, FNormalBackground, FMainBackground, FSubBackground;
    mutable std::optional<TColor> FMainBackgroundTextColor;
    mutable std::optional<TColor> FSubBackgroundTextColor;
    QStringList FSystemFontNames;
    TBackgroundSkin FBackgroundSkin;
};

// The one skin manager of the process.
extern TSkinManager *SkinManager;
// Guards every window unit's list of open windows; the same thread may take it again.
std::recursive_mutex &FormListLock();
// The interface font the skin manager chose ("Tahoma", 11 until Init chooses).
extern QString UIFontName;
extern int UIFontSize;
// The session's sign-in step (the program start hands it to the session): the signed-in
// user's "UserTheme.xml" becomes the current theme when it exists, else the current theme is
// saved there.
void ApplyUserThemeFile(const QString &AUserThemeFile);
// Reads a theme colour text: "#" and the platform value in hexadecimal (red lowest); a text
// that is too short or not hexadecimal leaves AColor as it was.
void ReadThemeColor(const QString &AText, TColor &AColor);
// The skin folder that ships with the program: "Skins" beside it, else ../share/tolva/Skins.
QString ShippedSkinsDir();
// Brings the application's skin folder up to date from the shipped one: a shipped file that
// is missing there, or newer, is copied; the user's own backgrounds stay. False when a file
// cannot be copied or nothing ships.
bool InstallShippedSkins(const QString &AShippedDir, const QString &ATargetDir);
