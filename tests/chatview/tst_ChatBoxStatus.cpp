// Attachment status updates in a real page: every state a card, a picture and a voice clip
// move through as their transfers report, updates that arrive before their entry, and
// screenshots of the states in the light and the dark theme.
#include "AttachmentFiles.h"
#include "ChatBoxFixture.h"
#include "PageProbe.h"

#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "chatview/ChatBox.h"
#include "chatview/ChatBoxText.h"
#include "chatview/LocalScheme.h"
#include "chatview/WebBrowser.h"
#include "common/Until.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace {

QWebEnginePage *Page(TRyDcefChatBox &ABox)
{
    return ABox.WebBrowser()->page();
}

// The card's status line, its icon tile and its links, as "status|tile|a1,a2,a3|cancel".
QString CardState(TRyDcefChatBox &ABox, const QString &ACode)
{
    return Evaluate(Page(ABox),
                    QStringLiteral(
                        "(function (id) {"
                        " function t(p) { var e = document.getElementById(p + id);"
                        "  return e ? e.textContent + (e.hasAttribute('data-disabled') ? '#' : '')"
                        "   : '-'; }"
                        " var tile = document.getElementById('file_' + id);"
                        " return [t('span_'), tile ? (tile.querySelector('img') ? 'icon' : "
                        "tile.textContent) : '-', [t('a1_'), t('a2_'), t('a3_')].join(','),"
                        " t('a_cancel_')].join('|'); })('%1')")
                        .arg(GetSuperObjectMD5(ACode)))
        .toString();
}

QString Code(const char *ATag, const QString &AInner)
{
    return QStringLiteral("[%1]").arg(QLatin1String(ATag)) + AInner
           + QStringLiteral("[/%1]").arg(QLatin1String(ATag));
}

struct TStatusFixture {
    QTemporaryDir Dir;
    QString Upload, Done, Cancel, Received, Failed, Offline, Shared, SharedGone, Deleted, Expired,
        Unwritten, TooLong, Picture, Voice, Early;
    QString ReceivedFile, PictureFile, VoiceFile;

    TStatusFixture()
    {
        TLocalScheme::Instance().SetUserFolders(Dir.path(), QString(), QString());
        // Every attachment's element id is its GUID: one GUID each.
        int next = 0;
        const auto guid = [&next] {
            return QStringLiteral("{%1-2FA1-11D2-883F-0016D3CCA427}")
                .arg(++next, 8, 10, QChar(u'0'));
        };
        const auto name = [&guid](const char *ABase, const QString &, const char *AExtension) {
            return QString::fromUtf8(ABase) + u'-' + guid() + QLatin1String(AExtension);
        };
        Upload = Code("Msg_File", name("方案", {}, ".pdf"));
        Done = Code("Msg_File", name("budget", {}, ".xlsx"));
        Cancel = Code("Msg_File", name("draft", {}, ".docx"));
        Received = Code("Msg_File", name("photos", {}, ".zip"));
        Failed = Code("Msg_File", name("missing", {}, ".txt"));
        Offline = Code("Msg_ReceiveFile", QStringLiteral("77|") + name("video", {}, ".mp4"));
        Shared = Code("Msg_ShareFile", QStringLiteral("1|12|34|") + name("notes", {}, ".md"));
        SharedGone = Code("Msg_ShareFile", QStringLiteral("1|12|35|") + name("old", {}, ".md"));
        Deleted = Code("Msg_File", name("gone", {}, ".txt"));
        Expired = Code("Msg_File", name("expired", {}, ".iso"));
        Unwritten = Code("Msg_File", name("full", {}, ".txt"));
        TooLong = Code("Msg_File", name("long", {}, ".txt"));
        const QString pictureName = guid() + QStringLiteral(".png");
        const QString voiceName = guid() + QStringLiteral(".wav");
        Picture = Code("Msg_Image", pictureName);
        Voice = Code("Msg_Audio", voiceName);
        Early = Code("Msg_File", name("early", {}, ".txt"));
        for (const QString &own : {Upload, Done, Cancel})
            MakeFile(Dir.filePath(own.mid(10).chopped(11)));
        ReceivedFile = Dir.filePath(Received.mid(10).chopped(11));
        PictureFile = Dir.filePath(pictureName);
        VoiceFile = Dir.filePath(voiceName);
    }

    QString Line(const QString &ACode) const
    {
        QString name = ACode.section(u']', 1).section(u'[', 0, 0).section(u'|', -1);
        return ACode + u'|' + Dir.filePath(name);
    }

