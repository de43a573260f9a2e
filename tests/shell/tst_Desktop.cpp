// The program's windows on a desktop with a window manager (openbox), worked with the pointer
// and the keys as a person works them (real X input): a click or a drag in a list stays the
// list's, a window restored from maximised stands on the screen, a popup opened from a toolbar
// or a menu stays open and takes its keys, and a window held while its request waits says so
// and can be left. Shots land in build/shots/desktop/.
#include "LoginTestKit.h"
#include "MainWindowTest.h"
#include "RequestRows.h"

#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/EmotionMngFrm.h"
#include "chatwindows/SelEmotionFrm.h"
#include "common/DesktopInput.h"
#include "common/Until.h"
#include "conversations/ConversationForms.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/Request.h"
#include "dialogs/ChangeSkinFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "shell/AutoConnect.h"
#include "shell/HintFrm.h"
#include "shell/ProgramStart.h"
#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/DefaultMenuPopup.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/PopupMenu.h"
#include "UI/RequestFailureBox.h"
#include "UI/RichEdit.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr qint32 test02 = 10002;

void Shot(QWidget *AWindow, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/desktop");
    QDir().mkpath(folder);
    const qreal ratio = AWindow->screen() ? AWindow->screen()->devicePixelRatio() : 1.0;
    const QString scale = ratio > 1.0 ? QStringLiteral("-2x") : QString();
    AWindow->grab().save(QDir(folder).filePath(AName + scale + QStringLiteral(".png")));
}

// What the screen shows of a window (a page of the browser engine included).
void ScreenShot(QWidget *AWindow, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/desktop");
    QDir().mkpath(folder);
    const qreal ratio = AWindow->screen()->devicePixelRatio();
    const QString scale = ratio > 1.0 ? QStringLiteral("-2x") : QString();
    AWindow->screen()->grabWindow(AWindow->winId()).save(
        QDir(folder).filePath(AName + scale + QStringLiteral(".png")));
}

QString NameOf(const QWidget *AWidget)
{
    QString name = AWidget->window()->windowTitle();
    if (name.isEmpty())
        name = QString::fromLatin1(AWidget->window()->metaObject()->className());
    return name + u'/' + QString::fromLatin1(AWidget->metaObject()->className()) + u' '
           + AWidget->accessibleName();
}

// Message boxes a click brings up are answered "no" or "cancel", so that no modal loop holds
// the test.
class TBoxDecliner {
public:
    TBoxDecliner()
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget());
            if (box && box->IsModalShowing())
                box->SetModalResult(box->Type() == mbtOK ? mrOK : mrCancel);
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

class Desktop : public MainWindowTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on the desktop lane (an X server with a window manager)";
        ASSERT_TRUE(Input.Available());
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
        Form->tmAutoConnect->SetInterval(3600000);
        ASSERT_TRUE(Settled(Form.get()));
    }
    void TearDown() override
    {
        Server.Resume();
        CloseAllHintForms();
        MainWindowTest::TearDown();
    }

    // Brought to the front as a person brings it, and waited for until the window manager
    // has it there.
    bool Front(QWidget *AWindow)
    {
        if (Input.BringToFront(AWindow))
            return true;
        const QWidget *active = QApplication::activeWindow();
        ADD_FAILURE() << AWindow->metaObject()->className() << " is not in front but "
                      << (active ? active->metaObject()->className() : "no window")
                      << (AWindow->isVisible() ? "" : "; it is hidden");
        return false;
    }
    bool Settled(QWidget *AWindow)
    {
        if (Input.Settled(AWindow))
            return true;
        const QRect x = DesktopDetail::XGeometry(xcb_window_t(AWindow->winId())),
                    qt = AWindow->geometry();
        ADD_FAILURE() << "the window manager did not settle: X " << x.x() << "," << x.y() << " "
                      << x.width() << "x" << x.height() << ", program " << qt.x() << ","
                      << qt.y() << " " << qt.width() << "x" << qt.height();
        return false;
    }

    // The top-level windows on screen now.
    static QList<QWidget *> Shown()
    {
        QList<QWidget *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                shown << widget;
        return shown;
    }
    // Closes the windows a step opened, so that the next step finds its window uncovered.
    static void CloseOpenedSince(const QList<QWidget *> &ABefore)
    {
        for (QWidget *widget : Shown())
            if (!ABefore.contains(widget) && !qobject_cast<TRyBasePopupForm *>(widget))
                widget->close();
        PopupFormManager()->ClosePopupForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TfrmChat *OpenChat()
    {
        Wizard->OpenChatForm(test02, false);
        TfrmChat *chat = nullptr;
        (void)Until([&] { return (chat = FindChatForm(test02)) && chat->window()->isVisible(); });
        return chat;
    }

    QTemporaryDir Folder;
    TestServer Server{{"--demo", "--test-hooks", "--data", Folder.filePath("state.db")}};
    TDesktopInput Input;
};

