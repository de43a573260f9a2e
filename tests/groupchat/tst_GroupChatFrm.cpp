// The group and room windows as a user works them: signed in as test02 to the stand-in server
// with the real page of the conversation view, while raw protocol clients play test01 (the
// owner of group 102) and test03. Shots land in build/shots/groups/.
#include "chatwindows/CombinedChatFrm.h"
#include "groupchat/GroupChatFrm.h"
#include "groupchat/RoomChatFrm.h"
#include "groupchat/TeamChatCommands.h"
#include "groupchat/TeamChatLayout.h"

#include "common/ForgedLinks.h"
#include "common/FreshHome.h"
#include "common/FullDisk.h"
#include "common/HookConnection.h"
#include "common/PageScript.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/WindowGeometry.h"
#include "core/LoginParams.h"
#include "core/Notices.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/HintWindow.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/PageControl.h"
#include "UI/Palette.h"
#include "UI/Panel.h"
#include "UI/PopupMenu.h"
#include "UI/Resource.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "UI/WhileModal.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxContent.h"
#include "chatview/ChatBoxText.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatFormRegistry.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLogPage.h"
#include "chatwindows/ChatViewMenu.h"
#include "chatwindows/ConversationCommon.h"
#include "chatwindows/SelEmotionFrm.h"
#include "chatwindows/SnapScreenFrm.h"
#include "common/HookConnection.h"
#include "common/TestFiles.h"
#include "common/ViewScript.h"
#include "core/BindingEvents.h"
#include "core/BitDocument.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/OtherUser.h"
#include "directory/DirectoryNotices.h"
#include "directory/Groups.h"
#include "directory/ShareFiles.h"
#include "listviews/ListCommands.h"
#include "listviews/ZVS_Groups.h"
#include "listviews/ZVS_Rooms.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MsgBox.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QQuickWidget>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test01 = 10001;
constexpr qint32 test02 = 10002;
constexpr qint32 test06 = 10006;
constexpr qint32 group102 = 102;
constexpr qint32 room201 = 201;

void LoadLook(const QString &AStyle)
{
    static bool loaded = false;
    if (!loaded) {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SetLayeredWindowsAvailable(false);
        loaded = true;
    }
    for (const auto &theme : SkinManager->ThemeList()) {
        if (theme->Style().startsWith(AStyle)) {
            SkinManager->ChangeSkinTheme(theme->ThemeName());
            return;
        }
    }
    FAIL() << "no theme of style " << qPrintable(AStyle);
}

QStringList Texts(TfrmTeamChat *AForm)
{
    return Evaluate(AForm->ChatBox,
                    QStringLiteral("Array.from(document.querySelectorAll('.content_text'))"
                                   ".map(function(e){return e.textContent;})"))
        .toStringList();
}

int CountText(TfrmTeamChat *AForm, const QString &AText)
{
    return int(Texts(AForm).filter(AText).size());
}

QStringList Tokens(TfrmTeamChat *AForm, const QString &APrefix)
{
    QStringList tokens;
    const QRegularExpression token(APrefix + QStringLiteral("-\\d+"));
    for (const QString &text : Texts(AForm)) {
        for (const auto &match : token.globalMatch(text))
            tokens << match.captured(0);
    }
    return tokens;
}

// The window as a person sees it, with the pages' own frames where the views are.
// The window holding the conversation as a person sees it: its own, or the combined window.
void ShotWindow(TfrmTeamChat *AForm, const QString &AName)
{
    QWidget *window = AForm->window();
    // A page laid out for the view's width before a right page opened would be cut: the
    // shot waits for the page to take the view's present width.
    for (TRyDcefChatBox *view : {AForm->ChatBox, AForm->ChatBox_Notice}) {
        if (!view->isVisible())
            continue;
        EXPECT_TRUE(Until([&] {
            return Evaluate(view, QStringLiteral("window.innerWidth")).toInt() == view->width();
        })) << AName.toStdString();
    }
    QImage image = window->grab().toImage();
    QPainter painter(&image);
    for (TRyDcefChatBox *view : {AForm->ChatBox, AForm->ChatBox_Notice}) {
        const QImage page = PageFrame(view);
        if (!page.isNull())
            painter.drawImage(QRect(view->mapTo(window, QPoint()), view->size()), page);
    }
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/groups");
    QDir().mkpath(folder);
    const QString scale = AForm->devicePixelRatioF() > 1.0 ? QStringLiteral("-2x") : QString();
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + scale + QStringLiteral(".png"))));
}

void Shot(TfrmTeamChat *AForm, const QString &AName)
{
    ShotWindow(AForm, AName);
}

// The member the mention lookup highlights (0 with none), and the members it shows.
qint32 MentionHighlight(TfrmTeamChat *AForm)
{
    const QList<qint32> ids = AForm->LookUpMemberIds();
    TZoneList *list = AForm->zv_LookUpGroupMember->LockZoneList();
    qint32 id = 0;
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Selected())
            id = ids.value(i);
    }
    AForm->zv_LookUpGroupMember->UnLockZoneList();
    return id;
}

QList<qint32> MentionShown(TfrmTeamChat *AForm)
{
    const QList<qint32> ids = AForm->LookUpMemberIds();
    QList<qint32> shown;
    TZoneList *list = AForm->zv_LookUpGroupMember->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (list->Items(i)->Visible())
            shown << ids.value(i);
    }
    AForm->zv_LookUpGroupMember->UnLockZoneList();
    return shown;
}

class GroupWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
        LoadLook(QStringLiteral("light"));
        ASSERT_TRUE(Server.Started());
        TfrmTeamChat::Timings().LoadingDelay = 50;
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
        KeepConversationWindowsApart(*Client);
        ASSERT_TRUE(Owner.SignedIn());
        ASSERT_TRUE(Third.SignedIn());
        // A dissolved or left team leaves the main window's list, which closes its windows
        // as the program's data module routes it.
        ListCommands().CloseTeamForms = [](bool ARoom, int AId) {
            if (ARoom)
                CloseRoomChatForm(AId);
            else
                CloseGroupChatForm(AId);
        };
        Lists = std::make_unique<TRyZoneView>();
        InitZVS_Groups(Lists->ActivePage());
        gZVS_Groups->InitWhenLoginSuccess();
    }

    void TearDown() override
    {
        CloseAllGroupChatForms();
        CloseAllRoomChatForms();
        EXPECT_TRUE(GroupChatForms().isEmpty());
        InitZVS_Groups(nullptr);
        InitZVS_Rooms(nullptr);
        Lists.reset();
        TeamChatCommands() = TTeamChatCommands();
        ListCommands() = TListCommands();
        Client->Logout();
        Client.reset();
    }

    // Opens the conversation as the groups list does and waits for its first screen.
    TfrmTeamChat *Open(qint32 AId, bool ARoom = false)
    {
        if (ARoom)
            OpenRoomChatForm(AId);
        else
            OpenGroupChatForm(AId);
        TfrmTeamChat *form =
            ARoom ? static_cast<TfrmTeamChat *>(FindRoomChatForm(AId)) : FindGroupChatForm(AId);
        if (!form)
            return nullptr;
        if (!Until([&] { return form->PageReady(); }, 30s)) {
            QWebEnginePage *page = form->ChatBox->WebBrowser()->page();
            const auto reply = StartPageScript(
                page, QStringLiteral("typeof tolva == 'object' && tolva.initialised()"));
            const bool answered = Until([&] { return reply->Done; }, 10s);
            const QVariant answer = reply->Value;
            ADD_FAILURE() << "first screen never came: called "
                          << form->ChatBox->CalledInitWebBrowser() << " initialised "
                          << form->ChatBox->HasInitWebBrowser() << " at "
                          << form->ChatBox->WebBrowser()->url().toString().toStdString()
                          << " visible " << form->isVisible() << " loading " << page->isLoading()
                          << " lifecycle " << int(page->lifecycleState()) << " renderer "
                          << page->renderProcessPid() << " answered " << answered << " valid "
                          << answer.isValid() << " value " << answer.toString().toStdString();
            return nullptr;
        }
        return form;
    }

    // Where the list shows its first row, once it has drawn it: a row is placed when the list
    // paints, which on a busy machine comes after the row is listed.
    static QRect ShownFirstRow(TRyZoneView *AList)
    {
        QRect row;
        (void)Until([&] {
            row = AList->LockZoneList()->Items(0)->DisplayRect();
            AList->UnLockZoneList();
            return !row.isEmpty();
        });
        return row;
    }

    // Puts a file of that name and size up as the group's share from the window's share page
    // (the page opened by its button, the file chosen in the dialog), and waits until the
    // share is announced and the page lists it.
    bool PutUpShare(TfrmTeamChat *AForm, const QString &AName, qint64 ASize, char AByte)
    {
        QTest::mouseClick(AForm->btnShareFiles, Qt::LeftButton);
        const QString source = QDir(Home.Path()).filePath(AName);
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QByteArray(ASize, AByte));
        file.close();
        const int mark = Third.Mark();
        TChatInput::ChooseFiles() = [source](QWidget *, const QString &, int) {
            return QStringList{source};
        };
        AForm->UploadShareFileFromDialog();
        TChatInput::ChooseFiles() = {};
        if (!Third.WaitFor("Server:ReceivedGroupMessage", mark))
            return false;
        AForm->RefreshShareFileList();
        return Until([&] { return AForm->ShareFileNames().size() == 1; });
    }

    // The window of group 102 with its twelve members, its input box holding the keyboard.
    TfrmTeamChat *OpenToType(qint32 AId)
    {
        TfrmTeamChat *form = Open(AId);
        if (!form || !Until([&] { return form->MemberIds().size() == 12; }))
            return nullptr;
        form->show();
        form->activateWindow();
        form->edtInputBox->setFocus();
        return form;
    }

    // What test01 says in the group; the id is returned.
    QString OwnerSays(const QString &AContent, qint32 AGroup = group102)
    {
        const QString id = Client->ChatManager()->GetNewMsgId();
        Owner.Send(MakeDocument("GroupChat.SendGroupMessage", [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(AGroup);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(id);
            TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
            TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue(AContent);
            TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue(QString());
            TBitDocument::CreateNode<TBitNode_Float64>(root, "sendtime")->SetValue(0);
        }));
        return id;
    }

    // test01 changes the group's notice.
    void OwnerSetsNotice(const QString &ANotice)
    {
        EXPECT_EQ(
            Owner.Code(MakeDocument(
                "Groups.ModifyGroup",
                [&](TBitNode *root) {
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                    TBitDocument::CreateNode<TBitNode_String>(root, "groupname")
                        ->SetValue(QStringLiteral("研发技术交流群"));
                    TBitDocument::CreateNode<TBitNode_String>(root, "introduction")
                        ->SetValue(QStringLiteral("技术分享与问题讨论"));
                    TBitDocument::CreateNode<TBitNode_String>(root, "notice")->SetValue(ANotice);
                    TBitDocument::CreateNode<TBitNode_Int16>(root, "joinsetting")->SetValue(1);
                })),
            0);
    }

    FreshHome Home;
    // Its state in a file of the test's own, so that a restart keeps it.
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks"),
                       QStringLiteral("--data"), Home.FilePath(QStringLiteral("server.db"))}};
    RawClient Owner{Server.Port(), QStringLiteral("test01")};
    RawClient Third{Server.Port(), QStringLiteral("test03")};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<TRyZoneView> Lists;
};

// The header table: the exit button follows the share button, or the SMS button while the
// switch is on; the room reads its own names.
TEST(TeamLayout, TheExitButtonFollowsTheShareButtonOrTheSMSButton)
{
    const struct {
        bool Room;
        bool SMS;
        const char *Exit;
        int ExitLeft;
    } cases[] = {
        {false, false, "btnExitGroup", 89 + 52 + 2 + 52 + 2},
        {false, true, "btnExitGroup", 89 + 52 + 2 + 52 + 2 + 40 + 2},
        {true, false, "btnExitRoom", 89 + 52 + 2 + 52 + 2},
        {true, true, "btnExitRoom", 89 + 52 + 2 + 52 + 2 + 40 + 2},
    };
    for (const auto &c : cases) {
        const auto table = TeamLayout::FixedControls(c.Room, c.SMS);
        int exit = -1;
        bool sms = false;
        for (int i = 0; i < int(table.size()); ++i) {
            sms = sms || qstrcmp(table[size_t(i)].Name, "btnSMS") == 0;
            if (qstrcmp(table[size_t(i)].Name, c.Exit) == 0)
                exit = i;
        }
        ASSERT_GE(exit, 0) << c.Exit;
        EXPECT_EQ(sms, c.SMS);
        EXPECT_EQ(ChatLayout::FixedRect(table, exit), QRect(c.ExitLeft, 46, 40, 36))
            << c.Room << c.SMS;
        EXPECT_EQ(QString::fromUtf8(table[size_t(exit)].Hint),
                  c.Room ? QStringLiteral("退出讨论组") : QStringLiteral("退出群组"));
    }
    EXPECT_EQ(QString::fromUtf8(TeamLayout::RightPages(true)[0].Caption),
              QStringLiteral("讨论组成员"));
}

TEST_F(GroupWindow, OneWindowPerGroupBoundWithItsMembersAndLaidOutByTheTable)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->TeamId(), group102);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("研发技术交流群"));
    EXPECT_EQ(form->lblShowName->Caption(), form->TeamName());
    EXPECT_EQ(Notices::Group.OnQueryChatForm.Fire(group102), 1);
    EXPECT_EQ(Notices::Group.OnQueryChatForm.Fire(101), 0);
    // The members come from the server; the owner, then the manager, then the others (the
    // online ones first), each part by id. The mention list never holds the user.
    ASSERT_TRUE(Until([&] { return form->MemberIds().size() == 12; }));
    const QList<qint32> members = form->MemberIds();
    EXPECT_EQ(members.mid(0, 2), (QList<qint32>{test01, test06}));
    EXPECT_TRUE(form->MemberIds().contains(test02));
    EXPECT_FALSE(form->LookUpMemberIds().contains(test02));
    EXPECT_EQ(form->LookUpMemberIds().size(), 11);
    EXPECT_TRUE(form->lblMemberNum->Caption().startsWith(QStringLiteral("群成员(")))
        << form->lblMemberNum->Caption().toStdString();
    EXPECT_TRUE(form->lblMemberNum->Caption().endsWith(QStringLiteral("/12)")))
        << form->lblMemberNum->Caption().toStdString();

    // The members page's search box keeps the members an id or a spelling finds; blanks find
    // everybody; a search that finds nobody says so, and leaving the box then empties it.
    EXPECT_EQ(form->edtLookup->InputHint(), QStringLiteral("搜索群成员"));
    form->edtLookup->setText(QStringLiteral("10003"));
    EXPECT_EQ(form->ShownMemberIds(), QList<qint32>{10003});
    form->edtLookup->setText(QStringLiteral("ly"));
    EXPECT_TRUE(form->ShownMemberIds().contains(10004)) << "刘洋 by the initials of his name";
    EXPECT_FALSE(form->ShownMemberIds().contains(10003));
    form->edtLookup->setText(QStringLiteral("   "));
    EXPECT_EQ(form->ShownMemberIds().size(), 12);
    EXPECT_FALSE(form->pnlLookupResult->isVisible());
    form->edtLookup->setText(QStringLiteral("无此人"));
    EXPECT_TRUE(form->ShownMemberIds().isEmpty());
    EXPECT_TRUE(form->pnlLookupResult->isVisible());
    EXPECT_EQ(form->lblLoopupResult->Caption(), QStringLiteral("没有找到相匹配的项"));
    form->edtLookupExit();
    EXPECT_TRUE(form->edtLookup->text().isEmpty());
    EXPECT_FALSE(form->pnlLookupResult->isVisible());
    EXPECT_EQ(form->ShownMemberIds().size(), 12);

    form->showMinimized();
    OpenGroupChatForm(group102);
    EXPECT_EQ(GroupChatForms().size(), 1);
    EXPECT_FALSE(form->isMinimized());
    OpenGroupChatForm(999);
    EXPECT_EQ(GroupChatForms().size(), 1);

    // The first show by the table: the view 400 by 252 at (2, 89), the input box under the
    // tool bar, the members page 200 wide without a tab strip; the exit button right after
    // the share button while SMS is off.
    const QPoint client = form->ChatBox->pos() - QPoint(2, 89);
    EXPECT_EQ(form->ChatBox->size(), QSize(400, 252));
    EXPECT_EQ(form->pnlInputBox->geometry(), QRect(client + QPoint(2, 367), QSize(400, 100)));
    EXPECT_EQ(form->pgctrlRight->geometry(), QRect(client + QPoint(409, 89), QSize(200, 409)));
    EXPECT_FALSE(form->pgctrlRight->ShowCard());
    EXPECT_FALSE(form->btnSMS->isVisible());
    EXPECT_EQ(form->btnExit->x(), form->btnShareFiles->geometry().right() + 3);
    EXPECT_EQ(form->btnChatLogs->width(), 90);

    // The chat logs widen the column to 480 (as far as the screen lets the window grow; on a
    // narrower screen the column gives way, not the conversation), the shared files keep it,
    // closing the logs shows the files, closing those the members alone.
    const int width = form->width();
    const int screen = QGuiApplication::primaryScreen()->availableGeometry().width();
    const int wide = std::min(480, screen - form->OffsetFrameWidth() - 411);
    QTest::mouseClick(form->btnChatLogs, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return form->width() == std::min(width + 280, screen); }, 2s))
        << form->width();
    EXPECT_TRUE(form->pgctrlRight->ShowCard());
    QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
    EXPECT_EQ(form->pgctrlRight->width(), wide);
    EXPECT_EQ(form->ChatBox->width(), 400);
    EXPECT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmTeamChat::rpShareFiles]);
    QTest::mouseClick(form->btnChatLogs, Qt::LeftButton);
    EXPECT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmTeamChat::rpShareFiles]);
    QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
    EXPECT_EQ(form->pgctrlRight->width(), 200);
    EXPECT_FALSE(form->pgctrlRight->ShowCard());

    // Closing unbinds: the window leaves the list and no longer answers for its group.
    QTest::mouseClick(form->btnClose, Qt::LeftButton);
    EXPECT_TRUE(Until([] { return GroupChatForms().isEmpty(); }, 5s));
    EXPECT_EQ(Notices::Group.OnQueryChatForm.Fire(group102), 0);
}

