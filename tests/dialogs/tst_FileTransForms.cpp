// The transfer windows as a user works them, signed in to tolva-server as test01: the rows'
// texts and links by state, the transfer manager following the manager's notices (new,
// refresh, complete, remove) with its search and page choice, the keep-transfers notice and
// its option, and the completion and cancellation toasts. Shots in build/shots/dialogs/.
#include "DialogTestKit.h"

#include "common/Looks.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/EngineResources.h"
#include "UI/Palette.h"
#include "UI/PageControl.h"
#include "UI/RichEdit.h"
#include "UI/ZoneView.h"
#include "chatview/ChatLinkActions.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "dialogs/FileTransMngFrm.h"
#include "dialogs/FileTransToasts.h"
#include "dialogs/KeepFileTransFrm.h"
#include "directory/ShareFiles.h"
#include "listviews/FileTransRows.h"
#include "peer/FileTrans.h"
#include "peer/FileTransNotices.h"
#include "dialogwizard/DialogWizard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

constexpr qint32 test02 = 10002;

std::unique_ptr<TFileTransSession> Session(TFileTransManager *AManager, bool AIncoming,
                                           TFileTransSessionState AState, const QString &ASID)
{
    auto s = std::make_unique<TFileTransSession>(AManager);
    s->FSID = ASID;
    s->FSenderIsMe = !AIncoming;
    s->FSender_UserId = AIncoming ? test02 : 10001;
    s->FReceiver_UserId = AIncoming ? 10001 : test02;
    s->FSender_ActualName = AIncoming ? QStringLiteral("李四") : QStringLiteral("张三");
    s->FReceiver_ActualName = AIncoming ? QStringLiteral("张三") : QStringLiteral("李四");
    s->FFileNameOrDir = QStringLiteral("季度报告.docx");
    s->FFileShowName = QStringLiteral("季度报告.docx");
    s->FSessionState = AState;
    if (AManager)
        s->CreateExtIcon();
    return s;
}

// The centre of a link's hot area in a row.
QPoint LinkPoint(const QRect &ARow, int AFromRight, int AToRight)
{
    return QPoint(ARow.left() + ARow.width() - (AFromRight + AToRight) / 2, ARow.top() + 38);
}

class FileTransForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        InstallResourceProvider();
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        RegisterFileTransMngForm(Wizard);
        RegisterKeepFileTransForm(Wizard);
        RegisterFileTransToasts(Wizard);
        DialogWizard = &Wizard;
        Transfers = Client->FileTransManager();
        File = Files.filePath(QStringLiteral("a.txt"));
        QFile f(File);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("transfer me");
    }

    void TearDown() override
    {
        CloseFileTransMngForm();
        CloseKeepFileTransForm();
        CloseAllFileTransCompletedForms();
        CloseAllFileTransCancelOrRefuseForms();
        DialogWizard = nullptr;
        Client->Logout();
        Client.reset();
    }

    // The rows of a list, or only those the search leaves visible.
    int Rows(TRyZoneView *AView, bool AVisibleOnly = false)
    {
        int count = 0;
        TZoneList *list = AView->LockZoneList();
        for (int i = 0; i < list->Count(); ++i)
            count += !AVisibleOnly || list->Items(i)->Visible();
        AView->UnLockZoneList();
        return count;
    }

    // Clicks the link at the right end of the list's first row (取消 or 移除).
    void ClickLastLinkOfFirstRow(TRyZoneView *AView)
    {
        QApplication::processEvents();
        TZone *zone = AView->LockZoneList()->Items(0);
        AView->UnLockZoneList();
        const QRect rect = zone->DisplayRect();
        QTest::mouseMove(AView, LinkPoint(rect, 32, 4));
        QTest::mouseClick(AView, Qt::LeftButton, {}, LinkPoint(rect, 32, 4));
    }

    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client;
    TDialogWizard Wizard;
    TFileTransManager *Transfers = nullptr;
    QTemporaryDir Files;
    QString File;
};

