// The framed edits as a user works them: the frame lights under the mouse and with the focus,
// stays plain when read-only and grey when disabled, and is gone when switched off or
// transparent; the prompt of an empty edit hides while it has the focus; the hot-key field
// keeps one combination; the password field masks its text, types no space and gives its
// text to neither the clipboard nor assistive technology.
#include "UI/BaseSkinForm.h"
#include "UI/Edit.h"
#include "UI/Palette.h"
#include "UI/PasswordEdit.h"
#include "UI/SkinManager.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QColor Background(0xF0, 0xE0, 0xD0);

class Edits : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
    }

    void SetUp() override
    {
        FWindow.setAutoFillBackground(true);
        FWindow.setPalette(QPalette(Background));
        FWindow.resize(300, 120);
    }

    // The control as its parent shows it.
    QImage Shot(QWidget &AControl) { return FWindow.grab(AControl.geometry()).toImage(); }

    QWidget FWindow;
};

void Send(QWidget &AControl, QEvent::Type AType)
{
    if (AType == QEvent::Enter) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), AControl.mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(&AControl, &enter);
    } else if (AType == QEvent::FocusIn || AType == QEvent::FocusOut) {
        QFocusEvent focus(AType, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&AControl, &focus);
    } else {
        QEvent event(AType);
        QCoreApplication::sendEvent(&AControl, &event);
    }
}

bool Bluish(QColor AColour)
{
    return AColour.blue() > AColour.red() + 20;
}

} // namespace

TEST_F(Edits, EditFrameFollowsHoverFocusReadOnlyAndEnabled)
{
    TRyEdit edit(&FWindow);
    edit.setGeometry(10, 10, 120, 22);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    edit.clearFocus();
    // The outer line (left edge, middle) and the inner ring (one in, near the top).
    const auto outer = [&] { return Shot(edit).pixelColor(0, 11); };
    const auto ring = [&] { return Shot(edit).pixelColor(1, 3); };

    EXPECT_EQ(edit.FrameLook(), eflPlain);
    EXPECT_EQ(outer(), Background);
    EXPECT_TRUE(Bluish(ring()));
    EXPECT_EQ(Shot(edit).pixelColor(60, 11), QColor(Qt::white));

    Send(edit, QEvent::Enter);
    EXPECT_EQ(edit.FrameLook(), eflActive);
    EXPECT_TRUE(Bluish(outer()));
    // The corners stay open.
    EXPECT_EQ(Shot(edit).pixelColor(0, 0), Background);
    Send(edit, QEvent::Leave);
    EXPECT_EQ(outer(), Background);

    Send(edit, QEvent::FocusIn);
    EXPECT_TRUE(Bluish(outer()));
    Send(edit, QEvent::FocusOut);

    // Read-only keeps the plain frame under the mouse.
    edit.setReadOnly(true);
    Send(edit, QEvent::Enter);
    EXPECT_EQ(edit.FrameLook(), eflPlain);
    EXPECT_EQ(outer(), Background);
    edit.setReadOnly(false);

    // Disabled is grey whatever the mouse and the focus.
    Send(edit, QEvent::FocusIn);
    edit.setEnabled(false);
    EXPECT_EQ(edit.FrameLook(), eflDisabled);
    EXPECT_EQ(outer(), Background);
    // Grey over the background: darker than it, without the accent's blue.
    EXPECT_LT(qGray(ring().rgb()), qGray(Background.rgb()));
    EXPECT_FALSE(Bluish(ring())) << qPrintable(ring().name());
}

