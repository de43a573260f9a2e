// The skinned buttons as a user meets them: the face each state shows, hold-down toggling,
// the split button's two parts, the hover fade, the keyboard's Enter and Space, the disabled
// looks and what assistive technology is told. Faces come from the shipped light style.
#include "UI/Button.h"
#include "UI/DropDownButton.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "common/Until.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ButtonTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SkinManager->ChangeSkinTheme(SkinManager->FindDefaultTheme()->ThemeName());
    }

    // A window holding the buttons, shown and active (focus needs an active window).
    void SetUp() override
    {
        Window = std::make_unique<QWidget>();
        Window->resize(300, 120);
    }
    void ShowWindow()
    {
        Window->show();
        QApplication::setActiveWindow(Window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        // The window gave its first control the focus; the tests give it where they need it.
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
    }

    static QColor PixelAt(QWidget *AButton, QPoint APoint)
    {
        return AButton->grab().toImage().pixelColor(APoint);
    }
    // The colour a face image gives at a point of the left edge band (no caption there).
    static QColor FaceColour(const QImage &AFace)
    {
        return AFace.pixelColor(4, AFace.height() / 2);
    }

    std::unique_ptr<QWidget> Window;
};

void Enter(QWidget *AWidget, QPointF AAt)
{
    QEnterEvent enter(AAt, AWidget->mapToGlobal(AAt), AWidget->mapToGlobal(AAt));
    QCoreApplication::sendEvent(AWidget, &enter);
}

void Leave(QWidget *AWidget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(AWidget, &leave);
}

// Neither under the mouse (wherever the last test left it) nor focused, and no fade running.
void Rest(TRyShadeCustomControl *AButton)
{
    Leave(AButton);
    AButton->StopShadeTimer();
    AButton->clearFocus();
}

} // namespace

// Each state shows its own face: the hold-down look wins over everything, then pressed,
// hover, focused and normal; a disabled button shows its disabled face.
TEST_F(ButtonTest, EachStateShowsItsFace)
{
    auto *button = new TRyButton(Window.get());
    button->SetCaption(QStringLiteral("发送"));
    button->move(10, 10);
    ShowWindow();
    const TButtonSkin &skin = button->Skin();
    for (const QImage *face :
         {&skin.Normal, &skin.Hover, &skin.Down, &skin.Focused, &skin.Disabled})
        ASSERT_FALSE(face->isNull());

    const struct {
        const char *Name;
        std::function<void()> Enter, Leave;
        const QImage &Face;
    } states[] = {
        {"normal", [] {}, [] {}, skin.Normal},
        {"hover",
         [&] {
             Enter(button, {5, 5});
         },
         [&] {
             Leave(button);
             button->StopShadeTimer();
         },
         skin.Hover},
        {"pressed",
         [&] {
             QTest::mousePress(button, Qt::LeftButton, {}, {5, 5});
         },
         [&] {
             QTest::mouseRelease(button, Qt::LeftButton, {}, {200, 200});
         },
         skin.Down},
        {"focused", [&] { button->setFocus(); }, [&] { button->clearFocus(); }, skin.Focused},
        {"held down",
         [&] {
             button->SetHoldDown(true);
             button->SetDown(true);
         },
         [&] {
             button->SetHoldDown(false);
             button->SetDown(false);
         },
         skin.Down},
        {"disabled", [&] { button->setEnabled(false); }, [&] { button->setEnabled(true); },
         skin.Disabled},
    };
    for (const auto &state : states) {
        SCOPED_TRACE(state.Name);
        state.Enter();
        EXPECT_EQ(PixelAt(button, {4, 11}), FaceColour(state.Face));
        state.Leave();
    }
}

// A hold-down button toggles Down before its click is told; a plain button's click clears a
// Down set by code, and Down alone does not change a plain button's face.
TEST_F(ButtonTest, HoldDownTogglesBeforeTheClickIsTold)
{
    auto *button = new TRyButton(Window.get());
    ShowWindow();
    QList<bool> seen;
    QObject::connect(button, &TRyBaseButton::clicked, [&] { seen.append(button->Down()); });

    button->SetHoldDown(true);
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(seen, QList<bool>({true, false}));

    button->SetHoldDown(false);
    button->SetDown(true);
    Rest(button);
    EXPECT_EQ(PixelAt(button, {4, 11}), FaceColour(button->Skin().Normal));
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    EXPECT_FALSE(button->Down());

    // A release outside the button is no click.
    seen.clear();
    QTest::mousePress(button, Qt::LeftButton, {}, {10, 10});
    QTest::mouseRelease(button, Qt::LeftButton, {}, {100, 100});
    EXPECT_TRUE(seen.isEmpty());
}