TEST(FileTransRowsTexts, CountsAndLinksByState)
{
    EXPECT_EQ(FileTransRows::CountsText(0, 0, 0),
              QStringLiteral("已接收(0)  已发送(0)  未完成(0)"));
    EXPECT_EQ(FileTransRows::CountsText(1, 1, 2),
              QStringLiteral("已接收(1)  已发送(1)  未完成(2)"));

    const auto texts = [](FileTransRows::TListKind AKind, const TFileTransSession &ASession) {
        QStringList out;
        for (const FileTransRows::TLink &link : FileTransRows::Links(AKind, ASession))
            out << link.Text;
        return out;
    };
    using namespace FileTransRows;
    auto in = Session(nullptr, true, ftssWaiting, QStringLiteral("s1"));
    EXPECT_EQ(texts(lkChatPage, *in), (QStringList{"接受", "拒绝"}));
    EXPECT_EQ(texts(lkReceive, *in), (QStringList{"接受", "另存为", "拒绝"}));
    // An offline offer can be neither refused on the chat page nor stopped while it comes.
    in->FIsOfflineFiles = true;
    EXPECT_EQ(texts(lkChatPage, *in), (QStringList{"接受"}));
    in->FSessionState = ftssTransmiting;
    EXPECT_TRUE(texts(lkChatPage, *in).isEmpty());
    const QRect row(0, 0, 500, RowHeight);
    EXPECT_EQ(HitTest(lkChatPage, *in, row, LinkPoint(row, 32, 4)), -1);
    in->FSessionState = ftssCompleted;
    EXPECT_EQ(texts(lkChatPage, *in), (QStringList{"打开文件", "打开文件夹"}));
    EXPECT_EQ(texts(lkReceive, *in), (QStringList{"打开文件", "打开文件夹", "移除"}));
    EXPECT_EQ(HitTest(lkReceive, *in, row, LinkPoint(row, 104, 38)), 5);
    EXPECT_EQ(HitTest(lkReceive, *in, row, QPoint(row.width() - 37, 38)), -1);

    auto out = Session(nullptr, false, ftssWaiting, QStringLiteral("s2"));
    EXPECT_EQ(texts(lkSend, *out), (QStringList{"发送离线文件", "取消"}));
    out->FPrepareAccept = true;
    EXPECT_EQ(texts(lkSend, *out), (QStringList{"取消"}));
    EXPECT_EQ(HitTest(lkSend, *out, row, LinkPoint(row, 115, 40)), -1);
    out->FSessionState = ftssTransmiting;
    out->FIsOfflineFiles = true;
    out->FPercentage = 42;
    out->FRate = 1536;
    QStringList line;
    for (const TPiece &piece : SecondLine(*out))
        line << piece.Text;
    EXPECT_EQ(line, (QStringList{"正在给", "李四", "上传离线文件", "42%, 1.50MB/S"}));
    EXPECT_EQ(KindText(*out), QStringLiteral("发送离线文件:"));

    // A failed transfer, whatever state it stopped in, says why and can only be removed,
    // from the chat window's page as from the manager's lists.
    for (auto *failed : {in.get(), out.get()}) {
        failed->FSessionState = ftssTransmiting;
        failed->FSessionError = true;
        failed->FErrorText = QStringLiteral("磁盘空间不足");
        EXPECT_EQ(texts(lkChatPage, *failed), QStringList{"移除"});
        EXPECT_EQ(texts(failed == in.get() ? lkReceive : lkSend, *failed), QStringList{"移除"});
        line.clear();
        for (const TPiece &piece : SecondLine(*failed))
            line << piece.Text;
        EXPECT_EQ(line, QStringList{(failed == in.get() ? QStringLiteral("接收失败：")
                                                        : QStringLiteral("发送失败："))
                                    + QStringLiteral("磁盘空间不足")});
    }
    // A failed transfer offers what can still come of it, on the chat window's page as in
    // the manager: a send whose peer left can go offline, a receive this side could not
    // write can be tried again.
    out->FIsOfflineFiles = false;
    const QPoint offline = LinkPoint(row, 115, 40), retry = LinkPoint(row, 72, 42),
                 remove = LinkPoint(row, 32, 6);
    const struct {
        const char *Name;
        TFileTransSession *Session;
        bool PeerGone;
        bool Retryable;
        QStringList Links;
        int Index; // the first link's hit-test index
        QPoint At;
    } ends[] = {
        {"send, peer gone", out.get(), true, false, {"发送离线文件", "移除"}, 0, offline},
        {"receive, disk full", in.get(), false, true, {"重试", "移除"}, 8, retry},
        {"receive, peer gone", in.get(), true, false, {"移除"}, 6, remove},
    };
    for (const auto &c : ends) {
        SCOPED_TRACE(c.Name);
        c.Session->FPeerGone = c.PeerGone;
        c.Session->FRetryable = c.Retryable;
        for (const FileTransRows::TListKind kind :
             {lkChatPage, c.Session == in.get() ? lkReceive : lkSend}) {
            EXPECT_EQ(texts(kind, *c.Session), c.Links);
            EXPECT_EQ(HitTest(kind, *c.Session, row, c.At), c.Index);
        }
        c.Session->FPeerGone = false;
        c.Session->FRetryable = false;
    }
    // An offline send that failed has nothing to go offline to.
    out->FPeerGone = true;
    out->FIsOfflineFiles = true;
    EXPECT_EQ(texts(lkSend, *out), QStringList{"移除"});
    out->FPeerGone = false;

    // A failed receive that kept its file's data for a later transfer reads as every failed
    // row does, on the chat window's page and in the manager: one state, one word.
    in->FPartialFile = QStringLiteral("/tmp/季度报告.docx");
    for (const FileTransRows::TListKind kind : {lkChatPage, lkReceive}) {
        EXPECT_EQ(texts(kind, *in), QStringList{"移除"});
        EXPECT_EQ(HitTest(kind, *in, row, LinkPoint(row, 32, 6)), 6);
    }
}

