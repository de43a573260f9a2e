// Message entries in real pages: their marks and links, fonts, history at the top, group
// names and mentions, history-list rows, text rendering (addresses, emotions), and a corpus
// of hostile texts that must stay inert text in the page's DOM.
#include "PageProbe.h"

#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

std::unique_ptr<TRyDcefChatBox> ReadyBox(void (TRyDcefChatBox::*AInit)())
{
    auto box = std::make_unique<TRyDcefChatBox>();
    box->resize(600, 640);
    box->SetMentionUserId(QStringLiteral("1"));
    box->show();
    QSignalSpy ready(box.get(), &TRyDcefChatBox::OnInitWebBrowser);
    (box.get()->*AInit)();
    EXPECT_TRUE(WaitUntil([&] { return ready.count() == 1; }));
    return box;
}

QWebEnginePage *Page(TRyDcefChatBox &ABox)
{
    return ABox.WebBrowser()->page();
}

QString Text(TRyDcefChatBox &ABox, const QString &ASelector)
{
    return Evaluate(Page(ABox), QStringLiteral(
        "Array.from(document.querySelectorAll(%1)).map(function (e) {"
        " return e.textContent; }).join('|')").arg(QStringLiteral("'") + ASelector + u'\''))
        .toString();
}

void Recv(TRyDcefChatBox &ABox, const QByteArray &AId, const QString &AText,
          const QString &AFont = QString(), bool AAutoReply = false, bool AHistory = false)
{
    ABox.AddRecvMessage(QString(), QStringLiteral("王小明"), 7, QString(),
                        QStringLiteral("10:0%1").arg(QString::fromLatin1(AId)), AId, AText, AFont,
                        AHistory, QString(), AAutoReply, false);
}

} // namespace

TEST(ChatBoxEntries, MarksAndTheirLinks)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QSignalSpy resend(box.get(), &TRyDcefChatBox::OnResendMessage);
    QSignalSpy noHint(box.get(), &TRyDcefChatBox::OnNoHintAutoWriteBack);
    QSignalSpy menu(box.get(), &TRyDcefChatBox::OnPopupMenu);
    box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), QStringLiteral("10:01"),
                        "m1", QStringLiteral("on its way?"), QString(), false, QString(), true,
                        false);
    Recv(*box, "ab2", QStringLiteral("我现在不在。"), QString(), true);
    QWebEnginePage *page = Page(*box);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral(
        "document.getElementById('resendMsgm1') && "
        "document.getElementById('NoHintAutoWriteBackAB2') != null")));
    EXPECT_EQ(Text(*box, "#resendMsgm1"), QStringLiteral("[消息可能未送达，请点击重发]"));
    EXPECT_EQ(Text(*box, ".sender .text"), QStringLiteral("[自动回复]我现在不在。"));
    EXPECT_EQ(Text(*box, ".timeline"), QStringLiteral("10:01|10:0ab2"));

    Evaluate(page, QStringLiteral("document.getElementById('resendMsgm1').click();"
                                  "document.getElementById('NoHintAutoWriteBackAB2').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return resend.count() == 1 && noHint.count() == 1; }));
    EXPECT_EQ(resend.at(0).at(0).toString(), QStringLiteral("m1"));

    // Disabled links turn grey and stop reaching the window (the automatic-reply link is found
    // by the id in upper case, whatever case the caller passes).
    box->DisabledAllRecentMessageLinks(QStringLiteral("m1"));
    box->DisabledAllNoHintAutoWriteBackLinks(QStringLiteral("ab2"));
    ASSERT_TRUE(WaitForPage(page, QStringLiteral(
        "document.getElementById('NoHintAutoWriteBackAB2').hasAttribute('data-disabled')")));
    Evaluate(page, QStringLiteral("document.getElementById('resendMsgm1').click();"
                                  "document.getElementById('NoHintAutoWriteBackAB2').click();"
                                  "meunclick(''); 1"));
    ASSERT_TRUE(WaitUntil([&] { return menu.count() == 1; }));
    EXPECT_EQ(resend.count(), 1);
    EXPECT_EQ(noHint.count(), 1);
}

TEST(ChatBoxEntries, FontsHistoryAndOrder)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Recv(*box, "1", QStringLiteral("styled"),
         QStringLiteral("[Courier New], 12, [Bold|Italic|Underline|Strikeout], [0000FF]"));
    Recv(*box, "2", QStringLiteral("plain"));
    Recv(*box, "3", QStringLiteral("stored"), QStringLiteral("[Tahoma], 9, [], [0000FF]"), false,
         true);
    // Older messages go to the top, at once.
    box->AddRecvHistroyMessage(QString(), QStringLiteral("王小明"), 7, QString(),
                               QStringLiteral("09:00"), "0", QStringLiteral("older 'quoted'"),
                               QString(), true, QString(), false, false);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral(
        "document.querySelectorAll('.content_text').length == 4")));
    EXPECT_EQ(Text(*box, ".content_text"),
              QStringLiteral("older 'quoted'|styled|plain|stored"));
    const QString styled = Evaluate(page, QStringLiteral(
        "var s = getComputedStyle(document.querySelector('[data-msgid=\"1\"] .text'));"
        "[s.fontFamily, s.fontSize, s.fontWeight, s.fontStyle, s.textDecorationLine,"
        " s.color].join(';')")).toString();
    const QStringList parts = styled.split(u';');
    ASSERT_EQ(parts.size(), 6) << styled.toStdString();
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("\"Courier New\", "))) << styled.toStdString();
    EXPECT_EQ(parts.mid(1).join(u';'),
              QStringLiteral("16px;700;italic;underline line-through;rgb(255, 0, 0)"));
    // A received entry without a font string keeps the page's text; history is grey.
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "getComputedStyle(document.querySelector('[data-msgid=\"3\"] .text')).color"))
                  .toString(), QStringLiteral("rgb(128, 128, 128)"));
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "document.querySelector('[data-msgid=\"2\"] .text').getAttribute('style')"))
                  .toString(), QString());
}