// A point on a list's first row, or its middle when it shows none.
QPoint OnFirstRow(TRyZoneView *AView)
{
    AView->repaint();
    const QList<TZone *> &shown = AView->ActivePage()->DisplayZoneList();
    const QPoint at =
        shown.isEmpty() ? AView->rect().center() : AView->ActivePage()->ClientRect(shown[0]).center();
    return AView->mapToGlobal(at);
}

// Every list of every window a person double-clicks in and drags in: the window stays where
// and as it was (neither maximised by a double click nor moved by a drag that began on a row).
TEST_F(Desktop, AClickOrADragInAListStaysTheLists)
{
    TBoxDecliner boxes;
    Wizard->OpenMsgMngForm(test02, 0, 0);
    TfrmChat *chat = OpenChat();
    ASSERT_NE(chat, nullptr);
    QList<QWidget *> windows{Form.get()};
    for (QWidget *widget : Shown())
        if (qobject_cast<TRyBaseSkinForm *>(widget) && widget != Form.get())
            windows << widget;
    ASSERT_GE(windows.size(), 3);
    int tried = 0;
    for (QWidget *window : windows) {
        // The main window's lists, each on its own page.
        QList<TRyTabSheet *> pages{nullptr};
        if (window == Form.get())
            pages = {Form->tbDepartments, Form->tbContacts, Form->tbGroups, Form->tbWebApps,
                     Form->tbRecentItems};
        for (TRyTabSheet *page : pages) {
            if (page)
                Form->pgctrlClient->SetActivePage(page);
            ASSERT_TRUE(Front(window));
            for (TRyZoneView *view : window->findChildren<TRyZoneView *>()) {
                if (!view->isVisible() || view->width() < 40 || view->height() < 30)
                    continue;
                const QString name = NameOf(view);
                const QList<QWidget *> before = Shown();
                const QRect place = window->geometry();
                ASSERT_TRUE(Input.DoubleClick(OnFirstRow(view))) << qPrintable(name);
                ASSERT_TRUE(Settled(window)) << qPrintable(name);
                EXPECT_FALSE(window->isMaximized()) << "double click: " << qPrintable(name);
                EXPECT_EQ(window->geometry(), place) << "double click: " << qPrintable(name);
                if (window->isMaximized()) {
                    window->showNormal();
                    (void)Settled(window);
                }
                CloseOpenedSince(before);
                ASSERT_TRUE(Front(window));
                const QRect again = window->geometry();
                const QPoint from = OnFirstRow(view);
                ASSERT_TRUE(Input.Drag(from, from + QPoint(40, 30))) << qPrintable(name);
                ASSERT_TRUE(Settled(window)) << qPrintable(name);
                EXPECT_EQ(window->geometry(), again) << "drag: " << qPrintable(name);
                CloseOpenedSince(before);
                ++tried;
            }
        }
    }
    EXPECT_GE(tried, 7);
}

