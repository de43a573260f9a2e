// Every request a person asks for, from the window, list, menu or toast that asks it, refused by
// the server, asked while signed out, and lost with the server frozen: the person is told in
// words, where they asked, and what they typed is still there. The rows come from each area's
// RequestRows_<Area>.cpp; every request the program's table marks as asked has a row.
#include "LoginTestKit.h"
#include "MainWindowTest.h"
#include "RequestRows.h"

#include "common/Until.h"
#include "conversations/ConversationForms.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "core/RefusalTexts.h"
#include "core/Request.h"
#include "core/RequestNames.h"
#include "shell/AutoConnect.h"
#include "shell/HintFrm.h"
#include "shell/ProgramStart.h"
#include "UI/MessageBox.h"
#include "UI/PopupForms.h"
#include "UI/RequestFailureBox.h"
#include "UI/ZoneView.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

enum class TMode { Refused, NotSent, Lost };

struct TCase {
    const TRequestRow *Row;
    TMode Mode;
};

std::vector<TCase> Cases()
{
    std::vector<TCase> cases;
    for (const TRequestRow &row : RequestRows())
        for (const TMode mode : {TMode::Refused, TMode::NotSent, TMode::Lost})
            if (mode != TMode::NotSent || !row.SignsInWhenSignedOut)
                cases.push_back({&row, mode});
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<TCase> &AInfo)
{
    static const char *const modes[] = {"refused", "not_sent", "lost"};
    QString name = AInfo.param.Row->Name;
    name.replace(u'.', u'_');
    return name.toStdString() + "_" + modes[int(AInfo.param.Mode)];
}

class RequestOutcomes : public MainWindowTestOf<::testing::TestWithParam<TCase>> {
protected:
    void SetUp() override
    {
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        // Every window the program has, as it registers them.
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
        // The reconnection is the test's to make.
        Form->tmAutoConnect->SetInterval(3600000);
        Scene = std::make_unique<TRequestScene>(
            TRequestScene{Server, *Session->Client, *Wizard, *Form, nullptr, QString()});
    }
    void TearDown() override
    {
        Boxes.reset();
        Server.Resume();
        CloseAllHintForms();
        MainWindowTestOf::TearDown();
    }

    bool FailNext(const QString &AName)
    {
        TBitDocument doc;
        doc.SetName(QStringLiteral("Test.FailRequests"));
        TBitDocument::CreateNode<TBitNode_String>(doc.Root(), QStringLiteral("name"))
            ->SetValue(AName);
        TBitDocument::CreateNode<TBitNode_Int32>(doc.Root(), QStringLiteral("count"))->SetValue(1);
        bool done = false;
        Session->Client->SendMainCmdData(doc).Then(
            [&](const TRequestResult &AResult) { done = AResult.Done(); });
        return Until([&] { return done; });
    }

    // What the person is told, waited for.
    QString Told(const TRequestRow &ARow)
    {
        QString text;
        (void)Until([&] {
            switch (ARow.Where) {
            case TRequestTold::Box:
                text = Boxes ? Boxes->Texts() : QString();
                break;
            case TRequestTold::Toast:
                text = ToastText();
                break;
            case TRequestTold::Own:
                text = ARow.Told(*Scene);
                break;
            }
            return !text.isEmpty();
        });
        return text;
    }

    QTemporaryDir Folder;
    TestServer Server{{"--demo", "--test-hooks", "--data", Folder.filePath("state.db")}};
    std::unique_ptr<TRequestScene> Scene;
    std::unique_ptr<TBoxWatch> Boxes;
};

// Whether a widget was held still at some moment while watched (a box greyed, a window with
// its pointer busy over its greyed controls): the moment can be shorter than a wait's step.
class THoldWatch : public QObject {
public:
    explicit THoldWatch(QWidget *AWidget) : FWidget(AWidget)
    {
        if (AWidget)
            AWidget->installEventFilter(this);
    }
    bool Seen() const { return FSeen; }

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (FWidget && IsHeldWhileWaiting(FWidget))
            FSeen = true;
        return QObject::eventFilter(AObject, AEvent);
    }

private:
    QPointer<QWidget> FWidget;
    bool FSeen = false;
};

TEST_P(RequestOutcomes, TheFailureIsToldInWordsWhereItWasAskedAndWhatWasTypedStays)
{
    const TRequestRow &row = *GetParam().Row;
    const TMode mode = GetParam().Mode;
    QString expected;
    switch (mode) {
    case TMode::Refused:
        ASSERT_TRUE(row.Refuse ? row.Refuse(*Scene) : FailNext(row.Name));
        expected = row.RefusedReason.isEmpty() ? RefusalText(row.Name, -2) : row.RefusedReason;
        break;
    case TMode::NotSent:
        expected = row.NotSentReason.isEmpty() ? RequestTexts::NotSignedIn() : row.NotSentReason;
        break;
    case TMode::Lost:
        expected = row.LostReason.isEmpty() ? RequestTexts::NoAnswer() : row.LostReason;
        break;
    }
    if (row.Open) {
        ASSERT_NO_FATAL_FAILURE(row.Open(*Scene));
    }
    if (mode == TMode::NotSent) {
        Server.Kill();
        ASSERT_TRUE(Until([&] { return !Session->Client->Logined(); }));
    } else if (mode == TMode::Lost) {
        Session->Client->Timings().RequestAnswerWait = 1s;
        Server.Pause();
    }
    // A row that says itself watches its own boxes: two watches would race for one box, and
    // the one that took it need not be the one the row reads.
    if (row.Where != TRequestTold::Own)
        Boxes = std::make_unique<TBoxWatch>();
    QPointer<QWidget> held = row.Held                         ? row.Held(*Scene)
                             : row.Where == TRequestTold::Box ? Scene->Window
                                                              : nullptr;
    THoldWatch hold(held);
    ASSERT_NO_FATAL_FAILURE(row.Ask(*Scene));
    const QString told = Told(row);
    EXPECT_TRUE(told.contains(expected.toHtmlEscaped()) || told.contains(expected))
        << "told: " << told.toStdString() << "\nexpected: " << expected.toStdString();
    if (row.Kept) {
        EXPECT_TRUE(row.Kept(*Scene)) << "what was typed is gone";
    }
    // What asked took no input while its answer was on its way, and takes it again after.
    if (held && mode != TMode::NotSent) {
        EXPECT_TRUE(hold.Seen()) << "it took input while the answer was on its way";
    }
    if (held && held->isVisible()) {
        EXPECT_TRUE(held->isEnabled() && !IsHeldWhileWaiting(held))
            << "it stays held after the outcome";
    }
    if (mode == TMode::Lost)
        Server.Resume();
    if (row.Close)
        row.Close(*Scene);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RequestOutcomes);
INSTANTIATE_TEST_SUITE_P(Rows, RequestOutcomes, ::testing::ValuesIn(Cases()), CaseName);

// The inventory: every request the program marks as asked by a person has its row.
TEST(RequestInventory, EveryAskedRequestHasARow)
{
    QStringList covered;
    for (const TRequestRow &row : RequestRows())
        covered << row.Name << row.AlsoCovers;
    QStringList missing;
    for (const TRequestName &name : RequestNames::All()) {
        if (name.Role == TRequestRole::Asked && !covered.contains(QLatin1String(name.Name)))
            missing << QLatin1String(name.Name);
    }
    EXPECT_TRUE(missing.isEmpty()) << "no row: " << missing.join(u' ').toStdString();
}

} // namespace
