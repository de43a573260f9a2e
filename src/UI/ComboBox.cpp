#include "UI/ComboBox.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

const TLogScope ComboBoxLog{LogUIException, "UI.bpl", "RyUI_Edits", ""};

bool IsDarkColour(const QColor &AColour)
{
    return AColour.isValid() && qGray(AColour.rgb()) < 128;
}

// A screen reader meets the box as a combo box whose value is its text, also when the box
// draws the text itself.
class TComboBoxAccessible : public QAccessibleWidget {
public:
    explicit TComboBoxAccessible(TRyComboBox *ABox)
        : QAccessibleWidget(ABox, QAccessible::ComboBox)
    {
    }
    QString text(QAccessible::Text AText) const override
    {
        if (AText == QAccessible::Value)
            return static_cast<TRyComboBox *>(widget())->Text();
        return QAccessibleWidget::text(AText);
    }
};

QAccessibleInterface *ComboBoxAccessibleFactory(const QString &, QObject *AObject)
{
    if (auto *box = qobject_cast<TRyComboBox *>(AObject))
        return new TComboBoxAccessible(box);
    return nullptr;
}

// The fill of a box that takes no choice now (greyed, or held while its window waits): that
// of a field that takes no typing, so that it rests with the window's other fields.
QColor RestingField(const QColor &AField)
{
    return IsDarkColour(AField) ? SkinWindowSurface() : LightPalette().FieldReadonly;
}

} // namespace

void TComboBoxSkin::Load(const QString &AStyleName)
{
    *this = TComboBoxSkin();
    if (SkinManager) {
        const QString folder = QStringLiteral("ControlStyle\\ComboBox\\%1\\").arg(AStyleName);
        Normal = SkinManager->GetStyleImageByName(folder + QStringLiteral("Normal.png"));
        Hover = SkinManager->GetStyleImageByName(folder + QStringLiteral("Hover.png"));
        Down = SkinManager->GetStyleImageByName(folder + QStringLiteral("Down.png"));
        Arrow = SkinManager->GetStyleImageByName(folder + QStringLiteral("Arrow.png"));
        // The arrow is drawn at twice its size: sharp on a 2x screen, smoothed down on 1x.
        Arrow.setDevicePixelRatio(2);
    }
    const TThemeItem *theme = SkinManager ? SkinManager->CurrentTheme() : nullptr;
    Accent = theme ? TSkinHelper::ToQColor(theme->Color()) : LightPalette().Accent;
    // The field follows the window surface as the popup list does, so that box and list
    // match; a theme colour too dark to be seen on a dark field gives way to the accent.
    const QColor surface = SkinWindowSurface();
    const bool dark = IsDarkColour(surface);
    const TPalette &palette = PaletteFor(dark);
    Field = dark ? surface.lighter(125) : palette.Paper;
    Text = palette.Text;
    DisabledText = palette.TextDisabled;
    Hint = palette.InputHint;
    if (dark && IsDarkColour(Accent))
        Accent = palette.Accent;
    Accent.setAlpha(255);
    // A light colour of one's own would leave a hot box's frame unseen on a light window.
    constexpr double FrameContrast = 3.0;
    if (surface.isValid() && ContrastRatio(Accent, surface) < FrameContrast)
        Accent = palette.Accent;
}

// ---- TRyComboBoxEdit ----------------------------------------------------------------------

TRyComboBoxEdit::TRyComboBoxEdit(TRyComboBox *AComboBox)
    : QLineEdit(AComboBox), FComboBox(AComboBox)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QLineEdit::textChanged, FComboBox, [this] { FComboBox->DoChange(); });
}

void TRyComboBoxEdit::enterEvent(QEnterEvent *AEvent)
{
    FIsMouseEnter = true;
    FComboBox->update();
    QLineEdit::enterEvent(AEvent);
}

void TRyComboBoxEdit::leaveEvent(QEvent *AEvent)
{
    QLineEdit::leaveEvent(AEvent);
    FIsMouseEnter = false;
    const QPoint at = FComboBox->mapFromGlobal(QCursor::pos());
    FComboBox->FButtonIsHover = FComboBox->HitButton(at.x(), at.y());
    FComboBox->update();
}

void TRyComboBoxEdit::focusInEvent(QFocusEvent *AEvent)
{
    QLineEdit::focusInEvent(AEvent);
    FComboBox->update();
}

void TRyComboBoxEdit::focusOutEvent(QFocusEvent *AEvent)
{
    QLineEdit::focusOutEvent(AEvent);
    // The list goes with the focus, unless the focus only moved back to the box.
    if (AEvent->reason() != Qt::PopupFocusReason && !FComboBox->hasFocus())
        FComboBox->CloseInnerPopupList();
    FComboBox->update();
}

