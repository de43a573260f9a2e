// The date picker: day lists for every month and leap year, the chosen day kept or moved to
// the month's last, years beyond the list shown as they are, one Change at closing with the
// boxes' values, and the keys that move the date across month and year ends.
#include "PopupTestBase.h"
#include "UI/ComboBox.h"
#include "UI/DatePicker.h"
#include "UI/PopupList.h"

#include <QDate>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives the date popup as its opener would: the parts are set, the picker drops below a rectangle
// of the host window, and mouse or key input sent to the host moves the date or closes the popup.
// Closing emits Change and destroys the picker, so a test starts watching before it closes, reads
// the boxes while the picker is alive, and checks the collected report afterwards. Tests of the
// lists alone build a picker on the stack and never drop it down. Throughout, 0 stands for a part
// that is not chosen.
class DatePicker : public TPopupTest<> {
protected:
    // A picker shown below a place of the host, as an opener shows it.
    TfrmPopupForm_DatePicker *Open(int AYear, int AMonth, int ADay)
    {
        // Nothing here keeps or deletes the picker; the tests hold it in a QPointer and expect
        // that to turn null once the popup has closed.
        auto *picker = new TfrmPopupForm_DatePicker;
        picker->SetYear(AYear);
        picker->SetMonth(AMonth);
        // The day goes in last, into the list that the year and month decide.
        picker->SetDay(ADay);
        picker->DropDown(QRect(Host->mapToGlobal(QPoint(20, 100)), QSize(160, 22)));
        return picker;
    }
    // The date a picker reports in its Change, and how often it reported.
    struct TReport {
        // Stays invalid for a report such as 0-0-0, which is why the three numbers are kept beside
        // it.
        QDate Date;
        // The -1 tells "never reported" from a reported 0.
        int Year = -1, Month = -1, Day = -1, Changes = 0;
    };
    static std::shared_ptr<TReport> Watch(TfrmPopupForm_DatePicker *APicker)
    {
        // Shared with the connected lambda, so the caller can still read the report after the
        // picker and its connection are gone.
        auto report = std::make_shared<TReport>();
        QObject::connect(APicker, &TfrmPopupForm_DatePicker::Change, [APicker, report] {
            ++report->Changes;
            // The parts must be read inside the signal, as the picker no longer exists when the
            // tests look at the report.
            report->Year = APicker->Year();
            report->Month = APicker->Month();
            report->Day = APicker->Day();
            report->Date = QDate(report->Year, report->Month, report->Day);
        });
        return report;
    }
    static QString Shown(TfrmPopupForm_DatePicker *APicker)
    {
        // Joins the texts as the boxes show them, so a missing leading zero would fail a
        // comparison with yyyy-MM-dd.
        return APicker->YearBox()->Text() + u'-' + APicker->MonthBox()->Text() + u'-'
               + APicker->DayBox()->Text();
    }
};

