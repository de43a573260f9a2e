#include "ComboSamples.h"

#include "PopupSamples.h"

#include "UI/ComboBox.h"
#include "UI/DatePicker.h"
#include "UI/PopupForms.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>

#include <memory>

namespace {

QStringList Departments()
{
    QStringList items;
    for (const char *name : {"北京总部", "上海分公司", "华南区销售与客户服务中心（广州）",
                             "研发中心", "财务部", "人力资源部"})
        items << QString::fromUtf8(name);
    return items;
}

// The pointer over a box's button.
void HoverButton(TRyComboBox *ABox)
{
    const QPointF at(ABox->ButtonRect().center());
    QEnterEvent enter(at, at, ABox->mapToGlobal(at));
    QCoreApplication::sendEvent(ABox, &enter);
    QMouseEvent move(QEvent::MouseMove, at, ABox->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(ABox, &move);
}

// The date picker as an opener shows it: below its box, which looks open while it shows.
void OpenDatePicker(TRyComboBox *ABox)
{
    auto *picker = new TfrmPopupForm_DatePicker;
    picker->setAttribute(Qt::WA_DontShowOnScreen);
    picker->SetYear(2024);
    picker->SetMonth(2);
    picker->SetDay(29);
    ABox->SetOuterPopupList(picker);
    QObject::connect(picker, &TRyBasePopupForm::PopupClosed, ABox,
                     [ABox] { ABox->SetOuterPopupList(nullptr); });
    picker->DropDown(QRect(ABox->mapToGlobal(QPoint(0, 0)), ABox->size()));
}

} // namespace

QImage GrabComboSample(TComboSample ASample, const QColor &ABackdrop)
{
    auto host = std::make_unique<QWidget>();
    host->setAttribute(Qt::WA_DontShowOnScreen);
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, ABackdrop);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    host->setGeometry(40, 40, 224, ASample == TComboSample::DatePicker ? 40 : 72);

    auto *list = new TRyComboBox(host.get());
    list->setGeometry(12, 9, 200, 24);
    if (ASample == TComboSample::DatePicker) {
        list->SetEditMode(false);
        list->SetText(QStringLiteral("2024-02-29"));
        list->SetOnDropDown([](TRyComboBox *ABox) { OpenDatePicker(ABox); });
    } else {
        list->SetEditMode(false);
        list->SetItems(Departments());
        list->SetItemIndex(2);
        auto *edit = new TRyComboBox(host.get());
        edit->setGeometry(12, 41, 200, 24);
        edit->SetItems(Departments());
        edit->SetInputHint(QStringLiteral("请输入部门名称"));
        if (ASample == TComboSample::Disabled)
            edit->setEnabled(false);
    }
    host->show();
    switch (ASample) {
    case TComboSample::Hover:
        HoverButton(list);
        break;
    case TComboSample::Open:
    case TComboSample::DatePicker:
        list->OnButtonClick();
        break;
    case TComboSample::Focused:
        QApplication::setActiveWindow(host.get());
        list->setFocus(Qt::TabFocusReason);
        break;
    case TComboSample::Disabled:
        list->setEnabled(false);
        break;
    case TComboSample::Normal:
        break;
    }
    if (TRyBasePopupForm *popup = list->InnerPopupList())
        popup->setAttribute(Qt::WA_DontShowOnScreen);
    const QImage picture = GrabVisiblePopups(ABackdrop, host.get());
    PopupFormManager()->ClosePopupForms();
    return picture;
}
