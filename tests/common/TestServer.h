// The stand-in server as a child process of a test: started on free loopback ports with the
// test hooks on, stopped when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class TestServer {
public:
    explicit TestServer(const QStringList &extraArguments = QStringList());
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    // False (with the reason in Error()) when it did not start within the deadline.
    bool Started() const { return FPort > 0; }
    const QString &Error() const { return FError; }
    QString Address() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return FPort; }

private:
    QProcess FProcess;
    int FPort = 0;
    QString FError;
};
