/*
 * Tool-tip requests reach an event filter on the application, which measures the widget's text,
 * places a rectangle below the pointer and hands both to one hint window, created on first use.
 * The window fits the rectangle into a monitor, chooses an appearance and runs a 0-to-1 animation
 * that drives either its opacity or a painted offset. Hiding the window ends the animation and
 * restores the fully shown state. InstallHintWindow needs an existing QApplication, because the
 * host attaches itself to it.
 */
#include "UI/HintWindow.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimerEvent>

namespace {

const TLogScope HintWindowLog{LogUIException, "UI.bpl", "RyUI_HintWindow", ""};

// Room around the text: the window is this much wider than its text, and 6 + 4 higher.
constexpr int TextPaddingX = 16;
constexpr int TextPaddingY = 6;
constexpr int Radius = 4;
// Where a control's hint appears below the pointer, and how long it stays.
constexpr int PointerOffsetY = 20;
constexpr int HintTimeout = 10000;

struct THintColours {
    QColor Body, Line, Text;
};

// From the skin: the surface and separator of a window body, and a readable text over it.
THintColours HintColours()
{
    const TPalette &light = LightPalette();
    THintColours colours{light.Paper, light.Line, light.TipText};
    if (!SkinWindowSurface().isValid())
        return colours;
    colours.Body = SkinWindowSurface();
    colours.Line = SkinTitleLine();
    // The text colour follows the skin's surface, not the light palette, because that surface may
    // be dark; the comparison turns the colour into the yes-or-no choice PaletteFor takes.
    colours.Text = PaletteFor(TSkinHelper::GetBestTextColor(colours.Body) != 0).TipText;
    return colours;
}

QFont HintFont()
{
    return TSkinHelper::MakeFont(UIFontName, UIFontSize, {});
}

// Watches the application's controls for tool-tip requests and shows them in the hint window.
class THintHost : public QObject {
public:
    // A filter on the application object sees the events of its widgets, so no control has to
    // register. The application is also the parent and deletes the host.
    THintHost() : QObject(qApp) { qApp->installEventFilter(this); }

    TRyHintWindow *Window()
    {
        if (!FWindow)
            FWindow = new TRyHintWindow;
        return FWindow;
    }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        switch (AEvent->type()) {
        case QEvent::ToolTip:
            // True consumes the event, so Qt shows no tool tip of its own. False, for an empty
            // text, lets Qt offer the request to the parent widget, which passes through this
            // filter again.
            if (auto *widget = qobject_cast<QWidget *>(AWatched))
                return ShowFor(widget, static_cast<QHelpEvent *>(AEvent)->globalPos());
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            // Leave and Hide arrive for all widgets; only those of the hint's own widget may end
            // it.
            if (AWatched == FTarget)
                HideHint();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            HideHint();
            break;
        default:
            break;
        }
        return false;
    }

    void timerEvent(QTimerEvent *AEvent) override
    {
        // QBasicTimer repeats until stopped; HideHint stops it, so it fires once per hint.
        if (AEvent->timerId() == FTimeout.timerId())
            HideHint();
        QObject::timerEvent(AEvent);
    }

private:
    bool ShowFor(QWidget *AWidget, const QPoint &AGlobal)
    {
        const QString text = AWidget->toolTip();
        if (text.isEmpty()) {
            HideHint();
            return false;
        }
        const QScreen *screen = QGuiApplication::screenAt(AGlobal);
        // Half the screen at most, 960 on a screen 1920 wide; 400 when the point lies on no
        // screen.
        const int maxWidth = screen ? screen->geometry().width() / 2 : 400;
        // A text of 100 by 16 with the pointer at (500, 300) gives a rectangle of 116 by 22 at
        // (500, 320).
        const QRect rect =
            Window()->CalcHintRect(maxWidth, text).translated(AGlobal + QPoint(0, PointerOffsetY));
        FTarget = AWidget;
        Window()->ActivateHint(rect, text);
        // Starting a running timer restarts it, so a new hint gets its full time.
        FTimeout.start(HintTimeout, this);
        return true;
    }

