#include "UI/MessageBox.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <QTextLayout>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

const TLogScope MessageBoxLog{LogUIException, "UI.bpl", "RyUI_MessageBox", ""};

constexpr int ButtonWidth = 70;
constexpr int ButtonHeight = 22;

} // namespace

QImage GetImageFormResource(const QString &AName, qreal ADevicePixelRatio)
{
    if (!ResourceManager)
        return QImage();
    return MessageBoxLog.Guard("GetImageFormResource", QImage(), [&] {
        return ResourceManager->GetImageByName(AName, ADevicePixelRatio);
    });
}

// ---- TRyBoxForm -------------------------------------------------------------------------

TRyBoxForm::TRyBoxForm(QWidget *AParent) : TRyToolForm(AParent)
{
    SetBorderStyle(bsSingle);
    ResetBorderIcons(biSystemMenu);
    EnableTopMost();
}

void TRyBoxForm::CentreOnScreen()
{
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

TRyButton *TRyBoxForm::AddButton(const QString &ACaption, int AX, int AY, int AResult)
{
    auto *button = new TRyButton(this);
    button->SetCaption(ACaption);
    button->setGeometry(AX, AY, ButtonWidth, ButtonHeight);
    connect(button, &TRyButton::clicked, this, [this, AResult] { SetModalResult(AResult); });
    return button;
}

TRyLabel *TRyBoxForm::AddLabel(const QString &ACaption, int AX, int AY)
{
    auto *label = new TRyLabel(this);
    label->move(AX, AY);
    label->SetCaption(ACaption);
    label->resize(label->AutoSizeExtent());
    if (!FLabel)
        FLabel = label;
    ColourLabels();
    return label;
}

void TRyBoxForm::ColourLabels()
{
    // Labels are transparent over the window's surface: black or white, whichever reads.
    const QColor surface = SkinWindowSurface();
    const TColor colour = TSkinHelper::GetBestTextColor(surface.isValid() ? surface : Color());
    for (TRyLabel *label : findChildren<TRyLabel *>(Qt::FindDirectChildrenOnly)) {
        TUIFont font = label->Font();
        font.Color = colour;
        label->SetFont(font);
    }
}

void TRyBoxForm::ChangeSkinTheme()
{
    TRyToolForm::ChangeSkinTheme();
    ColourLabels();
}

void TRyBoxForm::keyPressEvent(QKeyEvent *AEvent)
{
    // A focused button takes Enter itself; elsewhere Enter means the default button.
    const bool plain = (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    TRyButton *button = DefaultButton();
    if (plain && (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) && button
        && button->isEnabled()) {
        button->Click();
        return;
    }
    if (plain && AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    TRyToolForm::keyPressEvent(AEvent);
}

// ---- TfrmMessageBox ---------------------------------------------------------------------

TfrmMessageBox::TfrmMessageBox(QWidget *AParent) : TRyBoxForm(AParent)
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, {}));
}

QSize TfrmMessageBox::BoxSizeFor(QSize ATextSize, bool AWithImage)
{
    // A sentence of several lines still ends 12 pixels above the buttons.
    const int height = std::max(std::max(ATextSize.height(), MinTextHeight) + 90,
                                TextTop + ATextSize.height() + 12 + 32);
    return QSize(std::max(ATextSize.width(), MinTextWidth) + 80 + (AWithImage ? IconSize : 0),
                 height);
}

