// Every box a person types a kept text into, in every window that holds one, signed in as
// test01 to the stand-in server: each box is of a field of the limits table and reads each case
// of tests/common/FieldCases.h by the field's one rule: it takes a text of the field's limit
// whole, framed in blanks too, and cuts a longer paste at the limit where the person sees it,
// saying so beside the box; a key more changes nothing; a number of the wrong kind is refused
// by the check. Every field of the table that a window changes has such a box. A list of fixed
// choices takes no typing. Then the boxes whose text was cut on its way to the server: what the
// box shows is what the server keeps, and what the program shows after it starts anew.
#include "MainWindowTest.h"

#include "../UI/WhileModal.h"

#include "common/FieldCases.h"
#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/Until.h"
#include "common/VisitorPage.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/InputBox.h"
#include "UI/NumberField.h"
#include "UI/PasswordEdit.h"
#include "UI/TextField.h"
#include "chatwindows/EmotionMngFrm.h"
#include "conversations/ConversationForms.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/Config.h"
#include "core/CurrentUser.h"
#include "core/FieldLimits.h"
#include "core/GlobalClient.h"
#include "dialogs/AddAddrLstItemFrm.h"
#include "dialogs/AddNetworkFrm.h"
#include "dialogs/ConfigFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "shell/MainDM.h"

#include <QApplication>
#include <QClipboard>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

using namespace LoginTestKit;

namespace {

constexpr std::chrono::milliseconds kWait{30000};

// A text of ALength characters of its own.
QString TextOf(int ALength, int ASeed)
{
    QString text;
    for (int i = 0; i < ALength; ++i)
        text += QChar(char16_t(0x4E00 + (ASeed * 131 + i) % 3000));
    return text;
}

QString BoxText(const QWidget *ABox)
{
    if (auto *edit = qobject_cast<const QLineEdit *>(ABox))
        return edit->text();
    return static_cast<const QPlainTextEdit *>(ABox)->toPlainText();
}

// Pastes over what the box holds, as a person does with Ctrl+A and Ctrl+V.
void PasteOver(QWidget *ABox, const QString &AText)
{
    QApplication::clipboard()->setText(AText);
    ABox->setFocus();
    QTest::keyClick(ABox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ABox, Qt::Key_V, Qt::ControlModifier);
}

// Acts on the input box that shows next, from inside its loop, then cancels it unless the act
// answered it.
void WhenInputBox(const std::function<void(TfrmInputBox &)> &AAct)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, qApp, [poll, AAct] {
        auto *box = qobject_cast<TfrmInputBox *>(QApplication::activeModalWidget());
        if (!box || !box->IsModalShowing())
            return;
        poll->stop();
        poll->deleteLater();
        AAct(*box);
        if (box->ModalResult() == mrNone)
            box->SetModalResult(mrCancel);
    });
    poll->start();
}

class FieldBoxes : public MainWindowTest {
protected:
    void SetUp() override
    {
        LoadLook();
        ASSERT_TRUE(Server.Started());
        StartSession(&Server);
        StartWindows();
        RegisterConversationForms(*Wizard);
    }
    void TearDown() override
    {
        CloseAllWebVisitorChatForms();
        MainWindowTest::TearDown();
    }

    TGlobalClient &Client() { return *Session->Client; }

    // The program as it starts anew on the same home: every window and the session go, a new
    // session signs the account in through the login window.
    void Restart(const QString &AAccount)
    {
        SetLoginHandOver(nullptr);
        Wizard->CloseAllForms();
        CloseLoginForm();
        Form.reset();
        dmMain = nullptr;
        DataModule.reset();
        DialogWizard = nullptr;
        Wizard.reset();
        Session->Client->Logout();
        Session->Client.reset();
        Session->Client = std::make_unique<TGlobalClient>();
        Session->Client->Timings().ConnectTimeOut = std::chrono::milliseconds(2000);
        Session->Client->Timings().ConnectRetryPause = std::chrono::milliseconds(50);
        Session->Client->Timings().LogoutAckWait = std::chrono::milliseconds(500);
        PointAtServer(*Session->Client, Server.Port());
        StartWindows();
        RegisterConversationForms(*Wizard);
        SignIn(AAccount, kWait);
    }