// A click on a control of the main window's bottom row stays the control's, even with the
// pointer slipping a little: the window does not move (the window manager would snap a move
// begun there to the screen's edge).
TEST_F(Desktop, AClickOnTheBottomRowLeavesTheMainWindowWhereItIs)
{
    TBoxDecliner boxes;
    ASSERT_TRUE(Front(Form.get()));
    for (QWidget *button : std::initializer_list<QWidget *>{
             Form->btnConfig, Form->btnChangeSkin, Form->btnMsgMng, Form->btnFileMng,
             Form->btnSearch}) {
        const QList<QWidget *> before = Shown();
        const QRect place = Form->geometry();
        // A click as a hand makes it: the pointer slips a little between press and release,
        // still on the button.
        const QPoint press = button->mapToGlobal(QPoint(4, button->height() / 2));
        ASSERT_TRUE(Input.Drag(press, press + QPoint(std::min(12, button->width() - 8), 0)));
        ASSERT_TRUE(Settled(Form.get()));
        EXPECT_EQ(Form->geometry(), place) << qPrintable(button->toolTip());
        CloseOpenedSince(before);
        ASSERT_TRUE(Front(Form.get()));
    }
}

// Maximised by its button or by a double click on its title, and restored the same way, a
// window stands wholly inside the screen's free area again.
TEST_F(Desktop, AWindowRestoredFromMaximisedStandsOnTheScreen)
{
    TfrmChat *chat = OpenChat();
    ASSERT_NE(chat, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (auto *window : {static_cast<TRyBaseSkinForm *>(Form.get()),
                         qobject_cast<TRyBaseSkinForm *>(chat->window())}) {
        ASSERT_NE(window, nullptr);
        const QString name = QString::fromLatin1(window->metaObject()->className());
        for (const bool byTitle : {false, true}) {
            ASSERT_TRUE(Front(window));
            const auto toggle = [&] {
                const QRect button = window->SystemButtonRect(TRyBaseSkinForm::sbiMax);
                if (byTitle) {
                    const QPoint title(window->width() / 3, window->BorderTopHeight() + 8);
                    return Input.DoubleClick(window->mapToGlobal(title));
                }
                return Input.Click(window->mapToGlobal(button.center()));
            };
            ASSERT_TRUE(toggle());
            ASSERT_TRUE(Until([&] { return window->isMaximized(); })) << qPrintable(name);
            ASSERT_TRUE(Settled(window));
            Shot(window, name + QStringLiteral("-maximised"));
            ASSERT_TRUE(toggle());
            ASSERT_TRUE(Until([&] { return !window->isMaximized(); })) << qPrintable(name);
            ASSERT_TRUE(Settled(window));
            EXPECT_TRUE(area.contains(window->frameGeometry()))
                << qPrintable(name) << (byTitle ? " by its title: " : " by its button: ")
                << window->frameGeometry().y() << " in " << area.y() << ".." << area.bottom();
            Shot(window, name + QStringLiteral("-restored"));
        }
    }
}

// How the X server and the window manager hold a window: whether it is mapped, its WM_STATE
// (1 normal, 3 iconic) and whether it reaches into the screen.
QString XState(QWidget *AWindow)
{
    using namespace DesktopDetail;
    xcb_connection_t *c = Connection();
    const auto window = xcb_window_t(AWindow->winId());
    xcb_get_window_attributes_reply_t *attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    const xcb_atom_t wmState = Atom("WM_STATE");
    xcb_get_property_reply_t *property =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 2), nullptr);
    quint32 state = 0;
    if (property && xcb_get_property_value_length(property) >= 4)
        state = *static_cast<const quint32 *>(xcb_get_property_value(property));
    std::free(property);
    const bool onScreen =
        XGeometry(window).intersects(QGuiApplication::primaryScreen()->availableGeometry());
    return QStringLiteral("mapped %1, WM_STATE %2, on screen %3")
        .arg(mapped ? "yes" : "no")
        .arg(state)
        .arg(onScreen ? "yes" : "no");
}

const QString ShownNormally = QStringLiteral("mapped yes, WM_STATE 1, on screen yes");

