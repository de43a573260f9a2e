// Stands in for a call's window in tests: receives the posted media messages, keeps what
// their records carry and deletes each record after use, as the window must. Also the
// measures the call media tests judge sound and pictures by.
#pragma once

#include "peer/AVChatMedia.h"
#include "platform/WindowMessage.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class TAVChatManager;

class MediaWindow : public QObject {
public:
    // The numbers a chat window passes for a video call.
    static constexpr quint32 LocalAudio = 1425, LocalVideo = 1426, RemoteAudio = 1427,
                             RemoteVideo = 1428;

    explicit MediaWindow(TAVChatManager &AManager);

    TWindowHandle Handle() const { return FHandle; }
    int Count(quint32 AMsg) const;

    std::vector<quint32> messages;
    std::vector<qint16> audio[2];           // local, remote: the samples one after another
    std::vector<TVideoReplayData> video[2]; // local, remote

protected:
    bool event(QEvent *AEvent) override;

private:
    TAVChatManager &FManager;
    TWindowHandle FHandle = 0;
};

// The frequency of a tone from its rising zero crossings (16 kHz samples).
double ToneFrequency(const std::vector<qint16> &ASamples);
// Mean absolute difference per byte; huge when the sizes differ.
double MeanAbsoluteError(const QByteArray &A, const QByteArray &B);