// The window's header and tool bar land where the layout table puts them, for groups and
// rooms with the SMS switch off and on.
TEST_F(GroupWindow, TheHeaderStandsWhereTheTablePutsIt)
{
    for (const bool room : {false, true}) {
        for (const bool sms : {false, true}) {
            ListCommands().SMSEnabled = sms;
            TfrmTeamChat *form = room ? Open(room201, true) : Open(group102);
            ASSERT_TRUE(form);
            const QPoint client = form->ChatBox->pos() - QPoint(2, 89);
            const std::pair<const char *, QWidget *> controls[] = {
                {"imgboxFace", form->imgboxFace},
                {room ? "btnAddRoomMember" : "btnAddGroupMember", form->btnAddMember},
                {"btnShareFiles", form->btnShareFiles},
                {"btnSMS", form->btnSMS},
                {room ? "btnExitRoom" : "btnExitGroup", form->btnExit},
                {"btnFont", form->btnFont},
                {"btnEmotion", form->btnEmotion},
                {"btnInsertImages", form->btnInsertImages},
                {"btnSnapScreen", form->btnSnapScreen},
                {"btnImportant", form->btnImportant},
            };
            const auto table = TeamLayout::FixedControls(room, sms);
            int placed = 0;
            for (int i = 0; i < int(table.size()); ++i) {
                for (const auto &[name, control] : controls) {
                    if (qstrcmp(table[size_t(i)].Name, name) != 0)
                        continue;
                    const QRect rect = ChatLayout::FixedRect(table, i);
                    const bool inWindow = control->parentWidget() == form;
                    EXPECT_EQ(control->geometry(), inWindow ? rect.translated(client) : rect)
                        << name << " room " << room << " sms " << sms;
                    EXPECT_EQ(control->toolTip(), QString::fromUtf8(table[size_t(i)].Hint));
                    ++placed;
                }
            }
            EXPECT_EQ(placed, sms ? 10 : 9);
            EXPECT_EQ(form->btnSMS->isVisible(), sms);
            EXPECT_EQ(form->lblShowName->pos(), client + QPoint(89, 6));
            form->close();
            ASSERT_TRUE(Until(
                [&] { return GroupChatForms().isEmpty() && RoomChatForms().isEmpty(); }, 5s));
        }
    }
}

// "查看更多消息" is offered only once the group has history.
TEST_F(GroupWindow, AMessageShowsOnceWithTheWindowOpenAndWhenOpenedLater)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    const QString offered = QStringLiteral("!!document.getElementById('addmorerecord')");
    EXPECT_FALSE(Evaluate(form->ChatBox, offered).toBool());
    OwnerSays(QStringLiteral("open-1"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("open-1")) == 1; }));
    // Fifteen more, stored as they arrive.
    for (int n = 1; n <= 15; ++n)
        OwnerSays(QStringLiteral("msg-%1").arg(n, 2, 10, QChar(u'0')));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("msg-15")) == 1; }));
    form->close();
    ASSERT_TRUE(Until([] { return GroupChatForms().isEmpty(); }, 5s));

    // With the window closed the message waits in the message box; the window opened later
    // shows it once, below the history.
    const QString closed = OwnerSays(QStringLiteral("closed-1"));
    TMsgBoxManager *box = Client->MsgBoxManager();
    const auto waiting = [&] {
        for (TMsgBoxItemList *list : {&box->Items(), &box->StoredItems()}) {
            for (const auto &item : *list) {
                if (item->FItemType == mbitGroupChatMsg
                    && static_cast<const TMsgBoxItem_GroupChatMsg &>(*item).FMsgId == closed)
                    return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(Until(waiting));
    form = Open(group102);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("closed-1")) == 1; }))
        << Texts(form).join(u'|').toStdString();
    EXPECT_FALSE(waiting());
    // The first screen holds the ten newest stored; the older page brings the rest.
    EXPECT_EQ(Tokens(form, QStringLiteral("msg")).size(), 10);
    EXPECT_TRUE(Evaluate(form->ChatBox, offered).toBool());
    const int page = form->PageNum();
    Evaluate(form->ChatBox, QStringLiteral("document.getElementById('addmorerecord')"
                                           ".getElementsByTagName('a')[0].click()"));
    ASSERT_TRUE(Until([&] { return form->PageNum() == page + 1; }));
    QStringList expected;
    for (int n = 1; n <= 15; ++n)
        expected << QStringLiteral("msg-%1").arg(n, 2, 10, QChar(u'0'));
    Until([&] { return Tokens(form, QStringLiteral("msg")).size() == 15; }, 10s);
    EXPECT_EQ(Tokens(form, QStringLiteral("msg")).join(u' ').toStdString(),
              expected.join(u' ').toStdString());
    EXPECT_EQ(CountText(form, QStringLiteral("open-1")), 1)
        << Texts(form).join(u'|').toStdString();
    EXPECT_EQ(CountText(form, QStringLiteral("closed-1")), 1);
}

// A mention among the newest stored puts its bar at the page's end: the history's line, what
// waited while the window was closed and what comes while it is open still stand in the order
// they came, under the line.
TEST_F(GroupWindow, WhatCameAfterTheHistoryStandsBelowItsLineWhenTheHistoryMentionsMe)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    OwnerSays(QStringLiteral("hi [Msg_UserId]@") + Client->CurrentUser()->ActualName()
              + QStringLiteral("-10002[/Msg_UserId]"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("hi ")) == 1; }));
    form->close();
    ASSERT_TRUE(Until([] { return GroupChatForms().isEmpty(); }, 5s));
    OwnerSays(QStringLiteral("closed-1"));
    TMsgBoxManager *box = Client->MsgBoxManager();
    ASSERT_TRUE(Until([&] { return !box->Items().empty() || !box->StoredItems().empty(); }));
    form = Open(group102);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("closed-1")) == 1; }));
    OwnerSays(QStringLiteral("live-1"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("live-1")) == 1; }));
    const auto below = [&](const char *AText) {
        return Evaluate(form->ChatBox,
                        QStringLiteral(
                            "var h=document.querySelector('.historyend');"
                            "var m=Array.from(document.querySelectorAll('.content_text'))"
                            ".filter(function(e){return e.textContent.indexOf('%1')>=0;})[0];"
                            "!!(h&&m&&(h.compareDocumentPosition(m)&"
                            "Node.DOCUMENT_POSITION_FOLLOWING))")
                            .arg(QLatin1String(AText)))
            .toBool();
    };
    EXPECT_TRUE(Evaluate(form->ChatBox, QStringLiteral("!!document.getElementById('botCenter')"))
                    .toBool());
    EXPECT_TRUE(below("closed-1"));
    EXPECT_TRUE(below("live-1"));
}

// A member writes in the open window before her face file has come: those entries show the
// default face at first, and hers once it comes.
TEST_F(GroupWindow, AMembersFaceReplacesTheDefaultOnEntriesDrawnBeforeItCame)
{
    constexpr qint32 test03 = 10003;
    TLocalScheme::Instance().SetRoot(QStringLiteral("faces"),
                                     TGlobalClient::GetAppPath_Temp_Faces());
    HookConnection hooks(Server.Port());
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->show();
    for (const QString &text : {QStringLiteral("早上好"), QStringLiteral("先说一下")}) {
        Third.Send(MakeDocument("GroupChat.SendGroupMessage", [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
            TBitDocument::CreateNode<TBitNode_String>(root, "msgid")
                ->SetValue(Client->ChatManager()->GetNewMsgId());
            TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
            TBitDocument::CreateNode<TBitNode_String>(root, "content")->SetValue(text);
            TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue(QString());
            TBitDocument::CreateNode<TBitNode_Float64>(root, "sendtime")->SetValue(0);
        }));
    }
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("先说一下")) == 1; }));
    const auto faces = [&] {
        return Evaluate(form->ChatBox,
                        QStringLiteral("Array.from(document.querySelectorAll("
                                       "'.sender[data-userid=\"10003\"] .face')).map("
                                       "function(e){return e.getAttribute('src')||'';})"))
            .toStringList();
    };
    const QString file = QStringLiteral("face-10003.png");
    ASSERT_EQ(faces().size(), 2);
    EXPECT_FALSE(faces().join(u' ').contains(file));

    ASSERT_TRUE(hooks.SetUserFile(test03, 0, file, Png(Qt::red)));
    EXPECT_TRUE(Until([&] {
        const QStringList now = faces();
        return now.size() == 2 && now.filter(file).size() == 2;
    })) << faces().join(u' ').toStdString();
    // On screen, and still a face a click opens the member's menu from.
    const QString selector = QStringLiteral(".sender[data-userid=\"10003\"] img.face.clickable");
    const QPoint at = PagePoint(form->ChatBox, selector);
    ASSERT_FALSE(at.isNull());
    EXPECT_TRUE(Until([&] {
        const QImage frame = PageFrame(form->ChatBox);
        const qreal ratio = form->ChatBox->devicePixelRatioF();
        return !frame.isNull() && frame.pixelColor(at * ratio) == QColor(Qt::red);
    }));
}

// Typed while signed out (a broken connection): its one bubble waits for the connection with
// its clock, the history keeps it awaiting, and the next sign-in sends it once by itself.
TEST_F(GroupWindow, AMessageTypedWhileSignedOutWaitsAndGoesAtTheNextSignIn)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    Client->Logout();
    ASSERT_FALSE(Client->Logined());
    form->edtInputBox->setPlainText(QStringLiteral("unsent-1"));
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    const auto state = [&] {
        return Evaluate(form->ChatBox,
                        QStringLiteral("Array.from(document.querySelectorAll('.receiver'))"
                                       ".map(function(e){return e.getAttribute('data-state')+"
                                       "':'+e.querySelectorAll('.resend').length;}).join(',')"))
            .toString();
    };
    ASSERT_TRUE(Until([&] { return state() == QStringLiteral("waiting:0"); }))
        << state().toStdString();
    Shot(form, QStringLiteral("unsent-light"));
    QList<TDB_GroupMessage> rows;
    Client->DatabaseManager()->GetGroupOriginalMessages(group102, rows, {}, 0, 10);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].SendState, ssAwaiting);
    const QString id = rows[0].MsgId;

    const int mark = Third.Mark();
    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
    ASSERT_TRUE(Third.WaitFor("Server:ReceivedGroupMessage", mark));
    ASSERT_TRUE(Until([&] { return state() == QStringLiteral("sent:0"); }))
        << state().toStdString();
    EXPECT_EQ(CountText(form, QStringLiteral("unsent-1")), 1);
    ASSERT_TRUE(Third.Sync());
    EXPECT_EQ(Third.Count(QStringLiteral("Server:ReceivedGroupMessage"), id), 1);
    rows.clear();
    Client->DatabaseManager()->GetGroupOriginalMessages(group102, rows, {}, 0, 10);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].MsgId, id);
    EXPECT_EQ(rows[0].SendState, ssSettled);
}

// In the combined window: a group message typed while signed out on a full disk is told at
// once and held by its window; closing the combined window asks first, and the message kept
// by its resend once there is room lets its row close without a question.
TEST_F(GroupWindow, AMessageTheDiskCannotKeepIsHeldByItsWindowUntilKept)
{
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    const auto closeHost = qScopeGuard([] { ClosePageControlForms(); });
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    Client->Logout();
    TDatabaseManager *history = Client->DatabaseManager();
    ASSERT_TRUE(history->ReopenForLastUser());
    history->LimitFileGrowthForTest(TDatabaseManager::dbGroupMessages, 0);
    const QString text = QStringLiteral("满盘 ") + QString(4000, u'字');
    form->edtInputBox->setPlainText(text);
    QTest::mouseClick(form->btnSend, Qt::LeftButton, {}, QPoint(20, 11));
    const auto count = [&](const char *ASelector) {
        return Evaluate(form->ChatBox, QStringLiteral("document.querySelectorAll('%1').length")
                                           .arg(QLatin1String(ASelector)))
            .toInt();
    };
    // Its one bubble says so, with its resend link.
    ASSERT_TRUE(Until([&] {
        return count(".resend") == 1 && count(".receiver[data-state=notsent]") == 1
               && Evaluate(form->ChatBox,
                           QStringLiteral("document.querySelector('.send-state').textContent"))
                      .toString()
                      .contains(QStringLiteral("未能保存到本机"));
    }));
    EXPECT_EQ(Conversation::Unsaved(form), 1);
    QList<TDB_GroupMessage> rows;
    history->GetGroupOriginalMessages(group102, rows, {}, 0, 10);
    for (const TDB_GroupMessage &row : rows)
        EXPECT_NE(row.Content, text);
    Shot(form, QStringLiteral("not-saved-combined"));

    // Enter on the question keeps the window and its message.
    QString asked;
    WhenModalShows([&](TRyBoxForm &ABox) {
        asked = ABox.accessibleDescription();
        QTest::keyClick(ABox.focusWidget() ? ABox.focusWidget() : &ABox, Qt::Key_Return);
    });
    host->close();
    EXPECT_TRUE(asked.contains(QStringLiteral("1 条消息未能保存"))) << asked.toStdString();
    ASSERT_EQ(ChatPageControl(), host);
    ASSERT_EQ(FindGroupChatForm(group102), form);

    // Its resend, still signed out, is kept by the history and waits for the connection.
    history->LimitFileGrowthForTest(TDatabaseManager::dbGroupMessages, -1);
    Evaluate(form->ChatBox, QStringLiteral("document.querySelector('.resend').click()"));
    ASSERT_TRUE(Until([&] { return Conversation::Unsaved(form) == 0; }));
    EXPECT_TRUE(Until([&] { return count(".receiver[data-state=waiting]") == 1; }));
    rows.clear();
    history->GetGroupOriginalMessages(group102, rows, {}, 0, 10);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0].Content, text);
    EXPECT_EQ(rows[0].SendState, ssAwaiting);
    host->ClickRow(host->Row(ctGroupFrm, group102), true);
    EXPECT_TRUE(Until([&] { return !FindGroupChatForm(group102); }));
}

