// The application root and its folders.
#include "core/AppPaths.h"

#include "core/SafePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString SubFolder(const QString &parent, const char *name)
{
    return QDir(parent).filePath(QLatin1String(name));
}

} // namespace

QString AppPaths::Root()
{
    // Read anew on each call, so a change of the environment shows at once in every folder built
    // on the root. A variable that is set but empty counts as unset.
    QString root = qEnvironmentVariable("TOLVA_HOME");
    if (root.isEmpty()) {
        QString data = qEnvironmentVariable("XDG_DATA_HOME");
        if (data.isEmpty())
            data = QDir::home().filePath(QStringLiteral(".local/share"));
        root = QDir(data).filePath(QStringLiteral("tolva"));
    }
    // A relative root is taken from the current directory. cleanPath drops a trailing slash except
    // in "/" itself, hence the test below: "/srv/data/" comes back as "/srv/data/", and "/" does
    // not become "//".
    root = QDir::cleanPath(QDir(root).absolutePath());
    return root.endsWith(u'/') ? root : root + u'/';
}

QString AppPaths::Bin()
{
    // The program's folder can only be asked for once the application object exists; before that
    // the current directory stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                        : QDir::currentPath();
}

QString AppPaths::Shipped(const QString &AName, const QString &AProbe)
{
    // A folder named by the environment holds every shipped file: nothing is taken from
    // beside the program then, so that what is used is what the folder holds.
    const QString share = qEnvironmentVariable("TOLVA_SHARE_DIR");
    if (!share.isEmpty())
        return QDir::cleanPath(QDir(share).filePath(AName));
    const QDir bin(Bin());
    const QString beside = bin.filePath(AName);
    // The probe tells a real shipped folder from one that merely has the same name: a Sound folder
    // beside the program without Message.wav does not count.
    if (QFileInfo::exists(AProbe.isEmpty() ? beside : QDir(beside).filePath(AProbe)))
        return beside;
    // Returned without a check that it exists, so callers must cope with a missing entry. For a
    // program in /opt/bin, "Skins" gives /opt/share/tolva/Skins.
    return QDir::cleanPath(bin.filePath(QStringLiteral("../share/tolva/") + AName));
}

QString AppPaths::Config()
{
    return SubFolder(Root(), "Config");
}
QString AppPaths::Images()
{
    return SubFolder(Root(), "Images");
}
QString AppPaths::Images_Emotions()
{
    return SubFolder(Images(), "Emotions");
}
QString AppPaths::Images_WebBrowser()
{
    return SubFolder(Images(), "WebBrowser");
}
QString AppPaths::Images_Loading()
{
    return SubFolder(Images(), "Loading");
}
QString AppPaths::Skins()
{
    return SubFolder(Root(), "Skins");
}
QString AppPaths::Skins_Style()
{
    return SubFolder(Skins(), "Style");
}
QString AppPaths::Skins_Background()
{
    return SubFolder(Skins(), "Background");
}
QString AppPaths::Sound()
{
    return SubFolder(Root(), "Sound");
}
QString AppPaths::Temp()
{
    return SubFolder(Root(), "Temp");
}
QString AppPaths::Temp_Users()
{
    return SubFolder(Temp(), "Users");
}
QString AppPaths::Temp_Faces()
{
    return SubFolder(Temp(), "Faces");
}
QString AppPaths::Temp_Photos()
{
    return SubFolder(Temp(), "Photos");
}
QString AppPaths::Temp_WebApps()
{
    return SubFolder(Temp(), "WebApps");
}
QString AppPaths::Temp_Pasted()
{
    return SubFolder(Temp(), "Pasted");
}
QString AppPaths::Update()
{
    return SubFolder(Root(), "Update");
}
QString AppPaths::Users()
{
    return SubFolder(Root(), "Users");
}

void AppPaths::CreateSubDirectories()
{
    // Each parent stands before its subfolders, so it is already there when they are made.
    for (const QString &folder :
         {Config(), Images(), Images_Emotions(), Images_WebBrowser(), Skins(), Skins_Style(),
          Skins_Background(), Sound(), Temp(), Temp_Users(), Temp_Faces(), Temp_Photos(),
          Temp_WebApps(), Update(), Users()})
        ForcePrivateDirectories(folder);
}

bool AppPaths::InstallShippedSounds()
{
    const QDir shipped(Shipped(QStringLiteral("Sound"), QStringLiteral("Message.wav")));
    const QDir target(Sound());
    bool ok = true;
    // A shipped folder that does not exist lists no files, so the result is then true.
    for (const QString &name : shipped.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
        if (QFileInfo::exists(target.filePath(name)))
            continue;
        QFile source(shipped.filePath(name));
        // The target folder is made only when there is a sound to copy. A failure is noted in ok
        // and the loop goes on, so one bad file does not hold back the others.
        if (!ForcePrivateDirectories(target.path()) || !source.open(QIODevice::ReadOnly)) {
            ok = false;
            continue;
        }
        if (!WritePrivateFile(target.filePath(name), source.readAll()))
            ok = false;
    }
    return ok;
}

QString AppPaths::Absolute(const QString &RelativePath)
{
    QString result = RelativePath;
    // Root ends in "/", so the text after the placeholder needs no slash of its own:
    // "%AppPath%Skins" becomes the root followed by "Skins".
    result.replace(QStringLiteral("%AppPath%"), Root(), Qt::CaseInsensitive);
    result.replace(QStringLiteral("%AppRoot%"), Root(), Qt::CaseInsensitive);
    return result;
}

QString AppPaths::Relative(const QString &AbsolutePath)
{
    QString result = AbsolutePath;
    // The root's closing slash is replaced along with it: with the root /srv/data/,
    // "/srv/data/Skins" becomes "%AppRoot%Skins", which Absolute turns back into the same path.
    // The root's own folder written without that slash does not match and stays as it is.
    result.replace(Root(), QStringLiteral("%AppRoot%"), Qt::CaseInsensitive);
    return result;
}
