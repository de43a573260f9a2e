// The small skinned controls as a user works them: labels size themselves to caption and
// icon, link labels open only web addresses and only when clicked, check boxes run through
// their three states, radio buttons form one group per parent, the quick launch bar shows
// the buttons that fit, and the start-menu button fades its active picture. Writes a sheet of
// every control in its states under each theme to build/shots/controls/.
#include "ThemeKey.h"
#include "UI/CheckBox.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/Palette.h"
#include "UI/PasswordEdit.h"
#include "UI/QuickLaunchBar.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/StartMenu.h"
#include "common/Until.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

// Stands in for the desktop's browser: records what it was asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Addresses in the order they were opened, as QUrl::toString writes them. They pile up over a
    // whole test, so a test clears the list before it counts afresh.
    QStringList Opened;
    // Runs after the address is in Opened, so it can already read it there. It may stay empty:
    // Open checks first, because calling an empty std::function throws.
    std::function<void()> OnOpen;

public Q_SLOTS:
    // QDesktopServices finds this method by the name "Open" passed to setUrlHandler, through Qt's
    // meta-object. It must therefore stay a slot taking one QUrl; a new name would still compile
    // but no longer be found.
    void Open(const QUrl &AUrl)
    {
        Opened.append(AUrl.toString());
        if (OnOpen)
            OnOpen();
    }
};

namespace {

// The skins are loaded once for the whole suite and SkinManager is shared by its tests. Each test
// counts on the first theme being current, so one that switches themes has to switch back.
class Controls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
    }
};

// The event goes straight to the control without moving the real pointer, and sendEvent returns
// only after it is handled. A test can thus read the hover look on the next line.
void Enter(QWidget &AControl)
{
    const QPointF centre(AControl.width() / 2.0, AControl.height() / 2.0);
    QEnterEvent enter(centre, centre, AControl.mapToGlobal(centre));
    QCoreApplication::sendEvent(&AControl, &enter);
}

// Ends the hover that Enter began. The pointer never moved, so a test that needs the normal look
// back has to call this itself.
void Leave(QWidget &AControl)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&AControl, &leave);
}

// Makes a fresh pixmap on each call, so two icons of the same size still have different cache
// keys. Tests use the key to tell which icon a control holds.
QIcon SolidIcon(int ASize)
{
    QPixmap pixmap(ASize, ASize);
    pixmap.fill(Qt::darkGreen);
    return QIcon(pixmap);
}

} // namespace

// ---- Labels -----------------------------------------------------------------------------

TEST_F(Controls, LabelSizesItselfToCaptionAndIcon)
{
    const TUIFont big{UIFontName, 14, 0, 0};
    const TUIFont tiny{UIFontName, 6, 0, 0};
    const QString text = QStringLiteral("欧阳晓明（市场推广部）");
    // The text is measured with the font the label will use instead of being written down as
    // numbers, since font metrics differ between machines. What the cases check is the arithmetic
    // around the text.
    const int width = TSkinHelper::GetTextWidth(text, big);
    const int height = TSkinHelper::GetTextHeight(text, big);
    // The text must be wider than the 20-pixel minimum; otherwise the expected widths below would
    // need the same floor that the heights have.
    ASSERT_GT(width, 20);
    const struct {
        const char *Name;
        QString Caption;
        TUIFont Font;
        QIcon Icon;
        // An empty caption gives 20 x 20 even with an icon. With a caption, an icon adds 18 to the
        // width whether it is 16 or 40 pixels large, while the height is the largest of text, icon
        // and 20. A 40-pixel icon therefore gives width + 18 by 40.
        QSize Expected;
    } cases[] = {
        {"empty", QString(), big, QIcon(), {20, 20}},
        {"empty with an icon", QString(), big, SolidIcon(16), {20, 20}},
        {"short in a small font", QStringLiteral("i"), tiny, QIcon(), {20, 20}},
        {"text", text, big, QIcon(), {width, std::max(height, 20)}},
        {"text with an icon", text, big, SolidIcon(16), {width + 18, std::max(height, 20)}},
        {"icon taller than the text", text, big, SolidIcon(40), {width + 18, 40}},
    };
    // Shown before the labels exist, because a label fits itself to its content only once it is
    // visible. Each label then needs its own show(), since a child added to a visible window
    // starts hidden.
    QWidget window;
    window.resize(400, 100);
    window.show();
    for (const auto &c : cases) {
        TRyLabel label(&window);
        label.SetFont(c.Font);
        label.SetIcon(c.Icon);
        label.SetCaption(c.Caption);
        label.show();
        EXPECT_EQ(label.size(), c.Expected) << c.Name;
        EXPECT_EQ(label.sizeHint(), c.Expected) << c.Name;
    }
}

