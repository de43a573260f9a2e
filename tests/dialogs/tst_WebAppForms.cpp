// The web-application windows as a user works them, signed in as test01 to tolva-server with
// the demo organisation: the information and login-setting windows, the browser window at
// the server's echo page, and the add and modify dialogs whose changes come back in the
// user's list. Shots land in build/shots/dialogs/.
#include "common/BadPictures.h"
#include "common/FreshHome.h"
#include "common/HookConnection.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestFiles.h"
#include "common/TestServer.h"
#include "common/Until.h"

#include "UI/BaseSkinForm.h"
#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/MessageBox.h"
#include "UI/PasswordEdit.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"
#include "core/AppPaths.h"
#include "core/GlobalClient.h"
#include "core/PictureFile.h"
#include "dialogs/AddWebAppFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/ModifyWebAppFrm.h"
#include "dialogs/ViewWebAppFrm.h"
#include "dialogs/WebAppBrowserFrm.h"
#include "dialogs/WebAppSettingFrm.h"
#include "directory/WebApps.h"
#include "listviews/ListCommands.h"
#include "platform/DebugOutput.h"
#include "dialogwizard/DialogWizard.h"

#include <QApplication>
#include <QDirIterator>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The browser test looks for this text in the launched address and post data and expects not to
// find it. It therefore has to equal the password test01 really signs in with, or that check would
// prove nothing.
const QString SignInPassword = QStringLiteral("tolva-demo");

// Answers the next skinned message box with OK and keeps its sentence.
class MessageWatch {
public:
    // Create the watch just before the click that opens the box. That click blocks inside the
    // box's own event loop, where the zero timer then fires and answers it. The watch serves one
    // box, and since the timer's context is qApp and not the watch, the object has to live until
    // the timer has run.
    MessageWatch()
    {
        QTimer::singleShot(0, qApp, [this] {
            if (auto *box = qobject_cast<TfrmMessageBox *>(QApplication::activeModalWidget())) {
                Text = box->Text();
                box->SetModalResult(mrOK);
            }
        });
    }
    // Stays empty when no message box was active as the timer fired, so an expected message that
    // did not appear fails the comparison.
    QString Text;
};

// The events are delivered synchronously: a click that opens a modal box returns after that box
// has been closed, so its effects can be checked on the next line.
void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

// Types the text into the field as a person does: keys for ASCII, an input method's commit
// for the rest.
void Type(QWidget *AEdit, const QString &AText)
{
    // Line edits and plain text edits are emptied first, so an empty text simply clears them. A
    // widget of another class keeps its content and the typed text is added to it.
    if (auto *line = qobject_cast<QLineEdit *>(AEdit))
        line->clear();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(AEdit))
        memo->clear();
    // "Pa55-应用-secret" arrives as five key clicks, two commits and seven key clicks. The loop
    // walks UTF-16 units, so a character outside the basic plane would be committed in two halves.
    for (const QChar c : AText) {
        if (c.unicode() < 128) {
            QTest::keyClick(AEdit, c.toLatin1());
            continue;
        }
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(AEdit, &commit);
    }
}

// Nothing compares the picture with a stored one; it is there to be looked at. A later shot of the
// same name replaces it.
QString SaveShot(QWidget *AForm, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/dialogs");
    QDir().mkpath(folder);
    const QString name = folder + u'/' + AName + QStringLiteral(".png");
    AForm->repaint();
    AForm->grab().toImage().save(name);
    return name;
}

// The page's text of a browser window read as the echo's JSON.
QJsonObject PageEcho(TfrmWebAppBrowser *AForm)
{
    QString text;
    bool done = false;
    // The page's text is delivered later through a callback, so the wait below has to keep the
    // event loop running until done is set.
    AForm->KylMsgWbr->page()->toPlainText([&](const QString &AText) {
        text = AText;
        done = true;
    });
    Until([&] { return done; }, 10s);
    // Cuts from the first opening to the last closing brace, so text around the JSON does no harm
    // and nested objects stay whole: in x {"a":1} y the braces are at 2 and 8, giving 7
    // characters. Without an opening brace the result is an empty object, whose values read as
    // empty strings.
    const qsizetype from = text.indexOf(u'{'), to = text.lastIndexOf(u'}');
    return from < 0 ? QJsonObject()
                    : QJsonDocument::fromJson(text.mid(from, to - from + 1).toUtf8()).object();
}

