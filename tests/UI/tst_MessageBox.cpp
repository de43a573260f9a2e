// The message box and the input box as callers and users meet them: their sizes, the answer
// of each button while the modal loop runs, closing by other means, the keyboard, the icons
// of the pack, the input box's limits and its default on cancel; and screenshots of both
// under each shipped theme, written to build/shots/boxes/ (with "-2x" on a 2x screen).
#include "ThemeKey.h"
#include "UI/Button.h"
#include "UI/Edit.h"
#include "UI/ImageBox.h"
#include "UI/InputBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "WhileModal.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Narrow enough for the smallest box, 280 x 150 without an icon; the tests with fixed positions
// rely on that.
const QString Short = QStringLiteral("是否清空聊天记录？");

class BoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder has to be set before Init(), which loads the themes from it. Both managers
        // are shared by the whole suite and are set up once.
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
        ASSERT_TRUE(ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")));
    }
    void SetUp() override
    {
        // The current theme is shared state, and the screenshot test changes it, so every test
        // starts again from the default.
        SkinManager->ChangeSkinTheme(SkinManager->FindDefaultTheme()->ThemeName());
    }
};

// Types the text as a keyboard (or an input method) delivers it, one character a key.
void Type(QWidget *AWidget, const QString &AText)
{
    // The character travels as the text of the key event and the key code stays unknown, which is
    // how Chinese text can be typed without a matching key.
    for (const QChar c : AText)
        QTest::sendKeyEvent(QTest::KeyAction::Click, AWidget, Qt::Key_unknown, QString(c),
                            Qt::NoModifier);
}

void Click(QWidget *AWidget)
{
    // A failed check here leaves only this helper, not the test that called it. It catches the
    // missing second button of a box that has just OK.
    ASSERT_NE(AWidget, nullptr);
    QTest::mouseClick(AWidget, Qt::LeftButton, {}, AWidget->rect().center());
}

} // namespace

// ---- sizes and layout -------------------------------------------------------------------

TEST_F(BoxTest, TheBoxIsSizedToItsSentence)
{
    struct TCase {
        QSize Text;
        bool Image;
        QSize Box;
    } const cases[] = {
        {{120, 17}, false, {280, 150}},
        {{120, 17}, true, {320, 150}},
        {{300, 17}, false, {380, 150}},
        {{300, 17}, true, {420, 150}},
        {{200, 40}, false, {280, 150}},
        // Several lines end 12 pixels above the buttons.
        {{200, 60}, false, {280, 169}},
        {{260, 75}, true, {380, 184}},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TfrmMessageBox::BoxSizeFor(c.Text, c.Image), c.Box)
            << c.Text.width() << "x" << c.Text.height() << " image " << c.Image;

    // A real short sentence, and where everything stands.
    for (const TRyMessageBoxImage image : {mbiNone, mbiWarning}) {
        TfrmMessageBox box;
        box.Init(mbtYesNo, image, Short);
        // The buttons are placed from the right edge: in a box 280 wide they start at 125 and 200,
        // which leaves 5 pixels between them and 10 at the edge.
        EXPECT_EQ(box.size(), QSize(image == mbiNone ? 280 : 320, 150));
        EXPECT_EQ(box.Button1()->geometry(), QRect(box.width() - 155, 118, 70, 22));
        EXPECT_EQ(box.Button2()->geometry(), QRect(box.width() - 80, 118, 70, 22));
        EXPECT_EQ(box.ImageBox()->geometry(), QRect(40, 55, 40, 40));
        // The box is never shown here, so isVisible() would be false in either case. isVisibleTo()
        // tells whether the icon would appear together with the box. Its place is the same with or
        // without a picture.
        EXPECT_EQ(box.ImageBox()->isVisibleTo(&box), image != mbiNone);
        EXPECT_EQ(box.Label()->y(), 65);
    }
    TfrmMessageBox single;
    single.Init(mbtOK, mbiNone, Short);
    // A single button takes the right-hand place, 280 - 80 = 200, where the second one stands in a
    // box with two.
    EXPECT_EQ(single.Button1()->geometry(), QRect(200, 118, 70, 22));
    EXPECT_EQ(single.Button2(), nullptr);
}

