// The columns of a conversation window at work: the one-to-one, group and room windows hold
// one each and hand it their column controls and their table of right pages. It places the
// header and tool bar once, lays the columns out for a right-column width or the window's
// size, opens, closes, hides and shows the right pages, and keeps the window's minimum
// width. The geometry itself is ChatLayout's tables; this is where they meet a window.
#pragma once

#include "chatwindows/ChatLayout.h"
#include "chatwindows/ConversationCommon.h"

#include <QRect>
#include <QVarLengthArray>

#include <functional>
#include <span>
#include <vector>

class QPainter;
class QWidget;
class TRyChatForm;
class TRyPageControl;
class TRyPanel;
class TRyRichEdit;
class TRyTabSheet;
class TLogScope;
class TfrmChatPageControl;

class TChatColumns {
public:
    // The controls of the two columns; the input edit sits inside the input box with a
    // small inset.
    struct TControls {
        QWidget *ChatBox = nullptr;
        QWidget *ToolBar = nullptr;
        QWidget *InputBox = nullptr;
        QWidget *InputEdit = nullptr;
        QWidget *Close = nullptr;
        QWidget *Send = nullptr;
        QWidget *Middle = nullptr;
        // The message-record button at the tool bar's right end, and its width.
        QWidget *ChatLogs = nullptr;
        int ChatLogsWidth = 80;
        TRyPageControl *Right = nullptr;
        std::vector<TRyTabSheet *> Pages;
    };

    TChatColumns(TRyChatForm &AForm, const TLogScope &ALog,
                 std::span<const ChatLayout::TRightPage> APages);

    void SetControls(TControls AControls) { FControls = std::move(AControls); }
    // Runs after every change of the visible tabs (the window pads its first page).
    void SetOnTabsChanged(std::function<void(bool AStripShown)> AHandler)
    {
        FOnTabsChanged = std::move(AHandler);
    }

    bool HasFirstAlignControls() const { return FHasFirstAlignControls; }
    int OffsetFrameWidth() const { return FOffsetFrameWidth; }
    bool ResizingRightPage() const { return FResizingRightPage; }
    // The area inside the border and title, in window coordinates.
    QRect Client() const;
    // The line under the conversation's name in the header (the peer's signature, a team's
    // introduction), written in the ink that reads on the head's colour or picture; where
    // its letters lie.
    void DrawSubtitle(QPainter &APainter, const QString &AText) const;
    QRect SubtitleLetters(const QString &AText) const;
    // The box that line is written in.
    QRect SubtitleRect() const;

    // The first alignment: the first client size and the columns with the first page's
    // width; each window's own table places its header and tool bar's buttons.
    void FirstAlign();
    void MarkAligned() { FHasFirstAlignControls = true; }

    using TVisibleTabs = QVarLengthArray<bool, 8>;
    TVisibleTabs VisibleTabs() const;
    int GetRightPageMaxWidth(int AWidth) const;
    void RealignControlsByRightWidth(int ARightWidth);
    void RealignControlsOnFormResize();
    // The window's resize: the minimum width follows the right column.
    void Resized();
    void ChangeRightActivePage(int AIndex);
    // Hides the page's tab (never the first page's) and opens the highest-index page still
    // visible, or the first page.
    void CloseRightPage(int AIndex);
    void ShowOrHideRightPage();
    // The index of the active right page, -1 when none.
    int ActivePageIndex() const;

    // The set-up every conversation window gives its column controls: the tool bar's tint,
    // the splitter's handle (brighter while AMiddleMouseOver), an input box where returns are text,
    // Tab moves on and words wrap, a close button out of the focus chain, and a transparent
    // right page control whose tabs show hints and close buttons.
    static void InitControls(TRyPanel *AToolBar, TRyPanel *AMiddle, const bool &AMiddleMouseOver,
                             TRyRichEdit *AInput, QWidget *AClose, TRyPageControl *ARight,
                             std::span<TRyTabSheet *const> APages);

    // A sheet of ARight for each page, named, captioned and hinted as the page says, into
    // ASheets in the pages' order.
    static void CreateRightSheets(TRyPageControl *ARight,
                                  std::span<const ChatLayout::TRightPage> APages,
                                  std::span<TRyTabSheet *> ASheets);

    // The keyboard's way through a conversation window: Tab from the input box to the send
    // button, the tool bar's buttons and the right pages (every button on them included).
    static void ChainKeyboard(QWidget *AInput, QWidget *ASend, QWidget *AToolBar,
                              QWidget *ARight);

    // The tool bar's tint and the splitter's handle with its arrow, in the theme's colour.
    // The theme's colour as a tint; tool bars take it at 40, page headers lighter.
    static void PaintToolBar(QPainter &APainter, const QRect &ARect, int AAlpha = 40);
    static void PaintMiddle(QPainter &APainter, const QRect &ARect, bool AMouseOver,
                            bool ARightShown);

    // The right column's width while it is shown, 0 while it is hidden.
    int RightShownWidth() const;

private:
    // The combined window hosting this window, or null.
    TfrmChatPageControl *Host() const;
    void SetMinimumWidth(int AWidth);
    void Place(int ARightWidth, int AClientWidth);
    void UpdateTabStrip();

    TRyChatForm &FForm;
    const TLogScope &FLog;
    std::span<const ChatLayout::TRightPage> FPages;
    TControls FControls;
    std::function<void(bool)> FOnTabsChanged;
    bool FHasFirstAlignControls = false;
    bool FResizingRightPage = false;
    int FOffsetFrameWidth = 0;
    // The width the right column asks for, kept while it is hidden; a narrow window may show
    // it narrower.
    int FRightWidth = 0;
    // Where the window stands while its right column widens it.
    Conversation::TWideningPlace FPlace;
};