// Compares the first frame with the image, pixel by pixel. Both are converted to one format first
// because QImage counts images of different formats as unequal. Two missing pictures do not match,
// so a box that failed to load cannot pass by accident.
bool SamePicture(const TRyImageBox *ABox, const QImage &AImage)
{
    const auto argb = [](const QImage &AValue) {
        return AValue.convertToFormat(QImage::Format_ARGB32);
    };
    return !ABox->Picture().IsNull() && !AImage.isNull()
           && argb(ABox->Picture().Frames.first()) == argb(AImage);
}

// Gives each test its own home, server and signed-in client, so changed records and saved settings
// do not carry over to the next test. The skin and the resources are the exception: they are
// loaded once for the whole process.
class WebAppFormsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Static, so the folder used while loading the skin outlives the single test; later tests
        // still copy the loading picture from it.
        static const QTemporaryDir packHome;
        // Runs for the first test alone. A failed load is remembered as false and makes the
        // following tests stop at the assertion too, without another attempt.
        static const bool ready = [] {
            // The home is switched to the lasting folder just for the load and then put back, so
            // that the test itself works in its own home.
            const QByteArray testHome = qgetenv("TOLVA_HOME");
            qputenv("TOLVA_HOME", packHome.path().toUtf8());
            SkinManager->SetInitialDir(ShippedSkinsDir());
            SetLayeredWindowsAvailable(false);
            const bool loaded =
                SkinManager->Init()
                && ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat"));
            qputenv("TOLVA_HOME", testHome);
            return loaded;
        }();
        ASSERT_TRUE(ready);
        // The loading picture, as the program's home has it from its start.
        const QDir pictures(QDir(packHome.path()).filePath(QStringLiteral("Images/WebBrowser")));
        // QFile::copy creates no folders, so the target has to exist before the pictures are
        // copied.
        ASSERT_TRUE(QDir().mkpath(AppPaths::Images_WebBrowser()));
        for (const QString &name : pictures.entryList(QDir::Files))
            QFile::copy(pictures.filePath(name),
                        QDir(AppPaths::Images_WebBrowser()).filePath(name));
        ASSERT_TRUE(Server.Started());
        Client = std::make_unique<TGlobalClient>();
        // The client must know the port before it signs in, as each test's server reports its own.
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test01")));
        // IconsLoaded is also true for an empty list, so it is asked together with the timer. Once
        // both hold, the tests can compare icons without racing the download.
        ASSERT_TRUE(Until([&] { return Client->DelayDownTimerActive() && IconsLoaded(); }));
        // The web pages are served on the port reported for "http"; tests put this in front of a
        // path to reach the echo page.
        Http = QStringLiteral("http://127.0.0.1:%1").arg(Server.ServicePort("http"));
    }
    void TearDown() override
    {
        // The windows go first, while the client and its application records still exist; the
        // logout and the release of the client follow.
        CloseAllViewWebAppForms();
        CloseAllWebAppSettingForms();
        CloseAllWebAppBrowserForms();
        CloseAllModifyWebAppForms();
        CloseAddWebAppForm();
        Client->Logout();
        Client.reset();
    }

    TWebAppManager *Apps() { return Client->WebAppManager(); }
    // Returns the first entry of that name, or null. The list keeps ownership, so after a change
    // that refreshes the list, look the entry up again instead of holding on to the pointer.
    TWebAppItem *App(const QString &AName)
    {
        for (const auto &item : *Apps()->WebApps())
            if (item->AppName() == AName)
                return item.get();
        return nullptr;
    }
    // True when each entry has an icon and the download worker is missing or has no tasks left.
    // After an icon is replaced, the old one still counts as loaded, so a test waiting for a new
    // icon must check its colour as well.
    bool IconsLoaded()
    {
        for (const auto &item : *Apps()->WebApps())
            if (item->Icon().isNull())
                return false;
        const TWebAppImageDownloadThread *worker = Apps()->WebAppImageDownloadThread();
        return !worker || worker->Tasks().empty();
    }
    // The requests of those names the server received since the last call.
    QStringList Received()
    {
        // Reading takes the records away, so a check also sets the starting point for the next
        // one. Names appear here if RecordRequests was told to record them.
        QStringList names;
        for (const auto &doc : Hooks.Recorded())
            names << doc->Name();
        return names;
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The home is there before the server starts, and the hook connection needs the port
    // of a server already constructed.
    FreshHome Home;
    TestServer Server{{"--demo", "--test-hooks"}};
    HookConnection Hooks{Server.Port()};
    // Left empty here and made in SetUp, once the skin is loaded and the server is known to run.
    std::unique_ptr<TGlobalClient> Client;
    QString Http;
};

} // namespace

