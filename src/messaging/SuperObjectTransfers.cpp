#include "messaging/SuperObjectTransfers.h"

#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/DocumentPayload.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/SafePath.h"
#include "core/SubCmdObjects.h"
#include "messaging/Chat.h"
#include "messaging/SuperObjectNotices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>

#include <mpg123.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>

namespace {

const char *const UnitName = "Client.Chat";

// The request names and id nodes of the three kinds.
struct TKindRequests {
    const char *Upload;
    const char *Download;
    const char *UploadIdNode;
    const char *DownloadIdNode;
};

const TKindRequests &RequestsOf(TSuperObjectClass ACategory)
{
    static const TKindRequests chat{"Chat.UploadSuperObject", "Chat.DownloadSuperObject", "sendto",
                                    "from"};
    static const TKindRequests group{"GroupChat.UploadGroupSuperObject",
                                     "GroupChat.DownloadGroupSuperObject", "groupid", "groupid"};
    static const TKindRequests room{"RoomChat.UploadRoomSuperObject",
                                    "RoomChat.DownloadRoomSuperObject", "roomid", "roomid"};
    switch (ACategory) {
    case socGroupChat:
        return group;
    case socRoomChat:
        return room;
    case socChat:
        break;
    }
    return chat;
}

// The nodes both directions start with: the user, the conversation, the message and code.
void FillCommon(TBitDocument &ARequest, const char *AName, const char *AIdNode,
                const TSuperObjectItem &AItem)
{
    ARequest.SetName(QString::fromLatin1(AName));
    TBitNode *root = ARequest.Root();
    TBitDocument::CreateNode<TBitNode_Int32>(root, QStringLiteral("userid"))
        ->SetValue(GlobalClient->CurrentUser()->UserId());
    TBitDocument::CreateNode<TBitNode_Int32>(root, QString::fromLatin1(AIdNode))
        ->SetValue(AItem.Id);
    TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("msgid"))
        ->SetValue(AItem.MsgId);
    TBitDocument::CreateNode<TBitNode_String>(root, QStringLiteral("superobjectcode"))
        ->SetValue(AItem.SuperObjectCode);
}

bool SameItem(const TSuperObjectItem &a, const TSuperObjectItem &b)
{
    return a.Category == b.Category && a.Id == b.Id && a.MsgId == b.MsgId
           && a.SuperObjectCode == b.SuperObjectCode && a.FilePath == b.FilePath
           && a.Text == b.Text;
}

// One zlib stream of the whole file at the strongest level: pictures travel once and are
// kept on the server, so the bytes saved count for more than the time spent.
QByteArray CompressBest(const QByteArray &AData)
{
    uLongf size = compressBound(uLong(AData.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(AData.constData()), uLong(AData.size()),
                  Z_BEST_COMPRESSION)
        != Z_OK)
        throw Exception(QStringLiteral("zlib could not compress"));
    out.resize(qsizetype(size));
    return out;
}

// The WAV file a voice clip becomes, beside it.
QString WavNameOf(const QString &AMp3)
{
    const QFileInfo info(AMp3);
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".wav");
}