// Fifty messages of a group, then of a room, that the full disk refused come by themselves
// once there is room again: nothing else needs to arrive first. Each shows once, in order.
TEST_F(GroupWindow, MessagesTheDiskRefusedArriveOnceThereIsRoomAgain)
{
    Client->ChatManager()->Timings().StoreRetryInterval = 100ms;
    TDatabaseManager *history = Client->DatabaseManager();
    const struct {
        bool Room;
        qint32 Id;
        TDatabaseManager::TDBFile File;
        const char *Request;
        const char *IdNode;
        const char *Push;
    } kinds[] = {{false, group102, TDatabaseManager::dbGroupMessages, "GroupChat.SendGroupMessage",
                  "groupid", "Server:ReceivedGroupMessage"},
                 {true, room201, TDatabaseManager::dbRoomMessages, "RoomChat.SendRoomMessage",
                  "roomid", "Server:ReceivedRoomMessage"}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.Push);
        TfrmTeamChat *form = Open(kind.Id, kind.Room);
        ASSERT_TRUE(form);
        QSet<QString> handled;
        TBindingEvent counter{QString::fromLatin1(kind.Push), [&](TBindingEvent *AEvent) {
                                  handled << AEvent->Param1As<TBitDocument>()->GetString(u"msgid");
                              }};
        // Each message needs pages of its own, and the file may not grow.
        history->LimitFileGrowthForTest(kind.File, 0);
        for (int i = 0; i < 50; ++i) {
            Owner.Send(MakeDocument(kind.Request, [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, kind.IdNode)->SetValue(kind.Id);
                TBitDocument::CreateNode<TBitNode_String>(root, "msgid")
                    ->SetValue(Client->ChatManager()->GetNewMsgId());
                TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
                TBitDocument::CreateNode<TBitNode_String>(root, "content")
                    ->SetValue(QStringLiteral("refused-%1 ").arg(i) + QString(4000, u'字'));
                TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue("");
            }));
        }
        ASSERT_TRUE(Until([&] { return handled.size() == 50; }, 60s));
        EXPECT_TRUE(Tokens(form, QStringLiteral("refused")).isEmpty());

        history->LimitFileGrowthForTest(kind.File, -1);
        ASSERT_TRUE(
            Until([&] { return Tokens(form, QStringLiteral("refused")).size() == 50; }, 60s));
        QStringList expected;
        for (int i = 0; i < 50; ++i)
            expected << QStringLiteral("refused-%1").arg(i);
        EXPECT_EQ(Tokens(form, QStringLiteral("refused")), expected);
        form->close();
        ASSERT_TRUE(Until(
            [&] { return kind.Room ? !FindRoomChatForm(kind.Id) : !FindGroupChatForm(kind.Id); }));
    }
}

TEST_F(GroupWindow, OnlyAMentionCodeMarksAnInactiveWindow)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    const QString code = QStringLiteral("[Msg_UserId]@") + Client->CurrentUser()->ActualName()
                         + QStringLiteral("-10002[/Msg_UserId]");
    // Looking at the window: counted nowhere, marked nowhere.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(Until([&] { return form->isActiveWindow(); }, 2s));
    OwnerSays(QStringLiteral("a ") + code);
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("a ")) == 1; }));
    EXPECT_FALSE(form->RemindMe());
    EXPECT_EQ(form->UnReadMsgNum(), 0);

    // Looking elsewhere: the name typed as text only counts.
    QWidget elsewhere;
    elsewhere.show();
    QApplication::setActiveWindow(&elsewhere);
    ASSERT_TRUE(Until([&] { return !form->isActiveWindow(); }, 2s));
    OwnerSays(QStringLiteral("plain @") + Client->CurrentUser()->ActualName());
    ASSERT_TRUE(Until([&] { return form->UnReadMsgNum() == 1; }));
    EXPECT_FALSE(form->RemindMe());
    EXPECT_FALSE(form->lblRemindMe->isVisible());
    // The code marks it: "有人@我" beside the name.
    OwnerSays(QStringLiteral("b ") + code);
    ASSERT_TRUE(Until([&] { return form->UnReadMsgNum() == 2; }));
    EXPECT_TRUE(form->RemindMe());
    EXPECT_TRUE(form->lblRemindMe->isVisible());
    EXPECT_EQ(form->lblRemindMe->Caption(), QStringLiteral("有人@我"));
    // Coming back to the window reads it.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(Until([&] { return !form->RemindMe(); }, 2s));
    EXPECT_FALSE(form->lblRemindMe->isVisible());
}

TEST_F(GroupWindow, GroupsAndRoomsJoinTheCombinedWindowAndCountThere)
{
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    const auto closeHost = qScopeGuard([] { ClosePageControlForms(); });
    TfrmTeamChat *group = Open(group102);
    ASSERT_TRUE(group);
    ASSERT_TRUE(Open(202, true));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    EXPECT_EQ(group->objectName(), QStringLiteral("frmGroupChat_102"));
    EXPECT_EQ(host->Row(ctRoomFrm, 202)->Sheet->objectName(), QStringLiteral("RoomFrmTab_202"));
    EXPECT_EQ(host->Row(ctGroupFrm, group102)->FActualNameOrGroupName,
              QStringLiteral("研发技术交流群"));
    // The room's sheet is in front: the group's mention counts on its row, which goes first.
    ASSERT_EQ(host->ActiveRow(), host->Row(ctRoomFrm, 202));
    OwnerSays(QStringLiteral("b [Msg_UserId]@") + Client->CurrentUser()->ActualName()
              + QStringLiteral("-10002[/Msg_UserId]"));
    ASSERT_TRUE(Until([&] { return host->Row(ctGroupFrm, group102)->FUnReadMsgNum == 1; }));
    EXPECT_TRUE(host->Row(ctGroupFrm, group102)->FRemindMe);
    EXPECT_EQ(host->Rows().first(), host->Row(ctGroupFrm, group102));
    // Opening it again brings it forward, read.
    OpenGroupChatForm(group102);
    EXPECT_EQ(host->ActiveRow(), host->Row(ctGroupFrm, group102));
    EXPECT_EQ(host->Row(ctGroupFrm, group102)->FUnReadMsgNum, 0);
    // Its own close button closes the conversation's row and sheet.
    group->btnCloseClick();
    ASSERT_TRUE(Until([&] { return !host->Row(ctGroupFrm, group102); }));
    EXPECT_FALSE(FindGroupChatForm(group102));
    EXPECT_EQ(host->Rows().size(), 1);
}

// A team's row in the combined window names the team as it is now: renamed, its row, its
// sheet and, while it is in front, the window's title follow. A row that comes forward
// because the conversation in front went (a room the user was removed from) is read, as a
// click would leave it: no count, no mention mark.
TEST_F(GroupWindow, ACombinedRowFollowsItsTeamAndIsReadWhenItComesForward)
{
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(true);
    const auto closeHost = qScopeGuard([] { ClosePageControlForms(); });
    // The rooms list closes the window of a room the user is removed from.
    TRyZoneView rooms;
    InitZVS_Rooms(rooms.ActivePage());
    gZVS_Rooms->InitWhenLoginSuccess();
    ASSERT_TRUE(Open(group102));
    ASSERT_TRUE(Open(room201, true));
    TfrmChatPageControl *host = ChatPageControl();
    ASSERT_TRUE(host);
    TpageControllor *groupRow = host->Row(ctGroupFrm, group102);
    ASSERT_TRUE(groupRow);
    const auto rename = [&](const QString &AName) {
        EXPECT_EQ(
            Owner.Code(MakeDocument(
                "Groups.ModifyGroup",
                [&](TBitNode *root) {
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                    TBitDocument::CreateNode<TBitNode_String>(root, "groupname")->SetValue(AName);
                    TBitDocument::CreateNode<TBitNode_String>(root, "introduction")
                        ->SetValue(QString());
                    TBitDocument::CreateNode<TBitNode_String>(root, "notice")->SetValue(QString());
                    TBitDocument::CreateNode<TBitNode_Int16>(root, "joinsetting")->SetValue(1);
                })),
            0);
    };
    // Renamed behind the room's sheet: the row and the sheet.
    rename(QStringLiteral("研发交流二群"));
    EXPECT_TRUE(
        Until([&] { return groupRow->FActualNameOrGroupName == QStringLiteral("研发交流二群"); }));
    EXPECT_EQ(groupRow->Sheet->Caption(), QStringLiteral("研发交流二群"));
    EXPECT_EQ(host->windowTitle(), QStringLiteral("周会讨论组"));
    // Renamed in front: the title too.
    OpenGroupChatForm(group102);
    ASSERT_EQ(host->ActiveRow(), groupRow);
    rename(QStringLiteral("研发交流三群"));
    EXPECT_TRUE(Until([&] { return host->windowTitle() == QStringLiteral("研发交流三群"); }));
    EXPECT_EQ(groupRow->FActualNameOrGroupName, QStringLiteral("研发交流三群"));

    // A mention comes for the group behind the room; the room goes by a removal.
    OpenRoomChatForm(room201);
    ASSERT_EQ(host->ActiveRow(), host->Row(ctRoomFrm, room201));
    OwnerSays(QStringLiteral("看 [Msg_UserId]@") + Client->CurrentUser()->ActualName()
              + QStringLiteral("-10002[/Msg_UserId]"));
    ASSERT_TRUE(Until([&] { return groupRow->FUnReadMsgNum == 1 && groupRow->FRemindMe; }));
    EXPECT_EQ(Owner.Code(Request(
                  QStringLiteral("Rooms.RemoveRoomMember"),
                  {{QStringLiteral("roomid"), room201}, {QStringLiteral("memberid"), test02}})),
              0);
    ASSERT_TRUE(Until([&] { return !host->Row(ctRoomFrm, room201); }));
    EXPECT_EQ(host->ActiveRow(), groupRow);
    EXPECT_EQ(groupRow->FUnReadMsgNum, 0);
    EXPECT_FALSE(groupRow->FRemindMe);
}

// A group and a room window open across a server restart and the sign-in that follows: the
// team changes the server reports afterwards (a notice, an accepted join, a member added)
// leave both with the whole member list, its counts and the mention list.
TEST_F(GroupWindow, OpenWindowsKeepEveryMemberAcrossAServerRestart)
{
    TfrmTeamChat *group = Open(group102);
    ASSERT_TRUE(group);
    TfrmTeamChat *room = Open(room201, true);
    ASSERT_TRUE(room);
    ASSERT_TRUE(Until([&] { return group->MemberIds().size() == 12; }));
    ASSERT_TRUE(Until([&] { return room->MemberIds().size() == 4; }));

    ASSERT_TRUE(Server.Restart());
    ASSERT_TRUE(Until([&] { return !Client->Logined(); }));
    // As the main window signs in again after a broken connection.
    bool signedIn = false;
    auto onSignIn = Notices::OnLoginSuccess.Subscribe([&] { signedIn = true; });
    Client->LoginParams()->SetFetchUserData(false);
    Client->Login();
    ASSERT_TRUE(Until([&] { return signedIn && Client->Logined(); }, 30s));
    RawClient owner(Server.Port(), QStringLiteral("test01"));
    ASSERT_TRUE(owner.SignedIn());

    const auto modify = [&](const char *AName, const char *AIdNode, qint32 AId,
                            const char *ANameNode, const QString &ATeamName) {
        return owner.Code(MakeDocument(AName, [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, AIdNode)->SetValue(AId);
            TBitDocument::CreateNode<TBitNode_String>(root, ANameNode)->SetValue(ATeamName);
            TBitDocument::CreateNode<TBitNode_String>(root, "introduction")->SetValue(QString());
            TBitDocument::CreateNode<TBitNode_String>(root, "notice")
                ->SetValue(QStringLiteral("重启之后的通知"));
            TBitDocument::CreateNode<TBitNode_Int16>(root, "joinsetting")->SetValue(1);
        }));
    };
    EXPECT_EQ(modify("Groups.ModifyGroup", "groupid", group102, "groupname",
                     QStringLiteral("研发技术交流群")),
              0);
    EXPECT_EQ(
        modify("Rooms.ModifyRoom", "roomid", room201, "roomname", QStringLiteral("周会讨论组")),
        0);
    const auto whole = [](TfrmTeamChat *AForm, int ACount) {
        return AForm->MemberIds().size() == ACount && AForm->LookUpMemberIds().size() == ACount - 1
               && AForm->lblMemberNum->Caption().endsWith(QStringLiteral("/%1)").arg(ACount));
    };
    ASSERT_TRUE(Until([&] {
        return group->Notice() == QStringLiteral("重启之后的通知")
               && room->Notice() == QStringLiteral("重启之后的通知");
    }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(whole(group, 12)) << group->lblMemberNum->Caption().toStdString();
    EXPECT_TRUE(whole(room, 4)) << room->lblMemberNum->Caption().toStdString();

    // test10 asks to join the group and its owner agrees; the room's owner adds test11.
    RawClient joiner(Server.Port(), QStringLiteral("test10"));
    ASSERT_TRUE(joiner.SignedIn());
    EXPECT_EQ(joiner.Code(Request(QStringLiteral("Search.SendJoinGroupRequest"),
                                  {{QStringLiteral("groupid"), group102},
                                   {QStringLiteral("content"), QString()}})),
              0);
    EXPECT_EQ(owner.Code(Request(QStringLiteral("Search.SendJoinGroupResponse"),
                                 {{QStringLiteral("groupid"), group102},
                                  {QStringLiteral("userid"), 10010},
                                  {QStringLiteral("content"), QString()},
                                  {QStringLiteral("agree"), 1}})),
              0);
    EXPECT_EQ(owner.Code(Request(
                  QStringLiteral("Rooms.AddRoomMember"),
                  {{QStringLiteral("roomid"), room201}, {QStringLiteral("userid"), 10011}})),
              0);
    EXPECT_TRUE(Until([&] { return whole(group, 13) && whole(room, 5); }))
        << group->lblMemberNum->Caption().toStdString() << " "
        << room->lblMemberNum->Caption().toStdString();
    EXPECT_TRUE(group->LookUpMemberIds().contains(10010));
    EXPECT_TRUE(group->LookUpMemberIds().contains(test01));
    EXPECT_TRUE(room->LookUpMemberIds().contains(10011));
    EXPECT_TRUE(room->LookUpMemberIds().contains(test06));
    // The owner keeps his place at the top, his manager after him.
    EXPECT_EQ(group->MemberIds().mid(0, 2), (QList<qint32>{test01, test06}));
    Shot(group, QStringLiteral("members-after-restart"));
}

TEST_F(GroupWindow, TheNoticeIsShownAsText)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->NoticeShown(); }));
    // An empty notice reads "无".
    EXPECT_EQ(Evaluate(form->ChatBox_Notice, QStringLiteral("document.body.textContent"))
                  .toString()
                  .trimmed(),
              QStringLiteral("无"));
    const QString hostile = QStringLiteral("<img src=x onerror=\"document.title='ran'\">通知");
    OwnerSetsNotice(hostile);
    ASSERT_TRUE(Until([&] { return form->Notice() == hostile; }));
    ASSERT_TRUE(Until([&] {
        return Evaluate(form->ChatBox_Notice, QStringLiteral("document.body.textContent"))
            .toString()
            .contains(hostile);
    }));
    EXPECT_EQ(Evaluate(form->ChatBox_Notice, QStringLiteral("document.querySelectorAll('img')"
                                                            ".length"))
                  .toInt(),
              0);
    EXPECT_NE(Evaluate(form->ChatBox_Notice, QStringLiteral("document.title")).toString(),
              QStringLiteral("ran"));

    // A notice of three lines reads on three lines, as its author wrote it.
    const QString lines = QStringLiteral("周一例会\n周三评审\n周五发布");
    OwnerSetsNotice(lines);
    ASSERT_TRUE(Until([&] { return form->Notice() == lines; }));
    const QString drawnLines = QStringLiteral(
        "(function(){var d=document.getElementById('notice');if(!d)return 0;"
        "var r=document.createRange();r.selectNodeContents(d);var tops={};"
        "Array.from(r.getClientRects()).forEach(function(c){"
        "if(c.width>0)tops[Math.round(c.top)]=1;});return Object.keys(tops).length;})()");
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox_Notice, QStringLiteral("document.body.textContent"))
                   .toString()
                   .contains(QStringLiteral("周五发布"))
               && Evaluate(form->ChatBox_Notice, drawnLines).toInt() == 3;
    })) << Evaluate(form->ChatBox_Notice, drawnLines).toInt();
    Shot(form, QStringLiteral("notice-three-lines"));

    // A notice longer than its panel opens at its first line, in a window opened after it
    // was set, and stays there once the panel has its size.
    QStringList many;
    for (int n = 1; n <= 30; ++n)
        many << QStringLiteral("第%1条").arg(n);
    OwnerSetsNotice(many.join(u'\n'));
    ASSERT_TRUE(Until([&] { return form->Notice() == many.join(u'\n'); }));
    form->close();
    ASSERT_TRUE(Until([] { return GroupChatForms().isEmpty(); }, 5s));
    form = Open(group102);
    ASSERT_TRUE(form);
    TRyDcefChatBox *notice = form->ChatBox_Notice;
    ASSERT_TRUE(Until([&] {
        return form->NoticeShown() && notice->isVisible()
               && Evaluate(notice, QStringLiteral("document.body.textContent"))
                      .toString()
                      .contains(QStringLiteral("第30条"))
               && Evaluate(notice, QStringLiteral("window.innerHeight")).toInt()
                      == notice->height();
    }));
    const QString scrolled = QStringLiteral(
        "(function(){var r=document.scrollingElement;window.noticeTop=null;"
        "requestAnimationFrame(function(){requestAnimationFrame(function(){"
        "window.noticeTop=[r.scrollTop,r.scrollHeight-r.clientHeight];});});})()");
    Evaluate(notice, scrolled);
    QVariantList top;
    ASSERT_TRUE(Until([&] {
        top = Evaluate(notice, QStringLiteral("window.noticeTop")).toList();
        return top.size() == 2;
    }));
    EXPECT_GT(top[1].toInt(), 0) << "the notice is longer than its panel";
    EXPECT_EQ(top[0].toInt(), 0);
    Shot(form, QStringLiteral("notice-long"));
}