TEST_F(Controls, LabelKeepsItsSizeUntilShownAndWhenAutoSizeIsOff)
{
    QWidget window;
    // Declared after the window so that it is destroyed first and takes itself off the window's
    // list of children. The other way round, the window would delete an object that lives on the
    // stack.
    TRyLabel label(&window);
    label.SetCaption(QStringLiteral("尚未显示的一段很长的说明文字"));
    // Still the starting size: the caption alone does not resize a hidden label. The fitting is
    // made up for when the window shows it, as the width check below proves.
    EXPECT_EQ(label.size(), QSize(50, 20));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GT(label.width(), 50);

    // Auto-size goes off before the resize, so the 30 pixels are the caller's choice and the
    // longer caption that follows must leave them alone.
    label.SetAutoSize(false);
    label.resize(30, 20);
    label.SetCaption(QStringLiteral("另一段更长更长更长的说明文字"));
    EXPECT_EQ(label.size(), QSize(30, 20));
}

TEST_F(Controls, DisabledLabelDrawsItsCaptionInGrey)
{
    QWidget window;
    window.setAutoFillBackground(true);
    window.setPalette(QPalette(Qt::white));
    window.resize(200, 40);
    TRyLabel label(&window);
    // The colour keeps red in its lowest byte, the reverse of the usual RRGGBB order: 0x0000FF is
    // red here, not blue.
    label.SetFont({UIFontName, 16, fsBold, 0x0000FF}); // red
    label.SetCaption(QStringLiteral("帐号已停用"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Letter edges are blends of ink and paper, so the darkest pixel comes closest to the font's
    // true colour. The search starts from white; a label that drew nothing yields white, whose red
    // and blue are equal, and the red check fails.
    const auto darkest = [&] {
        const QImage shot = label.grab().toImage();
        QColor result(Qt::white);
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < qGray(result.rgb()))
                    result = shot.pixelColor(x, y);
        return result;
    };
    EXPECT_GT(darkest().red(), darkest().blue() + 100);
    label.setEnabled(false);
    const QColor grey = darkest();
    // All three channels must lie within 8 of 0x80, that is from 120 to 136. This also rules out a
    // dimmed red, where only one channel would come near.
    EXPECT_NEAR(grey.red(), 0x80, 8);
    EXPECT_NEAR(grey.green(), 0x80, 8);
    EXPECT_NEAR(grey.blue(), 0x80, 8);
}

// Captions without a colour of their own, links in the light style's blue and glyphs of one
// grey tone read on whatever surface they stand on; a fixed colour and a picture of several
// colours are drawn as they are.
TEST_F(Controls, CaptionsAndGlyphsFollowTheSurfaceUnderThem)
{
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(LightPalette().Icon);
    // The top eight rows turn red and the lower eight keep the glyph's grey. The picture thus
    // contains the tone that is recoloured in a one-tone glyph, yet has to be left alone as a
    // whole.
    QImage picture = glyph;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            picture.setPixelColor(x, y, QColor(Qt::red));
    // The same captions and images are used on a light and a dark surface, so one fixed ink could
    // not pass both rounds.
    for (const QColor &surface : {QColor(Qt::white), DarkPalette().Paper}) {
        SCOPED_TRACE(surface.name().toStdString());
        QWidget window;
        window.setAutoFillBackground(true);
        window.setPalette(QPalette(surface));
        window.resize(300, 160);
        TRyLabel plain(&window), fixed(&window);
        TRyLinkLabel link(&window);
        TRyRadioButton radio(&window);
        TRyImageBox icon(&window), colours(&window);
        // Two ways of having no colour of one's own are covered: a plain colour of 0 here and
        // SurfaceTextColor on the radio button. The link keeps its default font, and only the
        // fixed label names a real colour.
        plain.SetFont({UIFontName, 16, fsBold, 0});
        fixed.SetFont({UIFontName, 16, fsBold, 0x0000FF}); // red
        radio.SetFont({UIFontName, 16, fsBold, SurfaceTextColor});
        // Full blocks fill their cells, so the shot holds large areas of pure text colour instead
        // of thin blended strokes. The list's type is spelled out because the four pointers have
        // different types.
        for (TRyTextControl *control :
             std::initializer_list<TRyTextControl *>{&plain, &fixed, &link, &radio})
            control->SetCaption(QStringLiteral("██████"));
        radio.resize(200, 24);
        plain.move(0, 0);
        fixed.move(0, 30);
        link.move(0, 60);
        radio.move(0, 90);
        icon.setGeometry(200, 0, 16, 16);
        colours.setGeometry(200, 30, 16, 16);
        icon.LoadFromGPImage(glyph);
        colours.LoadFromGPImage(picture);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        // Finds the pixel that stands out most from the surface within the control's rectangle.
        // The search starts at the surface colour, whose contrast with itself is 1, so a control
        // that painted nothing fails the limits below. One shot of the whole window serves all
        // controls, which is why their geometry can index it directly.
        const auto inkOf = [&](QWidget &AControl) {
            const QRect r = AControl.geometry();
            QColor ink = surface;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (ContrastRatio(shot.pixelColor(x, y), surface)
                        > ContrastRatio(ink, surface))
                        ink = shot.pixelColor(x, y);
            return ink;
        };
        // Text has to reach 4.5:1, while the glyph further down needs only 3:1, the usual WCAG
        // minimums for text and for graphics.
        EXPECT_GE(ContrastRatio(inkOf(plain), surface), 4.5);
        EXPECT_GE(ContrastRatio(inkOf(radio), surface), 4.5);
        EXPECT_GE(ContrastRatio(inkOf(link), surface), 4.5);
        EXPECT_GT(inkOf(fixed).red(), inkOf(fixed).blue() + 100);
        EXPECT_GE(ContrastRatio(inkOf(icon), surface), 3.0);
        // Five rows below the top is inside the red half, which covers rows 0 to 7. Exact equality
        // shows that the picture was neither recoloured nor blended.
        EXPECT_EQ(shot.pixelColor(colours.geometry().center().x(), colours.geometry().top() + 5),
                  QColor(Qt::red));
    }
}

TEST_F(Controls, LinkTargetIsTheCaptionWithAWebSchemeWhereItHasNone)
{
    const struct {
        const char *Caption, *Target;
    } cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"https://example.com/help", "https://example.com/help"},
        // A web address anywhere in the caption leaves it as it is.
        {"访问 http://example.com", "访问 http://example.com"},
        // The search is case-sensitive.
        {"HTTP://EXAMPLE.COM", "http://HTTP://EXAMPLE.COM"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TRyLinkLabel::LinkTarget(QString::fromUtf8(c.Caption)),
                  QString::fromUtf8(c.Target))
            << c.Caption;
}

