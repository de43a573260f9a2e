// The web-visitor, SMS and multi-send windows against the stand-in server: a visitor's page
// made of HTTP requests, the SMS gateway's test hooks, and raw protocol clients as the people
// a multi-send reaches. Each window is worked through its controls, as a user would.
#include "ConversationTestKit.h"

#include "../UI/WhileModal.h"

#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/RequestOutcome.h"
#include "common/SignIn.h"
#include "common/TestServer.h"
#include "common/Until.h"
#include "common/VisitorPage.h"
#include "common/WindowGeometry.h"

#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/PopupMenu.h"
#include "UI/RichEdit.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatwindows/ChatLogPager.h"
#include "chatwindows/ChatViewMenu.h"
#include "common/ViewScript.h"
#include "conversations/ConversationForms.h"
#include "conversations/MultiSendFrm.h"
#include "conversations/SMSChatFrm.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/BindingEvents.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/Notices.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/RowReader.h"
#include "directory/WebVisitors.h"
#include "listviews/ListCommands.h"
#include "listviews/ZVS_WebVisitors.h"
#include "messaging/Chat.h"
#include "messaging/Database.h"
#include "messaging/MessagingNotices.h"
#include "peer/FileTrans.h"

#include <QFile>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPointer>
#include <QQuickWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QWebEnginePage>

using namespace std::chrono_literals;

namespace {

// Counts by selector, not with getElementById, which stops at the first match. Two hints with the
// same id therefore give 2, and the tests can tell "shown once" from "shown twice".
int OfflineHints(TRyDcefChatBox *AView)
{
    return Evaluate(AView, QStringLiteral("document.querySelectorAll('#OfflineHint').length"))
        .toInt();
}

// The window as a person sees it, each view's page drawn where the view is.
void WindowShot(QWidget *AForm, const QList<TRyDcefChatBox *> &AViews, const QString &AName)
{
    // The form's own drawing is the background. Pages are painted over it below, each from the
    // framebuffer of its view's QQuickWidget.
    QImage image = AForm->grab().toImage();
    QPainter painter(&image);
    for (TRyDcefChatBox *view : AViews) {
        // A view without a surface, or one that is hidden, is skipped. Callers may therefore pass
        // the log view without checking that its page is open.
        auto *surface = view->findChild<QQuickWidget *>();
        if (!surface || !view->isVisible())
            continue;
        QImage page;
        // A page counts as settled when two grabs in a row are equal. The first poll can't
        // succeed, because a frame that isn't null differs from the empty image it is compared
        // with. The result of Until is not checked: a page still changing after 5 seconds is drawn
        // as last grabbed, which is good enough for a picture.
        Until(
            [&] {
                const QImage next = surface->grabFramebuffer();
                const bool still = !next.isNull() && next == page;
                page = next;
                return still;
            },
            5s);
        // The view may sit deep inside the form, so its corner is mapped to form coordinates.
        // Giving a target rectangle scales the frame to the view's size, whatever pixel size the
        // framebuffer has.
        painter.drawImage(QRect(view->mapTo(AForm, QPoint()), view->size()), page);
    }
    // The painter would otherwise live to the end of the function. It is ended here so that
    // drawing is finished before the image is saved.
    painter.end();
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations");
    QDir().mkpath(folder);
    // An expectation, not an assertion: a picture that can't be written fails the test but lets
    // the remaining steps run.
    EXPECT_TRUE(image.save(QDir(folder).filePath(AName + QStringLiteral(".png"))));
}

// The fixture of the window tests. GoogleTest builds a new object for each test, so home folder,
// server, hook connection and client start afresh every time, while the dialog wizard and the list
// commands are shared by the whole suite. A test signs in, opens windows through the same
// functions the program uses, and may stop at any failed assertion. TearDown therefore has to cope
// with every stage a test can have reached.
class VisitorSmsWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set up once for the suite. The global DialogWizard points at the object this class owns,
        // and the conversation forms are registered with it before a test opens one.
        Wizard = new TDialogWizard();
        DialogWizard = Wizard;
        RegisterConversationForms(*Wizard);
        // The visitor list opens and closes its windows through these two commands. BeginVisit
        // waits for a window that appears this way, so it would time out if they weren't set.
        ListCommands().OpenWebVisitorChatForm = OpenWebVisitorChatForm;
        ListCommands().CloseWebVisitorChatForm = CloseWebVisitorChatForm;
    }
    static void TearDownTestSuite()
    {
        // Undone in reverse: the commands go back to their defaults and the global pointer is
        // cleared before the wizard is deleted, so that neither is left referring to something
        // that is gone.
        ListCommands() = TListCommands();
        DialogWizard = nullptr;
        delete Wizard;
    }

    void SetUp() override
    {
        // A failed assertion in SetUp skips the test body but not TearDown, which then runs
        // without a client.
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server.Started());
        ASSERT_TRUE(Hooks.Connected());
    }

    void TearDown() override
    {
        // Windows are closed first, while the visitor list and the client still exist. The list
        // goes next and the client last. A test that ended early leaves its windows to these
        // calls.
        CloseAllWebVisitorChatForms();
        CloseAllSMSChatForms();
        CloseAllMultiSendForms();
        Visitors.reset();
        SignOut();
    }

    // May be called several times in one test, to change the user or to act as a restart of the
    // client. The home folder and the server stay the same, so stored data is found again. The old
    // client is destroyed, and with it whatever it owned, so the tests close their windows before
    // they call this a second time.
    bool SignIn(const QString &AName)
    {
        // Needed before the assignment: make_unique builds the new client before the old one is
        // released, so without this call both would exist for a moment.
        SignOut();
        Client = std::make_unique<TGlobalClient>();
        PointAtServer(*Client, Server.Port());
        return SignInAs(*Client, AName);
    }

    // test01 signed in with the visitor list, and the window that list opens for a visit
    // begun on APage; null when either fails.
    TfrmWebVisitorChat *BeginVisit(VisitorPage &APage)
    {
        // Failures are returned as null because the fatal ASSERT macros work only in functions
        // that return void. The caller asserts on the result.
        if (!SignIn(QStringLiteral("test01")))
            return nullptr;
        // The list has to exist before the visit begins, since it is what opens the window.
        Visitors = std::make_unique<TZVS_WebVisitors>(nullptr);
        TfrmWebVisitorChat *form = nullptr;
        // The condition stores the window it finds, so form holds the result of the last poll. The
        // short circuit keeps the wait from starting when Begin fails.
        if (!APage.Begin()
            || !Until([&] { return (form = FindWebVisitorChatForm(APage.Id)) != nullptr; }))
            return nullptr;
        return form;
    }

    // Does nothing without a client, so SignIn can call it first thing and TearDown can call it
    // after a failed SetUp. Tests that need the client object to survive call Client->Logout()
    // themselves instead.
    void SignOut()
    {
        if (!Client)
            return;
        Client->Logout();
        Client.reset();
    }

    // Sets the SMS allowance of an account on the server. As the tests use it, a total of -1 turns
    // SMS off and a day limit of 0 refuses nothing: a total of 10 with a day limit of 0 lets SMS
    // through. A missing reply and an error code both give false.
    bool SetSMSLimit(const QString &AUser, qint32 ATotal, qint32 ADayLimit)
    {
        const auto reply = Hooks.Request("Test.SetSMSLimit", [&](TBitNode *ARoot) {
            TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue(AUser);
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smstotal")->SetValue(ATotal);
            TBitDocument::CreateNode<TBitNode_Int32>(ARoot, "smsdaylimit")->SetValue(ADayLimit);
        });
        return reply && reply->GetInt32(u"errorcode") == 0;
    }

    // Finds an address list entry of the signed-in user by its name. The result is null while the
    // entry isn't there, so a test that has just added one waits for it before using the pointer.
    // The pointer belongs to the current client and must not be kept across SignIn.
    TAddrLstNode_Item *Entry(const QString &AName)
    {
        return Client->AddressListManager()->FindItemByActualName(AName, 0);
    }

    // Static because the suite's set-up and tear-down run without a fixture object.
    static inline TDialogWizard *Wizard = nullptr;
    // The order of the members matters. They are built from top to bottom, and Hooks needs the
    // port of a Server that already exists. They are destroyed from bottom to top, so the list and
    // the client go before the server they talk to, and the home folder goes last.
    FreshHome Home;
    TestServer Server{{QStringLiteral("--demo"), QStringLiteral("--test-hooks")}};
    HookConnection Hooks{Server.Port()};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<TZVS_WebVisitors> Visitors;
};

