#include "peer/FileTrans.h"

#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/DisplayText.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "core/IPHelp.h"
#include "core/LoginParams.h"
#include "core/MD5.h"
#include "core/Notices.h"
#include "core/OtherUser.h"
#include "core/Request.h"
#include "core/ResourceProvider.h"
#include "core/SafePath.h"
#include "core/WriteFailure.h"
#include "core/XmlFile.h"
#include "directory/Contacts.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "peer/FileTransNotices.h"
#include "peer/P2PFileClient.h"
#include "platform/DebugOutput.h"
#include "platform/ShowInFolder.h"
#include "platform/UIDispatcher.h"
#include "platform/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>

namespace {

const TLogScope ManagerLog{"Client.FileTrans", "TFileTransManager"};
const TLogScope SessionLog{"Client.FileTrans", "TFileTransSession"};

// A batch of a transfer request holds at most this many items.
constexpr int BatchItems = 100;
// The rows a transfer writes into a conversation's history are in this font.
const QString HistoryFont = QStringLiteral("[微软雅黑], 12, [], [000000]");

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TFileTransManager", AText);
}

template <typename Node, typename Value>
void AddNode(TBitNode *parent, const char *name, Value value)
{
    TBitDocument::CreateNode<Node>(parent, QString::fromLatin1(name))->SetValue(value);
}

void Send(TBitDocument &ADoc)
{
    if (GlobalClient && GlobalClient->Logined())
        GlobalClient->SendMainCmdData(ADoc).Background();
}

bool SignedIn()
{
    return GlobalClient && GlobalClient->Logined();
}

// Whether a step the server did not take may be tried again as it is: it was lost (it may
// have been taken, and the server takes a repeat once), not sent, or refused for now.
bool Retryable(const TRequestResult &AResult)
{
    constexpr qint32 NotCompleted = -2;
    constexpr qint32 NotSignedIn = -3;
    return AResult.Outcome == TRequestOutcome::Lost || AResult.Outcome == TRequestOutcome::NotSent
           || (AResult.Outcome == TRequestOutcome::Refused
               && (AResult.Code == NotCompleted || AResult.Code == NotSignedIn));
}

QString IPText(quint32 AIP)
{
    QString text;
    IPToStr(AIP, text);
    return text;
}

bool IsImageFile(const QString &APath)
{
    static const QStringList images{".bmp", ".jpg", ".jpeg", ".png", ".gif"};
    return std::any_of(images.begin(), images.end(), [&](const QString &ext) {
        return APath.endsWith(ext, Qt::CaseInsensitive);
    });
}

// The first free name among the path and its numbered forms: a received item never replaces
// a file that is there, nor lands on the unfinished data another transfer left there, unless
// AGoesOn says that data is this file's to go on with. A renamed program is numbered in its
// own name, before its extension: "setup(1).exe" with ".重命名" appended. With AReplace, the
// path itself may be a file that is there (the person chose to replace it).
QString FreeReceivePath(const QString &APath,
                        const std::function<bool(const QString &)> &AGoesOn = {},
                        bool AReplace = false)
{
    const bool renamed = APath.endsWith(RenamedProgramSuffix);
    const QString plain = renamed ? APath.chopped(RenamedProgramSuffix.size()) : APath;
    const QString suffix = renamed ? RenamedProgramSuffix : QString();
    const auto usable = [&](const QString &ACandidate) {
        const QFileInfo there(ACandidate);
        if (there.exists() && !(AReplace && ACandidate == APath && there.isFile()))
            return false;
        return !HasP2PFileTemporaries(ACandidate) || (AGoesOn && AGoesOn(ACandidate));
    };
    QString candidate = APath;
    for (int n = 1; !usable(candidate); ++n)
        candidate = GetNumberedFileName(plain, n) + suffix;
    return candidate;
}

// The session's names on the wire use "\" between components.
QString WireName(const QString &APath)
{
    QString name = APath;
    return name.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString FirstComponent(const QString &AName)
{
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    return AName.section(separators, 0, 0);
}

} // namespace

// ---- the session -------------------------------------------------------------------------

TFileTransSession::TFileTransSession(TFileTransManager *AManager) : FFileTransManager(AManager) {}

TFileTransSession::~TFileTransSession()
{
    ClearSession();
}

void TFileTransSession::CreateExtIcon()
{
    FFileIcon = GetExtIconImage(FFileNameOrDir);
}

void TFileTransSession::GetAllFiles()
{
    FAllFiles.clear();
    FAllFileSize = 0;
    if (FIsDir) {
        ScanDirectoryFiles(FFileNameOrDir, FAllFiles, FAllFileSize);
        return;
    }
    TFileItem item;
    item.FileName = FFileNameOrDir;
    item.FileSize = std::max<qint64>(GetFileSizeByName(FFileNameOrDir), 0);
    FAllFiles.append(item);
    FAllFileSize = item.FileSize;
}

void TFileTransSession::ClearSession()
{
    SessionLog.Guard("ClearSession", [&] {
        for (std::unique_ptr<TWorker> *thread :
             {&FFileSenderP2PConnectThread, &FFileReceiverP2PConnectThread,
              &FUploadOfflineFilesThread, &FDownloadOfflineFilesThread}) {
            if (*thread) {
                (*thread)->Stop();
                thread->reset();
            }
        }
        if (FP2PFileSender)
            FP2PFileSender->SetActive(false);
        FP2PFileReceiver.reset();
        FP2PFileSender.reset();
        FP2PFileClient.reset();
        FAllFiles.clear();
    });
}

void TFileTransSession::StartConnecting()
{
    FSessionState = ftssP2PBuilding;
    FConnecting.start();
}

void TFileTransSession::OnProgress(qint64 APosition, qint64 ASize, double ARate)
{
    FPercentage = ASize > 0 ? int(std::min<qint64>(APosition * 100 / ASize, 100)) : 0;
    FRate = ARate;
    FFileTransManager->RefreshSession(this);
}

bool TFileTransSession::LoginByThread(TWorker &AThread, int AWait)
{
    const QString host = FServerHost;
    while (!FP2PFileClient->Logined() && !AThread.Terminated()) {
        FP2PFileClient->Logout();
        FP2PFileClient->SetServerHost(host);
        FP2PFileClient->SetServerPort(FServerPort);
        FP2PFileClient->Login(AWait);
    }
    return !AThread.Terminated();
}

void TFileTransSession::Sender_P2PRequest()
{
    if (FFileSenderP2PConnectThread)
        return;
    if (!FP2PFileClient)
        FP2PFileClient = std::make_unique<TP2PFileClient>();
    if (!FP2PFileSender) {
        FP2PFileSender = std::make_unique<TP2PFileSender>();
        FP2PFileSender->SetOnSendFileData(
            [this](TP2PFileChannel *, qint64 APosition, qint64 ASize, double ARate) {
                OnProgress(APosition, ASize, ARate);
            });
        BindChannelError(FP2PFileSender.get());
        FP2PFileSender->SetClient(FP2PFileClient.get());
    }
    TakeServerAddress();
    StartWorker(FFileSenderP2PConnectThread, "file sender connect thread",
                "WorkByThread_Sender_P2PRequest",
                [this](TWorker &thread) { WorkByThread_Sender_P2PRequest(thread); });
}

void TFileTransSession::BindChannelError(TP2PFileChannel *AChannel)
{
    // The channel's thread must not wait for the session to stop it: the end is posted.
    TFileTransManager *manager = FFileTransManager;
    const QString sid = FSID;
    AChannel->SetOnError([manager, sid](TP2PFileChannel *, const EP2PFileError &AError) {
        manager->FailSession(sid, AError);
    });
    AChannel->SetPeerTimeout(std::chrono::milliseconds(manager->Timings().PeerTimeout));
    AChannel->SetOnPeerLost(
        [manager, sid](TP2PNoLossChannel *) { manager->LosePeer(sid, Tr("与对方的连接已中断")); });
}

void TFileTransSession::StartWorker(std::unique_ptr<TWorker> &AWorker, const char *AName,
                                    const char *AWork, std::function<void(TWorker &)> ABody)
{
    AWorker = std::make_unique<TWorker>(AName);
    TWorker *thread = AWorker.get();
    thread->Start([thread, AWork, body = std::move(ABody)] {
        SessionLog.Guard(AWork, [&] { body(*thread); });
    });
}

void TFileTransSession::TakeServerAddress()
{
    // Read on the UI thread: the connect threads use copies.
    FServerHost = GlobalClient->Config()->NetworkOptions()->CurrentItem()->Address();
    FServerPort = GlobalClient->ServerInfo()->Port_P2PService();
    FNickName = GlobalClient->CurrentUser()->NickName();
    FP2PFileClient->SetNickName(FNickName);
}

void TFileTransSession::WorkByThread_Sender_P2PRequest(TWorker &AThread)
{
    GetAllFiles();
    FAllFileCount = qint32(FAllFiles.size());
    if (!LoginByThread(AThread, FFileTransManager->Timings().SenderLoginWait))
        return;
    TMibIPAddrArray addresses;
    GetIpAddrTableSorted(addresses, true);
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.FileTransP2PRequest"));
    TBitNode *root = request.Root();
    AddNode<TBitNode_Int32>(root, "receiver_userid", FReceiver_UserId);
    AddNode<TBitNode_String>(root, "sid", FSID);
    AddNode<TBitNode_String>(root, "serverip", FP2PFileClient->ServerIP());
    AddNode<TBitNode_String>(root, "remotenetip", FP2PFileClient->LocalNetIP());
    AddNode<TBitNode_Int32>(root, "remotenetport", FP2PFileClient->LocalNetPort());
    AddNode<TBitNode_Int32>(root, "remotelocalport", FP2PFileClient->LocalPort());
    AddNode<TBitNode_Int32>(root, "remotechannelid", qint32(FP2PFileSender->ChannelID()));
    TBitNode *devices =
        TBitDocument::CreateNode<TBitNode_Directory>(root, QStringLiteral("networkdevices"));
    int count = 0;
    for (int i = int(addresses.size()) - 1; i >= 0; --i) {
        const QString ip = IPText(addresses[i].dwAddr);
        if (ip == u"0.0.0.0" || ip == u"127.0.0.1")
            continue;
        TBitNode *device =
            TBitDocument::CreateNode<TBitNode_Directory>(devices, QString::number(i));
        AddNode<TBitNode_UInt32>(device, "ipaddr", addresses[i].dwAddr);
        AddNode<TBitNode_UInt32>(device, "ipmask", addresses[i].dwMask);
        ++count;
    }
    AddNode<TBitNode_Int32>(root, "networkdevicenum", count);
    if (!AThread.Terminated())
        Send(request);
}

