// The message manager ("聊天记录"): the local history of every conversation. Its left column
// finds a conversation (a lookup box and a tree of departments, contacts, groups and rooms),
// its right column shows the recent conversations or one conversation's history page by page,
// with searches inside one conversation or across all, and the jump from a hit to the page
// around it. Everything comes from the local databases and the directory managers.
//
// The zones and the conversation shown are kept by kind and id and looked up in the managers
// whenever they are used, so a contact, group or room removed while the window is open never
// leaves it holding a freed object. At most one such window exists.
#pragma once

#include "UI/SkinForms.h"
#include "chatwindows/ChatLogPager.h"

#include <QSet>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TBindingEvent;
class TConversationRows;
class TfrmPopupForm_LookupResult;
class TLayoutTable;
class TOtherUser;
struct TUIFont;
class TRyBitBtn;
class TRyButton;
class TRyDcefChatBox;
class TRyEdit;
class TRyLabel;
class TRyPanel;
class TRySpeedButton;
class TRyZoneView;
class TZone;
class TZoneList;
struct TListPalette;
struct TLookupItem;
struct TManagementAround;

class TfrmMsgMng : public TRyNormalForm {
    Q_OBJECT

public:
    // What the conversation page shows.
    enum TRightPage { rpNone = 0, rpContact = 1, rpGroup = 2, rpRoom = 3, rpDepartUser = 4 };
    // Zone tags of the left tree and of the search results.
    enum TZoneTag {
        ztContactSection = 1,
        ztGroupSection = 2,
        ztRoomSection = 3,
        ztDepartSection = 4,
        ztContactGroup = 7,
        ztGroup = 8,
        ztRoom = 9,
        ztContact = 14,
        ztDepartNode = 15,
    };
    static constexpr int PageSize = 80;

    explicit TfrmMsgMng(QWidget *AParent = nullptr);
    ~TfrmMsgMng() override;

    // Selects and opens the tree item of the user (as department user first, else as contact),
    // else of the group, else of the room; ids of 0 are left out.
    void SelectActiveItem(int AUserId, int AGroupId, int ARoomId);
    // The conversation page (true) or the recent page.
    void ActiveChatLogsPage(bool AValue);

    // The current page of a conversation's history, or of its search hits.
    void GetMessages(int AKind, qint64 AId);
    void GetSearchMessages(int AKind, qint64 AId);
    void GetMessages_Clear();

    // The user's actions, as the controls run them.
    void ClickLeftZone(TZone *AZone);
    void OpenRecentZone(TZone *AZone);
    void btnClearMessagesClick();
    void btn_chatlogs_searchClick();
    void btn_chatlogs_doSearchClick();
    void btn_chatlogs_cancelClick();
    void btnSearchAllClick();
    void btn_SearchAllClick();
    void ClickSearchResultZone(TZone *AZone);
    void btnExitSearchClick();
    void edtLookupChange();
    void OnLookupResultPopupFormSelectItem(int AItemTag, const TLookupItem &AItem);
    // A click on a record's "查看前后消息": the page of the conversation that holds it.
    void LoadMessageAround(const QString &AMsgId);

    // What the window shows, for its users and tests.
    int RightPageFlag() const { return FRightPageFlag; }
    qint64 RightPageId() const { return FRightPageId; }
    bool SearchFlag() const { return FSearchFlag; }
    bool AroundFlag() const { return FAroundFlag; }
    const QString &SearchContent() const { return FSearchContent; }
    int SearchTotalCount() const { return FSearchTotalCount; }
    const TChatLogPaging &Paging(int AKind) const;
    const TChatLogPaging &SearchPaging() const { return FSearchPaging; }
    TChatLogPager *Pager() const { return FPager; }
    bool PageReady() const;
    // The ids of the messages on the conversation page, in page order.
    const QStringList &ShownMsgIds() const { return FShownMsgIds; }
    TfrmPopupForm_LookupResult *LookupPopup() const { return FPopupForm_LookupResult; }
    // The top zones of a view (the sections of the trees, the recent rows).
    static QList<TZone *> TopZones(TRyZoneView *AView);

    // Asks a yes-or-no question; tests answer it themselves.
    static std::function<int(const QString &)> Confirm;

