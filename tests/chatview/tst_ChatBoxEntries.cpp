// Message entries in real pages: their marks and links, fonts, history at the top, group
// names and mentions, history-list rows, text rendering (addresses, emotions), and a corpus
// of hostile texts that must stay inert text in the page's DOM.
#include "AttachmentFiles.h"
#include "ChatBoxFixture.h"
#include "PageProbe.h"

#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxContent.h"
#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "common/SharpPicture.h"
#include "common/Until.h"

#include <QDataStream>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The view of the entries: mentions of user 1 are the signed-in user's.
std::unique_ptr<TRyDcefChatBox> EntriesBox(void (TRyDcefChatBox::*AInit)())
{
    auto box = std::make_unique<TRyDcefChatBox>();
    box->resize(600, 640);
    box->SetMentionUserId(QStringLiteral("1"));
    box->show();
    QSignalSpy ready(box.get(), &TRyDcefChatBox::OnInitWebBrowser);
    (box.get()->*AInit)();
    EXPECT_TRUE(Until([&] { return ready.count() == 1; }));
    return box;
}

QWebEnginePage *Page(TRyDcefChatBox &ABox)
{
    return ABox.WebBrowser()->page();
}

QString Text(TRyDcefChatBox &ABox, const QString &ASelector)
{
    return Evaluate(Page(ABox),
                    QStringLiteral("Array.from(document.querySelectorAll(%1)).map(function (e) {"
                                   " return e.textContent; }).join('|')")
                        .arg(QStringLiteral("'") + ASelector + u'\''))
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
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QSignalSpy resend(box.get(), &TRyDcefChatBox::OnResendMessage);
    QSignalSpy noHint(box.get(), &TRyDcefChatBox::OnNoHintAutoWriteBack);
    QSignalSpy menu(box.get(), &TRyDcefChatBox::OnPopupMenu);
    box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), QStringLiteral("10:01"),
                        "m1", QStringLiteral("on its way?"), QString(), false, QString(), true,
                        false);
    Recv(*box, "ab2", QStringLiteral("我现在不在。"), QString(), true);
    QWebEnginePage *page = Page(*box);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.getElementById('resendMsgm1') && "
                             "document.getElementById('NoHintAutoWriteBackAB2') != null")));
    EXPECT_EQ(Text(*box, "#resendMsgm1"), QStringLiteral("[消息可能未送达，请点击重发]"));
    EXPECT_EQ(Text(*box, ".sender .text"), QStringLiteral("[自动回复]我现在不在。"));
    EXPECT_EQ(Text(*box, ".timeline"), QStringLiteral("10:01|10:0ab2"));

    Evaluate(page, QStringLiteral("document.getElementById('resendMsgm1').click();"
                                  "document.getElementById('NoHintAutoWriteBackAB2').click(); 1"));
    ASSERT_TRUE(Until([&] { return resend.count() == 1 && noHint.count() == 1; }));
    EXPECT_EQ(resend.at(0).at(0).toString(), QStringLiteral("m1"));

    // Disabled links turn grey and stop reaching the window (the automatic-reply link is found
    // by the id in upper case, whatever case the caller passes).
    box->DisabledAllRecentMessageLinks(QStringLiteral("m1"));
    box->DisabledAllNoHintAutoWriteBackLinks(QStringLiteral("ab2"));
    ASSERT_TRUE(WaitForPage(
        page,
        QStringLiteral(
            "document.getElementById('NoHintAutoWriteBackAB2').hasAttribute('data-disabled')")));
    Evaluate(page, QStringLiteral("document.getElementById('resendMsgm1').click();"
                                  "document.getElementById('NoHintAutoWriteBackAB2').click();"
                                  "meunclick(); 1"));
    ASSERT_TRUE(Until([&] { return menu.count() == 1; }));
    EXPECT_EQ(resend.count(), 1);
    EXPECT_EQ(noHint.count(), 1);
}

// An own message shows one state line under its bubble, in place as its state changes: a
// clock on its way or waiting (with the words of the wait), a mark once sent, a red mark with
// the reason and one resend link when not sent. A state told before its bubble is drawn (the
// page still loading, a window that draws it once sent) is there when it comes.
TEST(ChatBoxEntries, AnOwnMessageShowsItsOneState)
{
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QSignalSpy resend(box.get(), &TRyDcefChatBox::OnResendMessage);
    QWebEnginePage *page = Page(*box);
    const auto line = [&] {
        return Evaluate(page,
                        QStringLiteral("Array.from(document.querySelectorAll('.receiver')).map("
                                       "function(e){var l=e.querySelectorAll('.send-state');"
                                       "return e.getAttribute('data-state')+':'+l.length+':'+"
                                       "(l.length?l[0].textContent:'')+':'+"
                                       "e.querySelectorAll('.resend').length;}).join('|')"))
            .toString();
    };
    box->SetSendState(QStringLiteral("s1"), TMessageState::Sending, QString());
    box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), QStringLiteral("10:01"),
                        "s1", QStringLiteral("hello"), QString(), false, QString(), false, false);
    ASSERT_TRUE(Until([&] { return line() == QStringLiteral("sending:1::0"); }))
        << line().toStdString();
    box->SetSendState(QStringLiteral("s1"), TMessageState::Waiting,
                      QStringLiteral("等待连接，连接恢复后自动发出"));
    ASSERT_TRUE(Until([&] {
        return line() == QStringLiteral("waiting:1:等待连接，连接恢复后自动发出:0");
    })) << line().toStdString();
    box->SetSendState(QStringLiteral("s1"), TMessageState::NotSent,
                      QStringLiteral("消息没有发出：<b>拒绝</b>"));
    ASSERT_TRUE(Until([&] {
        return line() == QStringLiteral("notsent:1:消息没有发出：<b>拒绝</b>重发:1");
    })) << line().toStdString();
    // The mark is the danger colour of the look.
    EXPECT_EQ(Evaluate(page, QStringLiteral(
                                 "getComputedStyle(document.querySelector('.notsent .state-mark'))"
                                 ".backgroundColor==getComputedStyle(document.querySelector("
                                 "'.notsent')).color"))
                  .toBool(),
              true);
    Evaluate(page, QStringLiteral("document.querySelector('.resend').click(); 1"));
    ASSERT_TRUE(Until([&] { return resend.count() == 1; }));
    EXPECT_EQ(resend.at(0).at(0).toString(), QStringLiteral("s1"));
    box->SetSendState(QStringLiteral("s1"), TMessageState::Sent, QStringLiteral("ignored"));
    ASSERT_TRUE(Until([&] { return line() == QStringLiteral("sent:1::0"); }))
        << line().toStdString();
    EXPECT_EQ(
        Evaluate(page, QStringLiteral("document.querySelectorAll('.receiver').length")).toInt(),
        1);
}

