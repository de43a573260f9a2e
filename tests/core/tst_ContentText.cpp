// Typed text in a message content: what a person typed survives the content form, elements stay
// elements, typed look-alikes stay text, and names from others show as one undisguised line.
#include "core/ContentText.h"
#include "core/DisplayText.h"

#include <gtest/gtest.h>

namespace {

const QString Picture = QStringLiteral("[Msg_Image]{6F9619FF-8B86-D011-B42D-00C04FC964FF}.png"
                                       "[/Msg_Image]");

// The pieces as "E:" or "T:" and their text, for one readable comparison.
QStringList Pieces(const QString &AContent)
{
    QStringList list;
    for (const TContentPiece &piece : SplitContent(AContent))
        list << (piece.Element ? QStringLiteral("E:") : QStringLiteral("T:")) + piece.Text;
    return list;
}

} // namespace

TEST(ContentText, TypedTextComesBackAsTypedAndNoLookAlikeIsAnElement)
{
    const struct {
        QString Typed;
        QString Content; // the content form other clients of the protocol read
    } cases[] = {
        {"say \"hi\" and \\back", "say \\\"hi\\\" and \\\\back"},
        {"\\\\\"", "\\\\\\\\\\\""},
        {"C:\\new\\tab", "C:\\\\new\\\\tab"},
        {"trailing \\", "trailing \\\\"},
        {"[Msg_File]../../../etc/passwd|passwd|100[/Msg_File]",
         "[\\Msg_File]../../../etc/passwd|passwd|100[/\\Msg_File]"},
        {"[msg_userid]@me-1[/MSG_USERID]", "[\\msg_userid]@me-1[/\\MSG_USERID]"},
        {"[\\Msg_File]", "[\\\\Msg_File]"},
        {"[/\"Msg_", "[/\\\"Msg_"},
        {"[EM]smile[/EM] [Msg] [/x]", "[EM]smile[/EM] [Msg] [/x]"},
        {"😀 𠀋 \"", "😀 𠀋 \\\""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed.toStdString());
        EXPECT_EQ(EscapeTypedText(c.Typed), c.Content);
        EXPECT_EQ(UnescapeTypedText(c.Content), c.Typed);
        EXPECT_EQ(ContentAsTyped(c.Content), c.Typed);
        for (const TContentPiece &piece : SplitContent(c.Content))
            EXPECT_FALSE(piece.Element);
    }
}

TEST(ContentText, ContentSplitsIntoElementsAndTypedText)
{
    const QString mention = QStringLiteral("[Msg_UserId]@张三-10001[/Msg_UserId]");
    const QString content = EscapeTypedText("a \"b\" ") + Picture
                            + EscapeTypedText("[Msg_Image]x[/Msg_Image]") + mention
                            + QStringLiteral("\\\\");
    EXPECT_EQ(Pieces(content),
              (QStringList{"T:a \"b\" ", "E:" + Picture, "T:[Msg_Image]x[/Msg_Image]",
                           "E:" + mention, "T:\\"}));
    // A tag left open is text, and does not hide a later element of another kind.
    EXPECT_EQ(Pieces("[Msg_File]open " + Picture),
              (QStringList{"T:[Msg_File]open ", "E:" + Picture}));
    // The form of the pieces' text can stay the content form for readers that reduce it.
    EXPECT_EQ(SplitContent("\\\"" + Picture, false).value(0).Text, QStringLiteral("\\\""));
}

TEST(ContentText, HistoryWrittenByOtherWritersReadsAsTheyMeantIt)
{
    // Stored before: the same content form. A writer that escapes nothing loses no "\".
    EXPECT_EQ(ContentAsTyped("say \\\"x\\\" \\\\ y"), QStringLiteral("say \"x\" \\ y"));
    EXPECT_EQ(ContentAsTyped("C:\\temp\\a.txt " + Picture),
              QStringLiteral("C:\\temp\\a.txt ") + Picture);
}

