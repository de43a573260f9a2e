// The dialogs that start a new group or room: they gather the name, introduction, join
// setting and first members, hand them to the team manager in one call and close at once;
// the lists show the new team (or the refusal) when the server answers.
#pragma once

#include "dialogs/DialogShared.h"
#include "dialogs/TeamDialogKind.h"

#include <QDate>
#include <QStringList>

class TDialogWizard;
class TRyButton;
class TRyComboBox;
class TRyEdit;
class TRyLabel;
class TRyMemo;

class TfrmAddTeam : public TDialogForm {
    Q_OBJECT

public:
    TfrmAddTeam(const TTeamDialogKind &AKind, QWidget *AParent = nullptr);

    // The first members, as user ids.
    void SetMembers(const QString &AMembers)
    {
        FMemberList = AMembers.split(u',', Qt::SkipEmptyParts);
    }
    QString Members() const { return FMemberList.join(u','); }
    // The name a new room takes: the day, the user's name and "创建的讨论组", within the 20
    // characters a name may have; the user's name gives way, never the ending.

    TRyLabel *lblName = nullptr;
    TRyEdit *edtGroupName = nullptr;
    TRyLabel *lblJoinSetting = nullptr;
    TRyComboBox *cbJoinSetting = nullptr;
    TRyLabel *lblIntro = nullptr;
    TRyMemo *mmGroupIntro = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    void btnOKClick();

    const TTeamDialogKind &FKind;
    TLogScope FLog;
    QStringList FMemberList;
};

// The index of the join-setting list as the setting it stands for.
TGroupJoinSetting JoinSettingOfIndex(int AIndex);

TfrmAddTeam *AddGroupForm();
TfrmAddTeam *AddRoomForm();
void OpenAddGroupForm(const QString &AMembers);
void CloseAddGroupForm();
void OpenAddRoomForm(const QString &AMembers);
void CloseAddRoomForm();
void RegisterAddTeamForms(TDialogWizard &AWizard);
