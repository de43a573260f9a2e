#include "chatwindows/SelFontFrm.h"

#include "UI/Button.h"
#include "UI/ComboBox.h"
#include "UI/CustomControl.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "UI/ZoneModel.h"
#include "core/ExceptionLogger.h"

#include <QFontDatabase>
#include <QPainter>

#include <cstdlib>

namespace {

const TLogScope kLog("SelFontFrm", "TfrmSelFont");

// The swatch of a colour inside an item or the closed box. A colour close to the field it
// lies on (black on the dark style's field) gets a thin ring, so that its swatch is still seen.
void DrawSwatch(QPainter &APainter, const QRect &ARect, TColor AColor)
{
    constexpr double SwatchContrast = 3.0;
    const QRect swatch(ARect.left() + 2, ARect.top() + 2, ARect.width() - 5, ARect.height() - 5);
    const QColor colour = TSkinHelper::ToQColor(AColor);
    const QColor field = ColourUnder(APainter, swatch);
    APainter.fillRect(swatch, colour);
    if (!field.isValid() || ContrastRatio(colour, field) >= SwatchContrast)
        return;
    APainter.save();
    APainter.setPen(QPen(ReadableOn(field, LightPalette().TextSecondary,
                                    DarkPalette().TextSecondary), 1));
    APainter.setBrush(Qt::NoBrush);
    APainter.drawRect(swatch.adjusted(0, 0, -1, -1));
    APainter.restore();
}

} // namespace

const QList<TColor> &TfrmSelFont::FontColors()
{
    // As RGB texts; the third and the ninth are the same colour.
    static const QList<TColor> colors = [] {
        const char *const rgb[] = {"000000", "0080FF", "400040", "408080", "808080", "808040",
                                   "808000", "400080", "400040", "000040", "000080", "004040",
                                   "004000", "804000", "400000", "8000FF", "800080", "0000A0",
                                   "0000FF", "008040", "008000", "FF8000", "800000", "FF0080",
                                   "800040", "8080FF", "004080", "008080", "00FF00", "FF8040",
                                   "804040", "FF00FF", "8080C0", "0080C0", "00FFFF", "00FF40",
                                   "80FF00", "FF0000", "FF80FF", "80FFFF", "80FF80", "FF8080"};
        QList<TColor> list;
        for (const char *text : rgb)
            list << ColorOfText(QLatin1Char('#') + QLatin1String(text));
        return list;
    }();
    return colors;
}

QString TfrmSelFont::ColorText(TColor AColor)
{
    return TSkinHelper::ToQColor(AColor & 0xFFFFFF).name(QColor::HexRgb).toUpper();
}

TColor TfrmSelFont::ColorOfText(const QString &AText)
{
    const QColor color = QColor::fromString(AText);
    return color.isValid() ? TSkinHelper::FromQColor(color) : 0;
}

TfrmSelFont::TfrmSelFont(QWidget *AOwner) : TRySkinPopupForm(AOwner)
{
    resize(ClientWidth, ClientHeight);
    cbFontName = new TRyComboBox(this);
    cbFontName->setGeometry(8, 8, 121, 22);
    cbFontName->setAccessibleName(tr("字体"));
    cbFontColor = new TRyComboBox(this);
    cbFontColor->setGeometry(134, 8, 78, 22);
    cbFontColor->setAccessibleName(tr("颜色"));
    cbFontSize = new TRyComboBox(this);
    cbFontSize->setGeometry(217, 8, 66, 22);
    cbFontSize->setAccessibleName(tr("字号"));
    const struct {
        TRySpeedButton *&Button;
        int Left;
        const char *Icon;
        const char *Name;
    } buttons[] = {
        {btnFontStyle_B, 289, "BaseChatForm\\FontStyleButton\\FontStyle_B.ico", "粗体"},
        {btnFontStyle_I, 317, "BaseChatForm\\FontStyleButton\\FontStyle_I.ico", "斜体"},
        {btnFontStyle_U, 345, "BaseChatForm\\FontStyleButton\\FontStyle_U.ico", "下划线"},
    };
    for (const auto &entry : buttons) {
        entry.Button = new TRySpeedButton(this);
        entry.Button->setGeometry(entry.Left, 8, 22, 22);
        entry.Button->SetHoldDown(true);
        entry.Button->setAccessibleName(tr(entry.Name));
        entry.Button->setToolTip(tr(entry.Name));
        if (ResourceManager)
            entry.Button->SetIcon(ResourceManager->GetImageByName(QLatin1String(entry.Icon)));
        connect(entry.Button, &TRySpeedButton::clicked, this, &TfrmSelFont::ControlChanged);
    }
    // Lists only: nothing is typed into the boxes.
    for (TRyComboBox *box : {cbFontName, cbFontColor, cbFontSize}) {
        box->SetEditMode(false);
        connect(box, &TRyComboBox::Change, this, &TfrmSelFont::ControlChanged);
    }
    const auto colorOf = [](const QString &AText, QPainter &APainter, const QRect &ARect) {
        if (!AText.isEmpty())
            DrawSwatch(APainter, ARect, ColorOfText(AText));
    };
    cbFontColor->SetOnCustomDrawItem(
        [colorOf](QObject *, QPainter &APainter, TZone *AZone, const QRect &ARect) {
            colorOf(AZone->ZoneName(), APainter, ARect);
        });
    cbFontColor->SetOnCustomDrawText(
        [colorOf](TRyComboBox *ABox, QPainter &APainter, const QRect &ARect) {
            colorOf(ABox->Text(), APainter, ARect);
        });
    FormCreate();
}