TEST_F(Controls, LinkLabelOpensOnlyWebAddressesAndOnlyWhenClicked)
{
    // The schemes that must not open are registered too, so a wrong opening would be recorded here
    // instead of reaching the desktop. The handlers hold for the whole process while the recorder
    // is local, hence the removal at the end.
    UrlRecorder browser;
    for (const char *scheme : {"http", "https", "file", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "Open");
    QWidget window;
    window.resize(300, 40);
    TRyLinkLabel link(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // A label nobody answers opens its caption as a web address.
    link.SetCaption(QStringLiteral("www.example.com"));
    // Hovering changes the label's look and must do no more than that, so the list is checked
    // before the first click.
    Enter(link);
    EXPECT_TRUE(browser.Opened.isEmpty());
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(browser.Opened, QStringList{QStringLiteral("http://www.example.com")});

    // The keyboard clicks as the mouse does.
    link.setFocus();
    QTest::keyClick(&link, Qt::Key_Return);
    EXPECT_EQ(browser.Opened.size(), 2);

    // Captions that smuggle another scheme past the web-address rule go nowhere.
    browser.Opened.clear();
    for (const char *caption : {"file:///etc/passwd?http://x", "javascript:alert(1)//http://x",
                                "mailto:a@b.c?https://x"}) {
        link.SetCaption(QString::fromUtf8(caption));
        QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    }
    EXPECT_TRUE(browser.Opened.isEmpty()) << qPrintable(browser.Opened.join(u' '));

    // A label whose owner answers the click opens what the owner asks and nothing else: its
    // caption is a name, not an address.
    {
        TRyLinkLabel named(&window);
        named.SetCaption(QStringLiteral("点击修改个人信息"));
        named.show();
        // Connecting to Clicked is what makes the owner answer; AutoOpen is still at its default.
        // If the label opened its caption as well, the list below would hold two addresses instead
        // of one.
        QObject::connect(&named, &TRyLinkLabel::Clicked, [] {
            QDesktopServices::openUrl(QUrl(QStringLiteral("https://example.com/center")));
        });
        QTest::mouseClick(&named, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(browser.Opened, QStringList{QStringLiteral("https://example.com/center")});
        browser.Opened.clear();
    }

    // AutoOpen off: the click is the owner's alone.
    link.SetAutoOpen(false);
    link.SetCaption(QStringLiteral("https://example.com"));
    QSignalSpy clicked(&link, &TRyLinkLabel::Clicked);
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(browser.Opened.isEmpty());
    for (const char *scheme : {"http", "https", "file", "javascript", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

TEST_F(Controls, LinkLabelLooksLikeALinkUnderTheMouse)
{
    QWidget window;
    TRyLinkLabel link(&window);
    TUIFont font = link.Font();
    EXPECT_EQ(font.Color, TRyLinkLabel::DefaultLinkColor);
    // Differs from both the default link colour and the hover colour set below, so the check after
    // Leave can tell a restored font from either of them.
    font.Color = 0x333333;
    link.SetFont(font);
    link.SetLinkColor(0x0000FF);
    window.show();

    // Font() gives the font in use at the moment, so it changes under the mouse. The font set by
    // the caller has to be kept aside and come back on Leave.
    Enter(link);
    EXPECT_EQ(link.Font().Color, TColor(0x0000FF));
    EXPECT_TRUE(link.Font().Style & fsUnderline);
    Leave(link);
    EXPECT_EQ(link.Font().Color, TColor(0x333333));
    EXPECT_FALSE(link.Font().Style & fsUnderline);

    // Without the underline only the colour changes; a bold font stays bold.
    link.SetShowUnderLine(false);
    // Only the style changes; the colour is still 0x333333 from above. The exact comparisons that
    // follow prove that hovering adds no underline bit to bold and that leaving does not drop
    // bold.
    font.Style = fsBold;
    link.SetFont(font);
    Enter(link);
    EXPECT_EQ(link.Font().Style, TFontStyles(fsBold));
    EXPECT_EQ(link.Font().Color, TColor(0x0000FF));
    Leave(link);
    EXPECT_EQ(link.Font().Style, TFontStyles(fsBold));
}

// ---- Check boxes and radio buttons ------------------------------------------------------

TEST_F(Controls, CheckBoxRunsThroughItsThreeStates)
{
    QWidget window;
    TRyCheckBox box(&window);
    box.SetCaption(QStringLiteral("记住密码"));
    window.show();
    QSignalSpy changed(&box, &TRyCheckBox::Changed);
    QSignalSpy clicked(&box, &TRyCheckBox::Clicked);

    // Clicks: grayed -> checked -> unchecked -> checked.
    box.SetState(cbGrayed);
    // A grayed box reads as not checked, which is why the table below treats writing false to it
    // as no change.
    EXPECT_FALSE(box.Checked());
    for (TRyCheckBoxState expected : {cbChecked, cbUnchecked, cbChecked}) {
        QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 8));
        EXPECT_EQ(box.State(), expected);
    }
    // Both spies were already listening when SetState grayed the box, yet the count is three.
    // Changed therefore reports the clicks and not a state set from code.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(clicked.count(), 3);

    // Writing Checked changes only what differs from its reading.
    const struct {
        // A grayed box reads false. Writing true differs from that and checks it, while writing
        // false matches the reading and leaves it grayed instead of turning it to unchecked.
        TRyCheckBoxState From;
        bool Write;
        TRyCheckBoxState To;
    } writes[] = {{cbGrayed, true, cbChecked},
                  {cbGrayed, false, cbGrayed},
                  {cbChecked, false, cbUnchecked},
                  {cbUnchecked, true, cbChecked},
                  {cbChecked, true, cbChecked}};
    for (const auto &w : writes) {
        box.SetState(w.From);
        box.SetChecked(w.Write);
        EXPECT_EQ(box.State(), w.To) << w.From << " written " << w.Write;
    }

    // The keyboard toggles; a disabled box ignores clicks and keys.
    box.SetState(cbUnchecked);
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(box.State(), cbChecked);
    box.setEnabled(false);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 8));
    QTest::keyClick(&box, Qt::Key_Space);
    EXPECT_EQ(box.State(), cbChecked);
    // Three mouse clicks and one Space. The writes through SetChecked and both tries on the
    // disabled box add nothing.
    EXPECT_EQ(clicked.count(), 4);
}

// Space toggles a focused check box or radio button; Enter is the window's (its default
// action), and the mark stays as it was.
TEST_F(Controls, EnterOnAFocusedMarkReachesTheWindow)
{
    class Window : public QWidget {
    public:
        int Enters = 0;

    protected:
        // Qt hands a key event to the parent only when the focused child ignores it, so this
        // counter rises only if the mark let the key through.
        void keyPressEvent(QKeyEvent *AEvent) override
        {
            if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)
                ++Enters;
        }
    };
    Window window;
    TRyCheckBox box(&window);
    TRyRadioButton radio(&window);
    window.show();
    int expected = 0;
    for (TRyMarkControl *mark : std::initializer_list<TRyMarkControl *>{&box, &radio}) {
        mark->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(mark, key);
            // Counts on across both controls and both keys, from 1 to 4, so a key that is
            // swallowed or delivered twice fails at once.
            EXPECT_EQ(window.Enters, ++expected);
        }
    }
    EXPECT_EQ(box.State(), cbUnchecked);
    EXPECT_FALSE(radio.Checked());
    QTest::keyClick(&radio, Qt::Key_Space);
    EXPECT_TRUE(radio.Checked());
}

