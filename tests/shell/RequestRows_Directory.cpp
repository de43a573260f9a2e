// The request-outcome rows of the directory requests (see RequestRows.h): the address list,
// web applications, web visitors and recent items.
#include "RequestRows.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/InputBox.h"
#include "UI/PageControl.h"
#include "UI/PasswordEdit.h"
#include "UI/PopupForms.h"
#include "UI/WhileModal.h"
#include "UI/ZoneModel.h"
#include "common/RequestOutcome.h"
#include "common/TestFiles.h"
#include "common/TypeText.h"
#include "common/Until.h"
#include "common/VisitorPage.h"
#include "conversations/WebVisitorChatFrm.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "dialogs/AddAddrLstItemFrm.h"
#include "dialogs/AddWebAppFrm.h"
#include "dialogs/ModifyWebAppFrm.h"
#include "dialogs/ViewAddrLstItemFrm.h"
#include "dialogs/WebAppSettingFrm.h"
#include "dialogwizard/DialogWizard.h"
#include "directory/AddressList.h"
#include "directory/WebApps.h"
#include "directory/WebVisitors.h"
#include "listviews/ListCommands.h"
#include "listviews/ZVS_AddressList.h"
#include "listviews/ZVS_MyWebApps.h"
#include "listviews/ZVS_Recents.h"
#include "listviews/ZVS_WebVisitors.h"
#include "shell/MainDM.h"
#include "shell/MainFrm.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

void Click(QWidget *AControl)
{
    QTest::mouseClick(AControl, Qt::LeftButton, {}, AControl->rect().center());
}

// Types the text over what the box held.
void Type(QWidget *AEdit, const QString &AText)
{
    if (auto *line = qobject_cast<QLineEdit *>(AEdit))
        line->clear();
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(AEdit))
        memo->clear();
    TypeText(AEdit, AText);
}

TAddrLstItemForm *AddrLstForm(TRequestScene &AScene)
{
    return static_cast<TAddrLstItemForm *>(AScene.Window);
}

// The id AFind gives once the lists that the sign-in asks for have come (0 if they never do).
qint32 Listed(const std::function<qint32()> &AFind)
{
    qint32 id = 0;
    Until([&] { return (id = AFind()) > 0; });
    return id;
}

// test01's first category of his own (not the default one), made with an entry in it when
// he has none: the demo organisation gives its address lists to others.
qint32 OwnAddrLstCategory(TRequestScene &AScene)
{
    const auto find = [&]() -> qint32 {
        for (const auto &node : *AScene.Client.AddressListManager()->ChildNodes()) {
            const auto *category = dynamic_cast<const TAddrLstNode_Category *>(node.get());
            if (category && category->CategoryId() != 0)
                return category->CategoryId();
        }
        return 0;
    };
    if (find() > 0)
        return find();
    TAddressListManager *book = AScene.Client.AddressListManager();
    if (!OutcomeOf(book->AddAddrLstCategory(QStringLiteral("客户"), 0)).Done())
        return 0;
    const qint32 id = Listed(find);
    TAddrLstNode_Item::TParticulars entry;
    entry.ActualName = QStringLiteral("陈经理");
    entry.Mobile = QStringLiteral("13900000001");
    if (id == 0 || !OutcomeOf(book->AddAddrLstItem(id, entry)).Done())
        return 0;
    return id;
}

// The first entry of test01's address list.
qint32 FirstAddrLstItem(TRequestScene &AScene)
{
    if (OwnAddrLstCategory(AScene) == 0)
        return 0;
    return Listed([&]() -> qint32 {
        TAddrLstNodeList entries;
        for (const auto &node : *AScene.Client.AddressListManager()->ChildNodes()) {
            if (node->NodeType() == alntItem)
                return static_cast<TAddrLstNode_Item *>(node.get())->ItemId();
            static_cast<TAddrLstNode_Category *>(node.get())->GetChildItemList(entries);
            if (entries.Count() > 0)
                return static_cast<TAddrLstNode_Item *>(entries.Items(0))->ItemId();
        }
        return 0;
    });
}

