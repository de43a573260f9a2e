// The other user of the call and remote-assistance window tests: a real chat window in a
// process of its own (the event bus is one per process), signed in to a test server with
// the synthetic devices. It writes one line per change it sees:
//   ready | opened | call STATE | rd STATE | mark 0|1 | frames LOCAL REMOTE |
//   key VK DOWN | move X Y | button B DOWN X Y | notice TEXT
// (STATE is the panel's state number; the input lines are what reaches this desktop when it
// is shared). It reads, line by line: "open", "voice", "video", "hangup", "accept",
// "refuse", "frames", "rd", "rdstop", "markstop", "notices" (one "notice" line for each
// notice of a call or session its page shows, oldest first, then "notices end"), "quit".
// "say TEXT" sends TEXT to the peer as a chat message, with or without its window; "signin"
// signs in again as the main window does after a broken connection ("ready" once in).
// File transfers: it writes "new SID", "offline SID" (an offline file waits for it),
// "progress SID", "removed SID", "complete SID SHA256 PATH" and "picture SHA256" for a
// downloaded picture; it reads "shown" (answers "shown N", the pictures on its page), "history"
// (answers "history N", the stored messages naming a received file), "take" (accept the first
// row of the transfers page), "decline" (refuse it), "stop" (cancel it) and "takelink" (accept
// an offline file through the conversation's link), each a click on the page or its link, and
// "offer PATH" (offers the file online from the file button's menu; the path percent-encoded
// where it holds a line break) and "sendfile PATH" (sends it as an offline file).
//   tolva-chatpeer PORT LOGINNAME PEERID [--ring-timeout MS] [--peer-timeout MS]
// (--peer-timeout: how long a call's peer may stay silent before the call ends as gone).
#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatRemoteDesktopPanel.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "common/PeerProgram.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TransferRowLink.h"

#include "UI/Button.h"
#include "UI/EngineResources.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"
#include "common/Until.h"
#include "core/Common.h"
#include "core/ContentText.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/Notices.h"
#include "listviews/FileTransRows.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/SuperObjectNotices.h"
#include "peer/AVChat.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "peer/P2PRD.h"
#include "peer/RemoteDesktop.h"
#include "peer/RemoteDesktopNotices.h"
#include "peer/RemoteDesktopSession.h"
#include "platform/Device.h"
#include "platform/RemoteInput.h"
#include "platform/UsageOnHelp.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace {

// Tells what the peer's input would do to this desktop, instead of doing it.
class RecordingInjector : public TInputInjector {
public:
    bool Key(quint32 AVirtualKey, bool ADown) override
    {
        PeerSay(QStringLiteral("key %1 %2").arg(AVirtualKey).arg(ADown ? 1 : 0));
        return true;
    }
    bool MoveCursor(int AX, int AY) override
    {
        PeerSay(QStringLiteral("move %1 %2").arg(AX).arg(AY));
        return true;
    }
    bool Button(TButton AButton, bool ADown, int AX, int AY) override
    {
        PeerSay(QStringLiteral("button %1 %2 %3 %4")
                    .arg(int(AButton))
                    .arg(ADown ? 1 : 0)
                    .arg(AX)
                    .arg(AY));
        return true;
    }
};

