#include "UI/SkinForms.h"

#include "UI/Palette.h"
#include "UI/SkinDescription.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include <algorithm>

namespace {

// The help button stands left of the three system buttons, whatever they are.
constexpr int HelpBtnRightOffset = 88;
constexpr int HelpBtnWidth = 26;
constexpr int HelpBtnHeight = 18;

// A prepared background of the skin manager copied 1:1 from its top-left corner.
void CopyBackground(QPainter &APainter, const QImage &ABackground, const QRect &ARect)
{
    if (ABackground.isNull())
        return;
    APainter.drawImage(ARect.topLeft(), ABackground, ARect);
    // The picture is made at the primary screen's size; a window larger than that (on a
    // larger second screen) continues its last column to the right and its last row below.
    const int width = ABackground.width();
    const int height = ABackground.height();
    const int right = ARect.right() + 1;
    const int bottom = ARect.bottom() + 1;
    const int top = ARect.top();
    if (right > width && top < height) {
        const int rows = std::min(bottom, height) - top;
        APainter.drawImage(QRect(width, top, right - width, rows), ABackground,
                           QRect(width - 1, top, 1, rows));
    }
    if (bottom > height) {
        const int left = std::min(ARect.left(), width - 1);
        APainter.drawImage(QRect(left, height, right - left, bottom - height), ABackground,
                           QRect(left, height - 1, std::min(right, width) - left, 1));
    }
}

} // namespace

// ---- TRyNormalForm and TRyToolForm ------------------------------------------------------

TRyNormalForm::TRyNormalForm(QWidget *AParent) : TRyBaseSkinForm(AParent)
{
    InitFormParams();
    ApplyFormParams();
}

void TRyNormalForm::InitFormParams()
{
    TRyBaseSkinForm::InitFormParams();
    FShowInTaskBar = true;
    FFullWndMove = true;
}

TUIFont TRyNormalForm::CaptionFont() const
{
    return {UIFontName, FormSkin().FontSize, fsBold, 0};
}

QRect TRyNormalForm::CaptionRect() const
{
    const TFormSkin &skin = FormSkin();
    const QString caption = windowTitle();
    const TUIFont font = CaptionFont();
    return QRect(TitleRect().x() + skin.CaptionOffsetX, TitleRect().y() + skin.CaptionOffsetY,
                 TSkinHelper::GetTextWidth(caption, font),
                 TSkinHelper::GetTextHeight(caption, font));
}

QList<QRect> TRyNormalForm::WrittenTextRects() const
{
    return windowTitle().isEmpty() ? QList<QRect>() : QList<QRect>{CaptionRect()};
}

void TRyNormalForm::DrawCustomTitle(QPainter &APainter, const QRect &ARect)
{
    const TFormSkin &skin = FormSkin();
    // windowIcon() falls back to the application's icon.
    const QIcon icon = windowIcon();
    if (!icon.isNull())
        icon.paint(&APainter,
                   QRect(ARect.x() + skin.IconOffsetX, ARect.y() + skin.IconOffsetY, 16, 16));
    // The caption's top-left at the offsets, never clipped or shortened, in the ink that reads
    // on the head's colour or picture where its letters lie.
    const QString caption = windowTitle();
    if (!caption.isEmpty())
        DrawReadableText(APainter, caption, CaptionFont(), CaptionRect());
}

void TRyNormalForm::DrawCustomClient(QPainter &APainter, const QRect &, const QRect &AWhole)
{
    if (SkinManager)
        CopyBackground(APainter, SkinManager->NormalBackground(), AWhole);
}

TRyToolForm::TRyToolForm(QWidget *AParent) : TRyNormalForm(AParent)
{
    InitFormParams();
    ApplyFormParams();
}

void TRyToolForm::InitFormParams()
{
    TRyNormalForm::InitFormParams();
}

// ---- TRyHintForm ------------------------------------------------------------------------

TRyHintForm::TRyHintForm(QWidget *AParent) : TRyNormalForm(AParent)
{
    InitFormParams();
    ApplyFormParams();
}

void TRyHintForm::InitFormParams()
{
    TRyNormalForm::InitFormParams();
    FShowInTaskBar = false;
    FFullWndMove = true;
}

