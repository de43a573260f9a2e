// The "local" scheme: how a conversation page reaches files on this machine. An address is
// "local://" + a root name + "/" + a relative path; only the roots set here are served (the
// pack's extracted pictures, faces, the signed-in user's chat files...), and a path that
// leaves its root, by "..", an absolute name or a symbolic link, is refused.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

class QUrl;

// Serves the signed-in user's chat files, custom emotions and received files from each
// sign-in to its sign-out. The program start calls it once.
void InstallLocalSchemeUserFolders();

class TLocalScheme : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    static constexpr const char *SchemeName = "local";
    // The root of the program's own pages (served from the program's resources).
    static constexpr const char *ViewRoot = "view";

    // Registers the scheme; before the application object exists.
    static void Register();
    // The one handler of the process. Its default roots are the application's picture
    // folders; the session adds the signed-in user's folders.
    static TLocalScheme &Instance();

    // A folder served under "local://AName/"; an empty folder removes the root.
    void SetRoot(const QString &AName, const QString &AFolder);
    // A picture held in memory served as "local://AName/" (the skin's background, the icons
    // of file types): nothing of it is written to disk. A null image removes the root.
    void SetImageRoot(const QString &AName, const QImage &AImage);
    // The picture an address names, or a null image when it names none.
    QImage ResolveImage(const QUrl &AUrl) const;
    // The folders of the signed-in user ("chatfiles", "emotions", "received", "shares");
    // empty texts remove them (at sign-out).
    void SetUserFolders(const QString &AChatFiles, const QString &ACustomEmotions,
                        const QString &AReceivedFiles, const QString &AShareFiles = QString());
    // The folder served under a root name; empty when there is none.
    QString Folder(const QString &AName) const { return FFolders.value(AName.toLower()); }

    // The file an address names, or an empty text when it is not served.
    QString Resolve(const QUrl &AUrl) const;
    // The address of a file inside one of the roots, or an empty text.
    QString FileToUrl(const QString &AFileName) const;

    void requestStarted(QWebEngineUrlRequestJob *AJob) override;

private:
    TLocalScheme();

    QHash<QString, QString> FFolders;
    QHash<QString, QImage> FImages;
};