TEST_F(FileTransForms, ManagerFollowsTheNoticesWithSearchAndPages)
{
    OpenFileTransMngForm();
    TfrmFileTransMng *form = frmFileTransMng;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->pgctrlClient->ActivePage(), form->tsRecvFiles);
    EXPECT_EQ(form->RecvFileCount() + form->SendFileCount(), 0);
    Shot(form, QStringLiteral("filetransmng-empty"));

    // An offer the user makes appears at the top of the send list, which comes forward.
    QString sid;
    ASSERT_TRUE(Transfers->SendFile(test02, File, sid, QString()));
    EXPECT_EQ(form->SendFileCount(), 1);
    EXPECT_EQ(form->pgctrlClient->ActivePage(), form->tsSendFiles);

    // An incoming one switches to the receive page.
    auto incoming = Session(Transfers, true, ftssWaiting, QStringLiteral("in1"));
    Notices::OnNewFileTransSession.Fire(incoming.get());
    EXPECT_EQ(form->RecvFileCount(), 1);
    EXPECT_EQ(form->pgctrlClient->ActivePage(), form->tsRecvFiles);

    // Progress and completion repaint; the row reads what the session holds.
    auto running = Session(Transfers, true, ftssTransmiting, QStringLiteral("in2"));
    running->FFileShowName = QStringLiteral("设计稿.psd");
    running->FPercentage = 37;
    running->FRate = 1023.5;
    Notices::OnNewFileTransSession.Fire(running.get());
    Notices::OnRefreshFileTransSession.Fire(running.get());
    auto done = Session(Transfers, true, ftssCompleted, QStringLiteral("in3"));
    done->FFileShowName = QStringLiteral("会议纪要.txt");
    done->FCompleteTime = Client->ServerInfo()->GetCurrentServerTime();
    done->FCompleteTimeString = QStringLiteral("done");
    Notices::OnNewFileTransSession.Fire(done.get());
    Notices::OnCompleteFileTransSession.Fire(done.get());
    EXPECT_EQ(form->RecvFileCount(), 3);
    form->resize(form->size());
    Shot(form, QStringLiteral("filetransmng"));

    // Search: peer id, names and file name, with case; cleared, everything shows again.
    form->edtLookup->setText(QStringLiteral("设计"));
    EXPECT_EQ(Rows(form->zvRecvFiles, true), 1);
    form->edtLookup->setText(QString::number(test02));
    EXPECT_EQ(Rows(form->zvRecvFiles, true), 3);
    form->edtLookup->setText(QStringLiteral("A.TXT"));
    EXPECT_EQ(Rows(form->zvSendFiles, true), 0);
    // A session that arrives while a search is typed shows anyway.
    auto late = Session(Transfers, true, ftssWaiting, QStringLiteral("in4"));
    Notices::OnNewFileTransSession.Fire(late.get());
    EXPECT_EQ(Rows(form->zvRecvFiles, true), 1);
    form->edtLookup->clear();
    EXPECT_EQ(Rows(form->zvRecvFiles, true), 4);

    // Removal notices take the rows away; a cancel of the user's offer through its link too.
    for (auto *s : {incoming.get(), running.get(), done.get(), late.get()})
        Notices::OnRemoveFileTransSession.Fire(s);
    EXPECT_EQ(form->RecvFileCount(), 0);
    form->pgctrlClient->SetActivePage(form->tsSendFiles);
    ClickLastLinkOfFirstRow(form->zvSendFiles);
    EXPECT_EQ(form->SendFileCount(), 0);
    EXPECT_EQ(Transfers->FindSessionBySID(sid, true), nullptr);
}