    // Reads every box and list of the window; AWindowName names it in the failures.
    void Sweep(QWidget *AWindow, const QString &AWindowName)
    {
        for (QWidget *box : AWindow->findChildren<QWidget *>()) {
            if (auto *combo = qobject_cast<TRyComboBox *>(box)) {
                SweepList(combo, AWindowName);
                continue;
            }
            auto *edit = qobject_cast<QLineEdit *>(box);
            auto *memo = qobject_cast<QPlainTextEdit *>(box);
            if (!(edit && !edit->isReadOnly()) && !(memo && !memo->isReadOnly()))
                continue;
            // Not a text of a field: numbers, passwords, a key combination, a list's own edit.
            if (edit
                && (TNumberField::Of(edit) || qobject_cast<TRyPasswordEdit *>(edit)
                    || qobject_cast<QKeySequenceEdit *>(edit->parentWidget())
                    || qobject_cast<TRyComboBox *>(edit->parentWidget())))
                continue;
            const QString where =
                AWindowName + u' '
                + (box->accessibleName().isEmpty() ? box->objectName() : box->accessibleName());
            const std::optional<TTextField> field = FieldOfBox(box);
            if (!field) {
                ADD_FAILURE() << "a box of no field: " << where.toStdString();
                continue;
            }
            SweepBox(box, *field, where);
        }
    }

    // Each case of the field (tests/common/FieldCases.h) pasted into the box: the box holds
    // what the field keeps of it, counted as the field counts (blanks at the ends count
    // nothing); one over is cut where it shows, and told; a key more changes nothing. The
    // client's check reads the box by the same rule, and a text it takes is then shown as it is
    // kept, character for character.
    void SweepBox(QWidget *ABox, TTextField AField, const QString &AWhere)
    {
        SCOPED_TRACE(AWhere.toStdString());
        Covered.insert(AField);
        const int limit = MaxFieldLength(AField);
        const bool enabled = ABox->isEnabled();
        ABox->setEnabled(true);
        for (const FieldCases::TCase &c : FieldCases::Of(AField, Seed += 7)) {
            SCOPED_TRACE(c.Label);
            PasteOver(ABox, c.Typed);
            if (c.Fault == TFieldFault::TooLong) {
                EXPECT_EQ(BoxText(ABox), c.Typed.left(limit));
                const QWidget *note = FieldBoxNote(ABox);
                EXPECT_NE(note, nullptr);
                // The note stands beside the box it speaks of, inside its window: it never
                // covers the box.
                if (note) {
                    const QWidget *window = ABox->window();
                    const QRect box(ABox->mapTo(window, QPoint()), ABox->size());
                    const QRect shown(note->mapTo(window, QPoint()), note->size());
                    EXPECT_FALSE(shown.intersects(box));
                    EXPECT_TRUE(window->rect().contains(shown));
                }
                QTest::keyClick(ABox, Qt::Key_X);
                EXPECT_EQ(BoxText(ABox), c.Typed.left(limit));
                continue;
            }
            EXPECT_EQ(BoxText(ABox), c.Typed);
            EXPECT_EQ(FieldBoxFits(ABox), c.Fault == TFieldFault::None);
            if (c.Fault == TFieldFault::None) {
                EXPECT_TRUE(CheckFieldBox(ABox));
                EXPECT_EQ(BoxText(ABox), c.Kept);
                EXPECT_EQ(FieldBoxText(ABox), c.Kept);
            }
        }
        ABox->setEnabled(enabled);
    }

    // A list of fixed choices: its text is always one of its items, whatever is typed.
    void SweepList(TRyComboBox *AList, const QString &AWindowName)
    {
        if (AllowedToType.contains(AList))
            return;
        SCOPED_TRACE((AWindowName + u' ' + AList->accessibleName()).toStdString());
        EXPECT_FALSE(AList->EditMode());
        // Typed where the keyboard lands: the list's edit while it has one.
        QWidget *keys = AList->EditMode() ? static_cast<QWidget *>(AList->Edit()) : AList;
        const QString before = AList->Text();
        keys->setFocus();
        QTest::keyClicks(keys, QStringLiteral("zz"));
        EXPECT_EQ(AList->Text(), before);
        ++Lists;
    }

    // The windows the case opens (those that show and were not there before).
    void SweepOpened(const QString &AName, const std::function<void()> &AOpen)
    {
        const QWidgetList before = QApplication::topLevelWidgets();
        AOpen();
        QWidgetList opened;
        Until(
            [&] {
                opened.clear();
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (window->isVisible() && !before.contains(window))
                        opened << window;
                return !opened.isEmpty();
            },
            kWait);
        EXPECT_FALSE(opened.isEmpty()) << AName.toStdString();
        for (QWidget *window : opened)
            Sweep(window, AName);
    }

