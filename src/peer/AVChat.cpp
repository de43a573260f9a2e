#include "peer/AVChat.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/DeviceChoice.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "peer/AVChatMedia.h"
#include "peer/AVChatNotices.h"
#include "peer/AVChatSession.h"
#include "peer/P2PAVS.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

const TLogScope AVChatLog("Client.AVChat", "TAVChatManager", "TAVChatManager");

template <typename Record>
void addRecord(std::mutex &ALock, std::vector<std::unique_ptr<Record>> &AList,
               std::unique_ptr<Record> ARecord)
{
    std::lock_guard guard(ALock);
    AList.push_back(std::move(ARecord));
}

template <typename Record>
void deleteRecord(std::mutex &ALock, std::vector<std::unique_ptr<Record>> &AList, Record *ARecord)
{
    std::lock_guard guard(ALock);
    const auto found = std::find_if(AList.begin(), AList.end(),
                                    [ARecord](const auto &item) { return item.get() == ARecord; });
    if (found != AList.end())
        AList.erase(found);
}

qint32 senderOf(const TBitDocument &ADoc)
{
    return ADoc.GetInt32(u"sender_userid");
}

// Each pixel inside the border becomes the 1-2-1 weighted mean of its 3 x 3 neighbourhood,
// read from a copy; the border stays.
void smoothBitmap(QImage &AImage)
{
    const int width = AImage.width();
    const int height = AImage.height();
    if (width < 3 || height < 3)
        return;
    const QImage copy = AImage.copy();
    static const int weights[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int y = 1; y < height - 1; ++y) {
        uchar *out = AImage.scanLine(y);
        for (int x = 1; x < width - 1; ++x) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    const uchar *in = copy.constScanLine(y + dy);
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += weights[dy + 1][dx + 1] * in[(x + dx) * 3 + c];
                }
                out[x * 3 + c] = uchar(sum >> 4);
            }
        }
    }
}

// Ends a call whose invitation or answer did not reach the peer, in the manager of the
// session that is signed in when the outcome comes (none after the program's end).
void EndInManager(qint32 AUserId, const TRequestResult &AResult)
{
    if (GlobalClient && GlobalClient->AVChatManager())
        GlobalClient->AVChatManager()->EndNotReached(AUserId, AResult);
}

} // namespace

TAVChatManager::TAVChatManager()
    : FSessions(*this, "AVChat"),
      FWatch([this](std::chrono::milliseconds ATimeout) { return FSessions.Silent(ATimeout); },
             [this](qint32 AUserId, TPeerEnd AWhy) { EndByPeer(AUserId, AWhy); })
{
    InstallBindingEvents();
}

TAVChatManager::~TAVChatManager()
{
    UnInstallBindingEvents();
    auto guard = Guard();
    FSessions.Clear();
}

void TAVChatManager::InitWhenLoginSuccess(TBitDocument *) {}

void TAVChatManager::UpdateDataWhenLogout() {}

void TAVChatManager::InstallBindingEvents()
{
    const auto bind = [this](const char *name, auto handler) {
        FBindingEvents.push_back(AVChatLog.Bind(this, QString::fromLatin1(name), handler));
    };
    bind("Server:AVChatRequest", &TAVChatManager::OnServer_AVChatRequestExecute);
    bind("Server:AVChatAccept", &TAVChatManager::OnServer_AVChatAcceptExecute);
    bind("Server:AVChatCancel", &TAVChatManager::OnServer_AVChatCancelExecute);
    bind("Server:AVChatP2PRequest", &TAVChatManager::OnServer_AVChatP2PRequestExecute);
    bind("Server:AVChatP2PResponse", &TAVChatManager::OnServer_AVChatP2PResponseExecute);
    bind("Server:AVChatStart", &TAVChatManager::OnServer_AVChatStartExecute);
    bind("Server:AVChatStartAck", &TAVChatManager::OnServer_AVChatStartAckExecute);
    bind("Server:AVChatOpenDevice", &TAVChatManager::OnServer_AVChatOpenDeviceExecute);
    bind("Server:AVChatOpenDeviceAck", &TAVChatManager::OnServer_AVChatOpenDeviceAckExecute);
}

void TAVChatManager::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

// ---- what the calls take from the session ------------------------------------------------

std::unique_ptr<TP2PAVSClient> TAVChatManager::NewP2PAVSClient() const
{
    return FP2PClientFactory ? FP2PClientFactory() : std::make_unique<TP2PAVSClient>();
}

TP2PServiceAddress TAVChatManager::ServiceAddress() const
{
    return SessionP2PService();
}

QString TAVChatManager::NickName() const
{
    return SessionNickName();
}

int TAVChatManager::MicDeviceID() const
{
    return PickDevice(TDeviceKind::Microphone).Index;
}

int TAVChatManager::SpeakerDeviceID() const
{
    return PickDevice(TDeviceKind::Speaker).Index;
}

int TAVChatManager::CameraDeviceID() const
{
    return PickDevice(TDeviceKind::Camera).Index;
}