TEST(ChatBoxEntries, FontsHistoryAndOrder)
{
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Recv(*box, "1", QStringLiteral("styled"),
         QStringLiteral("[Courier New], 12, [Bold|Italic|Underline|Strikeout], [800000]"));
    Recv(*box, "2", QStringLiteral("plain"));
    Recv(*box, "3", QStringLiteral("stored"), QStringLiteral("[Tahoma], 9, [], [0000FF]"), false,
         true);
    // Older messages go to the top, at once.
    box->AddRecvHistroyMessage(QString(), QStringLiteral("王小明"), 7, QString(),
                               QStringLiteral("09:00"), "0", QStringLiteral("older 'quoted'"),
                               QString(), true, QString(), false, false);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 4")));
    EXPECT_EQ(Text(*box, ".content_text"), QStringLiteral("older 'quoted'|styled|plain|stored"));
    const QString styled =
        Evaluate(
            page,
            QStringLiteral(
                "var s = getComputedStyle(document.querySelector('[data-msgid=\"1\"] .text'));"
                "[s.fontFamily, s.fontSize, s.fontWeight, s.fontStyle, s.textDecorationLine,"
                " s.color].join(';')"))
            .toString();
    const QStringList parts = styled.split(u';');
    ASSERT_EQ(parts.size(), 6) << styled.toStdString();
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("\"Courier New\", "))) << styled.toStdString();
    EXPECT_EQ(parts.mid(1).join(u';'),
              QStringLiteral("16px;700;italic;underline line-through;rgb(0, 0, 128)"));
    // A received entry without a font string keeps the page's text; history is grey.
    EXPECT_EQ(
        Evaluate(page,
                 QStringLiteral(
                     "getComputedStyle(document.querySelector('[data-msgid=\"3\"] .text')).color"))
            .toString(),
        QStringLiteral("rgb(128, 128, 128)"));
    EXPECT_EQ(
        Evaluate(page,
                 QStringLiteral(
                     "document.querySelector('[data-msgid=\"2\"] .text').getAttribute('style')"))
            .toString(),
        QString());
    // A colour that does not read on the bubble (red, under 4.5:1 on the light bubble) gives
    // way to the page's text colour; it stays on the entry for the next change of skin.
    Recv(*box, "4", QStringLiteral("red"), QStringLiteral("[Tahoma], 9, [], [0000FF]"));
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 5")));
    EXPECT_EQ(Evaluate(page, QStringLiteral("var t = document.querySelector('[data-msgid=\"4\"] "
                                            ".text'); [getComputedStyle(t).color, "
                                            "t.getAttribute('data-author-color')].join(';')"))
                  .toString(),
              Evaluate(page, QStringLiteral("getComputedStyle(document.body).color")).toString()
                  + QStringLiteral(";#FF0000"));
}

TEST(ChatBoxEntries, GroupNamesFacesAndMentions)
{
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowserGroup);
    QWebEnginePage *page = Page(*box);
    TLinkRecorder action(*box);
    box->AddRecvGroupMessage(
        QString(), QStringLiteral("Anna"), 7, QString(), QStringLiteral("09:10"), "g1",
        QStringLiteral("[Msg_UserId]@Bo-9[/Msg_UserId] look"), QString(), false, QString(), false);
    box->AddRecvGroupMessage(QString(), QStringLiteral("Anna"), 7, QString(),
                             QStringLiteral("09:11"), "g2",
                             QStringLiteral("[Msg_UserId]@我-1[/Msg_UserId] 请看一下"), QString(),
                             false, QString(), false);
    box->AddRecvGroupMessage(QString(), QStringLiteral("王"), 8, QString(),
                             QStringLiteral("09:12"), "g3",
                             QStringLiteral("[Msg_UserId]@我-1[/Msg_UserId] again"), QString(),
                             false, QString(), false);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.content_text').length == 3")));
    EXPECT_EQ(Text(*box, ".head"), QStringLiteral("Anna|Anna|王"));
    EXPECT_EQ(Text(*box, ".mention"), QStringLiteral("@Bo|@我|@我"));
    EXPECT_EQ(Text(*box, ".mention.me"), QStringLiteral("@我|@我"));
    // One mention bar however many mentions; the first entry shown under it is "pos".
    EXPECT_EQ(
        Evaluate(page, QStringLiteral("document.querySelectorAll('#botCenter').length")).toInt(),
        1);
    EXPECT_EQ(
        Evaluate(page, QStringLiteral("document.getElementById('pos').dataset.msgid")).toString(),
        QStringLiteral("g3"));
    Evaluate(page, QStringLiteral("click_scroll(); document.querySelector("
                                  "'[data-msgid=\"g1\"] .face').click(); 1"));
    ASSERT_TRUE(Until([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).Action, TChatLinkAction::CellClickImage);
    EXPECT_EQ(action.at(0).Arguments.Id, QStringLiteral("7"));
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.getElementById('botCenter') == null && "
                                            "document.getElementById('pos') == null"))
                  .toBool(),
              true);
}