    qint32 WebAppId(const QString &AName)
    {
        for (const auto &app : *Client().WebAppManager()->WebApps())
            if (app->AppName() == AName)
                return app->AppId();
        return 0;
    }

    // A visitor writes on the web site; its id once test01's list knows it.
    qint32 Visit()
    {
        VisitorPage page(Server.ServicePort(QStringLiteral("http")));
        if (!page.Begin() || page.Send(QStringLiteral("请问价格？")) != 200)
            return 0;
        Until([&] { return Client().WebVisitorManager()->FindWebVisitor(page.Id) != nullptr; },
              kWait);
        return page.Id;
    }

    TestServer Server{{QStringLiteral("--demo")}};
    QSet<TTextField> Covered;
    QSet<const TRyComboBox *> AllowedToType;
    int Seed = 0;
    int Lists = 0;
    std::unique_ptr<TToldTexts> Answers;
};

} // namespace

TEST_F(FieldBoxes, EveryBoxTakesItsFieldsLimitAndEveryListOnlyItsChoices)
{
    // The login window: the account is typed, or chosen from the remembered ones.
    TfrmLogin *login = Open(false);
    ASSERT_TRUE(login);
    AllowedToType.insert(login->cbLoginName);
    SweepBox(login->cbLoginName->Edit(), TTextField::LoginName, QStringLiteral("login"));
    SignIn(QStringLiteral("test01"), kWait);
    ASSERT_FALSE(HasFatalFailure());
    KeepConversationWindowsApart(Client());
    Sweep(Form.get(), QStringLiteral("main"));
    // What the windows ask when they close with what was typed is answered yes.
    Answers = std::make_unique<TToldTexts>();

    TDialogWizard &w = *Wizard;
    const qint32 visitor = Visit();
    ASSERT_NE(visitor, 0);
    const std::vector<std::pair<const char *, std::function<void()>>> windows = {
        {"profile", [&] { w.OpenUserProfileForm(QString()); }},
        {"add-contact", [&] { w.OpenAddContactForm(10004); }},
        {"join-request", [&] { w.OpenJoinRequestForm(10004, QStringLiteral("你好")); }},
        {"add-group", [&] { w.OpenAddGroupForm(QString()); }},
        {"group-management", [&] { w.OpenGroupMngForm(102, QString()); }},
        {"join-group",
         [&] { w.OpenJoinGroupForm(101, QStringLiteral("全体员工群"), gjsNeedCheck); }},
        {"join-group-request",
         [&] { w.OpenJoinGroupRequestForm(102, 10004, QStringLiteral("让我进去")); }},
        {"add-room", [&] { w.OpenAddRoomForm(QString()); }},
        {"room-management", [&] { w.OpenRoomMngForm(201, QString()); }},
        {"search", [&] { w.OpenSearchForm(0, 0); }},
        {"file-transfers", [&] { w.OpenFileTransMngForm(); }},
        {"add-webapp", [&] { w.OpenAddWebAppForm(); }},
        {"modify-webapp", [&] { w.OpenModifyWebAppForm(WebAppId(QStringLiteral("我的笔记"))); }},
        {"webapp-setting", [&] { w.OpenWebAppSettingForm(WebAppId(QStringLiteral("办公门户"))); }},
        {"message-manager", [&] { w.OpenMsgMngForm(10002, 0, 0); }},
        {"chat", [&] { w.OpenChatForm(10002, false); }},
        {"group", [&] { w.OpenGroupChatForm(102); }},
    };
    for (const auto &[name, open] : windows)
        SweepOpened(QString::fromUtf8(name), open);
    // The visitor's window may have come with the visitor's first words.
    w.OpenWebVisitorChatForm(visitor);
    ASSERT_TRUE(FindWebVisitorChatForm(visitor));
    Sweep(FindWebVisitorChatForm(visitor), QStringLiteral("visitor"));
    // The modal dialogs, made as their windows make them.
    TfrmAddNetwork network;
    network.show();
    Sweep(&network, QStringLiteral("add-network"));
    TfrmAddAddrLstItem entry(0);
    entry.show();
    Sweep(&entry, QStringLiteral("add-address-list-entry"));

    // The names asked for in an input box, from the commands that ask.
    const auto asked = [&](const char *AName, TTextField AField,
                           const std::function<void()> &AAsk) {
        bool shown = false;
        WhenInputBox([&](TfrmInputBox &ABox) {
            shown = true;
            SweepBox(ABox.Edit(), AField, QString::fromUtf8(AName));
        });
        AAsk();
        EXPECT_TRUE(shown) << AName;
    };
    asked("add-contact-group", TTextField::ContactGroupName,
          [&] { dmMain->acAddContactGroup->trigger(); });
    asked("add-address-list-category", TTextField::AddrLstCategoryName,
          [&] { dmMain->acAddressList_AddCategory->trigger(); });
    asked("visitor-remark-name", TTextField::VisitorRemarkName,
          [&] { FindWebVisitorChatForm(visitor)->ChangeRemarkName(); });
    w.OpenConfigForm(QStringLiteral("quickreply"));
    ASSERT_TRUE(frmConfig);
    asked("quick-reply", TTextField::QuickReply,
          [&] { frmConfig->btnAddQuickRelayText->Click(); });
    CloseConfigForm();
    TfrmEmotionMng emotions;
    asked("emotion-group", TTextField::EmotionGroupName, [&] { emotions.btnAddGroup->Click(); });

    // Every field a window changes has its box.
    for (const TFieldLimit &limit : FieldLimits()) {
        if (limit.Store != TFieldStore::ServerOnly) {
            EXPECT_TRUE(Covered.contains(limit.Field)) << "no box for " << limit.Caption;
        }
    }
    EXPECT_GE(Lists, 8);
}