// A notch of the wheel moves either list of the manager by a whole row, down and back up, as it
// moves every list.
TEST_F(FileTransForms, BothListsMoveARowPerWheelNotch)
{
    OpenFileTransMngForm();
    TfrmFileTransMng *form = frmFileTransMng;
    ASSERT_NE(form, nullptr);
    std::vector<std::unique_ptr<TFileTransSession>> sessions;
    for (int n = 1; n <= 12; ++n) {
        for (const bool incoming : {true, false}) {
            sessions.push_back(Session(Transfers, incoming, ftssWaiting,
                                       QStringLiteral("wheel%1%2").arg(incoming).arg(n)));
            Notices::OnNewFileTransSession.Fire(sessions.back().get());
        }
    }
    ASSERT_EQ(form->RecvFileCount(), 12);
    ASSERT_EQ(form->SendFileCount(), 12);
    const struct {
        TRyZoneView *View;
        TRyTabSheet *Sheet;
    } lists[] = {{form->zvRecvFiles, form->tsRecvFiles}, {form->zvSendFiles, form->tsSendFiles}};
    for (const auto &list : lists) {
        SCOPED_TRACE(list.View->accessibleName().toStdString());
        form->pgctrlClient->SetActivePage(list.Sheet);
        list.View->grab(); // painting lays the rows out
        const auto position = [&] { return list.View->ActivePage()->VertScrollBtn_Position(); };
        const auto wheel = [&](int ADelta) {
            const QPointF at(list.View->width() / 2.0, list.View->height() / 2.0);
            QWheelEvent event(at, list.View->mapToGlobal(at), QPoint(), QPoint(0, ADelta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list.View, &event);
            list.View->grab();
        };
        ASSERT_EQ(position(), 0);
        wheel(-120);
        EXPECT_EQ(position(), FileTransRows::RowHeight);
        wheel(-120);
        EXPECT_EQ(position(), 2 * FileTransRows::RowHeight);
        wheel(120);
        EXPECT_EQ(position(), FileTransRows::RowHeight);
    }
    for (const auto &session : sessions)
        Notices::OnRemoveFileTransSession.Fire(session.get());
}

// The lists' frame shows in every look: its line stands out 3:1 from the list's inside and
// from the window around it, on a light colour of one's own (cyan) as on the shipped themes.
TEST_F(FileTransForms, TheListsFrameShowsInEveryLook)
{
    OpenFileTransMngForm();
    TfrmFileTransMng *form = frmFileTransMng;
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    for (const TLook &look : Looks()) {
        SCOPED_TRACE(look.Tag);
        ApplyLook(look);
        form->repaint();
        const QImage shot = form->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        const QPoint edge =
            form->zvRecvFiles->mapTo(form, QPoint(0, form->zvRecvFiles->height() / 2));
        const auto at = [&](int AX) {
            return shot.pixelColor(qFloor((edge.x() + AX + 0.5) * scale),
                                   qFloor((edge.y() + 0.5) * scale));
        };
        const QColor line = at(0);
        EXPECT_GE(ContrastRatio(line, at(3)), 3.0)
            << qPrintable(line.name()) << " inside " << qPrintable(at(3).name());
        EXPECT_GE(ContrastRatio(line, at(-2)), 3.0)
            << qPrintable(line.name()) << " outside " << qPrintable(at(-2).name());
        Shot(form, QStringLiteral("filetransmng-%1").arg(QLatin1String(look.Tag)));
    }
    ApplyLook(Looks().front());
}

TEST_F(FileTransForms, KeepNoticeFollowsItsOptionAndTheManagerOpensIt)
{
    TGeneralOptions *general = Client->Config()->GeneralOptions();
    general->SetKeepFileTransHint(true);
    OpenKeepFileTransForm();
    TfrmKeepFileTrans *notice = frmKeepFileTrans;
    ASSERT_NE(notice, nullptr);
    OpenKeepFileTransForm();
    EXPECT_EQ(frmKeepFileTrans, notice);
    EXPECT_FALSE(notice->chkDontAskMeNextTime->Checked());
    Shot(notice, QStringLiteral("keepfiletrans"));
    QTest::mouseClick(notice->chkDontAskMeNextTime, Qt::LeftButton);
    EXPECT_FALSE(general->KeepFileTransHint());
    QTest::mouseClick(notice->chkDontAskMeNextTime, Qt::LeftButton);
    EXPECT_TRUE(general->KeepFileTransHint());
    QTest::mouseClick(notice->chkDontAskMeNextTime, Qt::LeftButton);
    QTest::mouseClick(notice->btnClose, Qt::LeftButton);
    EXPECT_TRUE(Until([] { return frmKeepFileTrans == nullptr; }));

    // Closing the manager with an unfinished transfer: no notice while it is off, one when on.
    QString sid;
    ASSERT_TRUE(Transfers->SendFile(test02, File, sid, QString()));
    OpenFileTransMngForm();
    frmFileTransMng->close();
    EXPECT_TRUE(Until([] { return frmFileTransMng == nullptr; }));
    EXPECT_EQ(frmKeepFileTrans, nullptr);
    general->SetKeepFileTransHint(true);
    OpenFileTransMngForm();
    frmFileTransMng->close();
    EXPECT_TRUE(Until([] { return frmKeepFileTrans != nullptr; }));
    Transfers->CancelFile(sid);
}

TEST_F(FileTransForms, ToastsSayWhatEndedAndOfferWhatFits)
{
    std::vector<QString> opened, shown;
    ChatDesktop().OpenFile = [&](const QString &AFile) {
        opened.push_back(AFile);
        return true;
    };
    ChatDesktop().ShowInFolder = [&](const QString &AFile) {
        shown.push_back(AFile);
        return true;
    };
    // A received program is only shown in its folder, under the name the transfer stored it
    // with.
    auto exe = Session(Transfers, true, ftssCompleted, QStringLiteral("t1"));
    exe->FFileShowName = QStringLiteral("setup.exe");
    exe->FTargetPath = Files.filePath(QStringLiteral("setup.exe.重命名"));
    QFile(exe->FTargetPath).open(QIODevice::WriteOnly);
    Wizard.OpenFileTransCompletedForm(exe.get());
    auto dir = Session(Transfers, true, ftssCompleted, QStringLiteral("t2"));
    dir->FIsDir = true;
    dir->FFileNameOrDir = QStringLiteral("Docs");
    dir->FFileShowName = QStringLiteral("Docs");
    dir->FTargetPath = Files.path() + QLatin1Char('/');
    Wizard.OpenFileTransCompletedForm(dir.get());
    auto sent = Session(Transfers, false, ftssCompleted, QStringLiteral("t3"));
    Wizard.OpenFileTransCompletedForm(sent.get());
    const QList<TfrmFileTransCompleted *> &toasts = FileTransCompletedForms();
    ASSERT_EQ(toasts.size(), 3);
    // Stacked on one place.
    EXPECT_EQ(toasts[0]->geometry(), toasts[2]->geometry());
    EXPECT_EQ(toasts[0]->Text(), QStringLiteral("文件接收已成功。setup.exe"));
    EXPECT_FALSE(toasts[0]->btnOpenFile()->isVisible());
    EXPECT_TRUE(toasts[1]->btnOpenFile()->isVisible());
    EXPECT_EQ(toasts[2]->Text(), QStringLiteral("文件发送已成功。季度报告.docx"));
    EXPECT_FALSE(toasts[2]->btnOpenDir()->isVisible());
    Shot(toasts[1], QStringLiteral("filetranscompleted"));
    QTest::mouseClick(toasts[0]->btnOpenDir(), Qt::LeftButton);
    QTest::mouseClick(toasts[1]->btnOpenFile(), Qt::LeftButton);
    EXPECT_EQ(shown, (std::vector<QString>{exe->FTargetPath}));
    EXPECT_EQ(opened, (std::vector<QString>{Files.filePath(QStringLiteral("Docs"))}));
    EXPECT_TRUE(Until([&] { return toasts.size() == 1; }));

    // A failed transfer ends in the same toast, saying why, with nothing to open.
    auto failed = Session(Transfers, true, ftssTransmiting, QStringLiteral("t6"));
    failed->FSessionError = true;
    failed->FErrorText = QStringLiteral("磁盘空间不足");
    Wizard.OpenFileTransCompletedForm(failed.get());
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[1]->Text(),
              QStringLiteral("文件接收失败。季度报告.docx\n原因：磁盘空间不足"));
    EXPECT_FALSE(toasts[1]->btnOpenFile()->isVisible());
    EXPECT_FALSE(toasts[1]->btnOpenDir()->isVisible());
    Shot(toasts[1], QStringLiteral("filetransfailed"));

    // A refusal of the user's file offers to send it again, to the same user.
    auto refused = Session(Transfers, false, ftssWaiting, QStringLiteral("t4"));
    refused->FFileNameOrDir = File;
    refused->FFileShowName = QStringLiteral("a.txt");
    Wizard.OpenFileTransCancelOrRefuseForm(refused.get(), true);
    // A cancellation of a file the user was offered names its sender, who cancelled (by the
    // nick name when the actual name is empty).
    auto cancelled = Session(Transfers, true, ftssWaiting, QStringLiteral("t5"));
    cancelled->FSender_ActualName.clear();
    cancelled->FSender_NickName = QStringLiteral("lisi");
    Wizard.OpenFileTransCancelOrRefuseForm(cancelled.get(), false);
    refused.reset();
    const QList<TfrmFileTransCancelOrRefuse *> &notes = FileTransCancelOrRefuseForms();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0]->Text(), QStringLiteral("李四 拒绝了接收文件 \"a.txt\""));
    EXPECT_EQ(notes[1]->Text(), QStringLiteral("lisi 取消了发送文件 \"季度报告.docx\""));
    EXPECT_FALSE(notes[1]->btnResendFile()->isVisible());
    Shot(notes[0], QStringLiteral("filetranscancelorrefuse"));
    QTest::mouseClick(notes[0]->btnResendFile(), Qt::LeftButton);
    {
        auto lock = Transfers->Guard();
        ASSERT_FALSE(Transfers->Sessions().empty());
        const TFileTransSession &again = *Transfers->Sessions().front();
        EXPECT_EQ(again.FReceiver_UserId, test02);
        EXPECT_EQ(again.FFileNameOrDir, File);
    }
    EXPECT_TRUE(Until([&] { return notes.size() == 1; }));
    ChatDesktop().OpenFile = nullptr;
    ChatDesktop().ShowInFolder = nullptr;
}

