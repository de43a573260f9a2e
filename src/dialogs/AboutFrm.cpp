#include "dialogs/AboutFrm.h"

#include "dialogs/DialogShared.h"

#include "UI/Edit.h"
#include "UI/Palette.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/Version.h"
#include "dialogwizard/DialogWizard.h"
#include "dialogwizard/ProgramPages.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <mutex>

TfrmAbout *frmAbout = nullptr;

namespace {

const TLogScope kLog = DialogLog("AboutFrm", "TfrmAbout");

// What the program links, with the licence each is used under.
const char *const Libraries[][2] = {
    {"Qt 6 (Core, Gui, Widgets, Network, Multimedia, WebEngine, Svg, Qml)", "LGPL-3.0"},
    {"SQLCipher", "BSD-3-Clause"},
    {"OpenSSL", "Apache-2.0"},
    {"zlib", "Zlib"},
    {"PCRE2", "BSD-3-Clause"},
    {"libjpeg-turbo", "IJG, BSD-3-Clause"},
    {"Speex, SpeexDSP", "BSD-3-Clause"},
    {"Xvid", "GPL-2.0-or-later"},
    {"mpg123", "LGPL-2.1"},
    {"libxcb", "MIT"},
    {"Breeze icons", "LGPL-3.0"},
    {"Noto Color Emoji", "OFL-1.1"},
};

} // namespace

QString AboutVersionText()
{
    return QStringLiteral("Version: %1.%2.%3.%4")
        .arg(TOLVA_VERSION_MAJOR)
        .arg(TOLVA_VERSION_MINOR)
        .arg(TOLVA_VERSION_PATCH)
        .arg(TOLVA_VERSION_TWEAK);
}

QString AboutLicenceText()
{
    QStringList lines;
    for (const auto &library : Libraries)
        lines << QStringLiteral("%1 — %2").arg(QLatin1String(library[0]),
                                               QLatin1String(library[1]));
    return lines.join(u'\n');
}

TfrmAbout::TfrmAbout(QWidget *AParent) : QWidget(AParent, Qt::FramelessWindowHint | Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const QString title = ApplicationTitle.isEmpty() ? QStringLiteral("Tolva") : ApplicationTitle;
    setWindowTitle(tr("关于 ") + title);
    setAccessibleName(windowTitle());
    resize(422, 306);
    imgAbout = new QLabel(this);
    imgAbout->setGeometry(11, 8, 400, 120);
    imgAbout->setCursor(Qt::PointingHandCursor);
    imgAbout->setAccessibleName(title);
    imgAbout->installEventFilter(this);
    if (ResourceManager) {
        const QImage picture =
            ResourceManager->GetImageByName(QStringLiteral("AboutForm\\About.bmp"));
        if (!picture.isNull()) {
            // Scaled in the picture's own pixels, so that a 2x picture stays sharp.
            const qreal ratio = picture.devicePixelRatio();
            QPixmap pixmap = QPixmap::fromImage(picture).scaled(
                imgAbout->size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
            imgAbout->setPixmap(pixmap);
        }
    }
    auto *name = new QLabel(title, this);
    name->setFont(TSkinHelper::MakeFont(UIFontName, 16, 1));
    name->setGeometry(32, 136, 360, 26);
    lblVersion = new QLabel(AboutVersionText(), this);
    lblVersion->setFont(TSkinHelper::MakeFont(UIFontName, UIFontSize, 0));
    lblVersion->setGeometry(32, 164, 360, 20);
    // A read-only field of the toolkit, in the look of the theme's fields.
    mmLicences = new TRyMemo(this);
    mmLicences->setReadOnly(true);
    mmLicences->setPlainText(AboutLicenceText());
    mmLicences->setFont(TSkinHelper::MakeFont(UIFontName, 9, 0));
    mmLicences->setGeometry(32, 190, 358, 104);
    mmLicences->setAccessibleName(tr("使用的开源软件及其许可证"));
    ShowLookColours();
    setAutoFillBackground(true);
    // The box follows a change of theme while it shows, as the skinned windows do.
    if (SkinManager)
        SkinManager->RegisterSkinListener(this);
    installEventFilter(this);
    CentreOnScreen(this);
    frmAbout = this;
}

TfrmAbout::~TfrmAbout()
{
    if (SkinManager)
        SkinManager->UnRegisterSkinListener(this);
    if (frmAbout == this)
        frmAbout = nullptr;
}

void TfrmAbout::paintEvent(QPaintEvent *AEvent)
{
    QWidget::paintEvent(AEvent);
    // A borderless box keeps an outline so that it stands apart from what lies under it.
    QPainter painter(this);
    painter.setPen(CurrentPalette().Line);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrmAbout::ShowLookColours()
{
    const TPalette &palette = CurrentPalette();
    QPalette colours = this->palette();
    colours.setColor(QPalette::Window, palette.Paper);
    colours.setColor(QPalette::WindowText, palette.Text);
    setPalette(colours);
}

bool TfrmAbout::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == this
        && (AEvent->type() == SkinChangeEventType(WM_CHANGESKINTHEME)
            || AEvent->type() == SkinChangeEventType(WM_CHANGESKINCOLOR))) {
        ShowLookColours();
        update();
        return false;
    }
    if (AWatched == imgAbout && AEvent->type() == QEvent::MouseButtonRelease) {
        close();
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TfrmAbout::keyPressEvent(QKeyEvent *AEvent)
{
    if (AEvent->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

void OpenAboutForm()
{
    kLog.Guard("OpenAboutForm", [] {
        std::lock_guard lock(FormListLock());
        ShowAndRaise(frmAbout ? frmAbout : new TfrmAbout());
    });
}

void CloseAboutForm()
{
    kLog.Guard("CloseAboutForm", [] {
        std::lock_guard lock(FormListLock());
        if (TfrmAbout *form = frmAbout) {
            frmAbout = nullptr;
            form->hide();
            delete form;
        }
    });
}

void RegisterAboutForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenAboutForm = OpenAboutForm;
    AWizard.Routines.CloseAboutForm = CloseAboutForm;
}
