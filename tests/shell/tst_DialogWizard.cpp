// The dialog wizard: operations hand their arguments to the routine their window unit
// registered; one with no routine does nothing and logs once; the room join operations do
// nothing at all; closing every window runs the close routines in a fixed order, and a
// routine that throws ends the sequence there with one log line and nothing for the user.
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatWindowCommands.h"
#include "platform/DebugOutput.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/ProgramStart.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using TClose = std::function<void()> TDialogRoutines::*;

struct TCloseStep {
    const char *Name;
    TClose Routine;
};

#define STEP(name)                                                                                \
    {                                                                                             \
#name, &TDialogRoutines::name                                                             \
    }

// The order in which every window is closed: notices and dialogs first, conversations
// after, the image viewers (the toolkit's own) between those and the last three.
const TCloseStep kCloseOrder[] = {
    STEP(CloseAboutForm),
    STEP(CloseLoginErrorForm),
    STEP(CloseAllHintForms),
    STEP(CloseAllGroupHintForms),
    STEP(CloseAllRoomHintForms),
    STEP(CloseAllRemindMeWhenLoginForms),
    STEP(CloseAllFileTransCompletedForms),
    STEP(CloseAllFileTransCancelOrRefuseForms),
    STEP(CloseUserProfileForm),
    STEP(CloseChangePasswordForm),
    STEP(CloseChangePwdProtectForm),
    STEP(CloseChangeFaceForm),
    STEP(CloseChangePhotoForm),
    STEP(CloseConfigForm),
    STEP(CloseDeviceForm),
    STEP(CloseNetworkForm),
    STEP(CloseChangeSkinForm),
    STEP(CloseMsgMngForm),
    STEP(CloseSysMsgMngForm),
    STEP(CloseFileTransMngForm),
    STEP(CloseKeepFileTransForm),
    STEP(CloseSearchForm),
    STEP(CloseAddGroupForm),
    STEP(CloseAllGroupMngForms),
    STEP(CloseAllChangeGroupOwnerForms),
    STEP(CloseAddRoomForm),
    STEP(CloseAllRoomMngForms),
    STEP(CloseAllChangeRoomOwnerForms),
    STEP(CloseAllViewContactForms),
    STEP(CloseAllViewGroupForms),
    STEP(CloseAllViewRoomForms),
    STEP(CloseAllViewWebAppForms),
    STEP(CloseAllWebAppSettingForms),
    STEP(CloseAllModifyWebAppForms),
    STEP(CloseAllAddContactForms),
    STEP(CloseAllJoinRequestForms),
    STEP(CloseAllJoinResponseForms),
    STEP(CloseAllJoinGroupForms),
    STEP(CloseAllJoinGroupRequestForms),
    STEP(CloseAllJoinGroupResponseForms),
    STEP(CloseAllChatForms),
    STEP(CloseAllGroupChatForms),
    STEP(CloseAllRoomChatForms),
    STEP(ClosePageControlForms),
    STEP(CloseMyDeviceForm),
    STEP(CloseAllWebVisitorChatForms),
    STEP(CloseAllWebAppBrowserForms),
    STEP(CloseAllViewAddrLstItemForms),
    STEP(CloseAllSMSChatForms),
    STEP(CloseAllMultiSendForms),
};

#undef STEP

// Collects what reaches the debugger output while it lives.
class LogCapture {
public:
    LogCapture() : FPrevious(SetDebugOutputSink([this](const QString &ALine) { Lines << ALine; }))
    {
    }
    ~LogCapture() { SetDebugOutputSink(FPrevious); }
    QStringList Lines;

private:
    DebugOutputSink FPrevious;
};

// What the recording close routines were called, in order.
QStringList &Calls()
{
    static QStringList calls;
    return calls;
}

// Every close routine records its name.
void RecordInto(TDialogWizard &AWizard)
{
    Calls().clear();
    for (const TCloseStep &step : kCloseOrder) {
        const QString name = QString::fromLatin1(step.Name);
        AWizard.Routines.*step.Routine = [name] { Calls() << name; };
    }
}

QStringList Names(int ACount = int(std::size(kCloseOrder)))
{
    QStringList names;
    for (int i = 0; i < ACount; ++i)
        names << QString::fromLatin1(kCloseOrder[i].Name);
    return names;
}

} // namespace

TEST(DialogWizard, CloseAllFormsClosesEveryWindowInItsOrder)
{
    TDialogWizard wizard;
    RecordInto(wizard);
    LogCapture log;
    wizard.CloseAllForms();
    EXPECT_EQ(Calls(), Names());
    EXPECT_TRUE(log.Lines.isEmpty()) << qPrintable(log.Lines.join(u'\n'));
}

