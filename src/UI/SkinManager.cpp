#include "UI/SkinManager.h"

#include "UI/CustomControl.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "core/AppPaths.h"
#include "core/BitDocument.h"
#include "core/Common.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/PictureFile.h"
#include "core/SafePath.h"
#include "core/SaveCopy.h"
#include "core/XmlFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QXmlStreamReader>

QString UIFontName = QStringLiteral("Tahoma");
int UIFontSize = 11;

namespace {

bool SameContent(const QString &AFirst, const QString &ASecond)
{
    QFile first(AFirst);
    QFile second(ASecond);
    if (first.size() != second.size() || !first.open(QIODevice::ReadOnly)
        || !second.open(QIODevice::ReadOnly))
        return false;
    while (!first.atEnd()) {
        if (first.read(65536) != second.read(65536))
            return false;
    }
    return true;
}

const TLogScope SkinManagerLog{LogUIException, "UI.bpl", "RyUI_Forms", ""};

std::unique_ptr<TSkinManager> theSkinManager = std::make_unique<TSkinManager>();

void LogError(const char *AMethod, const QString &AMessage)
{
    SkinManagerLog.LogText(AMessage, AMethod);
}

QSize ScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize(1920, 1080);
}

// Multiplies the alpha of the last 51 columns (or rows) by 1.0, 0.98, ... down to 0.02; the
// band starts 51 before the edge even in a smaller picture.
void FadeEdge(QImage &APicture, bool AColumns)
{
    constexpr int band = 51;
    const int length = AColumns ? APicture.width() : APicture.height();
    const int across = AColumns ? APicture.height() : APicture.width();
    double factor = 1.0;
    for (int i = 0; i < band; ++i) {
        const int at = length - band + i;
        for (int j = 0; at >= 0 && j < across; ++j) {
            const int x = AColumns ? at : j, y = AColumns ? j : at;
            const QRgb c = APicture.pixel(x, y);
            APicture.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), int(qAlpha(c) * factor)));
        }
        if (factor >= 0.02)
            factor -= 0.02;
    }
}

} // namespace

TSkinManager *SkinManager = theSkinManager.get();

std::recursive_mutex &FormListLock()
{
    static std::recursive_mutex lock;
    return lock;
}

void ApplyUserThemeFile(const QString &AUserThemeFile)
{
    SkinManager->SetUserThemeFile(AUserThemeFile);
    if (QFileInfo::exists(AUserThemeFile))
        SkinManager->LoadCurrentTheme();
    else
        (void)SkinManager->SaveCurrentTheme(); // logged; written again at the next change
}

QEvent::Type SkinChangeEventType(quint32 AMessage)
{
    return QEvent::Type(QEvent::User + int(AMessage));
}

void ReadThemeColor(const QString &AText, TColor &AColor)
{
    const QString text = AText.trimmed();
    if (text.size() <= 1)
        return;
    bool ok = false;
    const TColor value = text.mid(1).toUInt(&ok, 16);
    if (ok)
        AColor = value;
}

// ---- TSkinStyleFile ---------------------------------------------------------------------

TSkinStyleFile::TSkinStyleFile() : FSkinDoc(std::make_unique<TBitDocument>()) {}

TSkinStyleFile::~TSkinStyleFile() = default;

bool TSkinStyleFile::LoadFile(const QString &AFileName)
{
    FLoaded = false;
    return SkinManagerLog.Guard("TSkinStyleFile.LoadFile", false, [&] {
        auto document = std::make_unique<TBitDocument>();
        document->LoadFromFile(AFileName);
        FImages.clear();
        FSkinDoc = std::move(document);
        FLoaded = true;
        FFileName = AFileName;
        return true;
    });
}

QByteArray TSkinStyleFile::GetStyleBytesByName(const QString &AName) const
{
    const TBitNode *node = FSkinDoc->FindNode(AName);
    if (!node || node->NodeType() == bntDirectory)
        return QByteArray();
    QByteArray bytes(node->DataSize(), '\0');
    node->ReadValue(bytes.data());
    return bytes;
}

