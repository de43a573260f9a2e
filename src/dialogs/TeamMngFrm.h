// A group's or room's information and settings: its managers change the name, introduction,
// notice and join setting; every member chooses how the team's new messages are announced.
// One window per team; it sends what the person changed through the team manager and closes
// when the server took it, or stays open with it and says why it was not done. It follows the
// team's fields and the user's rights over the team while it is open.
#pragma once

#include "dialogs/DialogShared.h"
#include "dialogs/TeamDialogKind.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TRyButton;
class TRyEdit;
class TRyGroupTitlePanel;
class TRyLabel;
class TRyMemo;
class TRyPageControl;
class TRyPanel;
class TRyRadioButton;
class TRyTabSheet;

class TfrmTeamMng : public TDialogForm {
    Q_OBJECT

public:
    TfrmTeamMng(const TTeamDialogKind &AKind, QWidget *AParent = nullptr);
    ~TfrmTeamMng() override;

    const TTeamDialogKind &Kind() const { return FKind; }
    qint64 FormKey() const { return FTeamId; }
    void LoadData(const TTeamRecord &ATeam);
    void InstallBindingEvents();
    void UnInstallBindingEvents();
    // The checked radio buttons' values (the middle one when none is checked).
    int GetJoinSetting() const;
    int GetMsgHintSetting() const;
    bool IsManager() const { return FIsManager == 1; }

    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tsInfo = nullptr;
    TRyTabSheet *tsSetting = nullptr;
    TRyLabel *lblGroupId = nullptr;
    TRyEdit *edtGroupId = nullptr;
    TRyLabel *lblCreateTime = nullptr;
    TRyEdit *edtCreateTime = nullptr;
    TRyLabel *lblCreator = nullptr;
    TRyEdit *edtCreator = nullptr;
    TRyLabel *lblOwner = nullptr;
    TRyEdit *edtOwner = nullptr;
    TRyLabel *lblGroupName = nullptr;
    TRyEdit *edtGroupName = nullptr;
    TRyLabel *lblIntroduction = nullptr;
    TRyMemo *mmIntroduction = nullptr;
    TRyLabel *lblNotice = nullptr;
    TRyLabel *lblNoticeHint = nullptr;
    TRyMemo *mmNotice = nullptr;
    TRyGroupTitlePanel *pnlGroupText1 = nullptr;
    TRyPanel *pnlJoin = nullptr;
    TRyRadioButton *btnAllUsers = nullptr;
    TRyRadioButton *btnNeedCheck = nullptr;
    TRyRadioButton *btnNoJoin = nullptr;
    TRyGroupTitlePanel *pnlGroupText2 = nullptr;
    TRyPanel *pnlHint = nullptr;
    TRyRadioButton *btnAutoOpen = nullptr;
    TRyRadioButton *btnPointOut = nullptr;
    TRyRadioButton *btnNoHint = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void CreateControls();
    // Sends what the person changed, then the hint, and closes only when each was done.
    void btnOKClick();
    void SendHint();
    // A request that was not done: the window stays with what the person chose and says why.
    void Failed(const TRequestResult &AResult);
    // What the window shows as the team's fields, compared with what the person types.
    void KeepStored(const TTeamRecord &ATeam);
    // Shows a change of the team made elsewhere in the fields the person has not touched.
    void FollowFields();
    void OnClient_ChangeOwnerExecute(qint32 ATeamId);
    // The team's owner and the user's manager flag as its manager holds them now (after a
    // push, a sign-in or a refused request): when they differ from the window's, or always
    // with AReload, the window loads the team again, keeping the hint chosen. True when
    // typed changes of the team's fields went with the reload.
    bool ReloadRights(bool AReload);
    // The same after a notice, telling the person when typed changes went.
    void FollowRights(bool AReload);
    // Whether a manager's fields differ from what the window loaded.
    bool TeamFieldsTyped() const;

    const TTeamDialogKind &FKind;
    TLogScope FLog;
    qint32 FTeamId = 0;
    qint32 FOwnerId = 0;
    qint16 FIsManager = 0;
    QString FStored_Name;
    QString FStored_Introduction;
    QString FStored_Notice;
    int FStored_JoinSetting = 0;
    int FStored_MsgHintSetting = 0;
    std::unique_ptr<TBindingEvent> FOnClient_ChangeOwner;
    // The other changes of the user's rights: a manager flag set, a sign-in.
    std::vector<std::unique_ptr<TBindingEvent>> FOnRights;
};

TfrmTeamMng *FindGroupMngForm(qint32 AGroupId);
TfrmTeamMng *FindRoomMngForm(qint32 ARoomId);
void OpenGroupMngForm(int AGroupId, const QString &ADefaultPage);
void CloseGroupMngForm(int AGroupId);
void CloseAllGroupMngForms();
void OpenRoomMngForm(int ARoomId, const QString &ADefaultPage);
void CloseRoomMngForm(int ARoomId);
void CloseAllRoomMngForms();
void RegisterTeamMngForms(TDialogWizard &AWizard);