// Runs the click and returns the sentence of the warning box it shows (answered with OK).
QString BoxTextOf(const std::function<void()> &AClick)
{
    QString text;
    // Has to be in place before the click, because a modal box holds AClick until somebody answers
    // it. If no box opens, or the modal window is of another type, the text stays empty and the
    // caller's comparison with a sentence fails.
    WhenModal([&](QWidget *AModal) {
        if (auto *box = qobject_cast<TfrmMessageBox *>(AModal)) {
            text = box->Text();
            box->SetModalResult(mrOK);
        }
    });
    AClick();
    return text;
}

} // namespace

// ---- the web visitor ------------------------------------------------------------------------

TEST_F(VisitorSmsWindows, AVisitorChatsThroughTheWindowTheVisitorListOpens)
{
    // The visitor's page speaks HTTP on a port of its own, apart from Server.Port(), which the
    // clients use.
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    TfrmWebVisitorChat *form = BeginVisit(page);
    ASSERT_TRUE(form);
    ASSERT_TRUE(Until([&] { return form->PageReady(); }, 30s));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("访客%1").arg(page.Id));
    // A fixed count of the window's subscriptions. Adding one to the window or dropping one makes
    // this line fail, and the number has to follow.
    EXPECT_EQ(form->SubscriptionCount(), 12);

    // The visitor's markup stays text: the page never runs it.
    const QString script = QStringLiteral("<script>window.pwned=1</script><b>粗</b>价格？");
    // One message with three kinds of content: a script that would leave a trace if it ran, a tag
    // that would become an element, and plain text.
    ASSERT_EQ(page.Send(script), 200);
    ASSERT_TRUE(Until([&] { return PageTexts(form->ChatBox).contains(script); }));
    EXPECT_FALSE(Evaluate(form->ChatBox, QStringLiteral("window.pwned === 1")).toBool());
    // The second half of the proof. A script put in through innerHTML wouldn't run anyway, so its
    // silence alone says little. If the page had parsed the markup, there would be one b element
    // here.
    EXPECT_EQ(Evaluate(form->ChatBox, QStringLiteral("document.querySelectorAll("
                                                     "'.content_text b').length"))
                  .toInt(),
              0);
    // The two counters are named from the visitor's side: a message the visitor writes raises
    // lblSendMsgs, and the answer typed in this window raises lblRecvMsgs further down.
    EXPECT_EQ(form->lblSendMsgs->Caption(), QStringLiteral("1"));
    // Opening it again only raises it.
    OpenWebVisitorChatForm(page.Id);
    // The same pointer means that no second window was made for the visitor.
    EXPECT_EQ(FindWebVisitorChatForm(page.Id), form);

    // The answer reaches the visitor's page.
    Type(form->edtInputBox, QStringLiteral("您好，请稍等"));
    form->btnSend->Click();
    // The visitor's page lists an answer with "staff:" in front, so this also shows which side it
    // was credited to.
    ASSERT_TRUE(
        Until([&] { return page.Messages().contains(QStringLiteral("staff:您好，请稍等")); }));
    EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
    EXPECT_EQ(form->lblRecvMsgs->Caption(), QStringLiteral("1"));
    WindowShot(form, {form->ChatBox}, QStringLiteral("visitor"));

    // A right click in the page opens the view's menu: copy, select all and clear, and no
    // file items even over a picture that exists.
    TChatViewMenu *menu = form->ViewMenu(form->ChatBox);
    // Calls the page's own handler instead of sending a mouse event. The trailing true gives the
    // evaluation a plain value to return.
    Evaluate(form->ChatBox, QStringLiteral("meunclick(); true"));
    // Two waits, because the popup form doesn't exist until the menu opens. The second condition
    // dereferences the pointer that the first has shown to be set.
    ASSERT_TRUE(Until([&] { return menu->Menu()->PopupForm() != nullptr; }, 10s));
    ASSERT_TRUE(Until([&] { return menu->Menu()->PopupForm()->isVisible(); }, 5s));
    EXPECT_TRUE(menu->Menu()->PopupForm()->grab().save(
        QStringLiteral(TOLVA_BIN_DIR "/../shots/conversations/visitor-menu.png")));
    // Closed before Prepare is called directly, so the checks below concern the prepared items and
    // not an open menu.
    menu->Menu()->PopupForm()->close();
    QTemporaryDir files;
    const QString png = files.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(png));
    menu->Prepare(png);
    EXPECT_TRUE(menu->acCopy->isVisible() && menu->acSelectAll->isVisible()
                && menu->acClear->isVisible());
    EXPECT_FALSE(menu->acSaveAs->isVisible() || menu->acAddEmotion->isVisible()
                 || menu->acViewImage->isVisible() || menu->miIsImage_Line->isVisible());
    // In the log view the clear action doesn't exist at all, which is stricter than being hidden.
    // Code that handles both menus has to test for null.
    EXPECT_EQ(form->ViewMenu(form->ChatBox_ChatLogs)->acClear, nullptr);

    // The end of the visit shows the hint once, even told twice; a new visit takes it away.
    ASSERT_TRUE(page.Leave());
    ASSERT_TRUE(Until([&] { return OfflineHints(form->ChatBox) == 1; }));
    TWebVisitor *visitor = Client->WebVisitorManager()->FindWebVisitor(page.Id);
    // Leave has already brought one end notice. This one is a repeat fired by hand: a window that
    // added a hint for each notice would now show 2.
    OnEndWebVisitorSession.Fire(visitor);
    EXPECT_EQ(OfflineHints(form->ChatBox), 1);
    EXPECT_TRUE(form->imgboxFace->Grayed());
    // The same page begins again, so the window that is already open has to return to its online
    // state: hint gone, face in colour.
    ASSERT_TRUE(page.Begin());
    ASSERT_TRUE(Until([&] { return OfflineHints(form->ChatBox) == 0; }));
    EXPECT_FALSE(form->imgboxFace->Grayed());
}

