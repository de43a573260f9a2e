#include "dialogs/AddAddrLstItemFrm.h"

#include "dialogs/GroupTitlePanel.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/RequestFailureBox.h"
#include "UI/SkinManager.h"
#include "UI/TextField.h"
#include "core/EditedCopy.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"

#include <memory>

namespace {

const TLogScope kLog("AddAddrLstItemFrm", "TfrmAddAddrLstItem");

using TParticulars = TAddrLstNode_Item::TParticulars;

// Where each box's text lives in an entry's particulars, and the field that says how long
// it may be.
struct TBoxOf {
    QString TParticulars::*Member;
    TTextField Field;
};
const TBoxOf kFieldOf[TAddrLstItemForm::afCount] = {
    {&TParticulars::ActualName, TTextField::ActualName},
    {&TParticulars::IdNumber, TTextField::IdNumber},
    {&TParticulars::CarNumber, TTextField::CarNumber},
    {&TParticulars::RoomName, TTextField::RoomName},
    {&TParticulars::RoomNumber, TTextField::RoomNumber},
    {&TParticulars::Telephone, TTextField::Telephone},
    {&TParticulars::Telephone_Short, TTextField::TelephoneShort},
    {&TParticulars::Telephone2, TTextField::Telephone2},
    {&TParticulars::Telephone2_Short, TTextField::Telephone2Short},
    {&TParticulars::Mobile, TTextField::Mobile},
    {&TParticulars::Mobile_Short, TTextField::MobileShort},
    {&TParticulars::Mobile2, TTextField::Mobile2},
    {&TParticulars::Mobile2_Short, TTextField::Mobile2Short},
    {&TParticulars::Fax, TTextField::Fax},
    {&TParticulars::ZipCode, TTextField::ZipCode},
    {&TParticulars::QQ, TTextField::QQ},
    {&TParticulars::Weixin, TTextField::Weixin},
    {&TParticulars::Weibo, TTextField::Weibo},
    {&TParticulars::Email, TTextField::Email},
    {&TParticulars::Address, TTextField::Address},
};

// "“%1”" texts keep the user's text as typed.
QString Quoted(const char *AFormat, const QString &AValue)
{
    return QObject::tr(AFormat).arg(AValue);
}

} // namespace

