#include "UI/Edit.h"

#include "UI/BaseSkinForm.h"
#include "UI/ControlsCommon.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

#include <algorithm>

namespace {

// The edits' font: the interface family at 9 points (12 pixels).
constexpr int EditFontPixels = 12;

QFont EditFont()
{
    QFont font(UIFontName);
    font.setPixelSize(EditFontPixels);
    return font;
}

// Stores changed colour properties and repaints; the frame itself does not use them.
template <typename TControl>
void SetColour(TControl *AControl, TEditColours &AField, const TEditColours &AValue)
{
    if (AField == AValue)
        return;
    AField = AValue;
    AControl->update();
}

// The single-line field follows the window surface as the combo box's field does: white on
// a light skin, a lifted surface with light text on a dark one.
bool DarkSurface()
{
    const QColor surface = SkinWindowSurface();
    return surface.isValid() && qGray(surface.rgb()) < 128;
}

// A field that cannot be typed into (read-only or disabled) looks it: grey on a light skin,
// flat with the surface on a dark one, where an editable field stands out lighter. A field
// that must be filled is tinted while it can be typed into.
QColor FieldColour(bool AEditable = true, bool ARequired = false)
{
    const bool dark = DarkSurface();
    if (AEditable && ARequired)
        return PaletteFor(dark).FieldRequired;
    if (dark)
        return AEditable ? SkinWindowSurface().lighter(125) : SkinWindowSurface();
    return AEditable ? LightPalette().Paper : LightPalette().FieldReadonly;
}

// The texts of a field: the standard ones on a light skin, the dark palette's on a dark one;
// AField is the field's own fill (transparent where the control paints it itself).
void ApplyFieldColours(QWidget *AControl, const QColor &AField)
{
    QPalette palette = AControl->palette();
    palette.setColor(QPalette::Base, AField);
    const QPalette standard = QGuiApplication::palette();
    const bool dark = DarkSurface();
    palette.setColor(QPalette::Text, dark ? DarkPalette().Text : standard.color(QPalette::Text));
    palette.setColor(QPalette::Disabled, QPalette::Text,
                     dark ? DarkPalette().InputHint
                          : standard.color(QPalette::Disabled, QPalette::Text));
    palette.setColor(QPalette::PlaceholderText, PaletteFor(dark).InputHint);
    // The field's scroll bars (which take the field's palette) are of the surface's kind:
    // no light bar in a dark field.
    const QColor surface = dark ? SkinWindowSurface() : standard.color(QPalette::Window);
    palette.setColor(QPalette::Window, surface);
    palette.setColor(QPalette::Button,
                     dark ? surface.lighter(160) : standard.color(QPalette::Button));
    AControl->setPalette(palette);
}

// Every framed control: the native frame off, the field in the skin's field colour, no
// automatic fill behind the frame's open corners.
void PrepareFramed(QWidget *AControl)
{
    AControl->setFont(EditFont());
    AControl->setAttribute(Qt::WA_Hover, false);
    ApplyFieldColours(AControl, FieldColour());
}

// APath in at most AWidth pixels of AMetrics: whole when it fits; else its folders shortened
// in the middle with the file name kept whole; a path whose file name alone is too wide is
// shortened in its middle.
QString ElidedPath(const QString &APath, const QFontMetrics &AMetrics, int AWidth)
{
    if (AMetrics.horizontalAdvance(APath) <= AWidth)
        return APath;
    // A path of this system: "\" is a character of the file's name, kept whole with it.
    const qsizetype cut = APath.lastIndexOf(u'/') + 1;
    const QString name = APath.mid(cut);
    const int room = AWidth - AMetrics.horizontalAdvance(name);
    if (cut == 0 || room <= AMetrics.horizontalAdvance(QStringLiteral("\u2026")))
        return AMetrics.elidedText(APath, Qt::ElideMiddle, AWidth);
    return AMetrics.elidedText(APath.left(cut), Qt::ElideMiddle, room) + name;
}

} // namespace

TEditFrameLook EditFrameLook(bool AEnabled, bool AHovered, bool AFocused, bool AReadOnly)
{
    if (!AEnabled)
        return eflDisabled;
    return (AHovered || AFocused) && !AReadOnly ? eflActive : eflPlain;
}