TEST_F(Controls, CheckBoxMarkIsGreyWhenGrayedOrDisabled)
{
    QWidget window;
    window.resize(120, 20);
    TRyCheckBox box(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Pixels of the accent's blue inside the square (the ring is left out).
    const auto bluePixels = [&] {
        const QImage shot = box.grab().toImage();
        int count = 0;
        // Rows 3 to 14 and columns 2 to 12 are scanned. A pixel counts when its blue exceeds its
        // red by more than 60; greys and white have equal channels and never count.
        for (int y = 3; y < 15; ++y)
            for (int x = 2; x < 13; ++x)
                if (const QColor c = shot.pixelColor(x, y); c.blue() > c.red() + 60)
                    ++count;
        return count;
    };
    EXPECT_EQ(bluePixels(), 0);
    box.SetState(cbChecked);
    EXPECT_GT(bluePixels(), 5);
    box.SetState(cbGrayed);
    EXPECT_EQ(bluePixels(), 0);
    // Checked again before the box is disabled, so that the zero that follows comes from the
    // disabling and not from the grayed state.
    box.SetState(cbChecked);
    box.setEnabled(false);
    EXPECT_EQ(bluePixels(), 0);
}

TEST_F(Controls, RadioButtonsFormOneGroupPerParent)
{
    QWidget window;
    QWidget left(&window), right(&window);
    // Siblings make a group: a, b and c under one panel, d and e under the other. The buttons come
    // after their panels so that they are destroyed before them.
    TRyRadioButton a(&left), b(&left), c(&left), d(&right), e(&right);
    window.show();
    a.SetChecked(true);
    d.SetChecked(true);
    b.SetChecked(true);
    EXPECT_FALSE(a.Checked());
    EXPECT_TRUE(b.Checked());
    EXPECT_FALSE(c.Checked());
    // The other panel's choice stays.
    EXPECT_TRUE(d.Checked());
    EXPECT_FALSE(e.Checked());

    // A click checks and never unchecks, but always reports.
    QSignalSpy clicked(&b, &TRyRadioButton::Clicked);
    // The button is already checked, so nothing changes, yet Clicked must still be sent once.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(b.Checked());
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(5, 8));
    EXPECT_TRUE(c.Checked());
    EXPECT_FALSE(b.Checked());

    // The arrows move the choice within the group, round its ends.
    QTest::keyClick(&c, Qt::Key_Down);
    // The last button of the panel wraps to the first, and Up then goes back from the first to the
    // last. The choice in the other panel is checked afterwards, since the arrows must not cross
    // over.
    EXPECT_TRUE(a.Checked());
    QTest::keyClick(&a, Qt::Key_Up);
    EXPECT_TRUE(c.Checked());
    EXPECT_TRUE(d.Checked());

    // Assistive technology reads the choice.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(&c);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::RadioButton);
    EXPECT_TRUE(access->state().checked);
}

