// The drop-down box as a user and a dialog meet it: the index and the text follow each other
// (one Change per set index, even when the text already matched; a text that is no item gives
// no index; letters compared without regard to case), the list drops on a click or a key and
// closes on a pick, a press elsewhere or the focus leaving, and a caller's own popup shows the
// box open. Shots of the closed and open box go to build/shots/controls/.
#include "ComboSamples.h"
#include "PopupTestBase.h"
#include "ThemeKey.h"
#include "UI/BaseSkinForm.h"
#include "UI/ComboBox.h"
#include "UI/Palette.h"
#include "UI/PopupList.h"
#include "UI/SkinManager.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

const QStringList Cities{QStringLiteral("北京"), QStringLiteral("上海"), QStringLiteral("广州")};

class ComboBox : public TPopupTest<> {
protected:
    void SetUp() override
    {
        TPopupTest::SetUp();
        Box = new TRyComboBox(Host.get());
        Box->setGeometry(20, 100, 160, 22);
        Box->SetItems(Cities);
        Box->show();
    }

    void ClickAt(QWidget *AWidget, QPoint AAt)
    {
        QTest::mouseClick(AWidget, Qt::LeftButton, {}, AAt);
    }
    QPoint ButtonCentre() const { return Box->ButtonRect().center(); }

    TRyComboBox *Box = nullptr;
};

TEST_F(ComboBox, SettingTheIndexShowsItsItemWithOneChange)
{
    const struct {
        int Start, Set;
        QString Text;
        int Index, Changes;
    } cases[] = {
        {-1, -1, QString(), -1, 0},           // nothing to empty: no change
        {1, 3, QString(), -1, 1},             // the item count is out of range
        {1, -1, QString(), -1, 1},            // emptied
        {1, 1, QStringLiteral("上海"), 1, 1}, // the text already matched: one change all the same
        {1, 0, QStringLiteral("北京"), 0, 1},
    };
    for (const auto &c : cases) {
        Box->SetItemIndex(c.Start);
        QSignalSpy changes(Box, &TRyComboBox::Change);
        Box->SetItemIndex(c.Set);
        EXPECT_EQ(Box->Text(), c.Text) << c.Start << "->" << c.Set;
        EXPECT_EQ(Box->ItemIndex(), c.Index) << c.Start << "->" << c.Set;
        EXPECT_EQ(changes.count(), c.Changes) << c.Start << "->" << c.Set;
    }
}

TEST_F(ComboBox, SettingTheTextFindsTheFirstEqualItemWhateverTheCase)
{
    Box->SetItems({QStringLiteral("Alice"), QStringLiteral("bob"), QStringLiteral("Bob")});
    const struct {
        QString Text;
        int Index;
    } cases[] = {{QStringLiteral("BOB"), 1},
                 {QStringLiteral("alice"), 0},
                 {QStringLiteral("Carol"), -1},
                 {QString(), -1}};
    for (const auto &c : cases) {
        Box->SetText(c.Text);
        EXPECT_EQ(Box->Text(), c.Text);
        EXPECT_EQ(Box->ItemIndex(), c.Index) << c.Text.toStdString();
    }
    // A Change handler already reads the index of the new text.
    int seen = -2;
    QObject::connect(Box, &TRyComboBox::Change, [&] { seen = Box->ItemIndex(); });
    Box->SetText(QStringLiteral("bob"));
    EXPECT_EQ(seen, 1);
}

TEST_F(ComboBox, AScreenReaderReadsTheTextAsTheValue)
{
    Box->SetEditMode(false);
    Box->SetItemIndex(1);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(Box);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("上海"));
    EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
}

