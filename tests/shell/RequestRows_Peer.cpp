// The request-outcome rows of the requests between two users (see RequestRows.h), asked in the
// one-to-one conversation with test02: a file offered online (在线传输文件) and sent through
// the server (the file button, 发送文件), a file test02 offers accepted on the conversation's
// transfers page, a voice call and a request for remote assistance, and test02's call and
// request for assistance accepted on the conversation's own page. test02 is a raw client
// signed in to the same server where it invites or offers; else it is not signed in, and the
// server refuses an invitation to it as it does to anyone not signed in.
#include "RequestRows.h"

#include "common/PageScript.h"
#include "common/RawClient.h"
#include "common/TransferRowLink.h"
#include "common/Until.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/PageControl.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatCallPanel.h"
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatRemoteDesktopPanel.h"
#include "chatwindows/ChatTransfersPanel.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/PendingRequests.h"
#include "dialogs/FileTransMngFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "listviews/FileTransRows.h"
#include "peer/FileTrans.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;

// What a row keeps between its steps.
struct TPeerRowState {
    // test02, where it invites or offers.
    std::unique_ptr<RawClient> Peer;
    // The boxes the asking may tell in (signed out, a window says so in a box).
    std::unique_ptr<TBoxWatch> Boxes;
    // The file the row offers or is offered.
    QString File;
    QString Sid;
    TChatInput::TChooseFiles Saved;
};

TPeerRowState &Held()
{
    static TPeerRowState state;
    return state;
}

QTemporaryDir &Files()
{
    static QTemporaryDir folder;
    return folder;
}

TfrmChat *Conversation()
{
    return FindChatForm(test02);
}

// The conversation with test02, open with its page loaded; the file dialog answers with the
// row's file.
void OpenConversation(TRequestScene &AScene)
{
    Held() = TPeerRowState{};
    Held().Saved = TChatInput::ChooseFiles();
    TChatInput::ChooseFiles() = [](QWidget *, const QString &, int) {
        return QStringList{Held().File};
    };
    AScene.Wizard.OpenChatForm(test02, false);
    TfrmChat *form = Conversation();
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->PageReady(); }, 30s));
    AScene.Window = form;
}

void CloseConversation(TRequestScene &AScene)
{
    Held().Boxes.reset();
    TChatInput::ChooseFiles() = Held().Saved;
    if (QPointer<QWidget> window = AScene.Window) {
        window->close();
        AScene.Window = nullptr;
    }
    Held() = TPeerRowState{};
}