TEST_F(Edits, WithoutFrameTheTextTakesTheWholeEdit)
{
    TRyEdit plain(&FWindow), off(&FWindow), transparent(&FWindow);
    plain.setGeometry(10, 10, 120, 22);
    off.setGeometry(10, 40, 120, 22);
    transparent.setGeometry(10, 70, 120, 22);
    off.SetBorderEanbled(false);
    transparent.SetTransparent(true);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    EXPECT_TRUE(plain.HasFrame());
    EXPECT_FALSE(off.HasFrame());
    EXPECT_FALSE(transparent.HasFrame());
    EXPECT_EQ(plain.textMargins(), QMargins(2, 2, 2, 2));
    EXPECT_EQ(off.textMargins(), QMargins());
    EXPECT_EQ(transparent.textMargins(), QMargins());
    // No frame: a white field to the edge; transparent: the parent's background.
    EXPECT_EQ(Shot(off).pixelColor(1, 3), QColor(Qt::white));
    EXPECT_EQ(Shot(transparent).pixelColor(1, 3), Background);
    EXPECT_EQ(Shot(transparent).pixelColor(60, 11), Background);
    // The colour properties change nothing that shows.
    const QImage before = Shot(plain);
    plain.SetColours({0x0000FF, 0x00FF00, 0xFF0000});
    EXPECT_EQ(plain.Colours().BorderActiveColor, TColor(0x00FF00));
    EXPECT_EQ(Shot(plain), before);
}

// On a dark skin the field is dark with light text, as the combo box's field is, so that a
// password box does not stand white beside a dark account box.
TEST_F(Edits, FieldFollowsADarkSkin)
{
    SkinManager->ChangeSkinTheme(QStringLiteral("深色"));
    TRyPasswordEdit dark(&FWindow);
    dark.setGeometry(10, 10, 120, 22);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    EXPECT_LT(qGray(Shot(dark).pixel(60, 11)), 100);
    EXPECT_GT(qGray(dark.palette().color(QPalette::Text).rgb()), 180);
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
    TRyEdit light(&FWindow);
    light.setGeometry(10, 40, 120, 22);
    light.show();
    EXPECT_EQ(Shot(light).pixelColor(60, 11), QColor(Qt::white));
    EXPECT_LT(qGray(light.palette().color(QPalette::Text).rgb()), 80);
}

// A field nobody can type into looks it in every skin: grey on the light one, flat with the
// surface on the dark one where editable fields stand out lighter; the memo follows a change
// of its state and of the skin while it shows.
TEST_F(Edits, ReadOnlyAndDisabledFieldsLookIt)
{
    for (const QString &theme : {SkinManager->ThemeList().front()->ThemeName(),
                                QStringLiteral("深色")}) {
        SCOPED_TRACE(theme.toStdString());
        SkinManager->ChangeSkinTheme(theme);
        TRyEdit editable(&FWindow), readOnly(&FWindow), disabled(&FWindow);
        TRyMemo memo(&FWindow);
        readOnly.setReadOnly(true);
        disabled.setEnabled(false);
        int top = 4;
        for (QWidget *field : std::initializer_list<QWidget *>{&editable, &readOnly, &disabled,
                                                               &memo}) {
            field->setGeometry(10, top, 120, 24);
            top += 28;
        }
        FWindow.resize(300, 140);
        FWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
        const QColor open = Shot(editable).pixelColor(60, 12);
        EXPECT_NE(Shot(readOnly).pixelColor(60, 12), open);
        EXPECT_NE(Shot(disabled).pixelColor(60, 12), open);
        EXPECT_EQ(Shot(memo).pixelColor(60, 12), open);
        memo.setReadOnly(true);
        EXPECT_EQ(Shot(memo).pixelColor(60, 12), Shot(readOnly).pixelColor(60, 12));
        FWindow.hide();
    }
    // The memo that stayed on screen through a change of skin takes the new field colour.
    TRyMemo memo(&FWindow);
    TRyEdit edit(&FWindow);
    memo.setGeometry(10, 4, 120, 24);
    edit.setGeometry(10, 40, 120, 24);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
    EXPECT_EQ(Shot(memo).pixelColor(60, 12), Shot(edit).pixelColor(60, 12));
    EXPECT_EQ(Shot(edit).pixelColor(60, 12), QColor(Qt::white));
}