void TFileTransSession::Receiver_OnP2PRequest(const TBitDocument &ADoc)
{
    if (FFileReceiverP2PConnectThread)
        return;
    if (!FP2PFileClient)
        FP2PFileClient = std::make_unique<TP2PFileClient>();
    if (!FP2PFileReceiver) {
        FP2PFileReceiver = std::make_unique<TP2PFileReceiver>();
        FP2PFileReceiver->SetOnRecvFileData(
            [this](TP2PFileChannel *, qint64 APosition, qint64 ASize, double ARate) {
                OnProgress(APosition, ASize, ARate);
            });
        FP2PFileReceiver->SetOnComplete(
            [this](TP2PFileChannel *) { Receiver_TransmitFilesResponse(false, 0); });
        FP2PFileReceiver->SetBlockWriter(FFileTransManager->BlockWriter());
        BindChannelError(FP2PFileReceiver.get());
        FP2PFileReceiver->SetClient(FP2PFileClient.get());
    }
    TakeServerAddress();
    auto copy = std::make_shared<TBitDocument>();
    copy->Assign(ADoc);
    StartWorker(FFileReceiverP2PConnectThread, "file receiver connect thread",
                "WorkByThread_Receiver_OnP2PRequest", [this, copy](TWorker &thread) {
                    WorkByThread_Receiver_OnP2PRequest(thread, *copy);
                });
}

void TFileTransSession::WorkByThread_Receiver_OnP2PRequest(TWorker &AThread,
                                                           const TBitDocument &ADoc)
{
    const TFileTransTimings timings = FFileTransManager->Timings();
    const QString remoteNetIP = ADoc.GetString(u"remotenetip");
    const int remoteNetPort = ADoc.GetInt32(u"remotenetport");
    const int remoteLocalPort = ADoc.GetInt32(u"remotelocalport");
    const quint32 remoteChannelId = quint32(ADoc.GetInt32(u"remotechannelid"));
    const int deviceCount = ADoc.GetInt32(u"networkdevicenum");
    if (!LoginByThread(AThread, timings.ReceiverLoginWait))
        return;
    TP2PFileClient *client = FP2PFileClient.get();
    FP2PFileReceiver->SetRemoteChannelID(remoteChannelId);
    const auto line = [&](const char *text, const QString &localIP, int localPort) {
        OutputDebugString(QString::fromUtf8(text)
                              .arg(FNickName, localIP)
                              .arg(localPort)
                              .arg(client->RemoteIP())
                              .arg(client->RemotePort()));
    };

    // On one subnet with the sender: its own address there.
    TMibIPAddrArray addresses;
    GetIpAddrTableSorted(addresses, true);
    const TBitNode *devices = ADoc.FindNode(u"networkdevices");
    for (int i = int(addresses.size()) - 1; i >= 0 && devices && !AThread.Terminated(); --i) {
        const TMibIPAddrRow &local = addresses[i];
        const QString localIP = IPText(local.dwAddr);
        if (localIP == u"0.0.0.0" || localIP == u"127.0.0.1")
            continue;
        const int known = std::min(deviceCount, devices->ChildNodes()->Count());
        for (int d = 0; d < known && !AThread.Terminated(); ++d) {
            const TBitNode *device = devices->ChildNodes()->Items(d);
            const TBitNode *ipNode = device->ChildNodes()->FindNode(u"ipaddr");
            const TBitNode *maskNode = device->ChildNodes()->FindNode(u"ipmask");
            if (!ipNode || !maskNode)
                continue;
            const quint32 ip = ipNode->ReadUInt32();
            const quint32 mask = maskNode->ReadUInt32();
            if (local.dwMask != mask || (local.dwAddr & mask) != (ip & mask))
                continue;
            client->SetRemoteIP(IPText(ip));
            client->SetRemotePort(remoteLocalPort);
            line("用户(%1) 尝试局域网P2P localip=%2 localport=%3, remoteip=%4 remoteport=%5",
                 localIP, client->LocalPort());
            client->P2PConnect2(localIP, client->LocalPort(), remoteNetIP, remoteNetPort,
                                timings.LanPunchWait);
            if (client->P2PConnected() && !AThread.Terminated()) {
                line("用户(%1) 建立局域网P2P连接 localip=%2 localport=%3, remoteip=%4 "
                     "remoteport=%5",
                     localIP, client->LocalPort());
                Receiver_P2PResponse(localIP, client->LocalPort(), true);
                return;
            }
        }
    }
    if (AThread.Terminated())
        return;

    // Across the Internet: the sender's public address.
    client->SetRemoteIP(remoteNetIP);
    client->SetRemotePort(remoteNetPort);
    line("用户(%1) 尝试外网P2P localip=%2 localport=%3, remoteip=%4 remoteport=%5",
         client->LocalNetIP(), client->LocalNetPort());
    client->P2PConnect(client->LocalNetIP(), client->LocalNetPort(), timings.NetPunchWait);
    if (AThread.Terminated())
        return;
    if (client->P2PConnected()) {
        line("用户(%1) 建立外网P2P连接 localip=%2 localport=%3, remoteip=%4 remoteport=%5",
             client->LocalNetIP(), client->LocalNetPort());
        Receiver_P2PResponse(client->LocalNetIP(), client->LocalNetPort(), true);
        return;
    }

    // Through the server's relay.
    client->SetRemoteIP(remoteNetIP);
    client->SetRemotePort(remoteNetPort);
    client->ManualSetP2PConnected(false);
    line("用户(%1) 服务器中转 localip=%2 localport=%3 remoteip=%4 remoteport=%5",
         client->LocalNetIP(), client->LocalNetPort());
    Receiver_P2PResponse(client->LocalNetIP(), client->LocalNetPort(), false);
}

void TFileTransSession::Receiver_P2PResponse(const QString &AIP, int APort, bool ASuccess)
{
    TBitDocument response;
    response.SetName(QStringLiteral("FileTrans.FileTransP2PResponse"));
    TBitNode *root = response.Root();
    AddNode<TBitNode_Int32>(root, "sender_userid", FSender_UserId);
    AddNode<TBitNode_String>(root, "sid", FSID);
    AddNode<TBitNode_String>(root, "remoteip", AIP);
    AddNode<TBitNode_Int32>(root, "remoteport", APort);
    AddNode<TBitNode_Int32>(root, "remotechannelid",
                            qint32(FP2PFileReceiver ? FP2PFileReceiver->ChannelID() : 0));
    AddNode<TBitNode_Bool32>(root, "p2psuccess", ASuccess);
    Send(response);
}

void TFileTransSession::Sender_OnP2PResponse(const TBitDocument &ADoc)
{
    if (!FP2PFileClient || !FP2PFileSender)
        return;
    FP2PFileSender->SetRemoteChannelID(quint32(ADoc.GetInt32(u"remotechannelid")));
    FP2PFileClient->SetRemoteIP(ADoc.GetString(u"remoteip"));
    FP2PFileClient->SetRemotePort(ADoc.GetInt32(u"remoteport"));
    FP2PFileClient->ManualSetP2PConnected(ADoc.GetInt32(u"p2psuccess") != 0);
    FCurFileIndex = 0;
    Sender_TransmitFilesRequest();
}

void TFileTransSession::Sender_TransmitFilesRequest()
{
    FSessionState = ftssTransmiting;
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.TransmitFilesRequest"));
    TBitNode *root = request.Root();
    AddNode<TBitNode_Int32>(root, "receiver_userid", FReceiver_UserId);
    AddNode<TBitNode_String>(root, "sid", FSID);
    AddNode<TBitNode_Int32>(root, "filecount", qint32(FAllFiles.size()));
    TBitNode *entries =
        TBitDocument::CreateNode<TBitNode_Directory>(root, QStringLiteral("transmitfiles"));
    // The folder's own name leads every name below it.
    const QString folder = QDir::cleanPath(FFileNameOrDir);
    const QString folderName = OfferedName();
    for (int taken = 0; FCurFileIndex < FAllFiles.size() && taken < BatchItems; ++taken) {
        const TFileItem &item = FAllFiles[FCurFileIndex];
        ++FCurFileIndex;
        TBitNode *entry =
            TBitDocument::CreateNode<TBitNode_Directory>(entries, QString::number(FCurFileIndex));
        const QString name = FIsDir ? folderName + QLatin1Char('\\')
                                          + WireName(item.FileName.mid(folder.size() + 1))
                                    : OfferedName();
        AddNode<TBitNode_Int32>(entry, "fileindex", FCurFileIndex);
        AddNode<TBitNode_String>(entry, "filename", name);
        AddNode<TBitNode_Int64>(entry, "filesize", item.FileSize);
        AddNode<TBitNode_Bool32>(entry, "isdir", item.IsDirectory);
        if (!item.IsDirectory && item.FileSize > 0) {
            FP2PFileSender->SetActive(false);
            FP2PFileSender->AssignFile(item.FileName);
            // Beside the entry's own fields: a receiver that knows it goes on with what it
            // kept of this very file, and one that does not reads past it.
            if (const QString mark = FP2PFileSender->ContentMark(); !mark.isEmpty())
                AddNode<TBitNode_String>(entry, "filemark", mark);
            break;
        }
    }
    Send(request);
}