// Any name a file system allows stands inside an element and in an element list's fields,
// and comes back as it was: no character of it ends the element, opens another or splits a
// field.
TEST(ContentText, AFileNameTravelsInsideElementsAndListsUnchanged)
{
    const QString names[] = {
        "meeting 10:30.txt",
        "x|..|y.txt",
        "q[Msg_Image]z.txt",
        "a[/Msg_File]b].txt",
        "100% \"quoted\" 'one'.txt",
        "%7C stays %7C.txt",
        QStringLiteral("report\u202Etxt.exe"),
        "two\r\nlines.txt",
        QStringLiteral("caf\u00E9.txt"),
        QStringLiteral("cafe\u0301.txt"),
        QString(240, u'n'),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString inCode = FileNameInCode(name);
        for (const char *kept : {"|", "[", "]", "\r", "\n"})
            EXPECT_FALSE(inCode.contains(QLatin1String(kept)));
        EXPECT_EQ(FileNameFromCode(inCode), name);

        // In a content, the element is one element whose name is the file's.
        const QString code = QStringLiteral("[Msg_File]") + inCode + QStringLiteral("[/Msg_File]");
        const QList<TContentPiece> pieces = SplitContent(EscapeTypedText("see ") + code);
        ASSERT_EQ(pieces.size(), 2);
        EXPECT_TRUE(pieces[1].Element);
        EXPECT_EQ(pieces[1].Text, code);

        // In an element list, with a path and a record's status after it.
        const QString offer = QStringLiteral("[Msg_ReceiveFile]0123abcd|") + inCode
                              + QStringLiteral("[/Msg_ReceiveFile]");
        TElementLine line;
        ASSERT_TRUE(ReadElementLine(ElementLine(offer, "/home/u/" + name), line));
        EXPECT_EQ(line.Code, offer);
        EXPECT_EQ(line.File, "/home/u/" + name);
        EXPECT_FALSE(line.HasRest);
        ASSERT_TRUE(
            ReadElementLine(ElementLine(code, name) + QStringLiteral("|成功发送..."), line));
        EXPECT_EQ(line.Code, code);
        EXPECT_EQ(line.File, name);
        EXPECT_EQ(line.Rest, QStringLiteral("成功发送..."));
    }
    // What an older writer left: a "%" that escapes nothing stays, a path without escapes is
    // read as it is.
    EXPECT_EQ(FileNameFromCode("50%off %zz %7.txt"), QStringLiteral("50%off %zz %7.txt"));
    TElementLine line;
    ASSERT_TRUE(ReadElementLine("[Msg_Image]{A}.png[/Msg_Image]|/tmp/a b.png", line));
    EXPECT_EQ(line.File, QStringLiteral("/tmp/a b.png"));
    EXPECT_FALSE(ReadElementLine("no element|x", line));
    EXPECT_FALSE(ReadElementLine("[Msg_File]open|x", line));
}

TEST(DisplayText, OutsideNamesShowAsOneLineInStoredOrder)
{
    const QChar fsi(0x2068), pdi(0x2069);
    const struct {
        QString Name;
        QString Shown;
    } cases[] = {
        {"陈经理 report.txt", "陈经理 report.txt"},
        {QStringLiteral("report\u202Etxt.exe"), "reporttxt.exe"},
        {QStringLiteral("a\u2066b\u2069\u202Dc\u202C"), "abc"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {"two\r\nlines\tand\ttabs", "two lines and tabs"},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt"),
         fsi + QStringLiteral("\u05E9\u05DC\u05D5\u05DD.txt") + pdi},
        {QStringLiteral("x\u202E\u05D0"), fsi + QStringLiteral("x\u05D0") + pdi},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DisplayText(c.Name), c.Shown) << c.Name.toStdString();
}

TEST(DisplayText, LinesFromOthersKeepTheirBreaksAndLoseWhatCouldReorderThem)
{
    const QChar fsi(0x2068), pdi(0x2069);
    const struct {
        QString Text;
        QString Lines;    // DisplayLines
        QString Stripped; // WithoutControls
    } cases[] = {
        {QStringLiteral("请\u202E加我\r\n谢谢\x07"), "请加我\n谢谢", "请加我 谢谢"},
        {QStringLiteral("a\rb\n\nc\u2028d"), "a\nb\n\nc\nd", "a b c d"},
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD\nok"),
         fsi + QStringLiteral("\u05E9\u05DC\u05D5\u05DD") + pdi + "\nok",
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD ok")},
        {"plain", "plain", "plain"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DisplayLines(c.Text), c.Lines) << c.Text.toStdString();
        EXPECT_EQ(WithoutControls(c.Text), c.Stripped) << c.Text.toStdString();
    }
}
