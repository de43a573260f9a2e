#include "dialogs/WebAppEditFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/LayoutTable.h"
#include "UI/MessageBox.h"
#include "UI/NumberField.h"
#include "UI/PictureChoice.h"
#include "UI/Resource.h"
#include "UI/TextField.h"
#include "dialogs/WebAppDialogs.h"
#include "listviews/WebAppLaunch.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QMouseEvent>

std::function<QString(QWidget *)> TfrmWebAppEdit::ChooseIconFile = [](QWidget *AParent) {
    return QFileDialog::getOpenFileName(AParent, QString(), QString(), QStringLiteral("*.ico"));
};

namespace {

// A number of the width and height fields: 0 (a free size) when there is none.
qint32 Decimal(const TRyEdit *AEdit)
{
    const TNumberReading reading = TNumberField::Of(AEdit)->Read();
    return reading.Kind == TNumberText::ntNumber ? qint32(reading.Value) : 0;
}

} // namespace

TfrmWebAppEdit::TfrmWebAppEdit(QWidget *AParent) : TDialogToolForm(QSize(480, 291), AParent)
{
    using namespace Layout;
    const TLayoutValue L = ClientLeft();
    const TLayoutValue T = ClientTop();
    const TUIFont font = TDialogToolForm::LabelFont(this);
    FLayout = new TLayoutTable(this);
    FLayout->Build({
        Row(lblAppName).At(L + 16, T + 15).Font(font).Caption(tr("应用名称:")),
        Row(edtAppName).At(L + 84, T + 12, 200, 24).Accessible(tr("应用名称")),
        Row(lblCategory).At(L + 16, T + 45).Font(font).Caption(tr("应用分类:")),
        Row(edtCategory).At(L + 84, T + 42, 200, 24).Accessible(tr("应用分类")),
        Row(imgboxAppImage).At(L + 388, T + 12, 48, 48).Accessible(tr("应用图标")),
        Row(btnLoadAppImage).At(L + 372, T + 66, 80, 26).Caption(tr("更改图标")),
        Row(lblIntroduction).At(L + 16, T + 75).Font(font).Caption(tr("应用介绍:")),
        Row(mmIntroduction).At(L + 84, T + 72, 270, 48).Accessible(tr("应用介绍")),
        Row(lblAppUrl).At(L + 16, T + 131).Font(font).Caption(tr("应用地址:")),
        Row(mmAppUrl).At(L + 84, T + 128, 380, 48).Accessible(tr("应用地址")),
        // The request method and post data are kept as they are; the dialog does not offer them.
        Row(lblMethod).At(L + 16, T + 131).Font(font).Caption(tr("请求方式:")).Visible(false),
        Row(rbGet)
            .At(L + 84, T + 128, 60, 22)
            .Font(font)
            .Caption(QStringLiteral("GET"))
            .Visible(false),
        Row(rbPost)
            .At(L + 150, T + 128, 60, 22)
            .Font(font)
            .Caption(QStringLiteral("POST"))
            .Visible(false),
        Row(lblPostData).At(L + 16, T + 131).Font(font).Caption(tr("POST参数:")).Visible(false),
        Row(mmPostData).At(L + 84, T + 128, 380, 48).Accessible(tr("POST参数")).Visible(false),
        Row(lblClientWebBrowser).At(L + 16, T + 189).Font(font).Caption(tr("浏览器:")),
        Row(cbClientWebBrowser).At(L + 84, T + 186, 190, 24).Accessible(tr("浏览器")),
        Row(lblWebBrowserWidth).At(L + 290, T + 189).Font(font).Caption(tr("宽:")),
        Row(edtWebBrowserWidth).At(L + 312, T + 186, 56, 24).Accessible(tr("宽")),
        Row(lblWebBrowserHeight).At(L + 386, T + 189).Font(font).Caption(tr("高:")),
        Row(edtWebBrowserHeight).At(L + 408, T + 186, 56, 24).Accessible(tr("高")),
        Row(lblShortCut).At(L + 16, T + 219).Font(font).Caption(tr("快捷方式:")),
        Row(cbShortCut).At(L + 84, T + 216, 190, 24).Accessible(tr("快捷方式")),
        Row(chkPopup).At(L + 290, T + 217, 160, 22).Font(font).Caption(tr("登录后自动弹出")),
        Row(btnOK).At(L + 304, T + 255, 75, 26).Caption(tr("确定")),
        Row(btnCancel).At(L + 389, T + 255, 75, 26).Caption(tr("取消")),
    });
    LimitToField(edtAppName, TTextField::WebAppName);
    LimitToField(edtCategory, TTextField::WebAppCategory);
    LimitToField(mmIntroduction, TTextField::WebAppIntroduction);
    LimitToField(mmAppUrl, TTextField::WebAppAddress);
    LimitToField(mmPostData, TTextField::WebAppPostData);
    cbClientWebBrowser->SetEditMode(false);
    cbClientWebBrowser->SetItems(
        {tr("系统默认"), tr("客户端嵌入"), tr("客户端嵌入(弹出:系统默认)")});
    cbClientWebBrowser->SetItemIndex(0);
    cbShortCut->SetEditMode(false);
    cbShortCut->SetItems({tr("应用列表"), tr("用户信息栏"), tr("快速启动栏")});
    cbShortCut->SetItemIndex(0);
    rbGet->SetChecked(true);
    new TNumberField(edtWebBrowserWidth, tr("浏览器宽度"), TWebAppValues::WebBrowserSizeRange);
    new TNumberField(edtWebBrowserHeight, tr("浏览器高度"), TWebAppValues::WebBrowserSizeRange);
    for (TRyEdit *edit : {edtWebBrowserWidth, edtWebBrowserHeight})
        edit->setText(QStringLiteral("0"));
    if (ResourceManager)
        imgboxAppImage->LoadFromGPImage(ResourceManager->WebApp_Large());
    imgboxAppImage->installEventFilter(this);
    connect(btnLoadAppImage, &TRyBaseButton::clicked, this, [this] { btnLoadAppImageClick(); });
    connect(btnOK, &TRyBaseButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &TRyBaseButton::clicked, this, [this] { CloseLater(); });
}

