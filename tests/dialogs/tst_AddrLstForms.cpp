// The address-list entry forms and the category picker, signed in to the stand-in server as
// test02, whose demo address list has categories and entries: the checks of the form in
// their order, the change a view window sends, and which category the picker lets through.
#include "DialogTestKit.h"

#include "common/PointAtServer.h"
#include "common/SignIn.h"
#include "common/TestServer.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/Palette.h"
#include "UI/WhileModal.h"
#include "UI/ZoneView.h"
#include "core/GlobalClient.h"
#include "core/Request.h"
#include "dialogs/AddAddrLstItemFrm.h"
#include "dialogs/SelAddrLstCategoryFrm.h"
#include "dialogs/ViewAddrLstItemFrm.h"
#include "directory/AddressList.h"

#include <QInputMethodEvent>

namespace {

class AddrLstForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadLook());
        ASSERT_TRUE(Server.Started());
        PointAtServer(*Client, Server.Port());
        ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
    }
    void TearDown() override
    {
        CloseAllViewAddrLstItemForms();
        Client->Logout();
    }

    TAddressListManager *Book() const { return Client->AddressListManager(); }
    TAddrLstNode_Item *Entry(const QString &AName) const
    {
        return Book()->FindItemByActualName(AName, 0);
    }
    static QString OK(TAddrLstItemForm &AForm)
    {
        return MessageOf([&] { AForm.btnOK->Click(); });
    }

    TestServer Server{{QStringLiteral("--demo")}};
    std::unique_ptr<TGlobalClient> Client = std::make_unique<TGlobalClient>();
};

} // namespace

TEST_F(AddrLstForms, TheAddFormChecksItsInputInOrder)
{
    const struct {
        const char *Name;
        const char *Mobile;
        const char *Message; // empty: accepted
        TAddrLstItemForm::TField Focus;
    } cases[] = {
        {"", "13900000050", "“真实姓名”不能为空！", TAddrLstItemForm::afActualName},
        {"   ", "13900000050", "“真实姓名”不能为空！", TAddrLstItemForm::afActualName},
        {"BOB SMITH", "13900000050", "姓名“BOB SMITH”已存在，请重新输入！",
         TAddrLstItemForm::afActualName},
        {"新客户", "  ", "“手机”不能为空！", TAddrLstItemForm::afMobile},
        {"新客户", " 13900000001 ", "手机号码“13900000001”已存在，请重新输入！",
         TAddrLstItemForm::afMobile},
        {" 新客户 ", "13900000050", "", TAddrLstItemForm::afActualName},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Message);
        TfrmAddAddrLstItem form;
        form.SetText(TAddrLstItemForm::afActualName, QString::fromUtf8(c.Name));
        form.SetText(TAddrLstItemForm::afMobile, QString::fromUtf8(c.Mobile));
        if (*c.Message) {
            form.show();
            EXPECT_EQ(OK(form), QString::fromUtf8(c.Message));
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(form.focusWidget(), form.Edits[c.Focus]);
        } else {
            QTimer::singleShot(0, &form, [&] { form.btnOK->Click(); });
            EXPECT_EQ(form.ShowModal(), mrOK);
            // Blanks are dropped; the age is never asked for.
            const TAddrLstNode_Item::TParticulars fields = form.Particulars();
            EXPECT_EQ(fields.ActualName, QStringLiteral("新客户"));
            EXPECT_EQ(fields.Mobile, QStringLiteral("13900000050"));
            EXPECT_EQ(fields.Email, QString());
            EXPECT_EQ(fields.Age, -1);
        }
    }
    TfrmAddAddrLstItem shown;
    shown.SetText(TAddrLstItemForm::afActualName, QStringLiteral("欧阳娜娜"));
    shown.SetSex(2);
    shown.show();
    Shot(&shown, QStringLiteral("addrlst-add"));
}

