#include "dialogs/DialogToolForm.h"

#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>

TDialogToolForm::TDialogToolForm(QSize AClientSize, QWidget *AParent) : TRyToolForm(AParent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    ResetBorderIcons(biSystemMenu | biMinimize);
    ResizeClient(AClientSize);
    CentreOnScreen(this);
}

TLayoutValue TDialogToolForm::ClientLeft()
{
    return TLayoutValue([this] { return BorderLeftWidth(); });
}

TLayoutValue TDialogToolForm::ClientTop()
{
    return TLayoutValue([this] { return BorderTopHeight() + TitleHeight(); });
}

void TDialogToolForm::CloseLater()
{
    QTimer::singleShot(0, this, &QWidget::close);
}

void TDialogToolForm::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    TRyToolForm::keyPressEvent(AEvent);
}

void TDialogToolForm::BringForward(QWidget *AForm)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->update();
    AForm->raise();
    AForm->activateWindow();
}

void TDialogToolForm::CentreOnScreen(QWidget *AForm)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        AForm->move(area.x() + (area.width() - AForm->width()) / 2,
                    area.y() + (area.height() - AForm->height()) / 2);
    }
}

TUIFont TDialogToolForm::LabelFont(const QWidget *AForm)
{
    const auto *form = qobject_cast<const TRyBaseSkinForm *>(AForm);
    const QColor surface = form ? form->Color() : SkinWindowSurface();
    return {UIFontName, 12, 0, TSkinHelper::GetBestTextColor(surface)};
}