void TfrmSelFont::FormCreate()
{
    kLog.Guard("FormCreate", [&] {
        FIsLoadingData = true;
        // Each family goes to the top: the list reads in the reverse of the enumeration.
        QStringList names;
        for (const QString &family : QFontDatabase::families())
            names.prepend(family);
        cbFontName->SetItems(names);
        const qsizetype name = names.indexOf(UIFontName);
        cbFontName->SetItemIndex(name >= 0 ? int(name) : 0);
        QStringList sizes;
        for (int size = UIFontSize; size <= MaxSize; ++size)
            sizes << QString::number(size);
        cbFontSize->SetItems(sizes);
        const qsizetype size = sizes.indexOf(QString::number(UIFontSize));
        cbFontSize->SetItemIndex(size >= 0 ? int(size) : 0);
        QStringList colors;
        for (TColor color : FontColors())
            colors << ColorText(color);
        cbFontColor->SetItems(colors);
        // A failure above leaves the flag set: the picker then ignores the user's changes.
        FIsLoadingData = false;
    });
}

void TfrmSelFont::SetSelectedFont(const TUIFont &AFont)
{
    FIsLoadingData = true;
    FSelectedFont = AFont;
    cbFontName->SetText(AFont.Name);
    // A size outside the list still shows as it is.
    cbFontSize->SetText(QString::number(std::abs(AFont.Size)));
    cbFontColor->SetText(ColorText(AFont.Color));
    if (AFont.Style & fsBold)
        btnFontStyle_B->SetDown(true);
    if (AFont.Style & fsItalic)
        btnFontStyle_I->SetDown(true);
    if (AFont.Style & fsUnderline)
        btnFontStyle_U->SetDown(true);
    cbFontColor->update();
    FIsLoadingData = false;
}

void TfrmSelFont::WriteToSelectedFont()
{
    FSelectedFont.Name = cbFontName->Text();
    FSelectedFont.Size = cbFontSize->Text().toInt();
    FSelectedFont.Color = ColorOfText(cbFontColor->Text());
    FSelectedFont.Style = 0;
    if (btnFontStyle_B->Down())
        FSelectedFont.Style |= fsBold;
    if (btnFontStyle_I->Down())
        FSelectedFont.Style |= fsItalic;
    if (btnFontStyle_U->Down())
        FSelectedFont.Style |= fsUnderline;
}

void TfrmSelFont::ControlChanged()
{
    if (FIsLoadingData)
        return;
    kLog.Guard("ControlChanged", [&] {
        WriteToSelectedFont();
        if (OnChange)
            OnChange(this);
    });
}

void TfrmSelFont::WillClose()
{
    TRySkinPopupForm::WillClose();
    if (FIsLoadingData)
        return;
    kLog.Guard("WillClose", [&] {
        WriteToSelectedFont();
        if (OnChange)
            OnChange(this);
    });
}