// test02 signed in, as a raw client.
void SignInPeer(TRequestScene &AScene)
{
    Held().Peer = std::make_unique<RawClient>(AScene.Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(Held().Peer->SignedIn());
}

// What the person is told: the toast of failed requests, a box, and what the row's own place
// says.
QString Told(const QString &AOwn = QString())
{
    QStringList told;
    for (const QString &text :
         {ToastText(), Held().Boxes ? Held().Boxes->Texts() : QString(), AOwn}) {
        if (!text.isEmpty())
            told << text;
    }
    return told.join(u'\n');
}

// Asks with the boxes watched: a box's modal loop runs inside the click.
void WatchedClick(QWidget *AButton, QPoint AAt = QPoint())
{
    Held().Boxes = std::make_unique<TBoxWatch>();
    ASSERT_TRUE(AButton && AButton->isEnabled());
    QTest::mouseClick(AButton, Qt::LeftButton, {}, AAt.isNull() ? AButton->rect().center() : AAt);
}

// ---- calls and remote assistance --------------------------------------------------------

// Nothing rings or waits for nothing: the page is idle again, its buttons ready.
bool CallPageIdle()
{
    TfrmChat *form = Conversation();
    return form && Until([&] {
               TChatCallPanel *call = form->CallPanel();
               return call->State() == TChatCallPanel::csIdle && !call->Ringing()
                      && form->btnVoice->isEnabled() && form->btnVideo->isEnabled();
           });
}

bool AssistancePageIdle()
{
    TfrmChat *form = Conversation();
    return form && Until([&] {
               return form->RemoteDesktopPanel()->State() == TChatRemoteDesktopPanel::rdsIdle
                      && form->btnRemoteDesktop->isEnabled();
           });
}

// The notices of calls and sessions the conversation shows that tell of an invitation or
// answer that did not get through.
QString NotReachedNotices()
{
    TfrmChat *form = Conversation();
    if (!form)
        return QString();
    const QStringList notices =
        RunPageScript(form->ChatBox->WebBrowser()->page(),
                      QStringLiteral("Array.from(document.querySelectorAll("
                                     "'.session_notice_text')).map(function(e){"
                                     "return e.textContent;})"),
                      10s)
            .toStringList();
    return notices.filter(QStringLiteral("送达")).join(u'\n');
}

// 语音通话 / 远程协助 with test02, who is not signed in: the server refuses the invitation.
TRequestRow InviteRow(const char *AName, bool AAssistance)
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Own;
    row.Open = OpenConversation;
    row.Ask = [AAssistance](TRequestScene &) {
        TfrmChat *form = Conversation();
        if (AAssistance) {
            WatchedClick(form->btnRemoteDesktop);
        } else {
            // The button's own part, not its menu's arrow.
            WatchedClick(form->btnVoice, QPoint(8, form->btnVoice->height() / 2));
        }
    };
    row.Told = [](TRequestScene &) { return Told(NotReachedNotices()); };
    row.Kept = [AAssistance](TRequestScene &) {
        const bool idle = AAssistance ? AssistancePageIdle() : CallPageIdle();
        EXPECT_EQ(ToastText(), QString()) << "told twice: in the conversation and a toast";
        return idle;
    };
    row.Close = CloseConversation;
    row.Refuse = [](TRequestScene &) { return true; };
    row.RefusedReason = QStringLiteral("对方未登录！");
    row.NotSentReason = AAssistance ? QStringLiteral("未登录，无法发起远程协助！")
                                    : QStringLiteral("未登录，无法发起语音通话！");
    return row;
}

// test02 calls or asks for assistance; the person accepts on the conversation's page. The
// conversation says what became of the acceptance, once: no toast besides.
TRequestRow AcceptRow(const char *AName, bool AAssistance)
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Own;
    row.Open = [AAssistance](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenConversation(AScene));
        ASSERT_NO_FATAL_FAILURE(SignInPeer(AScene));
        TfrmChat *form = Conversation();
        if (AAssistance) {
            ASSERT_TRUE(Held().Peer->Call(
                Request(QStringLiteral("RemoteDesktop.Request"), {{"userid", test01}})));
            ASSERT_TRUE(Until([&] {
                return form->RemoteDesktopPanel()->State() == TChatRemoteDesktopPanel::rdsAsked;
            }));
        } else {
            ASSERT_TRUE(Held().Peer->Call(
                Request(QStringLiteral("AVChat.Request"),
                        {{"userid", test01}, {"audiochat", 1}, {"videochat", 0}})));
            ASSERT_TRUE(
                Until([&] { return form->CallPanel()->State() == TChatCallPanel::csRinging; }));
        }
    };
    row.Ask = [AAssistance](TRequestScene &) {
        TfrmChat *form = Conversation();
        WatchedClick(AAssistance ? static_cast<QWidget *>(
                         form->RemoteDesktopPanel()->btnRemoteDesktopAccept)
                                 : static_cast<QWidget *>(form->CallPanel()->btnAudioAccept));
    };
    row.Told = [](TRequestScene &) { return Told(NotReachedNotices()); };
    row.Kept = [AAssistance](TRequestScene &) {
        const bool idle = AAssistance ? AssistancePageIdle() : CallPageIdle();
        EXPECT_EQ(ToastText(), QString()) << "told twice: in the conversation and a toast";
        return idle;
    };
    row.Close = CloseConversation;
    return row;
}

// ---- files --------------------------------------------------------------------------------

QString MakeFile(const QString &AName)
{
    const QString path = Files().filePath(AName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray(4096, 'x'));
    return path;
}