TEST_F(WebAppFormsTest, TheInformationWindowShowsTheApplicationOncePerApplication)
{
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    ASSERT_TRUE(portal);
    OpenViewWebAppForm(portal->AppId());
    TfrmViewWebApp *form = FindViewWebAppForm(portal->AppId());
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("应用信息 - 办公门户"));
    EXPECT_EQ(form->edtWebAppName->text(), QStringLiteral("办公门户"));
    EXPECT_EQ(form->edtWebAppURL->text(), portal->AppURL());
    EXPECT_TRUE(form->edtWebAppURL->isReadOnly());
    EXPECT_EQ(form->mmIntroduction->toPlainText(), QStringLiteral("公司内部门户"));
    // The portal's window hides this box; the expense application further down, which has post
    // data, shows its content under a "POST:" heading.
    EXPECT_FALSE(form->mmPostData->isVisible());
    EXPECT_TRUE(SamePicture(form->imgboxAppImage, portal->Icon()));
    SaveShot(form, QStringLiteral("webapp-information"));

    // Opened again: the same window.
    OpenViewWebAppForm(portal->AppId());
    EXPECT_EQ(FindViewWebAppForm(portal->AppId()), form);
    // An unknown application opens nothing.
    OpenViewWebAppForm(987654);
    EXPECT_FALSE(FindViewWebAppForm(987654));

    // Without an introduction "无"; a picture missing from the icon folder shows the default.
    TWebAppItem *expense = App(QStringLiteral("报销平台"));
    // The record is changed in the client's memory before its window is opened, so the window has
    // to take these values from the record as it is now.
    expense->SetIntroduction(QString());
    expense->SetAppImage(QStringLiteral("gone.png"));
    OpenViewWebAppForm(expense->AppId());
    TfrmViewWebApp *second = FindViewWebAppForm(expense->AppId());
    // A different application must get a window of its own, while the first one stays open.
    ASSERT_TRUE(second && second != form);
    EXPECT_EQ(second->mmIntroduction->toPlainText(), QStringLiteral("无"));
    EXPECT_EQ(second->mmPostData->toPlainText(), QStringLiteral("POST:\n") + expense->PostData());
    EXPECT_TRUE(SamePicture(second->imgboxAppImage, ResourceManager->WebApp_Large()));
    second->close();
    // After close() the window may remain findable until the event loop has run, hence the wait
    // instead of an immediate check.
    EXPECT_TRUE(Until([&] { return !FindViewWebAppForm(expense->AppId()); }));
}

