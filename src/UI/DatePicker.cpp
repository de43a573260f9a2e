#include "UI/DatePicker.h"

#include "UI/ComboBox.h"
#include "core/ExceptionLogger.h"

#include <QDate>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

const TLogScope DatePickerLog{LogUIException, "UI.bpl", "RyUI_PopupForm_DatePicker", ""};

QString NotChosen()
{
    return TfrmPopupForm_DatePicker::tr("不选");
}

QString TwoDigits(int AValue)
{
    return QStringLiteral("%1").arg(AValue, 2, 10, QLatin1Char('0'));
}

// "不选" and the numbers from AFirst to ALast, each with two digits.
QStringList NumberItems(int AFirst, int ALast)
{
    QStringList items{NotChosen()};
    for (int i = AFirst; i <= ALast; ++i)
        items << TwoDigits(i);
    return items;
}

} // namespace

int DatePartValue(const QString &AText)
{
    bool ok = false;
    const int value = AText.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QStringList DayItems(int AYear, int AMonth)
{
    int last = 31;
    if (AMonth == 2)
        last = (AYear >= 1 && !QDate::isLeapYear(AYear)) ? 28 : 29;
    else if (AMonth == 4 || AMonth == 6 || AMonth == 9 || AMonth == 11)
        last = 30;
    return NumberItems(1, last);
}

TfrmPopupForm_DatePicker::TfrmPopupForm_DatePicker(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    setAccessibleName(tr("选择日期"));
    resize(364, 51);
    const auto makeBox = [this](const QString &ACaption, QPoint ACaptionAt, QRect ABounds) {
        auto *box = new TRyComboBox(this);
        box->setGeometry(ABounds);
        box->SetEditMode(false);
        box->setAccessibleName(ACaption);
        // The keys belong to the picker: a box inside a popup never holds the focus.
        box->setFocusPolicy(Qt::NoFocus);
        FCaptions.append({ACaption, ACaptionAt, box});
        return box;
    };
    FYearBox = makeBox(tr("年:"), QPoint(8, 3), QRect(8, 21, 66, 22));
    FMonthBox = makeBox(tr("月:"), QPoint(80, 3), QRect(80, 20, 66, 22));
    FDayBox = makeBox(tr("日:"), QPoint(151, 3), QRect(151, 20, 66, 22));
    FHourBox = makeBox(tr("时:"), QPoint(223, 3), QRect(221, 20, 66, 22));
    FMinBox = makeBox(tr("分:"), QPoint(292, 3), QRect(292, 20, 66, 22));

    const int currentYear = std::max(QDate::currentDate().year(), EarliestCurrentYear);
    QStringList years{NotChosen()};
    for (int i = 0; i < ListedYears; ++i)
        years << QString::number(currentYear - i);
    FYearBox->SetItems(years);
    FMonthBox->SetItems(NumberItems(1, 12));
    FDayBox->SetItems(NumberItems(1, 31));
    FHourBox->SetItems(NumberItems(0, 23));
    FMinBox->SetItems(NumberItems(0, 59));
    for (TRyComboBox *box : {FYearBox, FMonthBox, FDayBox, FHourBox, FMinBox})
        box->SetItemIndex(0);
    for (TRyComboBox *box : {FYearBox, FMonthBox, FHourBox})
        connect(box, &TRyComboBox::Change, this, &TfrmPopupForm_DatePicker::UpdateDayItems);

    // The time of day is not asked for: its boxes stay hidden and the popup narrows.
    FHourBox->hide();
    FMinBox->hide();
    FCaptions.resize(3);
    resize(225, 51);
}

void TfrmPopupForm_DatePicker::SetYear(int AValue)
{
    FYear = AValue;
    if (AValue == 0)
        FYearBox->SetItemIndex(0);
    else
        FYearBox->SetText(QString::number(AValue));
}

void TfrmPopupForm_DatePicker::SetMonth(int AValue)
{
    FMonth = AValue;
    if (AValue == 0)
        FMonthBox->SetItemIndex(0);
    else
        FMonthBox->SetText(TwoDigits(AValue));
}

void TfrmPopupForm_DatePicker::SetDay(int AValue)
{
    FDay = AValue;
    if (AValue == 0)
        FDayBox->SetItemIndex(0);
    else
        FDayBox->SetText(TwoDigits(AValue));
}

void TfrmPopupForm_DatePicker::UpdateDayItems()
{
    DatePickerLog.Guard("TfrmPopupForm_DatePicker.UpdateDayItems", [this] {
        const QStringList days =
            DayItems(DatePartValue(FYearBox->Text()), DatePartValue(FMonthBox->Text()));
        const int index = FDayBox->ItemIndex();
        FDayBox->SetItems(days);
        FDayBox->SetItemIndex(std::min(index, int(days.size()) - 1));
    });
}

void TfrmPopupForm_DatePicker::WillClose()
{
    TRySkinPopupForm::WillClose();
    DatePickerLog.Guard("TfrmPopupForm_DatePicker.WillClose", [this] {
        FYear = DatePartValue(FYearBox->Text());
        FMonth = DatePartValue(FMonthBox->Text());
        FDay = DatePartValue(FDayBox->Text());
        FHour = DatePartValue(FHourBox->Text());
        FMin = DatePartValue(FMinBox->Text());
        Q_EMIT Change();
    });
}

void TfrmPopupForm_DatePicker::ShowDate(int AYear, int AMonth, int ADay)
{
    FYearBox->SetText(QString::number(AYear));
    FMonthBox->SetText(TwoDigits(AMonth));
    FDayBox->SetText(TwoDigits(ADay));
}

void TfrmPopupForm_DatePicker::MoveDate(int ADays, int AMonths)
{
    const QDate shown(DatePartValue(FYearBox->Text()), DatePartValue(FMonthBox->Text()),
                      DatePartValue(FDayBox->Text()));
    // A date not fully chosen: the first step shows today, the next ones move from there.
    const QDate next =
        shown.isValid() ? shown.addDays(ADays).addMonths(AMonths) : QDate::currentDate();
    if (next.isValid() && next.year() >= 1)
        ShowDate(next.year(), next.month(), next.day());
}

bool TfrmPopupForm_DatePicker::HandlesKey(const QKeyEvent &AEvent) const
{
    switch (AEvent.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

void TfrmPopupForm_DatePicker::PopupKeyPress(QKeyEvent *AEvent)
{
    DatePickerLog.Guard("TfrmPopupForm_DatePicker.PopupKeyPress", [&] {
        switch (AEvent->key()) {
        case Qt::Key_Left:
            MoveDate(-1, 0);
            break;
        case Qt::Key_Right:
            MoveDate(1, 0);
            break;
        case Qt::Key_Up:
            MoveDate(-7, 0);
            break;
        case Qt::Key_Down:
            MoveDate(7, 0);
            break;
        case Qt::Key_PageUp:
            MoveDate(0, -1);
            break;
        case Qt::Key_PageDown:
            MoveDate(0, 1);
            break;
        case Qt::Key_Escape:
            // Closing reports what the boxes show: show the date it was opened with.
            SetYear(FYear);
            SetMonth(FMonth);
            SetDay(FDay);
            FreePopupForm(this);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            FreePopupForm(this);
            break;
        default:
            break;
        }
    });
}

void TfrmPopupForm_DatePicker::DrawCustomClient(QPainter &APainter, const QRect &AInner,
                                                const QRect &AWhole)
{
    TRySkinPopupForm::DrawCustomClient(APainter, AInner, AWhole);
    APainter.setFont(FYearBox->font());
    APainter.setPen(PopupSkin().Text);
    for (const TCaption &caption : FCaptions) {
        const QRect rect(caption.At, QSize(caption.Box->width(), caption.Box->y() - 3));
        APainter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, caption.Text);
    }
}
