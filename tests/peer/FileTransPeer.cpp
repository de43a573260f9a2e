// The other client of the file-transfer tests, in a process of its own: it signs in to the
// test server as one user with its own home, takes commands on standard input and writes
// one line per event on standard output.
//
//   filetrans_peer PORT LOGIN HOME [--relay]
//   commands:  accept DIR | send USERID PATH | cancel | safelevel N | renameexe 0|1
//              failwrite BLOCK [EIO] (the next write of that block fails as on a full disk,
//              or with a disk error)
//   lines:     signedin | accepting DIR | new SID NAME | batch SID COUNT | link SID 0|1
//              progress SID PERCENT | complete SID TARGET | refused SID | cancelled SID
//              removed SID | inuse PATH | failed SID REASON | failingwrite BLOCK | cleared
#include "common/PeerProgram.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"

#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "peer/P2PFileClient.h"
#include "platform/UsageOnHelp.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv, "usage: filetrans_peer PORT LOGIN HOME [--relay]"))
        return 0;
    if (argc < 4)
        return 2;
    qputenv("TOLVA_HOME", QByteArray(argv[3]));
    QCoreApplication app(argc, argv);
    const bool relay = argc > 4 && qstrcmp(argv[4], "--relay") == 0;

    TGlobalClient client;
    TFileTransManager *files = client.FileTransManager();
    if (relay) {
        files->Timings().LanPunchWait = 0;
        files->Timings().NetPunchWait = 0;
    }
    PointAtServer(client, quint16(QByteArray(argv[1]).toUInt()));
    QString acceptDir;
    std::vector<std::unique_ptr<TBindingEvent>> events;
    events.push_back(Notices::OnNewFileTransSession.Subscribe([&](TFileTransSession *s) {
        PeerSay(QStringLiteral("new %1 %2").arg(s->FSID, s->FFileNameOrDir));
        if (s->FSenderIsMe || acceptDir.isEmpty())
            return;
        const QString sid = s->FSID;
        const QString target = s->FIsDir ? acceptDir : QDir(acceptDir).filePath(s->FFileNameOrDir);
        QTimer::singleShot(0, [files, sid, target] { files->AcceptFile(sid, true, target); });
    }));
    events.push_back(Notices::OnRefreshFileTransSession.Subscribe([&](TFileTransSession *s) {
        if (s->P2PFileClient() && s->FSessionState == ftssTransmiting)
            PeerSay(QStringLiteral("link %1 %2")
                        .arg(s->FSID)
                        .arg(int(s->P2PFileClient()->P2PConnected())));
        PeerSay(QStringLiteral("progress %1 %2").arg(s->FSID).arg(s->FPercentage.load()));
    }));
    events.push_back(Notices::OnFailFileTransSession.Subscribe([](TFileTransSession *s) {
        PeerSay(QStringLiteral("failed %1 %2").arg(s->FSID, s->FErrorText));
    }));
    events.push_back(Notices::OnCompleteFileTransSession.Subscribe([](TFileTransSession *s) {
        if (s->P2PFileClient())
            PeerSay(QStringLiteral("link %1 %2")
                        .arg(s->FSID)
                        .arg(int(s->P2PFileClient()->P2PConnected())));
        PeerSay(QStringLiteral("complete %1 %2").arg(s->FSID, s->FTargetPath));
    }));
    events.push_back(Notices::OnRefuseFileTransSession.Subscribe(
        [](TFileTransSession *s) { PeerSay(QStringLiteral("refused ") + s->FSID); }));
    events.push_back(Notices::OnCancelFileTransSession.Subscribe([files](TFileTransSession *s) {
        PeerSay(QStringLiteral("cancelled ") + s->FSID);
        // Said once the session, its threads joined, has left the list.
        const QString sid = s->FSID;
        QTimer::singleShot(0, [files, sid] {
            if (!files->FindSessionBySID(sid, true))
                PeerSay(QStringLiteral("removed ") + sid);
        });
    }));
    events.push_back(Notices::OnFileInuse.Subscribe(
        [](const QString *path) { PeerSay(QStringLiteral("inuse ") + *path); }));
    events.push_back(std::make_unique<TBindingEvent>(
        QStringLiteral("Server:TransmitFilesRequest"), [](TBindingEvent *e) {
            const auto *doc = e->Param1As<TBitDocument>();
            const TBitNode *entries = doc->FindNode(u"transmitfiles");
            PeerSay(QStringLiteral("batch %1 %2")
                        .arg(doc->GetString(u"sid"))
                        .arg(entries ? entries->ChildNodes()->Count() : 0));
        }));

    const auto input = ReadPeerCommands([&](const QByteArray &ALine) {
        const QString line = QString::fromUtf8(ALine);
        const QString command = line.section(u' ', 0, 0);
        if (command == u"accept") {
            acceptDir = line.section(u' ', 1);
            // Said so that the test offers nothing before the folder is known: the
            // command and the server's offer reach this loop by different roads.
            PeerSay(QStringLiteral("accepting ") + acceptDir);
        } else if (command == u"send") {
            QString sid;
            if (!files->SendFile(line.section(u' ', 1, 1).toInt(), line.section(u' ', 2), sid,
                                 QString()))
                PeerSay(QStringLiteral("notsent"));
        } else if (command == u"cancel") {
            QStringList sids;
            files->Lock();
            for (const auto &session : files->Sessions())
                sids << session->FSID;
            files->UnLock();
            for (const QString &sid : sids)
                files->CancelFile(sid);
            PeerSay(QStringLiteral("cleared"));
        } else if (command == u"failwrite") {
            const qint64 offset = (line.section(u' ', 1, 1).toLongLong() - 1) * P2PFileBlockSize;
            const int error = line.section(u' ', 2, 2) == u"EIO" ? EIO : ENOSPC;
            auto armed = std::make_shared<std::atomic<bool>>(true);
            files->SetBlockWriter([offset, armed, error](int AHandle, const char *ABuffer,
                                                         qint64 ACount, qint64 AOffset) {
                if (AOffset == offset && armed->exchange(false)) {
                    errno = error;
                    return false;
                }
                return ::pwrite(AHandle, ABuffer, size_t(ACount), off_t(AOffset)) == ACount;
            });
            PeerSay(QStringLiteral("failingwrite ") + line.section(u' ', 1, 1));
        } else if (command == u"renameexe") {
            client.Config()->FileTransOptions()->SetRenameExecuteFile(line.section(u' ', 1, 1)
                                                                      == u"1");
        } else if (command == u"safelevel") {
            client.Config()->FileTransOptions()->SetSafeLevel(
                TFileTransSafeLevel(line.section(u' ', 1, 1).toInt()));
        }
    });

    if (!SignInAs(client, QString::fromLocal8Bit(argv[2])))
        return 3;
    PeerSay(QStringLiteral("signedin"));
    const int code = app.exec();
    client.Logout();
    return code;
}