TEST_F(WebAppFormsTest, TheLoginSettingChecksItsFieldsAndKeepsThePasswordEnciphered)
{
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    const qint32 id = portal->AppId();
    OpenWebAppSettingForm(id);
    TfrmWebAppSetting *form = FindWebAppSettingForm(id);
    ASSERT_TRUE(form);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // With nothing saved yet, the signed-in account is the choice, and its name is shown in a
    // field that cannot be edited.
    EXPECT_TRUE(form->rbCurrentAccount->Checked());
    EXPECT_FALSE(form->edtUserName->isEnabled());
    EXPECT_EQ(form->edtUserName->text(), QStringLiteral("test01"));
    SaveShot(form, QStringLiteral("webapp-login-setting"));

    // The checks, in order: an own account needs its name, then a password.
    const struct {
        TRyRadioButton *radio;
        QString name, password, message;
        // The field that must hold the focus after the refusal, so the user can correct the entry
        // at once.
        QWidget *focus;
    } refused[] = {
        {form->rbCustomPassword,
         {},
         {},
         QStringLiteral("请输入自定义的登录密码！"),
         form->edtPassword},
        {form->rbCustomAccount,
         {},
         {},
         QStringLiteral("请输入自定义的登录帐号！"),
         form->edtUserName},
        {form->rbCustomAccount, QStringLiteral("zhang"), QStringLiteral("   "),
         QStringLiteral("请输入自定义的登录密码！"), form->edtPassword},
    };
    // The second case leaves both boxes empty and expects the account message, which shows that
    // the name is checked before the password. The third has a name and three blanks, and blanks
    // count as no password.
    for (const auto &c : refused) {
        Click(c.radio);
        // With an own password the name field is disabled and keeps the signed-in name, so a name
        // is typed for an own account alone.
        if (c.radio == form->rbCustomAccount)
            Type(form->edtUserName, c.name);
        Type(form->edtPassword, c.password);
        MessageWatch message;
        Click(form->btnOK);
        EXPECT_EQ(message.Text, c.message);
        // Asks the form for its focus widget, not the application, because the form remembers its
        // field even when the message box has taken the activation.
        EXPECT_EQ(form->focusWidget(), c.focus) << qPrintable(c.message);
        EXPECT_TRUE(form->isVisible());
        // A refused entry must not reach the disk. The home is new for this test, so a settings
        // file found here could only come from one of these clicks.
        EXPECT_FALSE(QFileInfo::exists(TWebAppManager::LocalSettingFileName()));
    }

    // An own password is kept, enciphered; reopening shows the choice again.
    const QString password = QStringLiteral("Pa55-应用-secret");
    // The last refused case left the own account selected with "zhang" typed. Switching to an own
    // password must bring back the signed-in name and lock the field again.
    Click(form->rbCustomPassword);
    EXPECT_EQ(form->edtUserName->text(), QStringLiteral("test01"));
    EXPECT_FALSE(form->edtUserName->isEnabled());
    Type(form->edtPassword, password);
    Click(form->btnOK);
    ASSERT_TRUE(Until([&] { return !FindWebAppSettingForm(id); }));
    EXPECT_EQ(portal->LoginType(), waltCustomPassword);
    // The record in memory holds the password in clear, ready for the launch; the search through
    // the files below covers what was written to disk.
    EXPECT_EQ(portal->Password(), password);
    OpenWebAppSettingForm(id);
    form = FindWebAppSettingForm(id);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->rbCustomPassword->Checked());
    EXPECT_EQ(form->edtPassword->Text(), password);
    EXPECT_TRUE(form->edtPassword->isEnabled());

    // No file below the home holds the password in clear, in either encoding.
    const QByteArray utf8 = password.toUtf8();
    // The length is counted in UTF-16 units of two bytes in the machine's own byte order: this
    // password has 14 units, so 28 bytes are searched for, against 18 in UTF-8.
    const QByteArray utf16(reinterpret_cast<const char *>(password.utf16()), password.size() * 2);
    // Hidden files and subfolders are included, so the check does not depend on where or under
    // which name the settings are stored.
    QDirIterator files(Home.Path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(utf8) || bytes.contains(utf16)) << qPrintable(file.fileName());
        ++read;
    }
    // Guards against a hollow pass: a walk over an empty or wrong folder would find no password
    // either.
    EXPECT_GT(read, 3);

    // Back to the signed-in account: type 0 with the signed-in name.
    Click(form->rbCurrentAccount);
    Click(form->btnOK);
    ASSERT_TRUE(Until([&] { return !FindWebAppSettingForm(id); }));
    EXPECT_EQ(portal->LoginType(), waltCurrentAccount);
    EXPECT_EQ(portal->UserName(), QStringLiteral("test01"));
    OpenWebAppSettingForm(id);
    EXPECT_TRUE(FindWebAppSettingForm(id)->rbCurrentAccount->Checked());
}

// Choosing an own password, or an own account, starts from empty boxes: a typed password is
// the password, never appended to the one stored before.
TEST_F(WebAppFormsTest, ChoosingAnOwnPasswordOrAccountEmptiesTheBoxes)
{
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    const qint32 id = portal->AppId();
    const auto open = [&] {
        OpenWebAppSettingForm(id);
        TfrmWebAppSetting *form = FindWebAppSettingForm(id);
        EXPECT_TRUE(form && QTest::qWaitForWindowExposed(form));
        return form;
    };
    // ASSERT_TRUE returns from the lambda and not from the test, which is why the lambda has no
    // result. The caller goes on after a failure, though the failure is recorded.
    const auto save = [&](TfrmWebAppSetting *AForm) {
        Click(AForm->btnOK);
        ASSERT_TRUE(Until([&] { return !FindWebAppSettingForm(id); }));
    };
    TfrmWebAppSetting *form = open();
    Click(form->rbCustomAccount);
    Type(form->edtUserName, QStringLiteral("zhang"));
    // keyClicks, unlike Type, does not empty the box first. That is the point here: if the dialog
    // left "old" in the box, typing "pw" later would give "oldpw".
    QTest::keyClicks(form->edtPassword, QStringLiteral("old"));
    save(form);
    ASSERT_EQ(portal->Password(), QStringLiteral("old"));

    form = open();
    EXPECT_EQ(form->edtUserName->text(), QStringLiteral("zhang"));
    // A click on the choice already made keeps what the boxes hold.
    Click(form->rbCustomAccount);
    EXPECT_EQ(form->edtUserName->text(), QStringLiteral("zhang"));
    EXPECT_EQ(form->edtPassword->Text(), QStringLiteral("old"));
    // Changing the choice is what empties the password box and resets the name; the click on the
    // same choice just before had to leave both alone.
    Click(form->rbCustomPassword);
    EXPECT_EQ(form->edtUserName->text(), QStringLiteral("test01"));
    EXPECT_TRUE(form->edtPassword->Text().isEmpty());
    QTest::keyClicks(form->edtPassword, QStringLiteral("pw"));
    save(form);
    EXPECT_EQ(portal->LoginType(), waltCustomPassword);
    EXPECT_EQ(portal->Password(), QStringLiteral("pw"));

    form = open();
    // The stored choice is now an own password with "pw", so both boxes must come up empty, the
    // name without "test01" and open for typing.
    Click(form->rbCustomAccount);
    EXPECT_TRUE(form->edtUserName->text().isEmpty());
    EXPECT_TRUE(form->edtPassword->Text().isEmpty());
    EXPECT_TRUE(form->edtUserName->isEnabled());
    SaveShot(form, QStringLiteral("webapp-login-custom-account"));
}