void TFileTransSession::SetTargetPath(const QString &APath)
{
    FTargetPath = APath;
    if (!FIsDir && !APath.isEmpty())
        FFileShowName = LocalFileName(APath);
}

QString TFileTransSession::OfferedShowName(const QString &AFileNameOrDir, bool AOffline)
{
    const QString name = LocalFileName(AFileNameOrDir);
    return AOffline ? WithoutIdTail(name) : name;
}

QString TFileTransSession::OfferedName() const
{
    // A folder's name leads the names below it, which "\" separates on the wire; a file's
    // name is one name, whatever characters it holds.
    return FIsDir ? ExtractLastPathName(FFileNameOrDir) : LocalFileName(FFileNameOrDir);
}

QString TFileTransSession::LocalPathOf(const QString &AFileName)
{
    if (!FIsDir)
        return FTargetPath;
    // Every item of a folder lies below the folder that was offered, named as it was: names
    // that differ in case are different folders here.
    if (FirstComponent(AFileName) != FFileNameOrDir)
        return QString();
    return ResolveReceivedPath(FTargetPath, AFileName);
}

void TFileTransSession::Receiver_OnTransmitFilesRequest(const TBitDocument &ADoc)
{
    FSessionState = ftssTransmiting;
    FAllFileCount = ADoc.GetInt32(u"filecount");
    const bool renameExecutable = GlobalClient->Config()->FileTransOptions()->RenameExecuteFile();
    bool expectData = false;
    const TBitNode *entries = ADoc.FindNode(u"transmitfiles");
    for (int i = 0; entries && i < entries->ChildNodes()->Count(); ++i) {
        const TBitNode *entry = entries->ChildNodes()->Items(i);
        const auto read = [entry](const char16_t *name) {
            return entry->ChildNodes()->FindNode(QStringView(name));
        };
        if (!read(u"fileindex") || !read(u"filename") || !read(u"filesize") || !read(u"isdir"))
            continue;
        FCurFileIndex = read(u"fileindex")->ReadInt32();
        CheckExistsTargetPath();
        const QString fileName = read(u"filename")->ReadString();
        const qint64 fileSize = read(u"filesize")->ReadInt64();
        const bool isDir = read(u"isdir")->ReadInt32() != 0;
        const QString mark = read(u"filemark") ? read(u"filemark")->ReadString() : QString();
        FAllFileSize += std::max<qint64>(fileSize, 0);
        QString local = LocalPathOf(fileName);
        if (local.isEmpty()) {
            SessionLog.LogText(QStringLiteral("refused the offered name ") + fileName,
                               "Receiver_OnTransmitFilesRequest");
            continue;
        }
        if (renameExecutable && !isDir && IsExecutableFileExt(local))
            local += RenamedProgramSuffix;
        // The one file the person chose in the save dialog, which asked before replacing it.
        const bool replace = FReplaceTarget && !FIsDir && !isDir && local == FTargetPath;
        if (!isDir && fileSize > 0) {
            FP2PFileReceiver->SetActive(false);
            // The same file from the same sender goes on where it stopped; anything else takes
            // the first free name. The user's files, and what other transfers kept of theirs,
            // stay as they are.
            const TP2PFileIdentity identity =
                TP2PFileIdentity::Of(FSender_UserId, fileName, fileSize, mark);
            const auto goesOn = [&](const QString &APath) {
                return P2PFileTemporariesAreOf(APath, fileSize, identity)
                       && !FFileTransManager->IsReceivingInto(APath);
            };
            local = FreeReceivePath(local, goesOn, replace);
            // The session names the file where it really lands (a free name, a renamed one).
            if (!FIsDir)
                SetTargetPath(local);
            if (HasP2PFileTemporaries(local))
                FFileTransManager->TakeOverPartialFile(this, local);
            try {
                FP2PFileReceiver->AssignFile(local, fileSize, identity,
                                             replace && local == FTargetPath);
            } catch (const EP2PFileError &error) {
                FFileTransManager->FailSession(FSID, error);
                return;
            }
            FP2PFileReceiver->SetActive(true);
            expectData = true;
            break;
        }
        if (isDir) {
            QDir().mkpath(local);
        } else {
            QDir().mkpath(QFileInfo(local).absolutePath());
            QFile empty(FreeReceivePath(local, {}, replace));
            if (!FIsDir)
                SetTargetPath(empty.fileName());
            const bool replacing = replace && empty.fileName() == local && empty.exists();
            if (!empty.open(QIODevice::WriteOnly
                            | (replacing ? QIODevice::Truncate : QIODevice::NewOnly))) {
                const int code = errno;
                FFileTransManager->FailSession(
                    FSID,
                    EP2PFileError(QStringLiteral("cannot make %1: %2")
                                      .arg(empty.fileName(), empty.errorString()),
                                  P2PFileErrorReason(code, QCoreApplication::translate(
                                                               "TP2PFileChannel", "无法创建文件")),
                                  false, code));
                return;
            }
        }
    }
    const qint64 held = expectData ? FP2PFileReceiver->RecvBytes() : 0;
    if (expectData)
        FLastStartBlockId = held / P2PFileBlockSize + 1;
    Receiver_TransmitFilesResponse(expectData, held);
}

void TFileTransSession::Receiver_TransmitFilesResponse(bool ANeedTransmit, qint64 AHasRecvBytes)
{
    TBitDocument response;
    response.SetName(QStringLiteral("FileTrans.TransmitFilesResponse"));
    TBitNode *root = response.Root();
    AddNode<TBitNode_Int32>(root, "sender_userid", FSender_UserId);
    AddNode<TBitNode_String>(root, "sid", FSID);
    AddNode<TBitNode_Bool32>(root, "needtransmit", ANeedTransmit);
    AddNode<TBitNode_Int64>(root, "hasrecvbytes", AHasRecvBytes);
    Send(response);
}

void TFileTransSession::Sender_OnTransmitFilesResponse(bool ANeedTransmit, qint64 AHasRecvBytes)
{
    if (ANeedTransmit) {
        if (!FP2PFileSender || !FP2PFileSender->IsAssignFile())
            return;
        const qint64 start = std::max<qint64>(AHasRecvBytes, 0) / P2PFileBlockSize + 1;
        FLastStartBlockId = start;
        FP2PFileSender->SetStartBlockId(start);
        FP2PFileSender->SetActive(true);
    } else if (FCurFileIndex < FAllFiles.size()) {
        Sender_TransmitFilesRequest();
    } else {
        Sender_TransmitComplete();
    }
}

void TFileTransSession::TransmitComplete(bool ASender)
{
    if (FSessionState == ftssCompleted)
        return;
    FSessionState = ftssCompleted;
    FPercentage = 100;
    FCompleteTime = Now();
    FCompleteTimeString = DateTimeToStdStr(FCompleteTime);
    if (ASender) {
        TBitDocument complete;
        complete.SetName(QStringLiteral("FileTrans.FileTransSessionComplete"));
        AddNode<TBitNode_Int32>(complete.Root(), "remoteuserid", FReceiver_UserId);
        AddNode<TBitNode_String>(complete.Root(), "sid", FSID);
        Send(complete);
    }
    RecordCompletion();
    Notices::OnCompleteFileTransSession.Fire(this);
    ClearSession();
    FFileTransManager->SaveHistorySessions(true);
}

void TFileTransSession::RecordCompletion() const
{
    // Written here, whatever windows are open: the conversation keeps the transfer when its
    // window was closed all along. A file of a chat message is recorded by its message.
    SessionLog.Guard("RecordCompletion", [&] {
        const QString head =
            QStringLiteral("[Msg_File]") + FSID + QStringLiteral("[/Msg_File]|");
        if (FSenderIsMe) {
            if (!FSuperObjectCode.isEmpty())
                return;
            const TCurrentUser *me = GlobalClient->CurrentUser();
            TFileTransManager::AddHistoryRow(
                head + FileNameInCode(FFileNameOrDir) + QStringLiteral("|成功发送..."),
                me->UserId(), me->UserName(), me->UserName(), FReceiver_UserId,
                FReceiver_ActualName, FReceiver_NickName);
        } else if (!FIsOfflineFiles) {
            TFileTransManager::AddHistoryRow(
                head + FileNameInCode(FTargetPath) + QStringLiteral("|在线文件成功接收..."),
                FSender_UserId, FSender_ActualName, FSender_NickName, FReceiver_UserId,
                FReceiver_ActualName, FReceiver_NickName);
        }
    });
}

void TFileTransSession::Sender_TransmitComplete()
{
    TransmitComplete(true);
}

void TFileTransSession::Receiver_TransmitComplete()
{
    TransmitComplete(false);
}