// The owner (test01) changes the members of group 102 while test02's window is open: each
// change shows as the server's notices come, and dissolving the group closes the window.
TEST_F(GroupWindow, TheOwnersMemberChangesShowInAnOpenWindowAndDissolvingClosesIt)
{
    constexpr qint32 test04 = 10004;
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->MemberIds().size() == 12; }));
    const auto request = [&](const char *AName, qint16 AIsManager = 0) {
        return Owner.Code(MakeDocument(AName, [&](TBitNode *root) {
            TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
            TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(test04);
            TBitDocument::CreateNode<TBitNode_Int32>(root, "memberid")->SetValue(test04);
            TBitDocument::CreateNode<TBitNode_Int16>(root, "ismanager")->SetValue(AIsManager);
        }));
    };
    // test04 leaves, comes back as a new member, becomes a manager (second, after the owner
    // and before test06 by his id), and is removed.
    ASSERT_EQ(request("Groups.RemoveGroupMember"), 0);
    ASSERT_TRUE(Until([&] { return !form->MemberIds().contains(test04); }));
    ASSERT_EQ(request("Groups.AddGroupMember"), 0);
    ASSERT_TRUE(Until([&] { return form->MemberIds().contains(test04); }));
    EXPECT_TRUE(form->LookUpMemberIds().contains(test04));
    EXPECT_TRUE(form->lblMemberNum->Caption().endsWith(QStringLiteral("/12)")));
    ASSERT_EQ(request("Groups.SetGroupManager", 1), 0);
    EXPECT_TRUE(Until([&] {
        return form->MemberIds().mid(0, 3) == QList<qint32>{test01, test04, test06};
    })) << form->MemberIds().size();
    ASSERT_EQ(request("Groups.RemoveGroupMember"), 0);
    ASSERT_TRUE(Until([&] { return !form->MemberIds().contains(test04); }));
    EXPECT_FALSE(form->LookUpMemberIds().contains(test04));
    EXPECT_TRUE(form->lblMemberNum->Caption().endsWith(QStringLiteral("/11)")));

    EXPECT_EQ(Owner.Code(MakeDocument("Groups.RemoveGroup",
                                      [](TBitNode *root) {
                                          TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")
                                              ->SetValue(group102);
                                      })),
              0);
    EXPECT_TRUE(Until([] { return GroupChatForms().isEmpty(); }, 10s));
    EXPECT_EQ(Notices::Group.OnQueryChatForm.Fire(group102), 0);
}

// test02 owns room 202: he adds a member through the picker, makes him a manager and back,
// removes him, and dissolves the room; every step shows in the open window as the server's
// notices come, and the menu offers what his rights allow.
TEST_F(GroupWindow, TheOwnerAdministersTheRoomFromItsWindow)
{
    constexpr qint32 room202 = 202;
    constexpr qint32 test05 = 10005; // a user from outside the organisation
    TfrmTeamChat *form = Open(room202, true);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->MemberIds().size() == 5; }));
    TeamChatCommands().SelectContacts = [](QWidget *, const QStringList &AChosen) {
        EXPECT_TRUE(AChosen.contains(QStringLiteral("10002")));
        return QStringList{QStringLiteral("10003"), QStringLiteral("10001")};
    };
    ASSERT_EQ(form->Me_IsManager(), 1);
    QTest::mouseClick(form->btnAddMember, Qt::LeftButton);
    ASSERT_TRUE(Until([&] { return form->MemberIds().contains(test01); }));
    EXPECT_EQ(form->MemberIds().size(), 6);

    const auto memberIsManager = [&](qint32 AUserId) {
        TTeamSnapshot room;
        if (!TTeamChatKind::Room().ReadTeam(room202, room))
            return -1;
        for (const TTeamMemberRow &row : room.Members) {
            if (row.User->UserId() == AUserId)
                return int(row.IsManager);
        }
        return -1;
    };
    // An outside user never becomes a manager of an organisation's room.
    form->PrepareMemberMenu(test05);
    WhileModal([](TRyBoxForm &ABox) { ABox.SetModalResult(mrOK); });
    form->acSetManager->trigger();
    EXPECT_EQ(memberIsManager(test05), 0);
    form->PrepareMemberMenu(test01);
    EXPECT_TRUE(form->acRemoveMember->isVisible());
    EXPECT_EQ(form->acSetManager->text(), QStringLiteral("设置管理员"));
    form->acSetManager->trigger();
    ASSERT_TRUE(Until([&] { return memberIsManager(test01) == 1; }));
    form->PrepareMemberMenu(test01);
    EXPECT_EQ(form->acSetManager->text(), QStringLiteral("取消管理员"));
    form->acSetManager->trigger();
    ASSERT_TRUE(Until([&] { return memberIsManager(test01) == 0; }));

    // The owner himself cannot be removed; another member goes after a yes.
    form->PrepareMemberMenu(test02);
    WhileModal([](TRyBoxForm &ABox) { ABox.SetModalResult(mrOK); });
    form->acRemoveMember->trigger();
    EXPECT_EQ(form->MemberIds().size(), 6);
    form->PrepareMemberMenu(test01);
    WhileModal([](TRyBoxForm &ABox) { ABox.SetModalResult(mrYes); });
    form->acRemoveMember->trigger();
    ASSERT_TRUE(Until([&] { return !form->MemberIds().contains(test01); }));

    // Dissolving takes the room from the lists, which close its window.
    TRyZoneView rooms;
    InitZVS_Rooms(rooms.ActivePage());
    gZVS_Rooms->InitWhenLoginSuccess();
    WhileModal([](TRyBoxForm &ABox) { ABox.SetModalResult(mrYes); });
    QTest::mouseClick(form->btnExit, Qt::LeftButton);
    EXPECT_TRUE(Until([] { return RoomChatForms().isEmpty(); }, 10s));
}

// The header's exit button says before the click what it does: leave for a member,
// dissolve for the owner (test02 owns room 202 only); the hint shows it under the pointer.
TEST_F(GroupWindow, TheExitButtonSaysWhetherItLeavesOrDissolves)
{
    InstallHintWindow();
    const struct {
        qint32 Id;
        bool Room;
        const char *Name;
    } cases[] = {
        {group102, false, "退出群组"},
        {room201, true, "退出讨论组"},
        {202, true, "解散讨论组"},
    };
    for (const auto &c : cases) {
        TfrmTeamChat *form = Open(c.Id, c.Room);
        ASSERT_TRUE(form) << c.Id;
        const QPoint at = form->btnExit->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, form->btnExit->mapToGlobal(at));
        QApplication::sendEvent(form->btnExit, &help);
        TRyHintWindow *hint = ApplicationHintWindow();
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible()) << c.Id;
        EXPECT_EQ(hint->Caption(), QString::fromUtf8(c.Name)) << c.Id;
        EXPECT_EQ(form->btnExit->accessibleName(), QString::fromUtf8(c.Name)) << c.Id;
    }
}

// test02 manages nothing in group 102: the menu hides what he may not do, and a request he
// forges all the same is refused by the server.
TEST_F(GroupWindow, AMemberWithoutRightsIsOfferedNoAdministrationAndRefused)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->MemberIds().size() == 12; }));
    form->PrepareMemberMenu(10003);
    EXPECT_FALSE(form->acAddMember->isVisible());
    EXPECT_FALSE(form->acRemoveMember->isVisible());
    EXPECT_FALSE(form->acSetManager->isVisible());
    EXPECT_TRUE(form->acViewMemberInfo->isVisible());
    WhileModal([](TRyBoxForm &ABox) { ABox.SetModalResult(mrOK); });
    QTest::mouseClick(form->btnAddMember, Qt::LeftButton);
    // test03 forges the owner's requests; the server refuses each with an error code.
    for (const char *request :
         {"Groups.AddGroupMember", "Groups.RemoveGroupMember", "Groups.SetGroupManager"}) {
        EXPECT_NE(
            Third.Code(MakeDocument(
                request,
                [](TBitNode *root) {
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "memberid")->SetValue(test02);
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(10010);
                    TBitDocument::CreateNode<TBitNode_Int16>(root, "ismanager")->SetValue(1);
                })),
            0)
            << request;
    }
    EXPECT_NE(Third.Code(MakeDocument("Groups.RemoveGroup",
                                      [](TBitNode *root) {
                                          TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")
                                              ->SetValue(group102);
                                      })),
              0);
    EXPECT_TRUE(form->MemberIds().contains(test02));
    EXPECT_FALSE(form->MemberIds().contains(10010));
    EXPECT_EQ(GroupChatForms().size(), 1);
}

// "@" typed into the box opens the member lookup (never offering the user himself); the
// lookup filters, Up and Down stay inside the list, Enter puts the name in; the same member
// twice is refused while the name is in the box; test03 receives the mention as its code.
TEST_F(GroupWindow, ATypedAtMentionsAMemberOnceAndTheMentionTravelsAsItsCode)
{
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->LookUpMemberIds().contains(test02));
    form->edtInputBox->insertPlainText(QStringLiteral("评审"));
    QTest::keyClick(form->edtInputBox, '@');
    ASSERT_TRUE(form->MentionLookupShown());
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("评审@"));
    // Up at the top stays on the first member; the filter keeps test03 alone, and Down
    // stays on him: the rows the filter hid are not stepped on.
    QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Up);
    QTest::keyClicks(form->edt_LookUpGroupMember, QStringLiteral("10003"));
    // The page of the view is painted over the window's shot: the lookup gets a shot of its own.
    QDir().mkpath(QStringLiteral(TOLVA_BIN_DIR "/../shots/groups"));
    EXPECT_TRUE(form->pnl_LookUpGroupMember->grab().save(
        QStringLiteral(TOLVA_BIN_DIR "/../shots/groups/mention-lookup.png")));
    for (int step = 0; step < 20; ++step)
        QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Down);
    EXPECT_EQ(MentionHighlight(form), 10003) << "Down stops at the last row shown";
    QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Return);
    EXPECT_FALSE(form->MentionLookupShown());
    const QString name = form->edtInputBox->toPlainText().mid(3).trimmed();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("评审@") + name + u' ');

    // The same member again while "@" + name is in the box: refused, nothing inserted.
    QString told;
    WhileModal([&](TRyBoxForm &ABox) {
        told = static_cast<TfrmMessageBox &>(ABox).Text();
        ABox.SetModalResult(mrOK);
    });
    form->MentionMember(10003, name);
    EXPECT_EQ(told, QStringLiteral("无法@多次相同人员！"));
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("评审@") + name + u' ');
    EXPECT_EQ(form->Input()->ImageList().size(), 1u);

    // The conversation view's face menu: "@" and the name for a member, no menu for others;
    // with the name deleted from the box the mention goes in again, with no second code.
    form->PrepareFaceMenu(424242);
    EXPECT_FALSE(form->acChatBox_quickname->isVisible());
    form->PrepareFaceMenu(10003);
    ASSERT_TRUE(form->acChatBox_quickname->isVisible());
    EXPECT_EQ(form->acChatBox_quickname->text(), u'@' + name);
    form->edtInputBox->setPlainText(QStringLiteral("评审"));
    form->edtInputBox->moveCursor(QTextCursor::End);
    form->acChatBox_quickname->trigger();
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("评审@") + name + u' ');
    EXPECT_EQ(form->Input()->ImageList().size(), 1u);

    const int mark = Third.Mark();
    form->SendTeamMessage();
    EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
    EXPECT_TRUE(form->Input()->ImageList().empty());
    std::unique_ptr<TBitDocument> got = Third.WaitFor("Server:ReceivedGroupMessage", mark);
    ASSERT_TRUE(got);
    const QString content = got->FindNode(QStringLiteral("content"))->ReadString();
    EXPECT_TRUE(
        content.startsWith(QStringLiteral("评审[Msg_UserId]@%1-10003[/Msg_UserId]").arg(name)))
        << qPrintable(content);
}

