// The link actions of a conversation page: the exact link form, every action reaching
// exactly its window handler with its ids, and forged links that fire nothing and never
// move the page.
#include "AttachmentFiles.h"
#include "ChatBoxFixture.h"
#include "PageProbe.h"
#include "common/ForgedLinks.h"
#include "common/LoginReply.h"
#include "common/PointAtServer.h"

#include "UI/WhileModal.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxContent.h"
#include "chatview/ChatLinkActions.h"
#include "chatview/ChatLinks.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "common/Until.h"
#include "core/BitDocument.h"
#include "core/CurrentUser.h"
#include "core/GlobalClient.h"
#include "core/LoginParams.h"
#include "core/UserPrompt.h"
#include "peer/FileTrans.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString Js(const QString &AText)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{AText}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// Appends an anchor with the address to the page and clicks it.
void ClickAnchor(QWebEnginePage *APage, const QString &AHref)
{
    Evaluate(APage, QStringLiteral("var f = document.createElement('a'); f.href = %1;"
                                   "document.body.appendChild(f); f.click(); true")
                        .arg(Js(AHref)));
}

} // namespace

TEST(ChatLinks, NamesAndTheExactForm)
{
    for (TChatLinkAction action : AllChatLinkActions())
        EXPECT_EQ(ChatLinkActionByName(ChatLinkActionName(action)), action);
    EXPECT_FALSE(ChatLinkActionByName(QStringLiteral("OpenFile")));
    EXPECT_FALSE(ChatLinkActionByName(QStringLiteral("openfilex")));

    // Awkward ids come back exactly.
    const TChatLinkArguments arguments{
        QStringLiteral("{A1}&msg=2+3 %"),
        QStringLiteral("[Msg_File]a+b #1=中文.txt[/Msg_File]"),
        QStringLiteral("42/../x"),
        {{QStringLiteral("m1"), QStringLiteral("[Msg_Image]x.png")}}};
    TChatLink link;
    ASSERT_TRUE(ParseChatLink(ChatLinkUrl(TChatLinkAction::OpenImage, arguments, "n1"), link));
    EXPECT_EQ(link.Action, TChatLinkAction::OpenImage);
    EXPECT_EQ(link.Arguments, arguments);
    EXPECT_EQ(link.Nonce, QStringLiteral("n1"));

    struct Case {
        const char *Url;
        bool Parsed;
    };
    const Case cases[] = {
        {"http://about-openfile/?msg=1&code=2#n", true},
        {"http://about-popmenu/", true},
        {"http://ABOUT-POPMENU/", true}, // the browser's form of any host is lower case
        {"https://about-openfile/?msg=1", false},
        {"http://about-openfile/x?msg=1", false},
        {"http://about-openfile/../x", false},
        {"http://about-openfile//", false},
        {"http://u@about-openfile/?msg=1", false},
        {"http://u:p@about-openfile/", false},
        {"http://about-openfile:8080/", false},
        {"http://about-openfile/?path=/etc/passwd", false},
        {"http://about-openfiles/", false},
        {"http://about-/", false},
        {"http://www.about-openfile.com/", false},
        {"http://example.org/about-openfile", false},
        {"local://about-openfile/", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ParseChatLink(QUrl(QString::fromUtf8(c.Url)), link), c.Parsed) << c.Url;
    EXPECT_TRUE(IsChatLinkHost(QUrl(QStringLiteral("http://%61bout-openfile/"))));
    EXPECT_TRUE(IsChatLinkHost(QUrl(QStringLiteral("https://u@about-x:1/y"))));
    EXPECT_FALSE(IsChatLinkHost(QUrl(QStringLiteral("http://example.org/about-x"))));
}

// Every action, written by the page's link function with its ids, reaches exactly its
// handler with exactly those ids.
TEST(ChatLinks, EveryActionFiresExactlyItsHandler)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    TLinkRecorder window(*box);
    QWebEnginePage *page = box->WebBrowser()->page();
    int n = 0;
    for (TChatLinkAction action : AllChatLinkActions()) {
        const QString name = ChatLinkActionName(action);
        TChatLinkArguments expected{QStringLiteral("{M-%1}&x=1").arg(name),
                                    QStringLiteral("[Msg_File]a+b %1 %.txt[/Msg_File]").arg(n),
                                    QString::number(40 + n),
                                    {}};
        if (action == TChatLinkAction::OpenImage)
            expected.Pictures = {{QStringLiteral("p1"), QStringLiteral("[Msg_Image]1.png")},
                                 {QStringLiteral("p2"), QStringLiteral("[Msg_Image]2#.png")}};
        QJsonArray pictures;
        for (const TChatAttachmentRef &p : expected.Pictures)
            pictures.append(QJsonObject{{"msg", p.MsgId}, {"code", p.Code}});
        const QJsonObject args{{"msg", expected.MsgId},
                               {"code", expected.Code},
                               {"id", expected.Id},
                               {"pictures", pictures}};
        Evaluate(page,
                 QStringLiteral("tolva.link(%1, %2); true")
                     .arg(Js(name),
                          QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact))));
        ++n;
        ASSERT_TRUE(Until([&] { return window.Fired.size() == n; })) << name.toStdString();
        EXPECT_EQ(window.Fired.last().Action, action) << name.toStdString();
        EXPECT_EQ(window.Fired.last().Arguments, expected) << name.toStdString();
    }
    EXPECT_TRUE(page->url().toString().startsWith(QStringLiteral("local://view/")));
}