TEST(ChatBoxEntries, HistoryListRows)
{
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowserChatLogs);
    QWebEnginePage *page = Page(*box);
    TLinkRecorder action(*box);
    box->AddRecvMessageRecord(QStringLiteral("我"), 1, QStringLiteral("currentuser"),
                              QStringLiteral("2026-12-01 08:00"), "AbC1", QStringLiteral("mine"),
                              QString(), false, QString(), false, false);
    // A plain record offers no messages around it, a search hit does.
    box->SetRecordMarks(TChatLinkAction::LoadMessageAround, QString());
    box->AddRecvMessageRecord(QStringLiteral("王小明"), 7, QStringLiteral("wang"),
                              QStringLiteral("2026-12-01 08:01"), "AbC2", QStringLiteral("theirs"),
                              QString(), false, QString(), true, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('.record').length == 2")));
    EXPECT_EQ(
        Evaluate(page, QStringLiteral("[document.getElementById('abc1').className, "
                                      "document.getElementById('abc2').className,"
                                      " document.getElementById('around_abc2').style.display,"
                                      " document.querySelectorAll('#abc1 a').length].join(';')"))
            .toString(),
        QStringLiteral("record send;record recv;;0"));
    EXPECT_EQ(Text(*box, "#abc2 .text"), QStringLiteral("[自动回复]theirs\u00a0不再提醒"));
    Evaluate(page, QStringLiteral("document.querySelector('#around_abc2 a').click(); 1"));
    ASSERT_TRUE(Until([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).Action, TChatLinkAction::LoadMessageAround);
    EXPECT_EQ(action.at(0).Arguments.MsgId, QStringLiteral("AbC2"));
}

// What others wrote cannot reorder what stands beside it: through the view, a message's text
// and a mention's name lose their direction and control characters; put into the page by any
// other road, an override inside a message or a mention stays inside it, so the link after an
// automatic reply and the text after a mention keep their places to the right.
TEST(ChatBoxEntries, TextFromOthersCannotReorderWhatStandsBesideIt)
{
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Recv(*box, "d1", QStringLiteral("evil\u202Etxt.sh\x07 [Msg_UserId]@Ev\u2066e-5[/Msg_UserId]"),
         QString(), true);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.getElementById('NoHintAutoWriteBackD1') != null")));
    EXPECT_EQ(Text(*box, ".sender .text"), QStringLiteral("[自动回复]eviltxt.sh @Eve"));

    // How far the first node's last glyph ends to the right of where the second node's first
    // glyph begins (both given as page expressions): more than zero when the first was drawn
    // over or after the second.
    const auto overlap = [&](const QString &AFirst, const QString &ASecond) {
        return Evaluate(page,
                        QStringLiteral("(function(a,b){var r=document.createRange();"
                                       "r.selectNodeContents(a);var right=Math.max.apply(null,"
                                       "Array.from(r.getClientRects()).map(function(x){"
                                       "return x.right;}));r.selectNodeContents(b);"
                                       "return right-Math.min.apply(null,"
                                       "Array.from(r.getClientRects()).map(function(x){"
                                       "return x.left;}));})(%1,%2)")
                            .arg(AFirst, ASecond))
            .toDouble();
    };
    Evaluate(page,
             QStringLiteral("tolva.addEntry({kind:'recv',id:'d2',time:'10:09',autoReply:true,"
                            "pieces:[{text:'evil\\u202Etxt.sh'}]});"
                            "tolva.addEntry({kind:'recv',id:'d3',time:'10:10',"
                            "pieces:[{code:'[Msg_UserId]@Ev\\u202Eil-5[/Msg_UserId]'},"
                            "{text:' after'}]}); 1"));
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelector('[data-msgid=\"d3\"]') != null")));
    EXPECT_LE(overlap(QStringLiteral("document.querySelector('[data-msgid=\"d2\"] .text')"),
                      QStringLiteral("document.getElementById('NoHintAutoWriteBackD2')")),
              0.5);
    const QString mention =
        QStringLiteral("document.querySelector('[data-msgid=\"d3\"] .mention')");
    EXPECT_LE(overlap(mention, mention + QStringLiteral(".nextSibling")), 0.5);
}

// Addresses become outside links (all of them, of every kind); the program's own action
// addresses stay text; emotion codes become their pictures.
TEST(ChatBoxEntries, AddressesAndEmotions)
{
    ASSERT_TRUE(ResourceManager->Init());
    ASSERT_FALSE(ResourceManager->Emotions().empty());
    const QString smile = ResourceManager->Emotions().front().EmotionCode();
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Recv(*box, "1",
         QStringLiteral("see http://example.org/a?b=1 and https://x.org/y\n"
                        "www.tolva.test, http://about-openfile/etc/passwd ")
             + smile + smile.toUpper());
    ASSERT_TRUE(WaitForPage(
        page,
        QStringLiteral("document.querySelectorAll('.content_text').length == 1 && "
                       "Array.from(document.images).every(function (i) { return i.complete; })")));
    EXPECT_EQ(
        Evaluate(page,
                 QStringLiteral(
                     "Array.from(document.querySelectorAll('.content_text a')).map(function (a) {"
                     " return a.getAttribute('href'); }).join(' ')"))
            .toString(),
        QStringLiteral("http://example.org/a?b=1 https://x.org/y http://www.tolva.test,"));
    EXPECT_TRUE(
        Text(*box, ".content_text").contains(QStringLiteral("http://about-openfile/etc/passwd")));
    EXPECT_EQ(
        Evaluate(page,
                 QStringLiteral(
                     "Array.from(document.querySelectorAll('img.emotion')).filter(function (i) {"
                     " return i.naturalWidth > 0; }).length"))
            .toInt(),
        2);
}

// An emotion keeps its 24 x 24 on every screen; a screen of 2x shows its 2x drawing there, so
// the picture has the screen's own pixels rather than the 1x drawing stretched. The 2x run of
// this program checks the second half (tests/chatview/CMakeLists.txt).
TEST(ChatBoxEntries, EmotionPicturesAtScreenDensity)
{
    ASSERT_TRUE(ResourceManager->Init());
    ASSERT_FALSE(ResourceManager->Emotions().empty());
    const TEmotionItem &smile = ResourceManager->Emotions().front();
    ASSERT_FALSE(smile.EmotionFile2x().isEmpty());
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    Recv(*box, "1", QStringLiteral("看 ") + smile.EmotionCode());
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('img.emotion').length == 1 && "
                                         "document.querySelector('img.emotion').complete")));
    const qreal ratio = box->devicePixelRatioF();
    EXPECT_EQ(Evaluate(page, QStringLiteral("window.devicePixelRatio")).toDouble(), ratio);
    const QVariantList shown =
        Evaluate(page, QStringLiteral("var i = document.querySelector('img.emotion');"
                                      "var r = i.getBoundingClientRect();"
                                      "[r.left, r.top, r.width, r.height,"
                                      " i.naturalWidth, i.naturalHeight, i.src]"))
            .toList();
    ASSERT_EQ(shown.size(), 7);
    EXPECT_EQ(shown[2].toDouble(), 24.0);
    EXPECT_EQ(shown[3].toDouble(), 24.0);
    const TLocalScheme &scheme = TLocalScheme::Instance();
    const QString file = ratio > 1 ? smile.EmotionFile2x() : smile.EmotionFile();
    EXPECT_EQ(shown[6].toString(), scheme.FileToUrl(file));
    EXPECT_EQ(shown[4].toInt(), qRound(24 * ratio));
    EXPECT_EQ(shown[5].toInt(), qRound(24 * ratio));

    // On screen: the emotion's pixels are its drawing for the screen, not the 1x one
    // stretched.
    Shot(*box, page, ratio > 1 ? QStringLiteral("emotion-2x") : QStringLiteral("emotion"));
    QImage frame = Frame(*box);
    frame.setDevicePixelRatio(ratio);
    const QRect around(shown[0].toInt() - 4, shown[1].toInt() - 4, 32, 32);
    const QImage drawing(file);
    const double match = PictureMatch(frame, around, drawing, QSize(24, 24));
    EXPECT_LT(match, 2.0);
    if (ratio > 1) {
        EXPECT_GT(PictureMatch(frame, around, QImage(smile.EmotionFile()), QSize(24, 24)),
                  match + 4.0);
    }

    // The pack's other pictures, such as a voice clip's mark, likewise: their 2x drawing
    // where the screen is 2x, at their own size.
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString wav = MakeSilence(dir.filePath("voice-" + GuidC + ".wav"));
    const QString mark = ResourceManager->WebBrowserImageFiles().Sound_Static();
    box->SetSound_Static(mark);
    const QString clip = "[Msg_Audio]voice-" + GuidC + ".wav[/Msg_Audio]";
    box->AddRecvMessage(QString(), QStringLiteral("王小明"), 7, QString(), QStringLiteral("10:02"),
                        "2", clip, QString(), false, clip + "|" + wav, false, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelector('.voice img') && "
                                         "document.querySelector('.voice img').complete")));
    const QVariantList voice =
        Evaluate(page, QStringLiteral("var i = document.querySelector('.voice img');"
                                      "[i.currentSrc, i.getBoundingClientRect().width]"))
            .toList();
    ASSERT_EQ(voice.size(), 2);
    EXPECT_EQ(voice[0].toString(), scheme.FileToUrl(ratio > 1 ? DoubleDensityName(mark) : mark));
    EXPECT_EQ(voice[1].toDouble(), 16.0);
    TLocalScheme::Instance().SetUserFolders(QString(), QString(), QString());
}

