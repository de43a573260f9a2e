#include "platform/Sound.h"

#include "platform/DebugOutput.h"
#include "platform/UIDispatcher.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {

// One player for the whole process, as with the system call: a new sound replaces the one
// playing. It is a child of the application object so that it goes before the application.
QPointer<QSoundEffect> player;

void playOnUIThread(const QString &path)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        OutputDebugString(QStringLiteral("sound: no application object, not playing ") + path);
        return;
    }
    if (!player)
        player = new QSoundEffect(app);
    player->stop();
    player->setSource(QUrl::fromLocalFile(path));
    player->play();
}

} // namespace

void PlayWaveFileAsync(const QString &path)
{
    if (UIDispatcher::IsUIThread()) {
        playOnUIThread(path);
        return;
    }
    UIDispatcher::Post([path] { playOnUIThread(path); });
}

TAudioOutputCheck &AudioOutputPresent()
{
    static TAudioOutputCheck present = [] {
        return QCoreApplication::instance() && !QMediaDevices::audioOutputs().isEmpty();
    };
    return present;
}