// An application of test01's own, which he may change.
qint32 OwnWebApp(TRequestScene &AScene)
{
    const qint32 me = AScene.Client.CurrentUser()->UserId();
    return Listed([&]() -> qint32 {
        for (const auto &app : *AScene.Client.WebAppManager()->WebApps()) {
            if (app->ForUserId() == me)
                return app->AppId();
        }
        return 0;
    });
}

TfrmWebAppEdit *WebAppForm(TRequestScene &AScene)
{
    return static_cast<TfrmWebAppEdit *>(AScene.Window);
}

bool WebAppNameKept(TRequestScene &AScene)
{
    return WebAppForm(AScene) && WebAppForm(AScene)->edtAppName->text() == AScene.Typed;
}

// The program's category picker, while a row stands in for it.
std::function<bool(qint32 &)> PickerOfTheProgram;

// The visit whose window the visitor rows use; it lasts while the row runs.
std::unique_ptr<VisitorPage> Visit;

using TStep = std::function<void(TRequestScene &)>;

// Runs the main menu's command as the person does; the box it asks is answered yes, or with
// AText for an input box.
void RunCommand(QAction *AAction, const QString &AText)
{
    WhileModal([AText](TRyBoxForm &ABox) {
        if (auto *input = qobject_cast<TfrmInputBox *>(&ABox))
            input->Edit()->setText(AText);
        QTest::mouseClick(ABox.Button1(), Qt::LeftButton);
    });
    dmMain->Execute(AAction);
}

// The address list's page, and a right-click on the row of test01's first category of his
// own (not the default one).
void RightClickAddrLstCategory(TRequestScene &AScene)
{
    frmMain->pgctrlClient->SetActivePage(frmMain->tbContacts);
    frmMain->zvContacts->SetActivePageIndex(1);
    const qint32 id = OwnAddrLstCategory(AScene);
    ASSERT_GT(id, 0);
    RightClick(TZVS_AddressList::FindCategoryZone(
        gZVS_AddressList->ZoneView()->ActivePage()->Zones(), id));
}

// The first row of the list, or of a group opened on the way, that AMatch takes.
TZone *FindRow(TZoneList &AList, const std::function<bool(const TZone *)> &AMatch)
{
    for (int i = 0; i < AList.Count(); ++i) {
        TZone *zone = AList.Items(i);
        if (AMatch(zone))
            return zone;
        if (zone->ChildZones().Count() == 0)
            continue;
        zone->SetExpanded(true);
        if (TZone *found = FindRow(zone->ChildZones(), AMatch))
            return found;
    }
    return nullptr;
}

// The page of one's own applications, and a right-click on the row of the first of them.
void RightClickOwnWebApp(TRequestScene &AScene)
{
    const qint32 id = OwnWebApp(AScene);
    ASSERT_GT(id, 0);
    frmMain->pgctrlClient->SetActivePage(frmMain->tbWebApps);
    frmMain->zvWebApps->SetActivePageIndex(1);
    RightClick(FindRow(gZVS_MyWebApps->ZoneView()->ActivePage()->Zones(), [&](const TZone *AZone) {
        const TWebAppItem *app = TZVS_WebApps::AppOf(AZone);
        return app && app->AppId() == id;
    }));
}

// The address list's page, and a right-click on the row of its first entry.
void RightClickAddrLstItem(TRequestScene &AScene)
{
    const qint32 id = FirstAddrLstItem(AScene);
    ASSERT_GT(id, 0);
    frmMain->pgctrlClient->SetActivePage(frmMain->tbContacts);
    frmMain->zvContacts->SetActivePageIndex(1);
    RightClick(
        FindRow(gZVS_AddressList->ZoneView()->ActivePage()->Zones(), [&](const TZone *AZone) {
            const TAddrLstNode *node = TZVS_AddressList::NodeOf(AZone);
            return node && node->NodeType() == alntItem
                   && static_cast<const TAddrLstNode_Item *>(node)->ItemId() == id;
        }));
}