// Hostile texts in every field stay text: checked in the page's DOM, with a hook that would
// count any script of the corpus that ran.
TEST(ChatBoxEntries, InjectionCorpusStaysInert)
{
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowserGroup);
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
                        QStringLiteral("['; color: red; x:'], 10, [], [000000]"), false, QString(),
                        true, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('.content_text').length == %1")
                              .arg(corpus.size() + 1)));
    // Every text arrived as it was sent: the content's typed text as typed (a "\" before a
    // quote is how a typed quote travels), the names as single lines.
    QStringList expected = corpus;
    expected.append(corpus[4]);
    expected[2] = QStringLiteral("\"); hits++; //\\");
    // A line or paragraph separator ends a line of the text.
    expected[9] = QStringLiteral("${hits++} \n \n `");
    EXPECT_EQ(Text(*box, ".content_text .text"), expected.join(u'|'));
    QStringList names = corpus;
    names[9] = QStringLiteral("${hits++}     `");
    EXPECT_EQ(Text(*box, ".head"), names.join(u'|'));
    // No element of the corpus became markup, no link of it became a link, no script ran.
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.querySelectorAll('.content_text img, "
                                            ".content_text a, .content_text script,"
                                            " body script, [onerror], [onclick]').length"))
                  .toInt(),
              0);
    EXPECT_EQ(
        Evaluate(page, QStringLiteral(
                           "getComputedStyle(document.querySelector('.receiver .text')).color"))
            .toString(),
        QStringLiteral("rgb(255, 255, 255)"));
    EXPECT_EQ(Evaluate(page, QStringLiteral("hits")).toInt(), 0);
}

