// The program's start in processes of their own (GoogleTest death tests, each re-running the
// test program): every failing start step shows its own message and ends the process with
// status 1 and no crash; an exception in an event handler shows nothing and the loop goes on;
// one that nothing catches is logged.
#include "shell/ProgramStart.h"

#include "core/Exception.h"
#include "platform/Device.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <thread>

namespace {

// A folder made by the test process; its death-test child, which runs the test body again,
// finds it through the environment instead of making its own.
class SharedFolder {
public:
    explicit SharedFolder(const char *AVariable) : FVariable(AVariable)
    {
        FPath = qEnvironmentVariable(AVariable);
        if (FPath.isEmpty()) {
            FDir.emplace();
            FPath = FDir->path();
            qputenv(AVariable, FPath.toUtf8());
        }
    }
    ~SharedFolder()
    {
        if (FDir)
            qunsetenv(FVariable);
    }
    const QString &Path() const { return FPath; }

private:
    const char *FVariable;
    std::optional<QTemporaryDir> FDir;
    QString FPath;
};

// The program as the desktop starts it: a name and no switches.
int RunTolva()
{
    static int argc = 1;
    static char name[] = "tolva";
    static char *argv[] = {name, nullptr};
    return RunProgram(argc, argv);
}

const char *shotName = "";

// Run by the application object's constructor in the child: the first modal message box is
// reported on standard error, photographed for review and answered with Enter, as a user
// would.
void AnswerTheMessageBox()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        std::fprintf(stderr, "box %s: %s\n", box->windowTitle().toUtf8().constData(),
                     box->text().toUtf8().constData());
        const QString shots = QStringLiteral(TOLVA_BIN_DIR "/../shots/start");
        QDir().mkpath(shots);
        box->grab().save(QDir(shots).filePath(QLatin1String(shotName) + ".png"));
        QTest::keyClick(box, Qt::Key_Return);
    });
    timer->start(10);
}

// The start must fail at the step the case prepared, before the session object exists.
void ExpectStartFailure(const char *AShot)
{
    shotName = AShot;
    qAddPreRoutine(AnswerTheMessageBox);
    std::exit(RunTolva());
}

} // namespace

class ProgramStartFailures : public ::testing::Test {
protected:
    SharedFolder FHome{"TOLVA_HOME"};
};

TEST_F(ProgramStartFailures, NoDeviceLayer)
{
    // The device layer is taken before the start asks for it, so the start's load fails.
    EXPECT_EXIT(
        {
            InitLibrary_RyDevice(TDeviceChoice::Synthetic);
            ExpectStartFailure("device-failure");
        },
        ::testing::ExitedWithCode(1), "box 错误: Device.dll加载失败！");
    // No long-lived object was made: the session's folders were never created.
    EXPECT_FALSE(QDir(FHome.Path()).exists("Users"));
}

TEST_F(ProgramStartFailures, NoResourcePack)
{
    SharedFolder share("TOLVA_SHARE_DIR"); // ships nothing
    EXPECT_EXIT(ExpectStartFailure("pack-failure"), ::testing::ExitedWithCode(1),
                "box 错误: 资源文件初始化失败！");
    EXPECT_FALSE(QDir(FHome.Path()).exists("Users"));
}

TEST_F(ProgramStartFailures, NoSkins)
{
    // The pack ships, the skins do not, and the user's skin folder is empty.
    SharedFolder share("TOLVA_SHARE_DIR");
    QFile::copy(QStringLiteral(TOLVA_BIN_DIR "/Resource.dat"),
                QDir(share.Path()).filePath("Resource.dat"));
    EXPECT_EXIT(ExpectStartFailure("skins-failure"), ::testing::ExitedWithCode(1),
                "box 错误: 皮肤文件初始化失败！");
    EXPECT_FALSE(QDir(FHome.Path()).exists("Users"));
}

namespace {

void ThrowInAHandlerThenQuit()
{
    QTimer::singleShot(0, [] { throw Exception(QStringLiteral("a broken handler")); });
    QTimer::singleShot(0, [] {
        std::fprintf(stderr, "still running; modal window: %s; icon: %s\n",
                     QApplication::activeModalWidget() ? "yes" : "none",
                     QApplication::windowIcon().pixmap(32).isNull() ? "none" : "set");
        QCoreApplication::quit();
    });
}

void LoseAnException()
{
    QTimer::singleShot(0, [] {
        std::thread([] { throw Exception(QStringLiteral("nobody catches this")); }).join();
    });
}

} // namespace

TEST_F(ProgramStartFailures, AnExceptionInAnEventHandlerIsLoggedAndTheProgramGoesOn)
{
    // The loop survives, no box is shown, and a quit then runs the whole teardown to 0. (The
    // application's icon is set by then.)
    EXPECT_EXIT(
        {
            qAddPreRoutine(ThrowInAHandlerThenQuit);
            std::exit(RunTolva());
        },
        ::testing::ExitedWithCode(0),
        "OnApplicationException=a broken handler.*"
        "still running; modal window: none; icon: set");
    // This start went through to the session object.
    EXPECT_TRUE(QDir(FHome.Path()).exists("Users"));
}

TEST_F(ProgramStartFailures, AnExceptionNothingCatchesIsLogged)
{
    EXPECT_EXIT(
        {
            qAddPreRoutine(LoseAnException);
            std::exit(RunTolva());
        },
        ::testing::KilledBySignal(SIGABRT), "OnUnhandledException=nobody catches this");
}

int main(int argc, char **argv)
{
    // No application object here: the program under test makes its own, in a child that
    // starts from a fresh process image.
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