// Minimised with its own title-bar button and restored by the window manager, as a click on
// its task-bar button restores it.
void MinimiseAndRestoreAsAPerson(TDesktopInput &AInput, TRyBaseSkinForm *AWindow)
{
    const QRect button = AWindow->SystemButtonRect(TRyBaseSkinForm::sbiMin);
    ASSERT_TRUE(AInput.Click(AWindow->mapToGlobal(button.center())));
    ASSERT_TRUE(Until([&] { return AWindow->isMinimized(); }));
    ASSERT_TRUE(Until([&] { return XState(AWindow).contains(u"WM_STATE 3"); }));
    DesktopDetail::ActivateAsTaskBar(xcb_window_t(AWindow->winId()));
    ASSERT_TRUE(Until([&] { return XState(AWindow) == ShownNormally; }))
        << qPrintable(XState(AWindow));
    // The program knows it: shown normally, the window is no longer minimised.
    EXPECT_TRUE(Until([&] { return !AWindow->isMinimized(); }));
    ASSERT_TRUE(AInput.Settled(AWindow));
}

// A window the window manager restored from minimised and the program hid and showed again
// comes back on the screen, not minimised out of reach: the main window after signing out
// with its status menu and in again, a conversation after a screen snapshot taken with it
// hidden.
TEST_F(Desktop, AWindowTheWindowManagerRestoredComesBackWhenShownAgain)
{
    ASSERT_TRUE(Front(Form.get()));
    ASSERT_NO_FATAL_FAILURE(MinimiseAndRestoreAsAPerson(Input, Form.get()));

    // 注销 in the status menu, chosen with the keys.
    ASSERT_TRUE(Input.Click(Form->btnUser->mapToGlobal(Form->btnUser->rect().center())));
    TRyPopupMenuForm *menu = nullptr;
    ASSERT_TRUE(Until([&] { return (menu = dmMain->ppmUser->PopupForm()) && menu->isVisible(); }));
    ASSERT_TRUE(Settled(Form.get()));
    auto *items = qobject_cast<TfrmPopupForm_DefaultMenu *>(menu);
    ASSERT_NE(items, nullptr);
    for (int i = 0; i < 20
                    && !(items->HighlightedItem()
                         && items->HighlightedItem()->text() == QStringLiteral("注销"));
         ++i)
        ASSERT_TRUE(Input.Key(TDesktopInput::vkDown));
    ASSERT_TRUE(Input.Key(TDesktopInput::vkReturn));
    ASSERT_TRUE(Until([] { return frmLogin && frmLogin->isVisible(); }));
    EXPECT_FALSE(Form->isVisible());

    // Signed in again from the login window.
    TfrmLogin *login = frmLogin;
    ASSERT_TRUE(Front(login));
    LoginTestKit::TypePassword(*login, QStringLiteral("tolva-demo"));
    ASSERT_TRUE(Input.Click(login->btnLogin->mapToGlobal(login->btnLogin->rect().center())));
    ASSERT_TRUE(Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; }));
    EXPECT_TRUE(Until([&] { return XState(Form.get()) == ShownNormally; }))
        << "the main window is " << qPrintable(XState(Form.get()));
    ASSERT_TRUE(Settled(Form.get()));
    EXPECT_EQ(XState(Form.get()).toStdString(), ShownNormally.toStdString());
    EXPECT_FALSE(Form->isMinimized());

    // A conversation hidden and shown again, as a snapshot taken with it hidden does.
    TfrmChat *chat = OpenChat();
    ASSERT_NE(chat, nullptr);
    auto *window = qobject_cast<TRyBaseSkinForm *>(chat->window());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Front(window));
    ASSERT_NO_FATAL_FAILURE(MinimiseAndRestoreAsAPerson(Input, window));
    window->hide();
    window->show();
    EXPECT_TRUE(Until([&] { return XState(window) == ShownNormally; }))
        << "the conversation is " << qPrintable(XState(window));
    ASSERT_TRUE(Settled(window));
    EXPECT_EQ(XState(window).toStdString(), ShownNormally.toStdString());
    EXPECT_FALSE(window->isMinimized());
}