void TFileTransSession::CheckExistsTargetPath()
{
    // Once per session, from what is on disk: a file takes a free name when its data comes
    // (FreeReceivePath); a folder never goes into one of its name that is there already, but
    // into the first numbered form of the chosen folder that has none, "(1)", "(2)", ...
    if (FTargetChecked || !FIsDir)
        return;
    FTargetChecked = true;
    QString parent = FTargetPath;
    while (parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    if (parent.isEmpty())
        return;
    QString target = parent + QLatin1Char('/');
    QString folder = ResolveReceivedPath(target, FFileNameOrDir);
    for (int n = 1; !folder.isEmpty() && QFileInfo::exists(folder); ++n) {
        target = parent + QStringLiteral("(%1)/").arg(n);
        folder = ResolveReceivedPath(target, FFileNameOrDir);
    }
    FTargetPath = target;
    // Made at once: a folder of the same name received next goes beside it.
    if (!folder.isEmpty())
        QDir().mkpath(folder);
}

QString TFileTransSession::ReceivedPath() const
{
    if (FIsDir)
        return ResolveReceivedPath(FTargetPath, FFileNameOrDir);
    const QString renamed = FTargetPath + RenamedProgramSuffix;
    if (!QFileInfo::exists(FTargetPath) && QFileInfo::exists(renamed))
        return renamed;
    return FTargetPath;
}

QString TFileTransSession::ItemPath() const
{
    return FSenderIsMe ? FFileNameOrDir : ReceivedPath();
}

namespace {

bool Reach(const std::function<bool(const QString &)> &AWay, bool (*ADesktopOwn)(const QString &),
           const QString &APath)
{
    if (APath.isEmpty() || !QFileInfo::exists(APath))
        return false;
    return AWay ? AWay(APath) : ADesktopOwn(APath);
}

void Show(const TFileTransSession::TDesktop &ADesktop, const QString &APath)
{
    Reach(ADesktop.ShowInFolder, ShowInFolder, APath);
}

// Shows a program in its folder, opens anything else.
void OpenOrShow(const TFileTransSession::TDesktop &ADesktop, const QString &APath, bool AIsDir)
{
    if (!AIsDir && (APath.endsWith(RenamedProgramSuffix) || IsExecutableFile(APath)))
        Show(ADesktop, APath);
    else
        Reach(ADesktop.Open, OpenWithDefaultHandler, APath);
}

} // namespace

void TFileTransSession::OpenTargetDirectory(const TDesktop &ADesktop) const
{
    Show(ADesktop, ReceivedPath());
}

void TFileTransSession::OpenTargetFile(const TDesktop &ADesktop) const
{
    OpenOrShow(ADesktop, ReceivedPath(), FIsDir);
}

void TFileTransSession::OpenSendDirectory(const TDesktop &ADesktop) const
{
    Show(ADesktop, FFileNameOrDir);
}

void TFileTransSession::OpenSendFile(const TDesktop &ADesktop) const
{
    OpenOrShow(ADesktop, FFileNameOrDir, FIsDir);
}

void TFileTransSession::OpenItem(const TDesktop &ADesktop) const
{
    OpenOrShow(ADesktop, ItemPath(), FIsDir);
}

void TFileTransSession::ShowItemInFolder(const TDesktop &ADesktop) const
{
    Show(ADesktop, ItemPath());
}

// ---- the manager -------------------------------------------------------------------------

TFileTransManager::TFileTransManager()
{
    // One tick 300 ms after the first change of a batch: no tick while nothing moves.
    FRefreshSessionTimer.setSingleShot(true);
    FRefreshSessionTimer.setInterval(300);
    QObject::connect(&FRefreshSessionTimer, &QTimer::timeout, [this] { OnRefreshSessionTimer(); });
    InstallBindingEvents();
}

TFileTransManager::~TFileTransManager()
{
    *FAlive = false;
    UnInstallBindingEvents();
    FRefreshSessionTimer.stop();
    {
        std::lock_guard guard(FRefreshSessionListLock);
        FRefreshSessionList.clear();
    }
    auto guard = Guard();
    FSessions.clear();
}

void TFileTransManager::InstallBindingEvents()
{
    const auto bind = [this](const char *name, auto handler) {
        FBindingEvents.push_back(ManagerLog.Bind(this, QString::fromLatin1(name), handler));
    };
    bind("Server:SendFile", &TFileTransManager::OnServer_SendFileExecute);
    bind("Server:PrepareAcceptFile", &TFileTransManager::OnServer_PrepareAcceptFileExecute);
    bind("Server:AcceptFile", &TFileTransManager::OnServer_AcceptFileExecute);
    bind("Server:CancelFile", &TFileTransManager::OnServer_CancelFileExecute);
    bind("Server:FileTransP2PRequest", &TFileTransManager::OnServer_FileTransP2PRequestExecute);
    bind("Server:FileTransP2PResponse", &TFileTransManager::OnServer_FileTransP2PResponseExecute);
    bind("Server:TransmitFilesRequest", &TFileTransManager::OnServer_TransmitFilesRequestExecute);
    bind("Server:TransmitFilesResponse",
         &TFileTransManager::OnServer_TransmitFilesResponseExecute);
    bind("Server:FileTransSessionComplete",
         &TFileTransManager::OnServer_FileTransSessionCompleteExecute);
    bind("FileTrans.GetOfflineFiles[ACK]", &TFileTransManager::OnGetOfflineFilesAckExecute);
    bind("Server:UploadOfflineFilesComplete",
         &TFileTransManager::OnServer_UploadOfflineFilesCompleteExecute);
    FBindingEvents.push_back(Notices::OnOtherUserLogout.Subscribe([this](qint32 AUserId) {
        ManagerLog.Guard("OnClient_OtherUserLogoutExecute", [&] { OnOtherUserLogout(AUserId); });
    }));
    // A status change to offline says the same as a sign-out.
    FBindingEvents.push_back(
        Notices::OnOtherUserLoginStatusChanged.Subscribe([this](qint32 AUserId) {
            ManagerLog.Guard("OnClient_OtherUserLoginStatusChangedExecute", [&] {
                const TOtherUser *user =
                    GlobalClient ? GlobalClient->FindOtherUser(QString::number(AUserId)) : nullptr;
                if (user && user->LoginStatus() == lsOffline)
                    OnOtherUserLogout(AUserId);
            });
        }));
}

void TFileTransManager::UnInstallBindingEvents()
{
    FBindingEvents.clear();
}

void TFileTransManager::InitWhenLoginSuccess(TBitDocument *)
{
    LoadHistorySessions();
}

void TFileTransManager::UpdateDataWhenLogout()
{
    // The server drops an offer whose sender's session ended, and the peer is told the
    // sender went offline: an offer of one's own that nobody accepted yet ends here too,
    // rather than waiting for an answer that can no longer come.
    const EP2PFileError failure(QStringLiteral("the session ended before the offer was taken"),
                                Tr("与服务器的连接已中断，对方未能接收此文件，请重新发送"), false);
    QStringList offers;
    {
        auto guard = Guard();
        for (const auto &session : FSessions) {
            if (session->FSenderIsMe && session->FSessionState == ftssWaiting
                && !session->Finished() && !session->FIsOfflineFiles)
                offers << session->FSID;
        }
    }
    for (const QString &sid : offers)
        EndFailedSession(sid, failure, false);
}

TFileTransSession *TFileTransManager::FindSessionBySID(const QString &ASID, bool ALock)
{
    std::unique_lock<std::recursive_mutex> guard;
    if (ALock)
        guard = Guard();
    for (const auto &session : FSessions) {
        if (session->FSID == ASID)
            return session.get();
    }
    return nullptr;
}

TFileTransSession *TFileTransManager::FindSessionBySuperObjectCode(const QString &ACode)
{
    for (const auto &session : FSessions) {
        if (session->FSuperObjectCode.compare(ACode, Qt::CaseInsensitive) == 0)
            return session.get();
    }
    return nullptr;
}

TFileTransSession *TFileTransManager::SessionOfPush(const TBitDocument &ADoc)
{
    TFileTransSession *session = FindSessionBySID(ADoc.GetString(u"sid"), false);
    // A transfer this side no longer holds was cancelled here: the peer that still speaks of
    // it did not hear the cancel, and learns now that the transfer is over, rather than wait
    // for ever (a receiver would say "正在建立连接..." for good).
    if (!session) {
        AnswerGoneTransfer(ADoc);
        return nullptr;
    }
    // Only the session's peer speaks about it; anyone else's word changes nothing. A failed
    // session has told its peer and takes nothing more, but for one whose own step failed
    // while the offer stands: the step reached the peer after all.
    if (ADoc.GetInt32(u"sender_userid") != session->PeerUserId())
        return nullptr;
    if (session->FSessionError && session->FRetryable)
        ResumeAfterPush(session);
    // A receiver whose own disk failed it accepts again once it has made room: the offer
    // stands once more and the transfer starts over.
    if (session->FSessionError && session->FPeerMayRetry && ADoc.Name() == u"Server:AcceptFile"
        && ADoc.GetInt32(u"accepted") != 0) {
        ResumeAfterPush(session);
        session->FSessionState = ftssWaiting;
    }
    if (session->FSessionError)
        return nullptr;
    return session;
}

void TFileTransManager::ResumeAfterPush(TFileTransSession *ASession)
{
    ASession->FSessionError = false;
    ASession->FRetryable = false;
    ASession->FPeerMayRetry = false;
    ASession->FErrorText.clear();
    ASession->FPercentage = 0;
    ASession->FRate = 0;
    if (ASession->FSessionState == ftssP2PBuilding)
        ASession->FConnecting.start();
}

void TFileTransManager::InsertSession(std::unique_ptr<TFileTransSession> ASession)
{
    FSessions.insert(FSessions.begin(), std::move(ASession));
}

std::unique_ptr<TFileTransSession>
TFileTransManager::NewIncoming(qint32 ASenderId, const QString &ANickName,
                               const QString &AActualName, const QString &ASID,
                               const QString &AFileNameOrDir, bool AIsDir)
{
    auto session = std::make_unique<TFileTransSession>(this);
    session->FSender_UserId = ASenderId;
    session->FSender_NickName = ANickName;
    session->FSender_ActualName = AActualName;
    // The receiver is the signed-in user: a record of the session names both sides.
    const TCurrentUser *me = GlobalClient->CurrentUser();
    session->FReceiver_UserId = me->UserId();
    session->FReceiver_NickName = me->NickName();
    session->FReceiver_ActualName = me->ActualName();
    session->FSID = ASID;
    session->FFileNameOrDir = AFileNameOrDir;
    session->FFileShowName = TFileTransSession::OfferedShowName(AFileNameOrDir, false);
    session->FIsDir = AIsDir;
    session->CreateExtIcon();
    return session;
}

bool TFileTransManager::CreateOutgoing(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                                       const QString &AFileCode, bool AInputBox,
                                       TFileTransSession **ASession)
{
    // A path names one file exactly: blanks at its ends are part of the name.
    QString path = APath;
    if (!SignedIn() || path.isEmpty() || !QFileInfo::exists(path))
        return false;
    const bool isDir = QFileInfo(path).isDir();
    if (!(AInputBox && IsImageFile(path)) && IsFileInUse(path)) {
        Notices::OnFileInuse.Fire(&path);
        return false;
    }
    if (isDir && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    TOtherUser *receiver = GlobalClient->FindOtherUser(QString::number(AReceiverId));
    if (!receiver)
        return false;
    ANewSID = MD5StringHex(QUuid::createUuid().toString(QUuid::WithBraces), true);
    auto session = std::make_unique<TFileTransSession>(this);
    TCurrentUser *me = GlobalClient->CurrentUser();
    session->FSuperObjectCode = AFileCode;
    session->FSender_UserId = me->UserId();
    session->FSenderIsMe = true;
    session->FReceiver_UserId = AReceiverId;
    session->FReceiver_NickName = receiver->NickName();
    session->FReceiver_ActualName = receiver->ActualName();
    session->FSID = ANewSID;
    session->FFileNameOrDir = path;
    session->FFileShowName = LocalFileName(path);
    session->FIsDir = isDir;
    session->CreateExtIcon();
    *ASession = session.get();
    auto guard = Guard();
    InsertSession(std::move(session));
    return true;
}

bool TFileTransManager::SendFile(qint32 AReceiverId, const QString &APath, QString &ANewSID,
                                 const QString &AFileCode)
{
    bool sent = false;
    ManagerLog.Guard("SendFile", [&] {
        TFileTransSession *session = nullptr;
        if (!CreateOutgoing(AReceiverId, APath, ANewSID, AFileCode, false, &session))
            return;
        session->FOnlineFlag = true;
        Notices::OnNewFileTransSession.Fire(session);
        SendOffer(*session);
        sent = true;
    });
    return sent;
}

void TFileTransManager::SendOffer(const TFileTransSession &ASession)
{
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.SendFile"));
    AddNode<TBitNode_Int32>(request.Root(), "receiver_userid", ASession.FReceiver_UserId);
    AddNode<TBitNode_String>(request.Root(), "sid", ASession.FSID);
    AddNode<TBitNode_String>(request.Root(), "filename", ASession.OfferedName());
    AddNode<TBitNode_Bool32>(request.Root(), "isdir", ASession.FIsDir);
    SendStep(request, ASession.FSID);
}

void TFileTransManager::SendStep(TBitDocument &ARequest, const QString &ASID)
{
    if (!GlobalClient)
        return;
    // The offer or the acceptance that did not reach the peer ends its transfer, whose row
    // and card say why. The peer is not told: the offer stands on its side (one it never
    // got, or one whose acceptance it waits for), and the row can send the step again while
    // the server may yet take it. Posted: the step may fail at once, inside the manager's
    // own work.
    GlobalClient->SendMainCmdData(ARequest).Then(
        [this, alive = FAlive, ASID](const TRequestResult &AResult) {
            if (AResult.Done())
                return;
            const EP2PFileError failure(AResult.Name + QStringLiteral(": ") + AResult.Reason,
                                        AResult.Reason, false);
            const bool retryable = Retryable(AResult);
            UIDispatcher::Post([this, alive, ASID, failure, retryable] {
                if (*alive)
                    EndFailedSession(ASID, failure, false, retryable);
            });
        });
}

bool TFileTransManager::SendInputBoxFile(qint32 AReceiverId, const QString &APath,
                                         QString &ANewSID, const QString &AFileCode,
                                         const QString &AMsgId, const QString &AMsgText,
                                         const QString &AFontString)
{
    bool created = false;
    ManagerLog.Guard("SendInputBoxFile", [&] {
        TFileTransSession *session = nullptr;
        if (!CreateOutgoing(AReceiverId, APath, ANewSID, AFileCode, true, &session))
            return;
        session->FMsgId = AMsgId;
        session->FSuperObjectText = AMsgText;
        session->FFontString = AFontString;
        created = true;
    });
    return created;
}

void TFileTransManager::SendFileByOffline(const QString &ASID)
{
    ManagerLog.Guard("SendFileByOffline", [&] {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session || !session->FSenderIsMe)
            return;
        if (session->FSessionError) {
            // A send whose peer left goes to the server instead, from its start; any other
            // failed transfer has ended.
            if (!session->CanSendOffline())
                return;
            session->FSessionError = false;
            session->FPeerGone = false;
            session->FRetryable = false;
            session->FErrorText.clear();
            session->FPercentage = 0;
            session->FRate = 0;
            session->FSessionState = ftssWaiting;
        }
        session->UploadOfflineFiles();
        RefreshSession(session);
    });
}

void TFileTransManager::SendInputBoxFileByOffline(const QString &ASID)
{
    SendFileByOffline(ASID);
}

void TFileTransManager::SendAccept(qint32 ASenderId, const QString &ASID, bool AAccepted,
                                   bool AOffline, bool ASafeLevel)
{
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.AcceptFile"));
    AddNode<TBitNode_Int32>(request.Root(), "sender_userid", ASenderId);
    AddNode<TBitNode_String>(request.Root(), "sid", ASID);
    AddNode<TBitNode_Bool32>(request.Root(), "accepted", AAccepted);
    AddNode<TBitNode_Bool32>(request.Root(), "isofflinefiles", AOffline);
    AddNode<TBitNode_Bool32>(request.Root(), "refusebysafelevel", ASafeLevel);
    if (AAccepted)
        SendStep(request, ASID);
    else
        Send(request);
}

void TFileTransManager::AcceptFile(const QString &ASID, bool AAccepted, const QString &ATargetPath)
{
    AcceptInputBoxFile(ASID, AAccepted, ATargetPath, QString());
}

void TFileTransManager::AcceptFileAs(const QString &ASID, const QString &AChosenFile)
{
    {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session || session->FSenderIsMe || session->FIsDir)
            return;
        session->FReplaceTarget = true;
    }
    AcceptFile(ASID, true, AChosenFile);
}