TAddrLstItemForm::TAddrLstItemForm(QSize AClientSize, const QString &AOKCaption,
                                   const QString &ACancelCaption, QWidget *AParent)
    : TDialogToolForm(AClientSize, AParent)
{
    using namespace Layout;
    const TLayoutValue L = ClientLeft();
    const TLayoutValue T = ClientTop();
    const TUIFont font = TDialogToolForm::LabelFont(this);
    for (TRyEdit *&edit : Edits)
        edit = nullptr;
    std::vector<TLayoutRow> rows;
    rows.push_back(Row(pnlGroupText1).At(L + 8, T + 4, AClientSize.width() - 16, 22));
    // Two columns of a label and its box; the phone rows add the short number beside it.
    constexpr int rowTop = 34, rowStep = 28, left[2] = {12, 254}, box[2] = {82, 328};
    int label = 0;
    const auto caption = [&](const char *AText, int AColumn, int ARow) {
        rows.push_back(Row(FLabels[size_t(label++)])
                           .At(L + left[AColumn], T + rowTop + ARow * rowStep + 4)
                           .Font(font)
                           .Caption(tr(AText)));
    };
    const auto edit = [&](TField AField, const char *AName, int AColumn, int ARow,
                          int AWidth = 155, int AOffset = 0) {
        rows.push_back(Row(Edits[size_t(AField)])
                           .At(L + box[AColumn] + AOffset, T + rowTop + ARow * rowStep, AWidth, 24)
                           .Accessible(tr(AName)));
    };
    const auto phone = [&](const char *AText, TField AField, int AColumn, int ARow) {
        caption(AText, AColumn, ARow);
        edit(AField, AText, AColumn, ARow, 96);
        edit(TField(AField + 1), "短号", AColumn, ARow, 55, 100);
    };
    const auto plain = [&](const char *AText, TField AField, int AColumn, int ARow) {
        caption(AText, AColumn, ARow);
        edit(AField, AText, AColumn, ARow);
    };
    plain("真实姓名:", afActualName, 0, 0);
    caption("性别:", 1, 0);
    rows.push_back(Row(cbSex).At(L + box[1], T + rowTop, 155, 24).Accessible(tr("性别")));
    plain("身份证号:", afIdNumber, 0, 1);
    plain("车牌号:", afCarNumber, 1, 1);
    plain("科室名称:", afRoomName, 0, 2);
    plain("办公室号:", afRoomNumber, 1, 2);
    phone("电话:", afTelephone, 0, 3);
    phone("电话2:", afTelephone2, 1, 3);
    phone("手机:", afMobile, 0, 4);
    phone("手机2:", afMobile2, 1, 4);
    plain("传真:", afFax, 0, 5);
    plain("邮编:", afZipCode, 1, 5);
    plain("QQ:", afQQ, 0, 6);
    plain("微信:", afWeixin, 1, 6);
    plain("微博:", afWeibo, 0, 7);
    plain("Email:", afEmail, 1, 7);
    caption("地址:", 0, 8);
    edit(afAddress, "地址:", 0, 8, box[1] + 155 - box[0]);
    caption("更多描述:", 0, 9);
    const int memoTop = rowTop + 9 * rowStep;
    const int buttonsTop = AClientSize.height() - 32;
    rows.push_back(
        Row(mmDescription)
            .At(L + box[0], T + memoTop, box[1] + 155 - box[0], buttonsTop - memoTop - 8)
            .Accessible(tr("更多描述")));
    rows.push_back(
        Row(btnOK).At(L + AClientSize.width() - 170, T + buttonsTop, 75, 26).Caption(AOKCaption));
    rows.push_back(Row(btnCancel)
                       .At(L + AClientSize.width() - 87, T + buttonsTop, 75, 26)
                       .Caption(ACancelCaption));
    FLayout = new TLayoutTable(this);
    FLayout->Build(rows);

    pnlGroupText1->SetFont({UIFontName, 12, 0, 0});
    pnlGroupText1->SetCaption(tr("通讯录人员资料"));
    pnlGroupText1->SetCaptionLeft(2);
    pnlGroupText1->SetLineGap(10);
    // The two boxes the checks insist on are tinted.
    Edits[afActualName]->SetRequired(true);
    Edits[afMobile]->SetRequired(true);
    for (int i = 0; i < afCount; ++i)
        LimitToField(Edits[size_t(i)], kFieldOf[i].Field);
    LimitToField(mmDescription, TTextField::Description);
    // The sex is one of the list's, never typed.
    cbSex->SetEditMode(false);
    cbSex->SetItems({tr("请选择"), tr("男"), tr("女")});
    cbSex->SetItemIndex(0);
    connect(btnOK, &TRyBaseButton::clicked, this, [this] { btnOKClick(); });
}

QString TAddrLstItemForm::Text(TField AField) const
{
    return FieldBoxText(Edits[size_t(AField)]);
}

void TAddrLstItemForm::SetText(TField AField, const QString &AValue)
{
    Edits[size_t(AField)]->setText(AValue);
}

QString TAddrLstItemForm::GetDescription() const
{
    return FieldBoxText(mmDescription);
}

void TAddrLstItemForm::SetDescription(const QString &AValue)
{
    mmDescription->setPlainText(AValue);
}

TUserSex TAddrLstItemForm::GetSex() const
{
    const int index = cbSex->ItemIndex();
    return index == 1 ? usMan : index == 2 ? usWomen : usNone;
}

void TAddrLstItemForm::SetSex(int AValue)
{
    const int index = AValue & 0x7F;
    if (index < cbSex->Items().size())
        cbSex->SetItemIndex(index);
}

TParticulars TAddrLstItemForm::Particulars() const
{
    TParticulars value;
    for (int i = 0; i < afCount; ++i)
        value.*(kFieldOf[i].Member) = Text(TField(i));
    value.Description = GetDescription();
    value.Sex = GetSex();
    value.Age = GetAge();
    return value;
}

void TAddrLstItemForm::SetParticulars(const TParticulars &AValue)
{
    for (int i = 0; i < afCount; ++i)
        SetText(TField(i), AValue.*(kFieldOf[i].Member));
    SetDescription(AValue.Description);
    SetSex(int(AValue.Sex));
}