// The emotion picker comes back open over the conversation after the emotion manager's 取消,
// and the quick-reply menu with a very long phrase opens below its button at a menu's width
// and walks with the keys; the main window's system menu too.
TEST_F(Desktop, APopupFromAToolbarStaysOpenAndTakesItsKeys)
{
    TfrmChat *chat = OpenChat();
    ASSERT_NE(chat, nullptr);
    QWidget *window = chat->window();
    ASSERT_TRUE(Front(window));

    // The emotion picker, then its manager, left with 取消.
    ASSERT_TRUE(Input.Click(chat->btnEmotion->mapToGlobal(chat->btnEmotion->rect().center())));
    QPointer<TfrmSelEmotion> picker;
    ASSERT_TRUE(Until([&] { return (picker = chat->Input()->EmotionPicker()) && picker->isVisible(); }));
    picker->LoadNow();
    TRyPageControl *pages = picker->pgctrlClient;
    pages->LayoutHead();
    // The manager is modal: it is worked from inside its own loop, as a person works it.
    bool cancelled = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *manager = qobject_cast<TfrmEmotionMng *>(QApplication::activeModalWidget());
        if (!manager || !manager->isVisible() || cancelled)
            return;
        poll.stop();
        cancelled = Input.Settled(manager)
                    && Input.Click(manager->btnCancel->mapToGlobal(
                        manager->btnCancel->rect().center()));
    });
    poll.start();
    ASSERT_TRUE(Input.Click(pages->mapToGlobal(pages->AttachBtnRect().center())));
    ASSERT_TRUE(Until([&] { return cancelled; }));
    ASSERT_TRUE(Until([&] { return picker && picker->isVisible(); }));
    // It stays: the window manager's activation of the conversation has come and gone.
    ASSERT_TRUE(Settled(window));
    ASSERT_TRUE(Until([&] { return window->isActiveWindow(); }));
    ASSERT_TRUE(Settled(window));
    EXPECT_TRUE(picker && picker->isVisible()) << "the picker closed after 取消";
    if (picker)
        Shot(picker, QStringLiteral("emotion-picker-after-cancel"));
    PopupFormManager()->ClosePopupForms();

    // The quick-reply menu with a phrase of 500 characters.
    QStringList &phrases = GlobalClient->Config()->ChatOptions()->QuickReplyList();
    phrases = {QStringLiteral("好的，收到！"), QString(500, QChar(u'长'))};
    ASSERT_TRUE(Front(window));
    TRySpeedButton *button = chat->btnQuickReply;
    ASSERT_TRUE(Input.Click(button->mapToGlobal(button->rect().center())));
    TRyPopupMenuForm *menu = nullptr;
    ASSERT_TRUE(Until([&] {
        menu = chat->QuickReplyMenu()->PopupForm();
        return menu && menu->isVisible();
    }));
    ASSERT_TRUE(Settled(window));
    const QRect below = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
    const QRect shown = menu->frameGeometry();
    Shot(menu, QStringLiteral("quick-reply-menu"));
    EXPECT_LE(shown.width(), 480);
    EXPECT_EQ(shown.left(), below.left());
    EXPECT_GE(shown.top(), below.bottom());
    auto *items = qobject_cast<TfrmPopupForm_DefaultMenu *>(menu);
    ASSERT_NE(items, nullptr);
    ASSERT_TRUE(Input.Key(TDesktopInput::vkDown));
    EXPECT_TRUE(menu->isVisible());
    ASSERT_NE(items->HighlightedItem(), nullptr) << "the menu did not take Down";
    EXPECT_EQ(items->HighlightedItem()->text(), phrases[0]);
    ASSERT_TRUE(Input.Key(TDesktopInput::vkEscape));
    EXPECT_TRUE(Until([&] { return !menu || !menu->isVisible(); }));
}

// The darkest and the lightest grey of a part of a window as the screen shows it.
std::pair<int, int> GreyRange(QWidget *AWidget, const QRect &ARect)
{
    const QImage image = AWidget->screen()
                             ->grabWindow(AWidget->winId(), ARect.x(), ARect.y(), ARect.width(),
                                          ARect.height())
                             .toImage();
    int darkest = 255, lightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
    return {darkest, lightest};
}

