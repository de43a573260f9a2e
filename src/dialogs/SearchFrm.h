// The search dialog: finds users of the server by id, actual name, pinyin, initials or mobile
// number, and groups by id or name or at random, 15 a page; from a result it opens the
// user's profile or the add-contact wizard, the group's information or the join dialog.
// One at a time.
#pragma once

#include "dialogs/DialogShared.h"

#include <memory>
#include <vector>

class TBindingEvent;
class TDialogWizard;
class TRyButton;
class TRyEdit;
class TRyImageBox;
class TRyLabel;
class TRyLinkLabel;
class TRyPageControl;
class TRyPanel;
class TRyRadioButton;
class TRyTabSheet;
class TRyZoneView;
class TSearchResultList;

class TfrmSearch : public TDialogForm {
    Q_OBJECT

public:
    static constexpr int PageSize = 15;
    enum TTab { tabUsers, tabGroups };
    // The user options, in the order of their radio buttons.
    enum TUserOption { uoUserId, uoActualName, uoUserName, uoNickName, uoPhoneNumber };
    enum TGroupOption { goGroupId, goGroupName, goRandom };

    explicit TfrmSearch(QWidget *AParent = nullptr);
    ~TfrmSearch() override;

    void SetOpenArguments(int AActivePageIndex, int ADestConntctOrGroupId);
    TTab ActiveTab() const;
    void SetActiveTab(TTab ATab);
    bool ShowingResults(TTab ATab) const;
    int PageIndex(TTab ATab) const;

    TRyPageControl *pgctrlClient = nullptr;
    TRyTabSheet *tsContacts = nullptr;
    TRyTabSheet *tsGroups = nullptr;
    TRyPageControl *pgctrlContacts = nullptr;
    TRyPageControl *pgctrlGroups = nullptr;
    TRyLabel *lblContactOptions = nullptr;
    TRyRadioButton *rbUserId = nullptr, *rbActualName = nullptr, *rbUserName = nullptr,
                   *rbNickName = nullptr, *rbPhoneNumber = nullptr, *rbCondition = nullptr;
    TRyLabel *lblUserId = nullptr, *lblActualName = nullptr, *lblUserName = nullptr,
             *lblNickName = nullptr, *lblPhoneNumber = nullptr;
    TRyEdit *edtUserId = nullptr, *edtActualName = nullptr, *edtUserName = nullptr,
            *edtNickName = nullptr, *edtPhoneNumber = nullptr;
    TRyImageBox *imgContacts = nullptr;
    TRyLabel *lblGroupOptions = nullptr;
    TRyRadioButton *rbGroupId = nullptr, *rbGroupName = nullptr, *rbRandom = nullptr;
    TRyLabel *lblGroupId = nullptr, *lblGroupName = nullptr;
    TRyEdit *edtGroupId = nullptr, *edtGroupName = nullptr;
    TRyImageBox *imgGroups = nullptr;
    TRyLabel *lblContactsTitle = nullptr, *lblGroupsTitle = nullptr;
    TRyZoneView *zvContacts = nullptr, *zvGroups = nullptr;
    TRyLabel *lblContactsPage = nullptr, *lblGroupsPage = nullptr;
    TRyLinkLabel *lblContactsPrior = nullptr, *lblContactsNext = nullptr;
    TRyLinkLabel *lblGroupsPrior = nullptr, *lblGroupsNext = nullptr;
    TRyButton *btnSearch = nullptr;
    TRyButton *btnCancel = nullptr;
    TRyLinkLabel *lblOnlyFindMeById = nullptr;

    // What a click on a result's links does (also the double click on a user).
    void ViewUser(qint32 AUserId);
    void AddUser(qint32 AUserId);
    void ViewGroup(qint32 AGroupId);
    void JoinGroup(qint32 AGroupId);
    void btnSearchClick();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    // One tab's paging state and controls.
    struct TResultState {
        int PageIndex = 1;
        // The page the list last showed for the current search, 0 before any.
        int ShownPage = 0;
        TRyPageControl *Pages = nullptr;
        TRyLabel *Title = nullptr;
        TRyLabel *PageLabel = nullptr;
        TRyLinkLabel *Prior = nullptr;
        TRyLinkLabel *Next = nullptr;
        TRyZoneView *View = nullptr;
    };

    void CreateControls();
    void CreateOptions();
    void CreateResults(TTab ATab, TRyTabSheet *&APage);
    void SelectUserOption(TUserOption AOption);
    void SelectGroupOption(TGroupOption AOption);
    TUserOption UserOption() const;
    TGroupOption GroupOption() const;
    bool Validate();
    void SendSearch(TTab ATab);
    void ShowResults(TTab ATab);
    // A search that did not come back: what the list showed of it stays, with the reason.
    void ShowFailure(TTab ATab, const QString &AReason);
    void ChangePage(TTab ATab, int ADelta);
    void UpdateSearchCaption();
    void UpdateOnlyFindMeById();
    TResultState &State(TTab ATab) { return FStates[ATab]; }

    int FActivePageIndex = 0;
    int FDestConntctOrGroupId = 0;
    bool FHasFirstShow = false;
    TResultState FStates[2];
    // The options and results pages of each tab (the layout tables read them as parents).
    QList<TRyTabSheet *> FUserPages;
    QList<TRyTabSheet *> FGroupPages;
    TSearchResultList *FUserList = nullptr;
    TSearchResultList *FGroupList = nullptr;
    std::vector<std::unique_ptr<TBindingEvent>> FBindings;
};

extern TfrmSearch *frmSearch;

void OpenSearchForm(int AActivePageIndex, int ADestConntctOrGroupId);
void CloseSearchForm();
void RegisterSearchForm(TDialogWizard &AWizard);