TEST(DialogWizard, AThrowingRoutineEndsTheSequenceWithOneLogLine)
{
    TDialogWizard wizard;
    RecordInto(wizard);
    wizard.Routines.CloseConfigForm = [] {
        Calls() << QStringLiteral("CloseConfigForm");
        throw std::runtime_error("the settings window is stuck");
    };
    LogCapture log;
    EXPECT_NO_THROW(wizard.CloseAllForms());
    EXPECT_EQ(Calls(), Names(14));
    ASSERT_EQ(log.Lines.size(), 1);
    const QString &line = log.Lines.first();
    EXPECT_TRUE(line.contains(u"the settings window is stuck")) << qPrintable(line);
    EXPECT_TRUE(line.contains(u"[modulename]:Main.bpl")) << qPrintable(line);
    EXPECT_TRUE(line.contains(u"[unitname]:DialogWizard")) << qPrintable(line);
    EXPECT_TRUE(line.contains(u"[position]:TDialogWizard.CloseAllForms")) << qPrintable(line);
}

TEST(DialogWizard, AMissingWindowDoesNothingAndIsLoggedOnce)
{
    TDialogWizard wizard;
    LogCapture log;
    // A fresh program: no window unit registered anything. Twice over, each operation
    // is logged the first time only.
    wizard.CloseAllForms();
    const qsizetype first = log.Lines.size();
    EXPECT_EQ(first, qsizetype(std::size(kCloseOrder)));
    wizard.CloseAllForms();
    EXPECT_EQ(log.Lines.size(), first);
    EXPECT_EQ(log.Lines.filter(QStringLiteral("CloseNetworkForm")).size(), 1);
    EXPECT_TRUE(log.Lines.first().contains(u"[modulename]:Main.bpl"))
        << qPrintable(log.Lines.first());

    wizard.OpenNetworkForm();
    wizard.OpenNetworkForm();
    EXPECT_EQ(log.Lines.filter(QStringLiteral("OpenNetworkForm")).size(), 1);
    EXPECT_EQ(wizard.FindChatForm(10001), nullptr);
    EXPECT_TRUE(
        wizard.MakeHintFormHtml_State_OK(QStringLiteral("a"), QStringLiteral("b")).isEmpty());
}

TEST(DialogWizard, TheRoomJoinOperationsDoNothingAtAll)
{
    TDialogWizard wizard;
    LogCapture log;
    wizard.OpenJoinRoomRequestForm(5, 10002, QStringLiteral("让我进去"));
    wizard.OpenJoinRoomResponseForm(5, 10002, QStringLiteral("好"), true);
    wizard.CloseAllJoinRoomForms();
    wizard.CloseAllJoinRoomRequestForms();
    wizard.CloseAllJoinRoomResponseForms();
    EXPECT_TRUE(log.Lines.isEmpty()) << qPrintable(log.Lines.join(u'\n'));
}

TEST(DialogWizard, OperationsHandTheirArgumentsOnAndReturnTheResult)
{
    TDialogWizard wizard;
    QList<int> search;
    wizard.Routines.OpenSearchForm = [&](int APage, int ADest) { search = {APage, ADest}; };
    auto *chat = reinterpret_cast<TfrmChat *>(0x1000);
    wizard.Routines.FindChatForm = [&](int AUserId) { return AUserId == 10002 ? chat : nullptr; };
    QString hint;
    wizard.Routines.OpenMultiSendForm =
        [&](const QString &ACaption, const QString &, const QString &AUserIds, const QString &,
            const QString &AMode) { hint = ACaption + u'|' + AUserIds + u'|' + AMode; };
    wizard.OpenSearchForm(2, 77);
    EXPECT_EQ(search, (QList<int>{2, 77}));
    EXPECT_EQ(wizard.FindChatForm(10002), chat);
    EXPECT_EQ(wizard.FindChatForm(10003), nullptr);
    wizard.OpenMultiSendForm(QStringLiteral("群发"), QString(), QStringLiteral("1,2"), QString(),
                             QStringLiteral("im"));
    EXPECT_EQ(hint, u"群发|1,2|im");
    // A routine's own failure is its caller's: only the sequence of closes guards.
    wizard.Routines.OpenAboutForm = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(wizard.OpenAboutForm(), std::runtime_error);
}

// The contacts list's double-click and every "open the conversation" reach the chat window,
// and what the window opens reaches the wizard.
TEST(DialogWizard, TheChatWindowIsRegistered)
{
    TDialogWizard wizard;
    RegisterChatForms(wizard);
    EXPECT_TRUE(wizard.Routines.OpenChatForm);
    EXPECT_TRUE(wizard.Routines.FindChatForm);
    EXPECT_TRUE(wizard.Routines.CloseAllChatForms);
    EXPECT_TRUE(ChatWindowCommands().OpenViewContactForm);
    EXPECT_TRUE(ChatWindowCommands().OpenAddRoomForm);
    // Without a session nobody is known: opening does nothing.
    wizard.OpenChatForm(10002, false);
    EXPECT_EQ(wizard.FindChatForm(10002), nullptr);
    EXPECT_TRUE(ChatForms().isEmpty());
    ChatWindowCommands() = TChatWindowCommands();
}
