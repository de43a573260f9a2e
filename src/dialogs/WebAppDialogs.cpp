#include "dialogs/WebAppDialogs.h"

#include "UI/BaseSkinForm.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "directory/WebApps.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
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
