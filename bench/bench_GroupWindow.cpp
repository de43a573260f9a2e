// The group window over a group of 500 members: the time from opening the window to its
// first screen (the page ready and the whole member list in), and 100 messages a second
// arriving while the window is open, with the longest time the window's event loop went
// without turning. Aims: first screen under 300 ms, no stall over 50 ms. And a 100 MiB file
// shared through the window's shared-files page and downloaded again from its row, beside a
// plain TCP copy of the same bytes in the same run (aim: at least half its throughput).
// Signed in to a stand-in server with a generated organisation, whose one group holds every
// user.
#include "groupchat/GroupChatFrm.h"

#include "common/PointAtServer.h"
#include "common/RawClient.h"
#include "common/SignIn.h"
#include "common/TcpCopy.h"
#include "common/TestServer.h"

#include "UI/BaseSkinForm.h"
#include "UI/Resource.h"
#include "UI/SkinManager.h"
#include "UI/ZoneModel.h"
#include "UI/ZoneView.h"
#include "chatview/ChatBox.h"
#include "chatview/WebBrowser.h"
#include "chatview/WebEngineSetup.h"
#include "chatwindows/ChatInput.h"
#include "core/BitDocument.h"
#include "core/GlobalClient.h"
#include "directory/Groups.h"
#include "directory/ShareFiles.h"
#include "messaging/Chat.h"

#include "WidgetBench.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>

#include <benchmark/benchmark.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Drives the real group window in one process against a local server. SetUp signs in two users: a
// full client that owns the window, and a raw client that only sends messages to it. The three
// benchmarks share that fixture; each opens the window through OpenFirstScreen and closes it at
// its end, so the next one starts with none open. All waiting goes through Until with a deadline,
// and a missed deadline marks the benchmark as skipped with an error instead of reporting a time.
constexpr int Members = 500;

struct TFixture {
    // Declared first and so destroyed last: both clients are gone before the server stops. They
    // start empty because they need the port of a running server, which SetUp gives them.
    TestServer Server{{QStringLiteral("--users"), QString::number(Members),
                       QStringLiteral("--departments"), QStringLiteral("1")}};
    std::unique_ptr<TGlobalClient> Client;
    std::unique_ptr<RawClient> Owner;
    qint32 GroupId = 0;
};
std::unique_ptr<TFixture> Fixture;

// Counts the messages as the page has them, not as the client received them. runJavaScript answers
// later through the callback, so the function has to wait for it before the count means anything.
int Entries(TfrmTeamChat *AForm)
{
    bool done = false;
    int count = 0;
    AForm->ChatBox->WebBrowser()->page()->runJavaScript(
        QStringLiteral("document.querySelectorAll('.content_text').length"),
        [&](const QVariant &AValue) {
            count = AValue.toInt();
            done = true;
        });
    Until([&] { return done; }, 10s);
    return count;
}

// The page and the member list are separate conditions and both must hold before the screen counts
// as shown. Returns null when there is no form or 60 seconds pass.
TfrmTeamChat *OpenFirstScreen()
{
    OpenGroupChatForm(Fixture->GroupId);
    TfrmTeamChat *form = FindGroupChatForm(Fixture->GroupId);
    if (!form
        || !Until([&] { return form->PageReady() && form->MemberIds().size() == Members; }, 60s))
        return nullptr;
    return form;
}