TWebAppValues TfrmWebAppEdit::Values() const
{
    TWebAppValues values;
    values.AppName = edtAppName->text().trimmed();
    values.Category = edtCategory->text().trimmed();
    values.Introduction = mmIntroduction->toPlainText().trimmed();
    values.AppUrl = mmAppUrl->toPlainText().trimmed();
    values.Method = rbPost->Checked() ? 1 : 0;
    values.PostData = mmPostData->toPlainText().trimmed();
    values.Popup = chkPopup->Checked() ? 1 : 0;
    values.ClientWebBrowser = qint16(cbClientWebBrowser->ItemIndex());
    values.WebBrowserWidth = Decimal(edtWebBrowserWidth);
    values.WebBrowserHeight = Decimal(edtWebBrowserHeight);
    values.ShortCut = qint16(cbShortCut->ItemIndex());
    return values;
}

void TfrmWebAppEdit::SetValues(const TWebAppValues &AValues)
{
    // Only a control that shows something else is set: a box being typed in keeps its place
    // when the values shown follow a change made elsewhere.
    const auto text = [](TRyEdit *AEdit, const QString &AText) {
        if (AEdit->text() != AText)
            AEdit->setText(AText);
    };
    const auto lines = [](TRyMemo *AMemo, const QString &AText) {
        if (AMemo->toPlainText() != AText)
            AMemo->setPlainText(AText);
    };
    text(edtAppName, AValues.AppName);
    text(edtCategory, AValues.Category);
    lines(mmIntroduction, AValues.Introduction);
    lines(mmAppUrl, AValues.AppUrl);
    (AValues.Method != 0 ? rbPost : rbGet)->SetChecked(true);
    lines(mmPostData, AValues.PostData);
    cbClientWebBrowser->SetItemIndex(AValues.ClientWebBrowser);
    text(edtWebBrowserWidth, QString::number(AValues.WebBrowserWidth));
    text(edtWebBrowserHeight, QString::number(AValues.WebBrowserHeight));
    cbShortCut->SetItemIndex(AValues.ShortCut);
    chkPopup->SetChecked(AValues.Popup == 1);
}

bool TfrmWebAppEdit::Validate()
{
    const std::pair<QWidget *, const char *> required[] = {
        {edtAppName, QT_TR_NOOP("应用名称不能为空！")},
        {edtCategory, QT_TR_NOOP("应用分类不能为空！")},
        {mmAppUrl, QT_TR_NOOP("应用地址不能为空！")},
    };
    const TWebAppValues values = Values();
    const QString *texts[] = {&values.AppName, &values.Category, &values.AppUrl};
    for (int i = 0; i < 3; ++i) {
        if (!texts[i]->isEmpty())
            continue;
        RyMessageBox(tr(required[i].second), mbtOK, mbiWarning);
        required[i].first->setFocus();
        return false;
    }
    if (!WebAppLaunch::IsLaunchable(values.AppUrl)) {
        RyMessageBox(tr("无效应用地址！"), mbtOK, mbiWarning);
        mmAppUrl->setFocus();
        return false;
    }
    for (QWidget *box : std::initializer_list<QWidget *>{edtAppName, edtCategory, mmIntroduction,
                                                         mmAppUrl, mmPostData}) {
        if (!CheckFieldBox(box))
            return false;
    }
    for (const TRyEdit *edit : {edtWebBrowserWidth, edtWebBrowserHeight}) {
        if (!TNumberField::Of(edit)->Check(0))
            return false;
    }
    return true;
}

bool TfrmWebAppEdit::ChooseIcon()
{
    const QString file = ChooseIconFile ? ChooseIconFile(this) : QString();
    if (file.isEmpty() || !TakeChosenPicture(file))
        return false;
    FAppImageFileName = file;
    imgboxAppImage->LoadFromFile(file);
    return true;
}

bool TfrmWebAppEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == imgboxAppImage && AEvent->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(AEvent)->button() == Qt::LeftButton)
        imgboxAppImageClick();
    return TRyToolForm::eventFilter(AWatched, AEvent);
}