void TFileTransManager::AcceptInputBoxFile(const QString &ASID, bool AAccepted,
                                           const QString &ATargetPath, const QString &AFileCode)
{
    ManagerLog.Guard("AcceptFile", [&] {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session || session->FSenderIsMe)
            return;
        // An offline file already received may be fetched again when its copy has gone.
        const bool again = session->FIsOfflineFiles && session->FSessionState == ftssCompleted;
        if (session->FSessionState != ftssWaiting && !(again && AAccepted))
            return;
        if (!AAccepted) {
            SendAccept(session->FSender_UserId, ASID, false, session->FIsOfflineFiles, false);
            Notices::OnRemoveFileTransSession.Fire(session);
            RemoveSession(session);
            return;
        }
        QString target = ATargetPath;
        if (session->FIsDir && !target.isEmpty()) {
            if (!target.endsWith(QLatin1Char('/')))
                target += QLatin1Char('/');
            QDir().mkpath(target);
        }
        session->SetTargetPath(target);
        if (!AFileCode.isEmpty())
            session->FSuperObjectCode = AFileCode;
        if (session->FIsOfflineFiles && !SignedIn()) {
            // Signed out, the server cannot be asked for the file: its row says so at once
            // rather than wait for ever, and can ask again once signed in.
            session->FRetryable = true;
            MarkFailed(session, RequestTexts::NotSignedIn());
            return;
        }
        if (session->FIsOfflineFiles) {
            if (AFileCode.isEmpty())
                RefreshSession(session);
            // Last: a download started again frees this session.
            session->DownloadOfflineFiles();
            return;
        }
        session->StartConnecting();
        SendAccept(session->FSender_UserId, ASID, true, true, false);
        if (AFileCode.isEmpty())
            RefreshSession(session);
    });
}

void TFileTransManager::PrepareAcceptFile(const QString &ASID)
{
    ManagerLog.Guard("PrepareAcceptFile", [&] {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session)
            return;
        TBitDocument request;
        request.SetName(QStringLiteral("FileTrans.PrepareAcceptFile"));
        AddNode<TBitNode_Int32>(request.Root(), "sender_userid", session->FSender_UserId);
        AddNode<TBitNode_String>(request.Root(), "sid", ASID);
        AddNode<TBitNode_Bool32>(request.Root(), "prepareaccept", true);
        Send(request);
    });
}

void TFileTransManager::CancelFile(const QString &ASID)
{
    ManagerLog.Guard("CancelFile", [&] {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session)
            return;
        SendCancel(session, QString(), true);
        DiscardCancelledReceive(session);
        Notices::OnRemoveFileTransSession.Fire(session);
        RemoveSession(session);
    });
}

