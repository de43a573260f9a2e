// Stands in for a call's chat window where a call runs long: counts the posted media
// messages, keeps the last two seconds of the peer's sound and a small sample of each of the
// peer's pictures with its arrival time, and deletes every record after use, as the window
// must. The synthetic camera's pictures are recognised by their number in its pattern.
#pragma once

#include "platform/WindowMessage.h"

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <map>
#include <vector>

class TAVChatManager;

class CallWindow : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr quint32 LocalAudio = 1425, LocalVideo = 1426, RemoteAudio = 1427,
                             RemoteVideo = 1428;

    struct Picture {
        Clock::time_point arrived;
        QByteArray sample; // every other pixel of every other row
        int frameType = 0;
    };

    explicit CallWindow(TAVChatManager &AManager);
    ~CallWindow() override;

    TWindowHandle Handle() const { return FHandle; }
    int Count(quint32 AMsg) const;
    // The frequency of the peer's sound over what is kept (0 with too little of it).
    double HeardFrequency() const;
    const std::vector<Picture> &RemotePictures() const { return FPictures; }

protected:
    bool event(QEvent *AEvent) override;

private:
    TAVChatManager &FManager;
    TWindowHandle FHandle = 0;
    std::map<quint32, int> FCounts;
    std::vector<qint16> FRemoteAudio;
    std::vector<Picture> FPictures;
};

// The sample of a bottom-up 352 x 288 picture, as the window keeps it.
QByteArray PictureSample(const QByteArray &ABitmap);
// The number of the pattern picture in [AFrom, ATo) closest to the sample, and the mean
// difference per byte from it.
std::pair<int, double> MatchPattern(const QByteArray &ASample, int AFrom, int ATo);