TEST_F(BoxTest, ALongSentenceStaysInsideTheBox)
{
    const QString text = QStringLiteral("对方拒绝接收文件“二〇二六年第四季度项目进度汇总表.xlsx”，"
                                        "是否改为发送离线文件？");
    for (const TRyMessageBoxImage image : {mbiNone, mbiOK}) {
        TfrmMessageBox box;
        box.Init(mbtOKCancel, image, text);
        const QRect label = box.Label()->geometry();
        EXPECT_GT(box.width(), 380);
        // The label must be at least as wide as the sentence measured in the box's own font, or
        // the end would be cut off.
        EXPECT_GE(label.width(), TSkinHelper::GetTextWidth(text, box.font()));
        // The same margin on the right as the icon (or the sentence) has on the left.
        EXPECT_EQ(box.width() - label.right() - 1, image == mbiNone ? 40 : 34);
        if (image != mbiNone) {
            EXPECT_LT(box.ImageBox()->geometry().right(), label.left());
        }
    }
}

TEST_F(BoxTest, SentencesBreakAtLineBreaksAndWhereTheScreenEnds)
{
    // The font and its size decide where lines break, so the sentence is broken and measured with
    // the same one.
    const QFont font = TSkinHelper::MakeFont(UIFontName, UIFontSize, {});
    const QString chinese =
        QStringLiteral("文件传输失败，对方已经离线或者网络连接中断，请稍后再试一次。");
    struct TCase {
        QString Text;
        int MaxWidth;
        QStringList Lines;
    } const cases[] = {
        {QStringLiteral("第一行\n第二行"),
         400,
         {QStringLiteral("第一行"), QStringLiteral("第二行")}},
        {QStringLiteral("第一行\r\n\r\n第三行"),
         400,
         {QStringLiteral("第一行"), QString(), QStringLiteral("第三行")}},
        {chinese, 2000, {chinese}},
    };
    // A carriage return with a line feed counts as one break, an empty line is kept as an empty
    // string, and a sentence that fits comes back whole.
    for (const TCase &c : cases)
        EXPECT_EQ(TfrmMessageBox::BreakSentence(c.Text, font, c.MaxWidth), c.Lines);
    // Chinese has no spaces to break at, so the lines end between characters. Joining them must
    // give the sentence back, with nothing lost or added at the breaks.
    const QStringList lines = TfrmMessageBox::BreakSentence(chinese, font, 120);
    EXPECT_GT(lines.size(), 2);
    EXPECT_EQ(lines.join(QString()), chinese);
    for (const QString &line : lines)
        EXPECT_LE(TSkinHelper::GetTextWidth(line, font), 120) << line.toStdString();

    // A sentence far wider than the screen: the box stays on the screen, every line inside
    // it and above the buttons.
    TfrmMessageBox box;
    // Four copies in a row without a line break, so any further lines come from the width limit
    // alone.
    box.Init(mbtOKCancel, mbiWarning, chinese.repeated(4));
    const QRect screen = box.screen()->availableGeometry();
    EXPECT_LE(box.width(), screen.width() - 40);
    EXPECT_TRUE(screen.contains(box.geometry()));
    const QList<TRyLabel *> labels = box.findChildren<TRyLabel *>();
    // More than one label shows that the sentence was broken; otherwise the loop below would prove
    // little.
    ASSERT_GT(labels.size(), 1);
    for (const TRyLabel *label : labels) {
        // These are the margins of the shorter boxes: 34 pixels to the right of a sentence beside
        // an icon, and 12 between the last line and the buttons.
        EXPECT_LE(label->geometry().right(), box.width() - 34);
        EXPECT_LE(label->geometry().bottom() + 12, box.Button1()->y());
    }
}