// A message that comes while the window's page is still loading shows once: the recent
// messages the page then asks for hold it too. It stays once after the visitor leaves.
TEST_F(VisitorSmsWindows, AMessageWhileThePageLoadsShowsOnce)
{
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    // Heard from before the window exists: its page may load and ask at once.
    bool recent = false;
    // Without this flag the test could count too early. One copy on the page proves nothing while
    // the recent messages, which may bring the second, are still on their way.
    auto arrived = OnAfterGetRecentWebVisitorMessages.Subscribe([&](qint32) { recent = true; });
    TfrmWebVisitorChat *form = BeginVisit(page);
    ASSERT_TRUE(form);
    const QString text = QStringLiteral("页面还没好时的问题");
    // Sent without waiting for PageReady, which is the point of the test: a wait here would remove
    // the case it is about.
    ASSERT_EQ(page.Send(text), 200);
    ASSERT_TRUE(Until([&] { return form->PageReady() && recent; }, 30s));
    const auto copies = [&] { return int(PageTexts(form->ChatBox).count(text)); };
    // Waits for at least one copy and then checks for exactly one. A doubled message is thus
    // reported as 2 instead of as a timeout.
    ASSERT_TRUE(Until([&] { return copies() > 0; }));
    EXPECT_EQ(copies(), 1);
    ASSERT_TRUE(page.Leave());
    ASSERT_TRUE(Until([&] { return OfflineHints(form->ChatBox) == 1; }));
    // Counted again after the visit ends, since the end of a visit changes the page too.
    EXPECT_EQ(copies(), 1);
}

// A visitor comes back with the same key and writes at once, the same first words as on the
// first visit: the window the visit opens shows that question once, beside the first visit's,
// whatever order it and the recent messages come in.
TEST_F(VisitorSmsWindows, AReturningVisitorsFirstQuestionAlwaysShows)
{
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    TfrmWebVisitorChat *form = BeginVisit(page);
    ASSERT_TRUE(form);
    const QString question = QStringLiteral("请问在吗？");
    ASSERT_EQ(page.Send(question), 200);
    const auto copies = [&](TfrmWebVisitorChat *AForm) {
        return int(PageTexts(AForm->ChatBox).count(question));
    };
    // The first visit has to be complete, with its question on the page, before the later visits
    // can be counted against it.
    ASSERT_TRUE(Until([&] { return form->PageReady() && copies(form) == 1; }, 30s));
    ASSERT_TRUE(page.Leave());
    // The window is closed so that the next visit has to open a new one, which fills itself from
    // the recent messages. The check that follows has no wait: the window must be out of the
    // lookup as soon as the call returns.
    CloseWebVisitorChatForm(page.Id);
    ASSERT_EQ(FindWebVisitorChatForm(page.Id), nullptr);

    // Every visit adds one copy of the same sentence, so the window of visit n has to show n. On
    // visit 3 the two earlier questions and the new one make 3. A window that took the new message
    // for an old one because the words match would show 2, and one that showed it both live and
    // from the recent messages would show 4.
    for (int visit = 2; visit <= 4; ++visit) {
        SCOPED_TRACE(visit);
        // Declared afresh in each round and subscribed before Begin, so a notice from an earlier
        // visit can't satisfy this round's wait.
        bool recent = false;
        auto arrived =
            OnAfterGetRecentWebVisitorMessages.Subscribe([&](qint32) { recent = true; });
        ASSERT_TRUE(page.Begin());
        // Sent right after Begin, before the window is known to exist, so the message and the list
        // of recent ones may arrive in either order.
        ASSERT_EQ(page.Send(question), 200);
        TfrmWebVisitorChat *again = nullptr;
        ASSERT_TRUE(Until([&] { return (again = FindWebVisitorChatForm(page.Id)) != nullptr; }));
        ASSERT_TRUE(Until([&] { return again->PageReady() && recent; }, 30s));
        // On failure the texts on the page are printed, joined by a bar, to show which copy is
        // missing or extra.
        EXPECT_TRUE(Until([&] { return copies(again) == visit; }))
            << PageTexts(again->ChatBox).join(u'|').toStdString();
        // The counter covers the visitor's messages of all visits so far, not only those of the
        // current one.
        EXPECT_EQ(again->lblSendMsgs->Caption(), QString::number(visit));
        ASSERT_TRUE(page.Leave());
        CloseWebVisitorChatForm(page.Id);
    }
}

// The visitor and SMS windows with each right page, at the size they open with and at their
// least size: every control shows whole and apart. Closing the log page leaves nothing of its
// tab strip on the screen, Alt+C closes the window from the input box and Alt+Q writes nothing.
TEST_F(VisitorSmsWindows, RightPagesFitTheirWindowsAndLeaveNoStrip)
{
    const WindowGeometry::TRules rules{{QStringLiteral("pnlDisplay"), QStringLiteral("ChatBox")}};
    // Runs the same steps on either kind of window, as both are TPagedChatForm. It ends by closing
    // the window, so the form pointer must not be used after it returns.
    const auto check = [&](TPagedChatForm *AForm, const std::function<bool()> &AReady,
                           const QString &AName) {
        SCOPED_TRACE(AName.toStdString());
        ASSERT_TRUE(Until(AReady, 30s));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(AForm));
        // The order matters. The window opens on the information page, which needs no click, and
        // one click on the log button then shows the log page. A second click on that button
        // closes the page again, as used below.
        for (int page : {TPagedChatForm::rpInfo, TPagedChatForm::rpChatLogs}) {
            if (page == TPagedChatForm::rpChatLogs)
                AForm->btnChatLogs->Click();
            EXPECT_TRUE(WindowGeometry::Whole(AForm, rules)) << page;
            const QSize opened = AForm->size();
            AForm->resize(AForm->minimumSize());
            EXPECT_TRUE(WindowGeometry::Whole(AForm, rules)) << page << " least";
            // Back to the opening size, so that the next page, and later the picture, start from
            // it and not from the least size.
            AForm->resize(opened);
        }
        WindowShot(AForm, {AForm->ChatBox, AForm->ChatBox_ChatLogs},
                   AName + QStringLiteral("-logs"));
        // Closed by its tab's button: the strip's place shows the information page, on the
        // screen as the window draws it now.
        AForm->btnChatLogs->Click();
        ASSERT_FALSE(AForm->RightPages[TPagedChatForm::rpChatLogs]->TabVisible());
        // The strip is the top of the page control: its full width and the height of a tab row, in
        // the form's coordinates. This is the place that the closed tab used to cover.
        const QRect strip(AForm->pgctrlRight->mapTo(AForm, QPoint(0, 0)),
                          QSize(AForm->pgctrlRight->width(), AForm->pgctrlRight->TabHeight()));
        EXPECT_TRUE(WindowGeometry::DrawsAfresh(AForm, strip));
        EXPECT_TRUE(Until([&] { return WindowGeometry::ShowsAsDrawn(AForm, strip); }, 5s));

        // The keys go to the input box, where a shortcut that wasn't caught could leave a letter
        // behind. Alt+Q is tried first because Alt+C ends the window.
        AForm->edtInputBox->setFocus();
        QTest::keyClick(AForm->edtInputBox, Qt::Key_Q, Qt::AltModifier);
        EXPECT_EQ(AForm->edtInputBox->toPlainText(), QString());
        // Turns null by itself when the form is destroyed. The input box is still read once after
        // Alt+C, so the test counts on the form being deleted later from the event loop and not
        // within the key press.
        QPointer<TPagedChatForm> watched = AForm;
        QTest::keyClick(AForm->edtInputBox, Qt::Key_C, Qt::AltModifier);
        EXPECT_EQ(AForm->edtInputBox->toPlainText(), QString());
        EXPECT_TRUE(Until([&] { return watched.isNull(); }, 5s));
    };

    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    // This test makes no visitor list and opens the window itself, so it waits until the client
    // knows the visitor.
    ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(page.Id); }));
    OpenWebVisitorChatForm(page.Id);
    TfrmWebVisitorChat *visitor = FindWebVisitorChatForm(page.Id);
    ASSERT_TRUE(visitor);
    check(
        visitor, [&] { return visitor->PageReady(); }, QStringLiteral("visitor"));

    // The visitor window is gone by now, closed at the end of check, so the client under it may be
    // replaced.
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    const qint32 id = Entry(QStringLiteral("陈经理"))->ItemId();
    OpenSMSChatForm(id);
    TfrmSMSChat *sms = FindSMSChatForm(id);
    ASSERT_TRUE(sms);
    check(
        sms, [&] { return sms->PageReady(); }, QStringLiteral("sms"));
}