TEST_F(WebAppFormsTest, TheBrowserWindowOpensTheApplicationAtItsPageWithItsAccount)
{
    // The lists open the client's browser through its routine.
    ListCommands().OpenWebAppBrowserForm = OpenWebAppBrowserForm;
    const auto open = [&](TWebAppItem *AApp) {
        OpenWebAppBrowserForm(AApp->AppId());
        TfrmWebAppBrowser *form = FindWebAppBrowserForm(AApp->AppId());
        EXPECT_TRUE(form);
        // An empty address has an empty path, so the leading slash shows that a real address was
        // set; the hidden loading picture shows that the page is ready to be read.
        EXPECT_TRUE(form && Until([&] {
                        return form->KylMsgWbr->url().path().startsWith(u'/')
                               && !form->imgboxLoading->isVisible();
                    }));
        return form;
    };

    // GET, the application's own account: every placeholder filled, in any letter case,
    // values encoded.
    TWebAppItem *portal = App(QStringLiteral("办公门户"));
    portal->SetAppURL(Http + QStringLiteral("/portal?user=[%username%]&pwd=[%PASSWORD%]"));
    portal->SetClientWebBrowser(1);
    portal->SetLoginType(waltCustomAccount);
    // These values break an address if they are not encoded: with a bare "&" the server would read
    // the user "zhang w" and a separate parameter "1", and a bare "+" in the password can be read
    // as a blank.
    portal->SetUserName(QStringLiteral("zhang w&1"));
    portal->SetPassword(QStringLiteral("p@ss word&1+中"));
    TfrmWebAppBrowser *form = open(portal);
    ASSERT_TRUE(form);
    QJsonObject echo = PageEcho(form);
    EXPECT_EQ(echo.value("method").toString(), QStringLiteral("GET"));
    EXPECT_EQ(echo.value("query").toObject().value("user").toString(),
              QStringLiteral("zhang w&1"));
    EXPECT_EQ(echo.value("query").toObject().value("pwd").toString(),
              QStringLiteral("p@ss word&1+中"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("办公门户"));
    // Free size: a sizeable window of its first size.
    EXPECT_EQ(form->BorderStyle(), bsSizeable);
    EXPECT_EQ(form->size(), QSize(480, 320));
    SaveShot(form, QStringLiteral("webapp-browser"));
    // Opening it again brings the window forward and loads nothing.
    OpenWebAppBrowserForm(portal->AppId());
    EXPECT_EQ(FindWebAppBrowserForm(portal->AppId()), form);
    // The second call must not start another load, since that would throw away whatever the user
    // had done in the page.
    EXPECT_EQ(form->LoadCount(), 1);

    // POST with the signed-in account: posted as a form; the server's launch token stands
    // in for the sign-in password, which goes nowhere.
    TWebAppItem *expense = App(QStringLiteral("报销平台"));
    expense->SetClientWebBrowser(2);
    // The trailing question mark makes the address distinctive: it has to come through the launch
    // unchanged, which the comparison with AppURL below checks.
    expense->SetAppURL(expense->AppURL() + u'?');
    form = open(expense);
    ASSERT_TRUE(form);
    echo = PageEcho(form);
    EXPECT_EQ(echo.value("method").toString(), QStringLiteral("POST"));
    EXPECT_EQ(echo.value("path").toString(), QStringLiteral("/expense"));
    EXPECT_EQ(echo.value("form").toObject().value("user").toString(), QStringLiteral("test01"));
    // The token has 32 characters and the sign-in password 10, so the length alone tells that the
    // password was not posted.
    EXPECT_EQ(echo.value("form").toObject().value("pwd").toString().size(), 32);
    EXPECT_EQ(echo.value("tokenuser").toString(), QStringLiteral("test01"));
    // The values went in the body: the address is the application's as it was written.
    EXPECT_EQ(form->AppURL(), expense->AppURL());
    // QString treats null and empty as equal, so an address that ends in a bare question mark
    // still counts as having no query.
    EXPECT_EQ(form->KylMsgWbr->url().query(), QString());
    EXPECT_FALSE(form->AppURL().contains(SignInPassword)
                 || form->PostData().contains(SignInPassword));

    // A fixed size larger than the screen: kept on the screen, single border.
    TWebAppItem *attendance = App(QStringLiteral("考勤系统"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    // The width is limited by the whole screen and the height by the area left free by task bars
    // and the like. On a screen 800 wide, 1000 is asked for and 800 must come out.
    attendance->SetWebBrowserWidth(screen->geometry().width() + 200);
    attendance->SetWebBrowserHeight(screen->availableGeometry().height() + 200);
    // Opened without the waiting helper, because the size and border are checked here and not the
    // page.
    OpenWebAppBrowserForm(attendance->AppId());
    form = FindWebAppBrowserForm(attendance->AppId());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->BorderStyle(), bsSingle);
    EXPECT_EQ(form->width(), screen->geometry().width());
    EXPECT_EQ(form->height(), screen->availableGeometry().height());
    // A width without a height is free size.
    form->close();
    // The old window must be gone first; otherwise opening the application again would just bring
    // it forward with its old size.
    ASSERT_TRUE(Until([&] { return !FindWebAppBrowserForm(attendance->AppId()); }));
    attendance->SetWebBrowserWidth(800);
    attendance->SetWebBrowserHeight(0);
    OpenWebAppBrowserForm(attendance->AppId());
    form = FindWebAppBrowserForm(attendance->AppId());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->BorderStyle(), bsSizeable);
    EXPECT_EQ(form->size(), QSize(480, 320));
}

TEST_F(WebAppFormsTest, AnApplicationAddedAndChangedInTheDialogsComesBackInTheList)
{
    // Limits the recording to the three requests that change an application. Received and Recorded
    // below therefore show exactly what the dialogs sent, without the client's other traffic.
    ASSERT_TRUE(Hooks.RecordRequests(
        QStringLiteral("WebApps.AddWebApp|WebApps.ModifyWebApp|WebApps.ChangeWebAppImage")));
    // Writes a single-coloured icon into the test's home, so that one pixel is enough to recognise
    // it later. It uses EXPECT because ASSERT cannot be used in a lambda that returns a value.
    const auto iconFile = [&](const QString &AName, Qt::GlobalColor AColour) {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(AColour);
        const QString name = Home.FilePath(AName);
        EXPECT_TRUE(image.save(name, "ICO"));
        return name;
    };

    OpenAddWebAppForm();
    // There is one add dialog at a time, held in this global pointer; it becomes null when the
    // dialog is gone, which the test waits for after OK.
    TfrmAddWebApp *add = frmAddWebApp;
    ASSERT_TRUE(add);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(add));
    EXPECT_EQ(add->windowTitle(), QStringLiteral("添加应用"));
    EXPECT_EQ(add->cbClientWebBrowser->Text(), QStringLiteral("系统默认"));
    EXPECT_EQ(add->edtWebBrowserWidth->text(), QStringLiteral("0"));

    // The checks in their order, each with its field focused and nothing sent.
    const struct {
        QString name, category, url, message;
        QWidget *focus;
    } refused[] = {
        {{}, {}, {}, QStringLiteral("应用名称不能为空！"), add->edtAppName},
        {QStringLiteral("工单"),
         QStringLiteral("  "),
         {},
         QStringLiteral("应用分类不能为空！"),
         add->edtCategory},
        {QStringLiteral("工单"),
         QStringLiteral("个人"),
         {},
         QStringLiteral("应用地址不能为空！"),
         add->mmAppUrl},
        // An address its launch would refuse, as a relative path, is refused here, where it
        // can still be put right.
        {QStringLiteral("工单"), QStringLiteral("个人"), QStringLiteral("oa/index.html"),
         QStringLiteral("无效应用地址！"), add->mmAppUrl},
    };
    // Each round types all three fields anew, clearing what the round before left. The cases fill
    // one more field each time, so each message belongs to the first field that is still wrong; a
    // category of two blanks counts as empty.
    for (const auto &c : refused) {
        Type(add->edtAppName, c.name);
        Type(add->edtCategory, c.category);
        Type(add->mmAppUrl, c.url);
        MessageWatch message;
        Click(add->btnOK);
        EXPECT_EQ(message.Text, c.message);
        EXPECT_EQ(add->focusWidget(), c.focus) << qPrintable(c.message);
    }
    EXPECT_TRUE(Received().isEmpty());

    // A file that only looks like a picture is refused as the icon, by its name.
    for (const TNotAPicture &bad : NotPictures()) {
        const QString name = Home.FilePath(QString::fromUtf8(bad.Name));
        ASSERT_TRUE(WriteTestFile(name, bad.Bytes));
        // Takes the place of the file chooser, so no system dialog opens. The function refers to
        // this round's name and is replaced before the next click that asks for a file.
        TfrmWebAppEdit::ChooseIconFile = [&](QWidget *) { return name; };
        MessageWatch message;
        Click(add->imgboxAppImage);
        EXPECT_EQ(message.Text, NotAPictureText({name})) << bad.Name;
        // A refused file must not be kept as the chosen icon, or it would be sent along with a
        // later OK.
        EXPECT_EQ(add->AppImageFileName(), QString()) << bad.Name;
    }

    // Filled in, with an icon from a file and a width that is no number.
    TfrmWebAppEdit::ChooseIconFile = [&](QWidget *) { return iconFile("blue.ico", Qt::blue); };
    Click(add->imgboxAppImage);
    EXPECT_EQ(add->AppImageFileName(), Home.FilePath("blue.ico"));
    // The blanks around the text are to be trimmed, and the width "abc" typed below must be saved
    // as 0; both are checked on the record that comes back.
    Type(add->mmIntroduction, QStringLiteral("  我的工单  "));
    Type(add->mmAppUrl, Http + QStringLiteral("/webapps/echo?u=[%USERNAME%]"));
    Type(add->edtWebBrowserWidth, QStringLiteral("abc"));
    Type(add->edtWebBrowserHeight, QStringLiteral("600"));
    add->cbClientWebBrowser->SetItemIndex(1);
    Click(add->chkPopup);
    SaveShot(add, QStringLiteral("webapp-add"));
    Click(add->btnOK);
    ASSERT_TRUE(Until([&] { return !frmAddWebApp; }));
    // The entry appears once the list has been updated, and its icon is downloaded separately, so
    // both are waited for before the record is read.
    ASSERT_TRUE(Until([&] { return App(QStringLiteral("工单")) && IconsLoaded(); }));
    TWebAppItem *mine = App(QStringLiteral("工单"));
    EXPECT_EQ(mine->Introduction(), QStringLiteral("我的工单"));
    EXPECT_EQ(mine->WebBrowserWidth(), 0);
    EXPECT_EQ(mine->WebBrowserHeight(), 600);
    EXPECT_EQ(mine->ClientWebBrowser(), 1);
    EXPECT_EQ(mine->Popup(), 1);
    EXPECT_EQ(mine->Icon().pixelColor(4, 4), QColor(Qt::blue));
    // The icon travels as part of adding: there is no separate ChangeWebAppImage request. Reading
    // the list here also clears it for the modify dialog.
    EXPECT_EQ(Received(), QStringList({"WebApps.AddWebApp"}));
    // The number is kept instead of the pointer, as the entry is looked up afresh after each later
    // change.
    const qint32 id = mine->AppId();

    // It opens in the client's browser at its page.
    OpenWebAppBrowserForm(id);
    TfrmWebAppBrowser *browser = FindWebAppBrowserForm(id);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(Until([&] { return !browser->imgboxLoading->isVisible(); }));
    EXPECT_EQ(PageEcho(browser).value("query").toObject().value("u").toString(),
              QStringLiteral("test01"));
    browser->close();

    // The modify dialog: OK without a change sends nothing.
    OpenModifyWebAppForm(id);
    TfrmModifyWebApp *modify = FindModifyWebAppForm(id);
    ASSERT_TRUE(modify);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(modify));
    EXPECT_EQ(modify->edtWebBrowserHeight->text(), QStringLiteral("600"));
    EXPECT_TRUE(modify->chkPopup->Checked());
    SaveShot(modify, QStringLiteral("webapp-modify"));
    // That nothing was sent shows further down, where the next reading of the requests holds the
    // icon change alone.
    Click(modify->btnOK);
    ASSERT_TRUE(Until([&] { return !FindModifyWebAppForm(id); }));
    // A new icon goes at once and stays when the dialog is cancelled.
    OpenModifyWebAppForm(id);
    modify = FindModifyWebAppForm(id);
    TfrmWebAppEdit::ChooseIconFile = [&](QWidget *) { return iconFile("green.ico", Qt::green); };
    Click(modify->imgboxAppImage); // the picture itself chooses nothing here
    EXPECT_NE(modify->AppImageFileName(), Home.FilePath("green.ico"));
    Click(modify->btnLoadAppImage);
    Click(modify->btnCancel);
    ASSERT_TRUE(Until([&] {
        // The colour is the deciding condition: the blue icon already makes IconsLoaded true, so
        // without it the wait could end before the green one has arrived.
        TWebAppItem *app = Apps()->FindWebApp(id, false);
        return app && IconsLoaded() && app->Icon().pixelColor(4, 4) == QColor(Qt::green);
    }));
    EXPECT_EQ(Received(), QStringList({"WebApps.ChangeWebAppImage"}));

    // Changing only the shortcut sends the whole record, and the list follows.
    OpenModifyWebAppForm(id);
    modify = FindModifyWebAppForm(id);
    modify->cbShortCut->SetItemIndex(2);
    Click(modify->btnOK);
    ASSERT_TRUE(Until([&] {
        TWebAppItem *app = Apps()->FindWebApp(id, false);
        return app && app->ShortCut() == 2;
    }));
    // Takes the full records this time, not just their names, because the fields of the request
    // are checked too.
    const auto sent = Hooks.Recorded();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]->Name(), QStringLiteral("WebApps.ModifyWebApp"));
    EXPECT_EQ(sent[0]->GetString(u"appname"), QStringLiteral("工单"));
    // The dialog changed nothing but the shortcut, so finding the height of 600 and the name in
    // the request shows that untouched fields are sent as well.
    EXPECT_EQ(sent[0]->GetInt32(u"webbrowserheight"), 600);
    EXPECT_EQ(Apps()->FindWebApp(id, false)->Introduction(), QStringLiteral("我的工单"));
}

