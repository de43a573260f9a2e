// The settings windows inside the program's own windows, against the stand-in server: the
// login window signs in through a server entry added in the network window it opens, and a
// theme chosen in the skin dialog restyles the main window and an open chat window at once
// (shots before and after in build/shots/settings/), and the send key chosen in the options
// dialog holds in a chat window that was already open.
#include "MainWindowTest.h"

#include "common/FreshHome.h"
#include "common/SignIn.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/RichEdit.h"
#include "UI/SkinManager.h"
#include "UI/ZoneView.h"
#include "chatwindows/ChatFrm.h"
#include "common/Until.h"
#include "core/Config.h"
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "dialogs/AddNetworkFrm.h"
#include "dialogs/ChangeSkinFrm.h"
#include "dialogs/ConfigFrm.h"
#include "dialogs/DialogForms.h"
#include "dialogs/NetworkFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/LoginFrm.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"
#include "shell/ProgramStart.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>

using namespace LoginTestKit;

namespace {

const QString kPassword = QStringLiteral("tolva-demo");
constexpr std::chrono::milliseconds kWait{30000};

void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

// Acts on the modal window that shows next, from inside its loop.
void WhenModal(const std::function<void(QWidget *)> &AAct)
{
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto *timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, before, AAct] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == before)
            return;
        timer->stop();
        timer->deleteLater();
        AAct(modal);
    });
    timer->start();
}

void Retype(QLineEdit *AEdit, const QString &AText)
{
    AEdit->setFocus();
    AEdit->selectAll();
    QTest::keyClick(AEdit, Qt::Key_Backspace);
    QTest::keyClicks(AEdit, AText);
}

void SaveShot(QWidget *AWindow, const QString &AName)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/settings");
    QDir().mkpath(folder);
    AWindow->repaint();
    EXPECT_TRUE(AWindow->grab().toImage().save(folder + u'/' + AName + QStringLiteral(".png")));
}

class SettingsWindows : public MainWindowTest {
protected:
    void SetUp() override
    {
        LoadLook();
        ASSERT_TRUE(Server.Started());
        // No server entry at all: the user adds the one to sign in with.
        StartSession(nullptr);
        Networks()->Clear();
        EXPECT_TRUE(Networks()->SaveData().Ok());
        StartWindows();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        SkinManager->ChangeToDefaultTheme();
    }

    TNetworkOptions *Networks() { return Session->Client->Config()->NetworkOptions(); }

    // Through the login window's network button: the network window, its add button and the
    // entry dialog; then the account and password and the login button.
    void SignInThroughANewEntry()
    {
        TfrmLogin *login = Open(false);
        ASSERT_TRUE(login);
        Click(login->imgNetWork);
        ASSERT_TRUE(frmNetwork && QTest::qWaitForWindowExposed(frmNetwork));
        WhenModal([&](QWidget *AModal) {
            auto *dialog = qobject_cast<TfrmAddNetwork *>(AModal);
            ASSERT_TRUE(dialog);
            Retype(dialog->edtNetworkName, QStringLiteral("test"));
            Retype(dialog->edtAddress, QStringLiteral("127.0.0.1"));
            Retype(dialog->edtPort, QString::number(Server.Port()));
            Click(dialog->btnOK);
        });
        Click(frmNetwork->btnAddNetwork);
        ASSERT_EQ(Networks()->Count(), 1);
        EXPECT_EQ(Networks()->Items(0)->Port(), Server.Port());
        TypeAccount(*login, QStringLiteral("test01"));
        TypePassword(*login, kPassword);
        ClickLogin(*login);
        ASSERT_TRUE(
            Until([&] { return Form->isVisible() && Form->HasLoggedin() && !frmLogin; }, kWait));
        // Signing in closes the network window.
        EXPECT_FALSE(frmNetwork);
        KeepConversationWindowsApart(*Session->Client);
    }

    TestServer Server{{QStringLiteral("--demo")}};
};

} // namespace

TEST_F(SettingsWindows, TheLoginWindowSignsInThroughAnEntryAddedInTheNetworkWindow)
{
    SignInThroughANewEntry();
    EXPECT_EQ(Session->Client->Config()->NetworkOptions()->CurrentItem()->Port(), Server.Port());
}

TEST_F(SettingsWindows, AThemeChosenInTheSkinDialogRestylesTheOpenWindowsAtOnce)
{
    SignInThroughANewEntry();
    TOtherUser *peer = Session->Client->FindOtherUser(QStringLiteral("test02"));
    ASSERT_TRUE(peer);
    const qint32 test02 = peer->UserId();
    Wizard->OpenChatForm(test02, false);
    TfrmChat *chat = FindChatForm(test02);
    ASSERT_TRUE(chat && QTest::qWaitForWindowExposed(chat));
    Wizard->OpenChangeSkinForm();
    ASSERT_TRUE(frmChangeSkin && QTest::qWaitForWindowExposed(frmChangeSkin));
    SaveShot(Form.get(), QStringLiteral("main-before"));
    SaveShot(chat, QStringLiteral("chat-before"));
    const QImage mainBefore = Form->grab().toImage();
    const QImage chatBefore = chat->grab().toImage();

    // The dark theme's tile.
    Click(frmChangeSkin->Tile(1));
    ASSERT_EQ(SkinManager->CurrentTheme()->ThemeName(), SkinManager->ThemeList()[1]->ThemeName());
    QCoreApplication::processEvents();
    SaveShot(Form.get(), QStringLiteral("main-after"));
    SaveShot(chat, QStringLiteral("chat-after"));
    // Both windows changed without being opened again: the title bars' colour is the new one.
    const QImage mainAfter = Form->grab().toImage();
    const QImage chatAfter = chat->grab().toImage();
    const QPoint title(Form->width() / 2, 8);
    EXPECT_NE(mainBefore.pixelColor(title), mainAfter.pixelColor(title));
    const QPoint chatTitle(chat->width() / 2, 8);
    EXPECT_NE(chatBefore.pixelColor(chatTitle), chatAfter.pixelColor(chatTitle));
    EXPECT_EQ(FindChatForm(test02), chat);
}