bool IsVoiceClip(const QString &APath)
{
    return APath.contains(QStringLiteral(".mp3"), Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------- the shared loop

TSuperObjectTransferThread::TSuperObjectTransferThread(TChatManager *AChatManager,
                                                       std::mutex &AListLock,
                                                       std::vector<TSuperObjectItem> &AList,
                                                       const char *AClassName)
    : FChatManager(AChatManager), FListLock(AListLock), FList(AList), FClassName(AClassName),
      FWorker(AClassName)
{
}

TSuperObjectTransferThread::~TSuperObjectTransferThread() = default;

void TSuperObjectTransferThread::Start()
{
    FWorker.Start([this] { Execute(); });
}

void TSuperObjectTransferThread::Stop()
{
    FWorker.Stop();
}

void TSuperObjectTransferThread::SetEvent()
{
    FWorker.WakeEvent().Set();
}

void TSuperObjectTransferThread::LogText(const QString &AText) const
{
    TLogScope(UnitName, FClassName).LogText(AText, "Execute");
}

bool TSuperObjectTransferThread::Paused() const
{
    return FWorker.Terminated() || SubCmdStopMark();
}

bool TSuperObjectTransferThread::TakeFirst(TSuperObjectItem &AItem)
{
    std::lock_guard guard(FListLock);
    const auto found = std::find_if(FList.begin(), FList.end(),
                                    [this](const auto &item) { return Serves(item); });
    if (found == FList.end())
        return false;
    AItem = *found;
    return true;
}

void TSuperObjectTransferThread::Remove(const TSuperObjectItem &AItem)
{
    std::lock_guard guard(FListLock);
    const auto found = std::find_if(FList.begin(), FList.end(),
                                    [&](const auto &item) { return SameItem(item, AItem); });
    if (found != FList.end())
        FList.erase(found);
}

void TSuperObjectTransferThread::Execute()
{
    for (;;) {
        FWorker.WakeEvent().WaitFor();
        if (FWorker.Terminated())
            return;
        TSuperObjectItem item;
        while (!Paused() && TakeFirst(item)) {
            const TSuperObjectItem queued = item;
            FBusy = true;
            bool finished = true;
            // A failing item is logged and dropped, and whoever waits for it learns it; the
            // worker goes on with the next.
            const TLogScope log(UnitName, FClassName);
            const bool failed = !log.Guard("Execute", false, [&] {
                finished = Transfer(item);
                return true;
            });
            if (failed) {
                // Out of the list before its end is told: asked for again at once (重试), it
                // is fetched again rather than taken for the one ending.
                Remove(queued);
                log.Guard("Execute", [&] { Failed(item); });
                FBusy = false;
                continue;
            }
            FBusy = false;
            // An item left for later waits for the next wake-up (the next sign-in).
            if (!finished)
                break;
            Remove(queued);
        }
    }
}

bool TSuperObjectTransferThread::Transfer(TSuperObjectItem &AItem)
{
    TSubCmdExchange exchange(FTimings, [this] { return Paused(); });
    exchange.SetWakeEvent(&FWorker.WakeEvent());
    const TPrepared prepared = Prepare(AItem, exchange.Request());
    if (prepared != prSend)
        return prepared == prFinished;
    // Unbounded timings: only a sign-out or the worker's end gives up.
    if (exchange.Run() != TExchangeResult::Replied)
        return false;
    HandleReply(AItem, exchange.Response());
    return true;
}

// ---------------------------------------------------------------- uploads

TSuperObjectUploadThread::TSuperObjectUploadThread(TChatManager *AChatManager,
                                                   std::mutex &AListLock,
                                                   std::vector<TSuperObjectItem> &AList)
    : TSuperObjectTransferThread(AChatManager, AListLock, AList, "TSuperObjectUploadThread")
{
}

TSuperObjectUploadThread::~TSuperObjectUploadThread()
{
    Stop();
}

bool TSuperObjectUploadThread::Serves(const TSuperObjectItem &AItem) const
{
    return !AItem.SuperObjectCode.contains(QStringLiteral("[Msg_File]"));
}

TSuperObjectTransferThread::TPrepared TSuperObjectUploadThread::Prepare(TSuperObjectItem &AItem,
                                                                        TBitDocument &ARequest)
{
    QFile file(AItem.FilePath);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("cannot read ") + AItem.FilePath);
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("cannot read ") + AItem.FilePath);
    const TKindRequests &names = RequestsOf(AItem.Category);
    FillCommon(ARequest, names.Upload, names.UploadIdNode, AItem);
    TBitDocument::CreateNode<TBitNode_Binary>(ARequest.Root(), QStringLiteral("superobjectdata"))
        ->SetMemory(CompressBest(data));
    return prSend;
}

