// What the login window's tests share: the pack and the shipped skins loaded once, a session
// object on a fresh home pointed at a demo server, remembered accounts made without signing
// in, the window driven through its controls, and the modal boxes it may raise answered.
#pragma once

#include "common/FreshHome.h"
#include "common/RefusedPort.h"
#include "common/TestServer.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TBindingEvent;
class TGlobalClient;
class TfrmLogin;
class QWidget;

namespace LoginTestKit {

// Loads Resource.dat and the shipped skins and selects the theme of that style ("light",
// "dark"); the first call loads, later calls only change the theme.
void LoadLook(const QString &AStyle = QStringLiteral("light"));

// A session object on a fresh home, its waits shortened; with a server, pointed at it.
struct Session {
    explicit Session(const TestServer *AServer);
    ~Session();
    // Points the session at a loopback port nobody listens on: it keeps trying to connect.
    void PointNowhere();
    FreshHome Home;
    RefusedPort Nowhere;
    std::unique_ptr<TGlobalClient> Client;
};

// Remembers an account as a sign-in would (user ids from 10001 on), without a server.
void RememberAccount(TGlobalClient &AClient, qint32 AUserId, const QString &AUserName,
                     const QString &APassword, bool ARemember, bool AAutoLogin,
                     const QString &AActualName = QString());

// Opens the window as the program does and waits until it has shown.
TfrmLogin *Open(bool ACanAutoLogin);
// Types into the account and password boxes as a user does (replacing what they hold).
void TypeAccount(TfrmLogin &AForm, const QString &AText);
void TypePassword(TfrmLogin &AForm, const QString &AText);
// Clicks the login button with the mouse.
void ClickLogin(TfrmLogin &AForm);
// Runs AAction while any modal box that comes up is closed at once; the boxes' window
// titles and accessible names are collected.
QStringList AnswerBoxes(const std::function<void()> &AAction);
// The stage texts the window shows, in the order it shows them, while it lives.
class StageRecorder {
public:
    StageRecorder();
    ~StageRecorder();
    QStringList Stages;

private:
    std::unique_ptr<TBindingEvent> FSubscription;
};

// Saves an image of the screen around the window (and whatever popups stand on it) under
// build/shots/login/, the file name telling the theme and the scale.
void Shot(QWidget &AWindow, const QString &AName, const QString &AStyle);

} // namespace LoginTestKit