void TRyComboBoxEdit::keyPressEvent(QKeyEvent *AEvent)
{
    if (!FComboBox->HandleKey(AEvent))
        QLineEdit::keyPressEvent(AEvent);
}

// ---- TRyComboBox --------------------------------------------------------------------------

TRyComboBox::TRyComboBox(QWidget *AParent)
    : TRyCustomControl(AParent), FBorderColor(LightPalette().EditBorder),
      FBorderActiveColor(LightPalette().EditBorderActive),
      FHighLightColor(LightPalette().EditHighlight)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ComboBoxAccessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("下拉框"));
    setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
    resize(160, 22);
    FEdit = new TRyComboBoxEdit(this);
    FEdit->setFont(font());
    FEdit->setAccessibleName(accessibleName());
    PlaceEdit();
    LoadResources();
    if (SkinManager)
        SkinManager->RegisterSkinListener(this);
}

TRyComboBox::~TRyComboBox()
{
    if (SkinManager)
        SkinManager->UnRegisterSkinListener(this);
    // The list must not call back into a box that is going.
    if (FInnerPopupList) {
        FInnerPopupList->disconnect(this);
        FreePopupForm(FInnerPopupList);
    }
}

void TRyComboBox::LoadResources()
{
    ComboBoxLog.Guard("TRyComboBox.LoadResources", [this] {
        FSkin.Load(FStyleName);
        QPalette palette = FEdit->palette();
        palette.setColor(QPalette::Base, FSkin.Field);
        palette.setColor(QPalette::Text, FSkin.Text);
        palette.setColor(QPalette::PlaceholderText, FSkin.Hint);
        palette.setColor(QPalette::Disabled, QPalette::Text, FSkin.DisabledText);
        palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, FSkin.DisabledText);
        // The selection's plate is the theme colour, deepened until its white letters read:
        // the dark style's lighter accent would leave them at about 3:1.
        constexpr double SelectionContrast = 4.5;
        const QColor onPlate = LightPalette().TextOnAccent;
        palette.setColor(QPalette::Highlight,
                         PlateFor(onPlate, FSkin.Accent, SelectionContrast));
        palette.setColor(QPalette::HighlightedText, onPlate);
        FEdit->setPalette(palette);
        update();
    });
}

void TRyComboBox::SetStyleName(const QString &AValue)
{
    if (FStyleName == AValue)
        return;
    FStyleName = AValue;
    LoadResources();
}

void TRyComboBox::SetBorderActiveColor(const QColor &AValue)
{
    FBorderActiveColor = AValue;
    update();
}

void TRyComboBox::SetHighLightColor(const QColor &AValue)
{
    FHighLightColor = AValue;
    update();
}

void TRyComboBox::SetBorderEanbled(bool AValue)
{
    if (FBorderEanbled == AValue)
        return;
    FBorderEanbled = AValue;
    FEditMargins = AValue ? QMargins(2, 2, 24, 2) : QMargins(0, 0, 22, 0);
    PlaceEdit();
    update();
}

void TRyComboBox::PlaceEdit()
{
    // The edit keeps its distance to every side of the box as the box resizes.
    FEdit->setGeometry(rect().marginsRemoved(FEditMargins));
}

QString TRyComboBox::InputHint() const
{
    return FEdit->placeholderText();
}

void TRyComboBox::SetInputHint(const QString &AValue)
{
    FEdit->setPlaceholderText(AValue);
}

void TRyComboBox::SetEditMode(bool AValue)
{
    FEditMode = AValue;
    FEdit->setVisible(AValue);
    // Out of edit mode the box itself is the text: it keeps the focus.
    if (!AValue && FEdit->hasFocus())
        setFocus(Qt::OtherFocusReason);
    update();
}

void TRyComboBox::SetItems(const QStringList &AValue)
{
    FItems = AValue;
    SetItemIndex(FItemIndex);
}

QString TRyComboBox::Text() const
{
    return FEdit->text();
}

void TRyComboBox::SetText(const QString &AValue)
{
    // The index first, so that a Change handler reads the index of the new text.
    FItemIndex = -1;
    for (int i = 0; i < FItems.size() && FItemIndex < 0; ++i)
        if (FItems.at(i).compare(AValue, Qt::CaseInsensitive) == 0)
            FItemIndex = i;
    FEdit->setText(AValue);
    FEdit->setCursorPosition(0);
    if (!FEditMode)
        update();
}

void TRyComboBox::SetItemIndex(int AValue)
{
    if (AValue < 0 || AValue >= FItems.size()) {
        FItemIndex = -1;
        FEdit->setText(QString());
    } else {
        FItemIndex = AValue;
        if (FEdit->text() == FItems.at(AValue))
            DoChange();
        else
            FEdit->setText(FItems.at(AValue));
        FEdit->setCursorPosition(0);
    }
    if (!FEditMode)
        update();
}