// The own profile's signature, and the main window's: the box takes the 120 characters kept,
// and the server keeps what the box shows.
TEST_F(FieldBoxes, TheSignatureBoxesTakeWhatIsKept)
{
    SignIn(QStringLiteral("test01"), kWait);
    ASSERT_FALSE(HasFatalFailure());
    const int limit = MaxFieldLength(TTextField::Signature);
    Wizard->OpenUserProfileForm(QString());
    ASSERT_TRUE(frmUserProfile && QTest::qWaitForWindowExposed(frmUserProfile));
    const QString typed = TextOf(limit + 10, 1);
    PasteOver(frmUserProfile->mmSignature, typed);
    const QString shown = frmUserProfile->mmSignature->toPlainText();
    EXPECT_EQ(shown, typed.left(limit));
    ASSERT_TRUE(frmUserProfile->SaveChanges());
    EXPECT_TRUE(Until([&] { return Client().CurrentUser()->Signature() == shown; }, kWait))
        << Client().CurrentUser()->Signature().size();
    // Saved, the window closes by itself, asking nothing.
    EXPECT_TRUE(Until([&] { return !frmUserProfile; }, kWait));

    Form->activateWindow();
    QTest::mouseClick(Form->btnSign, Qt::LeftButton);
    ASSERT_TRUE(Form->edtSign->isVisible());
    PasteOver(Form->edtSign, TextOf(limit + 1, 2));
    const QString sign = Form->edtSign->text();
    EXPECT_EQ(sign, TextOf(limit + 1, 2).left(limit));
    QTest::keyClick(Form->edtSign, Qt::Key_Return);
    EXPECT_TRUE(Until([&] { return Client().CurrentUser()->Signature() == sign; }, kWait));
}

// A visitor's remark: the box takes the 1,024 characters kept, and what the box showed when
// "已保存成功" is told is what the server keeps.
TEST_F(FieldBoxes, AVisitorRemarkIsSavedAsItsBoxShowsIt)
{
    SignIn(QStringLiteral("test01"), kWait);
    ASSERT_FALSE(HasFatalFailure());
    const qint32 visitor = Visit();
    ASSERT_NE(visitor, 0);
    Wizard->OpenWebVisitorChatForm(visitor);
    TfrmWebVisitorChat *chat = FindWebVisitorChatForm(visitor);
    ASSERT_TRUE(chat && QTest::qWaitForWindowExposed(chat));
    const int limit = MaxFieldLength(TTextField::VisitorRemarkText);
    PasteOver(chat->mmRemarkText, TextOf(limit + 76, 3));
    const QString shown = chat->mmRemarkText->toPlainText();
    EXPECT_EQ(shown, TextOf(limit + 76, 3).left(limit));
    QTest::mouseClick(chat->btnChangeRemarkText, Qt::LeftButton);
    TWebVisitorManager *visitors = Client().WebVisitorManager();
    EXPECT_TRUE(
        Until([&] { return visitors->FindWebVisitor(visitor)->RemarkText == shown; }, kWait));
    EXPECT_EQ(chat->mmRemarkText->toPlainText(), shown);
}