TEST_F(VisitorSmsWindows, TheVisitorHistoryOpensAtItsLastPage)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    // Begins a visit and opens its window without the visitor list. It returns null on any
    // failure, for the caller to assert on.
    const auto open = [&](VisitorPage &APage) -> TfrmWebVisitorChat * {
        if (!APage.Begin()
            || !Until([&] { return Client->WebVisitorManager()->FindWebVisitor(APage.Id); }))
            return nullptr;
        OpenWebVisitorChatForm(APage.Id);
        TfrmWebVisitorChat *form = FindWebVisitorChatForm(APage.Id);
        return form && Until([&] { return form->PageReady(); }, 30s) ? form : nullptr;
    };
    const auto curPage = [](TfrmWebVisitorChat *AForm) {
        return AForm->Pager()->lblCurPage->Caption();
    };

    // A visitor without messages: nothing to page through.
    VisitorPage quiet(Server.ServicePort(QStringLiteral("http")));
    TfrmWebVisitorChat *form = open(quiet);
    ASSERT_NE(form, nullptr);
    form->btnChatLogs->Click();
    // With no messages the index still becomes 1, so this wait works for an empty log as well. The
    // caption is what tells the two apart.
    ASSERT_TRUE(Until([&] { return form->Pager()->Paging().PageIndex == 1; }));
    EXPECT_EQ(curPage(form), QStringLiteral("没有相关聊天记录"));
    TChatLogPager *pager = form->Pager();
    for (TRyLinkLabel *link :
         {pager->lblFirst, pager->lblPrev, pager->lblNext, pager->lblLast, pager->lblGoto})
        EXPECT_FALSE(link->isEnabled());

    // 21 messages in pages of 10: the first look is page 3 of 3.
    VisitorPage talkative(Server.ServicePort(QStringLiteral("http")));
    // The first visitor's window stays open. Both form and pager are pointed at the new one, since
    // a pager belongs to its window.
    form = open(talkative);
    ASSERT_NE(form, nullptr);
    pager = form->Pager();
    for (int i = 1; i <= 21; ++i)
        ASSERT_EQ(talkative.Send(QStringLiteral("问题%1").arg(i)), 200);
    // All 21 have to be counted before the log opens. With only 20 there, pages of 10 would give 2
    // pages and the caption awaited below would not appear.
    ASSERT_TRUE(Until([&] { return form->lblSendMsgs->Caption() == QStringLiteral("21"); }));
    form->btnChatLogs->Click();
    ASSERT_TRUE(Until([&] { return curPage(form) == QStringLiteral("当前第3页，共3页"); }));
    EXPECT_TRUE(pager->lblFirst->isEnabled());
    EXPECT_TRUE(pager->lblPrev->isEnabled());
    EXPECT_TRUE(pager->lblGoto->isEnabled());
    EXPECT_FALSE(pager->lblNext->isEnabled());
    EXPECT_FALSE(pager->lblLast->isEnabled());
    // The caption and the page's content are awaited separately. Pages 1 and 2 take 20 messages,
    // so the last page holds just the 21st.
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox_ChatLogs) == QStringList{"问题21"}; }));
    pager->PrevClick();
    ASSERT_TRUE(Until([&] { return curPage(form) == QStringLiteral("当前第2页，共3页"); }));
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox_ChatLogs).size() == 10; }));
    // Page 2 runs from message 11 to 20 with the oldest on top.
    EXPECT_EQ(PageTexts(form->ChatBox_ChatLogs).value(0), QStringLiteral("问题11"));
    WindowShot(form, {form->ChatBox, form->ChatBox_ChatLogs}, QStringLiteral("visitor-history"));
}

TEST_F(VisitorSmsWindows, TheVisitorAddressLeavesOnlyForAConfiguredPage)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    VisitorPage page(Server.ServicePort(QStringLiteral("http")));
    ASSERT_TRUE(page.Begin());
    // The window is opened by hand, so the visitor has to be known to the client first.
    ASSERT_TRUE(Until([&] { return Client->WebVisitorManager()->FindWebVisitor(page.Id); }));
    OpenWebVisitorChatForm(page.Id);
    TfrmWebVisitorChat *form = FindWebVisitorChatForm(page.Id);
    ASSERT_NE(form, nullptr);
    // No page configured: the address is plain text, and a click opens nothing.
    EXPECT_TRUE(TfrmWebVisitorChat::IPLookupAddress().isEmpty());
    // A hand would promise a link, so the ordinary arrow is the sign of plain text.
    EXPECT_EQ(form->lblClientIPAddr->cursor().shape(), Qt::ArrowCursor);
    // The header menu opens 20 pixels below the name, not 50.
    const QRect name = form->lblShowName->geometry().translated(-form->Client().topLeft());
    EXPECT_TRUE(form->InHeaderMenuArea(QPoint(name.left() + 10, name.bottom() + 20)));
    EXPECT_FALSE(form->InHeaderMenuArea(QPoint(name.left() + 10, name.bottom() + 50)));
}

// ---- SMS ------------------------------------------------------------------------------------