TEST_F(Controls, ControlsTellAssistiveTechnologyWhatTheyAre)
{
    QWidget window;
    TRyCheckBox box(&window);
    box.SetCaption(QStringLiteral("开机时自动启动"));
    box.SetState(cbGrayed);
    TRyLinkLabel link(&window);
    link.SetCaption(QStringLiteral("帮助中心"));
    TRyStartMenu start(&window);
    // Its name is set by hand, whereas the check box and the link give their caption as the name.
    start.setAccessibleName(QStringLiteral("主菜单"));

    QAccessibleInterface *check = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->role(), QAccessible::CheckBox);
    EXPECT_EQ(check->text(QAccessible::Name), QStringLiteral("开机时自动启动"));
    EXPECT_TRUE(check->state().checkStateMixed);
    // The toggle takes the same step as a click: a grayed box becomes checked.
    check->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(box.State(), cbChecked);

    QAccessibleInterface *linkAccess = QAccessible::queryAccessibleInterface(&link);
    EXPECT_EQ(linkAccess->role(), QAccessible::Link);
    EXPECT_EQ(linkAccess->text(QAccessible::Name), QStringLiteral("帮助中心"));

    QSignalSpy pressed(&start, &TRyStartMenu::Clicked);
    QAccessibleInterface *startAccess = QAccessible::queryAccessibleInterface(&start);
    EXPECT_EQ(startAccess->role(), QAccessible::Button);
    EXPECT_EQ(startAccess->text(QAccessible::Name), QStringLiteral("主菜单"));
    startAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed.count(), 1);
}

