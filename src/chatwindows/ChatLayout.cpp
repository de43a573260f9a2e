#include "chatwindows/ChatLayout.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace ChatLayout {

std::array<QRect, zZoneCount> ColumnRects(const QSize &AClient, int ARightWidth)
{
    const int cw = AClient.width();
    // A window the screen keeps narrow gives the conversation its least width first: the
    // right column takes what is left, never the view's tool bar or its buttons.
    const int room = std::max(0, cw - 2 * Margin - SplitterWidth - MinChatBoxWidth);
    const int right = std::clamp(ARightWidth, 0, room);
    const int ch = AClient.height();
    std::array<QRect, zZoneCount> r;
    r[zChatBox] =
        QRect(Margin, HeaderHeight, cw - 2 * Margin - right - SplitterWidth,
              ch - HeaderHeight - ButtonGap - ToolBarHeight - InputBoxHeight - ButtonRowHeight);
    const int width = r[zChatBox].width();
    r[zToolBar] = QRect(Margin, r[zChatBox].bottom() + 1, width, ToolBarHeight);
    r[zInputBox] = QRect(Margin, r[zToolBar].bottom() + 1, width, InputBoxHeight);
    const int chatRight = r[zChatBox].left() + width;
    const int buttonsTop = r[zInputBox].bottom() + 1 + ButtonGap;
    r[zClose] = QRect(chatRight - ButtonGap - SendWidth - ButtonGap - CloseWidth, buttonsTop,
                      CloseWidth, ButtonHeight);
    r[zSend] = QRect(chatRight - ButtonGap - SendWidth, buttonsTop, SendWidth, ButtonHeight);
    r[zMiddle] = QRect(chatRight, HeaderHeight, SplitterWidth,
                       ch - HeaderHeight - ButtonGap - ButtonRowHeight);
    r[zRight] = right > 0 ? QRect(chatRight + SplitterWidth, HeaderHeight, right,
                                  ch - HeaderHeight - Margin)
                          : QRect();
    return r;
}

namespace {

constexpr TRightPage kChatPages[] = {
    {"tsUserInfo", "个人资料", 200, false}, {"tsVoice", "语音通话", 162, true},
    {"tsVideo", "视频通话", 480, true},     {"tsRemoteDesktop", "远程桌面", 162, true},
    {"tsChatLogs", "聊天记录", 480, true},  {"tsTransmitFiles", "文件传输", 520, true},
};

} // namespace

std::span<const TRightPage> ChatRightPages()
{
    return kChatPages;
}

int RightPageMaxWidth(std::span<const TRightPage> APages, std::span<const bool> AVisible,
                      int AWidth)
{
    int width = AWidth;
    for (size_t i = 0; i < APages.size() && i < AVisible.size(); ++i) {
        if (AVisible[i])
            width = std::max(width, APages[i].NominalWidth);
    }
    return width;
}

int ClampRightWidth(std::span<const TRightPage> APages, std::span<const bool> AVisible,
                    int ARequested)
{
    const auto visible = std::count(AVisible.begin(), AVisible.end(), true);
    if (visible <= 2 || ARequested <= 0)
        return ARequested;
    // The widest kind of page among those showing; the user-info page's 200 at least.
    int least = APages.empty() ? 0 : APages[0].NominalWidth;
    for (size_t i = 1; i < APages.size() && i < AVisible.size(); ++i) {
        if (AVisible[i] && APages[i].NominalWidth >= 480)
            least = std::max(least, APages[i].NominalWidth);
    }
    return std::max(ARequested, least);
}

int ClientWidthForRight(int AChatBoxWidth, int ARightWidth, int AMaxClientWidth)
{
    const int width = AChatBoxWidth + Margin + SplitterWidth + std::max(0, ARightWidth) + Margin;
    return std::min(width, AMaxClientWidth);
}

QRect FixedRect(std::span<const TFixedControl> ATable, int AIndex)
{
    const TFixedControl &row = ATable[size_t(AIndex)];
    int left = row.Left;
    if (left == AfterPrevious && AIndex > 0) {
        const int gap = std::strcmp(row.Parent, "pnlToolBar") == 0 ? 4 : 2;
        const QRect previous = FixedRect(ATable, AIndex - 1);
        left = previous.left() + previous.width() + gap;
    }
    return QRect(left, row.Top, row.Width, row.Height);
}

} // namespace ChatLayout