    TRyEdit *edtLookup = nullptr;
    TRyZoneView *zvItems = nullptr;
    TRyPanel *pnlRight_Top = nullptr;
    TRyLabel *lblTitle = nullptr;
    TRyButton *btnSearchAll = nullptr;
    TRyButton *btnExitSearch = nullptr;
    TRyLabel *lbl_searchAll_totalcount = nullptr;
    TRyButton *btnClearMessages = nullptr;
    TRyButton *btnBack = nullptr;
    TRyZoneView *zvRecentItems = nullptr;
    TRyPanel *pnlChatBox = nullptr;
    TRyDcefChatBox *ChatBox = nullptr;
    TRyPanel *pnl_ChatLogs_Search = nullptr;
    TRyLabel *lbl_chatlogs_hint = nullptr;
    TRyEdit *edt_chatlogs_search_content = nullptr;
    TRyBitBtn *btn_chatlogs_doSearch = nullptr;
    TRyLabel *lbl_chatlogs_search_totalcount = nullptr;
    TRyBitBtn *btn_chatlogs_cancel = nullptr;
    TRyPanel *pnlRight_Bottom = nullptr;
    TRySpeedButton *btn_chatlogs_search = nullptr;
    TRyLabel *lbl_search_totalcount = nullptr;
    TRyPanel *pnl_Search = nullptr;
    TRyLabel *lbl_search_hint = nullptr;
    TRyEdit *edt_SearchConent = nullptr;
    TRyBitBtn *btn_SearchAll = nullptr;
    TRyZoneView *zvSearchResult = nullptr;

protected:
    void resizeEvent(QResizeEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    // What a zone stands for: its kind and id, looked up afresh at each use.
    struct TZoneKey {
        int Tag = 0;
        qint64 Id = 0;
        bool User = false; // a department node that is a user
    };

    void CreateControls();
    void CreateChatLogPage(const TUIFont &AFont);
    // The controls' handlers and the lists' row drawing.
    void ConnectControls();
    void PlaceControls();
    void LoadResources();
    void InstallBindingEvents();
    TZone *AddZone(TZoneList &AList, int ATag, qint64 AId, const QString &AName, int AHeight,
                   bool AUser = false);
    static const TZoneKey &KeyOf(const TZone *AZone);
    void LoadAllLeftItems();
    void LoadDepartNodes(TZoneList &AList, void *ANodes);
    void LoadRecentItems();
    TZone *NewRecentZone(TZoneList &AList, int AIndex, quint8 AType, const QString &AValue);
    void OnAddRecentItem(quint8 AType, qint32 AId);
    void OnRemoveRecentItem(quint8 AType, qint32 AId);
    TZone *FindRecentZone(quint8 AType, qint32 AId);
    TZone *FindDepartUserZone(TZoneList &AList, qint64 AUserId);
    TZone *FindLevel0Zone(int ATag);
    TZone *FindChildZone(int ASectionTag, int AItemTag, qint64 AId);
    void SelectZone(TRyZoneView *AView, TZone *AZone);
    void CloseChatLogsSearch();
    void ResetPaging();
    TChatLogPaging &KindPaging(int AKind);
    // The bar shows APaging's page; the links then page APaging.
    void ShowBar(TChatLogPaging &APaging, int AMaxPageIndex, int AMessageCount);
    void Reload();
    void ReRunSearch();
    void PagerLoad();
    QString Title(int AKind, qint64 AId) const;
    // A person's name as the lists and titles show it: the signed-in account's own for the
    // conversation with its other devices (no contact record of its own holds the name), else
    // the record's, or the id when there is none.
    static QString PersonName(qint64 AUserId, TOtherUser *AUser, bool AShowUserId);
    void AddRecords(int AKind, qint64 AId, bool AHits, int &AMaxPageIndex, int &ACount);
    void OnAround(const TManagementAround &AAround);
    void RunPageScript(const QString &AScript);
    void RebuildSearchResult();
    void ClearSearchView();
    void DrawTreeZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                      const TListPalette &APalette, bool AResults);
    void DrawRecentZone(QPainter &APainter, TZone *AZone, const QRect &ARect,
                        const TListPalette &APalette);
    void DrawViewFrame(QPainter &APainter, const QRect &ARect) const;

    int FRightPageFlag = rpNone;
    qint64 FRightPageId = 0;
    TChatLogPaging FContactPaging, FGroupPaging, FRoomPaging, FSearchPaging;
    // The paging the bar's links move: a kind's, or the search's.
    TChatLogPaging *FBarPaging = nullptr;
    bool FSearchFlag = false;
    bool FAroundFlag = false;
    QString FSearchContent;
    int FSearchTotalCount = 0;
    QStringList FShownMsgIds;
    std::deque<TZoneKey> FZoneKeys;
    TChatLogPager *FPager = nullptr;
    TLayoutTable *FLayout = nullptr;
    TConversationRows *FTreeRows = nullptr;
    TConversationRows *FRecentRows = nullptr;
    TConversationRows *FResultRows = nullptr;
    TfrmPopupForm_LookupResult *FPopupForm_LookupResult = nullptr;
    std::vector<std::unique_ptr<TBindingEvent>> FBindingEvents;
};

// The unit's routines (UI thread, under the form-list lock).
TfrmMsgMng *FindMsgMngForm();
void OpenMsgMngForm(int AUserId, int AGroupId, int ARoomId);
void CloseMsgMngForm();
