// Contrast in every shipped theme: for every skinned control's colours in each state, text
// reads against its own background at 4.5:1 at least, and a field takes the side of the
// window it sits on (a dark field on a dark window), so that the theme's texts read on it.
// A failure names the control, the state, the theme and the two colours.
#include "common/ContrastRatio.h"

#include "UI/BaseSkinForm.h"
#include "UI/ComboBox.h"
#include "UI/Edit.h"
#include "UI/Palette.h"
#include "UI/PopupForms.h"
#include "UI/SkinManager.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool Dark(const QColor &AColour)
{
    return Luminance(AColour) < 0.2;
}

struct TPair {
    QString Control;
    QString State;
    QColor Fore;
    QColor Back;
};

class Contrast : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SkinManager->SetInitialDir(ShippedSkinsDir());
        ASSERT_TRUE(SkinManager->Init());
    }

    // The text pairs of every skinned control under the current theme.
    static std::vector<TPair> TextPairs()
    {
        std::vector<TPair> pairs;
        TComboBoxSkin combo;
        combo.Load(QStringLiteral("0"));
        pairs.push_back({"combo box", "normal", combo.Text, combo.Field});
        pairs.push_back({"combo box", "input hint", combo.Hint, combo.Field});
        TRyComboBox box;
        if (const auto *edit = box.findChild<QLineEdit *>()) {
            const QPalette palette = edit->palette();
            pairs.push_back({"combo box", "selected text", palette.color(QPalette::HighlightedText),
                             palette.color(QPalette::Highlight)});
        }
        TPopupSkin popup;
        popup.Load();
        pairs.push_back({"popup list", "normal", popup.Text, popup.ListSurface});
        pairs.push_back({"popup menu", "normal", popup.Text, popup.MenuSurface});
        for (const TField &field : Fields()) {
            EXPECT_NE(field.Shown, nullptr) << field.Name.toStdString();
            if (!field.Shown)
                continue;
            const QPalette palette = field.Shown->palette();
            const QColor back = Over(palette.color(QPalette::Base), SkinWindowSurface());
            pairs.push_back({field.Name, "normal", palette.color(QPalette::Text), back});
            pairs.push_back(
                {field.Name, "input hint", palette.color(QPalette::PlaceholderText), back});
        }
        return pairs;
    }

    // The fields whose own surface is their palette's base (the single-line edit paints its
    // field itself, in the combo box's field colour); the hot-key field shows its combination
    // in an inner edit.
    struct TField {
        QString Name;
        std::unique_ptr<QWidget> Owner;
        QWidget *Shown = nullptr;
    };
    static std::vector<TField> Fields()
    {
        std::vector<TField> fields;
        auto memo = std::make_unique<TRyMemo>();
        QWidget *memoShown = memo.get();
        fields.push_back({"memo", std::move(memo), memoShown});
        auto hotKey = std::make_unique<TRyHotKey>();
        QWidget *hotKeyShown = hotKey->findChild<QLineEdit *>();
        fields.push_back({"hot-key field", std::move(hotKey), hotKeyShown});
        return fields;
    }
};

TEST_F(Contrast, TextReadsOnItsBackgroundInEveryThemeAndState)
{
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        for (const TPair &pair : TextPairs())
            EXPECT_GE(ContrastRatio(pair.Fore, pair.Back), 4.5)
                << pair.Control.toStdString() << " (" << pair.State.toStdString() << ") in theme "
                << theme->ThemeName().toStdString() << ": "
                << pair.Fore.name(QColor::HexArgb).toStdString() << " on "
                << pair.Back.name(QColor::HexArgb).toStdString();
    }
}

TEST_F(Contrast, FieldsTakeTheSideOfTheirWindowInEveryTheme)
{
    for (const auto &theme : SkinManager->ThemeList()) {
        SkinManager->ChangeSkinTheme(theme->ThemeName());
        const QColor surface = SkinWindowSurface();
        TComboBoxSkin combo;
        combo.Load(QStringLiteral("0"));
        std::vector<std::pair<QString, QColor>> fields{{"combo box", combo.Field}};
        for (const TField &field : Fields())
            if (field.Shown)
                fields.emplace_back(field.Name, field.Shown->palette().color(QPalette::Base));
        for (const auto &[name, colour] : fields)
            EXPECT_EQ(Dark(colour), Dark(surface))
                << name.toStdString() << " in theme " << theme->ThemeName().toStdString()
                << ": field " << colour.name().toStdString() << " on window "
                << surface.name().toStdString();
    }
}

} // namespace