TEST(ChatBoxEntries, PictureSizes)
{
    QTemporaryDir dir;
    int w = 0, h = 0;
    ASSERT_TRUE(GetBestImgShowSize(MakePicture(dir.filePath("a.png"), 1000, 500), w, h));
    EXPECT_EQ(QSize(w, h), QSize(250, 125));
    ASSERT_TRUE(GetBestImgShowSize(MakePicture(dir.filePath("b.png"), 100, 50), w, h));
    EXPECT_EQ(QSize(w, h), QSize(100, 50));
    EXPECT_FALSE(GetBestImgShowSize(MakeFile(dir.filePath("c.png")), w, h));
    EXPECT_FALSE(GetBestImgShowSize(dir.filePath("missing.png"), w, h));
}

// Attachments of live messages: pictures present and missing, file cards in their states,
// offline and shared files, a voice clip; their ids and links.
// A file card is drawn in its own style whatever the sender's font, and shows a name that fits
// whole; only a name too long for the card is cut, in the middle, keeping its extension.
TEST(ChatBoxEntries, FileCardsKeepTheirOwnStyleAndWholeNamesThatFit)
{
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString fits = "report-2024-12-16-" + GuidA + ".txt";
    const QString longName = QString(60, u'长') + "-" + GuidB + ".txt";
    MakeFile(dir.filePath(fits));
    MakeFile(dir.filePath(longName));
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = Page(*box);
    const QString font = QStringLiteral("[Courier New], 12, [Bold|Italic|Underline|Strikeout], "
                                        "[800000]");
    const QString first = "[Msg_File]" + fits + "[/Msg_File]";
    const QString second = "[Msg_File]" + longName + "[/Msg_File]";
    box->AddRecvMessage(
        QString(), QString(), 7, QString(), "10:01", "c1", first + second, font, false,
        first + "|" + dir.filePath(fits) + "\n" + second + "|" + dir.filePath(longName), false,
        false);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral(
                  "document.querySelectorAll('.file-card').length == 2 && "
                  "document.querySelectorAll('.file-name')[1].textContent.indexOf('...') > 0")));
    EXPECT_EQ(Text(*box, ".file-card .file-name").section(u'|', 0, 0),
              QStringLiteral("report-2024-12-16.txt"));
    const QString cut = Text(*box, ".file-card .file-name").section(u'|', 1, 1);
    EXPECT_TRUE(cut.startsWith(u'长') && cut.endsWith(QStringLiteral("长.txt")))
        << cut.toStdString();
    for (const char *selector :
         {".file-name", ".file-status", ".file-icon + *", ".file_check a"}) {
        const QString style =
            Evaluate(page, QStringLiteral("var e = document.querySelector('.file-card %1');"
                                          "e ? [getComputedStyle(e).fontStyle,"
                                          " getComputedStyle(e).fontFamily.indexOf('Courier')]"
                                          ".join(';') : 'none'")
                               .arg(QLatin1String(selector)))
                .toString();
        if (style != u"none") {
            EXPECT_EQ(style, QStringLiteral("normal;-1")) << selector;
        }
    }
    EXPECT_EQ(Evaluate(page, QStringLiteral("getComputedStyle(document.querySelector("
                                            "'.file-card .file-name')).fontWeight"))
                  .toString(),
              QStringLiteral("400"));
}

