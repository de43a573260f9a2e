#include "common/CallWindow.h"

#include "common/MediaWindow.h"

#include "peer/AVChat.h"
#include "peer/AVChatMedia.h"
#include "platform/Device.h"

#include <mutex>

namespace {

constexpr int SampleStep = 2;
constexpr std::size_t KeptSamples = 2 * 16000;

} // namespace

CallWindow::CallWindow(TAVChatManager &AManager) : FManager(AManager)
{
    FHandle = RegisterMessageWindow(this);
}

CallWindow::~CallWindow()
{
    UnregisterMessageWindow(FHandle);
}

int CallWindow::Count(quint32 AMsg) const
{
    const auto found = FCounts.find(AMsg);
    return found == FCounts.end() ? 0 : found->second;
}

bool CallWindow::event(QEvent *AEvent)
{
    if (AEvent->type() != TWindowMessageEvent::EventType())
        return QObject::event(AEvent);
    const auto *message = static_cast<TWindowMessageEvent *>(AEvent);
    const quint32 msg = message->Msg();
    ++FCounts[msg];
    if (msg == LocalAudio || msg == RemoteAudio) {
        auto *record = static_cast<TAudioReplayData *>(message->Param1());
        if (msg == RemoteAudio) {
            const auto *samples = reinterpret_cast<const qint16 *>(record->pDataBuf.constData());
            FRemoteAudio.insert(FRemoteAudio.end(), samples, samples + record->lDataLen / 2);
            if (FRemoteAudio.size() > KeptSamples)
                FRemoteAudio.erase(FRemoteAudio.begin(),
                                   FRemoteAudio.end() - std::ptrdiff_t(KeptSamples));
        }
        FManager.DeleteAudioReplayData(record);
    } else if (msg == LocalVideo || msg == RemoteVideo) {
        auto *record = static_cast<TVideoReplayData *>(message->Param1());
        if (msg == RemoteVideo)
            FPictures.push_back(
                {Clock::now(), PictureSample(record->pDataBuf), record->lFrameType});
        FManager.DeleteVideoReplayData(record);
    }
    return true;
}

double CallWindow::HeardFrequency() const
{
    return ToneFrequency(FRemoteAudio);
}

QByteArray PictureSample(const QByteArray &ABitmap)
{
    constexpr int width = VIDEO_CAPTURE_WIDTH, height = VIDEO_CAPTURE_HEIGHT;
    constexpr int stride = (width * 3 + 3) / 4 * 4;
    if (ABitmap.size() < qsizetype(stride) * height)
        return QByteArray();
    QByteArray sample;
    sample.reserve((width / SampleStep) * (height / SampleStep) * 3);
    for (int y = 0; y < height; y += SampleStep) {
        const char *row = ABitmap.constData() + qsizetype(y) * stride;
        for (int x = 0; x < width; x += SampleStep)
            sample.append(row + x * 3, 3);
    }
    return sample;
}

std::pair<int, double> MatchPattern(const QByteArray &ASample, int AFrom, int ATo)
{
    // The pattern's samples are made once and shared by every caller.
    static std::mutex lock;
    static std::map<int, QByteArray> patterns;
    std::pair<int, double> best{AFrom, 1e9};
    for (int frame = std::max(AFrom, 0); frame < ATo; ++frame) {
        QByteArray pattern;
        {
            std::lock_guard guard(lock);
            auto found = patterns.find(frame);
            if (found == patterns.end())
                found = patterns
                            .emplace(frame, PictureSample(SyntheticPatternFrame(
                                                VIDEO_CAPTURE_WIDTH, VIDEO_CAPTURE_HEIGHT, frame)))
                            .first;
            pattern = found->second;
        }
        const double difference = MeanAbsoluteError(ASample, pattern);
        if (difference < best.second)
            best = {frame, difference};
    }
    return best;
}