// Every web-application operation of the dialog wizard reaches its window, and the close
// routines free them; no operation answers that its window is missing.
TEST_F(WebAppFormsTest, TheWizardOpensAndClosesEveryWebApplicationWindow)
{
    QStringList lines;
    // Collects the debug lines while the wizard works and keeps the former sink for putting back.
    // A wizard operation without a registered window reports it there, so the forms must be
    // registered before the first call.
    const DebugOutputSink saved =
        SetDebugOutputSink([&](const QString &ALine) { lines << ALine; });
    TDialogWizard wizard;
    RegisterDialogForms(wizard);
    const qint32 id = App(QStringLiteral("我的笔记"))->AppId();
    // One row per window: how to open it, how to close it and how to find it. The add dialog takes
    // no application number and is closed by its own routine, not through the wizard.
    const struct {
        std::function<void()> open, closeAll;
        std::function<QWidget *()> find;
    } windows[] = {
        {[&] { wizard.OpenViewWebAppForm(id); }, [&] { wizard.CloseAllViewWebAppForms(); },
         [&] { return FindViewWebAppForm(id); }},
        {[&] { wizard.OpenWebAppSettingForm(id); }, [&] { wizard.CloseAllWebAppSettingForms(); },
         [&] { return FindWebAppSettingForm(id); }},
        {[&] { wizard.OpenWebAppBrowserForm(id); }, [&] { wizard.CloseAllWebAppBrowserForms(); },
         [&] { return FindWebAppBrowserForm(id); }},
        {[&] { wizard.OpenModifyWebAppForm(id); }, [&] { wizard.CloseAllModifyWebAppForms(); },
         [&] { return FindModifyWebAppForm(id); }},
        {[&] { wizard.OpenAddWebAppForm(); }, [] { CloseAddWebAppForm(); },
         [] { return frmAddWebApp; }},
    };
    for (const auto &window : windows) {
        window.open();
        QWidget *form = window.find();
        ASSERT_TRUE(form);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        window.closeAll();
        // Checked without waiting: unlike close() in the tests above, the close routines must have
        // removed the window by the time they return.
        EXPECT_FALSE(window.find());
    }
    // The sink writes into the local list, so the former one has to be back before that list goes
    // out of scope.
    SetDebugOutputSink(saved);
    EXPECT_TRUE(lines.filter(QStringLiteral("no window")).isEmpty())
        << qPrintable(lines.join('\n'));
}

int main(int argc, char **argv)
{
    // Set before anything else runs, so that code working before a test has made its own home does
    // not touch the user's real one. Declared ahead of the application, the folder is also removed
    // after it.
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    // Qt picks its platform when the application object is constructed, so this has to come
    // earlier. A value already set wins, which lets the tests run on a visible screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The web engine has to be set up before the application object exists; the two lines must not
    // change places.
    PrepareWebEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