// ---- Quick launch bar -------------------------------------------------------------------

namespace {

// isVisibleTo asks whether a button would show if the bar did, so the result does not depend on
// the window being on screen. Buttons kept but hidden for lack of room are left out.
QList<TRyQuickLaunchButton *> ShownButtons(TRyQuickLaunchBar &ABar)
{
    QList<TRyQuickLaunchButton *> shown;
    for (auto *button : ABar.findChildren<TRyQuickLaunchButton *>())
        if (button->isVisibleTo(&ABar))
            shown.append(button);
    return shown;
}

} // namespace

TEST_F(Controls, QuickLaunchBarShowsTheButtonsThatFit)
{
    QWidget window;
    TRyQuickLaunchBar bar(&window);
    for (int i = 0; i < 12; ++i)
        bar.Items().Add()->SetIcon(SolidIcon(16));
    // Buttons are made from the entries here; adding an entry is followed by a rebuild throughout
    // these tests.
    bar.Rebuild();
    window.show();
    // 200 pixels: the ninth would end at 8 x 23 + 24 = 208, past 196.
    EXPECT_EQ(bar.width(), 200);
    EXPECT_EQ(ShownButtons(bar).size(), 8);
    // Entry 7 starts at 7 x 23 + 2 = 163. The step of 23 is the button's 22 pixels and a gap of
    // one.
    EXPECT_EQ(bar.Items().Items(7)->Button()->geometry(), QRect(163, 2, 22, 22));
    // An entry that has not fitted so far has no button at all, so callers must expect a null
    // pointer here.
    EXPECT_EQ(bar.Items().Items(8)->Button(), nullptr);

    // Entry i shows when i x 23 + 24 <= width - 4.
    for (const auto &[width, shown] : {std::pair{27, 0}, {28, 1}, {50, 1}, {51, 2}, {212, 9}}) {
        // Each pair of widths sits on both sides of a limit. Width 27 leaves 23, one short of the
        // 24 for the first entry, and 28 leaves just enough; 50 leaves 46 and 51 leaves the 47
        // needed for two. At 212, 8 x 23 + 24 = 208 fits exactly.
        bar.resize(width, 24);
        EXPECT_EQ(ShownButtons(bar).size(), shown) << width;
    }
    // Widening brings hidden buttons back without making second ones.
    bar.resize(400, 24);
    // The last entry needs 11 x 23 + 24 = 277, well within the 396 available. A total of twelve
    // buttons shows that the hidden ones were used again.
    EXPECT_EQ(ShownButtons(bar).size(), 12);
    EXPECT_EQ(bar.findChildren<TRyQuickLaunchButton *>().size(), 12);
}

