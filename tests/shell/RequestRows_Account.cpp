// The request-outcome rows of the account requests (see RequestRows.h): the profile window,
// the face and photo editors, the password change, the signature in the main window, the
// contact menus, the add-contact and join windows and the join answers of the message box.
#include "RequestRows.h"

#include "common/TypeText.h"

#include "../UI/WhileModal.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/PageControl.h"
#include "UI/PasswordEdit.h"
#include "UI/PopupForms.h"
#include "UI/ZoneView.h"
#include "common/TypeText.h"
#include "common/BadPictures.h"
#include "common/Until.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/RefusalTexts.h"
#include "dialogs/AddContactFrm.h"
#include "dialogs/ChangeFaceFrm.h"
#include "dialogs/ChangePasswordFrm.h"
#include "dialogs/ChangePhotoFrm.h"
#include "dialogs/JoinGroupFrm.h"
#include "dialogs/JoinGroupRequestFrm.h"
#include "dialogs/JoinRequestFrm.h"
#include "dialogs/UserProfileFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/Contacts.h"
#include "listviews/ZVS_Contacts.h"
#include "listviews/ZVS_Departs.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include <gtest/gtest.h>

namespace {

// The question the profile window asks before it sends; it is answered "是" by the boxes'
// watch below, and is not what the person is told of the outcome.
const QString SaveQuestion = QStringLiteral("您的资料已修改，是否保存？");

// Every message box that shows while a row runs is answered with its first button, as the
// person would, and its sentence kept: a window's failure box runs its own modal loop, which
// the row reads from inside.
std::unique_ptr<TToldTexts> &Boxes()
{
    static std::unique_ptr<TToldTexts> boxes;
    return boxes;
}

void WatchBoxes()
{
    Boxes() = std::make_unique<TToldTexts>();
}

// What the boxes told of the outcome, empty while none did.
QString BoxesTold(TRequestScene &)
{
    QStringList told;
    if (Boxes()) {
        for (const QString &text : std::as_const(Boxes()->Texts))
            if (text != SaveQuestion)
                told << text;
    }
    return told.join(u'\n');
}

void StopBoxes()
{
    Boxes().reset();
}

// A picture the face and photo editors take; ARefused: one the editors take as it is and the
// server refuses, since it does not decode there (the upload's connection has no test hook).
QString PictureFile(bool ARefused)
{
    static QTemporaryDir folder;
    const QString name =
        folder.filePath(ARefused ? QStringLiteral("wide.gif") : QStringLiteral("face.png"));
    if (!QFile::exists(name)) {
        if (ARefused) {
            QFile file(name);
            if (file.open(QIODevice::WriteOnly))
                file.write(VeryWideGif());
        } else {
            QImage image(140, 140, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(name);
        }
    }
    return name;
}

// Whether the next picture row's upload is to be refused.
bool &RefusePicture()
{
    static bool refuse = false;
    return refuse;
}

// The server's refusal of a request it cannot take as sent.
constexpr qint32 ServerBadParameter = 3;

TCurrentUser *Me(TRequestScene &AScene)
{
    return AScene.Client.CurrentUser();
}

// ---- The lists' menus -------------------------------------------------------------------------

TZoneList &ContactGroups()
{
    return gZVS_Contacts->ZoneView()->ActivePage()->Zones();
}

// The contacts list on show with every group open.
void ShowContacts(TRequestScene &AScene)
{
    auto *form = static_cast<TfrmMain *>(&AScene.MainWindow);
    form->pgctrlClient->SetActivePage(form->tbContacts);
    for (int g = 0; g < ContactGroups().Count(); ++g)
        ContactGroups().Items(g)->SetExpanded(true);
    gZVS_Contacts->ZoneView()->repaint();
}

TZone *ContactZone(qint32 AUserId)
{
    return TZVS_Contacts::GetContactZone(ContactGroups(), AUserId);
}

TZone *ContactGroupZone(qint32 AGroupId)
{
    return TZVS_Contacts::GetContactGroupZone(ContactGroups(), AGroupId);
}

// Answers the input box the command opens with AText.
void AnswerInput(const QString &AText)
{
    WhileModal([AText](TRyBoxForm &ABox) {
        if (auto *input = qobject_cast<TfrmInputBox *>(&ABox))
            input->Edit()->setText(AText);
        QTest::mouseClick(ABox.Button1(), Qt::LeftButton);
    });
}

// Answers the question the command asks with its first button.
void AnswerYes()
{
    WhileModal([](TRyBoxForm &ABox) { QTest::mouseClick(ABox.Button1(), Qt::LeftButton); });
}

// The contact and groups of test01 the menu rows act on.
constexpr qint32 test02 = 10002;
constexpr qint32 MyFriends = 3;

// A row asked from the contacts list's menu of AZone (empty: the list's own menu).
TRequestRow MenuRow(const char *AName, std::function<TZone *()> AZone, QAction *TdmMain::*AAction,
                    std::function<void()> AAnswer = {})
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Toast;
    row.Open = [](TRequestScene &AScene) { ShowContacts(AScene); };
    row.Ask = [AZone, AAction, AAnswer](TRequestScene &) {
        if (AZone) {
            ASSERT_NO_FATAL_FAILURE(RightClick(AZone()));
        }
        if (AAnswer)
            AAnswer();
        dmMain->Execute(dmMain->*AAction);
    };
    return row;
}

// ---- The profile window -----------------------------------------------------------------------

void OpenProfile(TRequestScene &AScene, const QString &APage)
{
    WatchBoxes();
    AScene.Wizard.OpenUserProfileForm(APage);
    ASSERT_TRUE(frmUserProfile);
    AScene.Window = frmUserProfile;
}

// Closes the window as the person does; the question is answered "是".
void CloseProfile(TRequestScene &)
{
    QTest::keyClick(frmUserProfile, Qt::Key_Escape);
}

void DropProfile(TRequestScene &)
{
    StopBoxes();
    // Gone without sending what it holds.
    delete frmUserProfile;
}

TRequestRow ProfileRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Users.ChangeUserInfo");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenProfile(AScene, QString()));
        AScene.Typed = QStringLiteral("改过的昵称");
        frmUserProfile->edtNickName->setFocus();
        frmUserProfile->edtNickName->selectAll();
        TypeText(frmUserProfile->edtNickName, AScene.Typed);
    };
    row.Ask = CloseProfile;
    row.Told = BoxesTold;
    row.Kept = [](TRequestScene &AScene) {
        return frmUserProfile && frmUserProfile->isVisible()
               && frmUserProfile->edtNickName->text() == AScene.Typed;
    };
    row.Close = DropProfile;
    return row;
}