void TRyHintForm::DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole)
{
    TRyNormalForm::DrawCustomClient(APainter, AInner, AWhole);
    APainter.fillRect(QRect(AInner.x(), AInner.y() + FTitleHeight, AInner.width(),
                            AInner.height() - FTitleHeight),
                      LightPalette().Paper);
    if (!SkinManager)
        return;
    const QImage &mask = SkinManager->BackgroundSkin().HintMask;
    if (mask.isNull()) {
        LogError("DrawCustomClient", QStringLiteral("Missing hint mask"));
        return;
    }
    APainter.drawImage(QRect(AWhole.x(), AWhole.y(), AWhole.width(), mask.height()), mask);
}

// ---- TRyChatForm ------------------------------------------------------------------------

TRyChatForm::TRyChatForm(QWidget *AParent) : TRyBaseSkinForm(AParent)
{
    InitFormParams();
    ApplyFormParams();
}

void TRyChatForm::InitFormParams()
{
    TRyBaseSkinForm::InitFormParams();
    FShowInTaskBar = true;
    FFullWndMove = true;
}

void TRyChatForm::DrawCustomClient(QPainter &APainter, const QRect &, const QRect &AWhole)
{
    if (SkinManager)
        CopyBackground(APainter, SkinManager->SubBackground(), AWhole);
}

// ---- TRyHelpBtnForm and TRyLoginForm ----------------------------------------------------

TRyHelpBtnForm::TRyHelpBtnForm(QWidget *AParent) : TRyBaseSkinForm(AParent)
{
    // The system offers no maximise; the skinned maximise button stays shown and working.
    ResetBorderIcons(BorderIcons() & ~biMaximize);
    FActualMaxBtnVisible = true;
}

QRect TRyHelpBtnForm::HelpBtnRect() const
{
    return QRect(width() - HelpBtnRightOffset - HelpBtnWidth, 0, HelpBtnWidth, HelpBtnHeight);
}

QRect TRyHelpBtnForm::SystemButtonRect(int AIndex) const
{
    return AIndex == sbiHelp ? HelpBtnRect() : TRyBaseSkinForm::SystemButtonRect(AIndex);
}

QRect TRyHelpBtnForm::GetSysBtnsRect() const
{
    return TRyBaseSkinForm::GetSysBtnsRect().adjusted(-20, 0, 0, 0);
}

int TRyHelpBtnForm::HitTestSysBtns(const QPoint &APoint) const
{
    const int index = TRyBaseSkinForm::HitTestSysBtns(APoint);
    if (index == sbiNone && BorderStyle() != bsNone && HelpBtnRect().contains(APoint))
        return sbiHelp;
    return index;
}

void TRyHelpBtnForm::DrawSysBtns(QPainter &APainter, const QRect &ARect)
{
    TRyBaseSkinForm::DrawSysBtns(APainter, ARect);
    if (BorderStyle() == bsNone)
        return;
    if (DrawSysBtn(APainter, sbiHelp, TFormSkin::sbHelp, HelpBtnRect(), FShadeCount[sbiHelp]))
        DrawSysBtnLine(APainter, width() - HelpBtnRightOffset - 1);
}

void TRyHelpBtnForm::mouseReleaseEvent(QMouseEvent *AEvent)
{
    TRyBaseSkinForm::mouseReleaseEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton && SysBtnIndex() == sbiHelp)
        ClickHelpBtn();
}

TRyLoginForm::TRyLoginForm(QWidget *AParent) : TRyHelpBtnForm(AParent)
{
    InitFormParams();
    ApplyFormParams();
}

void TRyLoginForm::InitFormParams()
{
    TRyHelpBtnForm::InitFormParams();
    FShowInTaskBar = true;
    FFullWndMove = true;
}

void TRyLoginForm::DrawCustomClient(QPainter &APainter, const QRect &, const QRect &AWhole)
{
    if (SkinManager)
        CopyBackground(APainter, SkinManager->NormalBackground(), AWhole);
}

// ---- Edge docking -----------------------------------------------------------------------