bool TSkinStyleFile::GetStyleInt32ByName(const QString &AName, qint32 &AValue,
                                         qint32 ADefault) const
{
    const TBitNode *node = FSkinDoc->FindNode(AName);
    AValue = node ? node->ReadInt32() : ADefault;
    return node != nullptr;
}

const TBitNode *TSkinStyleFile::FindNode(const QString &AName) const
{
    return FSkinDoc->FindNode(AName);
}

QStringList TSkinStyleFile::ChildNames(const QString &AFolder) const
{
    QStringList names;
    if (const TBitNode *folder = FSkinDoc->FindNode(AFolder))
        for (const TBitNode *child : *folder->ChildNodes())
            names << child->NodeName();
    return names;
}

QImage TSkinStyleFile::GetStyleImageByName(const QString &AName) const
{
    const TBitNode *node = FSkinDoc->FindNode(AName);
    return node && node->NodeType() != bntDirectory ? DecodedImage(node) : QImage();
}

QImage TSkinStyleFile::DecodedImage(const TBitNode *ANode) const
{
    const auto cached = FImages.constFind(ANode);
    if (cached != FImages.constEnd())
        return cached.value();
    QByteArray bytes(ANode->DataSize(), '\0');
    ANode->ReadValue(bytes.data());
    const QImage image = TSkinHelper::CreateBitmapFromBytes(bytes);
    FImages.insert(ANode, image);
    return image;
}

// ---- TThemeItem -------------------------------------------------------------------------

const char *const TThemeItem::FieldNames[6] = {
    "ThemeName", "PreviewImage", "Style", "Color", "Background_Image", "Background_Repeat"};

QString TThemeItem::FieldText(int AIndex) const
{
    const QString *texts[] = {&FThemeName, &FPreviewImage,     &FStyle,
                              nullptr,     &FBackground_Image, &FBackground_Repeat};
    if (!texts[AIndex])
        return u'#' + QString::number(FColor, 16).toUpper().rightJustified(6, u'0');
    return *texts[AIndex];
}

void TThemeItem::SetFieldText(int AIndex, const QString &AText)
{
    QString *texts[] = {&FThemeName, &FPreviewImage,     &FStyle,
                        nullptr,     &FBackground_Image, &FBackground_Repeat};
    if (texts[AIndex])
        *texts[AIndex] = AText.trimmed();
    else
        ReadThemeColor(AText, FColor);
}

// The names come from Themes.xml and the user's theme file: each must stay inside its own
// folder of the skins (an empty text when it would not, or names nothing).
QString TThemeItem::GetStyleFileName() const
{
    return ResolveSafePath(FSkinManager->InitialDir() + QStringLiteral("Style"), FStyle);
}

QString TThemeItem::GetBackgroundFileName() const
{
    return ResolveSafePath(FSkinManager->InitialDir() + QStringLiteral("Background"),
                           FBackground_Image);
}

QString TThemeItem::GetPreviewImageFileName() const
{
    return ResolveSafePath(FSkinManager->InitialDir() + QStringLiteral("Preview"), FPreviewImage);
}

void TThemeItem::Assign(const TThemeItem &ASource)
{
    FThemeName = ASource.FThemeName;
    FPreviewImage = ASource.FPreviewImage;
    FStyle = ASource.FStyle;
    FColor = ASource.FColor;
    FBackground_Image = ASource.FBackground_Image;
    FBackground_Repeat = ASource.FBackground_Repeat;
}

namespace {

// A theme's picture, decoded; null when it names none or the file does not decode.
QImage ThemePicture(const TThemeItem &ATheme)
{
    const QString file = ATheme.GetBackgroundFileName();
    if (ATheme.Background_Image().isEmpty() || !QFileInfo(file).isFile())
        return QImage();
    return TSkinHelper::CreateBitmap(file);
}

bool Tiled(const TThemeItem &ATheme)
{
    return ATheme.Background_Repeat().compare(u"Repeat", Qt::CaseInsensitive) == 0;
}

} // namespace