TRequestRow JoinSettingRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Users.UpdateUserJoinSetting");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(OpenProfile(AScene, QStringLiteral("joinsetting")));
        TRyRadioButton *choice = Me(AScene)->JoinSetting() == jmsAllowAll
                                     ? frmUserProfile->rbtnNotAllow
                                     : frmUserProfile->rbtnAllowAll;
        QTest::mouseClick(choice, Qt::LeftButton);
        ASSERT_TRUE(choice->Checked());
        AScene.Typed = choice->objectName();
        AScene.Window->setProperty("choice", QVariant::fromValue<QObject *>(choice));
    };
    row.Ask = CloseProfile;
    row.Told = BoxesTold;
    row.Kept = [](TRequestScene &) {
        auto *choice = frmUserProfile ? qobject_cast<TRyRadioButton *>(
                           frmUserProfile->property("choice").value<QObject *>())
                                      : nullptr;
        return choice && choice->Checked();
    };
    row.Close = DropProfile;
    return row;
}

// ---- The face and photo editors ---------------------------------------------------------------

TRequestRow PictureRow(bool AFace)
{
    TRequestRow row;
    row.Name =
        AFace ? QStringLiteral("Users.ChangeFaceFile") : QStringLiteral("Users.ChangePhotoFile");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [AFace](TRequestScene &AScene) {
        WatchBoxes();
        AFace ? OpenChangeFaceForm() : OpenChangePhotoForm();
        TfrmUserPicture *form = AFace ? static_cast<TfrmUserPicture *>(frmChangeFace)
                                      : static_cast<TfrmUserPicture *>(frmChangePhoto);
        ASSERT_TRUE(form);
        AScene.Window = form;
        form->ChoosePicture(PictureFile(std::exchange(RefusePicture(), false)));
    };
    row.Refuse = [](TRequestScene &) { return RefusePicture() = true; };
    row.RefusedReason = RefusalText(row.Name, ServerBadParameter);
    row.Ask = [AFace](TRequestScene &) {
        TfrmUserPicture *form = AFace ? static_cast<TfrmUserPicture *>(frmChangeFace)
                                      : static_cast<TfrmUserPicture *>(frmChangePhoto);
        QTest::mouseClick(form->btnOK, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    // The editor stays open with its picture for another try.
    row.Kept = [AFace](TRequestScene &) {
        TfrmUserPicture *form = AFace ? static_cast<TfrmUserPicture *>(frmChangeFace)
                                      : static_cast<TfrmUserPicture *>(frmChangePhoto);
        return form && form->isVisible() && form->btnOK->isEnabled();
    };
    row.Close = [AFace](TRequestScene &) {
        StopBoxes();
        AFace ? CloseChangeFaceForm() : CloseChangePhotoForm();
    };
    return row;
}

// ---- The password change ----------------------------------------------------------------------

TRequestRow PasswordRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Users.ChangePassword");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        AScene.Wizard.OpenChangePasswordForm();
        ASSERT_TRUE(frmChangePassword);
        AScene.Window = frmChangePassword;
        ASSERT_TRUE(Until(
            [] { return frmChangePassword->ActivePage() == TfrmChangePassword::pgPassword; }));
        AScene.Typed = QStringLiteral("tolva-demo");
        frmChangePassword->edtPassword_Old->SetText(AScene.Typed);
        frmChangePassword->edtPassword_New->SetText(QStringLiteral("Tolva-new-2026"));
        frmChangePassword->edtPassword_Confirm->SetText(QStringLiteral("Tolva-new-2026"));
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(frmChangePassword->btnNext, Qt::LeftButton);
    };
    row.Told = [](TRequestScene &) {
        // The step's line, and the reason below the boxes.
        const QString step =
            frmChangePassword ? frmChangePassword->lblStep3->Caption() : QString();
        // Lost, the password may have been set: the step says so.
        return step.startsWith(QStringLiteral("新密码设置失败"))
                       || step.startsWith(QStringLiteral("新密码可能没有设置成功"))
                   ? step + frmChangePassword->lblReason3->Caption()
                   : QString();
    };
    row.Kept = [](TRequestScene &AScene) {
        return frmChangePassword && frmChangePassword->edtPassword_Old->Text() == AScene.Typed
               && frmChangePassword->btnNext->isEnabled();
    };
    row.Close = [](TRequestScene &) { CloseChangePasswordForm(); };
    return row;
}