QString Sha256(const QString &AFile)
{
    QFile file(AFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("none");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Clicks the link of the first row of the transfers page that does AAction.
void ClickFirstRow(TfrmChat *AForm, FileTransRows::TLinkAction AAction)
{
    TRyZoneView *view = AForm->TransfersPanel()->zvTransmitFiles;
    TFileTransSession *session = AForm->TransfersPanel()->RowSession(0);
    if (!session)
        return;
    TZone *zone = view->LockZoneList()->Items(0);
    view->UnLockZoneList();
    view->repaint();
    ClickRowLink(view, zone->DisplayRect(), FileTransRows::lkChatPage, *session, AAction);
}

} // namespace

int main(int argc, char **argv)
{
    if (PrintUsageOnHelp(argc, argv,
                         "usage: tolva-chatpeer PORT LOGINNAME PEERID [--ring-timeout MS] "
                         "[--peer-timeout MS]"))
        return 0;
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    PrepareWebEngine();
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 4)
        return 2;
    const qint32 peer = args.at(3).toInt();
    const qsizetype ringAt = args.indexOf(QStringLiteral("--ring-timeout"));
    if (ringAt > 0)
        TChatCallPanel::Timings().RingTimeOut = args.value(ringAt + 1).toInt();
    if (!InitLibrary_RyDevice(TDeviceChoice::Synthetic))
        return 3;
    if (!ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")))
        return 4;
    SkinManager->SetInitialDir(ShippedSkinsDir());
    if (!SkinManager->Init())
        return 5;
    InstallResourceProvider();

    int exitCode = 0;
    {
        TGlobalClient client;
        PointAtServer(client, quint16(args.at(1).toInt()));
        if (const qsizetype silentAt = args.indexOf(QStringLiteral("--peer-timeout"));
            silentAt > 0)
            client.AVChatManager()->SetPeerTimeout(
                std::chrono::milliseconds(args.value(silentAt + 1).toInt()));
        TfrmChat *form = nullptr;
        int callState = -1, rdState = -1, mark = -1;
        // Changes of the window's panels, as lines.
        const auto tellChanges = [&] {
            if (!form)
                return;
            const int call = int(form->CallPanel()->State());
            const int rd = int(form->RemoteDesktopPanel()->State());
            const int shown = form->RemoteDesktopPanel()->ControlMark() ? 1 : 0;
            if (call != callState)
                PeerSay(QStringLiteral("call %1").arg(callState = call));
            if (rd != rdState)
                PeerSay(QStringLiteral("rd %1").arg(rdState = rd));
            if (shown != mark)
                PeerSay(QStringLiteral("mark %1").arg(mark = shown));
        };
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, tellChanges);
        watch.start();
        // This side shares its screen: what the viewer sends is told, not replayed.
        auto onStart = Notices::OnRemoteDesktopStart.Subscribe([&](qint32 AUserId, int) {
            TRemoteDesktopManager *desktops = client.RemoteDesktopManager();
            auto guard = desktops->Guard();
            if (TRemoteDesktopSession *session = desktops->FindSession(AUserId, false)) {
                if (session->Sharing())
                    session->Requester()->SetInputInjector(std::make_unique<RecordingInjector>());
            }
        });
        auto onReady = Notices::OnLoginSuccess.Subscribe([&client] {
            KeepConversationWindowsApart(client);
            PeerSay(QStringLiteral("ready"));
        });
        auto onNew = Notices::OnNewFileTransSession.Subscribe(
            [](TFileTransSession *S) { PeerSay(QStringLiteral("new ") + S->FSID); });
        QSet<QString> waiting;
        auto onOffline = Notices::OnActiveFileTransMng.Subscribe([&] {
            TFileTransManager *files = client.FileTransManager();
            auto lock = files->Guard();
            for (const auto &session : files->Sessions()) {
                if (!session->FSenderIsMe && session->FIsOfflineFiles
                    && session->FSessionState == ftssWaiting && !waiting.contains(session->FSID)) {
                    waiting.insert(session->FSID);
                    PeerSay(QStringLiteral("offline ") + session->FSID);
                }
            }
        });
        auto onRemove = Notices::OnRemoveFileTransSession.Subscribe(
            [](TFileTransSession *S) { PeerSay(QStringLiteral("removed ") + S->FSID); });
        QSet<QString> moving;
        auto onRefresh = Notices::OnRefreshFileTransSession.Subscribe([&](TFileTransSession *S) {
            if (S->FPercentage > 0 && !moving.contains(S->FSID)) {
                moving.insert(S->FSID);
                PeerSay(QStringLiteral("progress ") + S->FSID);
            }
        });
        // A picture of a message, downloaded: its bytes as the sender had them.
        auto onPicture = Notices::OnSuperObjectDownload.Subscribe([&](TSuperObjectItem *AItem) {
            const QString file =
                QDir(client.CurrentUser()->GetUserPath_ChatFiles())
                    .filePath(client.ChatManager()->GetFileNameFromSuperObjectCode(
                        AItem->SuperObjectCode));
            PeerSay(QStringLiteral("picture ") + Sha256(file));
        });
        auto onComplete = Notices::OnCompleteFileTransSession.Subscribe([](TFileTransSession *S) {
            PeerSay(QStringLiteral("complete %1 %2 %3")
                        .arg(S->FSID, Sha256(S->FTargetPath), S->FTargetPath));
        });
        const auto input = ReadPeerCommands([&](const QByteArray &ALine) {
            const QByteArray verb = ALine.trimmed();
            if (verb == "quit") {
                QCoreApplication::quit();
                return;
            }
            if (verb == "open") {
                OpenChatForm(peer, false);
                form = FindChatForm(peer);
                if (form) {
                    // The window's first states come before "opened", so that a test's wait
                    // for a later state never takes one of them, written late, for it.
                    tellChanges();
                    PeerSay(QStringLiteral("opened"));
                }
                return;
            }
            if (verb == "signin") {
                // Once this side has seen the connection break.
                if (!Until([&] { return !client.Logined(); }, std::chrono::seconds(30)))
                    return;
                client.LoginParams()->SetFetchUserData(false);
                client.Login();
                return;
            }
            if (verb.startsWith("say ")) {
                TChatManager *chat = client.ChatManager();
                const TSendResult sent = chat->SendMessage(
                    peer, chat->GetNewMsgId(), mtChatMsg, mlNormal,
                    EscapeTypedText(QString::fromUtf8(verb.mid(4))), QString(), QString(), Now());
                if (sent != TSendResult::Sent)
                    qWarning("chat peer: the message did not go (%d)", int(sent));
                return;
            }
            if (!form)
                return;
            if (verb == "take" || verb == "decline" || verb == "stop") {
                ClickFirstRow(form, verb == "take"      ? FileTransRows::laAccept
                                    : verb == "decline" ? FileTransRows::laRefuse
                                                        : FileTransRows::laCancel);
                return;
            }
            if (verb.startsWith("offer ") || verb.startsWith("sendfile ")) {
                const QString path =
                    QUrl::fromPercentEncoding(verb.mid(verb.indexOf(' ') + 1));
                TChatInput::ChooseFiles() = [path](QWidget *, const QString &, int) {
                    return QStringList{path};
                };
                form->TransfersPanel()
                    ->Action(verb.startsWith("offer ") ? "acSendOnlineFile" : "acSendFile")
                    ->trigger();
                return;
            }
            if (verb == "shown") {
                // The pictures the conversation page shows.
                form->ChatBox->WebBrowser()->page()->runJavaScript(
                    QStringLiteral("document.querySelectorAll('img.imageList').length"),
                    [](const QVariant &ACount) {
                        PeerSay(QStringLiteral("shown %1").arg(ACount.toInt()));
                    });
                return;
            }
            if (verb == "notices") {
                // The notices' texts as the page shows them, after their time.
                form->ChatBox->WebBrowser()->page()->runJavaScript(
                    QStringLiteral("Array.from(document.querySelectorAll("
                                   "'.session_notice_text')).map(function(e){"
                                   "return e.textContent.substring(8);})"),
                    [](const QVariant &ATexts) {
                        for (const QString &text : ATexts.toStringList())
                            PeerSay(QStringLiteral("notice ") + text);
                        PeerSay(QStringLiteral("notices end"));
                    });
                return;
            }
            if (verb == "history") {
                QList<TDB_Message> rows;
                int pages = 0;
                client.DatabaseManager()->GetMessages(client.CurrentUser()->UserId(), peer, 80, 0,
                                                      rows, pages);
                int files = 0;
                for (const TDB_Message &row : rows)
                    files += row.Content.contains(QStringLiteral("[Msg_ReceiveFile]"));
                PeerSay(QStringLiteral("history %1").arg(files));
                return;
            }
            if (verb == "takelink") {
                // The offline file's message may still be on its way after the sign-in.
                TFileTransManager *files = client.FileTransManager();
                TChatLinkArguments link;
                const auto findLink = [&] {
                    auto lock = files->Guard();
                    for (const auto &session : files->Sessions()) {
                        if (!session->FSenderIsMe && session->FIsOfflineFiles
                            && session->FSessionState == ftssWaiting) {
                            link.MsgId = session->FMsgId;
                            link.Code = QStringLiteral("[Msg_ReceiveFile]") + session->FSID + u'|'
                                        + FileNameInCode(session->FFileNameOrDir)
                                        + QStringLiteral("[/Msg_ReceiveFile]");
                            return true;
                        }
                    }
                    return false;
                };
                if (Until(findLink))
                    form->ChatBox->FollowLink(TChatLinkAction::DownloadReceiveFile, link);
                return;
            }
            TChatCallPanel *call = form->CallPanel();
            TChatRemoteDesktopPanel *rd = form->RemoteDesktopPanel();
            if (verb == "voice")
                call->acStartVoiceSessionExecute();
            else if (verb == "video")
                call->acStartVideoSessionExecute();
            else if (verb == "hangup")
                (call->VideoCall() ? call->btnVideoCancel : call->btnAudioCancel)->Click();
            else if (verb == "accept")
                (call->VideoCall() ? call->btnVideoAccept : call->btnAudioAccept)->Click();
            else if (verb == "refuse")
                (call->VideoCall() ? call->btnVideoRefuse : call->btnAudioRefuse)->Click();
            else if (verb == "frames")
                PeerSay(QStringLiteral("frames %1 %2")
                            .arg(call->LocalFrameCount())
                            .arg(call->RemoteFrameCount()));
            else if (verb == "rd")
                rd->acRequestRemoteDesktopExecute();
            else if (verb == "rdstop")
                rd->btnRemoteDesktopCancel->Click();
            else if (verb == "markstop" && rd->ControlMark())
                rd->ControlMark()->btnStop->click();
        });
        client.LoginParams()->SetLoginName(args.at(2));
        client.LoginParams()->SetPassword(QStringLiteral("tolva-demo"));
        client.LoginParams()->SetFetchUserData(true);
        client.Login();
        exitCode = QApplication::exec();
        CloseAllChatForms();
        client.Logout();
    }
    UnInitLibrary_RyDevice();
    return exitCode;
}
