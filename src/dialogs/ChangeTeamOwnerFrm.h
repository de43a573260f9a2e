// The owner of a group or room hands it to another member: the dialog lists the members who
// may take it (online first, the user himself on top), keeps the list current while it is
// open and sends the transfer for the chosen row. It closes, saying why, once the team is no
// longer the user's to hand over.
#pragma once

#include "dialogs/DialogShared.h"
#include "dialogs/TeamDialogKind.h"

#include <memory>
#include <vector>

class TDialogWizard;
class TOwnerCandidates;
class TRyButton;
class TRyLabel;
class TRyZoneView;
class TZone;
class TZoneList;

class TfrmChangeTeamOwner : public TDialogForm {
    Q_OBJECT

public:
    // A row: the member, kept alive by the dialog, and whether he manages the team.
    struct TRow {
        std::shared_ptr<TOtherUser> User;
        qint16 IsManager = 0;
    };

    TfrmChangeTeamOwner(const TTeamDialogKind &AKind, QWidget *AParent = nullptr);
    ~TfrmChangeTeamOwner() override;

    qint64 FormKey() const { return FTeamId; }
    void LoadData(const TTeamRecord &ATeam);
    // The listed members' ids, top to bottom.
    QList<qint32> RowIds();
    // Whether the member may take the team: not its owner, and no outside user when the
    // owner belongs to the organisation.
    static bool Eligible(const TTeamRecord &ATeam, const TOtherUser &AMember);
    static void SortMemberList(TZoneList &AList);

    TRyLabel *lblText = nullptr;
    TRyZoneView *zvMembers = nullptr;
    TRyButton *btnOK = nullptr;
    TRyButton *btnCancel = nullptr;

private:
    friend class TOwnerCandidates;

    void InstallBindingEvents();
    void OnClient_AddMemberExecute(qint32 ATeamId, qint32 AMemberId);
    void OnClient_RemoveMemberExecute(qint32 ATeamId, qint32 AMemberId);
    void OnClient_ModifyMemberExecute(qint32 ATeamId);
    // The team's owner as its manager holds it now: the rows follow it while the team is
    // still the user's; otherwise the dialog says so and closes.
    void FollowOwner();
    // The eligible members of the team as rows, sorted.
    void LoadRows(const TTeamRecord &ATeam);
    // Whether some row shows the user.
    bool Listed(qint32 AUserId);
    void btnOKClick();

    const TTeamDialogKind &FKind;
    TLogScope FLog;
    qint32 FTeamId = 0;
    // The dialog's hand-over is on its way: the dialog closes on its outcome.
    bool FAsking = false;
    std::unique_ptr<TOwnerCandidates> FList;
};

TfrmChangeTeamOwner *FindChangeGroupOwnerForm(qint32 AGroupId);
TfrmChangeTeamOwner *FindChangeRoomOwnerForm(qint32 ARoomId);
void OpenChangeGroupOwnerForm(int AGroupId);
void CloseChangeGroupOwnerForm(int AGroupId);
void CloseAllChangeGroupOwnerForms();
void OpenChangeRoomOwnerForm(int ARoomId);
void CloseChangeRoomOwnerForm(int ARoomId);
void CloseAllChangeRoomOwnerForms();
void RegisterChangeTeamOwnerForms(TDialogWizard &AWizard);