// ---- operations --------------------------------------------------------------------------

TAVChatSession *TAVChatManager::FindSession(qint32 lUserID, bool)
{
    return FSessions.Find(lUserID);
}

bool TAVChatManager::WaitsForAnswer(qint32 lUserID)
{
    return FSessions.WaitsForAnswer(lUserID);
}

int TAVChatManager::SessionCount()
{
    auto guard = Guard();
    return FSessions.Count();
}

void TAVChatManager::RemoveSession(qint32 lUserID)
{
    FSessions.Remove(lUserID);
}

TRequest TAVChatManager::SendCommand(const char *ACommand, qint32 lUserID,
                                 const std::function<void(TBitNode *)> &AFill)
{
    return SendPeerCommand("AVChat", ACommand, lUserID, AFill);
}

void TAVChatManager::Request(qint32 lUserID, bool bAudioChat, bool bVideoChat,
                             TWindowHandle hReplayWnd, quint32 dwLocalAudioWM,
                             quint32 dwLocalVideoWM, quint32 dwRemoteAudioWM,
                             quint32 dwRemoteVideoWM)
{
    AVChatLog.Guard("Request", [&] {
        const bool added = FSessions.AddNew(lUserID, [&] {
            auto session = std::make_unique<TAVChatSession>(this, lUserID, bAudioChat, bVideoChat,
                                                            false);
            session->SetReplay(hReplayWnd, dwLocalAudioWM, dwLocalVideoWM, dwRemoteAudioWM,
                               dwRemoteVideoWM);
            return session;
        });
        if (!added)
            return;
        EndWhenNotReached(SendCommand("Request", lUserID,
                                      [&](TBitNode *root) {
                                          TBitDocument::CreateNode<TBitNode_Bool32>(
                                              root, QStringLiteral("audiochat"))
                                              ->SetValue(bAudioChat);
                                          TBitDocument::CreateNode<TBitNode_Bool32>(
                                              root, QStringLiteral("videochat"))
                                              ->SetValue(bVideoChat);
                                      }),
                          lUserID, EndInManager);
    });
}

void TAVChatManager::Accept(qint32 lUserID, bool bAccept, TWindowHandle hReplayWnd,
                            quint32 dwLocalAudioWM, quint32 dwLocalVideoWM,
                            quint32 dwRemoteAudioWM, quint32 dwRemoteVideoWM)
{
    AVChatLog.Guard("Accept", [&] {
        FSessions.Answer(
            lUserID, bAccept,
            [&](TAVChatSession &session) {
                session.SetReplay(hReplayWnd, dwLocalAudioWM, dwLocalVideoWM, dwRemoteAudioWM,
                                  dwRemoteVideoWM);
                session.SetAccepted();
            },
            EndInManager);
    });
}

void TAVChatManager::Cancel(qint32 lUserID)
{
    AVChatLog.Guard("Cancel", [&] { FSessions.Cancel(lUserID); });
}

void TAVChatManager::EndByPeer(qint32 lUserID, TPeerEnd AWhy)
{
    AVChatLog.Guard("EndByPeer", [&] {
        if (!FSessions.Has(lUserID))
            return;
        // As if the peer had cancelled, saying why; the server (and the peer, should it come
        // back) learn that the call is over.
        Notices::OnAVChatCancel.Fire(lUserID, AWhy);
        FSessions.Cancel(lUserID, AWhy == peNotReached || AWhy == peAnswerNotReached);
    });
}

void TAVChatManager::EndNotReached(qint32 lUserID, const TRequestResult &AResult)
{
    bool answer = false;
    {
        auto guard = Guard();
        if (const auto *session = FSessions.Find(lUserID))
            answer = session->Invited();
    }
    FSessions.SetEndReason(NotReachedText(answer, AResult));
    EndByPeer(lUserID, answer ? peAnswerNotReached : peNotReached);
    FSessions.SetEndReason(QString());
}

// ---- media records -----------------------------------------------------------------------

void TAVChatManager::AddAudioReplayData(std::unique_ptr<TAudioReplayData> AData)
{
    addRecord(FAudioReplayDataLock, FAudioReplayDataList, std::move(AData));
}

void TAVChatManager::AddVideoReplayData(std::unique_ptr<TVideoReplayData> AData)
{
    addRecord(FVideoReplayDataLock, FVideoReplayDataList, std::move(AData));
}

void TAVChatManager::DeleteAudioReplayData(TAudioReplayData *pReplayData)
{
    deleteRecord(FAudioReplayDataLock, FAudioReplayDataList, pReplayData);
}

void TAVChatManager::DeleteVideoReplayData(TVideoReplayData *pReplayData)
{
    deleteRecord(FVideoReplayDataLock, FVideoReplayDataList, pReplayData);
}

int TAVChatManager::AudioReplayDataCount()
{
    std::lock_guard guard(FAudioReplayDataLock);
    return int(FAudioReplayDataList.size());
}