// The two boxes the checks insist on are tinted in every theme, while a name is typed in
// and in the view window too; the other boxes keep the plain field.
TEST_F(AddrLstForms, TheRequiredBoxesAreTinted)
{
    const auto fieldAt = [](TRyEdit *ABox) {
        const QImage image = ABox->grab().toImage();
        // Near the right end, where no text reaches.
        return image.pixelColor(image.width() - int(6 * image.devicePixelRatio()),
                                image.height() / 2);
    };
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        SkinManager->ChangeSkinTheme(
            SkinManager->ThemeList()[dark ? 1 : 0]->ThemeName());
        TfrmAddAddrLstItem form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTest::keyClicks(form.Edits[TAddrLstItemForm::afActualName], QStringLiteral("Ann Lee"));
        const QColor tint = PaletteFor(dark).FieldRequired;
        EXPECT_EQ(fieldAt(form.Edits[TAddrLstItemForm::afActualName]), tint);
        EXPECT_EQ(fieldAt(form.Edits[TAddrLstItemForm::afMobile]), tint);
        for (const auto plain : {TAddrLstItemForm::afIdNumber, TAddrLstItemForm::afMobile_Short,
                                 TAddrLstItemForm::afMobile2}) {
            EXPECT_NE(fieldAt(form.Edits[plain]), tint) << int(plain);
        }
        Shot(&form, dark ? QStringLiteral("addrlst-required-dark")
                          : QStringLiteral("addrlst-required"));
    }
    SkinManager->ChangeToDefaultTheme();
    const qint32 id = Entry(QStringLiteral("陈经理"))->ItemId();
    OpenViewAddrLstItemForm(id);
    TfrmViewAddrLstItem *view = FindViewAddrLstItemForm(id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    EXPECT_EQ(fieldAt(view->Edits[TAddrLstItemForm::afMobile]), LightPalette().FieldRequired);
}

TEST_F(AddrLstForms, TheViewWindowSavesTheEntryItShows)
{
    const qint32 id = Entry(QStringLiteral("陈经理"))->ItemId();
    OpenViewAddrLstItemForm(id);
    TfrmViewAddrLstItem *form = FindViewAddrLstItemForm(id);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("通讯录 - 陈经理"));
    EXPECT_EQ(form->Text(TAddrLstItemForm::afEmail), QStringLiteral("chen@client.example.com"));
    EXPECT_EQ(form->GetSex(), usMan);
    // Opening it again brings the same window forward.
    OpenViewAddrLstItemForm(id);
    EXPECT_EQ(FindViewAddrLstItemForm(id), form);
    Shot(form, QStringLiteral("addrlst-view"));

    // Another entry's number is refused; the entry's own name and number pass.
    form->SetText(TAddrLstItemForm::afMobile, QStringLiteral("13900000002"));
    EXPECT_EQ(OK(*form), QStringLiteral("手机号码“13900000002”已存在，请重新输入！"));
    form->SetText(TAddrLstItemForm::afMobile, QStringLiteral("13900000001"));
    form->SetText(TAddrLstItemForm::afQQ, QStringLiteral("  12345  "));
    form->btnOK->Click();
    ASSERT_TRUE(
        Until([&] { return Entry(QStringLiteral("陈经理"))->Particulars().QQ == "12345"; }));
    EXPECT_TRUE(Until([&] { return FindViewAddrLstItemForm(id) == nullptr; }));
    // An unknown entry opens nothing.
    OpenViewAddrLstItemForm(999999);
    EXPECT_EQ(FindViewAddrLstItemForm(999999), nullptr);
}

