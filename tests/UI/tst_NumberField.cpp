// The number field as a person works it: digits go in, anything else is refused with a note
// under the field that names the range; the editing keys (Ctrl+A, the arrows, Backspace,
// undo) work as in any field and Escape reaches the window; a paste or an input method's text
// follows the same rule; reading the field names the range when its number is outside it.
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/NumberField.h"
#include "UI/Palette.h"
#include "UI/SkinManager.h"
#include "WhileModal.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A window that keeps the keys its controls leave to it.
class Window : public QWidget {
public:
    QList<int> Keys;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override { Keys << AEvent->key(); }
};

class NumberField : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
    }
    void SetUp() override
    {
        FWindow.resize(300, 160);
        FEdit = new TRyEdit(&FWindow);
        FEdit->setGeometry(20, 20, 120, 24);
        FField = new TNumberField(FEdit, QStringLiteral("分钟数"), TNumberRange{1, 999});
        FWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
        FEdit->setFocus();
    }
    // The note that shows under the field now, or null.
    QWidget *Note() const { return FField->RefusalNote(); }

    Window FWindow;
    TRyEdit *FEdit = nullptr;
    TNumberField *FField = nullptr;
};

// Commits a text as an input method does.
void Commit(QWidget *AEdit, const QString &AText)
{
    QInputMethodEvent commit;
    commit.setCommitString(AText);
    QApplication::sendEvent(AEdit, &commit);
}

TEST_F(NumberField, TypingTakesDigitsAndShowsARefusedCharacter)
{
    struct Case {
        const char *What;
        std::function<void(TRyEdit *)> Act;
        const char *Text;
        bool Refused;
    };
    const Case cases[] = {
        {"digits", [](TRyEdit *E) { QTest::keyClicks(E, "42"); }, "42", false},
        {"a letter among digits", [](TRyEdit *E) { QTest::keyClicks(E, "4a2"); }, "42", true},
        {"a blank", [](TRyEdit *E) { QTest::keyClicks(E, "4 2"); }, "42", true},
        {"a sign", [](TRyEdit *E) { QTest::keyClicks(E, "-42"); }, "42", true},
        {"more digits than the range has",
         [](TRyEdit *E) { QTest::keyClicks(E, "1234"); }, "123", true},
        {"select all, then digits replace",
         [](TRyEdit *E) {
             QTest::keyClicks(E, "02");
             QTest::keyClick(E, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(E, "17");
         },
         "17", false},
        {"Backspace, Home, Delete",
         [](TRyEdit *E) {
             QTest::keyClicks(E, "123");
             QTest::keyClick(E, Qt::Key_Backspace);
             QTest::keyClick(E, Qt::Key_Home);
             QTest::keyClick(E, Qt::Key_Delete);
         },
         "2", false},
        {"undo",
         [](TRyEdit *E) {
             QTest::keyClicks(E, "12");
             QTest::keyClick(E, Qt::Key_Z, Qt::ControlModifier);
         },
         "", false},
        {"an input method's letters", [](TRyEdit *E) { Commit(E, QStringLiteral("五")); }, "",
         true},
        {"an input method's digits", [](TRyEdit *E) { Commit(E, QStringLiteral("35")); }, "35",
         false},
        {"full-width digits", [](TRyEdit *E) { Commit(E, QStringLiteral("３５")); }, "", true},
        {"a pasted text with letters",
         [](TRyEdit *E) {
             QGuiApplication::clipboard()->setText(QStringLiteral("12ab"));
             QTest::keyClick(E, Qt::Key_V, Qt::ControlModifier);
         },
         "", true},
        {"a pasted number",
         [](TRyEdit *E) {
             QGuiApplication::clipboard()->setText(QStringLiteral("250"));
             QTest::keyClick(E, Qt::Key_V, Qt::ControlModifier);
         },
         "250", false},
    };
    for (const Case &c : cases) {
        FEdit->clear();
        FEdit->setFocus();
        c.Act(FEdit);
        EXPECT_EQ(FEdit->text(), QString::fromUtf8(c.Text)) << c.What;
        EXPECT_EQ(Note() != nullptr, c.Refused) << c.What;
        if (!c.Refused)
            continue;
        // The note stands under the field inside its window, framed in the refusal colour,
        // and names the range.
        EXPECT_EQ(Note()->parentWidget(), &FWindow) << c.What;
        EXPECT_EQ(Note()->accessibleName(), QStringLiteral("只能输入1到999之间的整数"));
        EXPECT_GE(Note()->y(), FEdit->geometry().bottom()) << c.What;
        const QImage shot = FWindow.grab().toImage();
        const QRect note = Note()->geometry();
        const QPoint edge = QPoint(note.center().x(), note.top()) * shot.devicePixelRatio();
        EXPECT_EQ(shot.pixelColor(edge), CurrentPalette().Danger) << c.What;
        // Typing on leaves the note for a while; leaving the field takes it away.
        QTest::keyClick(FEdit, Qt::Key_Home);
        QTest::keyClicks(FEdit, "1");
        EXPECT_NE(Note(), nullptr) << c.What;
        FEdit->clearFocus();
        EXPECT_EQ(Note(), nullptr) << c.What;
    }
    // The note in each theme, for the eye: build/shots/controls/number-field-refused-*.png.
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/controls");
    QDir().mkpath(folder);
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        FEdit->clear();
        QTest::keyClicks(FEdit, "x");
        ASSERT_NE(Note(), nullptr);
        FWindow.grab().save(
            QStringLiteral("%1/number-field-refused-%2.png").arg(folder, theme->ThemeName()));
    }
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
    // Leaving the field takes the note away too.
    FEdit->clearFocus();
    EXPECT_EQ(Note(), nullptr);
    EXPECT_EQ(FEdit->toolTip(), QStringLiteral("请输入1到999之间的整数"));
}