TEST_F(VisitorSmsWindows, AnSMSGoesToTheFirstMobileNumberElseTheSecond)
{
    // Enough for both SMS of this test, so that no limit can be the reason for a refusal at the
    // end.
    ASSERT_TRUE(SetSMSLimit(QStringLiteral("test02"), 10, 0));
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    TAddressListManager *book = Client->AddressListManager();
    // An entry whose first number is blank: the second one is used.
    TAddrLstNode_Item::TParticulars twoNumbers;
    // Mobile is left empty and only Mobile2 is filled, which makes this the entry that needs the
    // second number.
    twoNumbers.ActualName = QStringLiteral("双号码");
    twoNumbers.Mobile2 = QStringLiteral("13900000099");
    ASSERT_TRUE(OutcomeOf(book->AddAddrLstItem(0, twoNumbers)).Done());
    // The server's answer and the entry's arrival in the list are two events. Entry is
    // dereferenced below, so both are awaited.
    ASSERT_TRUE(Until([&] { return Entry(QStringLiteral("双号码")) != nullptr; }));

    const struct {
        const char *Name;
        const char *Number;
    } cases[] = {{"陈经理", "13900000001"}, {"双号码", "13900000099"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const qint32 id = Entry(QString::fromUtf8(c.Name))->ItemId();
        OpenSMSChatForm(id);
        TfrmSMSChat *form = FindSMSChatForm(id);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("短信会话 - ") + QString::fromUtf8(c.Name));
        ASSERT_TRUE(Until([&] { return form->PageReady(); }, 30s));
        Type(form->edtInputBox, QStringLiteral("明天开会"));
        form->btnSend->Click();
        // The hook reports each SMS as number, colon, content, so one comparison checks both where
        // it went and what it said.
        const QString expected = QString::fromUtf8(c.Number) + QStringLiteral(":明天开会");
        ASSERT_TRUE(
            Until([&] { return SentSMS(Hooks, QStringLiteral("test02")).contains(expected); }));
        EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
        EXPECT_TRUE(PageTexts(form->ChatBox).contains(QStringLiteral("明天开会")));
        // The log shows it with its date, once the server has said it took it.
        ASSERT_TRUE(Until([&] { return Client->ChatManager()->PendingSMSCount() == 0; }));
        form->btnChatLogs->Click();
        EXPECT_EQ(form->Pager()->lblCurPage->Caption(), QStringLiteral("当前第1页，共1页"));
        EXPECT_TRUE(
            Until([&] { return PageTexts(form->ChatBox_ChatLogs) == QStringList{"明天开会"}; }));
        if (QString::fromUtf8(c.Name) == QStringLiteral("陈经理"))
            WindowShot(form, {form->ChatBox, form->ChatBox_ChatLogs}, QStringLiteral("sms"));
    }
    // One for each case. This is the base for the refusal below, which must leave it at 2.
    EXPECT_EQ(Client->CurrentUser()->SMSTotalSended(), 2);

    // No number at all: refused before anything is counted, shown or sent.
    const qint32 none = Entry(QStringLiteral("物业前台"))->ItemId();
    OpenSMSChatForm(none);
    TfrmSMSChat *form = FindSMSChatForm(none);
    ASSERT_NE(form, nullptr);
    Type(form->edtInputBox, QStringLiteral("你好"));
    // The refusal is checked on four sides: the sentence in the box, the text kept for another
    // try, the client's own count and the list on the server.
    EXPECT_EQ(BoxTextOf([&] { form->btnSend->Click(); }), QStringLiteral("无效手机号码！"));
    EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("你好"));
    EXPECT_EQ(Client->CurrentUser()->SMSTotalSended(), 2);
    EXPECT_EQ(SentSMS(Hooks, QStringLiteral("test02")).size(), 2);
}

TEST_F(VisitorSmsWindows, ARefusedSMSKeepsTheTextAndIsNotSent)
{
    // SMS off (code 1), the total spent (2), the day's spent (3).
    const struct {
        // Allowed is how many SMS go through before the refusal, and Code is the reason reported.
        // With a total of 10 and a day limit of 1, the first SMS goes and the second is refused
        // with code 3.
        qint32 Total, DayLimit, Allowed, Code;
    } cases[] = {{-1, 0, 0, 1}, {1, 0, 1, 2}, {10, 1, 1, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Code);
        ASSERT_TRUE(SetSMSLimit(QStringLiteral("test02"), c.Total, c.DayLimit));
        ASSERT_TRUE(SignIn(QStringLiteral("test02")));
        // Collected afresh in each round and compared as a whole, so a missing, repeated or wrong
        // code fails alike.
        std::vector<int> codes;
        auto errors = Notices::OnSMSError.Subscribe([&](int ACode) { codes.push_back(ACode); });
        const qint32 id = Entry(QStringLiteral("孙工"))->ItemId();
        OpenSMSChatForm(id);
        TfrmSMSChat *form = FindSMSChatForm(id);
        ASSERT_NE(form, nullptr);
        // The server's list grows over the rounds, so each round measures from its own start. The
        // rounds add 0, 1 and 1.
        const int before = int(SentSMS(Hooks, QStringLiteral("test02")).size());
        // Runs once more than is allowed, so the last click is the refused one. With Allowed at 1,
        // "第0条" goes out and "第1条" stays in the box. With Allowed at 0, the very first one stays.
        for (int i = 0; i <= c.Allowed; ++i) {
            Type(form->edtInputBox, QStringLiteral("第%1条").arg(i));
            form->btnSend->Click();
        }
        // Read without waiting, so the refusal has to be raised before Click returns.
        EXPECT_EQ(codes, std::vector<int>{c.Code});
        EXPECT_EQ(form->edtInputBox->toPlainText(), QStringLiteral("第%1条").arg(c.Allowed));
        ASSERT_TRUE(Until([&] {
            return int(SentSMS(Hooks, QStringLiteral("test02")).size()) == before + c.Allowed;
        }));
        // Closed before the next round replaces the client.
        CloseAllSMSChatForms();
    }
}

TEST_F(VisitorSmsWindows, AReceivedSMSOpensItsWindowAndStaysInTheLog)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    // What the shell does with the notice.
    auto opener =
        Notices::OnOpenSMSChatForm.Subscribe([](qint32 AItemId) { OpenSMSChatForm(AItemId); });
    // The SMS is injected by number, but the window is looked up by this entry's id. It is found
    // only if the number has been matched to the entry.
    const qint32 id = Entry(QStringLiteral("Alice Brown"))->ItemId();
    const auto reply = Hooks.Request("Test.InjectSMS", [](TBitNode *ARoot) {
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "loginname")->SetValue("test02");
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "number")->SetValue("13900000002");
        TBitDocument::CreateNode<TBitNode_String>(ARoot, "content")->SetValue("收到，谢谢");
    });
    ASSERT_TRUE(reply && reply->GetInt32(u"errorcode") == 0);
    TfrmSMSChat *form = nullptr;
    ASSERT_TRUE(Until([&] { return (form = FindSMSChatForm(id)) != nullptr; }));
    ASSERT_TRUE(Until(
        [&] { return PageTexts(form->ChatBox).contains(QStringLiteral("收到，谢谢")); }, 30s));
    CloseAllSMSChatForms();

    // After a restart of the client the SMS is still in the entry's log.
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    QList<TDB_SMSChatMsg> rows;
    int pages = 0;
    Client->DatabaseManager()->GetSMSChatMsgs(id, 10, -1, rows, pages);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].Content, QStringLiteral("收到，谢谢"));
    EXPECT_NE(rows[0].Flag, 0);
    // The log names the sender by the entry's name, not by the number the SMS came from.
    EXPECT_EQ(rows[0].Sender, QStringLiteral("Alice Brown"));
}

