#include "UI/InputBox.h"

#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/Label.h"
#include "UI/TextField.h"

#include <memory>

TfrmInputBox::TfrmInputBox(QWidget *AParent) : TRyBoxForm(AParent) {}

int TfrmInputBox::EditWidthFor(int AMaxLength)
{
    return AMaxLength > 0 && AMaxLength <= ShortMaxLength ? ShortEditWidth : LongEditWidth;
}

void TfrmInputBox::Init(int AMaxLength)
{
    const int e = EditWidthFor(AMaxLength);
    resize(e + 80, 150);
    const int W = width(), H = height();
    AddLabel(QString(), 20, 40);
    FEdit = new TRyEdit(this);
    FEdit->setGeometry((W - e) / 2, 70, e, FEdit->height());
    FButton1 = AddButton(tr("确定"), W - 155, H - 32, mrOK);
    FButton2 = AddButton(tr("取消"), W - 80, H - 32, mrCancel);
    FEdit->setFocus();
    CentreOnScreen();
}

void TfrmInputBox::SetTexts(const QString &ACaption, const QString &APrompt, const QString &AText)
{
    setWindowTitle(ACaption);
    FLabel->SetCaption(APrompt);
    FLabel->resize(FLabel->AutoSizeExtent());
    FEdit->setAccessibleName(APrompt);
    FEdit->setText(AText);
    FEdit->selectAll();
}

bool RyInputBox(const QString &ACaption, const QString &APrompt, const QString &ADefault,
                int AMaxLength, QString &AValue)
{
    AValue = ADefault;
    auto form = std::make_unique<TfrmInputBox>();
    form->Init(AMaxLength);
    // The platform edit's own limit stands for "no limit".
    if (AMaxLength > 0)
        form->Edit()->setMaxLength(AMaxLength);
    form->SetTexts(ACaption, APrompt, ADefault);
    if (form->ShowModal() != mrOK)
        return false;
    AValue = form->Edit()->text();
    return true;
}

bool RyInputBox(const QString &ACaption, const QString &APrompt, const QString &ADefault,
                TTextField AField, QString &AValue)
{
    AValue = ADefault;
    auto form = std::make_unique<TfrmInputBox>();
    form->Init(MaxFieldLength(AField));
    LimitToField(form->Edit(), AField);
    form->SetTexts(ACaption, APrompt, ADefault);
    if (form->ShowModal() != mrOK || !CheckFieldBox(form->Edit()))
        return false;
    AValue = FieldBoxText(form->Edit());
    return true;
}