// The transfer of the row's file (the conversation's page and the transfer manager list it),
// or null.
TFileTransSession *RowOfFile()
{
    TFileTransManager *transfers = GlobalClient->FileTransManager();
    auto guard = transfers->Guard();
    for (const auto &session : transfers->Sessions()) {
        if ((!Held().File.isEmpty() && session->FFileNameOrDir == Held().File)
            || (!Held().Sid.isEmpty() && session->FSID == Held().Sid))
            return session.get();
    }
    return nullptr;
}

// What the row of the file says under its name, once the transfer has failed.
QString FailedRowText()
{
    TFileTransSession *session = RowOfFile();
    if (!session || !session->FSessionError)
        return QString();
    QString text;
    for (const FileTransRows::TPiece &piece : FileTransRows::SecondLine(*session))
        text += piece.Text;
    return text;
}

// No row of the file goes on saying that it is under way.
bool NoRowUnderWay()
{
    return Until([] {
        const TFileTransSession *session = RowOfFile();
        return !session || session->Finished();
    });
}

// 接收 on the session's row of the list, as the person clicks it.
void AcceptInList(TRyZoneView *AView, FileTransRows::TListKind AKind, TFileTransSession *ASession)
{
    AView->repaint();
    QRect rect;
    TZoneList *list = AView->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Data == ASession)
            rect = list->Items(i)->DisplayRect();
    }
    AView->UnLockZoneList();
    ASSERT_FALSE(rect.isEmpty());
    ClickRowLink(AView, rect, AKind, *ASession, FileTransRows::laAccept);
}

// A failed row that can try its step again says 重试 while the offer stands.
bool RetryOffered()
{
    const TFileTransSession *session = RowOfFile();
    if (!session)
        return true;
    for (const FileTransRows::TLink &link :
         FileTransRows::Links(FileTransRows::lkReceive, *session)) {
        if (link.Action == FileTransRows::laRetry)
            return true;
    }
    return false;
}

TRequestRow FileRow(const char *AName)
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Own;
    row.Told = [](TRequestScene &) { return Told(FailedRowText()); };
    // Nothing says it is under way, and a step refused for now, not sent or lost can be tried
    // again from the row.
    row.Kept = [](TRequestScene &) {
        const bool ended = NoRowUnderWay();
        EXPECT_TRUE(RetryOffered()) << "a failed step's row offers only 移除";
        return ended;
    };
    row.Close = CloseConversation;
    // Signed out, nothing is offered: the window says so in its box.
    row.NotSentReason = QStringLiteral("未登录，消息无法发送！");
    return row;
}

// 在线传输文件 from the file button's menu: the file is offered to test02 directly.
TRequestRow OfferRow()
{
    TRequestRow row = FileRow("FileTrans.SendFile");
    row.Open = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenConversation(AScene));
        Held().File = MakeFile(QStringLiteral("季度报告.bin"));
    };
    row.Ask = [](TRequestScene &) {
        Held().Boxes = std::make_unique<TBoxWatch>();
        Conversation()->TransfersPanel()->Action("acSendOnlineFile")->trigger();
    };
    return row;
}

// 发送文件: the file button sends the file through the server, for test02 to take later.
TRequestRow UploadRow()
{
    TRequestRow row = FileRow("FileTrans.UploadOfflineFilesStart");
    row.AlsoCovers = {QStringLiteral("FileTrans.UploadOfflineFilesData"),
                      QStringLiteral("FileTrans.UploadOfflineFilesComplete")};
    row.Open = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenConversation(AScene));
        Held().File = MakeFile(QStringLiteral("季度报告.bin"));
        // A server that does not answer is given up after a few resends, soon here.
        AScene.Client.FileTransManager()->Timings().OfflineResendAfter = 500;
    };
    row.Ask = [](TRequestScene &) {
        TRyDropDownButton *button = Conversation()->btnFileTrans;
        WatchedClick(button, QPoint(8, button->height() / 2));
    };
    row.LostReason = QStringLiteral("服务器没有应答");
    return row;
}