void TThemeItem::TakePictureColor()
{
    if (Tiled(*this))
        return;
    const QImage picture = ThemePicture(*this);
    if (!picture.isNull())
        FColor = TSkinHelper::GetImageAverageColor(picture, 0, 0, picture.width(),
                                                   picture.height(), 10, 10);
}

void TThemeItem::DrawBackground(QImage &ABitmap, QSize ASize) const
{
    ABitmap = QImage(ASize, QImage::Format_ARGB32_Premultiplied);
    QImage picture = ThemePicture(*this);
    if (picture.isNull()) {
        ABitmap.fill(TSkinHelper::ToQColor(FColor));
        return;
    }
    QPainter painter(&ABitmap);
    painter.fillRect(ABitmap.rect(), TSkinHelper::ToQColor(FColor));
    if (Tiled(*this)) {
        for (int y = 0; y < ASize.height(); y += picture.height())
            for (int x = 0; x < ASize.width(); x += picture.width())
                painter.drawImage(x, y, picture);
        return;
    }
    // The picture fades out over its last 51 columns and rows into the theme colour.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    FadeEdge(picture, true);
    FadeEdge(picture, false);
    painter.drawImage(0, 0, picture);
}

// ---- TSkinManager -----------------------------------------------------------------------

TSkinManager::TSkinManager()
    : FCurrentTheme(std::make_unique<TThemeItem>(this)),
      FStyleFile(std::make_unique<TSkinStyleFile>())
{
}

TSkinManager::~TSkinManager() = default;

void TSkinManager::SetInitialDir(const QString &AValue)
{
    FInitialDir = AValue;
    if (!FInitialDir.isEmpty() && !FInitialDir.endsWith(u'/') && !FInitialDir.endsWith(u'\\'))
        FInitialDir += u'/';
}

bool TSkinManager::Init()
{
    FSystemFontNames = QFontDatabase::families();
    for (const TUIFontCandidate &candidate : UIFontCandidates) {
        if (!candidate.Name.isEmpty()
            && FSystemFontNames.contains(candidate.Name, Qt::CaseInsensitive)) {
            UIFontName = candidate.Name;
            UIFontSize = candidate.Size;
            break;
        }
    }
    return LoadThemeList() && LoadCurrentTheme();
}

bool TSkinManager::LoadThemeList()
{
    FThemeList.clear();
    QFile file(FInitialDir + QStringLiteral("Themes.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(file.readAll());
    if (!xml.readNextStartElement())
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name().compare(u"Item", Qt::CaseInsensitive) != 0) {
            xml.skipCurrentElement();
            continue;
        }
        auto theme = std::make_unique<TThemeItem>(this);
        theme->FIsDefault = xml.attributes()
                                .value(QStringLiteral("IsDefault"))
                                .trimmed()
                                .compare(u"True", Qt::CaseInsensitive)
                            == 0;
        while (xml.readNextStartElement()) {
            const QString name = xml.name().toString();
            const QString text =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            for (int i = 0; i < 6; ++i)
                if (name == QLatin1String(TThemeItem::FieldNames[i]))
                    theme->SetFieldText(i, text);
        }
        if (xml.hasError())
            break;
        FThemeList.push_back(std::move(theme));
    }
    if (xml.hasError())
        LogError("TSkinManager.LoadThemeList", xml.errorString());
    return !FThemeList.empty();
}

TThemeItem *TSkinManager::FindDefaultTheme() const
{
    for (const auto &theme : FThemeList)
        if (theme->IsDefault())
            return theme.get();
    return FThemeList.empty() ? nullptr : FThemeList.front().get();
}

