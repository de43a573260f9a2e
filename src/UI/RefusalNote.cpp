#include "UI/RefusalNote.h"

#include "UI/Palette.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace {

// How long the note stays when nothing else takes it away.
constexpr int NoteMilliseconds = 4000;

class TNoteWidget : public QWidget {
public:
    explicit TNoteWidget(QWidget *AParent) : QWidget(AParent)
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

TRefusalNote::TRefusalNote(QWidget *ABox) : QObject(ABox), FBox(ABox)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(NoteMilliseconds);
    connect(&FTimer, &QTimer::timeout, this, &TRefusalNote::Hide);
    FBox->installEventFilter(this);
}

void TRefusalNote::Show(const QString &AText)
{
    QWidget *window = FBox->window();
    if (!FNote)
        FNote = new TNoteWidget(window);
    auto *note = static_cast<TNoteWidget *>(FNote.data());
    note->SetText(AText);
    // Just under the box, inside the window.
    QPoint at = FBox->mapTo(window, QPoint(0, FBox->height() + 2));
    at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - note->width())));
    if (at.y() + note->height() > window->height())
        at.setY(FBox->mapTo(window, QPoint(0, 0)).y() - note->height() - 2);
    note->move(at);
    note->raise();
    note->show();
    FTimer.start();
}

void TRefusalNote::Hide()
{
    FTimer.stop();
    if (FNote)
        FNote->hide();
}

QWidget *TRefusalNote::Shown() const
{
    return FNote && FNote->isVisible() ? FNote.data() : nullptr;
}

bool TRefusalNote::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FBox && (AEvent->type() == QEvent::FocusOut || AEvent->type() == QEvent::Hide))
        Hide();
    return QObject::eventFilter(AWatched, AEvent);
}