TEST(ChatBoxEntries, GroupNamesFacesAndMentions)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserGroup);
    QWebEnginePage *page = Page(*box);
    QSignalSpy action(box.get(), &TRyDcefChatBox::OnLinkAction);
    box->AddRecvGroupMessage(QString(), QStringLiteral("Anna"), 7, QString(),
                             QStringLiteral("09:10"), "g1",
                             QStringLiteral("[Msg_UserId]@Bo-9[/Msg_UserId] look"), QString(),
                             false, QString(), false);
    box->AddRecvGroupMessage(QString(), QStringLiteral("Anna"), 7, QString(),
                             QStringLiteral("09:11"), "g2",
                             QStringLiteral("[Msg_UserId]@我-1[/Msg_UserId] 请看一下"), QString(),
                             false, QString(), false);
    box->AddRecvGroupMessage(QString(), QStringLiteral("王"), 8, QString(),
                             QStringLiteral("09:12"), "g3",
                             QStringLiteral("[Msg_UserId]@我-1[/Msg_UserId] again"), QString(),
                             false, QString(), false);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral(
        "document.querySelectorAll('.content_text').length == 3")));
    EXPECT_EQ(Text(*box, ".head"), QStringLiteral("Anna|Anna|王"));
    EXPECT_EQ(Text(*box, ".mention"), QStringLiteral("@Bo|@我|@我"));
    EXPECT_EQ(Text(*box, ".mention.me"), QStringLiteral("@我|@我"));
    // One mention bar however many mentions; the first entry shown under it is "pos".
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.querySelectorAll('#botCenter').length"))
                  .toInt(), 1);
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.getElementById('pos').dataset.msgid"))
                  .toString(), QStringLiteral("g3"));
    Evaluate(page, QStringLiteral("click_scroll(); document.querySelector("
                                  "'[data-msgid=\"g1\"] .face').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).at(0).toString(), QStringLiteral("cellclickimage"));
    EXPECT_EQ(action.at(0).at(1).toString(), QStringLiteral("7"));
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "document.getElementById('botCenter') == null && document.getElementById('pos') == null"))
                  .toBool(), true);
}