// A transfer that fails ends: its row in the manager says why, offers only 移除, counts as
// finished for the keep-transfers notice, and leaves with its link.
TEST_F(FileTransForms, AFailedTransferSaysWhyAndLeavesWithRemove)
{
    QString sid;
    ASSERT_TRUE(Transfers->SendFile(test02, File, sid, QString()));
    OpenFileTransMngForm();
    TfrmFileTransMng *form = frmFileTransMng;
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(Transfers->HasUnfinishedSession(test02));
    Transfers->FailSession(sid, EP2PFileError(QStringLiteral("detail"),
                                              QStringLiteral("文件在发送过程中被修改"), false));
    TFileTransSession *session = Transfers->FindSessionBySID(sid, true);
    ASSERT_TRUE(Until([&] { return session->FSessionError.load(); }));
    EXPECT_EQ(session->FErrorText, QStringLiteral("文件在发送过程中被修改"));
    EXPECT_FALSE(Transfers->HasUnfinishedSession(0));
    form->resize(form->size());
    Shot(form, QStringLiteral("filetransmng-failed"));

    // No 取消 where it stood; 移除 takes the row and the session away.
    EXPECT_EQ(form->pgctrlClient->ActivePage(), form->tsSendFiles);
    ClickLastLinkOfFirstRow(form->zvSendFiles);
    EXPECT_EQ(form->SendFileCount(), 0);
    EXPECT_EQ(Transfers->FindSessionBySID(sid, true), nullptr);
}