void TFileTransManager::RetrySession(const QString &ASID)
{
    ManagerLog.Guard("RetrySession", [&] {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session || !session->FSessionError || !session->FRetryable)
            return;
        if (!SignedIn()) {
            // Signed out, nothing can be asked of the server: the row says so, and stays.
            session->FErrorText = RequestTexts::NotSignedIn();
            Notices::OnRefreshFileTransSession.Fire(session);
            return;
        }
        // Whatever the failed step left runs no longer.
        session->ClearSession();
        session->FSessionError = false;
        session->FRetryable = false;
        session->FErrorText.clear();
        session->FPercentage = 0;
        session->FRate = 0;
        // The step as the person asked it the first time; the server takes a repeat of one it
        // may have taken already as the same step (its request keeps its key).
        if (session->FIsOfflineFiles) {
            session->FSessionState = ftssWaiting;
            if (session->FSenderIsMe)
                session->UploadOfflineFiles();
            else
                session->DownloadOfflineFiles();
        } else if (session->FSenderIsMe) {
            session->FSessionState = ftssWaiting;
            SendOffer(*session);
        } else {
            // What a failed receive kept is gone on with by this transfer, not by a later one.
            session->FPartialFile.clear();
            session->StartConnecting();
            SendAccept(session->FSender_UserId, ASID, true, true, false);
        }
        RefreshSession(session);
        Notices::OnRefreshFileTransSession.Fire(session);
    });
}

void TFileTransManager::DiscardCancelledReceive(TFileTransSession *ASession)
{
    // A running receive only: a failed one keeps what it kept until its row is removed.
    if (!ASession->FSenderIsMe && !ASession->Finished() && ASession->P2PFileReceiver())
        ASession->P2PFileReceiver()->DiscardTemporaryFiles();
}

void TFileTransManager::SendCancel(const TFileTransSession *ASession, const QString &AFailReason,
                                   bool AAskedFor)
{
    SendCancelTo(ASession->PeerUserId(), ASession->FSID, AFailReason,
                 AAskedFor ? ASession->FFileShowName : QString());
}

void TFileTransManager::SendCancelTo(qint32 APeerId, const QString &ASID,
                                     const QString &AFailReason, const QString &AAbout)
{
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.CancelFile"));
    AddNode<TBitNode_Int32>(request.Root(), "userid", APeerId);
    AddNode<TBitNode_String>(request.Root(), "sid", ASID);
    // Beside the cancel's own fields: a peer that does not know it takes a plain cancel.
    if (!AFailReason.isEmpty())
        AddNode<TBitNode_String>(request.Root(), "failreason", AFailReason);
    // A person's cancel that does not reach the peer leaves the peer waiting on the transfer:
    // the person hears of it (the file named); the program's own cancels go quietly.
    if (!AAbout.isEmpty()) {
        if (GlobalClient)
            GlobalClient->SendMainCmdData(request).TellOnFailure(AAbout);
        return;
    }
    Send(request);
}

void TFileTransManager::AnswerGoneTransfer(const TBitDocument &ADoc)
{
    const QString name = ADoc.Name();
    // A cancel needs no answer, nor does the end of a transfer that ended here.
    if (name == u"Server:CancelFile" || name == u"Server:FileTransSessionComplete")
        return;
    const qint32 peer = ADoc.GetInt32(u"sender_userid");
    const QString sid = ADoc.GetString(u"sid");
    if (peer == 0 || sid.isEmpty() || !SignedIn())
        return;
    SendCancelTo(peer, sid, QString(), QString());
}

void TFileTransManager::FailSession(const QString &ASID, const EP2PFileError &AFailure)
{
    // Posted even on the UI thread: a channel may report from inside a call that stopping
    // the session would wait for.
    UIDispatcher::Post([this, alive = FAlive, ASID, AFailure] {
        if (*alive)
            EndFailedSession(ASID, AFailure, true);
    });
}

void TFileTransManager::FailOfflineSession(const QString &ASID, const EP2PFileError &AFailure,
                                           bool ARetryable)
{
    UIDispatcher::Post([this, alive = FAlive, ASID, AFailure, ARetryable] {
        if (*alive)
            EndFailedSession(ASID, AFailure, false, ARetryable);
    });
}

void TFileTransManager::LosePeer(const QString &ASID, const QString &AReason)
{
    // The peer cannot be told: it is gone, or its own channel finds this side gone as well.
    const EP2PFileError failure(QStringLiteral("the peer is gone: ") + AReason, AReason, true);
    UIDispatcher::Post([this, alive = FAlive, ASID, failure] {
        if (*alive)
            EndFailedSession(ASID, failure, false, false, true);
    });
}

void TFileTransManager::OnOtherUserLogout(qint32 AUserId)
{
    auto guard = Guard();
    for (const auto &session : FSessions) {
        // An offer of the user's own that nobody took yet ends too: its row offers to send
        // the file offline instead, rather than wait for an answer that cannot come.
        if (session->PeerUserId() == AUserId && !session->Finished() && !session->FIsOfflineFiles)
            LosePeer(session->FSID, Tr("对方已离线"));
        // An offer of the peer's whose acceptance failed here went with the peer.
        if (session->PeerUserId() == AUserId && session->FRetryable && !session->FSenderIsMe
            && !session->FIsOfflineFiles) {
            session->FRetryable = false;
            RefreshSession(session.get());
        }
    }
}

void TFileTransManager::EndFailedSession(const QString &ASID, const EP2PFileError &AFailure,
                                         bool ATellPeer, bool ARetryable, bool APeerGone)
{
    ManagerLog.Guard("FailSession", [&] {
        auto guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session || session->Finished())
            return;
        SessionLog.LogText(AFailure.Message(), "TransferFailed");
        QString reason = AFailure.Reason;
        if (!session->FIsOfflineFiles) {
            if (ATellPeer)
                SendCancel(session, reason);
            TP2PFileReceiver *receiver = session->P2PFileReceiver();
            if (!session->FSenderIsMe && receiver) {
                // Only a file known again can be gone on with: one whose sender gave no mark
                // of its content keeps nothing.
                if (!AFailure.Resumable || !receiver->Identity().Known()) {
                    receiver->DiscardTemporaryFiles();
                } else if (HasP2PFileTemporaries(receiver->FileName())) {
                    // Kept for a later transfer of the file, and removed with the row.
                    session->FPartialFile = receiver->FileName();
                    reason = Tr("%1，再次接收此文件时将从中断处继续").arg(reason);
                }
            }
        }
        // A receive that could not write here may be tried again once the person has
        // removed the cause (made room, given back the folder's rights).
        const bool localWrite = !session->FSenderIsMe && !session->FIsOfflineFiles
                                && RetryableWriteFailure(AFailure.Errno);
        session->FRetryable = ARetryable || localWrite;
        session->FPeerGone = APeerGone;
        MarkFailed(session, reason);
    });
}

bool TFileTransManager::IsReceivingInto(const QString &AFileName)
{
    auto guard = Guard();
    return std::any_of(FSessions.begin(), FSessions.end(), [&](const auto &session) {
        const TP2PFileReceiver *receiver = session->P2PFileReceiver();
        return !session->Finished() && receiver && receiver->IsAssignFile()
               && receiver->FileName() == AFileName;
    });
}

void TFileTransManager::TakeOverPartialFile(const TFileTransSession *ASession,
                                            const QString &AFileName)
{
    auto guard = Guard();
    // The failed transfer that kept the data is replaced by the one going on from it: its row
    // ("…将从中断处继续") goes, or it would stay listed beside the finished one for good.
    std::vector<TFileTransSession *> replaced;
    for (const auto &session : FSessions) {
        if (session.get() != ASession && session->FPartialFile == AFileName)
            replaced.push_back(session.get());
    }
    for (TFileTransSession *session : replaced) {
        session->FPartialFile.clear();
        Notices::OnRemoveFileTransSession.Fire(session);
        RemoveSession(session);
    }
    if (!replaced.empty())
        SaveHistorySessions(false);
}

void TFileTransManager::AddHistoryRow(const QString &AContent, qint32 ASenderId,
                                      const QString &ASenderActual, const QString &ASenderNick,
                                      qint32 AReceiverId, const QString &AReceiverActual,
                                      const QString &AReceiverNick)
{
    // Every row of a conversation's history takes the server's time, so they sort as sent.
    // The transfer's own row tells how it ended; a history that cannot keep the record (a full
    // disk) is logged.
    if (!GlobalClient->DatabaseManager()->AddMessage(
            GlobalClient->ChatManager()->GetNewMsgId(), mtChatMsg, mlNormal, AContent, HistoryFont,
            ASenderId, ASenderNick, ASenderActual, AReceiverId, AReceiverNick, AReceiverActual,
            GlobalClient->ServerInfo()->GetCurrentServerTime(), 0, QString()))
        ManagerLog.LogText(QStringLiteral("the record of a transfer is not kept: ") + AContent,
                           "AddHistoryRow");
}

void TFileTransManager::MarkFailed(TFileTransSession *ASession, const QString &AReason)
{
    ASession->FErrorText = AReason;
    ASession->FSessionError = true;
    // An offline worker ends by itself after its failure; stopping it here would wait for it.
    if (!ASession->FIsOfflineFiles)
        ASession->ClearSession();
    // The rows are redrawn now, and no refresh queued before the failure comes after it: one
    // would put the card's progress back over the failure, for ever.
    {
        std::lock_guard refreshGuard(FRefreshSessionListLock);
        std::erase(FRefreshSessionList, ASession);
    }
    Notices::OnRefreshFileTransSession.Fire(ASession);
    Notices::OnFailFileTransSession.Fire(ASession);
}

void TFileTransManager::RefuseBySafeLevel(const QString &ASID, qint32 ASenderId)
{
    ManagerLog.Guard("RefuseBySafeLevel",
                     [&] { SendAccept(ASenderId, ASID, false, false, true); });
}

void TFileTransManager::RemoveCompletedSession(const QString &ASID, bool ALock)
{
    ManagerLog.Guard("RemoveCompletedSession", [&] {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        TFileTransSession *session = FindSessionBySID(ASID, false);
        if (!session || !session->Finished())
            return;
        // The data a failed receive kept goes with its row.
        RemoveP2PFileTemporaries(session->FPartialFile);
        // A standing offer whose step failed here is withdrawn with its row: the peer would
        // otherwise wait on it.
        if (session->FSessionError && session->FRetryable && !session->FIsOfflineFiles)
            SendCancel(session, QString(), true);
        Notices::OnRemoveFileTransSession.Fire(session);
        RemoveSession(session);
        SaveHistorySessions(false);
    });
}

