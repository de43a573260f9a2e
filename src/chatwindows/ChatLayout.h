// The layout scheme the one-to-one, group and room windows share: an 89-pixel header, a left
// column of conversation view, input tool bar, input box and button row, a 7-pixel splitter,
// and a right page control as wide as its widest visible page. Everything here is geometry
// from the client size and the right column's width, so each window lays itself out from
// the same tables and the tables are tested without a window.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <span>

namespace ChatLayout {

constexpr int HeaderHeight = 89;
constexpr int Margin = 2;
constexpr int SplitterWidth = 7;
constexpr int ToolBarHeight = 26;
constexpr int InputBoxHeight = 100;
// The button row under the input box: 5 above the buttons, 22 for them, 1 below.
constexpr int ButtonRowHeight = 28;
constexpr int ButtonGap = 5;
constexpr int ButtonHeight = 22;
constexpr int SendWidth = 80;
constexpr int CloseWidth = 70;
constexpr int TabHeight = 28;
// The client size the first layout gives a window, and its narrowest conversation view.
constexpr QSize FirstClientSize{611, 500};
constexpr int MinChatBoxWidth = 400;
// The narrowest the window gets without its right column: the view, margins, splitter.
constexpr int MinLeftWidth = MinChatBoxWidth + 2 * Margin + SplitterWidth;

// The zones of the columns, in the order the table places them.
enum TZone { zChatBox, zToolBar, zInputBox, zClose, zSend, zMiddle, zRight, zZoneCount };

// Where every zone of the columns goes for a client size and a right column R pixels wide
// (0 while the column is hidden; the right zone is then empty). Where the client is too
// narrow for both, the right column gives way, never the conversation's least width.
std::array<QRect, zZoneCount> ColumnRects(const QSize &AClient, int ARightWidth);

// One page of the right column: its sheet, caption (also its hint), the width it asks for
// and whether its tab can be closed.
struct TRightPage {
    const char *Sheet;
    const char *Caption;
    int NominalWidth;
    bool CanClose;
};

// The six pages of the one-to-one window, by page index.
std::span<const TRightPage> ChatRightPages();

// The largest of AWidth and the nominal widths of the visible pages (by index).
int RightPageMaxWidth(std::span<const TRightPage> APages, std::span<const bool> AVisible,
                      int AWidth);

// The width a right column of ARequested pixels really gets: with more than two tabs
// showing, never less than the widest kind of page among them (200, 480 with video or chat
// logs, 520 with transfers).
int ClampRightWidth(std::span<const TRightPage> APages, std::span<const bool> AVisible,
                    int ARequested);

// The client width that keeps the conversation view's width when the right column becomes
// ARightWidth wide, no wider than the screen allows.
int ClientWidthForRight(int AChatBoxWidth, int ARightWidth, int AMaxClientWidth);

// One control of a window's fixed part (header and tool bar): its kind, its parent, where
// it goes and its hint. A negative left means "right of the previous row plus the gap".
struct TFixedControl {
    const char *Name;
    const char *Kind;
    const char *Parent;
    int Left;
    int Top;
    int Width;
    int Height;
    const char *Hint;
};
constexpr int AfterPrevious = -1;

// The rectangles of a fixed table, resolving "after previous" (gap 2 in the header, 4 in the
// tool bar: the row's own gap is its parent's).
QRect FixedRect(std::span<const TFixedControl> ATable, int AIndex);

} // namespace ChatLayout