namespace EdgeDock {

TAutoHidePosition PositionForPointer(const QPoint &APointer, const QRect &AArea,
                                     const QRect &AScreen, const QList<QRect> &AScreens)
{
    TAutoHidePosition position = ahpNone;
    QPoint beyond;
    if (APointer.y() <= AArea.top() + EdgeReach) {
        position = ahpTop;
        beyond = QPoint(APointer.x(), AScreen.top() - 1);
    } else if (APointer.x() <= AArea.left() + EdgeReach) {
        position = ahpLeft;
        beyond = QPoint(AScreen.left() - 1, APointer.y());
    } else if (APointer.x() >= AArea.left() + AArea.width() - EdgeReach) {
        position = ahpRight;
        beyond = QPoint(AScreen.left() + AScreen.width(), APointer.y());
    }
    // A window hidden there would stand on the neighbouring screen.
    for (const QRect &screen : AScreens)
        if (position != ahpNone && screen.contains(beyond))
            return ahpNone;
    return position;
}

QList<QPoint> HidePath(const QPoint &AFrom, const QSize &AWindow, TAutoHidePosition AEdge,
                       const QRect &AArea)
{
    QList<QPoint> path;
    QPoint at = AFrom;
    const int areaRight = AArea.left() + AArea.width();
    switch (AEdge) {
    case ahpTop: {
        const int target = AArea.top() - AWindow.height() + VisibleStrip;
        const int leftMost = AArea.left(), rightMost = areaRight - AWindow.width();
        while (at.y() > target) {
            // Near the end, the window also walks back inside the screen's width.
            if (at.y() - target < 400) {
                if (at.x() < leftMost - 10)
                    at.rx() += 10;
                else if (at.x() > rightMost + 10)
                    at.rx() -= 10;
            }
            at.setY(qMax(target, at.y() - 20));
            path << at;
        }
        const int clamped = qBound(leftMost, at.x(), qMax(leftMost, rightMost));
        if (clamped != at.x() || path.isEmpty()) {
            at.setX(clamped);
            path << at;
        }
        break;
    }
    case ahpLeft: {
        const int target = AArea.left() - AWindow.width() + VisibleStrip;
        while (at.x() > target) {
            at.setX(qMax(target, at.x() - 10));
            path << at;
        }
        break;
    }
    case ahpRight: {
        const int target = areaRight - VisibleStrip;
        while (at.x() < target) {
            at.setX(qMin(target, at.x() + 10));
            path << at;
        }
        break;
    }
    case ahpNone:
        break;
    }
    return path;
}

QList<QPoint> ShowPath(const QPoint &AFrom, const QSize &AWindow, TAutoHidePosition AEdge,
                       const QRect &AArea)
{
    // From the hidden position of the edge, not from where the window stands.
    QList<QPoint> path;
    int from = 0, target = 0;
    const bool vertical = AEdge == ahpTop;
    switch (AEdge) {
    case ahpTop:
        from = AArea.top() - AWindow.height() + VisibleStrip;
        target = AArea.top();
        break;
    case ahpLeft:
        from = AArea.left() - AWindow.width() + VisibleStrip;
        target = AArea.left();
        break;
    case ahpRight:
        from = AArea.left() + AArea.width() - VisibleStrip;
        target = AArea.left() + AArea.width() - AWindow.width();
        break;
    case ahpNone:
        return path;
    }
    if ((vertical ? AFrom.y() : AFrom.x()) == target)
        return path;
    const int step = target > from ? 20 : -20;
    for (int value = from;;) {
        value = step > 0 ? qMin(target, value + step) : qMax(target, value + step);
        path << (vertical ? QPoint(AFrom.x(), value) : QPoint(value, AFrom.y()));
        if (value == target)
            break;
    }
    return path;
}

} // namespace EdgeDock

// ---- TRyMainForm ------------------------------------------------------------------------

TRyMainForm::TRyMainForm(QWidget *AParent) : TRyHelpBtnForm(AParent)
{
    InitFormParams();
    ApplyFormParams();
}

void TRyMainForm::InitFormParams()
{
    TRyHelpBtnForm::InitFormParams();
    FShowInTaskBar = false;
    FFullWndMove = true;
}

void TRyMainForm::DrawCustomClient(QPainter &APainter, const QRect &AInner, const QRect &AWhole)
{
    if (!SkinManager)
        return;
    const int B = FBottomSpace, ww = AWhole.width(), wh = AWhole.height();
    CopyBackground(APainter, SkinManager->MainBackground(),
                   QRect(AInner.x(), AInner.y(), AInner.width(), AInner.height() - B));
    // The unmasked theme makes a ring of 2 pixels and the strip along the bottom.
    const QImage &theme = SkinManager->SrcBackground();
    for (const QRect &rect : {QRect(0, 0, ww, 2), QRect(0, 0, 2, wh), QRect(ww - 2, 0, 2, wh),
                              QRect(0, wh - B - 2, ww, B + 2)})
        CopyBackground(APainter, theme, rect);
}

