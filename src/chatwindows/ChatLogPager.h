// The paging bar of a chat-log page: the page shown and the page count, the text of where
// the reader is, and the five links (first, previous, next, last and go-to-page) with the
// rule that enables them. The window that owns the bar loads the page the bar asks for and
// tells the bar what it found. A page that searches its history pages its hits apart from
// the plain history: the bar works on the paging of the list shown.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;
class TRyLabel;
class TRyLinkLabel;
class TRyPanel;

// The paging state alone, without controls: pages are numbered from 1, -1 asks for the last.
struct TChatLogPaging {
    int PageSize = 10;
    int PageIndex = -1;
    int MaxPageIndex = 1;

    // After a page was read with its page count: the last page for -1, never past the end.
    void Loaded(int AMaxPageIndex);

    struct TBar {
        QString CurPage;
        bool First = false;
        bool Prev = false;
        bool Next = false;
        bool Last = false;
        bool Goto = false;
    };
    // What the bar shows for a page holding AMessageCount messages.
    TBar Bar(int AMessageCount) const;
};

class TChatLogPager : public QObject {
    Q_OBJECT

public:
    // Builds the bar's label and links into APanel (26 pixels high, links anchored right);
    // ALoad reads the page that Paging().PageIndex names.
    TChatLogPager(TRyPanel *APanel, int APageSize, std::function<void()> ALoad);

    // The paging of the list shown: the hits while the bar is in search mode.
    TChatLogPaging &Paging() { return FSearchMode ? FSearchPaging : FPaging; }
    const TChatLogPaging &Paging() const { return FSearchMode ? FSearchPaging : FPaging; }
    TChatLogPaging &PlainPaging() { return FPaging; }
    TChatLogPaging &SearchPaging() { return FSearchPaging; }
    bool SearchMode() const { return FSearchMode; }
    // The links page the hits (true) or the plain history; each list keeps its own page.
    void SetSearchMode(bool AValue) { FSearchMode = AValue; }

    // Before a page is read: every link disabled until the page is in.
    void DisableLinks();
    // After a page was read with its page count and its number of messages.
    void ShowLoaded(int AMaxPageIndex, int AMessageCount);
    // Places the links at the panel's right edge again (after a resize).
    void Realign();

    void FirstClick();
    void PrevClick();
    void NextClick();
    void LastClick();
    void GotoClick();

    TRyLabel *lblCurPage = nullptr;
    TRyLinkLabel *lblGoto = nullptr;
    TRyLinkLabel *lblFirst = nullptr;
    TRyLinkLabel *lblPrev = nullptr;
    TRyLinkLabel *lblNext = nullptr;
    TRyLinkLabel *lblLast = nullptr;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TRyPanel *FPanel;
    TChatLogPaging FPaging;
    TChatLogPaging FSearchPaging;
    bool FSearchMode = false;
    std::function<void()> FLoad;
};