// Every box takes as much as the server keeps and no more, so that what the checks compare
// is what is stored: a name typed one character past the limit is the name of the limit, a
// second entry of the same first twenty characters is refused as a duplicate, and a change
// of the first, even none, is saved; a description longer than kept never leaves cut.
TEST_F(AddrLstForms, WhatIsTypedIsWhatIsComparedAndStored)
{
    const QString twenty = QStringLiteral("欧阳") + QString(18, u'娜');
    // The boxes filled as a person types: figures as keys, Chinese one character at a time
    // through the input method.
    const auto write = [](QWidget *ABox, const QString &AText) {
        for (const QChar c : AText) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(ABox, c.toLatin1());
                continue;
            }
            QInputMethodEvent event;
            event.setCommitString(c);
            QApplication::sendEvent(ABox, &event);
        }
    };
    const auto type = [&](TfrmAddAddrLstItem &AForm, const QString &AName, const QString &AMobile,
                          const QString &ADescription) {
        write(AForm.Edits[TAddrLstItemForm::afActualName], AName);
        write(AForm.Edits[TAddrLstItemForm::afMobile], AMobile);
        write(AForm.mmDescription, ADescription);
    };
    {
        // Twenty-five typed: twenty taken; three hundred: two hundred and fifty-five.
        TfrmAddAddrLstItem form;
        type(form, twenty + QStringLiteral("一二三四五"), QStringLiteral("13900000051"),
             QString(300, u'述'));
        EXPECT_EQ(form.Text(TAddrLstItemForm::afActualName), twenty);
        EXPECT_EQ(form.GetDescription(), QString(255, u'述'));
        QTimer::singleShot(0, &form, [&] { form.btnOK->Click(); });
        EXPECT_EQ(form.ShowModal(), mrOK);
    }
    ASSERT_TRUE(Until([&] { return Entry(twenty) != nullptr; }));
    EXPECT_EQ(Entry(twenty)->Particulars().Description, QString(255, u'述'));
    // What the forms tell from here on, answered as a person does.
    TToldTexts told;
    {
        // The same twenty and more: the same name, refused as such.
        TfrmAddAddrLstItem form;
        type(form, twenty + QStringLiteral("六七八九十"), QStringLiteral("13900000052"), {});
        form.show();
        form.btnOK->Click();
        EXPECT_EQ(told.Texts,
                  QStringList{QStringLiteral("姓名“%1”已存在，请重新输入！").arg(twenty)});
    }
    // The stored entry, saved as it is, passes its own check.
    told.Texts.clear();
    const qint32 id = Entry(twenty)->ItemId();
    OpenViewAddrLstItemForm(id);
    TfrmViewAddrLstItem *view = FindViewAddrLstItemForm(id);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Text(TAddrLstItemForm::afActualName), twenty);
    view->btnOK->Click();
    EXPECT_TRUE(Until([&] { return FindViewAddrLstItemForm(id) == nullptr; }));
    EXPECT_TRUE(told.Texts.isEmpty()) << told.Texts.join(u'|').toStdString();
}

// An entry typed, or changed, while signed out does not leave: the form says why and keeps
// what was typed, and the same click saves it once signed in again.
TEST_F(AddrLstForms, AnEntryTypedWhileSignedOutIsKeptAndToldThenSaved)
{
    const qint32 id = Entry(QStringLiteral("陈经理"))->ItemId();
    OpenViewAddrLstItemForm(id);
    QPointer<TfrmViewAddrLstItem> view = FindViewAddrLstItemForm(id);
    ASSERT_TRUE(view);
    view->SetText(TAddrLstItemForm::afQQ, QStringLiteral("54321"));
    TfrmAddAddrLstItem add;
    add.SetText(TAddrLstItemForm::afActualName, QStringLiteral("离线客户"));
    add.SetText(TAddrLstItemForm::afMobile, QStringLiteral("13900000077"));
    add.show();
    const struct {
        const char *What;
        TAddrLstItemForm *Form;
        std::function<bool()> Saved;
    } rows[] = {
        {"add", &add,
         [&] {
             return add.ModalResult() == mrOK && Entry(QStringLiteral("离线客户"))
                    && Entry(QStringLiteral("离线客户"))->Mobile() == "13900000077";
         }},
        {"view", view.data(),
         [&] { return !view && Entry(QStringLiteral("陈经理"))->Particulars().QQ == "54321"; }},
    };

    Client->Logout();
    for (const auto &row : rows) {
        SCOPED_TRACE(row.What);
        TToldTexts told;
        ASSERT_TRUE(view);
        row.Form->btnOK->Click();
        ASSERT_TRUE(Until([&] { return !told.Texts.isEmpty(); }));
        EXPECT_EQ(told.Texts,
                  QStringList{QStringLiteral("通讯录未能保存：\n") + RequestTexts::NotSignedIn()});
        EXPECT_TRUE(row.Form->isVisible());
        EXPECT_NE(row.Form->ModalResult(), mrOK);
    }
    EXPECT_EQ(add.Text(TAddrLstItemForm::afActualName), QStringLiteral("离线客户"));
    ASSERT_TRUE(view) << "the view window stays";
    EXPECT_EQ(view->Text(TAddrLstItemForm::afQQ), QStringLiteral("54321"));

    ASSERT_TRUE(SignInAs(*Client, QStringLiteral("test02")));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.What);
        row.Form->btnOK->Click();
        EXPECT_TRUE(Until(row.Saved));
    }
}