// ---- multi-send -----------------------------------------------------------------------------

TEST(MultiSendRules, TypedNumbersAreAllValidOrNoneAre)
{
    // A plain TEST without the fixture: ParseNumbers and ModeOf are static, so neither a server
    // nor a window is needed. The table holds both commas, the ASCII and the full-width one, and
    // spaces inside and around a number. Empty text is valid and gives no numbers, while an empty
    // place between or after commas makes the whole text invalid.
    const struct {
        const char *Text;
        bool Valid;
        QStringList Numbers;
    } cases[] = {
        {"", true, {}},
        {"13900000001，13900000002 ", true, {"13900000001", "13900000002"}},
        {" 139 0000 0003 ", true, {"13900000003"}},
        // Read by the one telephone rule: separators and a leading zero are the number's.
        {"138-0013-8000,010-62000003", true, {"138-0013-8000", "010-62000003"}},
        {"13900000001,0", false, {}},
        {"13900000001,abc", false, {}},
        {"13900000001,,13900000002", false, {}},
        {"13900000001,", false, {}},
        {"-5", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        // Starts with an entry so that the list has to be replaced, not added to. An invalid text
        // must empty it too: "13900000001,abc" may not leave its first, valid number behind.
        QStringList numbers{QStringLiteral("left over")};
        EXPECT_EQ(TfrmMultiSend::ParseNumbers(QString::fromUtf8(c.Text), numbers), c.Valid);
        EXPECT_EQ(numbers, c.Numbers);
    }
    // The letter case of the name doesn't matter, and an unknown name falls back to a plain
    // message.
    EXPECT_EQ(TfrmMultiSend::ModeOf(QStringLiteral("sendsms")), msmSMS);
    EXPECT_EQ(TfrmMultiSend::ModeOf(QStringLiteral("SendDirs")), msmDirs);
    EXPECT_EQ(TfrmMultiSend::ModeOf(QStringLiteral("whatever")), msmMessage);
}

TEST_F(VisitorSmsWindows, OneMessageReachesEachOfThreeRecipientsOnce)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    std::vector<std::unique_ptr<RawClient>> people;
    for (const char *name : {"test02", "test06", "test19"}) {
        // Signed in before anything is sent, so the server has somebody to push the message to.
        people.push_back(std::make_unique<RawClient>(Server.Port(), QString::fromLatin1(name)));
        ASSERT_TRUE(people.back()->SignedIn());
    }
    OpenMultiSendForm(QStringLiteral("群发即时消息"), QStringLiteral("请输入即时消息内容:"),
                      QStringLiteral("10002,10006,10019,10001,10002,99999"), QString(),
                      QStringLiteral("SendMessage"));
    ASSERT_EQ(MultiSendForms().size(), 1);
    TfrmMultiSend *form = MultiSendForms().first();
    // The own id, a repeat and an unknown id are left out.
    EXPECT_EQ(form->UserIds(), QStringList({"10002", "10006", "10019"}));
    EXPECT_EQ(form->lblUserCount->Caption(), QStringLiteral("3"));
    ASSERT_TRUE(Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s));

    Type(form->edtInputBox, QStringLiteral("下午三点开会"));
    // Sent by key and not by the button, so this covers the shortcut as well.
    QTest::keyClick(form->edtInputBox, Qt::Key_Return, Qt::ShiftModifier);
    QSet<QString> ids;
    for (const auto &person : people) {
        ASSERT_TRUE(
            Until([&] { return !person->All(QStringLiteral("Server:ReceivedMessage")).empty(); }));
    }
    // The waits above end at the first message. This exchange with the server gives a repeat the
    // chance to come in before the messages are counted.
    ASSERT_TRUE(people.front()->Sync());
    for (const auto &person : people) {
        const auto received = person->All(QStringLiteral("Server:ReceivedMessage"));
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0]->GetString(u"content"), QStringLiteral("下午三点开会"));
        ids.insert(received[0]->GetString(u"msgid"));
    }
    // Each recipient's message has an id of its own: one id shared by all three would give a set
    // of 1.
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
    // Compared as the whole list, so three sends have to appear in the sender's window as a single
    // line.
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox) == QStringList{"下午三点开会"}; }));
    WindowShot(form, {form->ChatBox}, QStringLiteral("multisend"));
}