// Forged links, as a peer's text or as anchors that somehow reached the page (with the
// page's nonce too, but not the link form): nothing fires, the page stays, and only a
// real outside address opens outside.
TEST(ChatLinks, ForgedLinksFireNothing)
{
    QList<QUrl> opened;
    ExternalUrlOpener = [&](const QUrl &AUrl) { opened.append(AUrl); };
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    TLinkRecorder window(*box);
    QWebEnginePage *page = box->WebBrowser()->page();
    const QUrl start = page->url();
    Evaluate(page, QStringLiteral("window.hits = 0; true"));

    const QStringList texts = ForgedLinkTexts();
    box->AddRecvMessage(QString(), QStringLiteral("mallory"), 9, QString(), "10:00", "f1",
                        texts.join(u' '), QString(), false, QString(), false, false);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.querySelectorAll('.content_text')"
                                                 ".length == 1")));
    // Every address whose host is an action's is text; the two outside addresses are links.
    EXPECT_EQ(Evaluate(page, QStringLiteral("Array.from(document.querySelectorAll("
                                            "'.content_text a')).map(function (a) {"
                                            " return a.href; }).join(' ')"))
                  .toString(),
              ForgedLinkOutsideAddresses().join(u' '));
    Evaluate(page, QStringLiteral("document.querySelectorAll('.content_text a').forEach("
                                  "function (a) { a.click(); }); true"));

    const QString nonce = box->WebBrowser()->WebPage()->Nonce();
    const QStringList anchors = ForgedLinkAnchors(nonce);
    for (const QString &href : anchors)
        ClickAnchor(page, href);
    // Then one real action: once it has arrived, the forged ones had their chance.
    Evaluate(page, QStringLiteral("meunclick(); true"));
    ASSERT_TRUE(Until([&] { return !window.Fired.isEmpty(); }));
    ASSERT_EQ(window.Fired.size(), 1);
    EXPECT_EQ(window.Fired.at(0).Action, TChatLinkAction::PopMenu);
    QList<QUrl> outside;
    for (const QString &address : ForgedLinkOutsideAddresses())
        outside << QUrl(address);
    EXPECT_EQ(opened, outside);
    EXPECT_EQ(page->url(), start);
    EXPECT_EQ(Evaluate(page, QStringLiteral("hits")).toInt(), 0);
    EXPECT_EQ(Evaluate(page, QStringLiteral("document.querySelectorAll('.content_text')"
                                            ".length"))
                  .toInt(),
              1);
    ExternalUrlOpener = nullptr;
}