TEST_F(AddrLstForms, ThePickerListsCategoriesAndRefusesTheCurrentOne)
{
    TfrmSelAddrLstCategory picker;
    picker.SetCurrentCategoryId(Entry(QStringLiteral("孙工"))->CategoryId());
    // The default category first, the others by name; entries are not listed.
    QStringList top, nested;
    TZoneList &zones = *picker.zvCategorys->LockZoneList();
    for (int i = 0; i < zones.Count(); ++i) {
        top << zones.Items(i)->ZoneName();
        for (int j = 0; j < zones.Items(i)->ChildZones().Count(); ++j)
            nested << zones.Items(i)->ChildZones().Items(j)->ZoneName();
    }
    picker.zvCategorys->UnLockZoneList();
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(TfrmSelAddrLstCategory::CategoryIdOf(zones.Items(0)), 0);
    EXPECT_EQ(top.mid(1), QStringList({"Media", "供应商", "客户"}));
    EXPECT_EQ(nested, QStringList{"华东区"});
    Shot(&picker, QStringLiteral("addrlst-category"));

    picker.show();
    EXPECT_EQ(MessageOf([&] { picker.btnOK->Click(); }), QStringLiteral("请选择一个分组！"));
    // A click on a row selects it, as a person picks a category.
    const auto select = [&](const QString &AName) {
        TZone *zone = nullptr;
        TZoneList &list = *picker.zvCategorys->LockZoneList();
        for (int i = 0; i < list.Count(); ++i) {
            if (list.Items(i)->ZoneName() == AName)
                zone = list.Items(i);
        }
        picker.zvCategorys->UnLockZoneList();
        picker.zvCategorys->repaint();
        QTest::mouseClick(picker.zvCategorys, Qt::LeftButton, {},
                          picker.zvCategorys->ActivePage()->ClientRect(zone).center());
        return picker.zvCategorys->GetSelected() == zone;
    };
    ASSERT_TRUE(select(QStringLiteral("供应商")));
    EXPECT_EQ(MessageOf([&] { picker.btnOK->Click(); }),
              QStringLiteral("请选择一个非当前的分组！"));
    EXPECT_EQ(picker.TargetCategoryId(), -1);
    ASSERT_TRUE(select(QStringLiteral("客户")));
    Shot(&picker, QStringLiteral("addrlst-category-chosen"));
    picker.hide();
    QTimer::singleShot(0, &picker, [&] { picker.btnOK->Click(); });
    EXPECT_EQ(picker.ShowModal(), mrOK);
    EXPECT_EQ(picker.TargetCategoryId(), Entry(QStringLiteral("陈经理"))->CategoryId());
}

TEST_F(AddrLstForms, AnAddressListWithoutCategoriesOffersNothingToChoose)
{
    // A session that has not signed in holds no address list.
    Client->Logout();
    Client.reset();
    Client = std::make_unique<TGlobalClient>();
    TfrmSelAddrLstCategory picker;
    picker.show();
    EXPECT_EQ(picker.zvCategorys->LockZoneList()->Count(), 0);
    picker.zvCategorys->UnLockZoneList();
    EXPECT_EQ(MessageOf([&] { picker.btnOK->Click(); }), QStringLiteral("请选择一个分组！"));
}