// What a box shows once its text is taken is what is stored, character for character, and what
// the program shows after it starts anew: texts pasted with blanks round them lose none of their
// own characters (the signature, a nickname, a quick reply kept on this computer), and a
// telephone number in full-width digits is refused by the rule every road reads numbers by.
TEST_F(FieldBoxes, APasteWithBlanksRoundItIsStoredWholeAndReadBackAfterARestart)
{
    SignIn(QStringLiteral("test01"), kWait);
    ASSERT_FALSE(HasFatalFailure());
    TCurrentUser *me = Client().CurrentUser();
    const QString mobile = me->Mobile();
    const QString signature = TextOf(MaxFieldLength(TTextField::Signature) + 1, 11);
    const QString nick = TextOf(MaxFieldLength(TTextField::NickName), 12);
    Wizard->OpenUserProfileForm(QString());
    ASSERT_TRUE(frmUserProfile && QTest::qWaitForWindowExposed(frmUserProfile));
    // "␣␣" and 121 characters: the box keeps 120 of them, the field's limit.
    PasteOver(frmUserProfile->mmSignature, QStringLiteral("  ") + signature);
    EXPECT_EQ(frmUserProfile->mmSignature->toPlainText(),
              QStringLiteral("  ") + signature.left(MaxFieldLength(TTextField::Signature)));
    PasteOver(frmUserProfile->edtNickName, u' ' + nick + QStringLiteral("  "));
    EXPECT_EQ(frmUserProfile->edtNickName->text(), u' ' + nick + QStringLiteral("  "));
    // A number in full-width digits: refused where it is typed, nothing saved.
    PasteOver(frmUserProfile->edtMobile, QStringLiteral("１３９００１３９０００"));
    {
        TToldTexts told;
        EXPECT_FALSE(frmUserProfile->SaveChanges());
        EXPECT_TRUE(Until([&] { return !told.Texts.isEmpty(); }, kWait));
        EXPECT_EQ(told.Texts,
                  QStringList{QStringLiteral("“手机”只能由数字组成，可用“-”或空格分隔！")});
    }
    EXPECT_EQ(me->Mobile(), mobile);
    PasteOver(frmUserProfile->edtMobile, QStringLiteral(" 13900139000 "));
    ASSERT_TRUE(frmUserProfile->SaveChanges());
    const QString keptSignature = signature.left(MaxFieldLength(TTextField::Signature));
    EXPECT_TRUE(Until(
        [&] {
            return me->Signature() == keptSignature && me->NickName() == nick
                   && me->Mobile() == QStringLiteral("13900139000");
        },
        kWait))
        << me->Signature().size() << ' ' << me->NickName().size();

    // A quick reply of this computer's: "␣␣" and 500 characters are 500 kept.
    const QString reply = TextOf(MaxFieldLength(TTextField::QuickReply), 13);
    Wizard->OpenConfigForm(QStringLiteral("quickreply"));
    ASSERT_TRUE(frmConfig);
    WhenInputBox([&](TfrmInputBox &ABox) {
        PasteOver(ABox.Edit(), QStringLiteral("  ") + reply + QStringLiteral("  "));
        EXPECT_EQ(ABox.Edit()->text(), QStringLiteral("  ") + reply + QStringLiteral("  "));
        ABox.SetModalResult(mrOK);
    });
    frmConfig->btnAddQuickRelayText->Click();
    EXPECT_EQ(frmConfig->QuickReplies().value(frmConfig->QuickReplies().size() - 1), reply);
    frmConfig->btnOK->Click();
    CloseConfigForm();

    // The program started anew reads them back: the server's, and this computer's.
    Restart(QStringLiteral("test01"));
    ASSERT_FALSE(HasFatalFailure());
    me = Client().CurrentUser();
    EXPECT_EQ(me->Signature(), keptSignature);
    EXPECT_EQ(me->NickName(), nick);
    EXPECT_EQ(me->Mobile(), QStringLiteral("13900139000"));
    EXPECT_TRUE(Client().Config()->ChatOptions()->QuickReplyList().contains(reply));
}