// The security question's answer, on the password change's first page.
TRequestRow ValidateProtectionRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Users.ValidatePwdProtection");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        bool set = false;
        Me(AScene)
            ->SetPwdProtection(QStringLiteral("第一个项目？"), QStringLiteral("北斗"),
                               QStringLiteral("第二个项目？"), QStringLiteral("天枢"),
                               QStringLiteral("第三个项目？"), QStringLiteral("玉衡"))
            .Then([&set](const TRequestResult &AResult) { set = AResult.Done(); });
        ASSERT_TRUE(Until([&] { return set; }));
        AScene.Wizard.OpenChangePasswordForm();
        ASSERT_TRUE(frmChangePassword);
        AScene.Window = frmChangePassword;
        ASSERT_TRUE(Until(
            [] { return frmChangePassword->ActivePage() == TfrmChangePassword::pgValidate; }));
        AScene.Typed = QStringLiteral("北斗");
        frmChangePassword->edtAnswer1_Validate->setFocus();
        TypeText(frmChangePassword->edtAnswer1_Validate, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(frmChangePassword->btnNext, Qt::LeftButton);
    };
    row.Told = [](TRequestScene &) {
        const QString step =
            frmChangePassword ? frmChangePassword->lblStep2->Caption() : QString();
        return step.startsWith(QStringLiteral("未能验证"))
                       || step.startsWith(QStringLiteral("可能没有验证"))
                   ? step + frmChangePassword->lblReason2->Caption()
                   : QString();
    };
    row.Kept = [](TRequestScene &AScene) {
        return frmChangePassword && frmChangePassword->edtAnswer1_Validate->text() == AScene.Typed
               && frmChangePassword->btnNext->isEnabled();
    };
    row.Close = [](TRequestScene &) { CloseChangePasswordForm(); };
    return row;
}

