#include "dialogs/WebAppDialogs.h"

#include "UI/BaseSkinForm.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/WebApps.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace WebAppDialogs {

TWebAppManager *Manager()
{
    return GlobalClient ? GlobalClient->WebAppManager() : nullptr;
}

TWebAppItem *FindApp(qint32 AAppId)
{
    TWebAppManager *manager = Manager();
    return manager ? manager->FindWebApp(AAppId, false) : nullptr;
}

void BringForward(QWidget *AForm)
{
    if (AForm->isMinimized())
        AForm->showNormal();
    AForm->show();
    AForm->update();
    AForm->raise();
    AForm->activateWindow();
}

void CentreOnScreen(QWidget *AForm)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        AForm->move(area.x() + (area.width() - AForm->width()) / 2,
                    area.y() + (area.height() - AForm->height()) / 2);
    }
}

TUIFont LabelFont(const QWidget *AForm)
{
    const auto *form = qobject_cast<const TRyBaseSkinForm *>(AForm);
    const QColor surface = form ? form->Color() : SkinWindowSurface();
    return {UIFontName, 12, 0, TSkinHelper::GetBestTextColor(surface)};
}

QImage AppPicture(const TWebAppItem &AApp)
{
    QImage picture;
    if (!AApp.AppImage().isEmpty()) {
        const QString file = TWebAppManager::LocalImageFileName(AApp.AppImage());
        if (!file.isEmpty() && QFileInfo::exists(file))
            picture = QImage(file); // a file that does not decode leaves the default
    }
    if (picture.isNull() && ResourceManager)
        picture = ResourceManager->WebApp_Large();
    return picture;
}

QString SignedInUserName()
{
    return GlobalClient && GlobalClient->CurrentUser() ? GlobalClient->CurrentUser()->UserName()
                                                       : QString();
}

} // namespace WebAppDialogs

TRyGroupTitlePanel::TRyGroupTitlePanel(QWidget *AParent) : TRyPanel(AParent)
{
    SetOnCustomPaint([this](QObject *, QPainter &APainter, const QRect &ARect) {
        PaintTitle(APainter, ARect);
    });
}

void TRyGroupTitlePanel::SetCaption(const QString &AValue)
{
    FCaption = AValue;
    setAccessibleName(AValue);
    update();
}

void TRyGroupTitlePanel::SetFont(const TUIFont &AValue)
{
    FFont = AValue;
    update();
}

void TRyGroupTitlePanel::PaintTitle(QPainter &APainter, const QRect &ARect)
{
    const QFont font = TSkinHelper::MakeFont(FFont);
    APainter.setFont(font);
    APainter.setPen(TSkinHelper::ToQColor(FFont.Color));
    const QFontMetrics metrics(font);
    const QPoint origin(ARect.x() + 12, ARect.y() + 4);
    APainter.drawText(origin.x(), origin.y() + metrics.ascent(), FCaption);
    // The line fades in from the caption and out before the right edge.
    const int y = ARect.y() + ARect.height() / 2;
    const int from = origin.x() + metrics.horizontalAdvance(FCaption) + 20;
    const int to = ARect.right() - 40;
    if (to <= from)
        return;
    QColor theme = SkinManager && SkinManager->CurrentTheme()
                       ? TSkinHelper::ToQColor(SkinManager->CurrentTheme()->Color())
                       : CurrentPalette().Accent;
    theme.setAlpha(80);
    QColor clear = theme;
    clear.setAlpha(0);
    QLinearGradient gradient(from, y, to, y);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.2, theme);
    gradient.setColorAt(0.8, theme);
    gradient.setColorAt(1, clear);
    APainter.fillRect(QRect(from, y, to - from, 1), gradient);
}

TWebAppToolForm::TWebAppToolForm(QSize AClientSize, QWidget *AParent) : TRyToolForm(AParent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    ResetBorderIcons(biSystemMenu | biMinimize);
    ResizeClient(AClientSize);
    WebAppDialogs::CentreOnScreen(this);
}

TLayoutValue TWebAppToolForm::ClientLeft()
{
    return TLayoutValue([this] { return BorderLeftWidth(); });
}

TLayoutValue TWebAppToolForm::ClientTop()
{
    return TLayoutValue([this] { return BorderTopHeight() + TitleHeight(); });
}

void TWebAppToolForm::CloseLater()
{
    QTimer::singleShot(0, this, &QWidget::close);
}

void TWebAppToolForm::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    TRyToolForm::keyPressEvent(AEvent);
}