bool TSkinManager::LoadCurrentTheme()
{
    return SkinManagerLog.Guard("TSkinManager.LoadCurrentTheme", false, [&] {
        QStringList before;
        for (int i = 0; i < 6; ++i)
            before << FCurrentTheme->FieldText(i);
        if (!FUserThemeFile.isEmpty() && QFileInfo::exists(FUserThemeFile)) {
            const std::unique_ptr<TXmlElement> root = LoadXmlFile(FUserThemeFile);
            for (int i = 0; i < 6; ++i) {
                const TXmlElement *element =
                    root->FindChild(QString::fromLatin1(TThemeItem::FieldNames[i]));
                FCurrentTheme->SetFieldText(i, element ? element->Text() : QString());
            }
            FCurrentThemeKept = true;
            // A background picture that is gone, or no longer decodes, takes the default
            // theme back, which is stored so that the broken file is not read at every start.
            if (!FCurrentTheme->Background_Image().isEmpty()
                && !DecodePictureFile(FCurrentTheme->GetBackgroundFileName())
                && FindDefaultTheme()) {
                FCurrentTheme->Assign(*FindDefaultTheme());
                (void)SaveCurrentTheme(); // logged; the default is taken again next time
            }
        } else if (TThemeItem *theme = FindDefaultTheme()) {
            FCurrentTheme->Assign(*theme);
        } else {
            return false;
        }
        LoadStyleFile();
        ResetBackgrounds();
        // Windows open already (the main window, made in the default look before the
        // user's theme is known at sign-in) take the loaded theme as they take a change.
        for (int i = 0; i < 6; ++i) {
            if (FCurrentTheme->FieldText(i) != before[i]) {
                Notify(WM_CHANGESKINTHEME);
                break;
            }
        }
        return true;
    });
}

TFileWrite TSkinManager::SaveCurrentTheme()
{
    const QString fileName = FUserThemeFile.trimmed();
    if (fileName.isEmpty())
        return TFileWrite::Done();
    TXmlElement root(QStringLiteral("CurrentTheme"));
    for (int i = 0; i < 6; ++i)
        root.AddChild(QLatin1String(TThemeItem::FieldNames[i]), FCurrentTheme->FieldText(i));
    const TFileWrite written = SaveXmlFile(fileName, root);
    FCurrentThemeKept = written.Ok();
    if (!written)
        SkinManagerLog.LogText(written.LogText(), "TSkinManager.SaveCurrentTheme");
    return written;
}

void TSkinManager::LoadStyleFile()
{
    FStyleFile->LoadFile(FCurrentTheme->GetStyleFileName());
    FBackgroundSkin.Load(*FStyleFile);
}

void TSkinManager::ChangeSkinTheme(const QString &AThemeName)
{
    for (const auto &theme : FThemeList) {
        if (theme->ThemeName().compare(AThemeName, Qt::CaseInsensitive) != 0)
            continue;
        FCurrentTheme->Assign(*theme);
        (void)SaveCurrentTheme(); // logged; the window asks again
        LoadStyleFile();
        ResetBackgrounds();
        Notify(WM_CHANGESKINTHEME);
        return;
    }
}

void TSkinManager::ChangeSkinColor(TColor AColor)
{
    FCurrentTheme->FThemeName = QStringLiteral("CustomTheme");
    FCurrentTheme->FColor = AColor;
    FCurrentTheme->FBackground_Image.clear();
    FCurrentTheme->FBackground_Repeat.clear();
    (void)SaveCurrentTheme(); // logged; the window asks again
    ResetBackgrounds();
    Notify(WM_CHANGESKINCOLOR);
}

bool TSkinManager::ChangeSkinBackground(const QString &AImageFile, bool ARepeat)
{
    const QString file = AImageFile.trimmed();
    // Decoded whole, not judged by its name or header: a file that is no picture (or a broken
    // one) is never copied, stored or drawn.
    if (!DecodePictureFile(file))
        return false;
    const QString repeat = ARepeat ? QStringLiteral("Repeat") : QString();
    const bool samePicture = QFileInfo(FCurrentTheme->GetBackgroundFileName())
                                 .absoluteFilePath()
                                 .compare(QFileInfo(file).absoluteFilePath(), Qt::CaseInsensitive)
                             == 0;
    if (samePicture
        && FCurrentTheme->Background_Repeat().compare(repeat, Qt::CaseInsensitive) == 0)
        return true;
    QString name = QFileInfo(file).fileName();
    if (!samePicture) {
        name = CopyToBackgrounds(file);
        if (name.isEmpty())
            return false;
    }
    FCurrentTheme->FThemeName = QStringLiteral("CustomTheme");
    FCurrentTheme->FBackground_Image = name;
    FCurrentTheme->FBackground_Repeat = repeat;
    (void)SaveCurrentTheme(); // logged; the window asks again
    ResetBackgrounds();
    Notify(WM_CHANGESKINBACKGROUND);
    return true;
}