// test02 offers a file online; the person takes it with the row's 接收.
TRequestRow AcceptFileRow()
{
    TRequestRow row = FileRow("FileTrans.AcceptFile");
    row.NotSentReason.clear();
    row.Open = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenConversation(AScene));
        ASSERT_NO_FATAL_FAILURE(SignInPeer(AScene));
        Held().Sid = QUuid::createUuid().toString(QUuid::Id128).toUpper();
        // Offers are passed on without an answer of their own.
        Held().Peer->Send(
            Request(QStringLiteral("FileTrans.SendFile"), {{"receiver_userid", test01},
                                                           {"sid", Held().Sid},
                                                           {"filename", "季度报告.bin"},
                                                           {"isdir", 0}}));
        ASSERT_TRUE(Until([] {
            const TFileTransSession *session = RowOfFile();
            return session && session->FSessionState == ftssWaiting;
        }));
    };
    row.Ask = [](TRequestScene &) {
        Held().Boxes = std::make_unique<TBoxWatch>();
        TFileTransSession *session = RowOfFile();
        ASSERT_TRUE(session);
        ASSERT_NO_FATAL_FAILURE(AcceptInList(Conversation()->TransfersPanel()->zvTransmitFiles,
                                             FileTransRows::lkChatPage, session));
    };
    return row;
}

template <class Node, class Value> void Field(TBitNode *AAt, const char *AName, Value AValue)
{
    TBitDocument::CreateNode<Node>(AAt, QLatin1String(AName))->SetValue(AValue);
}

// test02 has sent a file through the server; the person takes it with 接收 in the transfer
// manager's list of files to receive.
TRequestRow DownloadRow()
{
    TRequestRow row = FileRow("FileTrans.DownloadOfflineFilesStart");
    row.AlsoCovers = {QStringLiteral("FileTrans.DownloadOfflineFilesData"),
                      QStringLiteral("FileTrans.DownloadOfflineFilesComplete")};
    row.NotSentReason.clear();
    row.LostReason = QStringLiteral("服务器没有应答");
    row.Open = [](TRequestScene &AScene) {
        Held() = TPeerRowState{};
        ASSERT_NO_FATAL_FAILURE(SignInPeer(AScene));
        Held().Sid = QUuid::createUuid().toString(QUuid::Id128).toUpper();
        AScene.Client.FileTransManager()->Timings().OfflineResendAfter = 500;
        // test02's upload, as its client makes it: the start, the one block, the end.
        const QByteArray bytes(4096, 'x');
        const auto step = [&](const char *AName, bool ABlock) {
            const std::unique_ptr<TBitDocument> reply = SubCmdExchange(
                AScene.Server.ServicePort(QStringLiteral("subcmd")), QLatin1String(AName),
                [&](TBitNode *ARoot) {
                    Field<TBitNode_String>(ARoot, "sid", Held().Sid);
                    Field<TBitNode_Int32>(ARoot, "sender_userid", test02);
                    Field<TBitNode_Int32>(ARoot, "receiver_userid", test01);
                    Field<TBitNode_String>(ARoot, "filenameordir", QStringLiteral("季度报告.bin"));
                    Field<TBitNode_Bool32>(ARoot, "isdir", false);
                    Field<TBitNode_Int32>(ARoot, "allfilecount", 1);
                    Field<TBitNode_Int64>(ARoot, "allfilesize", qint64(bytes.size()));
                    if (!ABlock)
                        return;
                    TBitNode *entry = TBitDocument::CreateNode<TBitNode_Directory>(
                        TBitDocument::CreateNode<TBitNode_Directory>(
                            ARoot, QStringLiteral("transmitfiles")),
                        QStringLiteral("1"));
                    Field<TBitNode_Int32>(entry, "fileindex", 1);
                    Field<TBitNode_String>(entry, "filename", QStringLiteral("季度报告.bin"));
                    Field<TBitNode_Int64>(entry, "filesize", qint64(bytes.size()));
                    Field<TBitNode_Bool32>(entry, "isdir", false);
                    Field<TBitNode_Int64>(entry, "blockoffset", qint64(0));
                    TBitDocument::CreateNode<TBitNode_Binary>(entry, QStringLiteral("blockdata"))
                        ->SetMemory(bytes);
                });
            return reply && reply->GetInt32(u"errorcode", -1) == 0;
        };
        ASSERT_TRUE(step("FileTrans.UploadOfflineFilesStart", false));
        ASSERT_TRUE(step("FileTrans.UploadOfflineFilesData", true));
        ASSERT_TRUE(step("FileTrans.UploadOfflineFilesComplete", false));
        // The server tells test01 at once; the person opens the transfer manager.
        ASSERT_TRUE(Until([] {
            const TFileTransSession *session = RowOfFile();
            return session && session->FSessionState == ftssWaiting;
        }));
        OpenFileTransMngForm();
        TfrmFileTransMng *manager = frmFileTransMng;
        ASSERT_TRUE(manager);
        manager->pgctrlClient->SetActivePage(manager->tsRecvFiles);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(manager));
        AScene.Window = manager;
    };
    row.Ask = [](TRequestScene &) {
        Held().Boxes = std::make_unique<TBoxWatch>();
        TFileTransSession *session = RowOfFile();
        ASSERT_TRUE(session);
        ASSERT_NO_FATAL_FAILURE(
            AcceptInList(frmFileTransMng->zvRecvFiles, FileTransRows::lkReceive, session));
    };
    row.Close = [](TRequestScene &AScene) {
        CloseFileTransMngForm();
        AScene.Window = nullptr;
        Held() = TPeerRowState{};
    };
    return row;
}