// ---- answers ----------------------------------------------------------------------------

TEST_F(BoxTest, EachButtonAnswersWithItsResult)
{
    struct TCase {
        TRyMessageBoxType Type;
        int Button;
        int Result;
        const char *Caption;
    } const cases[] = {
        {mbtOK, 1, mrOK, "确定"},           {mbtOKCancel, 1, mrOK, "确定"},
        {mbtOKCancel, 2, mrCancel, "取消"}, {mbtYesNo, 1, mrYes, "是"},
        {mbtYesNo, 2, mrNo, "否"},
    };
    for (const TCase &c : cases) {
        QString caption;
        // The action has to be handed over first, because RyMessageBox() blocks until the box is
        // answered. The caption is copied while the box is still open, for checking after the
        // call.
        WhileModal([&](TRyBoxForm &ABox) {
            TRyButton *button = c.Button == 1 ? ABox.Button1() : ABox.Button2();
            caption = button->Caption();
            Click(button);
        });
        EXPECT_EQ(RyMessageBox(Short, c.Type, mbiWarning), c.Result) << c.Caption;
        EXPECT_EQ(caption, QString::fromUtf8(c.Caption));
        // No modal window may be left behind, or it would keep blocking input to the others.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST_F(BoxTest, ClosingByOtherMeansAnswersCancel)
{
    const std::function<void(TRyBoxForm &)> ways[] = {
        // The close button of the title.
        [](TRyBoxForm &ABox) {
            // The close button is hit by position, 18 pixels from the right edge and 9 from the
            // top, so this depends on the layout of the title.
            QTest::mouseClick(&ABox, Qt::LeftButton, {}, QPoint(ABox.width() - 18, 9));
        },
        [](TRyBoxForm &ABox) { QTest::keyClick(&ABox, Qt::Key_Escape); },
        [](TRyBoxForm &ABox) { ABox.hide(); },
    };
    for (const auto &way : ways) {
        WhileModal(way);
        // The box offers only Yes and No, yet closing it answers mrCancel, so a caller can tell
        // closing from a No.
        EXPECT_EQ(RyMessageBox(Short, mbtYesNo, mbiNone), mrCancel);
    }
}

TEST_F(BoxTest, EnterPressesTheFocusedOrTheFirstButton)
{
    // The key goes to the box itself, not to a button, and still answers with the first one.
    WhileModal([](TRyBoxForm &ABox) { QTest::keyClick(&ABox, Qt::Key_Return); });
    EXPECT_EQ(RyMessageBox(Short, mbtYesNo, mbiNone), mrYes);
    // Key_Enter is the key of the number pad, so both Enter keys are covered. Sent to the second
    // button, it answers with that one and not with the first.
    WhileModal([](TRyBoxForm &ABox) { QTest::keyClick(ABox.Button2(), Qt::Key_Enter); });
    EXPECT_EQ(RyMessageBox(Short, mbtYesNo, mbiNone), mrNo);
    // The first button has the focus when the box opens.
    TfrmMessageBox box;
    box.Init(mbtOKCancel, mbiNone, Short);
    // focusWidget() names the child that will take the focus and works without showing the box.
    EXPECT_EQ(box.focusWidget(), box.Button1());
}

TEST_F(BoxTest, TheColouredFormTakesItsColourBeforeShowing)
{
    const QColor blue(0x00, 0x80, 0xFF);
    QColor seen;
    // The colour is read while the box is open and compared after the call, since the box can be
    // reached only from inside the modal loop.
    WhileModal([&](TRyBoxForm &ABox) {
        seen = ABox.Color();
        Click(ABox.Button1());
    });
    EXPECT_EQ(RyMessageBox(QStringLiteral("请输入帐号！"), blue, mbtOK, mbiWarning), mrOK);
    EXPECT_EQ(seen, blue);
}

TEST_F(BoxTest, TheBoxIsNamedForAssistiveTechnology)
{
    // The box takes its accessible name from the application's display name, so that name is set
    // before the box is made.
    QApplication::setApplicationDisplayName(QStringLiteral("Tolva"));
    TfrmMessageBox box;
    box.Init(mbtOKCancel, mbiWarning, Short);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Tolva"));
    EXPECT_EQ(face->text(QAccessible::Description), Short);
    QStringList names;
    // A screen reader meets the parts as children: the sentence, both buttons by their captions,
    // and the icon, which is named by its meaning, here a warning.
    for (int i = 0; i < face->childCount(); ++i)
        names << face->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(names.contains(Short)) << names.join(u'|').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("确定")));
    EXPECT_TRUE(names.contains(QStringLiteral("取消")));
    EXPECT_TRUE(names.contains(QStringLiteral("警告")));
}