// The mention lookup acts on the rows it shows: typing leaves the highlight on the first row
// shown, the arrows step from shown row to shown row over the hidden ones, and Enter takes
// the member highlighted on screen.
TEST_F(GroupWindow, TheMentionLookupActsOnTheRowsItShows)
{
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    TRyEdit *filter = form->edt_LookUpGroupMember;
    QTest::keyClick(form->edtInputBox, '@');
    ASSERT_TRUE(form->MentionLookupShown());
    EXPECT_EQ(MentionHighlight(form), form->LookUpMemberIds().value(0));

    // "ln": 李娜 alone, not the first row; Down and Up have nowhere else to go.
    QTest::keyClicks(filter, QStringLiteral("ln"));
    ASSERT_EQ(MentionShown(form), QList<qint32>{10003});
    ASSERT_NE(form->LookUpMemberIds().value(0), 10003);
    EXPECT_EQ(MentionHighlight(form), 10003);
    QTest::keyClick(filter, Qt::Key_Down);
    EXPECT_EQ(MentionHighlight(form), 10003);
    QTest::keyClick(filter, Qt::Key_Up);
    EXPECT_EQ(MentionHighlight(form), 10003);
    // The highlighted row is the one on screen, inside the list.
    TRyZoneView *lookup = form->zv_LookUpGroupMember;
    lookup->repaint();
    TZone *highlighted = lookup->GetSelected();
    ASSERT_TRUE(highlighted);
    EXPECT_TRUE(lookup->rect().contains(lookup->ActivePage()->ClientRect(highlighted)));
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("@李娜 "));
    EXPECT_FALSE(form->MentionLookupShown());

    // "1002": the three members whose ids hold it, wherever the list sorts them; the arrows
    // visit exactly those, in the list's order, and stop at both ends.
    QTest::keyClick(form->edtInputBox, '@');
    ASSERT_TRUE(form->MentionLookupShown());
    QTest::keyClicks(filter, QStringLiteral("1002"));
    const QList<qint32> shown = MentionShown(form);
    ASSERT_EQ(shown.size(), 3);
    QList<qint32> visited{MentionHighlight(form)};
    for (int step = 0; step < 4; ++step) {
        QTest::keyClick(filter, Qt::Key_Down);
        if (MentionHighlight(form) != visited.last())
            visited << MentionHighlight(form);
    }
    EXPECT_EQ(visited, shown);
    for (int step = 0; step < 4; ++step)
        QTest::keyClick(filter, Qt::Key_Up);
    EXPECT_EQ(MentionHighlight(form), shown.first());
    // Emptying the filter keeps the highlighted member; a filter that hides him moves the
    // highlight to the first row it shows.
    QTest::keyClick(filter, Qt::Key_Down);
    const qint32 second = MentionHighlight(form);
    filter->clear();
    EXPECT_EQ(MentionHighlight(form), second);
    QTest::keyClicks(filter, QStringLiteral("ln"));
    EXPECT_EQ(MentionHighlight(form), 10003);
    // Nothing shown: Enter inserts nobody.
    QTest::keyClicks(filter, QStringLiteral("qqq"));
    EXPECT_TRUE(MentionShown(form).isEmpty());
    QTest::keyClick(filter, Qt::Key_Return);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("@李娜 @"));
}

// Keys pressed and released where the focus is, as a person types: Esc closes the mention
// lookup for good (its release and those of other keys do not open it again), and what was
// typed after an "@" that is no mention (an e-mail address) goes on in the message.
TEST_F(GroupWindow, TheMentionLookupClosesWithEscAndLeavesWhatWasTypedInTheMessage)
{
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    const auto press = [](Qt::Key AKey, const QString &AText = QString()) {
        QWidget *down = QApplication::focusWidget();
        ASSERT_TRUE(down);
        QKeyEvent pressEvent(QEvent::KeyPress, AKey, Qt::NoModifier, AText);
        QApplication::sendEvent(down, &pressEvent);
        QKeyEvent releaseEvent(QEvent::KeyRelease, AKey, Qt::NoModifier, AText);
        QApplication::sendEvent(QApplication::focusWidget(), &releaseEvent);
    };
    const auto type = [&](const QString &AText) {
        for (const QChar c : AText)
            press(c == u'@' ? Qt::Key_At : Qt::Key(c.toUpper().unicode()), QString(c));
    };
    type(QStringLiteral("zw@"));
    ASSERT_TRUE(form->MentionLookupShown());
    type(QStringLiteral("example.com"));
    press(Qt::Key_Escape);
    EXPECT_FALSE(form->MentionLookupShown());
    EXPECT_EQ(QApplication::focusWidget(), form->edtInputBox);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("zw@example.com"));
    type(QStringLiteral(" ok"));
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("zw@example.com ok"));

    // Esc right after the "@": closed, and other keys released while the message ends in
    // "@" leave it closed.
    type(QStringLiteral(" @"));
    ASSERT_TRUE(form->MentionLookupShown());
    press(Qt::Key_Escape);
    EXPECT_FALSE(form->MentionLookupShown());
    for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Right}) {
        press(key);
        EXPECT_FALSE(form->MentionLookupShown()) << key;
    }
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("zw@example.com ok @"));
    EXPECT_EQ(QApplication::focusWidget(), form->edtInputBox);
}

// The mention lookup keeps what it shows while the team's members change under it: "@ly"
// shows 刘洋 alone and highlighted when another member is removed and when one joins, and
// Enter takes him.
TEST_F(GroupWindow, TheMentionLookupKeepsItsFilterWhileTheMembersChange)
{
    constexpr qint32 test04 = 10004;
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    qint32 other = 0;
    for (const qint32 id : form->MemberIds()) {
        if (id != test01 && id != test02 && id != test04)
            other = id;
    }
    ASSERT_NE(other, 0);
    QTest::keyClick(form->edtInputBox, '@');
    ASSERT_TRUE(form->MentionLookupShown());
    QTest::keyClicks(form->edt_LookUpGroupMember, QStringLiteral("ly"));
    ASSERT_EQ(MentionShown(form), QList<qint32>{test04});
    ASSERT_EQ(MentionHighlight(form), test04);
    TRyZoneView *lookup = form->zv_LookUpGroupMember;
    for (const char *change : {"Groups.RemoveGroupMember", "Groups.AddGroupMember"}) {
        const bool removed = qstrcmp(change, "Groups.RemoveGroupMember") == 0;
        ASSERT_EQ(
            Owner.Code(MakeDocument(
                change,
                [&](TBitNode *root) {
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "userid")->SetValue(other);
                    TBitDocument::CreateNode<TBitNode_Int32>(root, "memberid")->SetValue(other);
                })),
            0)
            << change;
        ASSERT_TRUE(Until([&] { return form->LookUpMemberIds().contains(other) != removed; }))
            << change;
        EXPECT_TRUE(form->MentionLookupShown()) << change;
        EXPECT_EQ(form->edt_LookUpGroupMember->text(), QStringLiteral("ly")) << change;
        EXPECT_EQ(MentionShown(form), QList<qint32>{test04}) << change;
        EXPECT_EQ(MentionHighlight(form), test04) << change;
        // The one row shown is drawn on its highlight plate at the top of the list.
        lookup->repaint();
        const QImage drawn = lookup->grab().toImage();
        TZone *highlighted = lookup->GetSelected();
        ASSERT_TRUE(highlighted) << change;
        const QRect row = lookup->ActivePage()->ClientRect(highlighted);
        EXPECT_TRUE(lookup->rect().contains(row)) << change;
        const QColor plate =
            drawn.pixelColor(QPoint(row.right() - 6, row.top() + 3) * drawn.devicePixelRatio());
        EXPECT_EQ(plate.rgb(), CurrentPalette().AccentTint.rgb()) << change;
    }
    QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Return);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("@刘洋 "));
    EXPECT_FALSE(form->MentionLookupShown());
}

// A member's card name in the team is searched as his names are: on the members page and in
// the mention lookup.
TEST_F(GroupWindow, CardNamesAreSearchedOnTheMembersPageAndInTheMentionLookup)
{
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    // test03 names himself "评审组长" in the group (pinyin ping shen zu zhang).
    EXPECT_EQ(
        Third.Code(MakeDocument(
            "Groups.ModifyGroupMember",
            [](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                TBitDocument::CreateNode<TBitNode_Int32>(root, "memberid")->SetValue(10003);
                TBitDocument::CreateNode<TBitNode_UInt8>(root, "msghintsetting")->SetValue(0);
                TBitDocument::CreateNode<TBitNode_Int16>(root, "modifycardbymng")->SetValue(0);
                for (const char *name : {"card_number", "card_email", "card_remark"})
                    TBitDocument::CreateNode<TBitNode_String>(root, name)->SetValue(QString());
                TBitDocument::CreateNode<TBitNode_String>(root, "card_name")
                    ->SetValue(QStringLiteral("评审组长"));
                TBitDocument::CreateNode<TBitNode_UInt8>(root, "card_sex")->SetValue(0);
            })),
        0);
    ASSERT_TRUE(Until([&] {
        auto guard = Client->GroupManager()->Guard();
        const TGroup *group = Client->GroupManager()->FindGroup(group102, false);
        const TGroupMember *member = group ? group->FindMember(QStringLiteral("10003")) : nullptr;
        return member && member->Card_Name() == QStringLiteral("评审组长");
    }));
    for (const char *text : {"pszz", "组长"}) {
        form->edtLookup->setText(QString::fromUtf8(text));
        EXPECT_EQ(form->ShownMemberIds(), QList<qint32>{10003}) << text;
        EXPECT_FALSE(form->pnlLookupResult->isVisible()) << text;
    }
    form->edtLookup->clear();

    form->edtInputBox->setFocus();
    QTest::keyClick(form->edtInputBox, '@');
    ASSERT_TRUE(form->MentionLookupShown());
    QTest::keyClicks(form->edt_LookUpGroupMember, QStringLiteral("pszz"));
    EXPECT_EQ(MentionShown(form), QList<qint32>{10003});
    QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Return);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("@李娜 "));
}

// The mention lookup worked with the mouse: the highlight follows the pointer, a click takes
// the member clicked (not the first row), and the next key goes into the box. The member
// mentioned is the one whose code travels; the first row's member is not named.
TEST_F(GroupWindow, AClickInTheMentionListTakesTheMemberClicked)
{
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    QTest::keyClick(form->edtInputBox, '@');
    ASSERT_TRUE(form->MentionLookupShown());

    TRyZoneView *lookup = form->zv_LookUpGroupMember;
    const QList<qint32> ids = form->LookUpMemberIds();
    const int third = ids.indexOf(10003);
    ASSERT_GT(third, 0) << "test03 is not the first row";
    lookup->repaint();
    TZoneList *list = lookup->LockZoneList();
    TZone *first = list->Items(0), *target = list->Items(third);
    lookup->UnLockZoneList();
    const QRect row = lookup->ActivePage()->ClientRect(target);
    ASSERT_TRUE(lookup->rect().contains(row.center())) << "test03's row shows";

    const auto plate = [&] {
        const QImage shot = lookup->grab().toImage();
        const qreal scale = shot.devicePixelRatio();
        return shot.pixelColor(QPoint(row.right() - 5, row.center().y()) * scale);
    };
    const QColor before = plate();
    QTest::mouseMove(lookup, row.center());
    EXPECT_TRUE(target->Selected());
    EXPECT_FALSE(first->Selected());
    EXPECT_NE(plate(), before) << "the row under the pointer is highlighted";
    QDir().mkpath(QStringLiteral(TOLVA_BIN_DIR "/../shots/groups"));
    EXPECT_TRUE(form->pnl_LookUpGroupMember->grab().save(
        QStringLiteral(TOLVA_BIN_DIR "/../shots/groups/mention-lookup-hover.png")));

    QTest::mouseClick(lookup, Qt::LeftButton, {}, row.center());
    EXPECT_FALSE(form->MentionLookupShown());
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("@李娜 "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("@李娜  "));

    const int mark = Third.Mark();
    form->SendTeamMessage();
    std::unique_ptr<TBitDocument> got = Third.WaitFor("Server:ReceivedGroupMessage", mark);
    ASSERT_TRUE(got);
    const QString content = got->FindNode(QStringLiteral("content"))->ReadString();
    EXPECT_TRUE(content.startsWith(QStringLiteral("[Msg_UserId]@李娜-10003[/Msg_UserId]")))
        << qPrintable(content);
    EXPECT_FALSE(content.contains(QStringLiteral("-%1[/Msg_UserId]").arg(ids.first())));
}

// Members whose names share a start or hold one another (陈 and 陈静; Li, Lin and lin), each
// chosen in the lookup: every member arrives as the mention of that member, at the place it
// was chosen, on every other member's side. "@" and a name typed without choosing stays text.
TEST_F(GroupWindow, MentionsOfNamesThatShareAStartArriveEachAsItsOwn)
{
    const struct {
        const char *Login;
        qint32 Id;
        const char *Name;
    } renamed[] = {{"test04", 10004, "陈"},
                   {"test06", 10006, "Li"},
                   {"test07", 10007, "Lin"},
                   {"test08", 10008, "lin"}};
    for (const auto &member : renamed) {
        RawClient client(Server.Port(), QString::fromLatin1(member.Login));
        ASSERT_TRUE(client.SignedIn());
        ASSERT_EQ(client.Code(Request(QStringLiteral("Users.ChangeUserInfo"),
                                      {{QStringLiteral("actualname"), member.Name}})),
                  0);
        ASSERT_TRUE(Until([&] {
            const TOtherUser *user = Client->FindOtherUser(QString::number(member.Id));
            return user && user->ActualName() == QString::fromUtf8(member.Name);
        }));
    }
    TfrmTeamChat *form = OpenToType(group102);
    ASSERT_TRUE(form);
    TRyRichEdit *box = form->edtInputBox;
    // "@" opens the lookup; the member's id keeps that member alone, Enter takes it.
    const auto mention = [&](qint32 AUserId) {
        QTest::keyClick(box, '@');
        ASSERT_TRUE(form->MentionLookupShown());
        QTest::keyClicks(form->edt_LookUpGroupMember, QString::number(AUserId));
        ASSERT_EQ(MentionShown(form), QList<qint32>{AUserId});
        QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Return);
        ASSERT_FALSE(form->MentionLookupShown());
    };
    // Chinese comes as an input method's commit.
    const auto commit = [&](const QString &AText) {
        QInputMethodEvent event;
        event.setCommitString(AText);
        QApplication::sendEvent(box, &event);
    };
    for (qint32 id : {10005, 10004, 10006, 10007, 10008})
        mention(id);
    commit(QStringLiteral("看"));
    QTest::keyClick(box, '@');
    QTest::keyClick(form->edt_LookUpGroupMember, Qt::Key_Escape);
    commit(QStringLiteral("陈"));
    ASSERT_EQ(box->toPlainText(), QStringLiteral("@陈静 @陈 @Li @Lin @lin 看@陈"));

    const int ownerMark = Owner.Mark(), thirdMark = Third.Mark();
    form->SendTeamMessage();
    const QString code = QStringLiteral("[Msg_UserId]@%1-%2[/Msg_UserId]");
    const QString expected = code.arg(QStringLiteral("陈静")).arg(10005) + u' '
                             + code.arg(QStringLiteral("陈")).arg(10004) + u' '
                             + code.arg(QStringLiteral("Li")).arg(10006) + u' '
                             + code.arg(QStringLiteral("Lin")).arg(10007) + u' '
                             + code.arg(QStringLiteral("lin")).arg(10008)
                             + QStringLiteral(" 看@陈");
    for (auto [receiver, mark] : {std::pair{&Owner, ownerMark}, std::pair{&Third, thirdMark}}) {
        std::unique_ptr<TBitDocument> got = receiver->WaitFor("Server:ReceivedGroupMessage", mark);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->FindNode(QStringLiteral("content"))->ReadString().toStdString(),
                  expected.toStdString());
    }
}