TEST(ChatBoxEntries, LiveAttachments)
{
    if (ResourceManager->Emotions().empty()) {
        ASSERT_TRUE(ResourceManager->Init());
    }
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString big = MakePicture(dir.filePath(GuidA + ".png"), 1000, 500);
    const QString small = MakePicture(dir.filePath(GuidC + ".png"), 40, 20);
    const QString report = MakeFile(dir.filePath("report-" + GuidA + ".pdf"));
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowser);
    box->SetWaiting_Image(ResourceManager->WebBrowserImageFiles().Waiting_Image());
    QWebEnginePage *page = Page(*box);
    TLinkRecorder action(*box);

    const QString image = "[Msg_Image]" + GuidA + ".png[/Msg_Image]";
    const QString missing = "[Msg_Image]" + GuidB + ".png[/Msg_Image]";
    const QString third = "[Msg_Image]" + GuidC + ".png[/Msg_Image]";
    const QString pictures = image + "|" + big + "\n" + missing + "|"
                             + dir.filePath(GuidB + ".png") + "\n" + third + "|" + small;
    box->AddRecvMessage(QString(), QStringLiteral("王小明"), 7, QString(), "10:00", "p1",
                        "look " + image + " and " + missing + third, QString(), false, pictures,
                        false, false);
    ASSERT_TRUE(WaitForPage(
        page,
        QStringLiteral("document.querySelectorAll('img.imageList').length == 3 && "
                       "Array.from(document.images).every(function (i) { return i.complete; })")));
    const QString idA = GetSuperObjectMD5(image), idB = GetSuperObjectMD5(missing);
    EXPECT_EQ(
        Evaluate(
            page,
            QStringLiteral(
                "var i = document.getElementById('img_%1'); [i.naturalWidth > 0, i.style.width,"
                " i.style.height, i.title, i.hasAttribute('data-menu')].join(';')")
                .arg(idA))
            .toString(),
        QStringLiteral("true;250px;125px;双击查看原图;true"));
    EXPECT_EQ(
        Evaluate(
            page,
            QStringLiteral(
                "var i = document.getElementById('img_%1'); [i.naturalWidth > 0, i.style.width,"
                " i.title, i.getAttribute('src').indexOf('Waiting_Image') > 0].join(';')")
                .arg(idB))
            .toString(),
        QStringLiteral("true;;正在加载图片...;true"));
    EXPECT_EQ(Text(*box, ".content_text .text"), QStringLiteral("look  and "));
    // A double click on the second picture opens the viewer with all three, in page order.
    Evaluate(page, QStringLiteral("document.getElementById('img_%1').dispatchEvent("
                                  "new MouseEvent('dblclick', {bubbles: true})); 1")
                       .arg(idB));
    ASSERT_TRUE(Until([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).Action, TChatLinkAction::OpenImage);
    EXPECT_EQ(action.at(0).Arguments.MsgId, QStringLiteral("p1"));
    EXPECT_EQ(action.at(0).Arguments.Code, missing);
    EXPECT_EQ(action.at(0).Arguments.Pictures,
              (QList<TChatAttachmentRef>{{"p1", image}, {"p1", missing}, {"p1", third}}));
    // The ids name the files inside the user's folders; a picture not here names none.
    EXPECT_EQ(ChatAttachmentFile("p1", image), big);
    EXPECT_EQ(ChatAttachmentFile("p1", missing), QString());
    EXPECT_EQ(ChatAttachmentFile("p1", third), small);

    // Files: received present, own present (uploading), missing, offline, shared, voice.
    const QString file = "[Msg_File]report-" + GuidA + ".pdf[/Msg_File]";
    const QString gone = "[Msg_File]plan-" + GuidB + ".doc[/Msg_File]";
    const QString offline = "[Msg_ReceiveFile]55|data-" + GuidC + ".zip[/Msg_ReceiveFile]";
    const QString shared = "[Msg_ShareFile]1|12|34|notes-" + GuidB + ".txt[/Msg_ShareFile]";
    box->ClearChatItems();
    box->AddRecvMessage(QString(), QString(), 7, QString(), "10:01", "f1", file, QString(), false,
                        file + "|" + report, false, false);
    box->AddSendMessage(QString(), QString(), 1, QString(), "10:02", "f2", file, QString(), false,
                        file + "|" + report, false, false);
    box->AddRecvMessage(QString(), QString(), 7, QString(), "10:03", "f3", gone, QString(), false,
                        gone + "|" + dir.filePath("plan-" + GuidB + ".doc"), false, false);
    box->AddRecvMessage(
        QString(), QString(), 7, QString(), "10:04", "f4", offline + shared, QString(), false,
        offline + "|" + dir.filePath("data.zip") + "\n" + shared + "|" + dir.filePath("notes.txt"),
        false, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('.file-card').length == 5")));
    const QString a = GetSuperObjectMD5(file), b = GetSuperObjectMD5(gone),
                  c = GetSuperObjectMD5(offline);
    EXPECT_EQ(Ids(page, "[data-msgid=\"f1\"] .content_text"),
              QString("span_%1=接收成功...").arg(a));
    EXPECT_EQ(
        Ids(page, "[data-msgid=\"f2\"] .content_text"),
        QString("span_%1=正在上传（0%）... a_cancel_%1=取消上传 a1_%1= a2_%1= a3_%1=").arg(a));
    EXPECT_EQ(Ids(page, "[data-msgid=\"f3\"] .content_text"),
              QString("file_%1=DOC span_%1=服务器保存7天... a1_%1=下载 a2_%1= a3_%1=").arg(b));
    EXPECT_EQ(Ids(page, "[data-msgid=\"f4\"] .content_text"),
              QString("afile_%1=ZIPdata.zip服务器保存7天... file_%1=ZIP span_%1=服务器保存7天... "
                      "a1_%1=下载 a2_%1= a3_%1= "
                      "afile_%2=TXTnotes.txt服务器保存7天... file_%2=TXT span_%2=服务器保存7天... "
                      "a1_%2=下载 a2_%2= a3_%2=")
                  .arg(c, b));
    EXPECT_EQ(Text(*box, "[data-msgid=\"f1\"] .file_check"),
              QStringLiteral("打开打开文件夹另存为"));
    // The download link carries the message id and the code; empty links do nothing.
    action.clear();
    Evaluate(page,
             QStringLiteral("document.querySelector('[data-msgid=\"f3\"] #a2_%1').click();"
                            "document.querySelector('[data-msgid=\"f3\"] #a1_%1').click(); 1")
                 .arg(b));
    ASSERT_TRUE(Until([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).Action, TChatLinkAction::DownloadFile);
    EXPECT_EQ(action.at(0).Arguments.MsgId, QStringLiteral("f3"));
    EXPECT_EQ(action.at(0).Arguments.Code, gone);
    // A file of a known type shows its type's icon.
    EXPECT_EQ(Evaluate(page, QStringLiteral("var i = document.querySelector("
                                            "'[data-msgid=\"f1\"] .file-icon img');"
                                            " i && i.complete && i.naturalWidth > 0"))
                  .toBool(),
              true);
}

// Transfer records, and stored messages shown again in a live conversation.
TEST(ChatBoxEntries, TransferRecordsAndOriginalMessages)
{
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString report = MakeFile(dir.filePath("report-" + GuidA + ".pdf"));
    QFile values(dir.filePath("trans.txt"));
    ASSERT_TRUE(values.open(QIODevice::WriteOnly));
    values.write("31\n1\n500\nx\n500\ny\n2\n");
    values.close();
    auto box = std::make_unique<TRyDcefChatBox>();
    box->resize(600, 640);
    box->show();
    // Queued before the page is ready: the original-message flag survives the wait.
    const QString file = "[Msg_File]report-" + GuidA + ".pdf[/Msg_File]";
    box->AddSendMessage(QString(), QString(), 1, QString(), "t", "o1", file, QString(), false,
                        file + "|" + report, false, false, 1);
    box->AddSendMessage(QString(), QString(), 1, QString(), "t", "o2", file, QString(), false,
                        file + "|" + report, false, false);
    QSignalSpy ready(box.get(), &TRyDcefChatBox::OnInitWebBrowser);
    box->InitWebBrowser();
    ASSERT_TRUE(Until([&] { return ready.count() == 1; }));
    const QString trans = QStringLiteral("[Msg_FileTrans]x[/Msg_FileTrans]");
    const struct {
        QByteArray Id;
        QString Content, Line;
    } records[] = {
        // Values from the record's file; from the text after it; not complete yet.
        {"t1", "before " + trans + "ignored", trans + "|" + values.fileName()},
        {"t2", "before " + trans + "44,1,100,,100,,1", trans + "|" + dir.filePath("none.txt")},
        {"t3", "before " + trans + "45,1,100,,99,,1", trans + "|" + dir.filePath("none.txt")},
    };
    for (const auto &r : records)
        box->AddRecvMessage(QString(), QString(), 7, QString(), "t", r.Id, r.Content, QString(),
                            false, r.Line, false, false);
    QWebEnginePage *page = Page(*box);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.querySelectorAll("
                                                 "'.content_text').length == 5")));
    EXPECT_EQ(Text(*box, "[data-msgid=\"o1\"] .file-status"), QStringLiteral("文件已发送..."));
    EXPECT_EQ(Text(*box, "[data-msgid=\"o1\"] .file_check"),
              QStringLiteral("打开打开文件夹另存为"));
    EXPECT_EQ(Text(*box, "[data-msgid=\"o2\"] .file-status"), QStringLiteral("正在上传（0%）..."));
    EXPECT_EQ(Text(*box, "[data-msgid=\"t1\"] .content_text"),
              QStringLiteral("before 打开文件打开文件夹"));
    EXPECT_EQ(Text(*box, "[data-msgid=\"t2\"] .content_text"),
              QStringLiteral("before 打开文件打开文件夹"));
    EXPECT_EQ(Text(*box, "[data-msgid=\"t3\"] .content_text"), QStringLiteral("before "));
    TLinkRecorder action(*box);
    Evaluate(page, QStringLiteral("document.querySelector('[data-msgid=\"t1\"] "
                                  ".file-transfer a:last-child').click(); 1"));
    ASSERT_TRUE(Until([&] { return action.count() == 1; }));
    EXPECT_EQ(action.at(0).Action, TChatLinkAction::OpenTransFileDir);
    EXPECT_EQ(action.at(0).Arguments.Id, QStringLiteral("31"));
    EXPECT_EQ(action.at(0).Arguments.MsgId, QStringLiteral("t1"));
}