// An offer whose receiver signs out before taking it ends at once: the manager's row says
// so and offers 发送离线文件 beside 移除; a click there sends the file to the server, and
// the row follows it to its end.
TEST_F(FileTransForms, AnOfferWhoseReceiverLeftGoesOfflineFromItsRow)
{
    QString sid;
    {
        RawClient receiver(Server.Port(), QStringLiteral("test02"));
        ASSERT_TRUE(receiver.SignedIn());
        const int mark = receiver.Mark();
        ASSERT_TRUE(Transfers->SendFile(test02, File, sid, QString()));
        ASSERT_NE(receiver.WaitFor(QStringLiteral("Server:SendFile"), mark), nullptr);
        OpenFileTransMngForm();
    }
    TfrmFileTransMng *form = frmFileTransMng;
    ASSERT_NE(form, nullptr);
    TFileTransSession *session = Transfers->FindSessionBySID(sid, true);
    ASSERT_TRUE(Until([&] { return session->FSessionError.load(); }));
    EXPECT_EQ(session->FErrorText, QStringLiteral("对方已离线"));
    QStringList line;
    for (const FileTransRows::TPiece &piece : FileTransRows::SecondLine(*session))
        line << piece.Text;
    EXPECT_EQ(line, QStringList{QStringLiteral("发送失败：对方已离线")});
    form->resize(form->size());
    Shot(form, QStringLiteral("filetransmng-peer-gone"));

    QApplication::processEvents();
    TZone *zone = form->zvSendFiles->LockZoneList()->Items(0);
    form->zvSendFiles->UnLockZoneList();
    const QPoint offline = LinkPoint(zone->DisplayRect(), 115, 40);
    QTest::mouseMove(form->zvSendFiles, offline);
    QTest::mouseClick(form->zvSendFiles, Qt::LeftButton, {}, offline);
    ASSERT_TRUE(Until([&] { return session->FTransmitCompleted; }));
    EXPECT_TRUE(session->FIsOfflineFiles);
    EXPECT_FALSE(session->FSessionError);
    EXPECT_EQ(FileTransRows::KindText(*session), QStringLiteral("发送离线文件:"));
    EXPECT_EQ(form->SendFileCount(), 1);
}