// The security questions: no window of the program sets them (the password window only asks
// their answers), so the row asks through the manager's call and reads the reason of its
// outcome, which a window setting them would tell.
TRequestRow SetProtectionRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Users.SetPwdProtection");
    row.Where = TRequestTold::Own;
    static QString told;
    row.Ask = [](TRequestScene &AScene) {
        told.clear();
        Me(AScene)
            ->SetPwdProtection(QStringLiteral("第一个项目？"), QStringLiteral("北斗"),
                               QStringLiteral("第二个项目？"), QStringLiteral("天枢"),
                               QStringLiteral("第三个项目？"), QStringLiteral("玉衡"))
            .Then([](const TRequestResult &AResult) {
                told = AResult.Done() ? QStringLiteral("done") : AResult.Reason;
            });
    };
    row.Told = [](TRequestScene &) { return told; };
    return row;
}

// ---- The signature in the main window ---------------------------------------------------------

TRequestRow SignatureRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Users.ChangeSignature");
    row.Where = TRequestTold::Toast;
    row.Ask = [](TRequestScene &AScene) {
        auto *form = static_cast<TfrmMain *>(&AScene.MainWindow);
        QTest::mousePress(form->btnSign, Qt::LeftButton);
        ASSERT_TRUE(form->edtSign->isVisible());
        form->edtSign->selectAll();
        TypeText(form->edtSign, QStringLiteral("今天发版"));
        QTest::keyClick(form->edtSign, Qt::Key_Return);
    };
    return row;
}

// ---- Adding a contact, and the join windows ---------------------------------------------------

// A user who takes anyone, one who takes contacts once he accepts, and one who asks a
// question first.
constexpr qint32 TakesAnyone = 10004;
constexpr qint32 NeedsConfirm = 10006;
constexpr qint32 AsksQuestion = 10008;

TfrmAddContact *OpenAddContact(TRequestScene &AScene, qint32 AUserId, TfrmAddContact::TPage APage)
{
    WatchBoxes();
    OpenAddContactForm(AUserId);
    TfrmAddContact *form = FindAddContactForm(AUserId);
    EXPECT_TRUE(form);
    if (!form)
        return nullptr;
    AScene.Window = form;
    EXPECT_TRUE(Until([&] { return form->ActivePage() == APage; }));
    return form;
}

