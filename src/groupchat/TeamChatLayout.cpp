#include "groupchat/TeamChatLayout.h"

#include "listviews/ListCommands.h"

#include <QByteArray>

using ChatLayout::AfterPrevious;
using ChatLayout::TFixedControl;
using ChatLayout::TRightPage;

namespace {

constexpr TRightPage kGroupPages[] = {
    {"tsGroupInfo", "群成员", 200, false},
    {"tsShareFiles", "共享文件", 480, true},
    {"tsChatLogs", "聊天记录", 480, true},
};
constexpr TRightPage kRoomPages[] = {
    {"tsRoomInfo", "讨论组成员", 200, false},
    {"tsShareFiles", "共享文件", 480, true},
    {"tsChatLogs", "聊天记录", 480, true},
};

constexpr TFixedControl kGroup[] = {
    {"imgboxFace", "TRyImageBox", "frm", 4, 4, 80, 80, ""},
    {"lblShowName", "TRyLabel", "frm", 89, 6, 0, 0, ""},
    {"btnAddGroupMember", "TRySpeedButton", "frm", 89, 46, 52, 36, "添加群成员"},
    {"btnShareFiles", "TRyDropDownButton", "frm", AfterPrevious, 46, 52, 36, "群共享文件"},
    {"btnSMS", "TRySpeedButton", "frm", AfterPrevious, 46, 40, 36, "群发短信"},
    {"btnExitGroup", "TRySpeedButton", "frm", AfterPrevious, 46, 40, 36, "退出群组"},
    {"btnFont", "TRySpeedButton", "pnlToolBar", 3, 2, 22, 22, "聊天字体"},
    {"btnEmotion", "TRySpeedButton", "pnlToolBar", AfterPrevious, 2, 22, 22, "聊天表情"},
    {"btnInsertImages", "TRySpeedButton", "pnlToolBar", AfterPrevious, 2, 22, 22, "插入图片"},
    {"btnSnapScreen", "TRyDropDownButton", "pnlToolBar", AfterPrevious, 2, 35, 22, "屏幕截图"},
    {"btnImportant", "TRySpeedButton", "pnlToolBar", AfterPrevious, 2, 22, 22, "加注为重要信息"},
};

// The room's rows are the group's but for these names and hints.
constexpr struct {
    const char *Group;
    const char *Name;
    const char *Hint;
} kRoomNames[] = {
    {"btnAddGroupMember", "btnAddRoomMember", "添加讨论组成员"},
    {"btnShareFiles", "btnShareFiles", "讨论组共享文件"},
    {"btnExitGroup", "btnExitRoom", "退出讨论组"},
};

} // namespace

namespace TeamLayout {

std::span<const TRightPage> RightPages(bool ARoom)
{
    if (ARoom)
        return kRoomPages;
    return kGroupPages;
}

std::vector<TFixedControl> FixedControls(bool ARoom, bool ASMS)
{
    std::vector<TFixedControl> rows;
    for (TFixedControl row : kGroup) {
        if (!ASMS && qstrcmp(row.Name, "btnSMS") == 0)
            continue;
        for (const auto &names : kRoomNames) {
            if (ARoom && qstrcmp(row.Name, names.Group) == 0) {
                row.Name = names.Name;
                row.Hint = names.Hint;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

bool SMSEnabled()
{
    return ListCommands().SMSEnabled;
}

} // namespace TeamLayout