// The view's own handlers serve what no window took; a window's handler replaces one action
// and leaves the others.
TEST(ChatLinks, WindowHandlersReplaceTheViewsOwn)
{
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QSignalSpy resend(box.get(), &TRyDcefChatBox::OnResendMessage);
    QSignalSpy menu(box.get(), &TRyDcefChatBox::OnPopupMenu);
    box->FollowLink(TChatLinkAction::ResendMsg, {QStringLiteral("{A1}"), {}, {}, {}});
    ASSERT_EQ(resend.count(), 1);
    EXPECT_EQ(resend.at(0).at(0).toString(), QStringLiteral("{A1}"));
    int mine = 0;
    box->SetLinkHandler(TChatLinkAction::ResendMsg, [&](const TChatLinkArguments &) { ++mine; });
    box->FollowLink(TChatLinkAction::ResendMsg, {QStringLiteral("{A2}"), {}, {}, {}});
    box->FollowLink(TChatLinkAction::PopMenu, {});
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(resend.count(), 1);
    EXPECT_EQ(menu.count(), 1);
    // An empty handler gives the action back to the view.
    box->SetLinkHandler(TChatLinkAction::ResendMsg, nullptr);
    box->FollowLink(TChatLinkAction::ResendMsg, {QStringLiteral("{A3}"), {}, {}, {}});
    EXPECT_EQ(resend.count(), 2);
}

namespace {

// Records what the view's own actions ask of the desktop.
struct TDesktopRecorder {
    QStringList Opened, Shown, Played;
    QList<QStringList> Viewed;
    QString SaveAs;
    TChatDesktop Saved = ChatDesktop();

    TDesktopRecorder()
    {
        ChatDesktop().OpenFile = [this](const QString &AFile) {
            Opened.append(AFile);
            return true;
        };
        ChatDesktop().ShowInFolder = [this](const QString &AFile) {
            Shown.append(AFile);
            return true;
        };
        ChatDesktop().PlayClip = [this](const QString &AFile) { Played.append(AFile); };
        ChatDesktop().OpenImageViewer = [this](const QStringList &AFiles, int AIndex) {
            Viewed.append(AFiles);
            Viewed.last().append(QString::number(AIndex));
        };
        ChatDesktop().ChooseSaveFile = [this](QWidget *, const QString &) { return SaveAs; };
    }
    ~TDesktopRecorder() { ChatDesktop() = Saved; }
};

} // namespace

