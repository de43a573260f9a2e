#include "shell/LoginErrorFrm.h"

#include "UI/Button.h"
#include "UI/ImageBox.h"
#include "UI/Label.h"
#include "UI/Resource.h"
#include "UI/SkinHelper.h"
#include "UI/SkinManager.h"
#include "core/ExceptionLogger.h"
#include "dialogwizard/DialogWizard.h"
#include "shell/ProgramStart.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include <mutex>

TfrmLoginError *frmLoginError = nullptr;

namespace {

const TLogScope kLog("LoginErrorFrm", "TfrmLoginError");

constexpr int TextSize = 12;

} // namespace

TfrmLoginError::TfrmLoginError(QWidget *AParent) : TRyToolForm(AParent)
{
    ResetBorderIcons(biSystemMenu);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(ApplicationTitle.isEmpty() ? QGuiApplication::applicationDisplayName()
                                              : ApplicationTitle);
    ImageBox = new TRyImageBox(this);
    ImageBox->SetShowFrame(false);
    ImageBox->SetWhiteBackground(false);
    ImageBox->resize(40, 40);
    lblText = new TRyLabel(this);
    btnClose = new TRyButton(this);
    btnClose->SetCaption(tr("关闭"));
    btnClose->setAccessibleName(tr("关闭"));
    btnClose->resize(75, 26);
    connect(btnClose, &TRyBaseButton::clicked, this, [this] { close(); });
    frmLoginError = this;
}

TfrmLoginError::~TfrmLoginError()
{
    if (frmLoginError == this)
        frmLoginError = nullptr;
}

void TfrmLoginError::Init()
{
    kLog.Guard("Init", [&] {
        const TColor text = TSkinHelper::GetBestTextColor(Color());
        lblText->SetFont({UIFontName, TextSize, 0, text});
        const QFont font = TSkinHelper::MakeFont(UIFontName, TextSize, 0);
        const int w = TSkinHelper::GetTextWidth(FText, font);
        const int h = TSkinHelper::GetTextHeight(FText, font);
        ResizeClient(QSize(w < 200 ? 320 : w + 120, h < 60 ? 150 : h + 90));
        if (ResourceManager)
            ImageBox->LoadFromGPImage(
                ResourceManager->GetImageByName(QStringLiteral("Others\\warning.png")));
        const int top = TitleRect().bottom() + 1;
        ImageBox->move(40, top + 30);
        lblText->SetCaption(FText);
        lblText->move(86, top + 40);
        setAccessibleDescription(FText);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    });
}

void TfrmLoginError::resizeEvent(QResizeEvent *AEvent)
{
    TRyToolForm::resizeEvent(AEvent);
    // Kept at the bottom right.
    btnClose->move(width() - BorderRightWidth() - btnClose->width() - 12,
                   height() - BorderBottomHeight() - btnClose->height() - 12);
}

void TfrmLoginError::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        close();
        return;
    default:
        TRyToolForm::keyPressEvent(AEvent);
    }
}

void TfrmLoginError::closeEvent(QCloseEvent *AEvent)
{
    TRyToolForm::closeEvent(AEvent);
    if (AEvent->isAccepted() && FFreeWhenClose) {
        if (frmLoginError == this)
            frmLoginError = nullptr;
        deleteLater();
    }
}

void OpenLoginErrorForm(const QString &AText)
{
    kLog.Guard("OpenLoginErrorForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmLoginError *old = frmLoginError) {
            frmLoginError = nullptr;
            old->hide();
            old->SetFreeWhenClose(false);
            delete old;
        }
        auto *form = new TfrmLoginError();
        form->SetText(AText);
        form->Init();
        form->show();
        form->raise();
        form->activateWindow();
    });
}

void CloseLoginErrorForm()
{
    kLog.Guard("CloseLoginErrorForm", [&] {
        std::lock_guard lock(FormListLock());
        if (TfrmLoginError *form = frmLoginError) {
            frmLoginError = nullptr;
            form->hide();
            form->SetFreeWhenClose(false);
            delete form;
        }
    });
}

void RegisterLoginErrorForm(TDialogWizard &AWizard)
{
    AWizard.Routines.OpenLoginErrorForm = OpenLoginErrorForm;
    AWizard.Routines.CloseLoginErrorForm = CloseLoginErrorForm;
}