TEST_F(Edits, InputHintShowsWhileEmptyAndUnfocused)
{
    TRyEdit edit(&FWindow);
    edit.setGeometry(10, 10, 200, 22);
    edit.SetInputHint(QStringLiteral("搜索联系人"));
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    edit.clearFocus();
    // Grey text pixels right of where the cursor would stand.
    const auto hintPixels = [&] {
        const QImage shot = Shot(edit);
        int count = 0;
        for (int y = 4; y < 18; ++y)
            for (int x = 8; x < 80; ++x)
                if (shot.pixelColor(x, y) != QColor(Qt::white))
                    ++count;
        return count;
    };
    EXPECT_GT(hintPixels(), 10);
    Send(edit, QEvent::FocusIn);
    EXPECT_EQ(hintPixels(), 0);
    Send(edit, QEvent::FocusOut);
    EXPECT_GT(hintPixels(), 10);
    edit.setText(QStringLiteral("张"));
    EXPECT_EQ(edit.accessibleDescription(), QStringLiteral("搜索联系人"));
}

TEST_F(Edits, MemoAndHotKeyCarryTheSameFrame)
{
    TRyMemo memo(&FWindow);
    memo.setGeometry(10, 10, 150, 60);
    TRyHotKey hotKey(&FWindow);
    hotKey.setGeometry(170, 10, 120, 22);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    memo.clearFocus();
    hotKey.clearFocus();
    for (QWidget *control : {static_cast<QWidget *>(&memo), static_cast<QWidget *>(&hotKey)}) {
        EXPECT_EQ(Shot(*control).pixelColor(0, 10), Background);
        EXPECT_TRUE(Bluish(Shot(*control).pixelColor(1, 3)));
        Send(*control, QEvent::Enter);
        EXPECT_TRUE(Bluish(Shot(*control).pixelColor(0, 10)));
        Send(*control, QEvent::Leave);
    }
    memo.setReadOnly(true);
    Send(memo, QEvent::Enter);
    EXPECT_EQ(memo.FrameLook(), eflPlain);
    memo.SetBorderEanbled(false);
    EXPECT_EQ(memo.viewport()->geometry(), memo.rect());
}

