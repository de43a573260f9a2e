// A fresh application root for one test: TOLVA_HOME points at a new temporary folder while
// the object lives.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>

class FreshHome {
public:
    FreshHome() : FSaved(qgetenv("TOLVA_HOME")) { qputenv("TOLVA_HOME", FDir.path().toUtf8()); }
    ~FreshHome() { qputenv("TOLVA_HOME", FSaved); }
    FreshHome(const FreshHome &) = delete;
    FreshHome &operator=(const FreshHome &) = delete;

    QString Path() const { return FDir.path(); }
    QString FilePath(const QString &name) const { return FDir.filePath(name); }

private:
    QTemporaryDir FDir;
    QByteArray FSaved;
};
