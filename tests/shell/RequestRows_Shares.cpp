// The request-outcome rows of the shared files of a group (102) and a room (201), both test01's
// (see RequestRows.h): from the conversation window's 共享文件 page, a file put up with 上传文件
// (the group) or a folder with 上传文件夹 (the room), a listed share fetched with its 下载 link
// and deleted with its 删除 link. A transfer tells its
// end on its row of the page's 当前上传 or 当前下载 list; a deletion the server did not make is
// told in the toast of failed requests; a page that finds the person signed out says so in a
// box.
#include "RequestRows.h"

#include "../UI/WhileModal.h"

#include "common/Until.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/PageControl.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatInput.h"
#include "core/GlobalClient.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Groups.h"
#include "directory/Rooms.h"
#include "directory/ShareFiles.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatFrm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// What differs between a group's page and a room's: the word of the requests, the team, how
// its window opens and is found, and its manager's shared files.
struct TShareTeam {
    const char *Word;
    qint32 Id;
    std::function<void(TDialogWizard &)> Open;
    std::function<TfrmTeamChat *()> Find;
    std::function<TTeamShareFiles *(TGlobalClient &)> Files;

    QString Of(const char *APattern) const { return QString::fromLatin1(APattern).arg(Word); }
};

const TShareTeam Teams[] = {
    {"Group", 102, [](TDialogWizard &W) { W.OpenGroupChatForm(102); },
     [] { return static_cast<TfrmTeamChat *>(FindGroupChatForm(102)); },
     [](TGlobalClient &C) { return C.GroupManager()->ShareFiles(); }},
    {"Room", 201, [](TDialogWizard &W) { W.OpenRoomChatForm(201); },
     [] { return static_cast<TfrmTeamChat *>(FindRoomChatForm(201)); },
     [](TGlobalClient &C) { return C.RoomManager()->ShareFiles(); }},
};

TfrmTeamChat *Page(TRequestScene &AScene)
{
    return static_cast<TfrmTeamChat *>(AScene.Window);
}

// Every message box that shows while a row runs, answered as the person would (a question
// with its first button, 是), its sentence kept.
std::unique_ptr<TToldTexts> &Boxes()
{
    static std::unique_ptr<TToldTexts> boxes;
    return boxes;
}

// The conversation window of the team with its 共享文件 page on show.
void OpenSharePage(TRequestScene &AScene, const TShareTeam &ATeam)
{
    ATeam.Open(AScene.Wizard);
    TfrmTeamChat *form = ATeam.Find();
    ASSERT_TRUE(form);
    AScene.Window = form;
    form->resize(900, 600);
    form->show();
    QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
    ASSERT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmTeamChat::rpShareFiles]);
}

// A file of the person's to share, named AName.
QString FileToShare(const QString &AName)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(AName);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write(QByteArray(40000, 'r'));
    return path;
}

// 上传文件, with AFile chosen in the dialog it opens.
void ClickUpload(TfrmTeamChat *AForm, const QString &AFile)
{
    TChatInput::ChooseFiles() = [AFile](QWidget *, const QString &, int) {
        return QStringList{AFile};
    };
    QTest::mouseClick(AForm->btnUploadShareFiles, Qt::LeftButton);
    TChatInput::ChooseFiles() = nullptr;
}

// 上传文件夹, with a folder holding a file chosen in the dialog it opens.
void ClickUploadFolder(TfrmTeamChat *AForm)
{
    const QString folder = QFileInfo(FileToShare(QStringLiteral("请求结果/纪要.txt"))).path();
    const TfrmTeamChat::TChooseSaveTarget choose = TfrmTeamChat::ChooseSaveTarget();
    TfrmTeamChat::ChooseSaveTarget() = [folder](QWidget *, const QString &, bool) {
        return folder;
    };
    QTest::mouseClick(AForm->btnUploadShareDirectory, Qt::LeftButton);
    TfrmTeamChat::ChooseSaveTarget() = choose;
}

// A transfer waits for the server's answer as long as a request of the main connection, and
// asks once: frozen, the server leaves it without answer within the row's time.
void WaitAsRequestsDo(TRequestScene &AScene, const TShareTeam &ATeam)
{
    TShareFileTimings &timings = ATeam.Files(AScene.Client)->Timings();
    timings.ResendAfter = AScene.Client.Timings().RequestAnswerWait;
    timings.MaxSends = 1;
}

// A share put up from the page and listed there, as the rows that act on a share find it.
void PutUpShare(TRequestScene &AScene, const TShareTeam &ATeam)
{
    TfrmTeamChat *form = Page(AScene);
    ClickUpload(form, FileToShare(QStringLiteral("周报.txt")));
    TTeamShareFiles *files = ATeam.Files(AScene.Client);
    ASSERT_TRUE(Until([&] {
        const auto items = files->ShareFilesUploadList()->Items();
        return !items.empty() && items.front()->TransmitCompleted;
    }));
    QTest::mouseClick(form->btnRefreshShareFileList, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return form->ShareFileNames().size() == 1; }));
}

// A click on the link AFromRight pixels from the right edge of the first row of the list; the
// pointer goes there first (its events run), then ABeforeClick, then the click.
void ClickRowLink(TRyZoneView *AList, int AFromRight,
                  const std::function<void()> &ABeforeClick = {})
{
    QRect row;
    ASSERT_TRUE(Until([&] {
        TZoneList *zones = AList->LockZoneList();
        row = zones->Count() > 0 ? zones->Items(0)->DisplayRect() : QRect();
        AList->UnLockZoneList();
        return !row.isEmpty();
    }));
    const QPoint at(row.left() + row.width() - AFromRight, row.top() + 38);
    QTest::mouseMove(AList, at);
    if (ABeforeClick)
        ABeforeClick();
    QTest::mouseClick(AList, Qt::LeftButton, {}, at);
}

