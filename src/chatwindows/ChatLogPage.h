// The chat-log page of a conversation window: the stored history of the conversation 80
// messages a page, the paging bar, a search of the history with its hits paged apart and
// highlighted, the messages around a hit and back to the hits, the view's context menu, and
// the message manager. The one-to-one, group and room windows differ only in what their
// source reads and how it writes a row.
#pragma once

#include "chatview/ChatLinks.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TChatLogPager;
class TChatViewMenu;
class TRyBitBtn;
class TRyButton;
class TRyDcefChatBox;
class TRyEdit;
class TRyLabel;
class TRyPanel;
class TRySpeedButton;
class TRyTabSheet;

// One history row as the view shows it.
struct TChatLogRow {
    QString Name;
    qint32 UserId = 0;
    bool Own = false;
    QString Time; // "YYYY-MM-DD HH:MM:SS"
    QString MsgId;
    QString Content;
    QString Font;
    QString Objects;
    bool AutoReply = false;
    bool Important = false;
};

// What a conversation gives its chat-log page.
struct TChatLogSource {
    // The page's title.
    std::function<QString()> Title;
    // Page APageIndex (from 1; 0 or less: the last) of APageSize rows, oldest first, and the
    // page count (at least 1).
    std::function<QList<TChatLogRow>(int APageSize, int APageIndex, int &AMaxPage)> ReadPage;
    // The same over the messages holding AText (matched as it is typed), and their number.
    std::function<QList<TChatLogRow>(int APageSize, int APageIndex, int &AMaxPage,
                                     const QString &AText, int &ATotal)>
        SearchPage;
    // Deletes the conversation's stored history; false when the history kept it.
    std::function<bool()> ClearHistory;
    std::function<void()> OpenMsgMng;
    // Asks the manager for the page of a message; the window hands its answer to ShowAround.
    std::function<void(const QString &AMsgId)> LoadAround;
    TChatLinkAction AroundAction = TChatLinkAction::LoadMessageAround;
};

class TChatLogPage : public QObject {
    Q_OBJECT

public:
    static constexpr int PageSize = 80;

    // Builds the page's controls into ASheet.
    TChatLogPage(TRyTabSheet *ASheet, TChatLogSource ASource);
    ~TChatLogPage() override;

    // The captions and the history view follow the skin's colours.
    void ChangeSkin();

    // The page was opened (its button went down) or closed.
    void Opened();
    void Closed();
    // The history view while the page is open, else null (a closed page reads the history
    // afresh when it opens).
    TRyDcefChatBox *OpenView() const { return FOpen ? ChatBox_ChatLogs : nullptr; }

    // Shows the plain history's page, or the page of hits, the paging state names.
    void GetChatLogs();
    void GetSearchChatLogs();
    // The manager's answer to a messages-around request: the page holding AMsgId, shown
    // plain with the message marked. Only the request this page made is answered.
    void ShowAround(int APage, const QString &AMsgId);

    void btn_chatlogs_searchClick();
    void btn_chatlogs_doSearchClick();
    void btn_chatlogs_cancelClick();
    void acClearChatLogsExecute();
    void acOpenMsgMngExecute();

    bool SearchFlag() const { return FSearchFlag; }
    const QString &SearchContent() const { return FSearchContent; }
    int SearchTotalCount() const { return FSearchTotalCount; }
    TChatLogPager *Pager() const { return FPager; }
    TChatViewMenu *ViewMenu() const { return FMenu; }
    // The rows of the page shown, in order (what the view was given).
    const QList<TChatLogRow> &Rows() const { return FRows; }

    TRyPanel *pnlChatLogs_Top = nullptr;
    TRyLabel *lblTitle = nullptr;
    TRyButton *btnOpenMsgMng = nullptr;
    TRyDcefChatBox *ChatBox_ChatLogs = nullptr;
    TRyPanel *pnl_ChatLogs_Search = nullptr;
    TRyLabel *lbl_chatlogs_hint = nullptr;
    TRyEdit *edt_chatlogs_search_content = nullptr;
    TRyBitBtn *btn_chatlogs_doSearch = nullptr;
    TRyLabel *lbl_chatlogs_search_totalcount = nullptr;
    TRyBitBtn *btn_chatlogs_cancel = nullptr;
    TRyPanel *pnlRight_Bottom = nullptr;
    TRySpeedButton *btn_chatlogs_search = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Place();
    void LoadIcons();
    void ShowRows(const QList<TChatLogRow> &ARows, const QString &AHighlight);
    void SetSearchMode(bool AValue);
    void AroundClicked(const TChatLinkArguments &AArguments);
    template <typename F> void Guard(const char *AMethod, F &&ABody);

    TRyTabSheet *FSheet;
    TChatLogSource FSource;
    TChatLogPager *FPager = nullptr;
    TChatViewMenu *FMenu = nullptr;
    bool FOpen = false;
    bool FSearchFlag = false;
    QString FSearchContent;
    int FSearchTotalCount = 0;
    QString FAroundMsgId;
    QList<TChatLogRow> FRows;
    QString FHighlight;
};