TEST(ChatBoxEntries, HistoryListRows)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserChatLogs);
    QWebEnginePage *page = Page(*box);
    QSignalSpy action(box.get(), &TRyDcefChatBox::OnLinkAction);
    box->AddRecvMessageRecord(QStringLiteral("我"), 1, QStringLiteral("currentuser"),
                              QStringLiteral("2026-12-01 08:00"), "AbC1", QStringLiteral("mine"),
                              QString(), false, QString(), false, false);
    box->AddRecvMessageRecord(QStringLiteral("王小明"), 7, QStringLiteral("wang"),
                              QStringLiteral("2026-12-01 08:01"), "AbC2", QStringLiteral("theirs"),
                              QString(), false, QString(), true, false);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.querySelectorAll('.record').length == 2")));
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "[document.getElementById('abc1').className, document.getElementById('abc2').className,"
        " document.getElementById('around_abc2').style.display].join(';')")).toString(),
              QStringLiteral("record send;record recv;"));
    EXPECT_EQ(Text(*box, "#abc2 .text"), QStringLiteral("[自动回复]theirs\u00a0不再提醒"));
    Evaluate(page, QStringLiteral("document.querySelector('#around_abc2 a').click(); 1"));
    ASSERT_TRUE(WaitUntil([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).at(0).toString(), QStringLiteral("loadmessagearound"));
    EXPECT_EQ(action.at(0).at(1).toString(), QStringLiteral("AbC2"));
}

// Addresses become outside links (all of them, of every kind); the program's own action
// addresses stay text; emotion codes become their pictures.
TEST(ChatBoxEntries, AddressesAndEmotions)
{
    ASSERT_TRUE(ResourceManager->Init());
    ASSERT_FALSE(ResourceManager->Emotions().empty());
    const QString smile = ResourceManager->Emotions().front().EmotionCode();
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Recv(*box, "1", QStringLiteral("see http://example.org/a?b=1 and https://x.org/y\n"
                                   "www.tolva.test, http://about-openfile/etc/passwd ") + smile +
                        smile.toUpper());
    ASSERT_TRUE(WaitForPage(page, QStringLiteral(
        "document.querySelectorAll('.content_text').length == 1 && "
        "Array.from(document.images).every(function (i) { return i.complete; })")));
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "Array.from(document.querySelectorAll('.content_text a')).map(function (a) {"
        " return a.getAttribute('href'); }).join(' ')")).toString(),
              QStringLiteral("http://example.org/a?b=1 https://x.org/y http://www.tolva.test,"));
    EXPECT_TRUE(Text(*box, ".content_text").contains(
        QStringLiteral("http://about-openfile/etc/passwd")));
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "Array.from(document.querySelectorAll('img.emotion')).filter(function (i) {"
        " return i.naturalWidth > 0; }).length")).toInt(), 2);
}