void TSuperObjectUploadThread::HandleReply(TSuperObjectItem &AItem, const TBitDocument &AReply)
{
    if (!AItem.Request)
        return;
    TRequestResult result;
    result.Code = AReply.GetInt32(u"errorcode");
    if (result.Code == 0) {
        result.Outcome = TRequestOutcome::Done;
    } else {
        result.Outcome = TRequestOutcome::Refused;
        result.Reason = RefusalText(SuperObjectUploadName(AItem.Category), result.Code);
        LogText(QStringLiteral("the server did not store %1 (%2)")
                    .arg(AItem.SuperObjectCode)
                    .arg(result.Code));
    }
    TRequest::Resolve(AItem.Request, std::move(result));
}

void TSuperObjectUploadThread::Failed(TSuperObjectItem &AItem)
{
    // The picture could not be read: it never goes.
    if (!AItem.Request)
        return;
    TRequestResult result;
    result.Outcome = TRequestOutcome::NotSent;
    result.Reason = QCoreApplication::translate("TChatManager", "图片文件无法读取！");
    TRequest::Resolve(AItem.Request, std::move(result));
}

QString SuperObjectUploadName(TSuperObjectClass ACategory)
{
    return QString::fromLatin1(RequestsOf(ACategory).Upload);
}

// ---------------------------------------------------------------- downloads

TSuperObjectDownloadThread::TSuperObjectDownloadThread(TChatManager *AChatManager,
                                                       std::mutex &AListLock,
                                                       std::vector<TSuperObjectItem> &AList)
    : TSuperObjectTransferThread(AChatManager, AListLock, AList, "TSuperObjectDownloadThread")
{
}

TSuperObjectDownloadThread::~TSuperObjectDownloadThread()
{
    Stop();
}

TSuperObjectTransferThread::TPrepared TSuperObjectDownloadThread::Prepare(TSuperObjectItem &AItem,
                                                                          TBitDocument &ARequest)
{
    if (GlobalClient->CurrentUser()->GetUserPath_ChatFiles().isEmpty() || Paused())
        return prLater;
    AItem.FilePath = FChatManager->SuperObjectFile(AItem.SuperObjectCode);
    if (AItem.FilePath.isEmpty()) {
        LogText(QStringLiteral("refused the code ") + AItem.SuperObjectCode);
        Gone(AItem);
        return prFinished;
    }
    const TKindRequests &names = RequestsOf(AItem.Category);
    FillCommon(ARequest, names.Download, names.DownloadIdNode, AItem);
    return prSend;
}

void TSuperObjectDownloadThread::HandleReply(TSuperObjectItem &AItem, const TBitDocument &AReply)
{
    const QByteArray data = AReply.GetBinary(u"superobjectdata");
    if (data.isEmpty())
        return Gone(AItem);
    QByteArray plain;
    QString error;
    if (!InflateBounded(data, MaxInflatedSize, &plain, &error)) {
        LogText(QStringLiteral("refused ") + AItem.SuperObjectCode + QStringLiteral(": ") + error);
        return Gone(AItem);
    }
    // A file that is there already is never replaced: one-to-one it was fetched before (or
    // is the user's own picture), and nothing is said; in a group or room the window learns
    // again that the picture is there.
    const bool voice = IsVoiceClip(AItem.FilePath);
    if (QFileInfo::exists(voice ? WavNameOf(AItem.FilePath) : AItem.FilePath)) {
        if (AItem.Category != socChat)
            Stored(AItem);
        return;
    }
    if (const TFileWrite written = WritePrivateFile(AItem.FilePath, plain); !written) {
        AItem.WriteErrno = written.Errno() != 0 ? written.Errno() : EIO;
        throw Exception(written.LogText());
    }
    if (voice) {
        DecodeFile(QFileInfo(AItem.FilePath).path() + u'/', AItem.FilePath);
        QFile::remove(AItem.FilePath);
    }
    Stored(AItem);
}