void TRyComboBox::SetOuterPopupList(QObject *AValue)
{
    if (FOuterPopupList == AValue)
        return;
    FOuterPopupList = AValue;
    update();
}

void TRyComboBox::SetOnCustomDrawText(TCustomDrawTextEvent AEvent)
{
    FOnCustomDrawText = std::move(AEvent);
    update();
}

void TRyComboBox::DoChange()
{
    Q_EMIT Change();
}

QRect TRyComboBox::ButtonRect() const
{
    return QRect(width() - 24, 2, 22, height() - 4);
}

bool TRyComboBox::HitButton(int AX, int AY) const
{
    return ButtonRect().contains(AX, AY);
}

bool TRyComboBox::IsActive() const
{
    return isEnabled()
           && (IsMouseEnter() || FEdit->IsMouseEnter() || hasFocus() || FEdit->hasFocus());
}

void TRyComboBox::CustomPaint(QPainter &APainter, const QRect &)
{
    const int CW = width(), CH = height();
    APainter.fillRect(QRect(2, 2, CW - 4, CH - 4),
                      isEnabled() ? FSkin.Field : RestingField(FSkin.Field));
    if (!FEditMode) {
        const QRect textRect(2, 2, CW - 26, CH - 4);
        if (FOnCustomDrawText) {
            FOnCustomDrawText(this, APainter, textRect);
        } else {
            APainter.save();
            APainter.setFont(font());
            APainter.setPen(isEnabled() ? FSkin.Text : FSkin.DisabledText);
            const QRect inner = textRect.adjusted(2, 0, -2, 0);
            APainter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                              fontMetrics().elidedText(Text(), Qt::ElideRight, inner.width()));
            APainter.restore();
        }
    }
    const QRect B = ButtonRect();
    const bool pressed = FButtonIsDown || IsOpen();
    if (isEnabled() && (pressed || FButtonIsHover)) {
        // The button's plate: the theme colour under the style's translucent face.
        QColor plate = FSkin.Accent;
        plate.setAlpha(pressed ? 60 : 30);
        APainter.fillRect(B, plate);
        TSkinHelper::DrawButton(APainter, pressed ? FSkin.Down : FSkin.Hover, B, 2);
    }
    if (!FSkin.Arrow.isNull()) {
        const int shift = (FButtonIsDown || FInnerPopupList) ? 1 : 0;
        const QSize size = FSkin.Arrow.deviceIndependentSize().toSize();
        // Centred on the button, one pixel further right and down while pressed.
        const QPoint at(B.left() + (B.width() - size.width()) / 2 + shift,
                        B.top() + (B.height() - size.height()) / 2 + shift);
        APainter.save();
        APainter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!isEnabled())
            APainter.setOpacity(0.45);
        APainter.drawImage(QRect(at, size), FSkin.Arrow);
        APainter.restore();
    }
    if (!FBorderEanbled)
        return;
    const QRect frame(1, 1, CW - 2, CH - 2);
    if (!isEnabled()) {
        TSkinHelper::GradientFrameRect(APainter, frame, WithAlpha(LightPalette().Disabled, 120),
                                       60, true);
    } else if (IsActive()) {
        QColor outline = FSkin.Accent;
        if (!FEdit->isReadOnly()) {
            outline.setAlpha(200);
            APainter.save();
            APainter.setRenderHint(QPainter::Antialiasing, false);
            APainter.fillRect(QRect(1, 0, CW - 2, 1), outline);
            APainter.fillRect(QRect(0, 1, 1, CH - 2), outline);
            APainter.fillRect(QRect(CW - 1, 1, 1, CH - 2), outline);
            APainter.fillRect(QRect(1, CH - 1, CW - 2, 1), outline);
            APainter.restore();
        }
        outline.setAlpha(80);
        TSkinHelper::GradientFrameRect(APainter, frame, outline, 60, true);
    } else {
        // At rest the neutral frame every field has: the accent is kept for a hot or
        // focused box.
        TSkinHelper::GradientFrameRect(
            APainter, frame, PaletteFor(IsDarkColour(FSkin.Field)).EditBorder, 255, true);
    }
}

void TRyComboBox::DoMouseEnterEx()
{
    const QPoint at = mapFromGlobal(QCursor::pos());
    FButtonIsHover = HitButton(at.x(), at.y());
    update();
}

void TRyComboBox::DoMouseLeaveEx()
{
    FButtonIsHover = false;
    update();
}

void TRyComboBox::mouseMoveEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mouseMoveEvent(AEvent);
    const QPoint at = AEvent->position().toPoint();
    const bool hover = HitButton(at.x(), at.y());
    if (hover != FButtonIsHover) {
        FButtonIsHover = hover;
        update();
    }
}