    void HideHint()
    {
        FTimeout.stop();
        FTarget = nullptr;
        // Asks FWindow and not Window(), which would create a window just to hide it.
        if (FWindow && FWindow->isVisible())
            FWindow->hide();
    }

    QPointer<TRyHintWindow> FWindow;
    // The widget may be deleted while its hint is up; the pointer then reads null and matches no
    // watched object.
    QPointer<QWidget> FTarget;
    QBasicTimer FTimeout;
};

THintHost *Host = nullptr;

} // namespace

TRyHintWindow::TRyHintWindow(QWidget *AParent)
    : QWidget(AParent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rounded corners where a compositor blends them; a plain rectangle where none does.
    setAttribute(Qt::WA_TranslucentBackground, LayeredWindowsAvailable());
    // CalcHintRect measures with this font and paintEvent draws with it; they must agree for the
    // text to fit.
    setFont(HintFont());
    FAnimation.setDuration(AnimationDuration);
    FAnimation.setStartValue(0.0);
    FAnimation.setEndValue(1.0);
    connect(&FAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &AValue) { SetProgress(AValue.toReal()); });
    connect(&FAnimation, &QVariantAnimation::finished, this, [this] { FinishAnimation(); });
}

QRect TRyHintWindow::CalcHintRect(int AMaxWidth, const QString &AHint) const
{
    // The height is practically unlimited, so only the width wraps the text; qMax keeps that width
    // positive for a tiny AMaxWidth.
    const QRect text = QFontMetrics(font()).boundingRect(
        QRect(0, 0, qMax(1, AMaxWidth - TextPaddingX), 100000), Qt::TextWordWrap, AHint);
    return QRect(0, 0, text.width() + TextPaddingX, text.height() + TextPaddingY);
}

void TRyHintWindow::SetCaption(const QString &AValue)
{
    if (FCaption == AValue)
        return;
    FCaption = AValue;
    setAccessibleName(AValue);
    update();
    // Within ActivateHint the placed rectangle decides the size, not the text.
    if (FActivating2)
        return;
    resize(TSkinHelper::GetTextWidth(FCaption, font()) + 6,
           TSkinHelper::GetTextHeight(FCaption, font()) + 4);
}

QRect TRyHintWindow::PlaceHint(const QRect &ARect, const QList<QRect> &AMonitors)
{
    QRect rect = ARect;
    // Only the bottom edge moves: a height of 22 becomes 26 and the top stays.
    rect.setBottom(rect.bottom() + 4);
    if (AMonitors.isEmpty())
        return rect;
    // The monitor nearest to the top-left corner: the one holding it, else the closest.
    const QPoint corner = rect.topLeft();
    QRect monitor = AMonitors.first();
    qint64 best = -1;
    for (const QRect &candidate : AMonitors) {
        // Zero inside the monitor's span, else the gap to its nearer edge: for a monitor from 0 to
        // 1919, x = 2000 gives 81.
        const int dx = corner.x() < candidate.left()    ? candidate.left() - corner.x()
                       : corner.x() > candidate.right() ? corner.x() - candidate.right()
                                                        : 0;
        const int dy = corner.y() < candidate.top()      ? candidate.top() - corner.y()
                       : corner.y() > candidate.bottom() ? corner.y() - candidate.bottom()
                                                         : 0;
        // Widened before multiplying, so that large gaps do not overflow int. The strict
        // comparison below keeps the earlier monitor on a tie.
        const qint64 distance = qint64(dx) * dx + qint64(dy) * dy;
        if (best < 0 || distance < best) {
            best = distance;
            monitor = candidate;
        }
    }
    // Cut before moving: a rectangle larger than the monitor could not be moved inside it.
    rect.setWidth(qMin(rect.width(), monitor.width()));
    rect.setHeight(qMin(rect.height(), monitor.height()));
    const bool aboveTop = rect.bottom() < monitor.top();
    // On a monitor ending at 1079, a hint 26 high at 1070 would end at 1095; its top moves to
    // 1054.
    if (rect.bottom() > monitor.bottom())
        rect.moveTop(monitor.bottom() - rect.height() + 1);
    if (rect.right() > monitor.right())
        rect.moveLeft(monitor.right() - rect.width() + 1);
    if (rect.left() < monitor.left())
        rect.moveLeft(monitor.left());
    if (aboveTop)
        rect.moveTop(monitor.top());
    return rect;
}