// Signed out, and signed out on a full disk: a multi-send is not shown as sent, the window says
// so at once and keeps the text, no conversation keeps a copy nobody receives; signed in again,
// the same send reaches each recipient once. Files wait in their window the same way.
TEST_F(VisitorSmsWindows, AMultiSendWhileSignedOutIsNotShownAsSentAndSaysSo)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    std::vector<std::unique_ptr<RawClient>> people;
    for (const char *name : {"test02", "test06"}) {
        people.push_back(std::make_unique<RawClient>(Server.Port(), QString::fromLatin1(name)));
        ASSERT_TRUE(people.back()->SignedIn());
    }
    OpenMultiSendForm(QStringLiteral("群发即时消息"), QStringLiteral("请输入即时消息内容:"),
                      QStringLiteral("10002,10006"), QString(), QStringLiteral("SendMessage"));
    TfrmMultiSend *form = MultiSendForms().first();
    ASSERT_TRUE(Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s));
    // Stays valid for the whole test, because the client object is kept through every sign-out
    // below.
    TDatabaseManager *history = Client->DatabaseManager();
    // Counts the stored messages with this text in the sender's conversations with both
    // recipients.
    const auto kept = [&](const QString &AText) {
        int rows = 0;
        for (const qint32 peer : {10002, 10006}) {
            QList<TDB_Message> page;
            int pages = 0;
            history->GetMessages(10001, peer, 100, 1, page, pages);
            rows += int(std::count_if(page.begin(), page.end(),
                                      [&](const TDB_Message &m) { return m.Content == AText; }));
        }
        return rows;
    };
    // Adds up the pushes with this text over both recipients, so 2 means one each when nothing is
    // lost or doubled.
    const auto received = [&](const QString &AText) {
        int count = 0;
        for (const auto &person : people)
            for (const auto &push : person->All(QStringLiteral("Server:ReceivedMessage")))
                count += push->GetString(u"content") == AText;
        return count;
    };

    const struct {
        const char *Name;
        bool FullDisk;
    } cases[] = {{"signed out", false}, {"signed out on a full disk", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Logs out on the client itself. The fixture's SignOut would destroy the client while the
        // open window and history still refer to it.
        Client->Logout();
        if (c.FullDisk) {
            // The history is opened again without a sign-in so that there is a database whose
            // writes can fail. A growth limit of 0 then plays the full disk, and -1 lifts it
            // below.
            ASSERT_TRUE(history->ReopenForLastUser());
            history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, 0);
        }
        // The case's name serves as the message, so each round has its own text and the counts of
        // one don't mix with the other's.
        const QString text = QString::fromUtf8(c.Name);
        Type(form->edtInputBox, text);
        EXPECT_EQ(BoxTextOf([&] { form->btnSend->Click(); }),
                  QStringLiteral("未登录，消息无法发送！"));
        EXPECT_EQ(form->edtInputBox->toPlainText(), text);
        EXPECT_FALSE(PageTexts(form->ChatBox).contains(text));
        if (c.FullDisk)
            history->LimitFileGrowthForTest(TDatabaseManager::dbMessages, -1);

        // Signed in again: the text waiting in the box goes to each recipient once.
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        // Checked after signing in but before the text is sent again, since from then on a stored
        // copy would be right.
        EXPECT_EQ(kept(text), 0);
        form->btnSend->Click();
        ASSERT_TRUE(Until([&] { return received(text) == 2; }));
        EXPECT_TRUE(form->edtInputBox->toPlainText().isEmpty());
        EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox).contains(text); }));
        ASSERT_TRUE(people.front()->Sync());
        // Counted a second time after the exchange with the server, because the wait above ends as
        // soon as there are two and would miss a late third.
        EXPECT_EQ(received(text), 2);
    }
    WindowShot(form, {form->ChatBox}, QStringLiteral("multisend-signed-out"));
    CloseAllMultiSendForms();

    // Files: the window stays with its lists and no transfer starts.
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("a.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    OpenMultiSendForm(QStringLiteral("群发文件"), QStringLiteral("请添加需要发送的文件:"),
                      QStringLiteral("10002,10006"), QString(), QStringLiteral("SendFiles"));
    form = MultiSendForms().first();
    // Replaces the file dialog, so that the button's handler gets its files without anybody to
    // answer it.
    TfrmMultiSend::ChooseFiles() = [&](QWidget *, bool) { return QStringList{file.fileName()}; };
    form->btnAddFilesClick();
    Client->Logout();
    // Taken after the logout, so that only the click can make a difference.
    const size_t sessions = Client->FileTransManager()->Sessions().size();
    EXPECT_EQ(BoxTextOf([&] { form->btnSend->Click(); }),
              QStringLiteral("未登录，文件无法发送！"));
    // A window that sends its files closes by itself. Pending events are run first, so that a
    // closing merely put off would show up in the checks below.
    QCoreApplication::processEvents();
    ASSERT_EQ(MultiSendForms().size(), 1);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Files().size(), 1u);
    EXPECT_EQ(Client->FileTransManager()->Sessions().size(), sessions);
}

TEST_F(VisitorSmsWindows, SMSToManyCountsOnlyWhatIsSent)
{
    ASSERT_TRUE(SetSMSLimit(QStringLiteral("test02"), 3, 0));
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    // Remembered for the last check, that typed numbers leave the address list as it was.
    const qint32 entries = int(Client->AddressListManager()->ChildNodes()->Count());
    const QString chen = QString::number(Entry(QStringLiteral("陈经理"))->ItemId());
    const QString sun = QString::number(Entry(QStringLiteral("孙工"))->ItemId());
    const QString office = QString::number(Entry(QStringLiteral("物业前台"))->ItemId());
    OpenMultiSendForm(QStringLiteral("群发短信"),
                      QStringLiteral("没有手机号码的用户，将不会被添加"), QStringLiteral("10003"),
                      chen + u',' + office + u',' + sun, QStringLiteral("SendSMS"));
    TfrmMultiSend *form = MultiSendForms().first();
    // The entry without a number, and a contact whose number this client does not know, are
    // left out.
    EXPECT_EQ(form->EntryIds(), QStringList({chen, sun}));
    EXPECT_TRUE(form->UserIds().isEmpty());
    ASSERT_TRUE(Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s));

    // A bad number list: nothing counted, nothing sent.
    form->edtNumbers->setText(QStringLiteral("13700000001,0"));
    Type(form->edtInputBox, QStringLiteral("通知"));
    EXPECT_EQ(BoxTextOf([&] { form->btnSend->Click(); }),
              QStringLiteral("请检查输入的手机号格式是否有问题！"));
    EXPECT_EQ(Client->CurrentUser()->SMSTotalSended(), 0);

    // Three SMS allowed, four numbers: three go, the fourth is refused (code 2) and named; the
    // text shows once, as sent to the three.
    std::vector<int> codes;
    auto errors = Notices::OnSMSError.Subscribe([&](int ACode) { codes.push_back(ACode); });
    // The message is still in the input box after the refused try, so only the numbers are
    // corrected.
    form->edtNumbers->setText(QStringLiteral("13700000001，13700000002"));
    EXPECT_EQ(BoxTextOf([&] { form->btnSend->Click(); }),
              QStringLiteral("短信未能发送给：13700000002"));
    EXPECT_EQ(codes, std::vector<int>{2});
    EXPECT_TRUE(Until([&] { return PageTexts(form->ChatBox) == QStringList{"通知"}; }));
    // The count follows each number's own answer, which may come after the refusal.
    EXPECT_TRUE(Until([&] { return Client->CurrentUser()->SMSTotalSended() == 3; }))
        << Client->CurrentUser()->SMSTotalSended();
    ASSERT_TRUE(Until([&] { return SentSMS(Hooks, QStringLiteral("test02")).size() == 3; }));
    // The entries come first in their order and the typed numbers after them, which is why the
    // last typed number is the one left over when the allowance runs out.
    EXPECT_EQ(SentSMS(Hooks, QStringLiteral("test02")),
              QStringList({"13900000001:通知", "13900000005:通知", "13700000001:通知"}));
    // Typed numbers add no entries to the address list.
    EXPECT_EQ(Client->AddressListManager()->FindItemByMobile(QStringLiteral("13700000001"), 0),
              nullptr);
    EXPECT_EQ(int(Client->AddressListManager()->ChildNodes()->Count()), entries);
}