void TSuperObjectDownloadThread::Stored(TSuperObjectItem &AItem)
{
    Notices::SuperObjectNotices(AItem.Category).Stored.Fire(&AItem);
}

void TSuperObjectDownloadThread::Gone(TSuperObjectItem &AItem)
{
    Notices::SuperObjectNotices(AItem.Category).Gone.Fire(&AItem);
}

// ---------------------------------------------------------------- voice clips

QByteArray WavHeader(int AChannels, int ASampleRate, int ABitsPerSample, quint32 ADataSize)
{
    QByteArray header(44, '\0');
    char *p = header.data();
    const auto put32 = [&](int offset, quint32 value) { qToLittleEndian(value, p + offset); };
    const auto put16 = [&](int offset, quint16 value) { qToLittleEndian(value, p + offset); };
    const quint16 blockAlign = quint16(AChannels * ABitsPerSample / 8);
    memcpy(p, "RIFF", 4);
    put32(4, ADataSize + 36);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(AChannels));
    // The rate field holds the rate's low 16 bits; every MP3 rate fits in them.
    put32(24, quint32(ASampleRate) & 0xFFFF);
    put32(28, quint32(blockAlign) * quint32(ASampleRate));
    put16(32, blockAlign);
    put16(34, quint16(ABitsPerSample));
    memcpy(p + 36, "data", 4);
    put32(40, ADataSize);
    return header;
}

bool TSuperObjectDownloadThread::DecodeFile(const QString &OutPath, const QString &SourceFileName)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });
    const QString wavName =
        OutPath + QFileInfo(SourceFileName).completeBaseName() + QStringLiteral(".wav");
    // The wave form takes its place only once whole: a clip cut short by a full disk would
    // stand for the clip from then on.
    bool opened = false;
    const TFileWrite written = WriteWholeFile(
        wavName,
        [&](QIODevice &out) {
            if (out.write(WavHeader(2, 0, 16, 0)) < 0)
                return false;
            int channels = 2;
            long rate = 0;
            quint64 dataSize = 0;
            bool whole = true;
            int error = MPG123_OK;
            mpg123_handle *handle = mpg123_new(nullptr, &error);
            if (handle) {
                mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
                // Decode to 16-bit samples whatever the stream's rate and channels.
                const long *rates = nullptr;
                size_t rateCount = 0;
                mpg123_rates(&rates, &rateCount);
                mpg123_format_none(handle);
                for (size_t i = 0; i < rateCount; ++i)
                    mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO,
                                  MPG123_ENC_SIGNED_16);
                int encoding = 0;
                opened =
                    mpg123_open(handle, QFile::encodeName(SourceFileName).constData()) == MPG123_OK
                    && mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK;
                if (opened) {
                    channels = channels == 1 ? 1 : 2;
                    // The sizes of a WAV file are 32 bits: decoding stops before they would
                    // overflow.
                    const quint64 maxData = std::numeric_limits<quint32>::max() - 36;
                    unsigned char buffer[10000];
                    for (;;) {
                        size_t done = 0;
                        const int result = mpg123_read(handle, buffer, sizeof buffer, &done);
                        if (done > 0) {
                            if (dataSize + done > maxData)
                                break;
                            if (out.write(reinterpret_cast<const char *>(buffer), qint64(done))
                                != qint64(done)) {
                                whole = false;
                                break;
                            }
                            dataSize += done;
                        }
                        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                            break;
                    }
                }
                mpg123_close(handle);
                mpg123_delete(handle);
            }
            const QByteArray header = WavHeader(channels, int(rate), 16, quint32(dataSize));
            return whole && out.seek(0) && out.write(header) == header.size();
        },
        TFileAccess::OwnerOnly);
    if (!written)
        throw Exception(written.LogText());
    return opened;
}