TEST(DayItems, EveryMonthEndAndLeapYear)
{
    const struct {
        int Year, Month, Days;
    } cases[] = {
        {2024, 2, 29},  {2023, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, // Gregorian leap rule
        {0, 2, 29},                                                  // no year: the most
        {2023, 1, 31},  {2023, 4, 30}, {2023, 6, 30}, {2023, 9, 30}, {2023, 11, 30},
        {2023, 12, 31}, {2023, 0, 31}, {0, 0, 31},    {0, 4, 30},
    };
    for (const auto &c : cases) {
        const QStringList items = DayItems(c.Year, c.Month);
        // One entry more than the days, because index 0 is the "not chosen" entry; index and day
        // then agree, and February 2024 gives 30 entries with "29" at index 29.
        ASSERT_EQ(items.size(), c.Days + 1) << c.Year << "-" << c.Month;
        EXPECT_EQ(items.first(), QStringLiteral("不选"));
        EXPECT_EQ(items.at(1), QStringLiteral("01"));
        EXPECT_EQ(items.last(), QString::number(c.Days));
    }
    EXPECT_EQ(DatePartValue(QStringLiteral("不选")), 0);
    EXPECT_EQ(DatePartValue(QStringLiteral("07")), 7);
}

TEST_F(DatePicker, TheListsAndTheirFirstEntries)
{
    TfrmPopupForm_DatePicker picker;
    const QStringList years = picker.YearBox()->Items();
    // The "not chosen" entry and 120 years, from the current one back to 119 years before it.
    ASSERT_EQ(years.size(), 121);
    // With a clock set before 2011 the list is still expected to begin at 2011, and so to end at
    // 1892.
    const int current = std::max(QDate::currentDate().year(), 2011);
    EXPECT_EQ(years.at(1), QString::number(current));
    EXPECT_EQ(years.last(), QString::number(current - 119));
    EXPECT_EQ(picker.MonthBox()->Items().size(), 13);
    for (TRyComboBox *box : {picker.YearBox(), picker.MonthBox(), picker.DayBox()}) {
        EXPECT_EQ(box->Text(), QStringLiteral("不选"));
        EXPECT_FALSE(box->EditMode());
    }
    // The picker is not shown here, so isVisible() would be false for every box; isVisibleTo()
    // tells whether this one would appear with it.
    EXPECT_FALSE(picker.HourBox()->isVisibleTo(&picker));
    EXPECT_EQ(picker.width(), 225);
}

TEST_F(DatePicker, TheDayListFollowsYearAndMonth)
{
    TfrmPopupForm_DatePicker picker;
    picker.SetYear(2024);
    picker.SetMonth(2);
    picker.SetDay(29);
    EXPECT_EQ(picker.DayBox()->Items().size(), 30);
    EXPECT_EQ(picker.DayBox()->Text(), QStringLiteral("29"));
    // Changing the box itself, not calling SetYear, must rebuild the day list too.
    picker.YearBox()->SetText(QStringLiteral("2023"));
    EXPECT_EQ(picker.DayBox()->Items().size(), 29);
    EXPECT_EQ(picker.DayBox()->Text(), QStringLiteral("28")); // the last day of the month
    picker.YearBox()->SetItemIndex(0);                        // no year: February has 29
    EXPECT_EQ(picker.DayBox()->Items().size(), 30);
    picker.MonthBox()->SetItemIndex(0); // no month: 31
    EXPECT_EQ(picker.DayBox()->Items().size(), 32);
    // A longer list does not bring back the 29 that was trimmed earlier.
    EXPECT_EQ(picker.DayBox()->Text(), QStringLiteral("28"));
}

TEST_F(DatePicker, ClosingReportsTheBoxesOnce)
{
    const struct {
        int Year, Month, Day;
    } cases[] = {{1990, 5, 17}, {0, 0, 0}, {1850, 3, 1}}; // 1850: older than the list
    for (const auto &c : cases) {
        QPointer<TfrmPopupForm_DatePicker> picker = Open(c.Year, c.Month, c.Day);
        if (c.Year == 1850) {
            EXPECT_EQ(picker->YearBox()->Text(), QStringLiteral("1850"));
            // No entry matches, yet the report below must still give 1850, so the year cannot come
            // from the index.
            EXPECT_EQ(picker->YearBox()->ItemIndex(), -1);
        }
        const auto report = Watch(picker);
        // A press elsewhere in the program closes it.
        QTest::mouseClick(Host.get(), Qt::LeftButton, {}, QPoint(250, 250));
        EXPECT_TRUE(picker.isNull());
        EXPECT_EQ(report->Changes, 1);
        EXPECT_EQ(report->Year, c.Year);
        EXPECT_EQ(report->Month, c.Month);
        EXPECT_EQ(report->Day, c.Day);
    }
}

TEST_F(DatePicker, ChoosingAMonthFromItsListTrimsTheDay)
{
    QPointer<TfrmPopupForm_DatePicker> picker = Open(2023, 1, 31);
    TRyComboBox *month = picker->MonthBox();
    QTest::mouseClick(month, Qt::LeftButton, {}, QPoint(10, 11));
    ASSERT_TRUE(month->InnerPopupList());
    // The month's number is its index, since entry 0 is "not chosen"; April has 30 days, so the 31
    // is trimmed.
    month->InnerPopupList()->PickItem(4); // "04"
    EXPECT_EQ(month->Text(), QStringLiteral("04"));
    EXPECT_EQ(picker->DayBox()->Text(), QStringLiteral("30"));
    ASSERT_TRUE(picker); // the pick closes the list, not the picker
    EXPECT_TRUE(picker->isVisible());
}

TEST_F(DatePicker, KeysMoveTheDateAcrossMonthAndYearEnds)
{
    // Left and Right move a day, Up and Down a week (5 March 2024 less 7 days is 27 February), the
    // page keys a calendar month with the day cut to its last: 31 January becomes 29 February,
    // where adding 30 days would give 1 March.
    const struct {
        QDate From;
        Qt::Key Key;
        QDate To;
    } cases[] = {
        {{2024, 2, 28}, Qt::Key_Right, {2024, 2, 29}},
        {{2024, 2, 29}, Qt::Key_Right, {2024, 3, 1}},
        {{2023, 2, 28}, Qt::Key_Right, {2023, 3, 1}},
        {{2024, 1, 31}, Qt::Key_PageDown, {2024, 2, 29}},
        {{2023, 1, 31}, Qt::Key_PageDown, {2023, 2, 28}},
        {{2024, 3, 31}, Qt::Key_PageUp, {2024, 2, 29}},
        {{2024, 4, 30}, Qt::Key_Right, {2024, 5, 1}},
        {{2024, 5, 31}, Qt::Key_PageDown, {2024, 6, 30}},
        {{2023, 12, 31}, Qt::Key_Right, {2024, 1, 1}},
        {{2024, 1, 1}, Qt::Key_Left, {2023, 12, 31}},
        {{2023, 12, 15}, Qt::Key_PageDown, {2024, 1, 15}},
        {{2024, 3, 5}, Qt::Key_Up, {2024, 2, 27}},
        {{2024, 2, 26}, Qt::Key_Down, {2024, 3, 4}},
    };
    for (const auto &c : cases) {
        QPointer<TfrmPopupForm_DatePicker> picker =
            Open(c.From.year(), c.From.month(), c.From.day());
        // Sent to the host window, not the picker, which has to act on it all the same.
        QTest::keyClick(Host.get(), c.Key);
        EXPECT_EQ(Shown(picker), c.To.toString(QStringLiteral("yyyy-MM-dd")))
            << c.From.toString(Qt::ISODate).toStdString();
        const auto report = Watch(picker);
        QTest::keyClick(Host.get(), Qt::Key_Return);
        EXPECT_TRUE(picker.isNull());
        // The report's date starts out invalid, so a match also proves that Change was emitted.
        EXPECT_EQ(report->Date, c.To);
    }
}

TEST_F(DatePicker, EscapeClosesWithTheDateItOpenedWith)
{
    QPointer<TfrmPopupForm_DatePicker> picker = Open(2024, 2, 29);
    const auto report = Watch(picker);
    // Moves the shown date to 29 March, so that Escape has something to undo.
    QTest::keyClick(Host.get(), Qt::Key_PageDown);
    QTest::keyClick(Host.get(), Qt::Key_Escape);
    EXPECT_TRUE(picker.isNull());
    EXPECT_EQ(report->Date, QDate(2024, 2, 29));

    // A date not chosen: the first key shows today.
    picker = Open(0, 0, 0);
    QTest::keyClick(Host.get(), Qt::Key_Right);
    EXPECT_EQ(Shown(picker), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

} // namespace