    // Own files, then received ones, then a picture and a voice clip still on their way.
    void AddEntries(TRyDcefChatBox &ABox) const
    {
        const auto send = [&](const QByteArray &AId, const QString &ACode) {
            ABox.AddSendMessage(QString(), QStringLiteral("我"), 1, QString(), "09:30", AId, ACode,
                                QString(), false, Line(ACode), false, false);
        };
        const auto receive = [&](const QByteArray &AId, const QString &ACodes) {
            QStringList lines;
            for (const QString &code : ACodes.split(u'\n'))
                lines.append(Line(code));
            ABox.AddRecvMessage(QString(), QStringLiteral("王小明"), 7, QString(), "09:31", AId,
                                QString(ACodes).remove(u'\n'), QString(), false, lines.join(u'\n'),
                                false, false);
        };
        send("s1", Upload);
        send("s2", Done);
        send("s3", Cancel);
        receive("r1", Received + u'\n' + Failed);
        receive("r2", Offline + u'\n' + Shared);
        receive("r3", SharedGone + u'\n' + Deleted + u'\n' + Expired + u'\n' + Unwritten + u'\n'
                          + TooLong);
        receive("r4", Picture + u'\n' + Voice);
    }
};

// Every update of every kind, in the states the transfers reach.
void ApplyEveryStatus(TRyDcefChatBox &ABox, const TStatusFixture &AFiles)
{
    ABox.UpdateSuperObjectUploadStatus(AFiles.Upload, 37.5, 512, false);
    ABox.UpdateSuperObjectUploadStatus(AFiles.Done, 100, 2048, true);
    ABox.CancelSuperObjectUploadStatus(AFiles.Cancel, true);
    MakeFile(AFiles.ReceivedFile);
    ABox.UpdateSuperObjectStatus("r1", AFiles.Received, AFiles.ReceivedFile);
    ABox.UpdateSuperObjectStatus("r1", AFiles.Failed, AFiles.Dir.filePath("nowhere.txt"));
    ABox.UpdateSuperObjectDownloadStatus(AFiles.Offline, 50, 1536, false, QString());
    MakeFile(AFiles.Dir.filePath(AFiles.Shared.section(u'|', 3).chopped(16)));
    ABox.UpdateSuperObjectDownloadStatus(
        AFiles.Shared, 100, 300, true,
        AFiles.Dir.filePath(AFiles.Shared.section(u'|', 3).chopped(16)));
    ABox.DeleteSuperObjectDownloadStatus(AFiles.SharedGone);
    ABox.UpdateSuperObjectDeletedStatus("r3", AFiles.Deleted);
    ABox.UpdateSuperObjectServerDeleteStatus(AFiles.Expired);
    // Downloads this side could not write: one the person can make room for, one no retry mends.
    ABox.FailSuperObjectDownload(AFiles.Unwritten, ENOSPC);
    ABox.FailSuperObjectDownload(AFiles.TooLong, ENAMETOOLONG);
    MakePicture(AFiles.PictureFile, 480, 300);
    ABox.UpdateSuperObjectStatus("r4", AFiles.Picture, AFiles.PictureFile);
    MakeSilence(AFiles.VoiceFile);
    ABox.UpdateSuperObjectStatus("r4", AFiles.Voice, AFiles.VoiceFile);
}

} // namespace

TEST(ChatBoxStatus, EveryStatusInARealPage)
{
    if (ResourceManager->Emotions().empty()) {
        ASSERT_TRUE(ResourceManager->Init());
    }
    TStatusFixture files;
    auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser, QSize(600, 1500));
    box->SetWaiting_Image(ResourceManager->WebBrowserImageFiles().Waiting_Image());
    files.AddEntries(*box);
    QWebEnginePage *page = Page(*box);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.querySelectorAll('.content_text')"
                                                 ".length == 7")));
    EXPECT_EQ(CardState(*box, files.Upload), QStringLiteral("正在上传（0%）...|-|,,|取消上传"));
    EXPECT_EQ(CardState(*box, files.Offline), QStringLiteral("服务器保存7天...|MP4|下载,,|-"));

    // Updates of another kind, and ones that change nothing, change nothing.
    box->UpdateSuperObjectUploadStatus(files.Picture, 50, 1, false);
    box->UpdateSuperObjectUploadStatus(files.Upload, 100, 1, false);
    box->CancelSuperObjectUploadStatus(files.Upload, false);
    box->UpdateSuperObjectDownloadStatus(files.Upload, 50, 1, false, QString());
    box->DeleteSuperObjectDownloadStatus(files.Upload);
    ApplyEveryStatus(*box, files);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.getElementById('audio_%1')"
                                                 ".getAttribute('src') != null")
                                      .arg(GetSuperObjectMD5(files.Voice))));
    struct Case {
        QString Code;
        QString State;
    };
    const Case cases[] = {
        {files.Upload, "正在上传（37.5%）512.00KB/S|-|,,|取消上传"},
        {files.Done, "上传成功（100%）|-|打开,打开文件夹,另存为|#"},
        {files.Cancel, "已取消上传...|-|,,|#"},
        {files.Received, "接收成功...|icon|打开,打开文件夹,另存为|-"},
        {files.Failed, "接收失败...|TXT|打开,打开文件夹,另存为|-"},
        {files.Offline, "正在下载（50%）1.50MB/S|MP4|下载,,|-"},
        {files.Shared, "下载成功（100%）|icon|打开,打开文件夹,另存为|-"},
        {files.SharedGone, "服务端已删除...|MD|#,,|-"},
        {files.Deleted, "服务端已删除...|TXT|下载,,|-"},
        {files.Expired, "超过7天，服务端已自动删除！|ISO|下载,,|-"},
        {files.Unwritten, "传输失败：磁盘空间不足|TXT|重试,,|-"},
        {files.TooLong, "传输失败：文件名太长|TXT|#,,|-"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardState(*box, c.Code), c.State) << c.Code.toStdString();
    // The picture arrived in its place, at its shown size.
    EXPECT_EQ(
        Evaluate(page, QStringLiteral("document.getElementById('img_%1').title + '|' + "
                                      "document.getElementById('img_%1').style.width + '|' + "
                                      "document.getElementById('img_%1').src.indexOf('local://')")
                           .arg(GetSuperObjectMD5(files.Picture)))
            .toString(),
        QStringLiteral("双击查看原图|250px|0"));
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.getElementById('box_%1')"
                                                 ".textContent == '0.50\"'")
                                      .arg(GetSuperObjectMD5(files.Voice))));

    // A finished download's first link opens the file it fetched, named by message and code.
    TLinkRecorder actions(*box);
    Evaluate(page, QStringLiteral("document.getElementById('a1_%1').click(); true")
                       .arg(GetSuperObjectMD5(files.Shared)));
    ASSERT_TRUE(Until([&] { return actions.count() == 1; }));
    EXPECT_EQ(actions.at(0).Action, TChatLinkAction::OpenFile);
    EXPECT_EQ(actions.at(0).Arguments, (TChatLinkArguments{"r2", files.Shared, {}, {}}));
}

