// The date picker: a small skinned popup with drop-down boxes for the year, the month and the
// day. 0 stands for a part that is not chosen ("不选", the first entry of every list). The
// opener sets Year, Month and Day, shows the popup below its own box and reads the parts back
// in Change, which fires once when the popup closes, however it closes.
//
// Keys while it shows (and none of its lists is open): Left and Right move a day, Up and Down
// a week, Page Up and Page Down a month (the day kept, or the month's last); Enter closes with
// the shown date and Escape closes with the date it was opened with.
#pragma once

#include "UI/PopupForms.h"

class TRyComboBox;

class TfrmPopupForm_DatePicker : public TRySkinPopupForm {
    Q_OBJECT

public:
    // The first year of the list is this year, and never earlier than this.
    static constexpr int EarliestCurrentYear = 2011;
    static constexpr int ListedYears = 120;

    explicit TfrmPopupForm_DatePicker(QWidget *AOwner = nullptr);

    int Year() const { return FYear; }
    // 0 selects "不选"; any other year is shown as its number, listed or not.
    void SetYear(int AValue);
    int Month() const { return FMonth; }
    void SetMonth(int AValue);
    int Day() const { return FDay; }
    void SetDay(int AValue);
    // Read from the hidden time boxes at closing: always 0.
    int Hour() const { return FHour; }
    int Min() const { return FMin; }

    TRyComboBox *YearBox() const { return FYearBox; }
    TRyComboBox *MonthBox() const { return FMonthBox; }
    TRyComboBox *DayBox() const { return FDayBox; }
    TRyComboBox *HourBox() const { return FHourBox; }
    TRyComboBox *MinBox() const { return FMinBox; }

    // Reads the five parts back from the boxes, then fires Change.
    void WillClose() override;
    bool HandlesKey(const QKeyEvent &AEvent) const override;
    void PopupKeyPress(QKeyEvent *AEvent) override;

Q_SIGNALS:
    void Change();

protected:
    void DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole) override;

private:
    struct TCaption {
        QString Text;
        QPoint At;
        TRyComboBox *Box;
    };

    // The day list for the chosen year and month, the chosen day kept where it still exists.
    void UpdateDayItems();
    // Shows a date in the boxes (not yet the chosen parts: those are read at closing).
    void ShowDate(int AYear, int AMonth, int ADay);
    // Moves the shown date; a date not fully chosen starts from today.
    void MoveDate(int ADays, int AMonths);

    int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0;
    TRyComboBox *FYearBox, *FMonthBox, *FDayBox, *FHourBox, *FMinBox;
    QList<TCaption> FCaptions;
};

// The number a box of the picker shows: 0 for "不选" or any text that is no number.
int DatePartValue(const QString &AText);
// The entries of a day list: "不选", then "01" to the month's last day. A year or month of 0
// (not chosen) allows the most days the month can have: 29 for February, 31 without a month.
QStringList DayItems(int AYear, int AMonth);