TRequestRow JoinRequestRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Search.SendJoinRequest");
    row.Where = TRequestTold::Own;
    row.Open = [](TRequestScene &AScene) {
        TfrmAddContact *form = OpenAddContact(AScene, NeedsConfirm, TfrmAddContact::pgConfirm);
        ASSERT_TRUE(form);
        AScene.Typed = QStringLiteral("我是项目组的张伟");
        form->mmContent->setFocus();
        TypeText(form->mmContent, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(FindAddContactForm(NeedsConfirm)->btnNext, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    row.Kept = [](TRequestScene &AScene) {
        TfrmAddContact *form = FindAddContactForm(NeedsConfirm);
        return form && form->ActivePage() == TfrmAddContact::pgConfirm
               && form->mmContent->toPlainText() == AScene.Typed;
    };
    row.Close = [](TRequestScene &) {
        StopBoxes();
        CloseAllAddContactForms();
    };
    return row;
}

TRequestRow ValidateAnswerRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Search.ValidateUserJoinQuestion");
    row.Where = TRequestTold::Own;
    row.Open = [](TRequestScene &AScene) {
        TfrmAddContact *form = OpenAddContact(AScene, AsksQuestion, TfrmAddContact::pgAnswer);
        ASSERT_TRUE(form);
        AScene.Typed = QStringLiteral("天枢");
        form->edtAnswer->setFocus();
        TypeText(form->edtAnswer, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(FindAddContactForm(AsksQuestion)->btnNext, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    row.Kept = [](TRequestScene &AScene) {
        TfrmAddContact *form = FindAddContactForm(AsksQuestion);
        return form && form->edtAnswer->text() == AScene.Typed && form->btnNext->isEnabled();
    };
    row.Close = [](TRequestScene &) {
        StopBoxes();
        CloseAllAddContactForms();
    };
    return row;
}

TRequestRow JoinGroupRequestRow()
{
    constexpr qint32 group = 101;
    TRequestRow row;
    row.Name = QStringLiteral("Search.SendJoinGroupRequest");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        WatchBoxes();
        OpenJoinGroupForm(group, QStringLiteral("全体员工群"), gjsNeedCheck);
        TfrmJoinGroup *form = FindJoinGroupForm(group);
        ASSERT_TRUE(form);
        AScene.Window = form;
        AScene.Typed = QStringLiteral("请让我加入");
        form->mmContent->setFocus();
        TypeText(form->mmContent, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(FindJoinGroupForm(group)->btnNext, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    // Not shown as sent: the page with what was typed stays, ready to send again.
    row.Kept = [](TRequestScene &AScene) {
        TfrmJoinGroup *form = FindJoinGroupForm(group);
        return form && form->ActivePage() == TfrmJoinGroup::tsConfirm
               && form->mmContent->toPlainText() == AScene.Typed && form->btnNext->isEnabled();
    };
    row.Close = [](TRequestScene &) {
        StopBoxes();
        CloseAllJoinGroupForms();
    };
    return row;
}

TRequestRow AddContactRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Contacts.AddContact");
    row.Where = TRequestTold::Own;
    row.Open = [](TRequestScene &AScene) {
        TfrmAddContact *form = OpenAddContact(AScene, TakesAnyone, TfrmAddContact::pgSelect);
        ASSERT_TRUE(form);
        AScene.Typed = QStringLiteral("小刘");
        form->edtRemarkName->setFocus();
        TypeText(form->edtRemarkName, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(FindAddContactForm(TakesAnyone)->btnNext, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    // The choice of group and the remark stay for another try.
    row.Kept = [](TRequestScene &AScene) {
        TfrmAddContact *form = FindAddContactForm(TakesAnyone);
        return form && form->ActivePage() == TfrmAddContact::pgSelect
               && form->edtRemarkName->text() == AScene.Typed;
    };
    row.Close = [](TRequestScene &) {
        StopBoxes();
        CloseAllAddContactForms();
    };
    return row;
}

// The answers of the message box's join requests: a refusal with its reason typed.
TRequestRow JoinResponseRow()
{
    TRequestRow row;
    row.Name = QStringLiteral("Search.SendJoinResponse");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        WatchBoxes();
        OpenJoinRequestForm(NeedsConfirm, QStringLiteral("你好"));
        TfrmJoinRequest *form = FindJoinRequestForm(NeedsConfirm);
        ASSERT_TRUE(form);
        AScene.Window = form;
        QTest::mouseClick(form->rbRefuse, Qt::LeftButton);
        AScene.Typed = QStringLiteral("不认识");
        form->edtRefuseText->setFocus();
        TypeText(form->edtRefuseText, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(FindJoinRequestForm(NeedsConfirm)->btnNext, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    row.Kept = [](TRequestScene &AScene) {
        TfrmJoinRequest *form = FindJoinRequestForm(NeedsConfirm);
        return form && form->isVisible() && form->edtRefuseText->text() == AScene.Typed;
    };
    row.Close = [](TRequestScene &) {
        StopBoxes();
        CloseAllJoinRequestForms();
    };
    return row;
}

TRequestRow JoinGroupResponseRow()
{
    constexpr qint32 group = 102;
    TRequestRow row;
    row.Name = QStringLiteral("Search.SendJoinGroupResponse");
    row.Where = TRequestTold::Own;
    row.Held = HeldWindow;
    row.Open = [](TRequestScene &AScene) {
        WatchBoxes();
        OpenJoinGroupRequestForm(group, NeedsConfirm, QStringLiteral("想加入"));
        TfrmJoinGroupRequest *form = FindJoinGroupRequestForm(group, NeedsConfirm);
        ASSERT_TRUE(form);
        AScene.Window = form;
        QTest::mouseClick(form->btnRefuse, Qt::LeftButton);
        AScene.Typed = QStringLiteral("群已满");
        form->edtRefuseText->setFocus();
        TypeText(form->edtRefuseText, AScene.Typed);
    };
    row.Ask = [](TRequestScene &) {
        QTest::mouseClick(FindJoinGroupRequestForm(group, NeedsConfirm)->btnNext, Qt::LeftButton);
    };
    row.Told = BoxesTold;
    row.Kept = [](TRequestScene &AScene) {
        TfrmJoinGroupRequest *form = FindJoinGroupRequestForm(group, NeedsConfirm);
        return form && form->isVisible() && form->edtRefuseText->text() == AScene.Typed;
    };
    row.Close = [](TRequestScene &) {
        StopBoxes();
        if (TfrmJoinGroupRequest *form = FindJoinGroupRequestForm(group, NeedsConfirm))
            form->close();
    };
    return row;
}

// ---- The contacts list's menus ----------------------------------------------------------------

std::vector<TRequestRow> ContactRows()
{
    const auto contact = [] { return ContactZone(test02); };
    const auto friends = [] { return ContactGroupZone(MyFriends); };
    std::vector<TRequestRow> rows;
    rows.push_back(MenuRow("Contacts.AddContactGroup", {}, &TdmMain::acAddContactGroup,
                           [] { AnswerInput(QStringLiteral("新的分组")); }));
    rows.push_back(
        MenuRow("Contacts.RemoveContactGroup", friends, &TdmMain::acRemoveContactGroup));
    rows.push_back(MenuRow("Contacts.ChangeContactGroupName", friends,
                           &TdmMain::acChangeContactGroupName,
                           [] { AnswerInput(QStringLiteral("老同学")); }));
    rows.push_back(MenuRow("Contacts.ChangeContactGroupSetting", friends,
                           &TdmMain::acNoMessage_ContactGroup));
    rows.push_back(MenuRow("Contacts.ChangeContactSetting", contact, &TdmMain::acNoMessage));
    rows.push_back(MenuRow("Contacts.ChangeContactRemarkName", contact,
                           &TdmMain::acChangeRemarkName,
                           [] { AnswerInput(QStringLiteral("老王")); }));
    rows.push_back(MenuRow("Contacts.MoveToBlackList", contact, &TdmMain::acMoveToBlackList));
    // The move-to submenu's entry of another group.
    TRequestRow move;
    move.Name = QStringLiteral("Contacts.MoveContact");
    move.Where = TRequestTold::Toast;
    move.Open = [](TRequestScene &AScene) { ShowContacts(AScene); };
    move.Ask = [](TRequestScene &AScene) {
        ASSERT_NO_FATAL_FAILURE(RightClick(ContactZone(test02)));
        const TContact *contact =
            AScene.Client.ContactManager()->FindContact(QString::number(test02), true);
        ASSERT_TRUE(contact && contact->ContactGroup());
        QAction *other = nullptr;
        for (QAction *entry : dmMain->miMoveContactTo->menu()->actions())
            if (entry->data().toInt() > 0
                && entry->data().toInt() != contact->ContactGroup()->ContactGroupId())
                other = entry;
        ASSERT_TRUE(other);
        other->trigger();
    };
    rows.push_back(std::move(move));
    rows.push_back(
        MenuRow("Contacts.RemoveContact", contact, &TdmMain::acRemoveContact, AnswerYes));
    return rows;
}

void ExpandAll(TZoneList &AList)
{
    for (int i = 0; i < AList.Count(); ++i) {
        AList.Items(i)->SetExpanded(true);
        ExpandAll(AList.Items(i)->ChildZones());
    }
}

// The department linked to the user's own list, from the departments list's menu.
TRequestRow LinkDepartRow()
{
    TRequestRow row = MenuRow(
        "Users.ChangeLinkDepart",
        [] {
            return TZVS_Departments::FindDepartZone(
                gZVS_Departments->ZoneView()->ActivePage()->Zones(), 4);
        },
        &TdmMain::acChangeLinkDepart);
    row.Open = [](TRequestScene &AScene) {
        auto *form = static_cast<TfrmMain *>(&AScene.MainWindow);
        form->pgctrlClient->SetActivePage(form->tbDepartments);
        ExpandAll(gZVS_Departments->ZoneView()->ActivePage()->Zones());
        gZVS_Departments->ZoneView()->repaint();
    };
    return row;
}

std::vector<TRequestRow> Rows()
{
    std::vector<TRequestRow> rows{
        ProfileRow(),      JoinSettingRow(),        PictureRow(true),
        PictureRow(false), PasswordRow(),           SignatureRow(),
        JoinRequestRow(),  ValidateAnswerRow(),     JoinGroupRequestRow(),
        JoinResponseRow(), JoinGroupResponseRow(),  AddContactRow(),
        LinkDepartRow(),   ValidateProtectionRow(), SetProtectionRow()};
    for (TRequestRow &row : ContactRows())
        rows.push_back(std::move(row));
    return rows;
}

const TRequestRowsRegistration registration(Rows());

} // namespace