void BM_GroupFirstScreen500Members(benchmark::State &AState)
{
    // The browser engine's own start belongs to the first view of the process.
    if (!OpenFirstScreen()) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    // The untimed window is closed so that the first timed pass opens its own.
    CloseAllGroupChatForms();
    for (auto _ : AState) {
        QElapsedTimer clock;
        clock.start();
        TfrmTeamChat *form = OpenFirstScreen();
        // Taken before the window is closed, so closing is not part of the reported time.
        AState.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (!form) {
            AState.SkipWithError("the first screen did not come");
            break;
        }
        CloseAllGroupChatForms();
    }
    AState.counters["members"] = Members;
}
BENCHMARK(BM_GroupFirstScreen500Members)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_Incoming100MessagesPerSecond(benchmark::State &AState)
{
    TfrmTeamChat *form = OpenFirstScreen();
    if (!form) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    constexpr int Messages = 100;
    for (auto _ : AState) {
        // The page may already show messages, so the wait below is for 100 more than this count,
        // not for 100 in total.
        const int before = Entries(form);
        // The owner sends one message every 10 ms; a 1 ms timer of the window's thread
        // notes the longest time between two of its turns.
        int sent = 0;
        QTimer sender;
        sender.setInterval(10);
        QObject::connect(&sender, &QTimer::timeout, [&] {
            const QString id = Fixture->Client->ChatManager()->GetNewMsgId();
            Fixture->Owner->Send(MakeDocument("GroupChat.SendGroupMessage", [&](TBitNode *root) {
                TBitDocument::CreateNode<TBitNode_Int32>(root, "groupid")
                    ->SetValue(Fixture->GroupId);
                TBitDocument::CreateNode<TBitNode_String>(root, "msgid")->SetValue(id);
                TBitDocument::CreateNode<TBitNode_Int16>(root, "msglevel")->SetValue(0);
                TBitDocument::CreateNode<TBitNode_String>(root, "content")
                    ->SetValue(QStringLiteral("第 %1 条：评审会改到三楼。").arg(sent));
                TBitDocument::CreateNode<TBitNode_String>(root, "fontstring")->SetValue(QString());
            }));
            // The text above used the value before this increment, so messages are numbered 0 to
            // 99 and the timer stops itself after the hundredth, about one second in.
            if (++sent == Messages)
                sender.stop();
        });
        QElapsedTimer turn;
        qint64 longest = 0;
        QTimer watch;
        watch.setInterval(1);
        // restart() returns the milliseconds since the last tick and begins the next gap. Ticks at
        // 1, 2 and 40 ms give gaps of 1 and 38, so longest becomes 38.
        QObject::connect(&watch, &QTimer::timeout,
                         [&] { longest = std::max(longest, turn.restart()); });
        QElapsedTimer clock;
        clock.start();
        // Started before the watch timer, because restart() on a QElapsedTimer that never started
        // has no defined result.
        turn.start();
        watch.start();
        sender.start();
        // Entries waits for the page inside this wait, so asking the page for its count is part of
        // the load while messages arrive.
        const bool all = Until([&] { return Entries(form) >= before + Messages; }, 60s);
        watch.stop();
        AState.SetIterationTime(clock.nsecsElapsed() / 1e9);
        AState.counters["max_stall_ms"] = double(longest);
        if (!all) {
            AState.SkipWithError("not every message was shown");
            break;
        }
    }
    CloseAllGroupChatForms();
}
BENCHMARK(BM_Incoming100MessagesPerSecond)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The share's row of the page's shared-file list, once the list shows it.
TZone *ShareRow(TfrmTeamChat *AForm, const QString &ASid)
{
    // The loop runs to its end instead of returning at the match, so the unlock below is always
    // reached. Null means the list does not show the share yet.
    TZone *found = nullptr;
    TZoneList *list = AForm->ShareViews[0]->LockZoneList();
    for (int i = 0; i < list->Count(); ++i) {
        if (static_cast<const TShareFileItem *>(list->Items(i)->Data)->SID == ASid)
            found = list->Items(i);
    }
    AForm->ShareViews[0]->UnLockZoneList();
    return found;
}

// Waits for either flag, so a failed transfer ends the wait at once and not after 300 seconds; the
// second test then tells success from error or timeout. A template because uploads and downloads
// may have different item types.
template <class Item> bool Finished(const std::shared_ptr<Item> &AItem)
{
    return Until([&] { return AItem->TransmitCompleted || AItem->TransmitError; }, 300s)
           && AItem->TransmitCompleted;
}