// A look chosen in the skin dialog reaches every window at once, the dialog's own body and the
// toast on screen among them; on a middle colour (magenta) the main window's name is written
// in the ink that reads, as every caption on that head is.
TEST_F(Desktop, ALookChosenLiveReachesEveryWindow)
{
    Wizard->OpenChangeSkinForm();
    ASSERT_TRUE(Until([] { return frmChangeSkin && frmChangeSkin->isVisible(); }));
    TfrmChangeSkin *dialog = frmChangeSkin;
    ASSERT_TRUE(Front(dialog));
    // A toast's content is a script that writes its page, as every notice's is.
    Wizard->OpenHintForm(
        QStringLiteral("通知"),
        MakeHintFormHtml_State_OK(QStringLiteral("通知"), QStringLiteral("欢迎使用 Tolva")), false,
        0);
    THtmlHintForm *toast = nullptr;
    ASSERT_TRUE(Until([&] {
        for (QWidget *widget : Shown())
            if (auto *hint = qobject_cast<THtmlHintForm *>(widget);
                hint && hint->windowTitle() == QStringLiteral("通知"))
                toast = hint;
        return toast != nullptr;
    }));
    const auto tileOf = [&](const QString &AStyle) -> TRyImageBox * {
        const auto &themes = SkinManager->ThemeList();
        for (size_t i = 0; i < themes.size(); ++i)
            if (themes[i]->Style().startsWith(AStyle))
                return dialog->Tile(int(i));
        return nullptr;
    };
    // The body below the tiles, and the toast's head.
    const QRect body(dialog->BorderLeftWidth() + 10, dialog->height() - 24, 60, 12);
    const QRect head(4, 4, toast->width() / 2, toast->TitleHeight() - 4);
    for (const QString &style : {QStringLiteral("dark"), QStringLiteral("light")}) {
        TRyImageBox *tile = tileOf(style);
        ASSERT_NE(tile, nullptr) << qPrintable(style);
        ASSERT_TRUE(Input.Click(tile->mapToGlobal(tile->rect().center())));
        ASSERT_TRUE(Until([&] { return SkinManager->CurrentTheme()->Style().startsWith(style); }));
        ASSERT_TRUE(Settled(dialog));
        const bool dark = style == QStringLiteral("dark");
        const QColor surface = SkinWindowSurface();
        ASSERT_EQ(qGray(surface.rgb()) < 128, dark);
        // The dialog's body is the new look's surface.
        EXPECT_TRUE(Until([&] {
            const auto [darkest, lightest] = GreyRange(dialog, body);
            return std::abs(darkest - qGray(surface.rgb())) < 24
                   && std::abs(lightest - qGray(surface.rgb())) < 24;
        }, 5s)) << "the skin dialog's body after " << qPrintable(style);
        ScreenShot(dialog, QStringLiteral("skin-dialog-") + style);
        // The toast's head is the new theme's, as the main window's is.
        const QImage theme = SkinManager->SrcBackground();
        ASSERT_FALSE(theme.isNull());
        const int themeGrey = qGray(theme.pixel(4, 4));
        EXPECT_TRUE(Until([&] {
            const auto [darkest, lightest] = GreyRange(toast, head);
            return std::abs(darkest - themeGrey) < 60 || std::abs(lightest - themeGrey) < 60;
        }, 5s)) << "the toast's head after " << qPrintable(style);
        // The toast's page, once drawn, lies on the new look's surface with its words on it.
        const QRect page(8, toast->TitleHeight() + 8, toast->width() - 16,
                         toast->height() - toast->TitleHeight() - 16);
        EXPECT_TRUE(Until([&] {
            const auto [darkest, lightest] = GreyRange(toast, page);
            const int ground = dark ? darkest : lightest;
            return std::abs(ground - qGray(surface.rgb())) < 24 && lightest - darkest > 80;
        })) << "the toast's page after " << qPrintable(style) << ": "
            << GreyRange(toast, page).first << ".." << GreyRange(toast, page).second << " on "
            << qGray(surface.rgb());
        ScreenShot(toast, QStringLiteral("toast-") + style);
    }
    // Magenta: the main window's head is written in black (6.7:1), not in white (3.1:1): its
    // title, and the name beside the face, in one ink.
    SkinManager->ChangeSkinColor(TSkinHelper::FromQColor(QColor(255, 0, 255)));
    ASSERT_TRUE(Front(Form.get()));
    Form->repaint();
    Shot(Form.get(), QStringLiteral("main-magenta"));
    const QRect title(32, 4, 40, 16);
    const QRect name(Form->btnUser->x() + 36, Form->btnUser->y() + 4, 40, 14);
    for (const QRect &letters : {title, name}) {
        const auto [darkest, lightest] = GreyRange(Form.get(), letters);
        EXPECT_LT(darkest, 60) << "letters at " << letters.x() << " are not in the dark ink";
        EXPECT_LT(lightest, 250) << "white letters on magenta at " << letters.x();
    }
}