TRyHintWindow::TAnimation TRyHintWindow::ChooseAnimation(qint64 ASinceLast, int ATextLength,
                                                         bool AAnimate, bool AFade,
                                                         bool APointerBelowTop)
{
    // A negative ASinceLast means there was no earlier hint, so the first one may animate. A hint
    // 200 ms after the last appears at once, one after 251 ms may animate.
    if ((ASinceLast >= 0 && ASinceLast <= AnimationPause) || ATextLength >= LongHint || !AAnimate)
        return haNone;
    if (AFade)
        return haFade;
    return APointerBelowTop ? haSlideUp : haSlideDown;
}

void TRyHintWindow::ActivateHint(const QRect &ARect, const QString &AHint)
{
    FActivating2 = true;
    HintWindowLog.Guard("TRyHintWindow.ActivateHint", [&] {
        // A hint still appearing ends at once: no hint stays half shown.
        FAnimation.stop();
        // Stopping midway does not emit finished, so the full state is restored here.
        FinishAnimation();
        SetCaption(AHint);
        QList<QRect> monitors;
        for (const QScreen *screen : QGuiApplication::screens())
            monitors << screen->geometry();
        const QRect rect = PlaceHint(ARect, monitors);
        setGeometry(rect);
        const qint64 sinceLast = FLastActive2.isValid() ? FLastActive2.elapsed() : -1;
        FLastAnimation = ChooseAnimation(
            sinceLast, AHint.size(), QApplication::isEffectEnabled(Qt::UI_AnimateTooltip),
            QApplication::isEffectEnabled(Qt::UI_FadeTooltip) && LayeredWindowsAvailable(),
            QCursor::pos().y() > rect.top());
        if (FLastAnimation != haNone) {
            // Set before show(), so that the first painted frame is not the complete hint. It
            // relies on FLastAnimation, which tells SetProgress what to drive.
            SetProgress(0.0);
            FAnimation.start();
        }
        show();
        raise();
        update();
    });
    // The pause counts from the last activation, not from when that hint was hidden.
    FLastActive2.start();
    FActivating2 = false;
}

void TRyHintWindow::SetProgress(qreal AValue)
{
    if (FLastAnimation == haFade) {
        setWindowOpacity(AValue);
    } else {
        FReveal = AValue;
        update();
    }
}

void TRyHintWindow::FinishAnimation()
{
    // Both effects are reset whichever one ran, since the next hint may use the other.
    FReveal = 1.0;
    setWindowOpacity(1.0);
    update();
}

void TRyHintWindow::hideEvent(QHideEvent *AEvent)
{
    FAnimation.stop();
    FinishAnimation();
    QWidget::hideEvent(AEvent);
}

void TRyHintWindow::paintEvent(QPaintEvent *)
{
    const THintColours colours = HintColours();
    QPainter painter(this);
    // With a height of 26 and FReveal at 0.5, a slide up shifts the drawing down by 13 and a slide
    // down shifts it up by 13.
    const int h = height();
    // A slide shows the window's part nearest to where it comes from first.
    if (FLastAnimation == haSlideUp)
        painter.translate(0, qRound((1.0 - FReveal) * h));
    else if (FLastAnimation == haSlideDown)
        painter.translate(0, -qRound((1.0 - FReveal) * h));
    // The half-pixel inset centres the one-pixel line on the edge pixels, so it is neither cut off
    // nor blurred.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (testAttribute(Qt::WA_TranslucentBackground)) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(colours.Line);
        painter.setBrush(colours.Body);
        painter.drawRoundedRect(frame, Radius, Radius);
    } else {
        painter.fillRect(rect(), colours.Body);
        painter.setPen(colours.Line);
        painter.drawRect(frame);
    }
    painter.setPen(colours.Text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, FCaption);
}

void InstallHintWindow()
{
    // A second host would filter each event twice, so later calls do nothing.
    if (!Host)
        Host = new THintHost;
}

TRyHintWindow *ApplicationHintWindow()
{
    return Host ? Host->Window() : nullptr;
}