void DrawEditFrame(QPainter &APainter, QSize ASize, TEditFrameLook ALook, bool AFillField)
{
    const int W = ASize.width(), H = ASize.height();
    const QRect inner(1, 1, W - 2, H - 2);
    // The frame at rest is a whole line in a grey that stands out from the surface; it
    // lights in the theme colour (the dark palette's accent on a dark skin, where the faded
    // theme colour would sink into the surface).
    const bool dark = DarkSurface();
    const QColor theme = dark ? DarkPalette().Accent : ControlThemeColor();
    const auto withAlpha = [](QColor AColour, int AAlpha) {
        AColour.setAlpha(AAlpha);
        return AColour;
    };
    APainter.save();
    APainter.setRenderHint(QPainter::Antialiasing, false);
    if (AFillField)
        APainter.fillRect(QRect(2, 2, W - 4, H - 4), LightPalette().Paper);
    switch (ALook) {
    case eflDisabled:
        TSkinHelper::GradientFrameRect(
            APainter, inner, withAlpha(TSkinHelper::ToQColor(DisabledTextColor), 120), 60, true);
        break;
    case eflPlain:
        // A field at rest is framed whole in a neutral grey that stands out from the window
        // (3:1) on every skin: the accent is kept for a hot or focused field.
        TSkinHelper::GradientFrameRect(APainter, inner, PaletteFor(dark).EditBorder, 255, true);
        break;
    case eflActive:
        // The outer line leaves its corners open, which rounds the frame.
        APainter.fillRect(QRect(1, 0, W - 2, 1), withAlpha(theme, 200));
        APainter.fillRect(QRect(0, 1, 1, H - 2), withAlpha(theme, 200));
        APainter.fillRect(QRect(W - 1, 1, 1, H - 2), withAlpha(theme, 200));
        APainter.fillRect(QRect(1, H - 1, W - 2, 1), withAlpha(theme, 200));
        TSkinHelper::GradientFrameRect(APainter, inner, withAlpha(theme, dark ? 255 : 80),
                                       dark ? 255 : 60, true);
        break;
    }
    APainter.restore();
}

bool TEditFrameTracker::Track(const QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::Enter:
        IsMouseEnter = true;
        return true;
    case QEvent::Leave:
        IsMouseEnter = false;
        return true;
    case QEvent::FocusIn:
        Focused = true;
        return true;
    case QEvent::FocusOut:
        Focused = false;
        return true;
    case QEvent::EnabledChange:
    case QEvent::ReadOnlyChange:
        return true;
    default:
        return false;
    }
}

// ---- TRyEdit ----------------------------------------------------------------------------

TRyEdit::TRyEdit(QWidget *AParent) : QLineEdit(AParent)
{
    PrepareFramed(this);
    setFrame(false);
    resize(width(), 22);
    ApplyLook();
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (FElidePath)
            setToolTip(text());
    });
}

void TRyEdit::SetColours(const TEditColours &AValue)
{
    SetColour(this, FColours, AValue);
}

void TRyEdit::SetBorderEanbled(bool AValue)
{
    if (FBorderEanbled == AValue)
        return;
    FBorderEanbled = AValue;
    ApplyLook();
}

void TRyEdit::SetTransparent(bool AValue)
{
    if (FTransparent == AValue)
        return;
    FTransparent = AValue;
    ApplyLook();
}

void TRyEdit::SetRequired(bool AValue)
{
    if (FRequired == AValue)
        return;
    FRequired = AValue;
    update();
}

void TRyEdit::SetInputHint(const QString &AValue)
{
    if (FInputHint == AValue)
        return;
    FInputHint = AValue;
    // What the prompt asks for is what assistive technology should say about the field.
    setAccessibleDescription(AValue);
    update();
}

void TRyEdit::ApplyLook()
{
    // The frame takes 4 pixels left and right and 3 above and below; the native edit adds 2
    // of its own at the sides. A path, shortened to the field's width, keeps a little more
    // room from the frame on both sides.
    const int side = FElidePath ? 4 : 2;
    if (HasFrame())
        setTextMargins(side, 2, side, 2);
    else
        setTextMargins(0, 0, 0, 0);
    // The field is ours (white inside the frame, nothing when transparent): the native edit
    // paints no background of its own.
    ApplyFieldColours(this, Qt::transparent);
    update();
}