// ---- icons ------------------------------------------------------------------------------

TEST_F(BoxTest, TheIconsComeFromThePackWithTransparency)
{
    struct TCase {
        const char *Name;
        QColor Plate;
    } const cases[] = {
        {"MESSAGEBOX_OK", QColor(0x22, 0xA8, 0x61)},
        {"MESSAGEBOX_WARNING", QColor(0xD9, 0x77, 0x06)},
        {"MESSAGEBOX_QUESTION", QColor(0x25, 0x63, 0xEB)},
        {"MESSAGEBOX_ERROR", QColor(0xE5, 0x48, 0x4D)},
    };
    for (const TCase &c : cases) {
        // At ratio 2 the pack must give a picture of 80 x 80 pixels, not 40 x 40. The sample point
        // scales along with it, from (20, 32) to (40, 64).
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage icon = GetImageFormResource(QLatin1String(c.Name), ratio);
            const int side = int(40 * ratio);
            ASSERT_EQ(icon.size(), QSize(side, side)) << c.Name;
            EXPECT_TRUE(icon.hasAlphaChannel());
            // The corner lies outside the plate and must be fully transparent, so that the surface
            // of any theme shows through.
            EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0) << c.Name;
            // The plate's colour just inside its lower edge, on the middle column.
            EXPECT_EQ(icon.pixelColor(side / 2, side * 32 / 40).rgb(), c.Plate.rgb()) << c.Name;
        }
    }
    // A name that is not in the pack gives a null image.
    EXPECT_TRUE(GetImageFormResource(QStringLiteral("MESSAGEBOX_NONE")).isNull());

    TfrmMessageBox box;
    box.Init(mbtOK, mbiOK, Short);
    ASSERT_TRUE(box.ImageBox()->HasPicture());
    // The same plate colour at the same point, this time as painted by the control, shows that the
    // box chose the right picture and drew it unscaled.
    const QImage shown = box.ImageBox()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(20, 32).rgb(), QColor(0x22, 0xA8, 0x61).rgb());
}

// ---- input box --------------------------------------------------------------------------

TEST_F(BoxTest, TheInputBoxIsWideForLongAnswers)
{
    struct TCase {
        int MaxLength;
        int Edit;
    } const cases[] = {{12, 200}, {25, 200}, {0, 300}, {26, 300}, {500, 300}};
    for (const TCase &c : cases) {
        TfrmInputBox box;
        box.Init(c.MaxLength);
        EXPECT_EQ(box.size(), QSize(c.Edit + 80, 150)) << c.MaxLength;
        EXPECT_EQ(box.Edit()->geometry(), QRect(40, 70, c.Edit, 22)) << c.MaxLength;
        EXPECT_EQ(box.Button1()->geometry(), QRect(c.Edit + 80 - 155, 118, 70, 22));
        EXPECT_EQ(box.Button2()->geometry(), QRect(c.Edit + 80 - 80, 118, 70, 22));
    }
}