TEST_F(Edits, HotKeyKeepsOneCombination)
{
    TRyHotKey hotKey(&FWindow);
    FWindow.show();
    hotKey.setFocus();
    QTest::keyClick(&hotKey, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(hotKey.HotKey(), QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_A));
    QTest::keyClick(&hotKey, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(hotKey.keySequence().count(), 1);
    EXPECT_EQ(hotKey.HotKey(), QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
    // A key without Ctrl, Alt or the logo key is not taken: it would be taken from every
    // program. Esc goes on to the window; a function key may stand alone.
    const struct {
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
        QKeyCombination Kept;
    } keys[] = {
        {Qt::Key_Escape, Qt::NoModifier, QKeyCombination(Qt::ControlModifier, Qt::Key_Z)},
        {Qt::Key_B, Qt::NoModifier, QKeyCombination(Qt::ControlModifier, Qt::Key_Z)},
        {Qt::Key_B, Qt::ShiftModifier, QKeyCombination(Qt::ControlModifier, Qt::Key_Z)},
        {Qt::Key_F9, Qt::NoModifier, QKeyCombination(Qt::Key_F9)},
        {Qt::Key_Escape, Qt::AltModifier, QKeyCombination(Qt::AltModifier, Qt::Key_Escape)},
    };
    for (const auto &k : keys) {
        QKeyEvent press(QEvent::KeyPress, k.Key, k.Modifiers);
        QCoreApplication::sendEvent(&hotKey, &press);
        QKeyEvent release(QEvent::KeyRelease, k.Key, k.Modifiers);
        QCoreApplication::sendEvent(&hotKey, &release);
        EXPECT_EQ(hotKey.HotKey(), k.Kept) << k.Key;
        if (k.Key == Qt::Key_Escape && k.Modifiers == Qt::NoModifier) {
            EXPECT_FALSE(press.isAccepted());
        }
        hotKey.SetHotKey(QKeyCombination(Qt::ControlModifier, Qt::Key_Z));
    }
    hotKey.SetHotKey(QKeyCombination());
    EXPECT_TRUE(hotKey.keySequence().isEmpty());
}

// ---- Password ---------------------------------------------------------------------------

TEST_F(Edits, PasswordIsMaskedAndNoSpaceIsTyped)
{
    TRyPasswordEdit password(&FWindow);
    FWindow.show();
    password.setFocus();
    EXPECT_EQ(password.echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password.inputMethodHints() & Qt::ImhSensitiveData);
    QTest::keyClicks(&password, QStringLiteral("ab c d"));
    EXPECT_EQ(password.Text(), QStringLiteral("abcd"));
    EXPECT_EQ(password.displayText(), QStringLiteral("****"));
    password.SetPasswordChar(u'#');
    EXPECT_EQ(password.displayText(), QStringLiteral("####"));

    // Spaces set by the owner or pasted stay.
    password.SetText(QStringLiteral("a b"));
    EXPECT_EQ(password.Text(), QStringLiteral("a b"));
    QApplication::clipboard()->setText(QStringLiteral("x y"));
    password.clear();
    password.paste();
    EXPECT_EQ(password.Text(), QStringLiteral("x y"));
}

TEST_F(Edits, PasswordReachesNeitherClipboardNorAssistiveTechnology)
{
    TRyPasswordEdit password(&FWindow);
    FWindow.show();
    password.setFocus();
    password.SetText(QStringLiteral("s3cret"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    password.selectAll();
    QTest::keySequence(&password, QKeySequence::Copy);
    password.copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    password.selectAll();
    QTest::keySequence(&password, QKeySequence::Cut);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    password.SetText(QStringLiteral("s3cret"));
    EXPECT_EQ(password.contextMenuPolicy(), Qt::NoContextMenu);

    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(&password);
    ASSERT_NE(access, nullptr);
    EXPECT_TRUE(access->state().passwordEdit);
    EXPECT_EQ(access->textInterface(), nullptr);
    EXPECT_EQ(access->editableTextInterface(), nullptr);
    for (QAccessible::Text kind :
         {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help})
        EXPECT_FALSE(access->text(kind).contains(QStringLiteral("s3cret"))) << kind;
    EXPECT_TRUE(access->text(QAccessible::Value).isEmpty());
    password.SetFalsePassword(QStringLiteral("decoy"));
    EXPECT_EQ(access->text(QAccessible::Value), QStringLiteral("decoy"));
    access->setText(QAccessible::Value, QStringLiteral("changed"));
    EXPECT_EQ(password.Text(), QStringLiteral("s3cret"));
}

// On a dark skin a field's edge stands out from the window's surface (3:1, as any control's
// boundary must), so that an empty box is seen at all.
TEST_F(Edits, AFieldsEdgeShowsOnADarkSurface)
{
    SkinManager->ChangeSkinTheme(QStringLiteral("深色"));
    const QColor surface = SkinWindowSurface();
    FWindow.setPalette(QPalette(surface));
    TRyEdit edit(&FWindow);
    edit.setGeometry(10, 10, 120, 22);
    FWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&FWindow));
    // Plain and lit.
    for (const QEvent::Type state : {QEvent::FocusOut, QEvent::FocusIn}) {
        Send(edit, state);
        const QImage shot = Shot(edit);
        for (const QPoint edge : {QPoint(1, 11), QPoint(60, 1), QPoint(60, 20), QPoint(118, 11)})
            EXPECT_GE(ContrastRatio(shot.pixelColor(edge), surface), 3.0)
                << edge.x() << "," << edge.y() << " "
                << shot.pixelColor(edge).name().toStdString() << " on "
                << surface.name().toStdString();
    }
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
}