TEST_F(NumberField, EscapeAndEnterReachTheWindow)
{
    QTest::keyClicks(FEdit, "12");
    QTest::keyClick(FEdit, Qt::Key_Escape);
    QTest::keyClick(FEdit, Qt::Key_Return);
    EXPECT_EQ(FWindow.Keys, (QList<int>{Qt::Key_Escape, Qt::Key_Return}));
    EXPECT_EQ(Note(), nullptr);
}

TEST_F(NumberField, ReadingTakesANumberOfTheRangeOrNamesTheRange)
{
    struct Case {
        const char *Text;
        std::optional<qint64> Empty;
        std::optional<qint64> Taken;
    };
    const Case cases[] = {
        {"1", {}, 1},     {"999", {}, 999}, {"0", {}, {}},  {"000", {}, {}},
        {"", {}, {}},     {"", 7, 7},       {"5", 7, 5},
    };
    for (const Case &c : cases) {
        FEdit->setText(QString::fromUtf8(c.Text));
        QString told;
        if (!c.Taken)
            WhileModal([&](TRyBoxForm &ABox) {
                told = static_cast<TfrmMessageBox &>(ABox).Text();
                ABox.Button1()->Click();
            });
        EXPECT_EQ(FField->Check(c.Empty), c.Taken) << c.Text;
        if (c.Taken)
            continue;
        EXPECT_EQ(told, QStringLiteral("分钟数必须是1到999之间的整数！")) << c.Text;
        EXPECT_EQ(FWindow.focusWidget(), FEdit) << c.Text;
        EXPECT_EQ(FEdit->selectedText(), FEdit->text()) << c.Text;
    }
    // Text set by the program is shown as it is, and read by the same rule.
    FEdit->setText(QStringLiteral("70000"));
    EXPECT_EQ(FField->Read().Kind, TNumberText::ntOutOfRange);
}

// The drop-down box's own field follows the same rule (a page to go to).
TEST_F(NumberField, ABoxsFieldIsANumberFieldToo)
{
    auto *box = new TRyComboBox(&FWindow);
    box->setGeometry(20, 80, 120, 24);
    box->show();
    new TNumberField(box->Edit(), QStringLiteral("页码"), TNumberRange{1, 12});
    box->Edit()->setFocus();
    QTest::keyClicks(box->Edit(), "1x2");
    EXPECT_EQ(box->Text(), QStringLiteral("12"));
    EXPECT_NE(TNumberField::Of(box->Edit())->RefusalNote(), nullptr);
    EXPECT_EQ(TNumberField::Of(FEdit), FField);
    EXPECT_EQ(TNumberField::Of(nullptr), nullptr);
}

} // namespace