// A visit begun (and ended, when AEnded), and a right-click on its row of the visitors' page.
void RightClickVisitor(TRequestScene &AScene, bool AEnded)
{
    Visit = std::make_unique<VisitorPage>(AScene.Server.ServicePort("http"));
    ASSERT_TRUE(Visit->Begin());
    const qint32 id = Visit->Id;
    TWebVisitorManager *visitors = AScene.Client.WebVisitorManager();
    ASSERT_TRUE(Until([&] { return visitors->FindWebVisitor(id); }));
    if (AEnded) {
        ASSERT_TRUE(Visit->Leave());
        ASSERT_TRUE(Until([&] { return visitors->FindWebVisitor(id)->IsActive == 0; }));
    }
    frmMain->pgctrlClient->SetActivePage(frmMain->tbWebVisitors);
    RightClick(TZVS_WebVisitors::FindVisitorZone(
        gZVS_WebVisitors->ZoneView()->ActivePage()->Zones(), id));
}

void EndVisit(TRequestScene &AScene)
{
    AScene.Wizard.CloseAllWebVisitorChatForms();
    Visit.reset();
}

// A row of a menu command, told in the toast of failed requests.
TRequestRow MenuRow(const char *AName, TStep AOpen, TStep AAsk, TStep AClose = nullptr)
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Toast;
    row.Open = std::move(AOpen);
    row.Ask = std::move(AAsk);
    row.Close = std::move(AClose);
    return row;
}

// A row of a window that is told its failure in a message box over it.
TRequestRow BoxRow(const char *AName, TStep AOpen, TStep AAsk,
                   std::function<bool(TRequestScene &)> AKept, TStep AClose)
{
    TRequestRow row;
    row.Name = QLatin1String(AName);
    row.Where = TRequestTold::Box;
    row.Open = std::move(AOpen);
    row.Ask = std::move(AAsk);
    row.Kept = std::move(AKept);
    row.Close = std::move(AClose);
    return row;
}

// A new icon goes on its own while the dialog stays open for the rest: nothing waits on it.
TRequestRow NothingHeld(TRequestRow ARow)
{
    ARow.Held = [](TRequestScene &) -> QWidget * { return nullptr; };
    return ARow;
}

// The visitor's particulars hold their box, not the conversation.
TRequestRow RemarkBoxHeld(TRequestRow ARow)
{
    ARow.Held = [](TRequestScene &AScene) -> QWidget * {
        return static_cast<TfrmWebVisitorChat *>(AScene.Window)->mmRemarkText;
    };
    return ARow;
}