void TFileTransManager::ClearCompletedSessions(bool ALock)
{
    ManagerLog.Guard("ClearCompletedSessions", [&] {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        for (int i = int(FSessions.size()) - 1; i >= 0; --i) {
            TFileTransSession *session = FSessions[std::size_t(i)].get();
            // A row that holds data kept for a later transfer goes only by its own 删除.
            if (!session->Finished() || !session->FPartialFile.isEmpty())
                continue;
            Notices::OnRemoveFileTransSession.Fire(session);
            RemoveSession(session);
        }
        SaveHistorySessions(false);
    });
}

bool TFileTransManager::OfferedNameStorable(const QString &AName, bool AIsDir)
{
    // The offered name becomes a name in one of the user's folders, stored as this system
    // takes it (StoredFileName); only what can name no item at all ("..", a path) is refused.
    // A file's name is one name, "\" in it a character (IsFileNameOfOneFile); a folder's name
    // leads the names of its items on the wire, which "\" separates, so it holds none.
    if (!AIsDir)
        return !ResolveReceivedName(QDir::tempPath(), AName).isEmpty();
    return !AName.contains(u'\\') && !AName.contains(u'/')
           && !ResolveReceivedPath(QDir::tempPath(), AName).isEmpty();
}

QString TFileTransManager::ReceiveTarget(const QString &AFolder, const QString &AOfferedName,
                                         bool AIdTail)
{
    // The name by the one rule of received names (ReceivedFileName), then numbered free.
    const QString first = ResolveReceivedName(AFolder, ReceivedFileName(AOfferedName, AIdTail));
    if (first.isEmpty())
        return QString();
    QString target = first;
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = GetNumberedFileName(target, n);
    return target;
}

bool TFileTransManager::HasUnfinishedSession(qint32 APeerId)
{
    auto lock = Guard();
    for (const auto &session : FSessions) {
        const bool peer = APeerId == 0 || session->FSender_UserId == APeerId
                          || session->FReceiver_UserId == APeerId;
        if (peer && !session->Finished())
            return true;
    }
    return false;
}

QString TFileTransManager::ReceivedFileContent(const QString &AText, const QString &ACode,
                                               const QString &ASID)
{
    if (!AText.contains(QLatin1String("[Msg_File]")))
        return AText;
    QString inner = ACode;
    inner.remove(QStringLiteral("[Msg_File]"), Qt::CaseInsensitive);
    inner.remove(QStringLiteral("[/Msg_File]"), Qt::CaseInsensitive);
    QString content = AText;
    content.replace(ACode,
                    QStringLiteral("[Msg_ReceiveFile]") + ASID + u'|' + inner
                        + QStringLiteral("[/Msg_ReceiveFile]"),
                    Qt::CaseInsensitive);
    return content;
}

void TFileTransManager::AnnounceInputBoxFile(const TFileTransSession &ASession)
{
    // Sent here, whatever windows are open: the window that sent the file may be closed
    // long before its upload ends.
    if (!ASession.FSenderIsMe || ASession.FSuperObjectCode.isEmpty())
        return;
    TBitDocument request;
    request.SetName(QStringLiteral("Chat.SendMessage"));
    TBitNode *root = request.Root();
    AddNode<TBitNode_Int32>(root, "userid", ASession.FReceiver_UserId);
    AddNode<TBitNode_String>(root, "msgid", ASession.FMsgId);
    AddNode<TBitNode_Int16>(root, "msgtype", qint16(0));
    AddNode<TBitNode_Int16>(root, "msglevel", qint16(0));
    AddNode<TBitNode_String>(
        root, "content",
        ReceivedFileContent(ASession.FSuperObjectText, ASession.FSuperObjectCode, ASession.FSID));
    AddNode<TBitNode_String>(root, "fontstring", ASession.FFontString);
    AddNode<TBitNode_Float64>(root, "sendtime", LocalTimeToUTC(Now()));
    Send(request);
}

void TFileTransManager::GetOfflineFiles()
{
    if (!SignedIn())
        return;
    TBitDocument request;
    request.SetName(QStringLiteral("FileTrans.GetOfflineFiles"));
    GlobalClient->SendMainCmdData(request).Background();
}

void TFileTransManager::TieReceivedMessage(const QString &ASID, const QString &AMsgId,
                                           qint32 ASenderId)
{
    auto guard = Guard();
    TFileTransSession *session = FindSessionBySID(ASID, false);
    if (session && session->PeerUserId() == ASenderId)
        session->FMsgId = AMsgId;
}

void TFileTransManager::RefreshSession(TFileTransSession *ASession)
{
    bool first = false;
    {
        std::lock_guard guard(FRefreshSessionListLock);
        first = FRefreshSessionList.empty();
        if (std::find(FRefreshSessionList.begin(), FRefreshSessionList.end(), ASession)
            == FRefreshSessionList.end())
            FRefreshSessionList.push_back(ASession);
    }
    // The transfer threads call here too: the timer is started on its own thread, and a call
    // still queued when the manager goes goes with its timer.
    if (first)
        QMetaObject::invokeMethod(&FRefreshSessionTimer, [this] {
            if (!FRefreshSessionTimer.isActive())
                FRefreshSessionTimer.start();
        });
}

void TFileTransManager::RemoveSession(TFileTransSession *ASession)
{
    auto guard = Guard();
    const auto found = std::find_if(FSessions.begin(), FSessions.end(), [&](const auto &session) {
        return session.get() == ASession;
    });
    if (found == FSessions.end())
        return;
    std::unique_ptr<TFileTransSession> taken = std::move(*found);
    FSessions.erase(found);
    // Its threads end here; only then can none of them queue it for a refresh again.
    taken.reset();
    std::lock_guard refreshGuard(FRefreshSessionListLock);
    std::erase(FRefreshSessionList, ASession);
}

bool TFileTransManager::EndSlowConnects()
{
    const EP2PFileError failure(QStringLiteral("the link was not set up in time"),
                                Tr("未能在规定时间内与对方建立连接"), false);
    QStringList slow;
    bool waiting = false;
    {
        auto guard = Guard();
        for (const auto &session : FSessions) {
            if (session->FSessionState != ftssP2PBuilding || session->Finished()
                || !session->FConnecting.isValid())
                continue;
            if (session->FConnecting.hasExpired(FTimings.ConnectWait))
                slow << session->FSID;
            else
                waiting = true;
        }
    }
    for (const QString &sid : slow)
        EndFailedSession(sid, failure, true);
    return waiting;
}

void TFileTransManager::OnRefreshSessionTimer()
{
    // A link being set up changes nothing on screen while it waits: the manager looks again on
    // the next tick until it is set up or its time is over.
    if (EndSlowConnects())
        FRefreshSessionTimer.start();
    std::vector<TFileTransSession *> due;
    {
        std::lock_guard guard(FRefreshSessionListLock);
        due.swap(FRefreshSessionList);
    }
    for (TFileTransSession *session : due) {
        auto guard = Guard();
        // A handler may have removed a later session of the batch.
        const bool alive = std::any_of(FSessions.begin(), FSessions.end(),
                                       [&](const auto &s) { return s.get() == session; });
        if (alive)
            Notices::OnRefreshFileTransSession.Fire(session);
    }
}

QStringList TFileTransManager::split(const QString &AText, const QString &ASeparator)
{
    if (ASeparator.isEmpty())
        return AText.isEmpty() ? QStringList() : QStringList{AText};
    return AText.split(ASeparator, Qt::SkipEmptyParts);
}

QString TFileTransManager::GetLocalFileName(const QString &APath)
{
    // A path of this system: "\" is a character of the name.
    const qsizetype cut = APath.lastIndexOf(QLatin1Char('/'));
    const QString folder = APath.left(cut + 1);
    QString name = APath.mid(cut + 1);
    QString suffix;
    if (name.endsWith(RenamedProgramSuffix)) {
        suffix = RenamedProgramSuffix;
        name.chop(suffix.size());
    }
    name = StoredFileName(TDatabaseManager::StripGuidTail(name),
                          int(QFile::encodeName(suffix).size()));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString candidate = folder + base + ext + suffix;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = folder + base + QStringLiteral("(%1)").arg(n) + ext + suffix;
    return candidate;
}

// ---- pushes ------------------------------------------------------------------------------

void TFileTransManager::OnServer_SendFileExecute(const TBitDocument &ADoc)
{
    const qint32 senderId = ADoc.GetInt32(u"sender_userid");
    const QString sid = ADoc.GetString(u"sid");
    const QString fileName = ADoc.GetString(u"filename");
    if (senderId == 0 || sid.isEmpty() || !SignedIn())
        return;
    auto guard = Guard();
    if (FindSessionBySID(sid, false))
        return;
    // A program is known by the name it would be stored under, without direction controls.
    const bool isDir = ADoc.GetInt32(u"isdir") != 0;
    const bool storable = OfferedNameStorable(fileName, isDir);
    const TFileTransSafeLevel level = GlobalClient->Config()->FileTransOptions()->SafeLevel();
    if (!storable || level == slHigh
        || (level == slMedium && IsExecutableFileExt(WithoutControls(fileName)))) {
        RefuseBySafeLevel(sid, senderId);
        return;
    }
    const QString nickName = ADoc.GetString(u"sender_nickname");
    const QString actualName = ADoc.GetString(u"sender_actualname");
    GlobalClient->ContactManager()->StrangerNeeded(senderId, QString(), nickName, actualName,
                                                   true);
    auto session = NewIncoming(senderId, nickName, actualName, sid, fileName, isDir);
    session->FOnlineFlag = true;
    TFileTransSession *added = session.get();
    InsertSession(std::move(session));
    Notices::OnNewFileTransSession.Fire(added);
    guard.unlock();
    Notices::OnActiveFileTransMng.Fire();
}