// A peer's attachment elements that name files outside the user's folders (absolute paths,
// "..", a link leading out) show no such path and act on nothing; the user's own files act
// as asked, and a program is only shown in its folder.
TEST(ChatLinks, AttachmentsActOnlyInsideTheUsersFolders)
{
    QTemporaryDir chat, received, outside;
    TLocalScheme::Instance().SetUserFolders(chat.path(), QString(), received.path());
    const QString report = MakeFile(received.filePath(QStringLiteral("report.pdf")));
    MakeFile(received.filePath(QStringLiteral("run.sh")));
    const QString secret = MakeFile(outside.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(QFile::link(secret, received.filePath(QStringLiteral("link.png"))));
    ASSERT_TRUE(QFile::link(secret, chat.filePath(QStringLiteral("link.png"))));
    TDesktopRecorder desktop;
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    QWebEnginePage *page = box->WebBrowser()->page();

    const QStringList lines = {
        QStringLiteral("[Msg_File]passwd[/Msg_File]|/etc/passwd"),
        QStringLiteral("[Msg_Image]hostname[/Msg_Image]|/etc/hostname"),
        QStringLiteral("[Msg_File]/etc/passwd[/Msg_File]|/etc/passwd"),
        QStringLiteral("[Msg_File]../../../../etc/passwd[/Msg_File]|") + received.path()
            + QStringLiteral("/../../../../etc/passwd"),
        QStringLiteral("[Msg_File]link.png[/Msg_File]|") + received.filePath("link.png"),
        QStringLiteral("[Msg_Image]link.png[/Msg_Image]|") + chat.filePath("link.png"),
        QStringLiteral("[Msg_ReceiveFile]9|../../etc/passwd[/Msg_ReceiveFile]|/etc/passwd"),
        QStringLiteral("[Msg_ShareFile]1|2|3|/etc/passwd[/Msg_ShareFile]|/etc/passwd"),
    };
    QString content;
    for (const QString &line : lines)
        content += line.section(u'|', 0,
                                line.startsWith("[Msg_ShareFile]")     ? 3
                                : line.startsWith("[Msg_ReceiveFile]") ? 1
                                                                       : 0);
    box->AddRecvMessage(QString(), QStringLiteral("mallory"), 9, QString(), "10:00", "x1", content,
                        QString(), false, lines.join(u'\n'), false, false);
    ASSERT_TRUE(WaitForPage(
        page, QStringLiteral("document.querySelectorAll('.file-card, img.imageList').length "
                             "== 8")));
    EXPECT_FALSE(Evaluate(page, QStringLiteral("document.body.innerText"))
                     .toString()
                     .contains(QStringLiteral("/etc")));
    EXPECT_EQ(Evaluate(page, QStringLiteral("Array.from(document.querySelectorAll('[src]'))"
                                            ".filter(function (e) { return /etc|link|file:/"
                                            ".test(e.getAttribute('src')); }).length"))
                  .toInt(),
              0);
    // Every link of every card, every picture's double click and menu: nothing is opened.
    QSignalSpy menu(box.get(), &TRyDcefChatBox::OnPopupMenu);
    Evaluate(page,
             QStringLiteral("document.querySelectorAll('.content_text a').forEach(function (a) {"
                            " a.textContent = a.textContent || 'x'; a.click(); });"
                            "document.querySelectorAll('img.imageList').forEach(function (i) {"
                            " i.dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));"
                            " i.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true})); });"
                            "meunclick(); true"));
    ASSERT_TRUE(Until([&] { return menu.count() == 3; }));
    EXPECT_EQ(desktop.Opened, QStringList());
    EXPECT_EQ(desktop.Shown, QStringList());
    EXPECT_TRUE(desktop.Viewed.isEmpty());
    EXPECT_EQ(box->ChoosePictureFilePath(), QString());
    for (const QString &line : lines)
        EXPECT_EQ(ChatAttachmentFile("x1", line.section(u'|', 0, -2)), QString())
            << line.toStdString();

    // The user's own files: a document opens, a script is only shown; a copy replaces only
    // the file the save dialog asked about.
    const QString pdf = QStringLiteral("[Msg_File]report.pdf[/Msg_File]");
    const QString script = QStringLiteral("[Msg_File]run.sh[/Msg_File]");
    box->FollowLink(TChatLinkAction::OpenFile, {"y1", pdf, {}, {}});
    box->FollowLink(TChatLinkAction::OpenFile, {"y2", script, {}, {}});
    box->FollowLink(TChatLinkAction::OpenFileDir, {"y1", pdf, {}, {}});
    EXPECT_EQ(desktop.Opened, QStringList{report});
    EXPECT_EQ(desktop.Shown, (QStringList{received.filePath("run.sh"), report}));
    desktop.SaveAs = outside.filePath(QStringLiteral("copy"));
    box->FollowLink(TChatLinkAction::OpenFileSave, {"y1", pdf, {}, {}});
    box->FollowLink(TChatLinkAction::OpenFileSave, {"y1", pdf, {}, {}});
    {
        QFile before(secret);
        ASSERT_TRUE(before.open(QIODevice::WriteOnly));
        before.write("what was there");
    }
    desktop.SaveAs = outside.filePath(QStringLiteral("secret.png"));
    box->FollowLink(TChatLinkAction::OpenFileSave, {"y1", pdf, {}, {}});
    // A name without an extension, which the dialog never asked about, is numbered; the name
    // it asked about is the person's answer, and the file there is replaced.
    EXPECT_TRUE(QFileInfo(outside.filePath("copy.pdf")).isFile());
    EXPECT_TRUE(QFileInfo(outside.filePath("copy(1).pdf")).isFile());
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("secret(1).png")));
    EXPECT_EQ(QFileInfo(secret).size(), QFileInfo(report).size());
    TLocalScheme::Instance().SetUserFolders(QString(), QString(), QString());
}