// A receive that failed and kept what arrived of its file says that a later transfer goes on
// from there; its row's 移除 takes that data away with the row.
TEST_F(FileTransForms, AFailedReceiveThatKeptItsDataDeletesItWithItsRow)
{
    RawClient sender(Server.Port(), QStringLiteral("test02"));
    ASSERT_TRUE(sender.SignedIn());
    sender.Send(Request(QStringLiteral("FileTrans.SendFile"),
                        {{QStringLiteral("receiver_userid"), 10001},
                         {QStringLiteral("sid"), QStringLiteral("kept1")},
                         {QStringLiteral("filename"), QStringLiteral("设计稿.psd")},
                         {QStringLiteral("isdir"), 0}}));
    ASSERT_TRUE(Until([&] { return Transfers->FindSessionBySID(QStringLiteral("kept1"), true); }));
    const QString target = Files.filePath(QStringLiteral("设计稿.psd"));
    for (const char *suffix : {".data.tmp", ".info.tmp"}) {
        QFile part(target + QString::fromLatin1(suffix));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write("what arrived");
    }
    OpenFileTransMngForm();
    TfrmFileTransMng *form = frmFileTransMng;
    ASSERT_NE(form, nullptr);
    TFileTransSession *session = Transfers->FindSessionBySID(QStringLiteral("kept1"), true);
    // As the transfer leaves it when its sender vanished half-way.
    session->FTargetPath = target;
    session->FSessionState = ftssTransmiting;
    session->FPartialFile = target;
    session->FErrorText = QStringLiteral("对方已离线，再次接收此文件时将从中断处继续");
    session->FSessionError = true;
    Notices::OnFailFileTransSession.Fire(session);
    EXPECT_FALSE(Transfers->HasUnfinishedSession(test02));
    form->resize(form->size());
    Shot(form, QStringLiteral("filetransmng-kept"));

    // 移除已完成的 leaves it: only its own link deletes what it kept.
    QTest::mouseClick(form->btnClear, Qt::LeftButton);
    EXPECT_EQ(form->RecvFileCount(), 1);
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral(".data.tmp")));
    ClickLastLinkOfFirstRow(form->zvRecvFiles);
    EXPECT_EQ(form->RecvFileCount(), 0);
    EXPECT_EQ(Transfers->FindSessionBySID(QStringLiteral("kept1"), true), nullptr);
    EXPECT_EQ(QDir(Files.path()).entryList(QDir::Files), QStringList{"a.txt"});
}

