// The two transfer toasts at the lower right of the screen, shown when the conversation that
// would tell of the end of a transfer is not open: "completed" (a transfer or a group's or
// room's shared file finished; a received file can be opened or shown in its folder) and
// "cancelled or refused" (the peer stopped a transfer; a file the user sent can be sent
// again). Any number may be open; each stays until it is closed.
#pragma once

#include "dialogs/DialogShared.h"

#include <QStringList>

class TDialogWizard;
class TFileTransSession;
class TRyButton;
class TRyRichEdit;
class TShareDownloadItem;
class TShareUploadItem;

// What the two toasts share: the caption, the text box and two buttons at the lower right.
class TFileTransToast : public TRyHintForm {
    Q_OBJECT

public:
    explicit TFileTransToast(QWidget *AParent = nullptr);

    // The text box takes the whole window when the buttons are hidden.
    void HideButtons();
    QString Text() const;

    TRyRichEdit *edtText = nullptr;
    TRyButton *btnLeft = nullptr;
    TRyButton *btnRight = nullptr;

protected:
    void SetText(const QString &AText);
};

class TfrmFileTransCompleted : public TFileTransToast {
    Q_OBJECT

public:
    explicit TfrmFileTransCompleted(QWidget *AParent = nullptr);
    ~TfrmFileTransCompleted() override;

    void LoadData(const TFileTransSession &ASession);
    void LoadData(const TShareUploadItem &AItem);
    void LoadData(const TShareDownloadItem &AItem);
    // A failed transfer's toast tells every transfer that failed for one cause (a sign-out
    // ends every offer at once): the cause it tells, empty for a toast of a completion, and
    // another transfer that failed for it, which joins the list of its files.
    static QString FailureKey(const TFileTransSession &ASession);
    const QString &FailureKey() const { return FFailureKey; }
    void AddFailure(const TFileTransSession &ASession);
    // What the buttons open: the file (empty: "打开文件" is hidden) and the one shown in its
    // folder.
    const QString &OpenFile() const { return FOpenFile; }
    const QString &OpenDir() const { return FOpenDir; }

    TRyButton *btnOpenFile() const { return btnLeft; }
    TRyButton *btnOpenDir() const { return btnRight; }

private:
    void LoadReceived(const QString &AName, const QString &APath, bool AIsDir);

    QString FOpenFile;
    QString FOpenDir;
    QString FFailureKey;
    QStringList FFailedNames;
};

class TfrmFileTransCancelOrRefuse : public TFileTransToast {
    Q_OBJECT

public:
    TfrmFileTransCancelOrRefuse(bool AIsRefuse, QWidget *AParent = nullptr);
    ~TfrmFileTransCancelOrRefuse() override;

    void LoadData(const TFileTransSession &ASession);
    // Sends the same file or folder to the same receiver once more.
    void btnResendFileClick();

    TRyButton *btnResendFile() const { return btnLeft; }
    TRyButton *btnClose() const { return btnRight; }

private:
    bool FIsRefuse;
    qint32 FReceiver_UserId = 0;
    QString FFileNameOrDir;
    QString FFileShowName;
};

void OpenFileTransCompletedForm(TFileTransSession *ASession);
void OpenGroupUploadShareFilesCompletedForm(TShareUploadItem *AItem);
void OpenRoomUploadShareFilesCompletedForm(TShareUploadItem *AItem);
void OpenGroupDownloadShareFilesCompletedForm(TShareDownloadItem *AItem);
void OpenRoomDownloadShareFilesCompletedForm(TShareDownloadItem *AItem);
void CloseAllFileTransCompletedForms();
void OpenFileTransCancelOrRefuseForm(TFileTransSession *ASession, bool AIsRefuse);
void CloseAllFileTransCancelOrRefuseForms();
// The open toasts, oldest first.
const QList<TfrmFileTransCompleted *> &FileTransCompletedForms();
const QList<TfrmFileTransCancelOrRefuse *> &FileTransCancelOrRefuseForms();
void RegisterFileTransToasts(TDialogWizard &AWizard);