// A file that no program on the desktop takes, or whose folder cannot be shown: the person
// is told, rather than a click that does nothing anyone can see.
TEST(ChatLinks, AFileNoProgramTakesIsTold)
{
    QTemporaryDir chat, received;
    TLocalScheme::Instance().SetUserFolders(chat.path(), QString(), received.path());
    MakeFile(received.filePath(QStringLiteral("report.pdf")));
    TDesktopRecorder desktop;
    ChatDesktop().OpenFile = [](const QString &) { return false; };
    ChatDesktop().ShowInFolder = [](const QString &) { return false; };
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    const QString pdf = QStringLiteral("[Msg_File]report.pdf[/Msg_File]");
    const struct {
        TChatLinkAction Action;
        const char *Told;
    } rows[] = {
        {TChatLinkAction::OpenFile, "没有找到可以打开“report.pdf”的程序！"},
        {TChatLinkAction::OpenFileDir, "无法打开“report.pdf”所在的文件夹！"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Told);
        TToldTexts told;
        box->FollowLink(row.Action, {"y1", pdf, {}, {}});
        EXPECT_EQ(told.Texts, QStringList{QString::fromUtf8(row.Told)});
    }
    TLocalScheme::Instance().SetUserFolders(QString(), QString(), QString());
}

// Accepting an offline file whose record the transfer list lacks asks first: declined, no
// record is made; agreed, the record comes first in the list and the download starts. A
// name leaving the received-files folder asks nothing and adds nothing.
TEST(ChatLinks, AnOfflineFileWithoutARecordIsAddedOnlyWhenTheUserAgrees)
{
    // The download talks to a listener of this test, never to a server that may be running.
    QTcpServer sink;
    ASSERT_TRUE(sink.listen(QHostAddress::LocalHost));
    TGlobalClient client;
    PointAtServer(client, sink.serverPort());
    TBitDocument reply;
    FillLoginReply(reply);
    TakeLoginReply(client, reply);
    client.ServerInfo()->SetPort_SubCmd(sink.serverPort());
    QStringList asked;
    bool agree = false;
    SetConfirmHandler([&](const QString &AText, TPromptIcon) {
        asked.append(AText);
        return agree;
    });
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser);
    TFileTransManager *files = client.FileTransManager();
    const auto accept = [&](const QString &AName) {
        box->FollowLink(TChatLinkAction::DownloadReceiveFile,
                        {QStringLiteral("m7"),
                         QStringLiteral("[Msg_ReceiveFile]sid7|") + AName
                             + QStringLiteral("[/Msg_ReceiveFile]"),
                         {},
                         {}});
    };
    const QString question = QStringLiteral("该文件不在文件传输历史记录中，是否添加后下载？");

    // A name with no plain part is refused before anything is asked ("../x" keeps its "x").
    accept(QStringLiteral(".."));
    EXPECT_TRUE(asked.isEmpty());
    accept(QStringLiteral("report.pdf"));
    EXPECT_EQ(asked, QStringList{question});
    EXPECT_FALSE(files->FindSessionBySID(QStringLiteral("sid7"), true));

    agree = true;
    accept(QStringLiteral("report.pdf"));
    EXPECT_EQ(asked.size(), 2);
    {
        auto lock = files->Guard();
        ASSERT_FALSE(files->Sessions().empty());
        const TFileTransSession *added = files->Sessions().front().get();
        EXPECT_EQ(added->FSID, QStringLiteral("sid7"));
        EXPECT_EQ(added->FMsgId, QStringLiteral("m7"));
        EXPECT_EQ(added->FFileNameOrDir, QStringLiteral("report.pdf"));
        EXPECT_TRUE(added->FIsOfflineFiles && !added->FSenderIsMe && !added->FIsDir);
        EXPECT_EQ(added->FTargetPath,
                  client.CurrentUser()->GetUserPath_ReceivedFiles() + "/report.pdf");
    }
    // Known now: no second question.
    accept(QStringLiteral("report.pdf"));
    EXPECT_EQ(asked.size(), 2);
    SetConfirmHandler({});
}