// The history list's forms of files: kept, cancelled, refused.
TEST(ChatBoxEntries, HistoryAttachments)
{
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString report = MakeFile(dir.filePath("report-" + GuidA + ".pdf"));
    auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowserChatLogs);
    QWebEnginePage *page = Page(*box);
    const QString file = "[Msg_File]report-" + GuidA + ".pdf[/Msg_File]";
    const QString gone = "[Msg_File]plan-" + GuidB + ".doc[/Msg_File]";
    const QString cancel = "[Msg_CancelFile]old.txt[/Msg_CancelFile]";
    const QString refused = "[Msg_RefuseFile]77[/Msg_RefuseFile]";
    box->AddRecvMessageRecord(
        "我", 1, "currentuser", "t", "h1", file + gone, QString(), true,
        file + "|" + report + "|已发送\n" + gone + "|" + dir.filePath("plan.doc"), false, false);
    box->AddRecvMessageRecord("王", 7, "wang", "t", "h2", cancel + refused, QString(), true,
                              cancel + "|" + dir.filePath("old.txt") + "\n" + refused + "|none",
                              false, false);
    ASSERT_TRUE(
        WaitForPage(page, QStringLiteral("document.querySelectorAll('.record').length == 2")));
    const QString b = GetSuperObjectMD5(gone);
    EXPECT_EQ(Text(*box, "#h1 .file-status"),
              QStringLiteral("已发送|本地文件不存在或文件名被修改"));
    // An own missing file has no download link text.
    EXPECT_EQ(
        Ids(page, "#h1 .file-card:nth-child(2)"),
        QString("file_%1=DOC span_%1=本地文件不存在或文件名被修改 a1_%1= a2_%1= a3_%1=").arg(b));
    EXPECT_EQ(Text(*box, "#h2 .file-status, #h2 .file-note"),
              QStringLiteral("您取消的文件本地被删除！|您已拒绝接收在线文件！"));
}

