#include "common/MediaWindow.h"

#include "common/TestServer.h"
#include "peer/AVChat.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

MediaWindow::MediaWindow(TAVChatManager &AManager) : FManager(AManager)
{
    FHandle = RegisterMessageWindow(this);
}

int MediaWindow::Count(quint32 AMsg) const
{
    return int(std::count(messages.begin(), messages.end(), AMsg));
}

bool MediaWindow::event(QEvent *AEvent)
{
    if (AEvent->type() != TWindowMessageEvent::EventType())
        return QObject::event(AEvent);
    const auto *message = static_cast<TWindowMessageEvent *>(AEvent);
    const quint32 msg = message->Msg();
    messages.push_back(msg);
    if (msg == LocalAudio || msg == RemoteAudio) {
        auto *record = static_cast<TAudioReplayData *>(message->Param1());
        const auto *samples = reinterpret_cast<const qint16 *>(record->pDataBuf.constData());
        std::vector<qint16> &into = audio[msg == RemoteAudio];
        into.insert(into.end(), samples, samples + record->lDataLen / 2);
        FManager.DeleteAudioReplayData(record);
    } else if (msg == LocalVideo || msg == RemoteVideo) {
        auto *record = static_cast<TVideoReplayData *>(message->Param1());
        video[msg == RemoteVideo].push_back(*record);
        FManager.DeleteVideoReplayData(record);
    }
    return true;
}

double ToneFrequency(const std::vector<qint16> &ASamples)
{
    int crossings = 0, first = -1, last = -1;
    for (std::size_t i = 1; i < ASamples.size(); ++i) {
        if (ASamples[i - 1] < 0 && ASamples[i] >= 0) {
            first = first < 0 ? int(i) : first;
            last = int(i);
            ++crossings;
        }
    }
    return crossings < 2 ? 0 : double(crossings - 1) * 16000.0 / double(last - first);
}

double MeanAbsoluteError(const QByteArray &A, const QByteArray &B)
{
    if (A.size() != B.size() || A.isEmpty())
        return 1e9;
    double sum = 0;
    for (qsizetype i = 0; i < A.size(); ++i)
        sum += std::abs(int(uchar(A[i])) - int(uchar(B[i])));
    return sum / double(A.size());
}