TEditFrameLook TRyEdit::FrameLook() const
{
    return EditFrameLook(isEnabled(), FTracker.IsMouseEnter, FTracker.Focused, isReadOnly());
}

void TRyEdit::paintEvent(QPaintEvent *AEvent)
{
    if (!FTransparent) {
        QPainter painter(this);
        if (FBorderEanbled) {
            painter.fillRect(rect().adjusted(2, 2, -2, -2), FieldColour(Editable(), FRequired));
            DrawEditFrame(painter, size(), FrameLook(), false);
        } else {
            painter.fillRect(rect(), FieldColour(Editable(), FRequired));
        }
    }
    const QString shown = DisplayedText();
    if (shown != text()) {
        // The shortened path where the native edit would draw the text.
        QPainter painter(this);
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
        painter.drawText(TextField(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shown);
        return;
    }
    QLineEdit::paintEvent(AEvent);
    if (!FTracker.Focused && text().isEmpty() && !FInputHint.isEmpty()) {
        QPainter painter(this);
        DrawInputHint(painter);
    }
}

QRect TRyEdit::TextField() const
{
    return contentsRect().marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
}

void TRyEdit::SetElidePath(bool AValue)
{
    if (FElidePath == AValue)
        return;
    FElidePath = AValue;
    setToolTip(FElidePath ? text() : QString());
    ApplyLook();
}

QString TRyEdit::DisplayedText() const
{
    // With the focus the native edit shows the whole path, to select and scroll through.
    if (!FElidePath || FTracker.Focused)
        return text();
    return ElidedPath(text(), fontMetrics(), TextField().width());
}

void TRyEdit::DrawInputHint(QPainter &APainter)
{
    // Where the text would start, in the edit's font, in the hint's grey: an owner that sets
    // the text colour for its surface leaves the hint a hint.
    const QRect field = TextField();
    QFont hintFont = font();
    hintFont.setBold(false);
    APainter.setFont(hintFont);
    APainter.setPen(palette().color(QPalette::PlaceholderText));
    APainter.drawText(field, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FInputHint);
}

bool TRyEdit::event(QEvent *AEvent)
{
    // The skin may have changed while the edit was hidden, or changes while it shows.
    if (AEvent->type() == QEvent::Show
        || AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME))
        ApplyLook();
    const bool handled = QLineEdit::event(AEvent);
    if (FTracker.Track(AEvent))
        update();
    return handled;
}

// ---- TRyMemo ----------------------------------------------------------------------------

TRyMemo::TRyMemo(QWidget *AParent) : QPlainTextEdit(AParent)
{
    PrepareFramed(this);
    setFrameShape(QFrame::NoFrame);
    setViewportMargins(2, 2, 2, 2);
    // Lines wrap at the edge: no sideways scrolling.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A field of a form: Tab goes on to the next field, as in every box of the window.
    setTabChangesFocus(true);
}

void TRyMemo::SetColours(const TEditColours &AValue)
{
    SetColour(this, FColours, AValue);
}

void TRyMemo::SetBorderEanbled(bool AValue)
{
    if (FBorderEanbled == AValue)
        return;
    FBorderEanbled = AValue;
    const int margin = AValue ? 2 : 0;
    setViewportMargins(margin, margin, margin, margin);
    update();
}

TEditFrameLook TRyMemo::FrameLook() const
{
    return EditFrameLook(isEnabled(), FTracker.IsMouseEnter, FTracker.Focused, isReadOnly());
}