void TFileTransManager::OnServer_PrepareAcceptFileExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    if (TFileTransSession *session = SessionOfPush(ADoc); session && session->FSenderIsMe) {
        session->FPrepareAccept = true;
        RefreshSession(session);
    }
}

void TFileTransManager::OnServer_AcceptFileExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    if (!session || !session->FSenderIsMe || session->FSessionState != ftssWaiting)
        return;
    if (ADoc.GetInt32(u"accepted") != 0) {
        session->StartConnecting();
        session->Sender_P2PRequest();
        RefreshSession(session);
        return;
    }
    // A refusal says whose it was: the person's, or the peer's safety level, which refuses
    // such files before anyone sees them (its reason stays with the session for the windows).
    if (ADoc.GetInt32(u"refusebysafelevel") != 0)
        session->FErrorText = Tr("对方的文件安全等级不接收此类文件！");
    const TCurrentUser *me = GlobalClient->CurrentUser();
    AddHistoryRow(
        QStringLiteral("[Msg_RefuseFile]") + session->FSID + QStringLiteral("[/Msg_RefuseFile]|")
            + FileNameInCode(session->FFileNameOrDir) + QLatin1Char('|')
            + (session->FErrorText.isEmpty() ? Tr("对方拒绝接收在线文件！") : session->FErrorText),
        me->UserId(), me->UserName(), me->UserName(), session->FReceiver_UserId,
        session->FReceiver_ActualName, session->FReceiver_NickName);
    Notices::OnRemoveFileTransSession.Fire(session);
    Notices::OnRefuseFileTransSession.Fire(session);
    RemoveSession(session);
}

void TFileTransManager::OnServer_CancelFileExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    if (!session)
        return;
    // A peer whose file could not be read or written says why: the transfer failed, it was
    // not cancelled. The reason is the peer's text, kept as one short line of text.
    const QString reason = WithoutControls(ADoc.GetString(u"failreason")).simplified().left(200);
    if (!reason.isEmpty()) {
        // What arrived so far came from a file that could not be sent whole.
        if (!session->FSenderIsMe && session->P2PFileReceiver())
            session->P2PFileReceiver()->DiscardTemporaryFiles();
        session->FPeerMayRetry = session->FSenderIsMe;
        MarkFailed(session,
                   QCoreApplication::translate("TFileTransManager", "对方出错：%1").arg(reason));
        return;
    }
    DiscardCancelledReceive(session);
    Notices::OnRemoveFileTransSession.Fire(session);
    Notices::OnCancelFileTransSession.Fire(session);
    RemoveSession(session);
}

void TFileTransManager::OnServer_FileTransP2PRequestExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    // Only once the user has accepted: before that nothing of the sender's is taken up.
    if (!session || session->FSenderIsMe || session->FSessionState != ftssP2PBuilding)
        return;
    session->Receiver_OnP2PRequest(ADoc);
    RefreshSession(session);
}

void TFileTransManager::OnServer_FileTransP2PResponseExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    if (!session || !session->FSenderIsMe || session->FSessionState != ftssP2PBuilding)
        return;
    session->Sender_OnP2PResponse(ADoc);
    RefreshSession(session);
}

void TFileTransManager::OnServer_TransmitFilesRequestExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    if (!session || session->FSenderIsMe || !session->P2PFileReceiver()
        || (session->FSessionState != ftssP2PBuilding
            && session->FSessionState != ftssTransmiting))
        return;
    session->Receiver_OnTransmitFilesRequest(ADoc);
    RefreshSession(session);
}

void TFileTransManager::OnServer_TransmitFilesResponseExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    if (!session || !session->FSenderIsMe || session->FSessionState != ftssTransmiting)
        return;
    session->Sender_OnTransmitFilesResponse(ADoc.GetInt32(u"needtransmit") != 0,
                                            ADoc.GetInt64(u"hasrecvbytes"));
    RefreshSession(session);
}

void TFileTransManager::OnServer_FileTransSessionCompleteExecute(const TBitDocument &ADoc)
{
    auto guard = Guard();
    TFileTransSession *session = SessionOfPush(ADoc);
    if (session && !session->FSenderIsMe && session->FSessionState == ftssTransmiting)
        session->Receiver_TransmitComplete();
}

// ---- the history -------------------------------------------------------------------------

namespace {

const char *const HistoryElements[] = {
    "Sender_UserId",
    "Sender_ActualName",
    "Sender_NickName",
    "SenderIsMe",
    "Receiver_UserId",
    "Receiver_ActualName",
    "Receiver_NickName",
    "SID",
    "MSGID",
    "FileNameOrDir",
    "IsDir",
    "AllFileSize",
    "AllFileCount",
    "IsOfflineFiles",
    "TargetPath",
};

QString HistoryFileName()
{
    return QDir(GlobalClient->CurrentUser()->GetUserPath())
        .filePath(QStringLiteral("FileTransMng.xml"));
}

} // namespace

void TFileTransManager::LoadHistorySessions()
{
    ManagerLog.Guard("LoadHistorySessions", [&] {
        {
            auto guard = Guard();
            while (!FSessions.empty())
                RemoveSession(FSessions.front().get());
        }
        const QString file = HistoryFileName();
        if (QFileInfo::exists(file))
            LoadHistoryFile(file);
    });
}

void TFileTransManager::LoadHistoryFile(const QString &AFileName)
{
    const std::unique_ptr<TXmlElement> root = LoadXmlFile(AFileName);
    auto guard = Guard();
    for (int i = 0; i < root->ChildCount(); ++i) {
        const TXmlElement *item = root->Child(i);
        const auto text = [item](const char *name) {
            const TXmlElement *child = item->FindChild(QString::fromLatin1(name));
            return child ? child->Text().trimmed() : QString();
        };
        const bool whole = std::all_of(
            std::begin(HistoryElements), std::end(HistoryElements),
            [item](const char *name) { return item->FindChild(QString::fromLatin1(name)); });
        if (!whole)
            continue;
        auto session = std::make_unique<TFileTransSession>(this);
        session->FSessionState = ftssCompleted;
        session->FSender_UserId = text("Sender_UserId").toInt();
        session->FSender_ActualName = text("Sender_ActualName");
        session->FSender_NickName = text("Sender_NickName");
        session->FSenderIsMe = TextToBool(text("SenderIsMe"));
        session->FReceiver_UserId = text("Receiver_UserId").toInt();
        session->FReceiver_ActualName = text("Receiver_ActualName");
        session->FReceiver_NickName = text("Receiver_NickName");
        session->FSID = text("SID");
        session->FMsgId = text("MSGID");
        session->FFileNameOrDir = text("FileNameOrDir");
        session->FIsDir = TextToBool(text("IsDir"));
        session->FAllFileSize = text("AllFileSize").toLongLong();
        session->FAllFileCount = text("AllFileCount").toInt();
        session->FIsOfflineFiles = TextToBool(text("IsOfflineFiles"));
        // A received file is shown under the name it was stored as.
        session->FFileShowName = TFileTransSession::OfferedShowName(
            session->FFileNameOrDir, session->FIsOfflineFiles && !session->FSenderIsMe);
        if (session->FSenderIsMe)
            session->FTargetPath = text("TargetPath");
        else
            session->SetTargetPath(text("TargetPath"));
        session->FPercentage = 100;
        const QString time = text("CompleteTime");
        if (!time.isEmpty()) {
            ManagerLog.Guard("LoadHistoryFile", [&] {
                session->FCompleteTime = StdStrToDateTime(time);
                session->FCompleteTimeString = time;
            });
        }
        session->CreateExtIcon();
        FSessions.push_back(std::move(session));
    }
}

void TFileTransManager::SaveHistorySessions(bool ALock)
{
    if (!SignedIn())
        return;
    ManagerLog.Guard("SaveHistorySessions", [&] {
        std::unique_lock<std::recursive_mutex> guard;
        if (ALock)
            guard = Guard();
        SaveHistoryFile(HistoryFileName());
    });
}

void TFileTransManager::SaveHistoryFile(const QString &AFileName)
{
    TXmlElement root(QStringLiteral("FileTransSessions"));
    auto guard = Guard();
    for (const auto &session : FSessions) {
        if (session->FSessionState != ftssCompleted)
            continue;
        TXmlElement *item = root.AddChild(QStringLiteral("Item"));
        const auto add = [item](const char *name, const QString &value) {
            item->AddChild(QString::fromLatin1(name), value);
        };
        add("Sender_UserId", QString::number(session->FSender_UserId));
        add("Sender_ActualName", session->FSender_ActualName);
        add("Sender_NickName", session->FSender_NickName);
        add("SenderIsMe", BoolToText(session->FSenderIsMe));
        add("Receiver_UserId", QString::number(session->FReceiver_UserId));
        add("Receiver_ActualName", session->FReceiver_ActualName);
        add("Receiver_NickName", session->FReceiver_NickName);
        add("SID", session->FSID);
        add("MSGID", session->FMsgId);
        add("FileNameOrDir", session->FFileNameOrDir);
        add("IsDir", BoolToText(session->FIsDir));
        add("AllFileSize", QString::number(session->FAllFileSize));
        add("AllFileCount", QString::number(session->FAllFileCount));
        add("IsOfflineFiles", BoolToText(session->FIsOfflineFiles));
        add("TargetPath", session->FTargetPath);
        add("CompleteTime", session->FCompleteTimeString);
    }
    // The list of finished transfers stays as it was when it cannot be written.
    if (const TFileWrite written = SaveXmlFile(AFileName, root); !written)
        ManagerLog.LogText(written.LogText(), "SaveHistoryFile");
}
