// The view's text helpers as tables: element ids, shown and exported file names, numbered
// names, splitting and the forms of local paths.
#include "chatview/ChatBoxText.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << AText.toStdString();
}

namespace {
const QString Guid = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
}

TEST(ChatBoxText, GetSuperObjectMD5)
{
    const struct {
        QString Code, Id;
    } cases[] = {
        {"[Msg_Image]{" + Guid.toLower() + "}.png[/Msg_Image]", Guid},
        {"[Msg_File]report-{" + Guid + "}.pdf[/Msg_File]", Guid},
        {"[Msg_ReceiveFile]12|a-{" + Guid + "}.txt[/Msg_ReceiveFile]", Guid},
        {"[Msg_UserId]@Anna-7[/Msg_UserId]", ""},
        {"no dot here", ""},
        {"x.y", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetSuperObjectMD5(c.Code), c.Id) << c.Code.toStdString();
}

TEST(ChatBoxText, FileNames)
{
    const struct {
        QString Name, Short, Export;
    } cases[] = {
        {"Quarterly report-{" + Guid + "}.xlsx", "Quarterly ...t.xlsx", "Quarterly report.xlsx"},
        {"a-{" + Guid + "}.txt", "a.txt", "a.txt"},
        {"plan-{draft}.doc", "plan-{draf...}.doc", "plan-{draft}.doc"},
        {"年度总结报告第一版定稿-{" + Guid + "}.docx", "年度总结报告第一版定...稿.docx",
         "年度总结报告第一版定稿.docx"},
        {"notes.txt.重命名", "notes.txt.重命名", "notes.txt"},
        {"README", "README", "README"},
        // Characters, not UTF-16 units: an emoji (two units) or a flag (four) stays whole.
        {"abcdefghi😀xyz.txt", "abcdefghi😀...z.txt", "abcdefghi😀xyz.txt"},
        {"abcdefgh😀😀xyz😀.txt", "abcdefgh😀😀...😀.txt", "abcdefgh😀😀xyz😀.txt"},
        {"abcdefghi🇸🇪xyz🇨🇳.txt", "abcdefghi🇸🇪...🇨🇳.txt", "abcdefghi🇸🇪xyz🇨🇳.txt"},
        {"cafe\u0301cafe\u0301caf.txt", "cafe\u0301cafe\u0301ca...f.txt",
         "cafe\u0301cafe\u0301caf.txt"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetShortFileName(c.Name), c.Short) << c.Name.toStdString();
        EXPECT_EQ(getExportShortFileName(c.Name), c.Export) << c.Name.toStdString();
    }
    EXPECT_EQ(getsamefilename("a.txt", 2), "a(2).txt");
    EXPECT_EQ(getsamefilename("a.txt", 0), "a.txt");
    EXPECT_EQ(getsamefilename("archive", 3), "archive(3)");
}

TEST(ChatBoxText, SplitAndPaths)
{
    EXPECT_EQ(split("a|b||c|", "|"), QStringList({"a", "b", "c"}));
    EXPECT_EQ(split("@Anna-7", "-"), QStringList({"@Anna", "7"}));
    EXPECT_EQ(split("", "-"), QStringList());
    EXPECT_EQ(LocalPathToHtmlPath("C:\\A\\b.txt"), "C:\\\\A\\\\b.txt");
    EXPECT_EQ(LocalPathToImagePath("C:\\A\\b.txt"), "C|//A//b.txt");
    EXPECT_EQ(LocalPathToImagePath("C:\\100%#=.txt"), "C|//100%25%23%3D.txt");
    EXPECT_EQ(urlencode("a中b"), "a%d6%d0b");
}

// Links carry element codes in a form without "." and "%", and give them back exactly.
TEST(ChatBoxText, LinkArgumentForm)
{
    const QString codes[] = {
        "[Msg_File]report-{" + Guid + "}.pdf[/Msg_File]",
        QStringLiteral("[Msg_ShareFile]1|12|34|季度 报告 100%.xlsx[/Msg_ShareFile]|m7"),
        QStringLiteral("[Msg_File]pointchar.pointpercent%2E.txt[/Msg_File]"),
        QStringLiteral("[Msg_File]emoji 😀 + plus.txt[/Msg_File]"),
        QString(),
    };
    for (const QString &code : codes) {
        const QString form = LinkArgumentForm(code);
        EXPECT_FALSE(form.contains(u'.') || form.contains(u'%')) << form.toStdString();
        EXPECT_EQ(LinkArgumentCode(form), code);
    }
    EXPECT_EQ(LinkArgumentForm(QStringLiteral("a.b")), QStringLiteral("apointcharb"));
}
