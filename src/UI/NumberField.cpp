#include "UI/NumberField.h"

#include "UI/MessageBox.h"
#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QValidator>

namespace {

// How long the note stays when nothing else takes it away.
constexpr int NoteMilliseconds = 4000;

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TNumberField", AText);
}

// Digits only, and no more than the largest number of the range has. A refusal here is what
// the field reports as a refused key or paste; the range itself is checked when the field is
// read, so that a number can be typed digit by digit.
class TNumberValidator : public QValidator {
public:
    TNumberValidator(const TNumberRange *ARange, QObject *AParent)
        : QValidator(AParent), FRange(ARange)
    {
    }
    State validate(QString &AInput, int &) const override
    {
        if (AInput.size() > FRange->MaxDigits())
            return Invalid;
        for (const QChar c : std::as_const(AInput)) {
            if (c < u'0' || c > u'9')
                return Invalid;
        }
        return Acceptable;
    }

private:
    const TNumberRange *FRange;
};

// The note under a field: the field's own sentence on the window's paper, framed in the
// colour of a refusal.
class TRefusalNote : public QWidget {
public:
    explicit TRefusalNote(QWidget *AParent) : QWidget(AParent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
    }
    void SetText(const QString &AText)
    {
        FText = AText;
        setAccessibleName(AText);
        const QFontMetrics metrics(font());
        resize(metrics.horizontalAdvance(FText) + 12, metrics.height() + 6);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const TPalette &palette = CurrentPalette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette.Danger);
        painter.setBrush(palette.Paper);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(palette.Text);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, FText);
    }

private:
    QString FText;
};

} // namespace

TNumberField::TNumberField(QLineEdit *AEdit, const QString &ACaption, const TNumberRange &ARange)
    : QObject(AEdit), FEdit(AEdit), FCaption(ACaption), FRange(ARange)
{
    setObjectName(QStringLiteral("NumberField"));
    FEdit->setValidator(new TNumberValidator(&FRange, this));
    SetRange(ARange);
    FNoteTimer.setSingleShot(true);
    FNoteTimer.setInterval(NoteMilliseconds);
    connect(&FNoteTimer, &QTimer::timeout, this, &TNumberField::HideRefusal);
    // The note stays a while after the refused key, even while typing goes on, so that it
    // is seen; leaving the field takes it away.
    connect(FEdit, &QLineEdit::inputRejected, this, &TNumberField::ShowRefusal);
    FEdit->installEventFilter(this);
}

TNumberField *TNumberField::Of(const QLineEdit *AEdit)
{
    return AEdit ? AEdit->findChild<TNumberField *>(QStringLiteral("NumberField"),
                                                    Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void TNumberField::SetRange(const TNumberRange &ARange)
{
    FRange = ARange;
    FEdit->setToolTip(Tr("请输入%1").arg(NumberRangeText(FRange)));
}

TNumberReading TNumberField::Read() const
{
    return ReadNumberText(FEdit->text(), FRange);
}

std::optional<qint64> TNumberField::Check(std::optional<qint64> AEmpty) const
{
    const TNumberReading reading = Read();
    if (reading.Kind == TNumberText::ntNumber)
        return reading.Value;
    if (reading.Kind == TNumberText::ntEmpty && AEmpty)
        return AEmpty;
    RyMessageBox(Tr("%1必须是%2！").arg(FCaption, NumberRangeText(FRange)), mbtOK, mbiWarning);
    FEdit->setFocus();
    FEdit->selectAll();
    return std::nullopt;
}

QWidget *TNumberField::RefusalNote() const
{
    return FNote && FNote->isVisible() ? FNote.data() : nullptr;
}

void TNumberField::ShowRefusal()
{
    QWidget *window = FEdit->window();
    if (!FNote)
        FNote = new TRefusalNote(window);
    auto *note = static_cast<TRefusalNote *>(FNote.data());
    note->SetText(Tr("只能输入%1").arg(NumberRangeText(FRange)));
    // Just under the field, inside the window.
    QPoint at = FEdit->mapTo(window, QPoint(0, FEdit->height() + 2));
    at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - note->width())));
    if (at.y() + note->height() > window->height())
        at.setY(FEdit->mapTo(window, QPoint(0, 0)).y() - note->height() - 2);
    note->move(at);
    note->raise();
    note->show();
    FNoteTimer.start();
}

void TNumberField::HideRefusal()
{
    FNoteTimer.stop();
    if (FNote)
        FNote->hide();
}

bool TNumberField::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FEdit && (AEvent->type() == QEvent::FocusOut || AEvent->type() == QEvent::Hide))
        HideRefusal();
    return QObject::eventFilter(AWatched, AEvent);
}
