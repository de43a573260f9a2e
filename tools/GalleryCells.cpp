#include "GalleryCells.h"

#include "UI/CustomControl.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace Gallery {

// The colour of a background picture near its left edge at the given height, or its last row.
QColor PanelColour(const QImage &ABackground, int AY)
{
    if (ABackground.isNull())
        return Qt::gray;
    return ABackground.pixelColor(std::min(10, ABackground.width() - 1),
                                  std::min(AY, ABackground.height() - 1));
}

// A cell: a skinned, opaque panel showing a cut of one of the theme's window backgrounds, so
// transparent controls on it are seen over the skin's picture.
TRyCustomControl *MakePanel(const QImage &ABackground, QPoint AFrom, QSize ASize)
{
    auto *panel = new TRyCustomControl;
    panel->SetTransparent(false);
    panel->setFixedSize(ASize);
    // Where the cell reaches past the picture (a small screen makes small backgrounds), the
    // picture's last row goes on.
    QImage cut(ASize, QImage::Format_ARGB32_Premultiplied);
    cut.fill(PanelColour(ABackground, ABackground.height()));
    {
        QPainter painter(&cut);
        painter.drawImage(QPoint(0, 0), ABackground, QRect(AFrom, ASize));
    }
    panel->SetOnDrawBackground([cut](QObject *, QPainter &APainter, const QRect &ARect) {
        APainter.drawImage(ARect.topLeft(), cut, ARect);
    });
    return panel;
}

// Brings a control into a state through the events a user's mouse and keyboard send.
void EnterState(QWidget *AControl, TGalleryState AState)
{
    const QPointF centre(AControl->width() / 2.0, AControl->height() / 2.0);
    if (AState == gsHover || AState == gsPressed) {
        QEnterEvent enter(centre, centre, centre);
        QCoreApplication::sendEvent(AControl, &enter);
    }
    if (AState == gsPressed) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, centre, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(AControl, &press);
    }
    if (AState == gsFocused) {
        QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(AControl, &focus);
    }
    if (AState == gsDisabled)
        AControl->setEnabled(false);
}

// A window as a cell: the theme becomes the skin manager's (windows draw from it), the window
// is brought into the state by the mouse on its close button and painted into a picture.
QWidget *WindowCell(const TGalleryTheme &ATheme, TGalleryState AState,
                    const std::function<QWidget *()> &AMake)
{
    SkinManager->ChangeSkinTheme(ATheme.Name);
    std::unique_ptr<QWidget> window(AMake());
    window->setAttribute(Qt::WA_DontShowOnScreen);
    window->show();
    const QPointF close(window->width() - 18, 9);
    const QPointF global = window->mapToGlobal(close);
    if (AState == gsHover || AState == gsPressed) {
        QMouseEvent move(QEvent::MouseMove, close, close, global, Qt::NoButton, {}, {});
        QCoreApplication::sendEvent(window.get(), &move);
    }
    if (AState == gsPressed) {
        QMouseEvent press(QEvent::MouseButtonPress, close, close, global, Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(window.get(), &press);
    }
    auto *cell = new QLabel;
    cell->setPixmap(window->grab());
    cell->setFixedSize(cell->pixmap().deviceIndependentSize().toSize());
    return cell;
}

void LoadPackOnce()
{
    static const bool loaded = ResourceManager->Init();
    (void)loaded;
}

} // namespace Gallery