TEST_F(SettingsWindows, TheSendKeyChosenInTheOptionsDialogHoldsInAnOpenChatAtOnce)
{
    SignInThroughANewEntry();
    TOtherUser *peer = Session->Client->FindOtherUser(QStringLiteral("test02"));
    ASSERT_TRUE(peer);
    Wizard->OpenChatForm(peer->UserId(), false);
    TfrmChat *chat = FindChatForm(peer->UserId());
    ASSERT_TRUE(chat && QTest::qWaitForWindowExposed(chat));
    // Ctrl+Enter sends at first: Enter is a new line.
    ASSERT_EQ(Session->Client->Config()->ChatOptions()->SendMsgKey(), skCtrlEnter);
    chat->activateWindow();
    chat->edtInputBox->setFocus();
    QTest::keyClicks(chat->edtInputBox, QStringLiteral("hello"));
    QTest::keyClick(chat->edtInputBox, Qt::Key_Return);
    EXPECT_TRUE(chat->edtInputBox->toPlainText().startsWith(QStringLiteral("hello")));

    Wizard->OpenConfigForm(QStringLiteral("chatform"));
    ASSERT_TRUE(frmConfig && QTest::qWaitForWindowExposed(frmConfig));
    Click(frmConfig->rbtnEnter);
    Click(frmConfig->btnOK);
    ASSERT_TRUE(Until([] { return !frmConfig; }, kWait));

    // Now Enter sends (the box empties) in the window that stayed open.
    chat->activateWindow();
    chat->edtInputBox->setFocus();
    QTest::keyClick(chat->edtInputBox, Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return chat->edtInputBox->toPlainText().isEmpty(); }, kWait));
}

// Qt's own dialogs speak the program's language once the start step has loaded Qt's
// translations; a second start step installs nothing twice. The translator is taken out
// again, so the other cases of this program read Qt's texts as before.
TEST(QtTranslations, QtsOwnDialogsSpeakTheProgramsLanguage)
{
    const auto installed = [] { return qApp->findChildren<QTranslator *>(); };
    const QList<QTranslator *> before = installed();
    InstallQtTranslations();
    {
        QColorDialog colours;
        colours.setOption(QColorDialog::DontUseNativeDialog);
        QFileDialog files;
        files.setOption(QFileDialog::DontUseNativeDialog);
        for (QDialog *dialog : std::initializer_list<QDialog *>{&colours, &files}) {
            auto *buttons = dialog->findChild<QDialogButtonBox *>();
            ASSERT_NE(buttons, nullptr);
            ASSERT_NE(buttons->button(QDialogButtonBox::Cancel), nullptr);
            EXPECT_TRUE(buttons->button(QDialogButtonBox::Cancel)->text().contains(u"取消"))
                << qPrintable(buttons->button(QDialogButtonBox::Cancel)->text());
        }
    }
    // The file dialog's list, in a dialog of QFileDialog's static functions as most of the
    // program opens them: a folder's type, the sizes, a file's type and the headings in
    // Chinese, where Qt's translation and the system's locale leave them English.
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("子文件夹")));
    for (const auto &[name, size] : {std::pair{"短.txt", 12}, std::pair{"长.txt", 2000}}) {
        QFile file(home.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'a'));
    }
    std::map<QString, std::pair<QString, QString>> rows; // name: size, type
    QStringList headings;
    QTimer::singleShot(0, qApp, [&] {
        QPointer<QFileDialog> dialog;
        QTreeView *list = nullptr;
        const bool listed = Until(
            [&] {
                dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                list =
                    dialog ? dialog->findChild<QTreeView *>(QStringLiteral("treeView")) : nullptr;
                return list && list->model()->rowCount(list->rootIndex()) == 3;
            },
            std::chrono::seconds(5));
        if (listed) {
            const QAbstractItemModel *model = list->model();
            for (int row = 0; row < 3; ++row) {
                const auto cell = [&](int AColumn) {
                    return model->index(row, AColumn, list->rootIndex()).data().toString();
                };
                rows[cell(0)] = {cell(1), cell(2)};
            }
            for (int column = 0; column < 4; ++column)
                headings << model->headerData(column, Qt::Horizontal).toString();
        }
        if (dialog)
            dialog->reject();
    });
    QFileDialog::getOpenFileName(nullptr, QString(), home.path(), QString(), nullptr,
                                 QFileDialog::DontUseNativeDialog);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[QStringLiteral("子文件夹")].second, u"文件夹");
    EXPECT_EQ(rows[QStringLiteral("短.txt")].first, u"12B");
    EXPECT_EQ(rows[QStringLiteral("长.txt")].first, u"1.95KB");
    EXPECT_EQ(rows[QStringLiteral("长.txt")].second, u"纯文本文档");
    EXPECT_EQ(headings.join(u'|'), u"名称|大小|类型|修改日期");

    InstallQtTranslations();
    EXPECT_EQ(installed().size(), before.size() + 1);
    for (QTranslator *translator : installed()) {
        if (before.contains(translator))
            continue;
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    delete qApp->findChild<QObject *>(QStringLiteral("fileDialogWatch"));
    QLocale::setDefault(QLocale::system());
}
