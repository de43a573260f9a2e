// A home folder ($HOME) and a working directory of their own for one test, both fresh and
// apart: where a folder the user typed lands shows which of the two it was read against.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

class HomeFolder {
public:
    HomeFolder() : FSavedHome(qgetenv("HOME")), FSavedCurrent(QDir::currentPath())
    {
        qputenv("HOME", FHome.path().toUtf8());
        QDir::setCurrent(FCurrent.path());
    }
    ~HomeFolder()
    {
        QDir::setCurrent(FSavedCurrent);
        qputenv("HOME", FSavedHome);
    }
    HomeFolder(const HomeFolder &) = delete;
    HomeFolder &operator=(const HomeFolder &) = delete;

    QString Path() const { return FHome.path(); }
    QString FilePath(const QString &AName) const { return FHome.filePath(AName); }
    // The working directory, which nothing typed may land in.
    QString Current() const { return FCurrent.path(); }

private:
    QByteArray FSavedHome;
    QString FSavedCurrent;
    QTemporaryDir FHome;
    QTemporaryDir FCurrent;
};