bool TRyMemo::event(QEvent *AEvent)
{
    // The field follows the skin, which may have changed while the memo was hidden or since
    // it was last painted, and whether it can be typed into.
    const QEvent::Type type = AEvent->type();
    if (type == QEvent::Show || type == QEvent::ReadOnlyChange || type == QEvent::EnabledChange
        || (type == QEvent::Paint
            && palette().color(QPalette::Base) != FieldColour(isEnabled() && !isReadOnly())))
        ApplyFieldColours(this, FieldColour(isEnabled() && !isReadOnly()));
    // The memo's own face is the ring round its text area.
    if (type == QEvent::Paint) {
        if (FBorderEanbled) {
            QPainter painter(this);
            DrawEditFrame(painter, size(), FrameLook(), false);
        }
        return true;
    }
    if (FTracker.Track(AEvent))
        update();
    return QPlainTextEdit::event(AEvent);
}

// ---- TRyHotKey --------------------------------------------------------------------------

namespace {

// The empty field's hint, in the interface's language rather than Qt's English one.
QString HotKeyHint()
{
    return QCoreApplication::translate("TRyHotKey", "请按下快捷键");
}

} // namespace

TRyHotKey::TRyHotKey(QWidget *AParent) : QKeySequenceEdit(AParent)
{
    PrepareFramed(this);
    FField = findChild<QLineEdit *>();
    if (FField) {
        FField->setFrame(false);
        FField->setFont(EditFont());
        FField->setPlaceholderText(HotKeyHint());
        ApplyFieldColours(FField, FieldColour());
    }
    if (layout())
        layout()->setContentsMargins(2, 2, 2, 2);
    resize(width(), 22);
}

void TRyHotKey::SetColours(const TEditColours &AValue)
{
    SetColour(this, FColours, AValue);
}

void TRyHotKey::SetBorderEanbled(bool AValue)
{
    if (FBorderEanbled == AValue)
        return;
    FBorderEanbled = AValue;
    update();
}

QKeyCombination TRyHotKey::HotKey() const
{
    return keySequence().isEmpty() ? QKeyCombination() : keySequence()[0];
}

void TRyHotKey::SetHotKey(QKeyCombination AValue)
{
    setKeySequence(AValue.toCombined() ? QKeySequence(AValue) : QKeySequence());
}

void TRyHotKey::keyPressEvent(QKeyEvent *AEvent)
{
    // A hot key is one combination: a key typed after one replaces it.
    const int key = AEvent->key();
    const bool modifier = key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt
                          || key == Qt::Key_Meta || key == Qt::Key_AltGr || key == Qt::Key_unknown;
    // A global hot key without Ctrl, Alt or the logo key would take that key from every
    // program (a bare Esc would no longer close any window): such a key is not recorded, and
    // Esc goes on to the window, which closes as it would anywhere else. Function keys may
    // stand alone.
    const bool held = AEvent->modifiers()
                      & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool functionKey = key >= Qt::Key_F1 && key <= Qt::Key_F35;
    if (!modifier && !held && !functionKey) {
        AEvent->ignore();
        return;
    }
    if (!modifier && !keySequence().isEmpty())
        clear();
    QKeySequenceEdit::keyPressEvent(AEvent);
}

TEditFrameLook TRyHotKey::FrameLook() const
{
    return EditFrameLook(isEnabled(), FTracker.IsMouseEnter, FTracker.Focused, false);
}

void TRyHotKey::paintEvent(QPaintEvent *)
{
    if (!FBorderEanbled)
        return;
    QPainter painter(this);
    DrawEditFrame(painter, size(), FrameLook(), false);
}

bool TRyHotKey::event(QEvent *AEvent)
{
    if (AEvent->type() == QEvent::Show
        || AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)) {
        ApplyFieldColours(this, FieldColour());
        if (FField)
            ApplyFieldColours(FField, FieldColour());
    }
    if (AEvent->type() == QEvent::KeyPress) {
        // Tab leaves the field as everywhere else, so that no keyboard user is caught in it;
        // a hot key with Tab takes a modifier besides Shift.
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        const bool plainTab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
                              && (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
        if (plainTab) {
            focusNextPrevChild(key->key() == Qt::Key_Tab);
            return true;
        }
    }
    if (FTracker.Track(AEvent))
        update();
    const bool handled = QKeySequenceEdit::event(AEvent);
    // The base puts its own English hint back whenever it resets its state.
    if (FField && FField->placeholderText() != HotKeyHint())
        FField->setPlaceholderText(HotKeyHint());
    return handled;
}