TEST(FileTransTargets, OfferedNamesLandInsideTheFolderAndNeverReplace)
{
    QTemporaryDir folder;
    const auto touch = [&](const char *AName) {
        QFile f(folder.filePath(QString::fromUtf8(AName)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(TFileTransManager::ReceiveTarget(folder.path(), QStringLiteral("a.txt")),
              folder.filePath(QStringLiteral("a.txt")));
    touch("a.txt");
    EXPECT_EQ(TFileTransManager::ReceiveTarget(folder.path(), QStringLiteral("a.txt")),
              folder.filePath(QStringLiteral("a(1).txt")));
    touch("a(1).txt");
    EXPECT_EQ(TFileTransManager::ReceiveTarget(folder.path(), QStringLiteral("a.txt")),
              folder.filePath(QStringLiteral("a(1)(2).txt")));
    for (const char *name : {"../x", "..\\x", "/etc/x", "sub/x"})
        EXPECT_EQ(TFileTransManager::ReceiveTarget(folder.path(), QString::fromLatin1(name)),
                  folder.filePath(QStringLiteral("x")))
            << name;
    EXPECT_TRUE(TFileTransManager::ReceiveTarget(folder.path(), QStringLiteral("..")).isEmpty());
    // Any name this file system takes is stored as it is; an offline file's name loses the
    // sender's id; a name too long for the file system is shortened to one it takes.
    EXPECT_EQ(TFileTransManager::ReceiveTarget(folder.path(), QStringLiteral("会议 10:30.txt")),
              folder.filePath(QStringLiteral("会议 10:30.txt")));
    EXPECT_EQ(TFileTransManager::ReceiveTarget(
                  folder.path(),
                  QStringLiteral("x|..|y-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.txt"), true),
              folder.filePath(QStringLiteral("x|..|y.txt")));
    const QString tooLong =
        TFileTransManager::ReceiveTarget(folder.path(), QString(100, QChar(0x957F)) + ".txt");
    EXPECT_TRUE(tooLong.startsWith(folder.filePath(QString(10, QChar(0x957F)))));
    EXPECT_TRUE(QFile(tooLong).open(QIODevice::WriteOnly)) << qPrintable(tooLong);
}

// The toasts of a group's shared file name the file: the one sent by its own name, not the
// path it was shared from; the one fetched by the name it was stored under, not the name with
// the sharer's id.
TEST_F(FileTransForms, SharedFileToastsNameTheFile)
{
    TShareUploadItem sent;
    sent.FileNameOrDir = Files.filePath(QStringLiteral("季度报告.docx"));
    Wizard.OpenGroupUploadShareFilesCompletedForm(&sent);
    TShareDownloadItem fetched;
    fetched.FileNameOrDir = QStringLiteral("季度报告-{0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D}.docx");
    fetched.TargetPath = Files.filePath(QStringLiteral("季度报告(1).docx"));
    Wizard.OpenGroupDownloadShareFilesCompletedForm(&fetched);
    const QList<TfrmFileTransCompleted *> &toasts = FileTransCompletedForms();
    ASSERT_EQ(toasts.size(), 2);
    EXPECT_EQ(toasts[0]->Text(), QStringLiteral("文件发送已成功。季度报告.docx"));
    EXPECT_EQ(toasts[1]->Text(), QStringLiteral("文件接收已成功。季度报告(1).docx"));
}

} // namespace