const TRequestRowsRegistration rows({
    // A new address-list entry, typed in its dialog.
    BoxRow(
        "AddressList.AddAddrLstItem",
        [](TRequestScene &AScene) {
            auto *form = new TfrmAddAddrLstItem(0);
            form->show();
            AScene.Window = form;
            AScene.Typed = QStringLiteral("新客户Li");
            Type(form->Edits[TAddrLstItemForm::afActualName], AScene.Typed);
            Type(form->Edits[TAddrLstItemForm::afMobile], QStringLiteral("13911112222"));
        },
        [](TRequestScene &AScene) { Click(AddrLstForm(AScene)->btnOK); },
        [](TRequestScene &AScene) {
            return AddrLstForm(AScene)->isVisible()
                   && AddrLstForm(AScene)->Text(TAddrLstItemForm::afActualName) == AScene.Typed;
        },
        [](TRequestScene &AScene) { delete AScene.Window; }),
    // An entry changed in its window.
    BoxRow(
        "AddressList.ModifyAddrLstItem",
        [](TRequestScene &AScene) {
            const qint32 id = FirstAddrLstItem(AScene);
            ASSERT_GT(id, 0);
            AScene.Wizard.OpenViewAddrLstItemForm(id);
            TfrmViewAddrLstItem *form = FindViewAddrLstItemForm(id);
            ASSERT_TRUE(form);
            AScene.Window = form;
            AScene.Typed = QStringLiteral("88886666");
            Type(form->Edits[TAddrLstItemForm::afFax], AScene.Typed);
        },
        [](TRequestScene &AScene) { Click(AddrLstForm(AScene)->btnOK); },
        [](TRequestScene &AScene) {
            return AddrLstForm(AScene)->isVisible()
                   && AddrLstForm(AScene)->Text(TAddrLstItemForm::afFax) == AScene.Typed;
        },
        [](TRequestScene &AScene) { AScene.Wizard.CloseAllViewAddrLstItemForms(); }),
    // A web application of one's own, added in its dialog.
    BoxRow(
        "WebApps.AddWebApp",
        [](TRequestScene &AScene) {
            OpenAddWebAppForm();
            ASSERT_TRUE(frmAddWebApp);
            AScene.Window = frmAddWebApp;
            AScene.Typed = QStringLiteral("工单Desk");
            Type(frmAddWebApp->edtAppName, AScene.Typed);
            Type(frmAddWebApp->edtCategory, QStringLiteral("个人"));
            Type(frmAddWebApp->mmAppUrl, QStringLiteral("https://tickets.example.com/"));
        },
        [](TRequestScene &AScene) { Click(WebAppForm(AScene)->btnOK); }, WebAppNameKept,
        [](TRequestScene &) { CloseAddWebAppForm(); }),
    // One's own application changed in its dialog.
    BoxRow(
        "WebApps.ModifyWebApp",
        [](TRequestScene &AScene) {
            const qint32 id = OwnWebApp(AScene);
            ASSERT_GT(id, 0);
            OpenModifyWebAppForm(id);
            TfrmModifyWebApp *form = FindModifyWebAppForm(id);
            ASSERT_TRUE(form);
            AScene.Window = form;
            AScene.Typed = QStringLiteral("笔记Notes");
            Type(form->edtAppName, AScene.Typed);
        },
        [](TRequestScene &AScene) { Click(WebAppForm(AScene)->btnOK); }, WebAppNameKept,
        [](TRequestScene &) { CloseAllModifyWebAppForms(); }),
    // A new icon chosen in the change dialog goes at once; the dialog says when it did not.
    NothingHeld(BoxRow(
        "WebApps.ChangeWebAppImage",
        [](TRequestScene &AScene) {
            const qint32 id = OwnWebApp(AScene);
            ASSERT_GT(id, 0);
            OpenModifyWebAppForm(id);
            TfrmModifyWebApp *form = FindModifyWebAppForm(id);
            ASSERT_TRUE(form);
            AScene.Window = form;
            static QTemporaryDir folder;
            static const QString icon = [] {
                const QString file = folder.filePath(QStringLiteral("icon.png"));
                WriteTestFile(file, Png(Qt::darkGreen));
                return file;
            }();
            TfrmWebAppEdit::ChooseIconFile = [](QWidget *) { return icon; };
        },
        [](TRequestScene &AScene) { Click(WebAppForm(AScene)->btnLoadAppImage); }, nullptr,
        [](TRequestScene &) {
            TfrmWebAppEdit::ChooseIconFile = nullptr;
            CloseAllModifyWebAppForms();
        })),
    // An application's own sign-in, kept here and on the server.
    BoxRow(
        "WebApps.UploadWebAppSetting",
        [](TRequestScene &AScene) {
            const qint32 id = OwnWebApp(AScene);
            ASSERT_GT(id, 0);
            OpenWebAppSettingForm(id);
            TfrmWebAppSetting *form = FindWebAppSettingForm(id);
            ASSERT_TRUE(form);
            AScene.Window = form;
            Click(form->rbCustomPassword);
            AScene.Typed = QStringLiteral("Pa55-word");
            Type(form->edtPassword, AScene.Typed);
        },
        [](TRequestScene &AScene) {
            Click(static_cast<TfrmWebAppSetting *>(AScene.Window)->btnOK);
        },
        [](TRequestScene &AScene) {
            auto *form = static_cast<TfrmWebAppSetting *>(AScene.Window);
            return form->isVisible() && form->edtPassword->Text() == AScene.Typed;
        },
        [](TRequestScene &AScene) { delete AScene.Window; }),
    // A new top-level category of the address list, named in the box the command asks.
    MenuRow("AddressList.AddAddrLstCategory", nullptr,
            [](TRequestScene &) {
                RunCommand(dmMain->acAddressList_AddCategory, QStringLiteral("Agents"));
            }),
    // A category renamed, a category removed and an entry removed, from the address list's
    // menu.
    MenuRow("AddressList.ModifyAddrLstCategory", RightClickAddrLstCategory,
            [](TRequestScene &) {
                // A name no other row gives: the name the box shows is never sent.
                RunCommand(dmMain->acAddressList_ModifyCategory, QStringLiteral("代理商"));
            }),
    MenuRow("AddressList.RemoveAddrLstCategory", RightClickAddrLstCategory,
            [](TRequestScene &) { RunCommand(dmMain->acAddressList_RemoveCategory, QString()); }),
    MenuRow("AddressList.RemoveAddrLstItem", RightClickAddrLstItem,
            [](TRequestScene &) { RunCommand(dmMain->acAddressList_RemoveItem, QString()); }),
    // An entry moved to the default category: the person picks it in the category picker,
    // which stands in for the picker's window while the row runs.
    MenuRow(
        "AddressList.ChangeAddrLstItemCategory",
        [](TRequestScene &AScene) {
            PickerOfTheProgram = ListCommands().SelectAddrLstCategory;
            ListCommands().SelectAddrLstCategory = [](qint32 &ACategoryId) {
                ACategoryId = 0;
                return true;
            };
            RightClickAddrLstItem(AScene);
        },
        [](TRequestScene &) { dmMain->Execute(dmMain->acAddressList_MoveToCategory); },
        [](TRequestScene &) { ListCommands().SelectAddrLstCategory = PickerOfTheProgram; }),
    // The status chosen in the main menu (signed out, it signs in with that status).
    [] {
        TRequestRow row = MenuRow("Users.ChangeLoginStatus", nullptr, [](TRequestScene &) {
            dmMain->Execute(dmMain->acStatusBusy);
        });
        row.SignsInWhenSignedOut = true;
        return row;
    }(),
    // One's own application removed from its menu.
    MenuRow("WebApps.RemoveWebApp", RightClickOwnWebApp,
            [](TRequestScene &) { RunCommand(dmMain->acRemoveWebApp, QString()); }),
    // A visitor named from the visitors' menu, and an ended visit removed from it.
    MenuRow(
        "WebVisitors.ChangeWebVisitorRemarkName",
        [](TRequestScene &AScene) { RightClickVisitor(AScene, false); },
        [](TRequestScene &) {
            RunCommand(dmMain->acChangeWebVisitorRemarkName, QStringLiteral("VIP"));
        },
        EndVisit),
    MenuRow(
        "WebVisitors.RemoveWebVisitor",
        [](TRequestScene &AScene) { RightClickVisitor(AScene, true); },
        [](TRequestScene &) { RunCommand(dmMain->acRemoveWebVisitor, QString()); }, EndVisit),
    // A recent conversation taken off the recent items' list from its menu.
    MenuRow(
        "RecentItems.RemoveRecentItem",
        [](TRequestScene &) {
            frmMain->pgctrlClient->SetActivePage(frmMain->tbRecentItems);
            TZone *row = TZVS_RecentItems::GetContactZone(
                gZVS_RecentItems->ZoneView()->ActivePage()->Zones(), 10002);
            ASSERT_NO_FATAL_FAILURE(RightClick(row));
        },
        [](TRequestScene &) { dmMain->Execute(dmMain->acRemoveRecentItem); }),
    // A visitor's particulars, saved from the box of his conversation window.
    RemarkBoxHeld(BoxRow(
        "WebVisitors.ChangeWebVisitorRemarkText",
        [](TRequestScene &AScene) {
            Visit = std::make_unique<VisitorPage>(AScene.Server.ServicePort("http"));
            ASSERT_TRUE(Visit->Begin());
            const qint32 id = Visit->Id;
            ASSERT_TRUE(
                Until([&] { return AScene.Client.WebVisitorManager()->FindWebVisitor(id); }));
            AScene.Wizard.OpenWebVisitorChatForm(id);
            TfrmWebVisitorChat *form = FindWebVisitorChatForm(id);
            ASSERT_TRUE(form);
            AScene.Window = form;
            AScene.Typed = QStringLiteral("Call back at 3, 老客户");
            Type(form->mmRemarkText, AScene.Typed);
        },
        [](TRequestScene &AScene) {
            Click(static_cast<TfrmWebVisitorChat *>(AScene.Window)->btnChangeRemarkText);
        },
        [](TRequestScene &AScene) {
            auto *form = static_cast<TfrmWebVisitorChat *>(AScene.Window);
            return form->isVisible() && form->mmRemarkText->toPlainText() == AScene.Typed;
        },
        EndVisit)),
});

} // namespace