// The keys go where a person expects: the profile opens in its nickname, Tab leaves the
// signature box, and a click on a value shown read-only (a colleague's mobile number) leaves
// the keys with the conversation's input box.
TEST_F(Desktop, KeysGoWhereThePersonExpects)
{
    Wizard->OpenUserProfileForm(QString());
    TfrmUserProfile *profile = nullptr;
    ASSERT_TRUE(Until([&] {
        for (QWidget *widget : Shown())
            if (auto *form = qobject_cast<TfrmUserProfile *>(widget))
                profile = form;
        return profile != nullptr;
    }));
    ASSERT_TRUE(Front(profile));
    ASSERT_TRUE(Until([&] { return QApplication::focusWidget() != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), profile->edtNickName)
        << "the focus opened in " << qPrintable(NameOf(QApplication::focusWidget()));
    TRyMemo *signature = profile->mmSignature;
    ASSERT_TRUE(Input.Click(signature->mapToGlobal(signature->rect().center())));
    ASSERT_TRUE(Until([&] { return signature->hasFocus(); }));
    const QString before = signature->toPlainText();
    ASSERT_TRUE(Input.Key(TDesktopInput::vkTab));
    EXPECT_FALSE(signature->hasFocus()) << "Tab stayed in the signature";
    EXPECT_EQ(signature->toPlainText(), before);
    profile->close();

    TfrmChat *chat = OpenChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(Front(chat->window()));
    chat->pgctrlRight->SetActivePage(chat->RightPages[TfrmChat::rpUserInfo]);
    QLineEdit *mobile = chat->ProfileRows[TfrmChat::prMobile].Edit;
    ASSERT_TRUE(Until([&] { return mobile->isVisible(); }));
    ASSERT_TRUE(Input.Click(mobile->mapToGlobal(mobile->rect().center())));
    ASSERT_TRUE(Input.Key(0x41));
    EXPECT_TRUE(Until([&] { return chat->edtInputBox->toPlainText().contains(u'a'); }, 5s))
        << "the key typed after a click on the mobile number went nowhere";
}

// ---- Held windows -----------------------------------------------------------------------

// The rows whose request holds a window (or a box of one) still while its answer waits.
std::vector<const TRequestRow *> HeldRows()
{
    std::vector<const TRequestRow *> rows;
    for (const TRequestRow &row : RequestRows())
        if (row.Where == TRequestTold::Box || row.Held)
            rows.push_back(&row);
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<const TRequestRow *> &AInfo)
{
    QString name = AInfo.param->Name;
    name.replace(u'.', u'_');
    return name.toStdString() + "_" + std::to_string(AInfo.index);
}

class HeldWindows : public MainWindowTestOf<::testing::TestWithParam<const TRequestRow *>> {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "runs on the desktop lane (an X server with a window manager)";
        LoginTestKit::LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
        RegisterShellWindows(*Wizard);
        ASSERT_NO_FATAL_FAILURE(SignIn(QStringLiteral("test01")));
        Form->tmAutoConnect->SetInterval(3600000);
        Scene = std::make_unique<TRequestScene>(
            TRequestScene{Server, *Session->Client, *Wizard, *Form, nullptr, QString()});
    }
    void TearDown() override
    {
        Server.Resume();
        CloseAllHintForms();
        MainWindowTestOf::TearDown();
        // Every toast of the outcomes (a keyed one too) goes with the test: a page of the
        // browser engine left to the program's end outlives the engine.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->isVisible() && widget->testAttribute(Qt::WA_DeleteOnClose))
                widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir Folder;
    TestServer Server{{"--demo", "--test-hooks", "--data", Folder.filePath("state.db")}};
    std::unique_ptr<TRequestScene> Scene;
    TDesktopInput Input;
};

// The controls of a held window that still take input, by their names; only the ways out may.
QStringList LiveControls(QWidget *AWindow)
{
    QStringList live;
    for (QWidget *control : AWindow->findChildren<QWidget *>()) {
        if (!control->isVisible() || !control->isEnabled() || control->isWindow()
            || control->focusPolicy() == Qt::NoFocus)
            continue;
        const auto *button = qobject_cast<TRyBaseButton *>(control);
        if (button && (button->Caption() == QStringLiteral("取消")
                       || button->Caption() == QStringLiteral("关闭")))
            continue;
        live << NameOf(control);
    }
    return live;
}

// Asked with the server frozen, the window says in its own place that it waits, every control
// but its way out still; Esc leaves it at once, and the request's outcome comes in the toast.
// A held box of a window that goes on takes no key meanwhile, and none lands elsewhere.
TEST_P(HeldWindows, AHeldWindowSaysItWaitsAndCanBeLeft)
{
    const TRequestRow &row = *GetParam();
    if (row.Open) {
        ASSERT_NO_FATAL_FAILURE(row.Open(*Scene));
    }
    // What the row opened goes with the test, whichever way it ends (a window left with Esc
    // is gone already).
    const QPointer<QWidget> opened = Scene->Window;
    const bool openedWindow = opened != nullptr;
    const auto close = qScopeGuard([&] {
        if (row.Close && (!openedWindow || opened))
            row.Close(*Scene);
    });
    QPointer<QWidget> held = row.Held ? row.Held(*Scene) : Scene->Window;
    if (!held)
        GTEST_SKIP() << "nothing holds still on this road";
    QWidget *window = held->window();
    ASSERT_TRUE(Input.BringToFront(window));
    Session->Client->Timings().RequestAnswerWait = 3s;
    Server.Pause();
    ASSERT_NO_FATAL_FAILURE(row.Ask(*Scene));
    ASSERT_TRUE(Until([&] { return held && IsHeldWhileWaiting(held); }))
        << "it does not hold while the answer waits";
    if (!held->isWindow()) {
        // What is typed meanwhile goes nowhere: no box of the window takes it.
        QStringList texts;
        for (QWidget *box : window->findChildren<QWidget *>())
            if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
                texts << plain->toPlainText();
            else if (auto *rich = qobject_cast<QTextEdit *>(box))
                texts << rich->toPlainText();
        ASSERT_TRUE(Input.Key(0x41));
        ASSERT_TRUE(Input.Key(0x42));
        QStringList after;
        for (QWidget *box : window->findChildren<QWidget *>())
            if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
                after << plain->toPlainText();
            else if (auto *rich = qobject_cast<QTextEdit *>(box))
                after << rich->toPlainText();
        EXPECT_EQ(after, texts) << "a key typed while the box was held landed in a box";
        Server.Resume();
        return;
    }
    ASSERT_TRUE(Input.Settled(window));
    Shot(window, QStringLiteral("held-") + row.Name);
    // It says so, in its own place, and everything but the way out is still.
    const QList<TRyLabel *> labels = window->findChildren<TRyLabel *>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [&](TRyLabel *ALabel) {
        return ALabel->isVisible() && ALabel->Caption().startsWith(QStringLiteral("正在"))
               && window->rect().contains(QRect(ALabel->mapTo(window, QPoint()), ALabel->size()));
    })) << "no word of the wait";
    EXPECT_TRUE(LiveControls(window).isEmpty())
        << "live while held: " << qPrintable(LiveControls(window).join(u", "));
    // Esc leaves it (pressed in it: the person turns to it first).
    ASSERT_TRUE(Input.BringToFront(window));
    ASSERT_TRUE(Input.Key(TDesktopInput::vkEscape));
    EXPECT_TRUE(Until([&] { return !held || !held->isVisible(); })) << "Esc did not leave it";
    // The request goes on: its outcome (lost, the server frozen) comes in the toast.
    EXPECT_TRUE(Until([] { return !ToastText().isEmpty(); }, 20s)) << "the outcome went untold";
    Server.Resume();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HeldWindows);
INSTANTIATE_TEST_SUITE_P(Rows, HeldWindows, ::testing::ValuesIn(HeldRows()), RowName);

} // namespace