void TRyComboBox::mousePressEvent(QMouseEvent *AEvent)
{
    TRyCustomControl::mousePressEvent(AEvent);
    if (AEvent->button() != Qt::LeftButton)
        return;
    if ((focusPolicy() & Qt::ClickFocus) && !hasFocus() && !FEdit->hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint at = AEvent->position().toPoint();
    FPressOnButton = HitButton(at.x(), at.y());
    FButtonIsDown = FPressOnButton;
    update();
}

void TRyComboBox::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool wasDown = IsMouseDown();
    TRyCustomControl::mouseReleaseEvent(AEvent);
    FButtonIsDown = false;
    update();
    if (AEvent->button() != Qt::LeftButton || !wasDown
        || !rect().contains(AEvent->position().toPoint()))
        return;
    // A click: the box's own first, then the list, out of edit mode from anywhere on the
    // box and in edit mode only from its button.
    Q_EMIT Clicked();
    const QPoint at = AEvent->position().toPoint();
    if (!FEditMode || HitButton(at.x(), at.y()))
        OnButtonClick();
}

bool TRyComboBox::HandleKey(QKeyEvent *AEvent)
{
    const bool alt = AEvent->modifiers() & Qt::AltModifier;
    if (AEvent->key() == Qt::Key_F4 || (alt && AEvent->key() == Qt::Key_Down)) {
        OnButtonClick();
        return true;
    }
    if (alt || IsOpen())
        return false;
    if (AEvent->key() == Qt::Key_Up && FItemIndex > 0) {
        SetItemIndex(FItemIndex - 1);
        return true;
    }
    if (AEvent->key() == Qt::Key_Down && FItemIndex + 1 < FItems.size()) {
        SetItemIndex(FItemIndex + 1);
        return true;
    }
    return AEvent->key() == Qt::Key_Up || AEvent->key() == Qt::Key_Down;
}

void TRyComboBox::keyPressEvent(QKeyEvent *AEvent)
{
    if (!HandleKey(AEvent))
        TRyCustomControl::keyPressEvent(AEvent);
}

void TRyComboBox::focusInEvent(QFocusEvent *AEvent)
{
    TRyCustomControl::focusInEvent(AEvent);
    if (FEditMode)
        FEdit->setFocus(AEvent->reason());
    update();
}

void TRyComboBox::focusOutEvent(QFocusEvent *AEvent)
{
    TRyCustomControl::focusOutEvent(AEvent);
    if (!FEdit->hasFocus())
        CloseInnerPopupList();
    update();
}

void TRyComboBox::resizeEvent(QResizeEvent *AEvent)
{
    TRyCustomControl::resizeEvent(AEvent);
    PlaceEdit();
}

void TRyComboBox::changeEvent(QEvent *AEvent)
{
    TRyCustomControl::changeEvent(AEvent);
    if (FEdit && AEvent->type() == QEvent::FontChange)
        FEdit->setFont(font());
    if (AEvent->type() == QEvent::EnabledChange && !isEnabled())
        CloseInnerPopupList();
}

bool TRyComboBox::event(QEvent *AEvent)
{
    if (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)
        || AEvent->type() == SkinChangeEventType(WM_CHANGESKINCOLOR)) {
        LoadResources();
        return true;
    }
    return TRyCustomControl::event(AEvent);
}

void TRyComboBox::CloseInnerPopupList()
{
    ComboBoxLog.Guard("TRyComboBox.CloseInnerPopupList", [this] {
        if (!FInnerPopupList)
            return;
        TfrmPopupList *list = FInnerPopupList;
        FInnerPopupList = nullptr;
        list->disconnect(this);
        FreePopupForm(list);
        update();
    });
}

void TRyComboBox::OnButtonClick()
{
    ComboBoxLog.Guard("TRyComboBox.OnButtonClick", [this] {
        if (FOnDropDown) {
            FOnDropDown(this);
            return;
        }
        CloseInnerPopupList();
        auto *list = new TfrmPopupList;
        list->SetOnCustomDrawItem(FOnCustomDrawItem);
        list->SetCombobox(this, FItems, FDropDownCount, FItemIndex);
        connect(list, &TfrmPopupList::SelectedItem, this, &TRyComboBox::OnPopupListSelectedItem);
        connect(list, &TRyBasePopupForm::PopupClosed, this, &TRyComboBox::OnPopupListDestroy);
        FInnerPopupList = list;
        list->DropDown(QRect(mapToGlobal(QPoint(0, 0)), size()));
        update();
    });
}

void TRyComboBox::OnPopupListSelectedItem(int AItemIndex)
{
    ComboBoxLog.Guard("TRyComboBox.OnPopupListSelectedItem", [&] {
        int index = AItemIndex;
        if (FOnSelectedItem)
            FOnSelectedItem(sender(), index);
        SetItemIndex(index);
    });
}

void TRyComboBox::OnPopupListDestroy()
{
    FInnerPopupList = nullptr;
    FButtonIsDown = false;
    update();
}