// A file put into the box is shown at once, goes up as a shared file of the group and is
// announced when it is up; the share downloads with the same bytes.
TEST_F(GroupWindow, AFilePutIntoTheBoxTravelsAsASharedFile)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    const QString source = QDir(Home.Path()).filePath(QStringLiteral("季度报告.pdf"));
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7 % 251));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const int mark = Third.Mark();
    form->Input()->DropFiles({source});
    std::unique_ptr<TBitDocument> got = Third.WaitFor("Server:ReceivedGroupMessage", mark);
    ASSERT_TRUE(got);
    const QString content = got->FindNode(QStringLiteral("content"))->ReadString();
    const QStringList parts = QString(content)
                                  .remove(QStringLiteral("[Msg_ShareFile]"))
                                  .remove(QStringLiteral("[/Msg_ShareFile]"))
                                  .split(u'|');
    ASSERT_EQ(parts.size(), 4) << qPrintable(content);
    EXPECT_EQ(parts[0], QStringLiteral("1"));
    EXPECT_EQ(parts[1], QStringLiteral("102"));
    EXPECT_TRUE(parts[3].startsWith(QStringLiteral("季度报告-{")));

    // The same message from test01 shows in test02's window with its download link, which
    // brings the share into the user's shared-files folder: under a name of its own where
    // other files already hold the share's names.
    const QDir shares(Client->CurrentUser()->GetUserPath_ShareFiles());
    QStringList decoys;
    const QString plain =
        QString(parts[3]).remove(QRegularExpression(QStringLiteral("-\\{[^}]*\\}")));
    for (const QString &name : {parts[3], plain}) {
        decoys << shares.filePath(name);
        if (QFileInfo::exists(decoys.last()))
            continue; // the user's own copy of the upload
        QFile decoy(decoys.last());
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.write("another file of that name");
    }
    OwnerSays(content);
    ASSERT_TRUE(Until([&] {
        return Evaluate(form->ChatBox,
                        QStringLiteral("Array.from(document.querySelectorAll('a')).filter("
                                       "function (a) { return a.textContent == '下载'; }).length"))
                   .toInt()
               == 1;
    }));
    Evaluate(form->ChatBox, QStringLiteral("Array.from(document.querySelectorAll('a')).filter("
                                           "function (a) { return a.textContent == '下载'; })[0]"
                                           ".click(); true"));
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    std::shared_ptr<TShareDownloadItem> done;
    ASSERT_TRUE(Until(
        [&] {
            for (const auto &item : files->ShareFilesDownloadList()->Items()) {
                if (item->SID == parts[2] && (item->TransmitCompleted || item->TransmitError))
                    done = item;
            }
            return done != nullptr;
        },
        30s));
    ASSERT_TRUE(done->TransmitCompleted);
    EXPECT_TRUE(done->TargetPath.startsWith(Client->CurrentUser()->GetUserPath_ShareFiles()))
        << qPrintable(done->TargetPath);
    EXPECT_FALSE(decoys.contains(done->TargetPath)) << qPrintable(done->TargetPath);
    QFile down(done->TargetPath);
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(down.readAll(), QCryptographicHash::Sha256),
              QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));

    // The card's links lead to the file the download wrote, found by the share, not by a
    // name that other files hold.
    EXPECT_EQ(ChatAttachmentFile(QString(), content), done->TargetPath);
}

// One's own file too big for a copy of one's own (over 100 MiB) goes up from where it lies and
// keeps no copy: the conversation opened again says it was sent, not that a copy went missing.
TEST_F(GroupWindow, AnOwnFileTooBigForACopyReadsAsSentOnceTheConversationIsOpenedAgain)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    const QString source = QDir(Home.Path()).filePath(QStringLiteral("年度数据.pdf"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(101) << 20)); // sparse: no disk behind it
    }
    const int mark = Third.Mark();
    form->Input()->DropFiles({source});
    ASSERT_TRUE(Until(
        [&] { return Third.IndexOf(QStringLiteral("Server:ReceivedGroupMessage"), mark) >= 0; },
        120s));
    form->close();
    ASSERT_TRUE(Until([] { return GroupChatForms().isEmpty(); }, 5s));

    form = Open(group102);
    ASSERT_TRUE(form);
    const auto page = [&] {
        return Evaluate(form->ChatBox, QStringLiteral("document.body.innerText")).toString();
    };
    ASSERT_TRUE(Until([&] { return page().contains(QStringLiteral("年度数据")); }))
        << page().toStdString();
    EXPECT_TRUE(page().contains(QStringLiteral("文件已发送"))) << page().toStdString();
    EXPECT_FALSE(page().contains(QStringLiteral("本地文件不存在或文件名被修改")))
        << page().toStdString();
}

// A shared upload the server refuses (its store full): the upload ends as failed with the
// refusal's cause in its row and its bubble, which offers nothing more; its row's 移除 takes it
// away.
TEST_F(GroupWindow, ARefusedSharedUploadEndsAsFailedInItsRowAndBubble)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->resize(900, 600);
    form->show();
    {
        HookConnection hooks(Server.Port());
        ASSERT_TRUE(hooks.Connected());
        const auto refused = hooks.Request("Test.HoldShareFiles", [](TBitNode *ARoot) {
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "refusestart")->SetValue(8);
        });
        ASSERT_TRUE(refused && refused->GetInt32(u"errorcode") == 0);
    }
    const QString source = QDir(Home.Path()).filePath(QStringLiteral("草稿:第二版.txt"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
    }
    form->Input()->DropFiles({source});
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    std::shared_ptr<TShareUploadItem> failed;
    ASSERT_TRUE(Until(
        [&] {
            for (const auto &item : files->ShareFilesUploadList()->Items()) {
                if (item->TransmitError || item->TransmitCompleted)
                    failed = item;
            }
            return failed != nullptr;
        },
        30s));
    ASSERT_TRUE(failed->TransmitError);
    // The server said its share space is full: the row and the bubble say so, not only a code.
    EXPECT_EQ(failed->ErrorText, QStringLiteral("共享空间已满"));
    const QString status = QStringLiteral("document.getElementById('span_%1').textContent")
                               .arg(GetSuperObjectMD5(failed->SuperObjectCode));
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox, status).toString()
               == QStringLiteral("传输失败：") + failed->ErrorText;
    })) << qPrintable(Evaluate(form->ChatBox, status).toString());
    EXPECT_EQ(
        Evaluate(form->ChatBox, QStringLiteral("Array.from(document.querySelectorAll('a')).filter("
                                               "function (a) { return a.textContent == '下载' || "
                                               "a.textContent == '取消'; }).length"))
            .toInt(),
        0);

    // The upload page's row: its one link, 移除, where 取消 stood.
    QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
    form->pgctrlShareFiles->SetActivePageIndex(1);
    QApplication::processEvents();
    TRyZoneView *uploads = form->ShareViews[1];
    TZone *zone = uploads->LockZoneList()->Items(0);
    uploads->UnLockZoneList();
    Shot(form, QStringLiteral("shareupload-failed"));
    const QRect rect = zone->DisplayRect();
    const QPoint link(rect.left() + rect.width() - 18, rect.top() + 38);
    QTest::mouseMove(uploads, link);
    QTest::mouseClick(uploads, Qt::LeftButton, {}, link);
    EXPECT_EQ(uploads->LockZoneList()->Count(), 0);
    uploads->UnLockZoneList();

    // Opened again, the conversation's history says the upload failed, and so does its
    // chat-log page.
    const QString msgId = failed->MsgId;
    CloseAllGroupChatForms();
    form = Open(group102);
    ASSERT_TRUE(form);
    // The conversation marks a message by its data-msgid, the chat-log page by its id.
    const QString cardStatus =
        QStringLiteral("(function(){var c=document.querySelector('[data-msgid=\"%1\"] "
                       ".file-status, [id=\"%1\"] .file-status');return c?c.textContent:'';})()")
            .arg(msgId);
    EXPECT_TRUE(Until([&] {
        return Evaluate(form->ChatBox, cardStatus).toString() == QStringLiteral("文件上传失败...");
    })) << qPrintable(Evaluate(form->ChatBox, cardStatus).toString());
    form->btnChatLogs->Click();
    TRyDcefChatBox *logs = form->ChatLogPage()->ChatBox_ChatLogs;
    EXPECT_TRUE(Until([&] {
        return Evaluate(logs, cardStatus).toString() == QStringLiteral("文件上传失败...");
    })) << qPrintable(Evaluate(logs, cardStatus).toString());
}

// A member request the server refuses is told in words to the person who asked, whatever
// windows are open (the toast of failed requests), and the member list stays as it was.
TEST_F(GroupWindow, TheServersRefusalIsToldInWords)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    QString told;
    auto failed = Notices::OnRequestFailed.Subscribe(
        [&](const TRequestResult *AResult) { told = AResult->Reason; });
    TBitDocument forged;
    forged.SetName(QStringLiteral("Groups.RemoveGroupMember"));
    TBitDocument::CreateNode<TBitNode_Int32>(forged.Root(), "groupid")->SetValue(group102);
    TBitDocument::CreateNode<TBitNode_Int32>(forged.Root(), "memberid")->SetValue(10003);
    Client->SendMainCmdData(forged).TellOnFailure(QString());
    EXPECT_TRUE(Until([&] { return !told.isEmpty(); }));
    EXPECT_EQ(told, RefusalText(QStringLiteral("Groups.RemoveGroupMember"), 6));
    EXPECT_TRUE(form->MemberIds().contains(10003));
}

// The tool bar puts a system emotion and a snapshot into the box; the conversation view's
// menu offers what lies under the pointer allows, saves a copy, and "清屏" empties the view.
TEST_F(GroupWindow, TheToolBarFillsTheBoxAndTheViewsMenuFollowsWhatIsUnderThePointer)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    QTest::mouseClick(form->btnEmotion, Qt::LeftButton);
    TfrmSelEmotion *picker = form->Input()->EmotionPicker();
    ASSERT_NE(picker, nullptr);
    picker->LoadNow();
    picker->ChooseSystem(0);
    EXPECT_FALSE(form->edtInputBox->GetCodeText().isEmpty());

    // The snapshot button's main part captures (from a pattern here) into the box.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    QImage pattern(screen, QImage::Format_RGB32);
    pattern.fill(QColor(0x20, 0x80, 0xC0));
    TfrmSnapScreen::ScreenGrabber() = [&] { return pattern; };
    bool captured = false;
    QTimer::singleShot(0, [&] {
        TfrmSnapScreen *running = RunningSnapScreen();
        if (!running)
            return;
        QTest::mousePress(running, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(running, QPoint(60, 50));
        QTest::mouseMove(running, QPoint(100, 80));
        QTest::mouseRelease(running, Qt::LeftButton, {}, QPoint(100, 80));
        captured = true;
        running->btnOKClick();
    });
    QTest::mouseClick(form->btnSnapScreen, Qt::LeftButton, {}, QPoint(8, 11));
    TfrmSnapScreen::ScreenGrabber() = nullptr;
    ASSERT_TRUE(captured);
    ASSERT_EQ(form->Input()->ImageList().size(), 1u);
    EXPECT_TRUE(form->Input()->ImageList()[0].ImageCode.startsWith(QStringLiteral("[Msg_Image]")));
    EXPECT_NE(form->Input()->SnapScreenMenu(), nullptr);

    // The menu's items by what lies under the pointer.
    const QDir home(Home.Path());
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(picture.save(home.filePath(QStringLiteral("看图.png"))));
    for (const char *name : {"纪要.pdf", "数据.bin"}) {
        QFile file(home.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    const struct {
        const char *File;
        bool FileActions;
        bool View;
    } cases[] = {
        {"", false, false},         {"看图.png", true, true},   {"纪要.pdf", true, false},
        {"没有.png", false, false}, {"数据.bin", false, false},
    };
    TChatViewMenu *menu = form->ChatBoxMenu;
    for (const auto &c : cases) {
        const QString file = *c.File ? home.filePath(QString::fromUtf8(c.File)) : QString();
        menu->Prepare(file);
        EXPECT_TRUE(menu->acCopy->isVisible() && menu->acSelectAll->isVisible()
                    && menu->acClear->isVisible())
            << c.File;
        EXPECT_EQ(menu->acSaveAs->isVisible(), c.FileActions) << c.File;
        EXPECT_EQ(menu->acAddEmotion->isVisible(), c.FileActions) << c.File;
        EXPECT_EQ(menu->miIsImage_Line->isVisible(), c.FileActions) << c.File;
        EXPECT_EQ(menu->acViewImage->isVisible(), c.View) << c.File;
    }
    // "另存为..." copies the picture under the chosen name, its extension added.
    const TChatDesktop desktop = ChatDesktop();
    ChatDesktop().ChooseSaveFile = [&](QWidget *, const QString &) {
        return home.filePath(QStringLiteral("副本"));
    };
    menu->Prepare(home.filePath(QStringLiteral("看图.png")));
    menu->acSaveAs->trigger();
    ChatDesktop() = desktop;
    EXPECT_EQ(QImage(home.filePath(QStringLiteral("副本.png"))).size(), QSize(16, 16));

    // A right click in the page opens the menu; "清屏" leaves no message.
    OwnerSays(QStringLiteral("清屏前"));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("清屏前")) == 1; }));
    Evaluate(form->ChatBox, QStringLiteral("meunclick(); true"));
    ASSERT_TRUE(Until([&] { return menu->Menu()->PopupForm() != nullptr; }, 5s));
    EXPECT_TRUE(menu->CurrentFile().isEmpty());
    EXPECT_FALSE(menu->acSaveAs->isVisible());
    menu->Menu()->PopupForm()->close();
    menu->acClear->trigger();
    EXPECT_TRUE(Until([&] { return Texts(form).isEmpty(); }))
        << Texts(form).join(u'|').toStdString();
}

// The forged links of every conversation page, and those of the group window's own table,
// inside a group window: nothing fires (no menu, no conversation, no download, no older
// page), the page stays, and only the real outside addresses open outside.
TEST_F(GroupWindow, ForgedLinksInTheGroupPageFireNothing)
{
    QList<QUrl> opened;
    ExternalUrlOpener = [&](const QUrl &AUrl) { opened.append(AUrl); };
    const TChatDesktop desktop = ChatDesktop();
    QList<qint32> chats;
    ChatDesktop().OpenChatForm = [&](qint32 AUserId) { chats << AUserId; };
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->MemberIds().size() == 12; }));
    QWebEnginePage *page = form->ChatBox->WebBrowser()->page();
    const QUrl start = page->url();
    const int pageNum = form->PageNum();
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    const size_t downloads = files->ShareFilesDownloadList()->Items().size();
    Evaluate(form->ChatBox, QStringLiteral("window.hits = 0; true"));
    QSignalSpy menus(form->ChatBox, &TRyDcefChatBox::OnPopupMenu);

    OwnerSays(ForgedLinkTexts().join(u' '));
    ASSERT_TRUE(Until([&] { return CountText(form, QStringLiteral("example.org")) == 1; }));
    EXPECT_EQ(Evaluate(form->ChatBox,
                       QStringLiteral("Array.from(document.querySelectorAll('.content_text a'))"
                                      ".map(function (a) { return a.href; }).join(' ')"))
                  .toString(),
              ForgedLinkOutsideAddresses().join(u' '));
    Evaluate(form->ChatBox, QStringLiteral("document.querySelectorAll('.content_text a')"
                                           ".forEach(function (a) { a.click(); }); true"));
    const QStringList table = {
        QStringLiteral("quickpopmenu"),       QStringLiteral("cellclickimage"),
        QStringLiteral("cancelupload"),       QStringLiteral("downloadsharefile"),
        QStringLiteral("addrecord"),          QStringLiteral("imagemenu"),
        QStringLiteral("openimage"),          QStringLiteral("openfile"),
        QStringLiteral("downloadreceivefile")};
    const QString nonce = form->ChatBox->WebBrowser()->WebPage()->Nonce();
    for (const QString &href : ForgedLinkAnchors(nonce, table))
        Evaluate(form->ChatBox,
                 QStringLiteral("var f = document.createElement('a'); f.href = %1;"
                                "document.body.appendChild(f); f.click(); true")
                     .arg(QString::fromUtf8(
                              QJsonDocument(QJsonArray{href}).toJson(QJsonDocument::Compact))
                              .mid(1)
                              .chopped(1)));
    // Then one real action: once its menu is up, the forged ones had their chance.
    Evaluate(form->ChatBox, QStringLiteral("meunclick(); true"));
    ASSERT_TRUE(Until([&] { return form->ChatBoxMenu->Menu()->PopupForm() != nullptr; }, 10s));
    form->ChatBoxMenu->Menu()->PopupForm()->close();
    EXPECT_EQ(menus.count(), 1);
    EXPECT_EQ(form->pmChatBoxFace->PopupForm(), nullptr);
    EXPECT_TRUE(chats.isEmpty());
    EXPECT_EQ(files->ShareFilesDownloadList()->Items().size(), downloads);
    EXPECT_EQ(form->PageNum(), pageNum);
    EXPECT_EQ(page->url(), start);
    EXPECT_EQ(Evaluate(form->ChatBox, QStringLiteral("hits")).toInt(), 0);
    QList<QUrl> outside;
    for (const QString &address : ForgedLinkOutsideAddresses())
        outside << QUrl(address);
    EXPECT_EQ(opened, outside);
    ExternalUrlOpener = nullptr;
    ChatDesktop() = desktop;
}