QStringList TfrmMessageBox::BreakSentence(const QString &AText, const QFont &AFont, int AMaxWidth)
{
    QStringList lines;
    QString text = AText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString &paragraph : text.split(u'\n')) {
        if (TSkinHelper::GetTextWidth(paragraph, AFont) <= AMaxWidth) {
            lines << paragraph;
            continue;
        }
        // Chinese breaks between any two characters, other scripts at word boundaries.
        QTextLayout layout(paragraph, AFont);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The measure adds a pixel to the advance.
            line.setLineWidth(AMaxWidth - 1);
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

int TfrmMessageBox::MaxTextWidth(bool AWithImage) const
{
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return std::numeric_limits<int>::max();
    // The box keeps 20 pixels off either edge of the screen.
    return std::max(MinTextWidth,
                    where->availableGeometry().width() - 40 - 80 - (AWithImage ? IconSize : 0));
}

void TfrmMessageBox::Init(TRyMessageBoxType AType, TRyMessageBoxImage AImage, const QString &AText,
                          TRyMessageBoxDefault ADefault)
{
    FType = AType;
    FImage = AImage;
    FText = AText;
    // A sentence wider than the screen allows, or one with line breaks, takes several lines.
    const bool withImage = AImage != mbiNone;
    const QStringList lines = BreakSentence(AText, font(), MaxTextWidth(withImage));
    // Lines follow each other at the height of their labels.
    const int lineHeight = std::max(TSkinHelper::GetTextHeight(QStringLiteral(" "), font()),
                                    int(TRyLabel::MinAutoSize));
    QSize text(0, lines.size() > 1 ? int(lines.size()) * lineHeight
                                   : TSkinHelper::GetTextHeight(AText, font()));
    for (const QString &line : lines)
        text.setWidth(std::max(text.width(), TSkinHelper::GetTextWidth(line, font())));
    const QSize box = BoxSizeFor(text, withImage);
    resize(box);
    const int W = box.width(), H = box.height();

    const qreal ratio = devicePixelRatioF();
    FGPBitmap_OK = GetImageFormResource(QStringLiteral("MESSAGEBOX_OK"), ratio);
    FGPBitmap_Warning = GetImageFormResource(QStringLiteral("MESSAGEBOX_WARNING"), ratio);
    FGPBitmap_Question = GetImageFormResource(QStringLiteral("MESSAGEBOX_QUESTION"), ratio);
    FGPBitmap_Error = GetImageFormResource(QStringLiteral("MESSAGEBOX_ERROR"), ratio);

    FImageBox = new TRyImageBox(this);
    FImageBox->SetShowFrame(false);
    FImageBox->SetWhiteBackground(false);
    FImageBox->setGeometry(40, FTitleHeight + 30, IconSize, IconSize);
    FImageBox->setVisible(AImage != mbiNone);
    if (AImage == mbiWarning) {
        FImageBox->LoadFromGPImage(FGPBitmap_Warning);
        FImageBox->setAccessibleName(tr("警告"));
    } else if (AImage == mbiOK) {
        FImageBox->LoadFromGPImage(FGPBitmap_OK);
        FImageBox->setAccessibleName(tr("成功"));
    }

    // The sentence keeps 40 pixels to either side; the icon takes the first 40 and 6 more.
    const int left = withImage ? 40 + IconSize + 6 : 40;
    for (int i = 0; i < lines.size(); ++i)
        AddLabel(lines.at(i), left, TextTop + i * lineHeight);
    setAccessibleDescription(AText);

    const int top = H - 32;
    switch (AType) {
    case mbtOK:
        FButton1 = AddButton(tr("确定"), W - 80, top, mrOK);
        break;
    case mbtOKCancel:
        FButton1 = AddButton(tr("确定"), W - 155, top, mrOK);
        FButton2 = AddButton(tr("取消"), W - 80, top, mrCancel);
        break;
    case mbtYesNo:
        FButton1 = AddButton(tr("是"), W - 155, top, mrYes);
        FButton2 = AddButton(tr("否"), W - 80, top, mrNo);
        break;
    }
    FDefaultButton = ADefault == mbdSecond && FButton2 ? FButton2 : FButton1;
    FDefaultButton->setFocus();
    CentreOnScreen();
}

// ---- RyMessageBox -----------------------------------------------------------------------

static int ShowMessageBox(const QString &AText, const QColor &AColor, TRyMessageBoxType AType,
                          TRyMessageBoxImage AImage, TRyMessageBoxDefault ADefault,
                          const QString &APosition)
{
    try {
        TfrmMessageBox form;
        form.Init(AType, AImage, AText, ADefault);
        if (AColor.isValid())
            form.SetColor(AColor);
        return form.ShowModal();
    } catch (const std::exception &e) {
        MessageBoxLog.Log(e, QStringLiteral("RyMessageBox"), APosition);
        return mrNone;
    }
}

int RyMessageBox(const QString &AText, TRyMessageBoxType AType, TRyMessageBoxImage AImage,
                 TRyMessageBoxDefault ADefault)
{
    return ShowMessageBox(AText, QColor(), AType, AImage, ADefault, QStringLiteral("1"));
}

int RyMessageBox(const QString &AText, const QColor &AColor, TRyMessageBoxType AType,
                 TRyMessageBoxImage AImage)
{
    return ShowMessageBox(AText, AColor, AType, AImage, mbdFirst, QStringLiteral("2"));
}

bool CheckWritten(const TFileWrite &AWrite, const QString &AFailed)
{
    if (AWrite)
        return true;
    RyMessageBox(AWrite.Explained(AFailed), mbtOK, mbiWarning);
    return false;
}

bool CheckSettingsWritten(const TFileWrite &AWrite)
{
    return CheckWritten(AWrite, QCoreApplication::translate("TRyMessageBox", "设置未能保存！"));
}