QString TSkinManager::CopyToBackgrounds(const QString &AFile) const
{
    const QString folder = FInitialDir + QStringLiteral("Background/");
    QDir().mkpath(folder);
    const QString name = QFileInfo(AFile).fileName();
    // A picture of the folder itself (a shipped one, or one chosen before) is used where it
    // lies; the same picture chosen again from elsewhere reuses its copy. Any other file of
    // the name stays as it is (the themes' pictures are among them): the copy takes a free
    // numbered name.
    for (int n = 0;; ++n) {
        const QString target = GetNumberedFileName(folder + name, n);
        const QFileInfo there(target);
        if (!there.exists()) {
            const TFileWrite copied = CopyFileReplacing(AFile, target);
            if (copied)
                return there.fileName();
            LogError("TSkinManager.ChangeSkinBackground", copied.LogText());
            return QString();
        }
        if (there.canonicalFilePath() == QFileInfo(AFile).canonicalFilePath()
            || SameContent(AFile, target))
            return there.fileName();
    }
}

void TSkinManager::ChangeToDefaultTheme()
{
    if (FThemeList.empty())
        return;
    FCurrentTheme->Assign(*FThemeList.front());
    LoadStyleFile();
    ResetBackgrounds();
    Notify(WM_CHANGESKINTHEME);
}

bool TSkinManager::RegisterSkinListener(QWidget *AWindow)
{
    if (!AWindow || FSkinListeners.contains(AWindow))
        return false;
    FSkinListeners.append(AWindow);
    return true;
}

void TSkinManager::UnRegisterSkinListener(QWidget *AWindow)
{
    FSkinListeners.removeOne(AWindow);
}

void TSkinManager::Notify(quint32 AMessage)
{
    // A copy: a listener may unregister itself while it is told.
    const QList<QPointer<QWidget>> listeners = FSkinListeners;
    for (const QPointer<QWidget> &window : listeners) {
        if (!window)
            continue;
        // Drawing held back while the window reloads, so it repaints once.
        window->setUpdatesEnabled(false);
        // Its controls first (buttons, page controls, zone views reload their own faces), so
        // that every window's controls follow the skin, then the window, which repaints.
        for (QWidget *child : window->findChildren<QWidget *>()) {
            if (child->isWindow())
                continue;
            QEvent childEvent(SkinChangeEventType(AMessage));
            QCoreApplication::sendEvent(child, &childEvent);
        }
        QEvent event(SkinChangeEventType(AMessage));
        QCoreApplication::sendEvent(window, &event);
        if (window)
            window->setUpdatesEnabled(true);
    }
}

QImage TSkinManager::GetStyleImageByName(const QString &AName) const
{
    return FStyleFile->GetStyleImageByName(AName);
}

qint32 TSkinManager::GetStyleInt32ByName(const QString &AName, qint32 ADefault) const
{
    qint32 value = ADefault;
    FStyleFile->GetStyleInt32ByName(AName, value, ADefault);
    return value;
}

void TSkinManager::ResetBackgrounds()
{
    FCurrentTheme->TakePictureColor();
    FSrcBackground = QImage();
    FNormalBackground = QImage();
    FMainBackground = QImage();
    FSubBackground = QImage();
    FMainBackgroundTextColor.reset();
    FSubBackgroundTextColor.reset();
}

// The ink for text on the top-left area of a background. The main and sub backgrounds are
// the theme's own painting there (their masks begin lower down), so a small painting of the
// theme tells it: the main window asks at its creation, long before it shows.
// The ink (white or black) is chosen by the rule every caption is drawn by, measured over the
// head: one head never shows two inks.
static TColor HeadTextColor(const TThemeItem &ATheme, QSize AHead)
{
    QImage head;
    ATheme.DrawBackground(head, AHead);
    QPainter painter(&head);
    const QColor light = LightPalette().TextOnAccent;
    return InkReadableUnder(painter, QRect(QPoint(0, 0), AHead), light, LightPalette().Text)
                   == light
               ? 0xFFFFFF
               : 0;
}