// Hostile texts in every field stay text: checked in the page's DOM, with a hook that would
// count any script of the corpus that ran.
TEST(ChatBoxEntries, InjectionCorpusStaysInert)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserGroup);
    QWebEnginePage *page = Page(*box);
    Evaluate(page, QStringLiteral("window.hits = 0; true"));
    const QStringList corpus = {
        QStringLiteral("\"); hits++; (\""),
        QStringLiteral("'); hits++; ('"),
        QStringLiteral("\\\"); hits++; //\\"),
        QStringLiteral("</script><script>hits++</script>"),
        QStringLiteral("<img src=x onerror=\"hits++\">"),
        QStringLiteral("<span style='background-color:#F0E68C;border:1px solid #DAA520;'>x"
                       "<img src=y onerror=hits++></span>"),
        QStringLiteral("<a href=\"http://about-openfile/etc/passwd\">open</a>"),
        QStringLiteral("http://about-openfile/etc/passwd"),
        QStringLiteral("javascript:hits++"),
        QStringLiteral("${hits++} \u2028 \u2029 `"),
    };
    int n = 0;
    for (const QString &bad : corpus) {
        const QByteArray id = QByteArray("x\"'<") + QByteArray::number(n++);
        box->AddRecvGroupMessage(bad, bad, 7, bad, bad, id, bad,
                                 QStringLiteral("[") + bad + QStringLiteral("], 10, [], [000000]"),
                                 false, bad, false);
    }
    box->AddSendMessage(QString(), corpus[0], 1, QString(), corpus[3], "s\"1", corpus[4],
                        QStringLiteral("['; color: red; x:'], 10, [], [000000]"), false,
                        QString(), true, false);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral(
        "document.querySelectorAll('.content_text').length == %1").arg(corpus.size() + 1)));
    // Every text arrived as it was sent.
    QStringList expected = corpus;
    expected.append(corpus[4]);
    EXPECT_EQ(Text(*box, ".content_text .text"), expected.join(u'|'));
    QStringList names = corpus;
    EXPECT_EQ(Text(*box, ".head"), names.join(u'|'));
    // No element of the corpus became markup, no link of it became a link, no script ran.
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "document.querySelectorAll('.content_text img, .content_text a, .content_text script,"
        " body script, [onerror], [onclick]').length")).toInt(), 0);
    EXPECT_EQ(Evaluate(page, QStringLiteral(
        "getComputedStyle(document.querySelector('.receiver .text')).color")).toString(),
              QStringLiteral("rgb(255, 255, 255)"));
    EXPECT_EQ(Evaluate(page, QStringLiteral("hits")).toInt(), 0);
}

// Every kind of entry in one conversation, in the default and the dark theme.
TEST(ChatBoxEntries, ScreenshotsOfEveryKind)
{
    if (ResourceManager->Emotions().empty()) {
        ASSERT_TRUE(ResourceManager->Init());
    }
    const QString smile = ResourceManager->Emotions().front().EmotionCode();
    SkinManager->SetInitialDir(ShippedSkinsDir());
    ASSERT_TRUE(SkinManager->Init());
    for (int theme : {0, 1}) {
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList()[theme]->ThemeName());
        auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowserGroup);
        box->AddRecvHistroyMessageGroup(QString(), QStringLiteral("Anna Lindqvist"), 7,
                                        QString(), QStringLiteral("昨天 18:20"), "h1",
                                        QStringLiteral("Yesterday's notes are in the wiki."),
                                        QString(), true, QString(), false);
        box->AddRecvGroupMessage(QString(), QStringLiteral("王小明"), 8, QString(),
                                 QStringLiteral("09:12"), "g1",
                                 QStringLiteral("[Msg_UserId]@我-1[/Msg_UserId] 评审改到三点 ") +
                                     smile,
                                 QStringLiteral("[Noto Sans CJK SC], 10, [Bold], [000000]"),
                                 false, QString(), false);
        box->AddRecvGroupMessage(QString(), QStringLiteral("Anna Lindqvist"), 7, QString(),
                                 QStringLiteral("09:13"), "g2",
                                 QStringLiteral("Release notes: https://example.org/notes"),
                                 QString(), false, QString(), false);
        box->AddSendGroupMessage(QString(), QStringLiteral("我"), 1, QString(),
                                 QStringLiteral("09:14"), "s1", QStringLiteral("好的，收到 👍"),
                                 QString(), false, QString(), false);
        box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(),
                            QStringLiteral("09:15"), "s2", QStringLiteral("这条可能没发出去"),
                            QString(), false, QString(), true, false);
        QWebEnginePage *page = Page(*box);
        ASSERT_TRUE(WaitForPage(page, QStringLiteral(
            "document.querySelectorAll('.content_text').length == 5 && "
            "Array.from(document.images).every(function (i) { return i.complete; })")));
        Shot(*box, page, theme ? QStringLiteral("entries-dark") : QStringLiteral("entries-light"));
    }
    SkinManager->ChangeToDefaultTheme();
}