TEST_F(ComboBox, NewItemsApplyTheIndexAgain)
{
    Box->SetItemIndex(2);
    Box->SetItems({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
    EXPECT_EQ(Box->Text(), QStringLiteral("丙"));
    Box->SetItems({QStringLiteral("甲")});
    EXPECT_EQ(Box->ItemIndex(), -1);
    EXPECT_EQ(Box->Text(), QString());
}

TEST_F(ComboBox, AClickOpensTheListFromAnywhereOnlyOutOfEditMode)
{
    ClickAt(Box->Edit(), QPoint(10, 8)); // edit mode: the text area is for typing
    EXPECT_FALSE(Box->IsOpen());
    ClickAt(Box, ButtonCentre());
    ASSERT_TRUE(Box->InnerPopupList());
    EXPECT_TRUE(Box->InnerPopupList()->isVisible());
    EXPECT_EQ(Box->InnerPopupList()->Items(), Cities);

    PopupFormManager()->ClosePopupForms();
    EXPECT_FALSE(Box->IsOpen());
    Box->SetEditMode(false);
    EXPECT_FALSE(Box->Edit()->isVisible());
    ClickAt(Box, QPoint(10, 11));
    EXPECT_TRUE(Box->IsOpen());
}

TEST_F(ComboBox, APickSelectsTheItemTheHandlerSettlesOn)
{
    ClickAt(Box, ButtonCentre());
    QPointer<TfrmPopupList> list = Box->InnerPopupList();
    ASSERT_TRUE(list);
    QSignalSpy changes(Box, &TRyComboBox::Change);
    list->PickItem(1);
    EXPECT_EQ(Box->ItemIndex(), 1);
    EXPECT_EQ(Box->Text(), QStringLiteral("上海"));
    EXPECT_EQ(changes.count(), 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.isNull());
    EXPECT_FALSE(Box->IsOpen());
    EXPECT_FALSE(Box->ButtonIsDown());

    // A handler may change the picked index.
    Box->SetOnSelectedItem([](QObject *, int &AIndex) { AIndex = 2; });
    ClickAt(Box, ButtonCentre());
    ASSERT_TRUE(Box->InnerPopupList());
    Box->InnerPopupList()->PickItem(0);
    EXPECT_EQ(Box->ItemIndex(), 2);
    EXPECT_EQ(Box->Text(), QStringLiteral("广州"));
}

TEST_F(ComboBox, ClickingTheButtonOfAnOpenBoxShowsAFreshList)
{
    ClickAt(Box, ButtonCentre());
    QPointer<TfrmPopupList> first = Box->InnerPopupList();
    ASSERT_TRUE(first);
    const QStringList more = Cities + QStringList{QStringLiteral("深圳")};
    Box->SetItems(more);
    ClickAt(Box, ButtonCentre());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(Box->InnerPopupList());
    EXPECT_EQ(Box->InnerPopupList()->Items(), more);
    EXPECT_EQ(PopupFormManager()->PopupForms().size(), 1);
}

TEST_F(ComboBox, TheListClosesWhenTheFocusLeaves)
{
    auto *other = new QLineEdit(Host.get());
    other->show();
    Box->setFocus();
    ASSERT_TRUE(Box->Edit()->hasFocus()); // edit mode: the edit takes the box's focus
    QTest::keyClick(Box->Edit(), Qt::Key_F4);
    ASSERT_TRUE(Box->IsOpen());
    other->setFocus();
    EXPECT_FALSE(Box->IsOpen());
}

TEST_F(ComboBox, TheKeyboardChangesTheItemAndWorksTheList)
{
    Box->SetEditMode(false);
    Box->SetItemIndex(0);
    Box->setFocus();
    ASSERT_TRUE(Box->hasFocus());
    QSignalSpy changes(Box, &TRyComboBox::Change);
    QTest::keyClick(Box, Qt::Key_Down);
    EXPECT_EQ(Box->Text(), QStringLiteral("上海"));
    QTest::keyClick(Box, Qt::Key_Up);
    QTest::keyClick(Box, Qt::Key_Up); // already the first: stays
    EXPECT_EQ(Box->ItemIndex(), 0);
    EXPECT_EQ(changes.count(), 2);

    // Alt+Down opens; the list takes the arrows, Enter picks.
    QTest::keyClick(Box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(Box->InnerPopupList());
    EXPECT_EQ(Box->InnerPopupList()->HighlightedIndex(), 0);
    QTest::keyClick(Box, Qt::Key_Down);
    QTest::keyClick(Box, Qt::Key_Down);
    EXPECT_EQ(Box->ItemIndex(), 0); // the list moved, not the box
    QTest::keyClick(Box, Qt::Key_Return);
    EXPECT_EQ(Box->ItemIndex(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Box->IsOpen());

    // F4 opens, Escape closes without a change.
    changes.clear();
    QTest::keyClick(Box, Qt::Key_F4);
    ASSERT_TRUE(Box->IsOpen());
    QTest::keyClick(Box, Qt::Key_Up);
    QTest::keyClick(Box, Qt::Key_Escape);
    EXPECT_FALSE(Box->IsOpen());
    EXPECT_EQ(Box->ItemIndex(), 2);
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(ComboBox, ACallersPopupShowsTheButtonPressedUntilCleared)
{
    QObject popup;
    int dropDowns = 0;
    Box->SetOnDropDown([&](TRyComboBox *) { ++dropDowns; });
    Box->OnButtonClick();
    EXPECT_EQ(dropDowns, 1);
    EXPECT_FALSE(Box->InnerPopupList()); // the caller's popup replaces the list

    const QPoint plate(Box->width() - 6, 5);
    const auto pixel = [&] { return Box->grab().toImage().pixelColor(plate); };
    const QColor rest = pixel();
    Box->SetOuterPopupList(&popup);
    EXPECT_TRUE(Box->IsOpen());
    EXPECT_NE(pixel(), rest);
    Box->SetOuterPopupList(nullptr);
    EXPECT_FALSE(Box->IsOpen());
    EXPECT_EQ(pixel(), rest);
    EXPECT_EQ(rest, Box->Skin().Field);
}

TEST_F(ComboBox, TheFrameLightsUpWhenFocusedAndGreysWhenDisabled)
{
    const auto pixel = [&](int AY) {
        return Box->grab().toImage().pixelColor(Box->width() / 2, AY);
    };
    Box->setFocus();
    const QColor focused = pixel(0);
    EXPECT_GT(focused.blue(), focused.red() + 60) << "the accent outline";
    Box->setEnabled(false);
    const QColor disabled = pixel(1);
    EXPECT_LT(std::abs(disabled.red() - disabled.blue()), 20) << "grey";
}

TEST_F(ComboBox, SelectedTextReadsOnItsPlateInEveryTheme)
{
    // Longer than the field, so that the selection's plate fills it.
    Box->SetText(QStringLiteral("华南区销售与客户服务中心华南区销售与客户服务中心"));
    auto *edit = Box->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(edit->hasSelectedText());
        // On screen: the plate is the colour most of the field takes, the letters its
        // lightest pixels.
        const QImage shot = edit->grab().toImage();
        std::map<QRgb, int> counts;
        QColor lightest(Qt::black);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                ++counts[pixel.rgb()];
                if (RelativeLuminance(pixel) > RelativeLuminance(lightest))
                    lightest = pixel;
            }
        const QColor plate(std::max_element(counts.begin(), counts.end(), [](const auto &A,
                                                                             const auto &B) {
                               return A.second < B.second;
                           })->first);
        EXPECT_GE(ContrastRatio(lightest, plate), 4.5)
            << ThemeKey(*theme).toStdString() << ": " << lightest.name().toStdString() << " on "
            << plate.name().toStdString();
    }
}

TEST_F(ComboBox, ShotsOfTheBoxAndThePickerUnderEveryTheme)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/controls");
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        TComboSample Sample;
        const char *Name;
    } shots[] = {{TComboSample::Normal, "combo-closed"},
                 {TComboSample::Open, "combo-open"},
                 {TComboSample::DatePicker, "datepicker-open"}};
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        for (const auto &shot : shots) {
            const QImage image = GrabComboSample(shot.Sample, SkinWindowSurface());
            ASSERT_FALSE(image.isNull());
            ASSERT_TRUE(image.save(QStringLiteral("%1/%2-%3.png")
                                       .arg(folder, QLatin1String(shot.Name), ThemeKey(*theme))));
        }
    }
}

} // namespace