// Every kind of entry in one conversation, in the default and the dark theme.
TEST(ChatBoxEntries, ScreenshotsOfEveryKind)
{
    if (ResourceManager->Emotions().empty()) {
        ASSERT_TRUE(ResourceManager->Init());
    }
    const QString smile = ResourceManager->Emotions().front().EmotionCode();
    QTemporaryDir dir;
    TLocalScheme::Instance().SetUserFolders(dir.path(), QString(), QString());
    const QString photo = MakePicture(dir.filePath(GuidA + ".png"), 640, 400);
    const QString pdf = MakeFile(dir.filePath("设计稿-" + GuidB + ".pdf"));
    const QString wav = MakeSilence(dir.filePath("voice-" + GuidC + ".wav"));
    SkinManager->SetInitialDir(ShippedSkinsDir());
    ASSERT_TRUE(SkinManager->Init());
    for (int theme : {0, 1}) {
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList()[theme]->ThemeName());
        auto box = EntriesBox(&TRyDcefChatBox::InitWebBrowserGroup);
        box->resize(600, 980);
        const TWebBrowserImageFiles &files = ResourceManager->WebBrowserImageFiles();
        box->SetWaiting_Image(files.Waiting_Image());
        box->SetSound_Static(files.Sound_Static());
        box->AddRecvHistroyMessageGroup(QString(), QStringLiteral("Anna Lindqvist"), 7, QString(),
                                        QStringLiteral("昨天 18:20"), "h1",
                                        QStringLiteral("Yesterday's notes are in the wiki."),
                                        QString(), true, QString(), false);
        box->AddRecvGroupMessage(
            QString(), QStringLiteral("王小明"), 8, QString(), QStringLiteral("09:12"), "g1",
            QStringLiteral("[Msg_UserId]@我-1[/Msg_UserId] 评审改到三点 ") + smile,
            QStringLiteral("[Noto Sans CJK SC], 10, [Bold], [000000]"), false, QString(), false);
        box->AddRecvGroupMessage(QString(), QStringLiteral("Anna Lindqvist"), 7, QString(),
                                 QStringLiteral("09:13"), "g2",
                                 QStringLiteral("Release notes: https://example.org/notes"),
                                 QString(), false, QString(), false);
        box->AddSendGroupMessage(QString(), QStringLiteral("我"), 1, QString(),
                                 QStringLiteral("09:14"), "s1", QStringLiteral("好的，收到 👍"),
                                 QString(), false, QString(), false);
        box->AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), QStringLiteral("09:15"),
                            "s2", QStringLiteral("这条可能没发出去"), QString(), false, QString(),
                            true, false);
        const QString picture = "[Msg_Image]" + GuidA + ".png[/Msg_Image]";
        box->AddRecvGroupMessage(QString(), QStringLiteral("Anna Lindqvist"), 7, QString(),
                                 QStringLiteral("09:16"), "g3", picture, QString(), false,
                                 picture + "|" + photo, false);
        const QString file = "[Msg_File]设计稿-" + GuidB + ".pdf[/Msg_File]";
        box->AddSendGroupMessage(QString(), QStringLiteral("我"), 1, QString(),
                                 QStringLiteral("09:17"), "s3", file, QString(), false,
                                 file + "|" + pdf, false);
        const QString offline =
            "[Msg_ShareFile]1|12|34|Q4 roadmap-" + GuidC + ".xlsx[/Msg_ShareFile]";
        const QString clip = "[Msg_Audio]voice-" + GuidC + ".wav[/Msg_Audio]";
        box->AddRecvGroupMessage(
            QString(), QStringLiteral("王小明"), 8, QString(), QStringLiteral("09:18"), "g4",
            offline + clip, QString(), false,
            offline + "|" + dir.filePath("Q4 roadmap.xlsx") + "\n" + clip + "|" + wav, false);
        QWebEnginePage *page = Page(*box);
        ASSERT_TRUE(WaitForPage(
            page, QStringLiteral(
                      "document.querySelectorAll('.content_text').length == 8 && "
                      "Array.from(document.images).every(function (i) { return i.complete; })")));
        const QString scale = box->devicePixelRatioF() > 1 ? QStringLiteral("-2x") : QString();
        Shot(*box, page,
             (theme ? QStringLiteral("entries-dark") : QStringLiteral("entries-light")) + scale);
    }
    SkinManager->ChangeToDefaultTheme();
}