// An update that comes before its entry (the entry still waits for the page, or comes
// later) is applied when the entry is added; after a reload, every update is there again.
TEST(ChatBoxStatus, UpdatesBeforeTheirEntryAndAfterAReload)
{
    TStatusFixture files;
    TRyDcefChatBox box;
    box.resize(600, 400);
    box.show();
    box.UpdateSuperObjectDeletedStatus("e1", files.Early);
    box.AddRecvMessage(QString(), QStringLiteral("王小明"), 7, QString(), "09:40", "e1",
                       files.Early, QString(), false, files.Line(files.Early), false, false);
    QSignalSpy ready(&box, &TRyDcefChatBox::OnInitWebBrowser);
    box.InitWebBrowser();
    ASSERT_TRUE(Until([&] { return ready.count() == 1 && box.DelayItemCount() == 0; }));
    QWebEnginePage *page = Page(box);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.querySelectorAll('.file-card')"
                                                 ".length == 1")));
    EXPECT_EQ(CardState(box, files.Early), QStringLiteral("服务端已删除...|TXT|下载,,|-"));

    // On a ready page: the update first, the entry a moment later.
    box.UpdateSuperObjectUploadStatus(files.Upload, 12, 64, false);
    ASSERT_EQ(CardState(box, files.Upload), QStringLiteral("-|-|-,-,-|-"));
    files.AddEntries(box);
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("document.querySelectorAll('.content_text')"
                                                 ".length == 8")));
    EXPECT_EQ(CardState(box, files.Upload),
              QStringLiteral("正在上传（12%）64.00KB/S|-|,,|取消上传"));

    Evaluate(page, QStringLiteral("window.before = 1; true"));
    box.WebBrowser()->reload();
    ASSERT_TRUE(WaitForPage(page, QStringLiteral("typeof before == 'undefined' && "
                                                 "document.querySelectorAll('.content_text')"
                                                 ".length == 8")));
    EXPECT_EQ(CardState(box, files.Early), QStringLiteral("服务端已删除...|TXT|下载,,|-"));
    EXPECT_EQ(CardState(box, files.Upload),
              QStringLiteral("正在上传（12%）64.00KB/S|-|,,|取消上传"));
}

TEST(ChatBoxStatus, ScreenshotsOfTheStates)
{
    if (ResourceManager->Emotions().empty()) {
        ASSERT_TRUE(ResourceManager->Init());
    }
    SkinManager->SetInitialDir(ShippedSkinsDir());
    ASSERT_TRUE(SkinManager->Init());
    for (int theme : {0, 1}) {
        SkinManager->ChangeSkinTheme(SkinManager->ThemeList()[theme]->ThemeName());
        TStatusFixture files;
        auto box = ReadyBox(&TRyDcefChatBox::InitWebBrowser, QSize(600, 1500));
        box->SetWaiting_Image(ResourceManager->WebBrowserImageFiles().Waiting_Image());
        box->SetSound_Static(ResourceManager->WebBrowserImageFiles().Sound_Static());
        files.AddEntries(*box);
        ApplyEveryStatus(*box, files);
        QWebEnginePage *page = Page(*box);
        ASSERT_TRUE(WaitForPage(
            page, QStringLiteral("document.querySelectorAll('.content_text').length == 7 && "
                                 "Array.from(document.images).every(function (i) {"
                                 " return i.complete && i.naturalWidth > 0; })")));
        Shot(*box, page, theme ? QStringLiteral("status-dark") : QStringLiteral("status-light"));
    }
    SkinManager->ChangeToDefaultTheme();
}