// The shared-files page: a document, a picture and another file go up from the page, each
// announced in the conversation; the list shows them, each downloads with the same bytes,
// test03 may not delete test02's share (the server refuses), the uploader deletes one and
// the owner another.
TEST_F(GroupWindow, SharedFilesGoUpDownloadAndAreDeletedByTheirUploaderOrAManager)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->resize(900, 600);
    form->show();
    QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
    ASSERT_TRUE(form->btnShareFiles->Down());
    const QDir home(Home.Path());
    std::map<QString, QByteArray> sent;
    for (const char *name : {"会议纪要.txt", "截图.png", "数据.bin"}) {
        QByteArray bytes;
        for (int i = 0; i < 200000 + int(sent.size()) * 1000; ++i)
            bytes.append(char((i * 31 + int(sent.size())) % 253));
        if (QString::fromUtf8(name).endsWith(u".png")) {
            QImage picture(64, 48, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            ASSERT_TRUE(picture.save(home.filePath(QString::fromUtf8(name))));
            QFile file(home.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            bytes = file.readAll();
        } else {
            QFile file(home.filePath(QString::fromUtf8(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        sent[QString::fromUtf8(name)] = bytes;
    }
    const int mark = Third.Mark();
    for (const auto &[name, bytes] : sent) {
        const QString path = home.filePath(name);
        TChatInput::ChooseFiles() = [path](QWidget *, const QString &, int) {
            return QStringList{path};
        };
        form->UploadShareFileFromDialog();
    }
    TChatInput::ChooseFiles() = {};
    // Each share is announced once it is up.
    ASSERT_TRUE(Until(
        [&] { return Third.Pushes(QStringLiteral("ReceivedGroupMessage"), mark).size() >= 3; },
        30s));
    // The user's own copies, written while the files went up, are whole by then.
    QList<QByteArray> copies;
    const QDir own(Client->CurrentUser()->GetUserPath_ShareFiles());
    for (const QFileInfo &info : own.entryInfoList(QDir::Files)) {
        QFile copy(info.filePath());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        copies << copy.readAll();
    }
    for (const auto &[name, bytes] : sent)
        EXPECT_TRUE(copies.contains(bytes)) << qPrintable(name);
    form->RefreshShareFileList();
    ASSERT_TRUE(Until([&] { return form->ShareFileNames().size() >= 3; }));
    Shot(form, QStringLiteral("sharefiles-light"));

    // Each downloads from its row's "下载" with the same bytes.
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    // A share by its extension (a picture is shared under its code name).
    const auto zoneOf = [&](const QString &ASuffix) -> TZone * {
        TZoneList *list = form->ShareViews[0]->LockZoneList();
        TZone *found = nullptr;
        for (int i = 0; i < list->Count(); ++i) {
            const auto *item = static_cast<const TShareFileItem *>(list->Items(i)->Data);
            if (item->FileNameOrDir.endsWith(u'.' + ASuffix))
                found = list->Items(i);
        }
        form->ShareViews[0]->UnLockZoneList();
        return found;
    };
    for (const auto &[name, bytes] : sent) {
        TZone *zone = zoneOf(QFileInfo(name).suffix());
        ASSERT_TRUE(zone) << qPrintable(name);
        const QString sid = static_cast<const TShareFileItem *>(zone->Data)->SID;
        form->ShareRowClick(0, zone, 0);
        std::shared_ptr<TShareDownloadItem> done;
        ASSERT_TRUE(Until(
            [&] {
                for (const auto &item : files->ShareFilesDownloadList()->Items()) {
                    if (item->SID == sid && (item->TransmitCompleted || item->TransmitError))
                        done = item;
                }
                return done != nullptr;
            },
            30s));
        ASSERT_TRUE(done->TransmitCompleted) << qPrintable(name);
        QFile down(done->TargetPath);
        ASSERT_TRUE(down.open(QIODevice::ReadOnly)) << qPrintable(done->TargetPath);
        EXPECT_EQ(QCryptographicHash::hash(down.readAll(), QCryptographicHash::Sha256),
                  QCryptographicHash::hash(bytes, QCryptographicHash::Sha256))
            << qPrintable(name);
    }

    // test03 is neither the uploader nor a manager: the server refuses his delete.
    const QString firstSid = static_cast<const TShareFileItem *>(zoneOf("txt")->Data)->SID;
    EXPECT_NE(
        Third.Code(MakeDocument(
            "GroupShareFiles.RemoveGroupShareFile",
            [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                TBitDocument::CreateNode<TBitNode_String>(root, "sid")->SetValue(firstSid);
            })),
        0);
    // The uploader deletes his document after a yes.
    WhileModal([](TRyBoxForm &ABox) { ABox.SetModalResult(mrYes); });
    form->ShareRowClick(0, zoneOf("txt"), 2);
    ASSERT_TRUE(Until([&] { return !zoneOf("txt"); }));
    // The owner deletes the picture.
    const QString pictureSid = static_cast<const TShareFileItem *>(zoneOf("png")->Data)->SID;
    EXPECT_EQ(
        Owner.Code(MakeDocument(
            "GroupShareFiles.RemoveGroupShareFile",
            [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                TBitDocument::CreateNode<TBitNode_String>(root, "sid")->SetValue(pictureSid);
            })),
        0);
    form->RefreshShareFileList();
    ASSERT_TRUE(Until([&] { return !zoneOf("png") && zoneOf("bin"); }));

    // A live switch to the dark theme reaches the conversation page as well: its empty
    // bottom and its left edge take the dark style's paper.
    LoadLook(QStringLiteral("dark"));
    const QRgb paper = CurrentPalette().Paper.rgb();
    const auto pageBackground = [&] {
        const QImage page = PageFrame(form->ChatBox);
        if (page.isNull())
            return QList<QRgb>();
        const qreal scale = page.width() / qreal(form->ChatBox->width());
        const int bottom = int((form->ChatBox->height() - 12) * scale);
        return QList<QRgb>{page.pixel(int(4 * scale), bottom) | 0xFF000000u,
                           page.pixel(page.width() / 2, bottom) | 0xFF000000u};
    };
    EXPECT_TRUE(Until(
        [&] {
            return pageBackground() == QList<QRgb>{paper, paper};
        },
        10s))
        << QColor(pageBackground().value(0)).name().toStdString();
    Shot(form, QStringLiteral("sharefiles-dark"));
    LoadLook(QStringLiteral("light"));
}

// The user's share of a conversation's file is listed, questioned and proposed for saving under
// the file's own name, never the stored name with its GUID. Once test01 (the owner) deleted it,
// the stale row's 下载 ends on the download page saying so, with only 移除 left, which takes
// the row away.
TEST_F(GroupWindow, ASharedFileGoneFromTheServerEndsItsDownloadRowSayingWhy)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->resize(900, 600);
    form->show();
    ASSERT_TRUE(PutUpShare(form, QStringLiteral("日程.txt"), 40000, 'r'));
    TRyZoneView *list = form->ShareViews[0];
    TZone *zone = list->LockZoneList()->Items(0);
    list->UnLockZoneList();
    const auto *share = static_cast<const TShareFileItem *>(zone->Data);
    const QRect shareRow = ShownFirstRow(list);
    ASSERT_TRUE(share->FileNameOrDir.startsWith(QStringLiteral("日程-{")))
        << qPrintable(share->FileNameOrDir);
    const QString sid = share->SID;
    // The pointer goes to the link first (its events run), then the click.
    const auto clickShareLink = [&](int AFromRight, const std::function<void()> &ABeforeClick) {
        const QPoint at(shareRow.left() + shareRow.width() - AFromRight, shareRow.top() + 38);
        QTest::mouseMove(list, at);
        if (ABeforeClick)
            ABeforeClick();
        QTest::mouseClick(list, Qt::LeftButton, {}, at);
    };

    // 另存为 proposes the file's own name; a cancelled choice queues nothing.
    QString proposed;
    const TfrmTeamChat::TChooseSaveTarget savedChoose = TfrmTeamChat::ChooseSaveTarget();
    TfrmTeamChat::ChooseSaveTarget() = [&](QWidget *, const QString &AName, bool) {
        proposed = AName;
        return QString();
    };
    clickShareLink(60, {});
    TfrmTeamChat::ChooseSaveTarget() = savedChoose;
    EXPECT_EQ(proposed, QStringLiteral("日程.txt"));
    // 删除 asks about the same name; No keeps the share.
    QString question;
    clickShareLink(18, [&] {
        WhileModal([&](TRyBoxForm &ABox) {
            question = static_cast<TfrmMessageBox &>(ABox).Text();
            ABox.SetModalResult(mrNo);
        });
    });
    EXPECT_EQ(question, QStringLiteral("是否删除共享文件\"日程.txt\"？"));
    EXPECT_EQ(form->ShareFileNames().size(), 1);

    // test01 deletes the share; this window's list still shows it.
    EXPECT_EQ(
        Owner.Code(MakeDocument(
            "GroupShareFiles.RemoveGroupShareFile",
            [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")->SetValue(group102);
                TBitDocument::CreateNode<TBitNode_String>(root, "sid")->SetValue(sid);
            })),
        0);
    clickShareLink(96, {}); // 下载
    EXPECT_EQ(form->pgctrlShareFiles->ActivePageIndex(), 2);
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    std::shared_ptr<TShareDownloadItem> gone;
    ASSERT_TRUE(Until([&] {
        for (const auto &item : files->ShareFilesDownloadList()->Items()) {
            if (item->SID == sid && item->HasDelete)
                gone = item;
        }
        return gone != nullptr;
    }));
    EXPECT_FALSE(gone->TransmitCompleted || gone->TransmitError);

    // On screen: the row no longer shows a running transfer (its progress is drawn in the
    // online colour) but the words of the gone share.
    TRyZoneView *downloads = form->ShareViews[2];
    QApplication::processEvents();
    const QRect row = downloads->LockZoneList()->Items(0)->DisplayRect();
    downloads->UnLockZoneList();
    const QImage shown = downloads->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    const QColor progress = CurrentPalette().Online;
    int progressPixels = 0;
    for (int y = int((row.top() + 30) * ratio); y < int((row.top() + 52) * ratio); ++y)
        for (int x = int((row.left() + 56) * ratio); x < int((row.right() - 40) * ratio); ++x)
            progressPixels += QColor(shown.pixel(x, y)) == progress;
    EXPECT_EQ(progressPixels, 0);
    Shot(form, QStringLiteral("sharedownload-gone"));
    const QPoint remove(row.left() + row.width() - 18, row.top() + 38);
    QTest::mouseMove(downloads, remove);
    QTest::mouseClick(downloads, Qt::LeftButton, {}, remove);
    EXPECT_EQ(downloads->LockZoneList()->Count(), 0);
    downloads->UnLockZoneList();
    EXPECT_TRUE(Until([&] {
        const auto items = files->ShareFilesDownloadList()->Items();
        return std::none_of(items.begin(), items.end(),
                            [&](const auto &AItem) { return AItem->SID == sid; });
    }));
}

// 另存为 is a download of its own to the place the person chose: over a file the save dialog
// asked about, that file gives way once the download is whole; to a new path nothing asks
// whether to download again. Each download row acts on its own download: 移除 on a finished
// one leaves another download of the same share running.
TEST_F(GroupWindow, SaveAsDownloadsWhereChosenAndEachDownloadRowActsOnItsOwnDownload)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->resize(900, 600);
    form->show();
    const QByteArray shared(3 << 20, 'q');
    ASSERT_TRUE(PutUpShare(form, QStringLiteral("报告.txt"), shared.size(), 'q'));
    TRyZoneView *list = form->ShareViews[0];
    const QRect shareRow = ShownFirstRow(list);
    const auto clickShareLink = [&](int AFromRight) {
        const QPoint at(shareRow.left() + shareRow.width() - AFromRight, shareRow.top() + 38);
        QTest::mouseMove(list, at);
        QTest::mouseClick(list, Qt::LeftButton, {}, at);
    };
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    // The download that writes AFile, once it has ended.
    const auto ended = [&](const QString &AFile) -> std::shared_ptr<TShareDownloadItem> {
        for (const auto &item : files->ShareFilesDownloadList()->Items()) {
            if (item->TargetPath == AFile
                && (item->TransmitCompleted || item->TransmitError || item->TransmitCanceled))
                return item;
        }
        return nullptr;
    };
    const auto read = [](const QString &AFile) {
        QFile file(AFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    TToldTexts told;
    const TfrmTeamChat::TChooseSaveTarget savedChoose = TfrmTeamChat::ChooseSaveTarget();
    const auto restore = qScopeGuard([&] { TfrmTeamChat::ChooseSaveTarget() = savedChoose; });
    QString chosen;
    TfrmTeamChat::ChooseSaveTarget() = [&](QWidget *, const QString &, bool) { return chosen; };

    // 下载 into the shared-files folder.
    clickShareLink(96);
    std::shared_ptr<TShareDownloadItem> first;
    ASSERT_TRUE(Until(
        [&] {
            const auto items = files->ShareFilesDownloadList()->Items();
            first = items.empty() ? nullptr : items.front();
            return first && first->TransmitCompleted;
        },
        30s));

    // 另存为 over a file there: its old bytes give way to the share's.
    const QDir home(Home.Path());
    const QString existing = home.filePath(QStringLiteral("已有的报告.txt"));
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the old report");
    }
    form->pgctrlShareFiles->SetActivePageIndex(0);
    chosen = existing;
    clickShareLink(60);
    EXPECT_EQ(form->pgctrlShareFiles->ActivePageIndex(), 2);
    ASSERT_TRUE(Until([&] { return ended(existing) != nullptr; }, 30s));
    EXPECT_TRUE(ended(existing)->TransmitCompleted);
    EXPECT_EQ(read(existing), shared);
    EXPECT_EQ(home.entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());

    // 另存为 to a new path: downloaded there, with no question.
    const QString fresh = home.filePath(QStringLiteral("新的报告.txt"));
    chosen = fresh;
    clickShareLink(60);
    ASSERT_TRUE(Until([&] { return ended(fresh) != nullptr; }, 30s));
    EXPECT_EQ(read(fresh), shared);
    EXPECT_EQ(told.Texts, QStringList());

    // A third download waits on a server that answers nothing; 移除 on the first one's
    // finished row takes that row alone, and the waiting download goes on once the server does.
    const QString third = home.filePath(QStringLiteral("第三份.txt"));
    chosen = third;
    Server.Pause();
    clickShareLink(60);
    TRyZoneView *downloads = form->ShareViews[2];
    TZone *firstRow = nullptr;
    ASSERT_TRUE(Until([&] {
        TZoneList *rows = downloads->LockZoneList();
        firstRow = nullptr;
        for (int i = 0; i < rows->Count(); ++i) {
            if (rows->Items(i)->Data == first.get())
                firstRow = rows->Items(i);
        }
        const int count = rows->Count();
        downloads->UnLockZoneList();
        return firstRow && count == 4;
    }));
    downloads->grab(); // painting lays the rows out
    const QRect row = firstRow->DisplayRect();
    const QPoint remove(row.left() + row.width() - 18, row.top() + 38);
    QTest::mouseMove(downloads, remove);
    QTest::mouseClick(downloads, Qt::LeftButton, {}, remove);
    Server.Resume();
    EXPECT_EQ(downloads->LockZoneList()->Count(), 3);
    downloads->UnLockZoneList();
    ASSERT_TRUE(Until([&] { return ended(third) != nullptr; }, 30s));
    EXPECT_TRUE(ended(third)->TransmitCompleted);
    EXPECT_FALSE(ended(third)->TransmitCanceled);
    EXPECT_EQ(read(third), shared);
}

// 消息记录 opened first, then 共享文件: each of the page's three lists fills the page, in the
// group's own window and in the combined window.
TEST_F(GroupWindow, TheSharedFileListsFillTheirPageAfterTheMessageRecord)
{
    for (const bool combined : {false, true}) {
        SCOPED_TRACE(combined ? "combined" : "own window");
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        TfrmTeamChat *form = Open(group102);
        ASSERT_TRUE(form);
        QWidget *window = form->window();
        window->show();
        QTest::mouseClick(form->btnChatLogs, Qt::LeftButton);
        ASSERT_EQ(form->pgctrlRight->ActivePage(), form->RightPages[TfrmTeamChat::rpChatLogs]);
        QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
        TRyTabSheet *page = form->RightPages[TfrmTeamChat::rpShareFiles];
        ASSERT_EQ(form->pgctrlRight->ActivePage(), page);
        const QRect inner = page->contentsRect();
        const QRect pageShown(page->mapTo(window, inner.topLeft()), inner.size());
        for (int list = 0; list < 3; ++list) {
            form->pgctrlShareFiles->SetActivePageIndex(list);
            QApplication::processEvents();
            TRyZoneView *view = form->ShareViews[list];
            ASSERT_TRUE(view->isVisible());
            const QRect shown(view->mapTo(window, QPoint()), view->size());
            EXPECT_LE(std::abs(shown.left() - pageShown.left()), 4) << list;
            EXPECT_LE(std::abs(shown.right() - pageShown.right()), 4) << list;
            EXPECT_LE(std::abs(shown.bottom() - pageShown.bottom()), 4) << list;
        }
        ShotWindow(form, combined ? QStringLiteral("sharefiles-after-logs-combined")
                                  : QStringLiteral("sharefiles-after-logs"));
        if (combined)
            ClosePageControlForms();
        else
            CloseAllGroupChatForms();
    }
}

// The 共享文件 page as it first opens on a group without shared files, on a desktop whose own
// font is smaller than the interface's: its four buttons lie whole inside the page, each as
// wide as its caption in the font it draws it with, and each empty list says it is empty
// rather than show a blank area.
TEST_F(GroupWindow, TheSharedFilesPageOpensWholeAndSaysWhatIsEmpty)
{
    const QFont desktop = QApplication::font();
    QFont small = desktop;
    small.setPixelSize(9);
    QApplication::setFont(small);
    const auto restore = qScopeGuard([&] { QApplication::setFont(desktop); });
  for (const bool combined : {false, true}) {
    SCOPED_TRACE(combined ? "combined" : "own window");
    Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
    QTest::mouseClick(form->btnShareFiles, Qt::LeftButton);
    TRyTabSheet *page = form->RightPages[TfrmTeamChat::rpShareFiles];
    ASSERT_EQ(form->pgctrlRight->ActivePage(), page);
    QApplication::processEvents();
    for (TRyButton *button : {form->btnRefreshShareFileList, form->btnUploadShareFiles,
                              form->btnUploadShareDirectory, form->btnOpenDownloadFilesPath}) {
        const QRect place(button->mapTo(page, QPoint()), button->size());
        EXPECT_TRUE(page->rect().contains(place))
            << qPrintable(button->Caption()) << " at " << place.x() << ".." << place.right()
            << " on a page of " << page->width();
        EXPECT_GE(button->width(), TSkinHelper::GetTextWidth(button->Caption(), button->Font()))
            << qPrintable(button->Caption());
    }
    // What a list shows besides its paper: the words of an empty one.
    const auto ink = [](TRyZoneView *AView) {
        const QImage image = AView->grab().toImage();
        const QColor paper = image.pixelColor(image.width() / 2, 4);
        int marked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 4; x < image.width() - 4; ++x)
                marked += ContrastRatio(image.pixelColor(x, y), paper) > 3;
        return marked;
    };
    for (int list = 0; list < 3; ++list) {
        SCOPED_TRACE(list);
        form->pgctrlShareFiles->SetActivePageIndex(list);
        TRyZoneView *view = form->ShareViews[list];
        EXPECT_TRUE(Until([&] { return ink(view) > 20; }, 10s)) << ink(view);
    }
    form->pgctrlShareFiles->SetActivePageIndex(0);
    ShotWindow(form, QStringLiteral("sharefiles-empty%1").arg(combined ? "-combined" : ""));
    if (combined)
        ClosePageControlForms();
    else
        CloseAllGroupChatForms();
  }
}

// A shared file whose bytes the server has lost by the time they are fetched: the download's
// row says that the share is gone from the server, not a bare code.
TEST_F(GroupWindow, ASharedFileLostOnTheServerFailsItsDownloadSayingWhy)
{
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(PutUpShare(form, QStringLiteral("预算.bin"), 600000, 'b'));
    // The share stays listed while its bytes are gone.
    QDir bytes(Home.FilePath(QStringLiteral("server.db.sharefiles")));
    ASSERT_TRUE(bytes.exists());
    ASSERT_TRUE(bytes.removeRecursively());

    TRyZoneView *list = form->ShareViews[0];
    const QRect shareRow = ShownFirstRow(list);
    const QPoint download(shareRow.left() + shareRow.width() - 96, shareRow.top() + 38);
    QTest::mouseMove(list, download);
    QTest::mouseClick(list, Qt::LeftButton, {}, download);
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    std::shared_ptr<TShareDownloadItem> failed;
    ASSERT_TRUE(Until([&] {
        for (const auto &item : files->ShareFilesDownloadList()->Items()) {
            if (item->TransmitError)
                failed = item;
        }
        return failed != nullptr;
    }));
    EXPECT_EQ(failed->ErrorText, QStringLiteral("服务端已删除此共享文件"));
    EXPECT_EQ(form->pgctrlShareFiles->ActivePageIndex(), 2);
    Shot(form, QStringLiteral("sharedownload-lost"));
}

// A shared file downloaded onto a disk that is full fails saying why, and its row offers 重试
// beside 移除; once room is made, 重试 downloads it again in the row's place, whole.
TEST_F(GroupWindow, ASharedDownloadOntoAFullDiskIsTriedAgainOnceThereIsRoom)
{
    const QString folder = Client->CurrentUser()->GetUserPath_ShareFiles();
    ASSERT_TRUE(QDir().mkpath(folder));
    TfrmTeamChat *form = Open(group102);
    ASSERT_TRUE(form);
    form->show();
    ASSERT_TRUE(PutUpShare(form, QStringLiteral("预算.bin"), 600000, 'b'));
    // The disk of its own comes over the folder the download writes to, after the upload.
    FullDisk disk(8 << 20, folder);
    if (!disk.Mounted())
        GTEST_SKIP() << "a small disk of its own needs the right to mount: "
                     << disk.Error().toStdString();
    disk.Fill();

    TRyZoneView *list = form->ShareViews[0];
    const QRect shareRow = ShownFirstRow(list);
    const QPoint download(shareRow.left() + shareRow.width() - 96, shareRow.top() + 38);
    QTest::mouseMove(list, download);
    QTest::mouseClick(list, Qt::LeftButton, {}, download);
    TTeamShareFiles *files = Client->GroupManager()->ShareFiles();
    std::shared_ptr<TShareDownloadItem> failed;
    ASSERT_TRUE(Until([&] {
        for (const auto &item : files->ShareFilesDownloadList()->Items()) {
            if (item->TransmitError)
                failed = item;
        }
        return failed != nullptr;
    }));
    EXPECT_EQ(failed->ErrorText, QStringLiteral("磁盘空间不足"));
    EXPECT_TRUE(failed->Retryable);
    Shot(form, QStringLiteral("sharedownload-full-disk"));

    disk.Free();
    TRyZoneView *downloads = form->ShareViews[2];
    const QRect row = ShownFirstRow(downloads);
    const QPoint retry(row.left() + row.width() - 57, row.top() + 38);
    QTest::mouseMove(downloads, retry);
    QTest::mouseClick(downloads, Qt::LeftButton, {}, retry);
    std::shared_ptr<TShareDownloadItem> again;
    ASSERT_TRUE(Until([&] {
        for (const auto &item : files->ShareFilesDownloadList()->Items()) {
            if (item->TransmitCompleted)
                again = item;
        }
        return again != nullptr;
    }));
    QFile fetched(again->TargetPath);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(fetched.readAll(), QByteArray(600000, 'b'));
    // The failed row gave its place to the new one.
    EXPECT_EQ(downloads->LockZoneList()->Count(), 1);
    downloads->UnLockZoneList();
}

// On a screen 800 pixels wide the widest right pages give way: the conversation keeps its
// least width, its tool bar's buttons and 关闭(C) whole, in its own window and in the combined
// window, and the window stays on the screen.
TEST_F(GroupWindow, OnANarrowScreenTheRightPageGivesWayToTheConversation)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area.width() > 1000)
        GTEST_SKIP() << "the screen is wide enough for every page";
    const WindowGeometry::TRules rules{{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox")}};
    for (const bool combined : {false, true}) {
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        TfrmTeamChat *form = Open(group102);
        ASSERT_TRUE(form);
        QWidget *window = form->window();
        window->show();
        for (QWidget *button :
             std::initializer_list<QWidget *>{form->btnShareFiles, form->btnChatLogs}) {
            const QString where = QStringLiteral("%1 %2").arg(
                combined ? "combined" : "own", button == form->btnChatLogs ? "logs" : "files");
            QTest::mouseClick(button, Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_LE(window->frameGeometry().width(), area.width()) << qPrintable(where);
            EXPECT_GE(form->ChatBox->width(), ChatLayout::MinChatBoxWidth) << qPrintable(where);
            EXPECT_TRUE(form->pgctrlRight->isVisible()) << qPrintable(where);
            // Every control shows whole and apart. The combined window's list of
            // conversations leaves the page less room than its own controls ask for at this
            // width: there the conversation's column is held whole, the page's inside is not.
            QStringList faults = WindowGeometry::Faults(window, rules);
            if (combined) {
                const QString page = WindowGeometry::NameOf(form->pgctrlRight, window) + u'/';
                faults.removeIf([&](const QString &AFault) { return AFault.startsWith(page); });
            }
            EXPECT_TRUE(faults.isEmpty()) << qPrintable(where + u'\n' + faults.join(u'\n'));
            const QRect bar = form->pnlToolBar->rect();
            for (QWidget *tool : form->pnlToolBar->findChildren<QWidget *>(
                     QString(), Qt::FindDirectChildrenOnly)) {
                if (tool->isVisibleTo(form)) {
                    EXPECT_TRUE(bar.contains(tool->geometry()))
                        << qPrintable(where + QStringLiteral(" ") + tool->objectName());
                }
            }
            const QRect close(form->btnClose->mapTo(window, QPoint()), form->btnClose->size());
            EXPECT_TRUE(window->rect().contains(close)) << qPrintable(where);
            ShotWindow(form, QStringLiteral("narrow-%1").arg(where).replace(u' ', u'-'));
        }
        if (combined)
            ClosePageControlForms();
        else
            CloseAllGroupChatForms();
    }
}

// Every right page of the group and the room window, in their own windows and in the combined
// window, at the size they open with and at their least size: every control shows whole and
// apart, and Alt+C closes them from the input box. The combined window with each one's widest
// page is shot in the dark look.
TEST_F(GroupWindow, EveryRightPageFitsItsWindowInBothModes)
{
    if (QGuiApplication::primaryScreen()->availableGeometry().width() < 1200)
        GTEST_SKIP() << "the screen is too narrow for the widest page";
    const WindowGeometry::TRules rules{{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox")}};
    for (const bool combined : {false, true}) {
        Client->Config()->ChatOptions()->SetShowCombineChatFrm(combined);
        if (combined)
            LoadLook(QStringLiteral("dark"));
        for (const bool room : {false, true}) {
            TfrmTeamChat *form = room ? Open(room201, true) : Open(group102);
            ASSERT_TRUE(form);
            QWidget *window = form->window();
            ASSERT_EQ(window == form, !combined);
            for (int page = TfrmTeamChat::rpMembers; page < TfrmTeamChat::rpCount; ++page) {
                form->ChangeRightActivePage(page);
                const QString where =
                    QStringLiteral("%1 %2 page %3")
                        .arg(combined ? "combined" : "own", room ? "room" : "group")
                        .arg(page);
                EXPECT_TRUE(WindowGeometry::Whole(window, rules)) << qPrintable(where);
                if (combined && page == TfrmTeamChat::rpShareFiles)
                    ShotWindow(form, room ? QStringLiteral("combined-room-files")
                                          : QStringLiteral("combined-group-files"));
                const QSize opened = window->size();
                window->resize(window->minimumSize());
                EXPECT_TRUE(WindowGeometry::Whole(window, rules))
                    << qPrintable(where + QStringLiteral(" at least size"));
                window->resize(opened);
                if (page == TfrmTeamChat::rpChatLogs)
                    form->CloseRightPage(page);
            }
            // Alt+C closes the conversation from its input box and writes nothing there.
            QPointer<TfrmTeamChat> watched = form;
            form->edtInputBox->setFocus();
            QTest::keyClick(form->edtInputBox, Qt::Key_C, Qt::AltModifier);
            EXPECT_EQ(form->edtInputBox->toPlainText(), QString());
            EXPECT_TRUE(Until([&] { return watched.isNull(); }, 5s));
            if (combined)
                ClosePageControlForms();
        }
    }
    LoadLook(QStringLiteral("light"));
}

TEST_F(GroupWindow, Shots)
{
    for (const QString &style : {QStringLiteral("light"), QStringLiteral("dark")}) {
        LoadLook(style);
        TfrmTeamChat *form = Open(group102);
        ASSERT_TRUE(form);
        form->move(40, 40);
        ASSERT_TRUE(Until([&] { return form->MemberIds().size() == 12 && form->NoticeShown(); }));
        const QString text = QStringLiteral("下午三点评审，%1").arg(style);
        OwnerSays(text);
        ASSERT_TRUE(Until([&] { return CountText(form, text) == 1; }));
        Shot(form, QStringLiteral("group-") + style);
        // The member menu over the list (a window of its own).
        form->PopupMembers(10003, form->zvMembers->mapToGlobal(QPoint(40, 40)));
        ASSERT_TRUE(form->pmMembers->PopupForm());
        EXPECT_TRUE(Until([&] { return form->pmMembers->PopupForm()->isVisible(); }, 5s));
        EXPECT_TRUE(form->pmMembers->PopupForm()->grab().save(
            QStringLiteral(TOLVA_BIN_DIR "/../shots/groups/member-menu-") + style
            + QStringLiteral(".png")));
        form->pmMembers->PopupForm()->close();
        CloseAllGroupChatForms();

        TfrmTeamChat *room = Open(room201, true);
        ASSERT_TRUE(room);
        room->move(40, 40);
        ASSERT_TRUE(Until([&] { return room->MemberIds().size() == 4 && room->NoticeShown(); }));
        Shot(room, QStringLiteral("room-") + style);
        CloseAllRoomChatForms();
    }
    LoadLook(QStringLiteral("light"));
}

} // namespace