TEST_F(BoxTest, TheInputBoxAnswersWithTheTextOnlyOnOK)
{
    struct TCase {
        const char *Name;
        int MaxLength;
        std::function<void(TRyBoxForm &)> Act;
        bool Answer;
        QString Value;
    } const cases[] = {
        {"OK", 0,
         [](TRyBoxForm &ABox) {
             // The cast holds because the only modal box in this test is the one RyInputBox()
             // opens.
             Type(static_cast<TfrmInputBox &>(ABox).Edit(), QStringLiteral("李明"));
             Click(ABox.Button1());
         },
         true, QStringLiteral("李明")},
        {"Enter", 0,
         [](TRyBoxForm &ABox) {
             Type(static_cast<TfrmInputBox &>(ABox).Edit(), QStringLiteral("Li"));
             QTest::keyClick(static_cast<TfrmInputBox &>(ABox).Edit(), Qt::Key_Return);
         },
         true, QStringLiteral("Li")},
        {"limited", 12,
         [](TRyBoxForm &ABox) {
             // Fourteen characters are typed against a limit of 12: the ten numerals and the next
             // two stay, and the last two are dropped.
             Type(static_cast<TfrmInputBox &>(ABox).Edit(),
                  QStringLiteral("一二三四五六七八九十甲乙丙丁"));
             Click(ABox.Button1());
         },
         true, QStringLiteral("一二三四五六七八九十甲乙")},
        {"cancel", 0,
         [](TRyBoxForm &ABox) {
             // The typed name must not reach the caller. On cancel the value is the default text
             // that was passed in, and the answer is false.
             Type(static_cast<TfrmInputBox &>(ABox).Edit(), QStringLiteral("李明"));
             Click(ABox.Button2());
         },
         false, QStringLiteral("张晓明")},
        {"Escape", 0,
         [](TRyBoxForm &ABox) {
             Type(static_cast<TfrmInputBox &>(ABox).Edit(), QStringLiteral("李明"));
             QTest::keyClick(static_cast<TfrmInputBox &>(ABox).Edit(), Qt::Key_Escape);
         },
         false, QStringLiteral("张晓明")},
    };
    for (const TCase &c : cases) {
        QString prompt;
        // The action runs before RyInputBox() returns, so capturing the prompt and the case by
        // reference is sound.
        WhileModal([&](TRyBoxForm &ABox) {
            auto &box = static_cast<TfrmInputBox &>(ABox);
            prompt = box.Label()->Caption();
            // The default text is selected: typing replaces it.
            EXPECT_EQ(box.Edit()->selectedText(), QStringLiteral("张晓明"));
            c.Act(ABox);
        });
        // Starts as a text that is neither the default nor any typed one, so the check below
        // proves that the value is written on cancel as well as on OK.
        QString value = QStringLiteral("before");
        EXPECT_EQ(RyInputBox(QStringLiteral("修改备注名"), QStringLiteral("备注名："),
                             QStringLiteral("张晓明"), c.MaxLength, value),
                  c.Answer)
            << c.Name;
        EXPECT_EQ(value, c.Value) << c.Name;
        EXPECT_EQ(prompt, QStringLiteral("备注名："));
    }
}

// ---- the modal showing of the form base ------------------------------------------------

TEST_F(BoxTest, AFormAlreadyShowingCannotBeShownModally)
{
    TRyToolForm form;
    form.resize(300, 200);
    form.show();
    // ShowModal() must refuse by throwing, and leave the form as it was: visible and not modal.
    EXPECT_THROW(form.ShowModal(), std::exception);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.IsModalShowing());
}

// ---- screenshots ------------------------------------------------------------------------