TEST_F(Controls, QuickLaunchBarReportsTheClickedEntry)
{
    QWidget window;
    TRyQuickLaunchBar bar(&window);
    int data = 7;
    TRyQuickLaunchItem *first = bar.Items().Add();
    TRyQuickLaunchItem *second = bar.Items().Add();
    first->SetIcon(SolidIcon(16));
    // Hint and caption differ on purpose: the tip and the accessible name checked below must both
    // be the hint, while the caption decides whether text is shown on the button.
    second->Hint = QStringLiteral("网络硬盘");
    second->Caption = QStringLiteral("盘");
    second->Data = &data;
    // An empty icon leaves the entry's icon alone.
    const QIcon icon = SolidIcon(16);
    second->SetIcon(icon);
    second->SetIcon(QIcon());
    bar.Rebuild();
    window.show();
    // Copies of a QIcon share their cache key, so equal keys mean that the very icon set first is
    // still there, with no need to compare pixels.
    EXPECT_EQ(second->Icon().cacheKey(), icon.cacheKey());
    EXPECT_EQ(second->Button()->toolTip(), QStringLiteral("网络硬盘"));
    EXPECT_TRUE(second->Button()->ShowCaption());
    // Neither caption nor hint: an icon alone, no hint.
    EXPECT_TRUE(first->Button()->toolTip().isEmpty());
    EXPECT_FALSE(first->Button()->ShowCaption());
    // A hint that looks like markup (a web application's name) reads as written in its tip.
    TRyQuickLaunchItem *third = bar.Items().Add();
    third->Hint = QStringLiteral("<b>报销</b>");
    bar.Rebuild();
    const QString tip = third->Button()->toolTip();
    // Reads the tip as Qt's tooltips do, as rich text if it looks like markup and as plain text
    // otherwise. The raw hint would lose its tags here and fail, while an escaped one comes back
    // as written.
    QTextDocument shown;
    if (Qt::mightBeRichText(tip))
        shown.setHtml(tip);
    else
        shown.setPlainText(tip);
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("<b>报销</b>"));

    QSignalSpy clicks(&bar, &TRyQuickLaunchBar::ButtonClick);
    QTest::mouseClick(second->Button(), Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    // The signal carries the entry's index first and the entry itself second, so a handler can
    // reach Data without a lookup.
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    auto *item = clicks.at(0).at(1).value<TRyQuickLaunchItem *>();
    EXPECT_EQ(item, second);
    EXPECT_EQ(item->Data, &data);
    QTest::keyClick(first->Button(), Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(bar.Items().IndexOf(first), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(second->Button())->text(QAccessible::Name),
              QStringLiteral("网络硬盘"));

    // Clear takes every button away, also from inside a click's handler.
    QObject::connect(&bar, &TRyQuickLaunchBar::ButtonClick, [&] { bar.Items().Clear(); });
    QTest::mouseClick(first->Button(), Qt::LeftButton);
    EXPECT_EQ(bar.Items().Count(), 0);
    EXPECT_TRUE(ShownButtons(bar).isEmpty());
    // The button is still sending its signal while the handler clears the bar, so it must live
    // until the click is over. It disappears from view at once, but the object goes only with its
    // deferred deletion, which has to be pushed through by hand because no event loop runs here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(bar.findChildren<TRyQuickLaunchButton *>().isEmpty());
}

// ---- Start menu -------------------------------------------------------------------------

TEST_F(Controls, StartMenuFadesItsActivePictureInAndOut)
{
    QWidget window;
    window.resize(100, 100);
    TRyStartMenu start(&window);
    start.FImageActive = QImage(20, 20, QImage::Format_ARGB32);
    start.FImageActive.fill(Qt::red);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(start.ActiveOpacity(), 0);
    Enter(start);
    // True while a fade is running, in either direction, and false once it has ended; the waits
    // below depend on that to know when the opacity is final.
    EXPECT_TRUE(start.ShadeEnable());
    ASSERT_TRUE(Until([&] { return !start.ShadeEnable(); }, std::chrono::seconds(5)));
    EXPECT_EQ(start.ActiveOpacity(), 1);
    // At full opacity the pixel must be pure red, with nothing underneath mixed in.
    EXPECT_EQ(start.grab().toImage().pixelColor(24, 24), QColor(Qt::red));
    Leave(start);
    ASSERT_TRUE(Until([&] { return !start.ShadeEnable(); }, std::chrono::seconds(5)));
    EXPECT_EQ(start.ActiveOpacity(), 0);
    // Held active, the picture shows fully without the mouse.
    start.SetHoldActive(true);
    // Read without a wait, so holding takes effect at once and not through a fade.
    EXPECT_EQ(start.ActiveOpacity(), 1);

    QSignalSpy clicked(&start, &TRyStartMenu::Clicked);
    QTest::mouseClick(&start, Qt::LeftButton);
    QTest::keyClick(&start, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 2);
}

// ---- Shots ------------------------------------------------------------------------------

TEST_F(Controls, ShotsOfEveryControlUnderEachTheme)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/controls");
    // Emptied first so that no picture of a former theme or name lingers. This takes everything in
    // the folder, whichever test wrote it.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QString key = ThemeKey(*theme);
        // The body of the theme's windows behind the controls.
        const QImage body = SkinManager->NormalBackground().copy(0, 40, 520, 240);
        // The controls made with new below belong to the sheet and are deleted with it at the end
        // of each round, before the next theme is chosen.
        TRyCustomControl sheet;
        sheet.SetTransparent(false);
        // The same rectangle serves as source and target, so repainting a part draws the matching
        // part of the picture. The body is captured by reference and declared before the sheet, so
        // it outlives the painting.
        sheet.SetOnDrawBackground([&](QObject *, QPainter &APainter, const QRect &ARect) {
            APainter.drawImage(ARect.topLeft(), body, ARect);
        });
        sheet.resize(520, 240);
        const TColor text = TSkinHelper::GetBestTextColor(body.pixelColor(10, 10));
        // Changes only the colour in the control's own font, so its size and style stay. The link
        // label is made without this helper and keeps its link colour.
        const auto coloured = [&](TRyTextControl *AControl, const char *ACaption) {
            TUIFont font = AControl->Font();
            font.Color = text;
            AControl->SetFont(font);
            AControl->SetCaption(QString::fromUtf8(ACaption));
        };
        coloured(new TRyLabel(&sheet), "帐号：");
        auto *link = new TRyLinkLabel(&sheet);
        link->SetCaption(QStringLiteral("忘记密码？"));
        link->move(260, 0);
        int y = 28;
        // The rows show an empty field with its hint, a filled one under the mouse, a disabled one
        // and a password field, at heights 28, 58, 88 and 118.
        for (int state = 0; state < 4; ++state, y += 30) {
            auto *edit = state == 3 ? new TRyPasswordEdit(&sheet) : new TRyEdit(&sheet);
            edit->setGeometry(10, y, 150, 22);
            edit->SetInputHint(QStringLiteral("输入帐号"));
            if (state > 0)
                edit->setText(QStringLiteral("zhangxm"));
            if (state == 1)
                Enter(*edit);
            if (state == 2)
                edit->setEnabled(false);
            auto *check = new TRyCheckBox(&sheet);
            coloured(check, "记住密码");
            check->setGeometry(180, y + 2, 110, 17);
            // Runs through the three states as 0, 1, 2 and then 0 again. The third row is disabled
            // as well.
            check->SetState(TRyCheckBoxState(state % 3));
            check->setEnabled(state != 2);
            auto *radio = new TRyRadioButton(&sheet);
            coloured(radio, "自动登录");
            radio->setGeometry(300, y + 2, 110, 17);
            // The four buttons share the sheet as their parent and so form one group; only the
            // second row asks to be checked.
            radio->SetChecked(state == 1);
        }
        auto *image = new TRyImageBox(&sheet);
        image->setGeometry(420, 28, 80, 80);
        QImage face(64, 64, QImage::Format_ARGB32);
        face.fill(QColor(0x25, 0x63, 0xEB));
        image->LoadFromGPImage(face);
        auto *bar = new TRyQuickLaunchBar(&sheet);
        bar->setGeometry(10, 160, 200, 24);
        // Ten entries are more than the bar's 200 pixels hold: the ninth would end at 208, past
        // the limit of 196, so the shot shows the bar with eight.
        for (int i = 0; i < 10; ++i)
            bar->Items().Add()->SetIcon(SolidIcon(16));
        bar->Rebuild();
        auto *memo = new TRyMemo(&sheet);
        memo->setGeometry(230, 150, 270, 60);
        memo->setPlainText(QStringLiteral("您好，我现在有事不在，一会再和您联系。"));
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        const QString file = QStringLiteral("%1/controls-%2.png").arg(folder, key);
        EXPECT_TRUE(sheet.grab().save(file)) << qPrintable(file);
    }
    // Puts back the theme that the suite began with, because the manager outlives this test and
    // later ones count on it.
    SkinManager->ChangeSkinTheme(SkinManager->ThemeList().front()->ThemeName());
}

#include "common/Until.h"
#include "tst_Controls.moc"