const QImage &TSkinManager::SrcBackground() const
{
    if (FSrcBackground.isNull())
        FCurrentTheme->DrawBackground(FSrcBackground, ScreenSize());
    return FSrcBackground;
}

const QImage &TSkinManager::NormalBackground() const
{
    if (!FNormalBackground.isNull())
        return FNormalBackground;
    const QSize screen = ScreenSize();
    FNormalBackground = QImage(screen, QImage::Format_ARGB32_Premultiplied);
    FNormalBackground.fill(TSkinHelper::ToQColor(FCurrentTheme->Color()));
    const QImage &normalMask = FBackgroundSkin.NormalMask;
    if (!normalMask.isNull())
        QPainter(&FNormalBackground)
            .drawImage(QRect(0, 27, screen.width(), screen.height() - 27), normalMask);
    return FNormalBackground;
}

const QImage &TSkinManager::MainBackground() const
{
    if (!FMainBackground.isNull())
        return FMainBackground;
    const QSize screen = ScreenSize();
    FMainBackground = SrcBackground().copy();
    const QImage &mainMask = FBackgroundSkin.MainMask;
    if (!mainMask.isNull())
        QPainter(&FMainBackground)
            .drawImage(QRect(0, 167, screen.width(), screen.height() - 167), mainMask);
    return FMainBackground;
}

const QImage &TSkinManager::SubBackground() const
{
    if (!FSubBackground.isNull())
        return FSubBackground;
    const QSize screen = ScreenSize();
    const QImage &subMask = FBackgroundSkin.SubMask;
    const int maskHeight = subMask.isNull() ? 0 : subMask.height();
    // Below its head the sub-window lies on the paper of the theme's surface (the palette
    // reads the normal background, painted first if it is not yet).
    const QColor paper = CurrentPalette().Paper;
    FSubBackground = QImage(screen, QImage::Format_ARGB32_Premultiplied);
    FSubBackground.fill(paper);
    {
        QPainter painter(&FSubBackground);
        const QRect head(0, 0, screen.width(), maskHeight + 86);
        painter.drawImage(head, SrcBackground(), head);
        if (!subMask.isNull())
            painter.drawImage(QRect(0, 88, screen.width(), maskHeight), subMask);
    }
    return FSubBackground;
}

TColor TSkinManager::MainBackgroundTextColor() const
{
    if (!FMainBackgroundTextColor)
        FMainBackgroundTextColor = HeadTextColor(*FCurrentTheme, QSize(300, 167));
    return *FMainBackgroundTextColor;
}

TColor TSkinManager::SubBackgroundTextColor() const
{
    if (!FSubBackgroundTextColor)
        FSubBackgroundTextColor = HeadTextColor(*FCurrentTheme, QSize(400, 60));
    return *FSubBackgroundTextColor;
}

QString ShippedSkinsDir()
{
    return AppPaths::Shipped(QStringLiteral("Skins"), QStringLiteral("Themes.xml"));
}

bool InstallShippedSkins(const QString &AShippedDir, const QString &ATargetDir)
{
    const QDir shipped(AShippedDir);
    if (!QFileInfo::exists(shipped.filePath(QStringLiteral("Themes.xml"))))
        return false;
    bool ok = true;
    QDirIterator files(AShippedDir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo source(files.next());
        const QString relative = shipped.relativeFilePath(source.filePath());
        const QFileInfo target(QDir(ATargetDir).filePath(relative));
        if (target.exists() && target.lastModified() >= source.lastModified())
            continue;
        ForcePrivateDirectories(target.path());
        // The older copy stays until the new one is whole.
        if (const TFileWrite copied = CopyFileReplacing(source.filePath(), target.filePath());
            !copied) {
            LogError("InstallShippedSkins", copied.LogText());
            ok = false;
        }
    }
    return ok;
}