// What the first row of the 当前上传 (1) or 当前下载 (2) list says of a failed transfer, as it
// draws it; empty while none failed.
QString FailedRow(TfrmTeamChat *AForm, int AList)
{
    TRyZoneView *view = AForm->ShareViews[AList];
    TZoneList *zones = view->LockZoneList();
    const TShareTransferItem *item = nullptr;
    if (zones->Count() > 0 && zones->Items(0)->Data) {
        item = AList == 1 ? static_cast<const TShareTransferItem *>(
                   static_cast<const TShareUploadItem *>(zones->Items(0)->Data))
                          : static_cast<const TShareDownloadItem *>(zones->Items(0)->Data);
    }
    view->UnLockZoneList();
    if (!item || !item->TransmitError)
        return QString();
    return (AList == 1 ? QStringLiteral("上传失败：") : QStringLiteral("下载失败："))
           + item->ErrorText;
}

// What the page told of a transfer: its row, or the box of a page that did not start it.
QString ToldOfTransfer(TRequestScene &AScene, int AList)
{
    QStringList told;
    if (Boxes())
        told << Boxes()->Texts;
    if (TfrmTeamChat *form = Page(AScene))
        told << FailedRow(form, AList);
    told.removeAll(QString());
    return told.join(u'\n');
}

void ClosePage(TRequestScene &AScene)
{
    Boxes().reset();
    if (TfrmTeamChat *form = Page(AScene))
        form->close();
    AScene.Window = nullptr;
}

// A transfer row: asked with one click on the page, its other steps covered with it. A frozen
// server leaves it without answer: its row says so in the transfer's words.
TRequestRow TransferRow(const TShareTeam &ATeam, const char *AStart, const char *AData,
                        const char *AComplete, int AList)
{
    TRequestRow row;
    row.Name = ATeam.Of(AStart);
    row.AlsoCovers = QStringList{ATeam.Of(AData), ATeam.Of(AComplete)};
    row.Where = TRequestTold::Own;
    row.LostReason = QStringLiteral("服务器没有应答");
    row.Told = [AList](TRequestScene &AScene) { return ToldOfTransfer(AScene, AList); };
    row.Close = ClosePage;
    return row;
}

// 上传文件 with a file chosen in its dialog, or 上传文件夹 (AFolder) with a folder.
TRequestRow UploadRow(const TShareTeam &ATeam, bool AFolder)
{
    TRequestRow row = TransferRow(ATeam, "%1ShareFiles.Upload%1ShareFileStart",
                                  "%1ShareFiles.Upload%1ShareFileData",
                                  "%1ShareFiles.Upload%1ShareFileComplete", 1);
    row.NotSentReason = QStringLiteral("未登录，文件无法上传！");
    row.Open = [&ATeam](TRequestScene &AScene) {
        Boxes() = std::make_unique<TToldTexts>();
        ASSERT_NO_FATAL_FAILURE(OpenSharePage(AScene, ATeam));
    };
    row.Ask = [&ATeam, AFolder](TRequestScene &AScene) {
        WaitAsRequestsDo(AScene, ATeam);
        if (AFolder)
            ClickUploadFolder(Page(AScene));
        else
            ClickUpload(Page(AScene), FileToShare(QStringLiteral("请求结果.txt")));
    };
    return row;
}

// The 下载 link of a listed share.
TRequestRow DownloadRow(const TShareTeam &ATeam)
{
    TRequestRow row = TransferRow(ATeam, "%1ShareFiles.Download%1ShareFileStart",
                                  "%1ShareFiles.Download%1ShareFileData",
                                  "%1ShareFiles.Download%1ShareFileComplete", 2);
    row.NotSentReason = QStringLiteral("未登录，文件无法下载！");
    row.Open = [&ATeam](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenSharePage(AScene, ATeam));
        ASSERT_NO_FATAL_FAILURE(PutUpShare(AScene, ATeam));
        Boxes() = std::make_unique<TToldTexts>();
    };
    row.Ask = [&ATeam](TRequestScene &AScene) {
        WaitAsRequestsDo(AScene, ATeam);
        ClickRowLink(Page(AScene)->ShareViews[0], 96);
    };
    return row;
}

// The 删除 link of a listed share, its question answered 是: told in the toast, and the share
// stays listed.
TRequestRow RemoveRow(const TShareTeam &ATeam)
{
    TRequestRow row;
    row.Name = ATeam.Of("%1ShareFiles.Remove%1ShareFile");
    row.Where = TRequestTold::Toast;
    row.Open = [&ATeam](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenSharePage(AScene, ATeam));
        ASSERT_NO_FATAL_FAILURE(PutUpShare(AScene, ATeam));
    };
    row.Ask = [](TRequestScene &AScene) {
        ClickRowLink(Page(AScene)->ShareViews[0], 18, [] {
            WhileModal(
                [](TRyBoxForm &ABox) { QTest::mouseClick(ABox.Button1(), Qt::LeftButton); });
        });
    };
    row.Kept = [](TRequestScene &AScene) { return Page(AScene)->ShareFileNames().size() == 1; };
    row.Close = ClosePage;
    return row;
}

std::vector<TRequestRow> Rows()
{
    std::vector<TRequestRow> rows;
    // The group's row puts up a file, the room's a folder: each button asks both kinds alike.
    for (const TShareTeam &team : Teams) {
        rows.push_back(UploadRow(team, &team == &Teams[1]));
        rows.push_back(DownloadRow(team));
        rows.push_back(RemoveRow(team));
    }
    return rows;
}

const TRequestRowsRegistration Registration(Rows());

} // namespace