int TAVChatManager::VideoReplayDataCount()
{
    std::lock_guard guard(FVideoReplayDataLock);
    return int(FVideoReplayDataList.size());
}

bool TAVChatManager::GetBitmap(QImage &ABitmap, const char *ABuffer, int ABufferLen,
                               const TMediaType *pMediaType)
{
    if (!pMediaType || (ABuffer && ABufferLen == 0))
        return false;
    // Only the two picture descriptions whose block has exactly the size of its kind.
    const bool videoInfo =
        pMediaType->formattype == MediaTypeIds::VideoInfo() && pMediaType->cbFormat() == 88;
    const bool videoInfo2 =
        pMediaType->formattype == MediaTypeIds::VideoInfo2() && pMediaType->cbFormat() == 112;
    if (!videoInfo && !videoInfo2)
        return false;
    const TVideoGeometry geometry = VideoGeometry(*pMediaType);
    if (!geometry.IsValid() || geometry.PixelBytes != 3 || !ABuffer
        || ABufferLen < geometry.BitmapSize)
        return false;
    const int height = std::abs(geometry.Height);
    const int stride = geometry.BitmapSize / height;
    QImage image(geometry.Width, height, QImage::Format_BGR888);
    for (int y = 0; y < height; ++y) {
        // A positive height means bottom-up rows.
        const int row = geometry.Height > 0 ? height - 1 - y : y;
        std::memcpy(image.scanLine(y), ABuffer + qsizetype(row) * stride,
                    std::size_t(geometry.Width) * 3);
    }
    smoothBitmap(image);
    ABitmap = image;
    return true;
}

// ---- pushes ------------------------------------------------------------------------------

TAVChatSession *TAVChatManager::SenderSession(const TBitDocument &ADoc)
{
    TAVChatSession *session = FindSession(senderOf(ADoc));
    if (session)
        session->Heard();
    return session;
}

void TAVChatManager::OnServer_AVChatRequestExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    const qint32 senderId = senderOf(doc);
    const bool audioChat = doc.GetBool(u"audiochat");
    const bool videoChat = doc.GetBool(u"videochat");
    if (!InviterKnown(doc, senderId))
        return;
    if (FSessions.AddNew(senderId, [&] {
            return std::make_unique<TAVChatSession>(this, senderId, audioChat, videoChat, true);
        }))
        Notices::OnAVChatRequest.Fire(senderId, videoChat ? 0 : 1);
}

void TAVChatManager::OnServer_AVChatAcceptExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    const qint32 senderId = senderOf(doc);
    const bool accepted = doc.GetBool(u"accept");
    auto guard = Guard();
    TAVChatSession *session = SenderSession(doc);
    if (!session)
        return;
    if (accepted) {
        session->SetAccepted();
        session->Step_P2PRequest();
    }
    guard.unlock();
    Notices::OnAVChatAccept.Fire(senderId, accepted ? 1 : 0);
    if (accepted)
        Notices::OnAVChatConnect.Fire(senderId, 0);
    guard.lock();
    if (!accepted)
        RemoveSession(senderId);
}

void TAVChatManager::OnServer_AVChatCancelExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    const qint32 senderId = senderOf(doc);
    {
        // The cancel is the peer's last sign of life: a length ends with it.
        auto guard = Guard();
        SenderSession(doc);
    }
    Notices::OnAVChatCancel.Fire(senderId,
                                 IsNotReachedCancel(doc) ? pePeerNotReached : peCancelled);
    auto guard = Guard();
    RemoveSession(senderId);
}

void TAVChatManager::OnServer_AVChatP2PRequestExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    auto guard = Guard();
    if (TAVChatSession *session = SenderSession(doc))
        session->Step_OnP2PRequest(doc);
}

void TAVChatManager::OnServer_AVChatP2PResponseExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    auto guard = Guard();
    if (TAVChatSession *session = SenderSession(doc))
        session->Step_OnP2PResponse(doc);
}

void TAVChatManager::OnServer_AVChatStartExecute(TBindingEvent *Sender)
{
    auto guard = Guard();
    if (TAVChatSession *session = SenderSession(*Sender->Param1As<TBitDocument>()))
        session->Step_OnStart();
}

void TAVChatManager::OnServer_AVChatStartAckExecute(TBindingEvent *Sender)
{
    auto guard = Guard();
    if (TAVChatSession *session = SenderSession(*Sender->Param1As<TBitDocument>()))
        session->Step_OnStartAck();
}

void TAVChatManager::OnServer_AVChatOpenDeviceExecute(TBindingEvent *Sender)
{
    const TBitDocument &doc = *Sender->Param1As<TBitDocument>();
    auto guard = Guard();
    if (TAVChatSession *session = SenderSession(doc))
        session->Step_OnOpenDevice(doc);
}

void TAVChatManager::OnServer_AVChatOpenDeviceAckExecute(TBindingEvent *Sender)
{
    auto guard = Guard();
    if (TAVChatSession *session = SenderSession(*Sender->Param1As<TBitDocument>()))
        session->Step_OnOpenDeviceAck();
}
