// The file-transfer manager ("文件传输管理器"): every transfer of the transfer manager, received
// and sent, on two pages of rows that follow the manager's notices; each row offers what its
// state allows (accept, save as, refuse, cancel, send offline, open, remove). One window.
#pragma once

#include "dialogs/DialogShared.h"
#include "listviews/FileTransRows.h"

#include <functional>
#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TFileTransSession;
class TRyButton;
class TRyEdit;
class TRyPageControl;
class TRyTabSheet;
class TRyZoneView;
class TZone;

class TfrmFileTransMng : public TDialogForm {
    Q_OBJECT

public:
    // The save dialogs of "另存为"; tests answer them in place of the user (an empty answer
    // is a cancel).
    struct TChoosers {
        std::function<QString(QWidget *AParent, const QString &AProposed)> SaveFile;
        std::function<QString(QWidget *AParent, const QString &AStart)> Folder;
    };
    static TChoosers &Choosers();

    explicit TfrmFileTransMng(QWidget *AParent = nullptr);
    ~TfrmFileTransMng() override;

    // Rows for every session of the manager, in its order, each in its list.
    void LoadData();
    // Shows only the rows whose peer id, peer names or file name hold the text.
    void FilterFiles(const QString &AText);
    int RecvFileCount() const { return FRecvFileCount; }
    int SendFileCount() const { return FSendFileCount; }
    // The session of a row.
    static TFileTransSession *SessionOf(const TZone *AZone);
    // What a click on a link of a row does.
    void ClickLink(TRyZoneView *AView, TZone *AZone, int AHitTestIndex);

    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tsRecvFiles = nullptr;
    TRyTabSheet *tsSendFiles = nullptr;
    TRyZoneView *zvRecvFiles = nullptr;
    TRyZoneView *zvSendFiles = nullptr;
    TRyEdit *edtLookup = nullptr;
    TRyButton *btnBrowsePath = nullptr;
    TRyButton *btnClear = nullptr;
    TRyButton *btnClose = nullptr;

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void CreateControls();
    void InstallBindingEvents();
    void SetUpList(TRyZoneView *AView, FileTransRows::TListKind AKind, const QString &AEmpty);
    TRyZoneView *ListOf(const TFileTransSession *ASession) const;
    void OnNewSession(TFileTransSession *ASession);
    void OnRemoveSession(TFileTransSession *ASession);
    void UpdateCounts();
    void AcceptTo(TFileTransSession *ASession, bool AChoose);
    void btnBrowsePathClick();

    int FRecvFileCount = 0;
    int FSendFileCount = 0;
    FileTransRows::TRowImages FImages;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The open window, or none.
extern TfrmFileTransMng *frmFileTransMng;
void OpenFileTransMngForm();
void CloseFileTransMngForm();
void RegisterFileTransMngForm(TDialogWizard &AWizard);
