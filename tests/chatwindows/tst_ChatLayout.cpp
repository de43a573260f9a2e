// The layout scheme of the conversation windows, as the tables of their geometry, and the
// rules of the input side that need no window: send keys, file codes, the shake's path.
#include "chatwindows/ChatFrm.h"
#include "chatwindows/ChatInput.h"
#include "chatwindows/ChatLayout.h"

#include <gtest/gtest.h>

#include <array>

using namespace ChatLayout;

TEST(ChatLayout, ColumnsForClientSizeAndRightWidth)
{
    const struct {
        QSize Client;
        int Right;
        std::array<QRect, zZoneCount> Expected;
    } cases[] = {
        // The first layout: 611 x 500 with the profile page.
        {{611, 500},
         200,
         {QRect(2, 89, 400, 252), QRect(2, 341, 400, 26), QRect(2, 367, 400, 100),
          QRect(242, 472, 70, 22), QRect(317, 472, 80, 22), QRect(402, 89, 7, 378),
          QRect(409, 89, 200, 409)}},
        // The chat logs open: the window grew by 280, the view kept its 400.
        {{891, 500},
         480,
         {QRect(2, 89, 400, 252), QRect(2, 341, 400, 26), QRect(2, 367, 400, 100),
          QRect(242, 472, 70, 22), QRect(317, 472, 80, 22), QRect(402, 89, 7, 378),
          QRect(409, 89, 480, 409)}},
        // The screen keeps the window at 790: the 480 page gives way to the view's 400.
        {{790, 500},
         480,
         {QRect(2, 89, 400, 252), QRect(2, 341, 400, 26), QRect(2, 367, 400, 100),
          QRect(242, 472, 70, 22), QRect(317, 472, 80, 22), QRect(402, 89, 7, 378),
          QRect(409, 89, 379, 409)}},
        // The column hidden: the view takes the width, the right zone is empty.
        {{800, 600},
         0,
         {QRect(2, 89, 789, 352), QRect(2, 441, 789, 26), QRect(2, 467, 789, 100),
          QRect(631, 572, 70, 22), QRect(706, 572, 80, 22), QRect(791, 89, 7, 478), QRect()}},
    };
    for (const auto &c : cases) {
        const auto rects = ColumnRects(c.Client, c.Right);
        for (int zone = 0; zone < zZoneCount; ++zone)
            EXPECT_EQ(rects[size_t(zone)], c.Expected[size_t(zone)])
                << c.Client.width() << "x" << c.Client.height() << " R " << c.Right << " zone "
                << zone;
    }
}

TEST(ChatLayout, RightColumnWidthFollowsTheVisiblePages)
{
    const auto pages = ChatRightPages();
    ASSERT_EQ(pages.size(), 6u);
    using V = std::array<bool, 6>;
    const struct {
        V Visible;
        int Asked;
        int MaxWidth;
        int Clamped;
    } cases[] = {
        {{true, false, false, false, false, false}, 200, 200, 200},
        {{true, false, false, false, true, false}, 480, 480, 480},
        {{true, false, false, false, true, true}, 520, 520, 520},
        // Three tabs with the chat logs: never narrower than 480.
        {{true, true, false, false, true, false}, 162, 480, 480},
        {{true, true, false, true, false, false}, 162, 200, 200},
        {{true, true, false, true, false, false}, 0, 200, 0},
        {{true, false, false, false, false, true}, 100, 520, 100},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RightPageMaxWidth(pages, c.Visible, c.Asked), c.MaxWidth);
        EXPECT_EQ(ClampRightWidth(pages, c.Visible, c.Asked), c.Clamped);
    }
    // The window keeps the view's width up to the screen.
    EXPECT_EQ(ClientWidthForRight(400, 480, 2000), 891);
    EXPECT_EQ(ClientWidthForRight(400, 200, 2000), 611);
    EXPECT_EQ(ClientWidthForRight(400, 0, 2000), 411);
    EXPECT_EQ(ClientWidthForRight(400, 520, 800), 800);
}

TEST(ChatInputRules, SendKeysForBothOptions)
{
    using M = Qt::KeyboardModifiers;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                                alt = Qt::AltModifier;
    const struct {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        bool SendsWithEnter;
        bool SendsWithCtrlEnter;
    } cases[] = {
        {Qt::Key_Return, M(), true, false},
        {Qt::Key_Enter, Qt::KeypadModifier, true, false},
        {Qt::Key_Return, shift, true, false},
        {Qt::Key_Return, alt, true, false},
        {Qt::Key_Return, ctrl, false, true},
        {Qt::Key_Return, ctrl | shift, false, false},
        {Qt::Key_Return, ctrl | alt, false, false},
        {Qt::Key_S, alt, true, true},
        {Qt::Key_S, M(), false, false},
        {Qt::Key_A, alt, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TChatInput::IsSendKey(c.Key, c.Modifiers, false), c.SendsWithEnter)
            << c.Key << " " << int(c.Modifiers);
        EXPECT_EQ(TChatInput::IsSendKey(c.Key, c.Modifiers, true), c.SendsWithCtrlEnter)
            << c.Key << " " << int(c.Modifiers);
    }
}

TEST(ChatInputRules, FileCodesCarryOneNewGuid)
{
    const QString guid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    const struct {
        const char *File;
        const char *Code;
    } cases[] = {
        {"/tmp/report.pdf", "[Msg_File]report-{11111111-2222-3333-4444-555555555555}.pdf"
                            "[/Msg_File]"},
        // A name that ends in a GUID already gets the new one in its place.
        {"/tmp/report-{ABCDEF12-3456-7890-ABCD-EF1234567890}.pdf",
         "[Msg_File]report-{11111111-2222-3333-4444-555555555555}.pdf[/Msg_File]"},
        // Not a GUID: the tail stays and the new one follows.
        {"/tmp/plan-{v2}.doc",
         "[Msg_File]plan-{v2}-{11111111-2222-3333-4444-555555555555}.doc[/Msg_File]"},
        {"/tmp/README", "[Msg_File]README-{11111111-2222-3333-4444-555555555555}[/Msg_File]"},
        // The name in its code form: nothing of it can end the element or split a field.
        {"/tmp/a+b%20c 中文.txt",
         "[Msg_File]a+b%2520c 中文-{11111111-2222-3333-4444-555555555555}.txt[/Msg_File]"},
        {"/tmp/x|..|q[Msg_Image]z].txt",
         "[Msg_File]x%7C..%7Cq%5BMsg_Image%5Dz%5D-{11111111-2222-3333-4444-555555555555}.txt"
         "[/Msg_File]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TChatInput::FileCode(QString::fromUtf8(c.File), guid), QString::fromUtf8(c.Code))
            << c.File;
}

TEST(ChatInputRules, AShakeIsThreeLoopsOfEightSteps)
{
    const QPoint origin(100, 100);
    const QList<QPoint> expected = {
        {100, 96}, {98, 98}, {96, 100}, {98, 102}, {100, 104}, {102, 102}, {104, 100}, {102, 98},
        {100, 97}, {99, 99}, {97, 100}, {99, 101}, {100, 103}, {101, 101}, {103, 100}, {101, 99},
        {100, 98}, {99, 99}, {98, 100}, {99, 101}, {100, 102}, {101, 101}, {102, 100}, {101, 99},
    };
    QList<QPoint> path;
    for (int loops = 3; loops >= 1; --loops) {
        for (int step = 0; step < 8; ++step)
            path << TfrmChat::ShakePosition(step, loops, origin);
    }
    EXPECT_EQ(path, expected);
}