// The person cancels a transfer test02 offered and the person accepted, while its link is
// still being set up: a cancel that does not reach test02, who would go on waiting, is told
// in the toast of failed requests, the file named.
TRequestRow CancelRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("FileTrans.CancelFile");
    row.Where = TRequestTold::Toast;
    row.Open = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenConversation(AScene));
        ASSERT_NO_FATAL_FAILURE(SignInPeer(AScene));
        Held().Sid = QUuid::createUuid().toString(QUuid::Id128).toLower();
        Held().Peer->Send(
            Request(QStringLiteral("FileTrans.SendFile"), {{"receiver_userid", test01},
                                                           {"sid", Held().Sid},
                                                           {"filename", "季度报告.bin"},
                                                           {"isdir", 0}}));
        ASSERT_TRUE(Until([] {
            const TFileTransSession *session = RowOfFile();
            return session && session->FSessionState == ftssWaiting;
        }));
        TFileTransSession *session = RowOfFile();
        const int mark = Held().Peer->Mark();
        ASSERT_NO_FATAL_FAILURE(AcceptInList(Conversation()->TransfersPanel()->zvTransmitFiles,
                                             FileTransRows::lkChatPage, session));
        // test02 heard the acceptance, and it was answered: the row is connecting.
        ASSERT_TRUE(Held().Peer->WaitFor(QStringLiteral("Server:AcceptFile"), mark));
        ASSERT_TRUE(Until([&] {
            const TFileTransSession *accepted = RowOfFile();
            return accepted && accepted->FSessionState == ftssP2PBuilding
                   && AScene.Client.PendingRequests().Count() == 0;
        }));
    };
    row.Ask = [](TRequestScene &) {
        TFileTransSession *session = RowOfFile();
        ASSERT_TRUE(session);
        TRyZoneView *view = Conversation()->TransfersPanel()->zvTransmitFiles;
        view->repaint();
        QRect rect;
        TZoneList *list = view->LockZoneList();
        for (int i = 0; i < list->Count(); ++i) {
            if (list->Items(i)->Data == session)
                rect = list->Items(i)->DisplayRect();
        }
        view->UnLockZoneList();
        ASSERT_FALSE(rect.isEmpty());
        ClickRowLink(view, rect, FileTransRows::lkChatPage, *session, FileTransRows::laCancel);
    };
    // The row went with the person's cancel.
    row.Kept = [](TRequestScene &) { return RowOfFile() == nullptr; };
    row.Close = CloseConversation;
    return row;
}

std::vector<TRequestRow> Rows()
{
    return {
        InviteRow("AVChat.Request", false),
        InviteRow("RemoteDesktop.Request", true),
        AcceptRow("AVChat.Accept", false),
        AcceptRow("RemoteDesktop.Accept", true),
        OfferRow(),
        AcceptFileRow(),
        UploadRow(),
        DownloadRow(),
        CancelRow(),
    };
}

const TRequestRowsRegistration Registration(Rows());

} // namespace