void BM_ShareFile100MiBThroughThePage(benchmark::State &AState)
{
    constexpr qint64 Bytes = 100LL * 1024 * 1024;
    TfrmTeamChat *form = OpenFirstScreen();
    if (!form) {
        AState.SkipWithError("the window never showed its first screen");
        return;
    }
    QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("发布包.bin"));
    {
        // The enclosing braces close the file, which flushes it, before the upload reads it.
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly)) {
            AState.SkipWithError("no source file");
            return;
        }
        QByteArray block(TTeamShareFiles::BlockSize, '\0');
        for (qint64 at = 0; at < Bytes; at += block.size()) {
            for (qsizetype i = 0; i < block.size(); ++i)
                block[i] = char((at / 7 + i * 13) & 0xFF);
            file.write(block);
        }
    }
    TTeamShareFiles *shares = Fixture->Client->GroupManager()->ShareFiles();
    // Replaces the file dialog with a fixed answer. The lambda refers to the local source, so it
    // must be cleared before this function ends; that is why failures in the loop break and do not
    // return.
    TChatInput::ChooseFiles() = [&](QWidget *, const QString &, int) {
        return QStringList{source};
    };
    double up = 0, down = 0, tcp = 0;
    for (auto _ : AState) {
        // Up: the page's "上传文件" with the file chosen, until the upload is whole.
        QElapsedTimer clock;
        clock.start();
        form->UploadShareFileFromDialog();
        const auto upload = shares->ShareFilesUploadList()->Items().front();
        if (!Finished(upload)) {
            AState.SkipWithError("the upload failed");
            break;
        }
        const double upSeconds = clock.nsecsElapsed() / 1e9;

        // Down: the row's "下载" once the refreshed list shows the share.
        form->RefreshShareFileList();
        TZone *row = nullptr;
        // The condition also stores the row it finds, so row is ready to click when the wait
        // succeeds.
        if (!Until([&] { return (row = ShareRow(form, upload->SID)) != nullptr; }, 30s)) {
            AState.SkipWithError("the share never showed in the list");
            break;
        }
        // Restarted only now, so waiting for the list to show the share counts neither as upload
        // nor as download.
        clock.restart();
        form->ShareRowClick(0, row, 0);
        const auto download = shares->ShareFilesDownloadList()->Items().front();
        // The front item is taken to be the download just started; comparing the SIDs catches one
        // that belongs to another share.
        if (download->SID != upload->SID || !Finished(download)) {
            AState.SkipWithError("the download failed");
            break;
        }
        const double downSeconds = clock.nsecsElapsed() / 1e9;
        QFile::remove(download->TargetPath);

        const double tcpSeconds =
            TcpCopySeconds(source, Bytes, files.filePath("tcp.bin"), TTeamShareFiles::BlockSize);
        if (tcpSeconds <= 0) {
            AState.SkipWithError("the TCP copy failed");
            break;
        }
        AState.SetIterationTime(upSeconds + downSeconds);
        // The three sums grow only after a whole pass, so they always cover the same passes. A
        // failed first pass leaves them at zero, and the check after the loop then avoids dividing
        // by it.
        up += upSeconds;
        down += downSeconds;
        tcp += tcpSeconds;
    }
    TChatInput::ChooseFiles() = {};
    CloseAllGroupChatForms();
    if (up <= 0 || down <= 0 || tcp <= 0)
        return;
    const double n = double(AState.iterations());
    // Decimal megabytes: one pass is 104.86 MB, so an upload of 2 s gives 52.4 MB/s. The ratios
    // below need only the times, as the bytes are equal: a TCP copy of 1 s against that upload
    // gives 0.5.
    const double mb = double(Bytes) * n / 1e6;
    AState.counters["upload_MBps"] = mb / up;
    AState.counters["download_MBps"] = mb / down;
    AState.counters["tcp_copy_MBps"] = mb / tcp;
    // The share's throughput as a part of the plain copy's (aim: 0.5 or more).
    AState.counters["upload_vs_tcp"] = tcp / up;
    AState.counters["download_vs_tcp"] = tcp / down;
}
BENCHMARK(BM_ShareFile100MiBThroughThePage)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The order matters: the skins and resources come before any window, and the server must run
// before its port can be given to the clients. The first failure returns false and main ends with
// code 1.
bool SetUp()
{
    if (!ResourceManager->Init(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat")))
        return false;
    SkinManager->SetInitialDir(ShippedSkinsDir());
    if (!SkinManager->Init())
        return false;
    SetLayeredWindowsAvailable(false);
    Fixture = std::make_unique<TFixture>();
    if (!Fixture->Server.Started())
        return false;
    Fixture->Client = std::make_unique<TGlobalClient>();
    PointAtServer(*Fixture->Client, Fixture->Server.Port());
    if (!SignInAs(*Fixture->Client, QStringLiteral("user000002")))
        return false;
    Fixture->Owner =
        std::make_unique<RawClient>(Fixture->Server.Port(), QStringLiteral("user000001"));
    if (!Fixture->Owner->SignedIn())
        return false;
    TGroupManager *groups = Fixture->Client->GroupManager();
    // Held to the end of the function, so the count check and the read of the first group both
    // happen under it.
    auto guard = groups->Guard();
    if (groups->Groups()->Count() == 0)
        return false;
    Fixture->GroupId = groups->Groups()->Items(0)->GroupId();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform, the home folder and the web engine are all prepared before QApplication is
    // built, since Qt chooses its platform there. A platform already set in the environment is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVA_HOME", home.path().toUtf8());
    PrepareWebEngine();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!SetUp())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    CloseAllGroupChatForms();
    if (Fixture && Fixture->Client)
        Fixture->Client->Logout();
    // Fixture is a global and would otherwise outlive app, which is local to main. It is released
    // here, after the windows are closed and the client is logged out, while the application
    // object still exists.
    Fixture.reset();
    benchmark::Shutdown();
    return 0;
}
