/*
 * Asks what closing the main window should do and carries out the answer. ShowQueryExitAppForm
 * builds the dialog on demand, takes the starting choice from the user's general options and
 * brings it to the front. OK writes the choice and the ask-again setting to those options, saves
 * them, hides the dialog and then exits or minimises. Cancel only hides. The global pointer
 * frmQueryExitApp is what ties the calls together: the constructor sets it and the destructor
 * clears it.
 */
#include "shell/QueryExitAppFrm.h"

#include "UI/Button.h"
#include "UI/CheckBox.h"
#include "UI/Label.h"
#include "UI/MessageBox.h"
#include "UI/SystemTray.h"
#include "core/Config.h"
#include "core/ExceptionLogger.h"
#include "core/GlobalClient.h"
#include "shell/MainFrm.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

TfrmQueryExitApp *frmQueryExitApp = nullptr;

namespace {

const TLogScope kLog("QueryExitAppFrm", "TfrmQueryExitApp");

// Null while the client or its configuration does not exist, so callers have to test the result.
TGeneralOptions *GeneralOptions()
{
    TConfigManager *config = GlobalClient ? GlobalClient->Config() : nullptr;
    return config ? config->GeneralOptions() : nullptr;
}

} // namespace

TfrmQueryExitApp::TfrmQueryExitApp(QWidget *AParent) : TRyToolForm(AParent)
{
    ResetBorderIcons(biSystemMenu | biMinimize);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(tr("退出"));
    setAccessibleName(tr("退出"));

    lblPrompt = new TRyLabel(this);
    rbtnMinAppWhenCloseMainWnd = new TRyRadioButton(this);
    rbtnExitAppWhenCloseMainWnd = new TRyRadioButton(this);
    rbtnExitAppWhenCloseMainWnd->SetCaption(tr("退出程序"));
    rbtnExitAppWhenCloseMainWnd->setAccessibleName(tr("退出程序"));
    // A starting value only: ShowQueryExitAppForm sets the choice again from the options.
    rbtnMinAppWhenCloseMainWnd->SetChecked(true);
    chkDontAskMeNextTime = new TRyCheckBox(this);
    chkDontAskMeNextTime->SetCaption(tr("下次不再提示"));
    chkDontAskMeNextTime->setAccessibleName(tr("下次不再提示"));
    btnOK = new TRyButton(this);
    btnOK->SetCaption(tr("确定"));
    btnOK->setAccessibleName(tr("确定"));
    btnCancel = new TRyButton(this);
    btnCancel->SetCaption(tr("取消"));
    btnCancel->setAccessibleName(tr("取消"));
    connect(btnOK, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnOKClick", [&] { btnOKClick(); }); });
    connect(btnCancel, &TRyBaseButton::clicked, this,
            [this] { kLog.Guard("btnCancelClick", [&] { btnCancelClick(); }); });
    setTabOrder(rbtnMinAppWhenCloseMainWnd, rbtnExitAppWhenCloseMainWnd);
    setTabOrder(rbtnExitAppWhenCloseMainWnd, chkDontAskMeNextTime);
    setTabOrder(chkDontAskMeNextTime, btnOK);
    setTabOrder(btnOK, btnCancel);

    FollowSystemTray();
    // The controls must all exist by now: a resize reaches PlaceControls, which uses each of their
    // pointers without a test.
    ResizeClient(QSize(ClientWidth, ClientHeight));
    PlaceControls();
    frmQueryExitApp = this;
}

// Runs in the constructor and again at each showing, because the tray can come or go while the
// hidden dialog lives on.
void TfrmQueryExitApp::FollowSystemTray()
{
    lblPrompt->SetCaption(tr("当主面板关闭时") + NoSystemTrayNote() + u':');
    rbtnMinAppWhenCloseMainWnd->SetCaption(KeepRunningChoice());
    rbtnMinAppWhenCloseMainWnd->setAccessibleName(KeepRunningChoice());
}

TfrmQueryExitApp::~TfrmQueryExitApp()
{
    if (frmQueryExitApp == this)
        frmQueryExitApp = nullptr;
}

void TfrmQueryExitApp::PlaceControls()
{
    // The dialog's layout, in its client area.
    const struct {
        QWidget *Control;
        QRect Bounds;
    } layout[] = {
        {lblPrompt, {17, 19, 350, 17}},
        {rbtnMinAppWhenCloseMainWnd, {64, 45, 300, 17}},
        {rbtnExitAppWhenCloseMainWnd, {64, 68, 300, 17}},
        {chkDontAskMeNextTime, {17, 107, 150, 17}},
        {btnOK, {230, 103, 70, 25}},
        {btnCancel, {306, 103, 70, 25}},
    };
    // The table counts from the client area's corner, so the border and the title bar are added
    // here. Cancel, for example, ends at 306 + 70 = 376 across and 103 + 25 = 128 down, 8 pixels
    // inside the 384 by 136 client area.
    const QPoint origin(BorderLeftWidth(), BorderTopHeight() + TitleHeight());
    for (const auto &row : layout)
        row.Control->setGeometry(row.Bounds.translated(origin));
}

void TfrmQueryExitApp::resizeEvent(QResizeEvent *AEvent)
{
    TRyToolForm::resizeEvent(AEvent);
    PlaceControls();
}

void TfrmQueryExitApp::keyPressEvent(QKeyEvent *AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        kLog.Guard("btnOKClick", [&] { btnOKClick(); });
        return;
    case Qt::Key_Escape:
        btnCancelClick();
        return;
    default:
        TRyToolForm::keyPressEvent(AEvent);
    }
}

void TfrmQueryExitApp::btnOKClick()
{
    TGeneralOptions *general = GeneralOptions();
    // Without options there is nowhere to keep the answer: the dialog stays open and nothing is
    // done.
    if (!general)
        return;
    const bool exit = rbtnExitAppWhenCloseMainWnd->Checked();
    // The box asks the opposite of what is stored: ticked means the question is off, so false is
    // written.
    general->SetQueryWhenCloseMainWnd(!chkDontAskMeNextTime->Checked());
    general->SetExitAppWhenCloseMainWnd(exit);
    // The result of the save does not decide what follows: the program still exits or minimises as
    // chosen.
    CheckSettingsWritten(GlobalClient->Config()->SaveData());
    hide();
    if (exit)
        ExitApplication();
    else
        MinimizeMainForm();
}

void TfrmQueryExitApp::btnCancelClick()
{
    hide();
}

void ShowQueryExitAppForm()
{
    kLog.Guard("ShowQueryExitAppForm", [] {
        // The options are read only when the dialog is created. Later calls leave the radio
        // buttons as the user last set them.
        if (!frmQueryExitApp) {
            auto *form = new TfrmQueryExitApp();
            const TGeneralOptions *general = GeneralOptions();
            if (general && general->ExitAppWhenCloseMainWnd())
                form->rbtnExitAppWhenCloseMainWnd->SetChecked(true);
            else
                form->rbtnMinAppWhenCloseMainWnd->SetChecked(true);
            if (const QScreen *screen = QGuiApplication::primaryScreen())
                form->move(screen->geometry().center() - form->rect().center());
        }
        frmQueryExitApp->FollowSystemTray();
        // A plain show() would leave a minimised window minimised.
        if (frmQueryExitApp->isMinimized())
            frmQueryExitApp->showNormal();
        frmQueryExitApp->show();
        frmQueryExitApp->raise();
        frmQueryExitApp->activateWindow();
    });
}

void FreeQueryExitAppForm()
{
    // Deleting null does nothing and the destructor clears the pointer, so a second call is
    // harmless.
    delete frmQueryExitApp;
}