// The split button: the right 13 pixels are the drop-down part. A click there tells the click
// with MouseInRight, opens the drop-down and leaves a hold-down state alone; a click on the
// rest toggles it. Hovering one part lights it and dims the other.
TEST_F(ButtonTest, TheSplitButtonKnowsItsParts)
{
    auto *button = new TRyDropDownButton(Window.get());
    button->resize(60, 22);
    button->SetHoldDown(true);
    ShowWindow();
    QSignalSpy clicks(button, &TRyBaseButton::clicked);
    QSignalSpy drops(button, &TRyDropDownButton::dropDown);
    QList<QPair<bool, bool>> parts;
    QObject::connect(button, &TRyBaseButton::clicked, [&] {
        parts.append({button->MouseInLeft(), button->MouseInRight()});
    });

    // Column 47 is the first of the drop-down part, 46 the last of the main part.
    QTest::mouseClick(button, Qt::LeftButton, {}, {47, 10});
    EXPECT_FALSE(button->Down());
    EXPECT_EQ(drops.count(), 1);
    QTest::mouseClick(button, Qt::LeftButton, {}, {46, 10});
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(drops.count(), 1);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(parts, (QList<QPair<bool, bool>>{{false, true}, {true, false}}));
    EXPECT_TRUE(button->IsMouseInLeft(QPoint(46, 0)));
    EXPECT_FALSE(button->IsMouseInLeft(QPoint(47, 0)));

    button->SetHoldDown(false);
    button->SetDown(false);
    const TDropDownButtonSkin &skin = button->Skin();
    Enter(button, {50, 10});
    QTest::mouseMove(button, {50, 10});
    EXPECT_EQ(PixelAt(button, {4, 11}), FaceColour(skin.HoverNormal));
    EXPECT_EQ(PixelAt(button, {57, 11}), skin.Hover.pixelColor(skin.Hover.width() - 3, 12));
    QTest::mouseMove(button, {20, 10});
    EXPECT_EQ(PixelAt(button, {4, 11}), FaceColour(skin.Hover));

    // From the keyboard the menu opens with Alt+Down, and Enter works the main part even
    // with the mouse last on the drop-down part.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(drops.count(), 2);
    button->SetHoldDown(true);
    QTest::mouseMove(button, {50, 10});
    parts.clear();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_TRUE(button->Down());
    EXPECT_EQ(parts, (QList<QPair<bool, bool>>{{true, false}}));
    EXPECT_EQ(drops.count(), 2);
}

// The split button's chevron is drawn at the screen's resolution: on a screen of twice the
// pixels its slanted strokes are smooth, not a 1x picture's pixels doubled into steps (where
// every two by two square of device pixels would be of one colour).
TEST_F(ButtonTest, TheSplitButtonsChevronIsSharpAtTwiceThePixels)
{
    if (qApp->devicePixelRatio() < 2)
        GTEST_SKIP() << "for a screen of twice the pixels";
    auto *button = new TRyDropDownButton(Window.get());
    button->resize(60, 22);
    ShowWindow();
    const QImage shot = button->grab().toImage();
    ASSERT_EQ(shot.devicePixelRatio(), 2);
    // The chevron's rows, right of the parts' divide and inside the frame; the face of each
    // row as the captionless main part shows it.
    int marked = 0, uneven = 0;
    for (int y = 2 * 6; y < 2 * 16; y += 2) {
        const QRgb face = shot.pixel(2 * 30, y);
        for (int x = 2 * 48; x < 2 * 58; x += 2) {
            const QRgb first = shot.pixel(x, y);
            if (first == face && shot.pixel(x + 1, y + 1) == shot.pixel(2 * 30, y + 1))
                continue;
            ++marked;
            uneven += shot.pixel(x + 1, y) != first || shot.pixel(x, y + 1) != first
                      || shot.pixel(x + 1, y + 1) != first;
        }
    }
    EXPECT_GT(marked, 4);
    EXPECT_GT(uneven, marked / 3) << marked << " squares of the chevron, " << uneven
                                  << " of them smooth";
}

// Leaving a hovered button fades the hover look out in ten 35 ms steps; coming back during the
// fade shows the full hover face at once.
TEST_F(ButtonTest, LeavingFadesTheHoverOut)
{
    auto *button = new TRyButton(Window.get());
    ShowWindow();
    const QColor normal = FaceColour(button->Skin().Normal);
    const QColor hover = FaceColour(button->Skin().Hover);
    Enter(button, {5, 5});
    Leave(button);
    EXPECT_TRUE(button->ShadeEnable());
    EXPECT_EQ(button->ShadeCount(), 10);
    EXPECT_NE(PixelAt(button, {4, 11}), normal);

    Enter(button, {5, 5});
    EXPECT_EQ(PixelAt(button, {4, 11}), hover);
    Leave(button);
    ASSERT_TRUE(Until([&] { return !button->ShadeEnable(); }, std::chrono::seconds(2)));
    EXPECT_EQ(button->ShadeCount(), 0);
    EXPECT_EQ(PixelAt(button, {4, 11}), normal);
}