// A recipient's number is read by the one telephone rule: an entry whose mobile is written
// with dashes is taken and texted at that number, as the SMS window and the server take it.
TEST_F(VisitorSmsWindows, MultiSendTakesANumberWrittenWithDashes)
{
    ASSERT_TRUE(SetSMSLimit(QStringLiteral("test02"), 3, 0));
    ASSERT_TRUE(SignIn(QStringLiteral("test02")));
    TAddrLstNode_Item::TParticulars dashed;
    dashed.ActualName = QStringLiteral("连字符");
    dashed.Mobile = QStringLiteral("138-0013-8000");
    ASSERT_TRUE(OutcomeOf(Client->AddressListManager()->AddAddrLstItem(0, dashed)).Done());
    ASSERT_TRUE(Until([&] { return Entry(QStringLiteral("连字符")) != nullptr; }));
    const QString id = QString::number(Entry(QStringLiteral("连字符"))->ItemId());
    {
        // Gathers what the user is told while the window opens. The block keeps it to that step,
        // and an empty list means that no recipient was reported as left out.
        TToldTexts told;
        OpenMultiSendForm(QStringLiteral("群发短信"),
                          QStringLiteral("没有手机号码的用户，将不会被添加"), QString(), id,
                          QStringLiteral("SendSMS"));
        EXPECT_TRUE(told.Texts.isEmpty()) << told.Texts.join(u'|').toStdString();
    }
    TfrmMultiSend *form = MultiSendForms().first();
    ASSERT_EQ(form->EntryIds(), QStringList{id});
    ASSERT_TRUE(Until([&] { return form->ChatBox->HasInitWebBrowser(); }, 30s));
    Type(form->edtInputBox, QStringLiteral("通知"));
    form->btnSend->Click();
    ASSERT_TRUE(Until([&] { return SentSMS(Hooks, QStringLiteral("test02")).size() == 1; }));
    // The number goes out as it was written, dashes included.
    EXPECT_EQ(SentSMS(Hooks, QStringLiteral("test02")), QStringList{"138-0013-8000:通知"});
}

// Both lists end their rows in a "移除" link: over it the pointer becomes a hand and a click
// takes out that row alone; the rest of the row does neither.
TEST_F(VisitorSmsWindows, TheRemoveLinkOfEitherListTakesOutItsRowAlone)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    QTemporaryDir folder;
    QStringList files;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        // Opening for writing creates the empty file, and the destructor closes it at the end of
        // each turn.
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        files << file.fileName();
    }
    OpenMultiSendForm(QStringLiteral("群发文件"), QStringLiteral("请添加需要发送的文件:"),
                      QStringLiteral("10002,10006,10019"), QString(), QStringLiteral("SendFiles"));
    TfrmMultiSend *form = MultiSendForms().first();
    TfrmMultiSend::ChooseFiles() = [&](QWidget *, bool) { return files; };
    form->btnAddFilesClick();
    // The steps below need real positions and mouse events, so the window has to be on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));

    const auto fileNames = [form] {
        QStringList names;
        for (const auto &file : form->Files())
            names << file->Name;
        return names;
    };
    const struct {
        TRyZoneView *View;
        // The two lists place the link at different heights in a row, and the click position below
        // is worked out from this.
        int LinkTop; // the link's top below its row's top
        std::function<QStringList()> Rows;
        QStringList Left;
    } lists[] = {
        {form->zvUsers, 4, [form] { return form->UserIds(); }, {"10002", "10019"}},
        {form->zvFiles, 8, fileNames, {"a.txt", "c.txt"}},
    };
    for (const auto &list : lists) {
        SCOPED_TRACE(list.View->accessibleName().toStdString());
        const QStringList before = list.Rows();
        ASSERT_EQ(before.size(), 3);
        // Painted at once, so that the rectangle read next belongs to the rows as they are now.
        list.View->repaint();
        // The middle of three rows: taking out the first or last by mistake would leave other
        // names than the table expects. The rectangle is copied, so it can be used after the list
        // is unlocked.
        const QRect row = list.View->LockZoneList()->Items(1)->DisplayRect();
        list.View->UnLockZoneList();
        // Both points lie at the height of the link, so only the horizontal place decides. For the
        // users that is 4 + 8 = 12 pixels below the row's top, for the files 8 + 8 = 16. One point
        // is 60 pixels in from the left, the other 20 from the right edge.
        const QPoint name(row.left() + 60, row.top() + list.LinkTop + 8);
        const QPoint link(row.left() + row.width() - 20, row.top() + list.LinkTop + 8);

        const auto pointer = [&] { return list.View->cursor().shape(); };

        QTest::mouseMove(list.View, link);
        EXPECT_TRUE(Until([&] { return pointer() == Qt::PointingHandCursor; }));
        QTest::mouseMove(list.View, name);
        EXPECT_TRUE(Until([&] { return pointer() == Qt::ArrowCursor; }));
        // The click beside the link comes first, while all three rows are there to compare with.
        // Events are run so that a removal put off until later would be noticed.
        QTest::mouseClick(list.View, Qt::LeftButton, {}, name);
        QCoreApplication::processEvents();
        EXPECT_EQ(list.Rows(), before);

        // The pointer was left on the name, so it is brought back and the hand awaited before the
        // click that counts.
        QTest::mouseMove(list.View, link);
        EXPECT_TRUE(Until([&] { return pointer() == Qt::PointingHandCursor; }));
        QTest::mouseClick(list.View, Qt::LeftButton, {}, link);
        EXPECT_TRUE(Until([&] { return list.Rows().size() == 2; }));
        EXPECT_EQ(list.Rows(), list.Left);
    }
    // The caption started at 3 and has to follow a removal made through the link.
    EXPECT_EQ(form->lblUserCount->Caption(), QStringLiteral("2"));
}

TEST_F(VisitorSmsWindows, ThreeFilesToTwoUsersStartSixTransfers)
{
    ASSERT_TRUE(SignIn(QStringLiteral("test01")));
    std::vector<std::unique_ptr<RawClient>> people;
    for (const char *name : {"test02", "test06"}) {
        people.push_back(std::make_unique<RawClient>(Server.Port(), QString::fromLatin1(name)));
        ASSERT_TRUE(people.back()->SignedIn());
    }
    QTemporaryDir folder;
    QStringList files;
    for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Exactly 100 bytes, which is where the size text "100B" further down comes from.
        file.write(QByteArray(100, 'x'));
        files << file.fileName();
    }
    OpenMultiSendForm(QStringLiteral("群发文件"), QStringLiteral("请添加需要发送的文件:"),
                      QStringLiteral("10002,10006"), QString(), QStringLiteral("SendFiles"));
    TfrmMultiSend *form = MultiSendForms().first();
    EXPECT_TRUE(form->btnAddFiles->isVisible());
    EXPECT_FALSE(form->btnEmotion->isVisible());
    // The same file twice, in another letter case, is listed once.
    TfrmMultiSend::ChooseFiles() = [&](QWidget *, bool) {
        // Four paths go in, the last being the first in capitals, and three rows have to come out.
        return files + QStringList{files.first().toUpper()};
    };
    form->btnAddFilesClick();
    EXPECT_EQ(form->Files().size(), 3u);
    EXPECT_EQ(form->Files()[0]->SizeText, QStringLiteral("100B"));

    const size_t before = Client->FileTransManager()->Sessions().size();
    form->btnSend->Click();
    // Three files for two users make 3 x 2 = 6 sessions. They are counted without a wait, so the
    // click itself has to create them.
    EXPECT_EQ(Client->FileTransManager()->Sessions().size(), before + 6);
    for (const auto &person : people) {
        // Each recipient is offered the three files, so the six are shared out evenly and none
        // goes to one person twice in another's place.
        ASSERT_TRUE(
            Until([&] { return person->All(QStringLiteral("Server:SendFile")).size() == 3; }));
    }
    // After a successful send the window closes by itself, possibly a little later, hence the
    // wait.
    EXPECT_TRUE(Until([] { return MultiSendForms().isEmpty(); }));
}