void TRyMainForm::mousePressEvent(QMouseEvent *AEvent)
{
    TRyHelpBtnForm::mousePressEvent(AEvent);
    FAutoHide_MouseDown = true;
}

void TRyMainForm::changeEvent(QEvent *AEvent)
{
    TRyHelpBtnForm::changeEvent(AEvent);
    // Maximised or restored (a double click on the title), the window moves by itself: a move
    // that is not the person's drag picks no edge to hide at, wherever the pointer stands.
    if (AEvent->type() == QEvent::WindowStateChange)
        FAutoHide_MouseDown = false;
}

QRect TRyMainForm::DockArea() const
{
    const QScreen *where = screen();
    return where ? where->availableGeometry() : QRect();
}

void TRyMainForm::moveEvent(QMoveEvent *AEvent)
{
    TRyHelpBtnForm::moveEvent(AEvent);
    // Only a move the user makes picks an edge: a slide clears the press first.
    if (!FAutoHide_Enable || !FAutoHide_MouseDown || !screen())
        return;
    QList<QRect> screens;
    for (const QScreen *each : QGuiApplication::screens())
        screens << each->geometry();
    FAutoHide_Position =
        EdgeDock::PositionForPointer(QCursor::pos(), DockArea(), screen()->geometry(), screens);
    WatchEdge();
}

// The pointer is polled only while the window stands at an edge: elsewhere nothing can hide it.
void TRyMainForm::WatchEdge()
{
    if (!FAutoHide_Enable || FAutoHide_Position == ahpNone)
        FAutoHideTimer.stop();
    else if (!FAutoHideTimer.isActive())
        FAutoHideTimer.start(EdgeDock::TimerInterval, this);
}

void TRyMainForm::EnableAutoHide()
{
    if (FAutoHide_Enable)
        return;
    FAutoHide_Enable = true;
    WatchEdge();
}

void TRyMainForm::DisableAutoHide()
{
    if (!FAutoHide_Enable)
        return;
    ShowFromEdge();
    FAutoHide_Enable = false;
    FAutoHide_MouseDown = false;
    FAutoHide_Position = ahpNone;
    FAutoHide_In = false;
    WatchEdge();
}

void TRyMainForm::ResetAutoHide()
{
    if (!FAutoHide_Enable)
        return;
    ShowFromEdge();
    FAutoHide_MouseDown = false;
    FAutoHide_Position = ahpNone;
    FAutoHide_In = false;
    WatchEdge();
}

void TRyMainForm::CheckAutoHide()
{
    if (!isVisible() || isMaximized() || FAutoHide_Position == ahpNone || Sliding())
        return;
    if (frameGeometry().contains(QCursor::pos()))
        ShowFromEdge();
    else
        HideToEdge();
}

void TRyMainForm::HideToEdge()
{
    if (FAutoHide_In)
        return;
    FAutoHide_MouseDown = false;
    FAutoHide_In = true;
    StartSlide(EdgeDock::HidePath(pos(), size(), FAutoHide_Position, DockArea()));
}

void TRyMainForm::ShowFromEdge()
{
    if (!FAutoHide_In)
        return;
    FAutoHide_In = false;
    StartSlide(EdgeDock::ShowPath(pos(), size(), FAutoHide_Position, DockArea()));
}

void TRyMainForm::StartSlide(const QList<QPoint> &APath)
{
    // The slide steps on a timer: the window keeps answering while it moves.
    FSlide = APath;
    if (FSlide.isEmpty())
        FSlideTimer.stop();
    else
        FSlideTimer.start(EdgeDock::SlideInterval, this);
}

void TRyMainForm::timerEvent(QTimerEvent *AEvent)
{
    if (AEvent->timerId() == FAutoHideTimer.timerId()) {
        CheckAutoHide();
    } else if (AEvent->timerId() == FSlideTimer.timerId()) {
        if (!FSlide.isEmpty())
            move(FSlide.takeFirst());
        if (FSlide.isEmpty())
            FSlideTimer.stop();
    } else {
        TRyHelpBtnForm::timerEvent(AEvent);
    }
}