// Enter and Space click the focused button; Enter in an edit beside it is not the button's.
TEST_F(ButtonTest, EnterAndSpaceClickTheFocusedButton)
{
    auto *edit = new QLineEdit(Window.get());
    auto *button = new TRyButton(Window.get());
    button->move(0, 40);
    ShowWindow();
    QSignalSpy clicks(button, &TRyBaseButton::clicked);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 0);
    // The Tab key reaches the button.
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, Qt::Key_Return);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);

    // The tool bar's buttons keep the focus where it is.
    TRySpeedButton speed(Window.get());
    EXPECT_FALSE(speed.TabStop());
}

// Disabled looks: a speed button shows no face and only its disabled icon; a push button its
// disabled face with a grey caption.
TEST_F(ButtonTest, DisabledButtonsLookDisabled)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // Of a colour, as the recolouring of single-tone glyphs on their surface leaves it alone.
    QImage disabledIcon(16, 16, QImage::Format_ARGB32);
    disabledIcon.fill(Qt::blue);
    auto *speed = new TRySpeedButton(Window.get());
    speed->SetIcon(icon);
    speed->SetDisabledIcon(disabledIcon);
    auto *plain = new TRyButton(Window.get());
    plain->move(0, 30);
    plain->resize(120, 22);
    plain->SetCaption(QStringLiteral("█████"));
    ShowWindow();

    EXPECT_EQ(PixelAt(speed, {11, 11}), QColor(Qt::red));
    speed->setEnabled(false);
    const QImage shot = speed->grab().toImage();
    EXPECT_EQ(shot.pixelColor(11, 11), QColor(Qt::blue));
    // Outside the icon the window's own background shows: no face was drawn.
    EXPECT_EQ(shot.pixelColor(1, 1), Window->palette().color(QPalette::Window));

    plain->setEnabled(false);
    const QImage disabled = plain->grab().toImage();
    EXPECT_EQ(disabled.pixelColor(4, 11), FaceColour(plain->Skin().Disabled));
    const QColor caption = disabled.pixelColor(60, 11);
    EXPECT_NEAR(caption.red(), 128, 2);
    EXPECT_EQ(caption.red(), caption.blue());
}

// A bit button without icon lays its caption out exactly like a plain button; with an icon
// the pair is centred.
TEST_F(ButtonTest, BitButtonWithoutIconIsAPlainButton)
{
    auto *plain = new TRyButton(Window.get());
    auto *bit = new TRyBitBtn(Window.get());
    bit->move(0, 30);
    for (TRyButton *button : {static_cast<TRyButton *>(plain), static_cast<TRyButton *>(bit)}) {
        button->resize(90, 24);
        button->SetCaption(QStringLiteral("确定发送"));
    }
    ShowWindow();
    for (TRyButton *button : {static_cast<TRyButton *>(plain), static_cast<TRyButton *>(bit)})
        Rest(button);
    EXPECT_EQ(plain->grab().toImage(), bit->grab().toImage());

    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    bit->SetIcon(icon);
    icon.fill(Qt::red); // the button keeps its own copy
    const QImage shot = bit->grab().toImage();
    const int x = (90 - TSkinHelper::GetTextWidth(bit->Caption(), bit->Font()) - 16 - 2) / 2;
    EXPECT_EQ(shot.pixelColor(x + 8, 12), QColor(Qt::blue));
}

// Assistive technology sees a push button named by its caption, checkable when it holds
// down; its press action clicks.
TEST_F(ButtonTest, AssistiveTechnologySeesAButton)
{
    auto *button = new TRyButton(Window.get());
    button->SetCaption(QStringLiteral("发送文件"));
    button->SetHoldDown(true);
    ShowWindow();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("发送文件"));
    EXPECT_TRUE(face->state().checkable);
    ASSERT_NE(face->actionInterface(), nullptr);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(button->Down());
    EXPECT_TRUE(face->state().checked);

    // An icon-only speed button is named by its hint.
    auto *icon = new TRySpeedButton(Window.get());
    icon->setToolTip(QStringLiteral("截图"));
    QAccessibleInterface *iconFace = QAccessible::queryAccessibleInterface(icon);
    ASSERT_NE(iconFace, nullptr);
    EXPECT_EQ(iconFace->text(QAccessible::Name), QStringLiteral("截图"));
}