TParticulars TAddrLstItemForm::AsShown(const TParticulars &AValue)
{
    TParticulars value = AValue;
    for (const TBoxOf &box : kFieldOf)
        value.*(box.Member) = KeptFieldText(AValue.*(box.Member));
    value.Description = KeptFieldText(AValue.Description);
    const int index = AValue.Sex & 0x7F;
    value.Sex = index == usMan ? usMan : index == usWomen ? usWomen : usNone;
    value.Age = -1;
    return value;
}

TParticulars TAddrLstItemForm::Kept(const TParticulars &AShown, TParticulars AHeld) const
{
    const TParticulars typed = Particulars();
    for (const TBoxOf &box : kFieldOf)
        EditedCopy::TakeChanged(AHeld, typed, AShown, box.Member);
    EditedCopy::TakeChanged(AHeld, typed, AShown, &TParticulars::Description, &TParticulars::Sex);
    return AHeld;
}

void TAddrLstItemForm::ShowParticulars(const TParticulars &AValue)
{
    for (int i = 0; i < afCount; ++i)
        if (Text(TField(i)) != AValue.*(kFieldOf[i].Member))
            SetText(TField(i), AValue.*(kFieldOf[i].Member));
    if (GetDescription() != AValue.Description)
        SetDescription(AValue.Description);
    if (GetSex() != AValue.Sex)
        SetSex(int(AValue.Sex));
}

bool TAddrLstItemForm::CheckInput(qint32 AItemId)
{
    TAddressListManager *book = GlobalClient ? GlobalClient->AddressListManager() : nullptr;
    const QString name = Text(afActualName);
    const QString mobile = Text(afMobile);
    const auto refuse = [](const QString &AText, TRyEdit *ABox) {
        RyMessageBox(AText, mbtOK, mbiWarning);
        ABox->setFocus();
        return false;
    };
    if (name.isEmpty())
        return refuse(tr("“真实姓名”不能为空！"), Edits[afActualName]);
    // Every text is read by its field's rule (its length, and a telephone number in a box of
    // one): what is compared below is what is kept.
    for (QWidget *box : Edits)
        if (!CheckFieldBox(box))
            return false;
    if (!CheckFieldBox(mmDescription))
        return false;
    bool sameName = false, sameMobile = false;
    if (book) {
        auto guard = book->Guard();
        sameName = book->FindItemByActualName(name, AItemId) != nullptr;
        sameMobile = !mobile.isEmpty() && book->FindItemByMobile(mobile, AItemId) != nullptr;
    }
    if (sameName)
        return refuse(Quoted("姓名“%1”已存在，请重新输入！", name), Edits[afActualName]);
    if (mobile.isEmpty())
        return refuse(tr("“手机”不能为空！"), Edits[afMobile]);
    if (sameMobile)
        return refuse(Quoted("手机号码“%1”已存在，请重新输入！", mobile), Edits[afMobile]);
    return true;
}

void TAddrLstItemForm::AwaitChange(TRequest ARequest, std::function<void()> AClose)
{
    ::AwaitChange(std::move(ARequest), this, {tr("通讯录未能保存："), tr("通讯录可能没有保存：")},
                  std::move(AClose));
}

// ---- the add dialog -----------------------------------------------------------------------

TfrmAddAddrLstItem::TfrmAddAddrLstItem(qint32 ACategoryId, QWidget *AParent)
    : TAddrLstItemForm(QSize(499, 364), tr("确定"), tr("取消"), AParent), FCategoryId(ACategoryId)
{
    // A modal dialog its caller frees.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(tr("添加通讯录人员"));
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TfrmAddAddrLstItem::btnOKClick()
{
    kLog.Guard("btnOKClick", [&] {
        if (!CheckInput(0))
            return;
        if (TAddressListManager *book =
                GlobalClient ? GlobalClient->AddressListManager() : nullptr)
            AwaitChange(book->AddAddrLstItem(FCategoryId, Particulars()),
                        [this] { SetModalResult(mrOK); });
    });
}

void TfrmAddAddrLstItem::Run(qint32 ACategoryId, const TParticulars *AFrom)
{
    kLog.Guard("Run", [&] {
        auto form = std::make_unique<TfrmAddAddrLstItem>(ACategoryId);
        if (AFrom)
            form->SetParticulars(*AFrom);
        CentreOnScreen(form.get());
        form->ShowModal();
    });
}