// Each box under each shipped theme; a few pixels say the sentence reads on the surface.
TEST_F(BoxTest, Shots)
{
    const QString folder = QStringLiteral(TOLVA_BIN_DIR "/../shots/boxes");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Shots from a 2x screen get names of their own and do not overwrite the plain ones.
    const QString suffix = qApp->devicePixelRatio() > 1 ? QStringLiteral("-2x") : QString();
    // The four pictures on a light and on a dark surface.
    const qreal scale = qApp->devicePixelRatio();
    // Four cells by two, each 56 wide: an icon of 40 with 8 around it. The image is made in device
    // pixels, and the ratio set next lets the painter work in logical ones.
    QImage strip(QSize(4 * 56, 2 * 56) * scale, QImage::Format_ARGB32);
    strip.setDevicePixelRatio(scale);
    strip.fill(Qt::white);
    {
        // The inner block ends the painter before the strip is saved; an image should not be used
        // elsewhere while it is being painted on.
        QPainter painter(&strip);
        painter.fillRect(QRect(0, 56, 4 * 56, 56), QColor(0x18, 0x1A, 0x1F));
        int x = 8;
        for (const char *name :
             {"MESSAGEBOX_OK", "MESSAGEBOX_WARNING", "MESSAGEBOX_QUESTION", "MESSAGEBOX_ERROR"}) {
            // Fetched at the screen's ratio, so on a 2x screen 80 pixels fill the 40 logical ones
            // without stretching.
            const QImage icon = GetImageFormResource(QLatin1String(name), scale);
            painter.drawImage(QRect(x, 8, 40, 40), icon);
            painter.drawImage(QRect(x, 64, 40, 40), icon);
            x += 56;
        }
    }
    ASSERT_TRUE(strip.save(QStringLiteral("%1/messagebox-icons%2.png").arg(folder, suffix)));
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        // The key becomes part of the file name, which keeps the themes' shots apart.
        const QString key = ThemeKey(*theme);
        const struct {
            const char *Name;
            TRyMessageBoxType Type;
            TRyMessageBoxImage Image;
            const char *Text;
        } boxes[] = {
            {"ok", mbtOK, mbiOK, "文件发送成功。"},
            {"yesno", mbtYesNo, mbiWarning, "是否清空聊天记录？"},
            {"long", mbtOKCancel, mbiNone,
             "对方拒绝接收文件“二〇二六年第四季度项目进度汇总表.xlsx”，是否改为发送离线文件？"},
        };
        for (const auto &sample : boxes) {
            TfrmMessageBox box;
            box.Init(sample.Type, sample.Image, QString::fromUtf8(sample.Text));
            box.show();
            // The window system has to have put the window up before it is grabbed.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
            const QImage shot = box.grab().toImage();
            ASSERT_TRUE(shot.save(QStringLiteral("%1/messagebox-%2-%3%4.png")
                                      .arg(folder, QLatin1String(sample.Name), key, suffix)));
            // The sentence stands out from the surface behind it.
            const qreal ratio = shot.devicePixelRatio();
            const QRect label = box.Label()->geometry();
            // A point 4 pixels left of the label shows the bare surface. Label positions are
            // logical and the shot is in device pixels, hence the factor.
            const QColor surface = shot.pixelColor(QPoint(label.left() - 4, label.top()) * ratio);
            // Keeps the largest grey difference from the surface over the whole label. Most pixels
            // there are background, so an average would say little; one clear stroke, more than
            // 150 of 255 away, shows that text was drawn.
            int contrast = 0;
            for (int x = label.left(); x < label.right(); ++x)
                for (int y = label.top(); y < label.bottom(); ++y)
                    contrast = std::max(contrast, std::abs(qGray(shot.pixel(QPoint(x, y) * ratio))
                                                           - qGray(surface.rgb())));
            EXPECT_GT(contrast, 150) << sample.Name << " " << key.toStdString();
        }
        TfrmInputBox input;
        // A limit of 20 gives the narrow edit, so this shot shows the box 280 wide.
        input.Init(20);
        input.SetTexts(QStringLiteral("修改备注名"), QStringLiteral("请输入新的备注名："),
                       QStringLiteral("张晓明"));
        input.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&input));
        ASSERT_TRUE(
            input.grab().save(QStringLiteral("%1/inputbox-%2%3.png").arg(folder, key, suffix)));
    }
}
