// The shared routines: date-times across daylight-saving changes, ANSI texts and URL
// encoding, file and folder helpers on real files, the command line, version and disk facts,
// faces with badges and the owning thread list.
#include "core/Common.h"
#include "core/Exception.h"
#include "core/SizeText.h"
#include "core/Version.h"
#include "platform/DiskSerial.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

TDateTime dt(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    const qint64 days = QDate(1899, 12, 30).daysTo(QDate(year, month, day));
    return days + (((hour * 60 + minute) * 60 + second) * 1000.0 + ms) / 86400000.0;
}

// Milliseconds since 1899-12-30 for dates after it, to compare times exactly.
qint64 ms(TDateTime value)
{
    return std::llround(value * 86400000.0);
}

bool writeFile(const QString &path, const QByteArray &data = "x")
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

} // namespace

// ---- Date-times ----

struct ZoneCase {
    const char *zone;
    TDateTime local;
    TDateTime utc;
    const char *what;
};

TEST(CommonTimes, LocalToUtcAcrossDaylightSavingChanges)
{
    const ZoneCase cases[] = {
        {"Europe/Berlin", dt(2023, 1, 15, 12, 0, 0), dt(2023, 1, 15, 11, 0, 0), "winter"},
        {"Europe/Berlin", dt(2023, 7, 1, 12, 0, 0), dt(2023, 7, 1, 10, 0, 0), "summer"},
        {"Europe/Berlin", dt(2023, 3, 26, 1, 59, 59, 500), dt(2023, 3, 26, 0, 59, 59, 500),
         "last moment before spring forward"},
        {"Europe/Berlin", dt(2023, 3, 26, 3, 0, 0), dt(2023, 3, 26, 1, 0, 0),
         "first moment after spring forward"},
        {"Europe/Berlin", dt(2023, 3, 26, 2, 30, 0), dt(2023, 3, 26, 1, 30, 0),
         "inside the gap: offset before the change"},
        {"Europe/Berlin", dt(2023, 10, 29, 2, 30, 0), dt(2023, 10, 29, 0, 30, 0),
         "repeated hour: first occurrence"},
        {"Europe/Berlin", dt(2023, 10, 29, 3, 0, 0), dt(2023, 10, 29, 2, 0, 0), "after fall back"},
        {"America/New_York", dt(2023, 7, 1, 12, 0, 0), dt(2023, 7, 1, 16, 0, 0), "summer"},
        {"America/New_York", dt(2023, 3, 12, 1, 59, 0), dt(2023, 3, 12, 6, 59, 0),
         "before spring forward"},
        {"America/New_York", dt(2023, 3, 12, 3, 0, 0), dt(2023, 3, 12, 7, 0, 0),
         "after spring forward"},
        {"America/New_York", dt(2023, 3, 12, 2, 30, 0), dt(2023, 3, 12, 7, 30, 0),
         "inside the gap"},
        {"America/New_York", dt(2023, 11, 5, 1, 30, 0), dt(2023, 11, 5, 5, 30, 0),
         "repeated hour: first occurrence"},
        {"America/New_York", dt(2023, 11, 5, 2, 0, 0), dt(2023, 11, 5, 7, 0, 0),
         "after fall back"},
        {"America/New_York", dt(2023, 12, 31, 22, 0, 0, 123), dt(2024, 1, 1, 3, 0, 0, 123),
         "across the year end, milliseconds kept"},
    };
    for (const ZoneCase &c : cases) {
        const QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid()) << c.zone;
        EXPECT_EQ(ms(LocalTimeToUTC(c.local, zone)), ms(c.utc)) << c.zone << ": " << c.what;
    }
}

TEST(CommonTimes, UtcToLocalAcrossDaylightSavingChanges)
{
    const ZoneCase cases[] = {
        {"Europe/Berlin", dt(2023, 3, 26, 1, 59, 59), dt(2023, 3, 26, 0, 59, 59), "before"},
        {"Europe/Berlin", dt(2023, 3, 26, 3, 0, 0), dt(2023, 3, 26, 1, 0, 0), "after"},
        {"Europe/Berlin", dt(2023, 10, 29, 2, 30, 0), dt(2023, 10, 29, 0, 30, 0), "1st 2:30"},
        {"Europe/Berlin", dt(2023, 10, 29, 2, 30, 0), dt(2023, 10, 29, 1, 30, 0), "2nd 2:30"},
        {"America/New_York", dt(2023, 11, 5, 1, 30, 0), dt(2023, 11, 5, 5, 30, 0), "1st"},
        {"America/New_York", dt(2023, 11, 5, 1, 30, 0), dt(2023, 11, 5, 6, 30, 0), "2nd"},
        {"America/New_York", dt(2023, 3, 12, 3, 0, 0, 7), dt(2023, 3, 12, 7, 0, 0, 7), "ms"},
    };
    for (const ZoneCase &c : cases)
        EXPECT_EQ(ms(UTCToLocalTime(c.utc, QTimeZone(c.zone))), ms(c.local))
            << c.zone << ": " << c.what;
}

TEST(CommonTimes, SystemZoneFollowsTheEnvironment)
{
    const QByteArray saved = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char *zone : {"Europe/Berlin", "America/New_York"}) {
        qputenv("TZ", zone);
        tzset();
        const TDateTime summer = dt(2023, 7, 1, 12, 0, 0);
        EXPECT_EQ(ms(LocalTimeToUTC(summer)), ms(LocalTimeToUTC(summer, QTimeZone(zone))));
        EXPECT_EQ(ms(UTCToLocalTime(summer)), ms(UTCToLocalTime(summer, QTimeZone(zone))));
        // The QDateTime conversions work in the same local time.
        const QDateTime local = DateTimeToQDateTime(summer);
        EXPECT_EQ(local.toUTC().time(), QTime(zone[0] == 'E' ? 10 : 16, 0));
    }
    if (hadTz)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
    tzset();
}

TEST(CommonTimes, QDateTimeRoundTripIncludingDaysBefore1899)
{
    const struct {
        TDateTime value;
        QDate date;
        QTime time;
        TDateTime back; // -0.5 and 0.5 are the same moment; the latter is what comes back
    } cases[] = {
        {0.0, QDate(1899, 12, 30), QTime(0, 0), 0.0},
        {-1.25, QDate(1899, 12, 29), QTime(6, 0), -1.25},
        {-0.5, QDate(1899, 12, 30), QTime(12, 0), 0.5},
        {45000.75, QDate(2023, 3, 15), QTime(18, 0), 45000.75},
        {dt(2024, 2, 29, 23, 59, 59, 999), QDate(2024, 2, 29), QTime(23, 59, 59, 999),
         dt(2024, 2, 29, 23, 59, 59, 999)},
    };
    for (const auto &c : cases) {
        const QDateTime converted = DateTimeToQDateTime(c.value);
        EXPECT_EQ(converted.date(), c.date) << c.value;
        EXPECT_EQ(converted.time(), c.time) << c.value;
        EXPECT_DOUBLE_EQ(QDateTimeToDateTime(converted), c.back);
    }
    // A value a hair below midnight rounds up to the next day, not to 24:00.
    EXPECT_EQ(DateTimeToQDateTime(45000.99999999999).date(), QDate(2023, 3, 16));
    EXPECT_LE(std::fabs(Now() - QDateTimeToDateTime(QDateTime::currentDateTime())), 1.0 / 86400);
}

TEST(CommonTimes, StandardTextRoundTripDropsMilliseconds)
{
    EXPECT_EQ(DateTimeToStdStr(dt(2024, 2, 9, 7, 5, 3, 999)), "2024-02-09 07:05:03");
    EXPECT_EQ(DateTimeToStdStr(-1.25), "1899-12-29 06:00:00");
    for (TDateTime value : {dt(2024, 2, 29, 23, 59, 58, 640), dt(1999, 12, 31, 0, 0, 0, 1),
                            dt(1900, 1, 1, 12, 30, 0)}) {
        EXPECT_EQ(ms(StdStrToDateTime(DateTimeToStdStr(value))), ms(value) / 1000 * 1000);
    }
    EXPECT_DOUBLE_EQ(StdStrToDateTime("1899-12-29 06:00:00"), -1.25);
    // Separators are not looked at, and text after the seconds is ignored.
    EXPECT_EQ(ms(StdStrToDateTime("2024/01/02T03-04_05.678")), ms(dt(2024, 1, 2, 3, 4, 5)));
}

TEST(CommonTimes, BadStandardTextsRaise)
{
    const char *const texts[] = {"",
                                 "2024-01-01 00:00:0",
                                 "20x4-01-01 00:00:00",
                                 " 024-01-01 00:00:00",
                                 "2024-01-01 00:00:+1",
                                 "2024-13-01 00:00:00",
                                 "2023-02-29 10:00:00",
                                 "2024-01-00 00:00:00",
                                 "2024-01-01 24:00:00",
                                 "2024-01-01 23:60:00",
                                 "2024-01-01 23:59:60",
                                 "0000-01-01 00:00:00"};
    for (const char *text : texts) {
        EXPECT_THROW(StdStrToDateTime(QString::fromLatin1(text)), Exception) << text;
    }
}

// ---- Texts ----

TEST(CommonTexts, SmallTextRoutines)
{
    EXPECT_EQ(LeftString("abcdef", 3), "abc");
    EXPECT_EQ(LeftString("ab", 5), "ab");
    EXPECT_EQ(LeftString("ab", -1), "");

    EXPECT_EQ(BoolToText(true), "True");
    EXPECT_EQ(BoolToText(false), "False");
    EXPECT_TRUE(TextToBool("tRUE"));
    EXPECT_FALSE(TextToBool(" True"));
    EXPECT_FALSE(TextToBool("1"));

    const struct {
        TLoginStatus status;
        const char *text;
    } statuses[] = {{lsOffline, "Offline"}, {lsOnline, "Online"}, {lsLeave, "Leave"},
                    {lsBusy, "Busy"},       {lsQuiet, "Quiet"},   {lsHide, "Hide"}};
    for (const auto &s : statuses) {
        EXPECT_EQ(LoginStatusToText(s.status), s.text);
        EXPECT_EQ(TextToLoginStatus(QString::fromLatin1(s.text).toUpper()), s.status);
    }
    EXPECT_EQ(LoginStatusToText(lsPush), "Offline");
    EXPECT_EQ(LoginStatusToText(static_cast<TLoginStatus>(200)), "Offline");
    EXPECT_EQ(TextToLoginStatus("busy"), lsBusy);
    EXPECT_EQ(TextToLoginStatus("Push"), lsOffline);
    EXPECT_EQ(TextToLoginStatus(""), lsOffline);
}

TEST(CommonTexts, CopyStrToWideBuffer)
{
    char16_t buffer[22];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    CopyStrToWideBuffer(buffer, 20, QString(30, QLatin1Char('a')) + "tail");
    EXPECT_EQ(QString::fromUtf16(buffer, 20), QString(20, QLatin1Char('a')));
    EXPECT_EQ(buffer[20], u'#'); // the caller zeroes the terminator itself
    CopyStrToWideBuffer(buffer, 21, QString(30, QLatin1Char('b')));
    EXPECT_EQ(buffer[20], u'b'); // n characters or more: no terminator

    std::fill(std::begin(buffer), std::end(buffer), u'#');
    CopyStrToWideBuffer(buffer, 21, QString::fromUtf8("张三"));
    EXPECT_EQ(QString::fromUtf16(buffer), QString::fromUtf8("张三"));
    for (int i = 2; i < 21; ++i)
        EXPECT_EQ(buffer[i], u'\0');
    EXPECT_EQ(buffer[21], u'#');
}

TEST(CommonTexts, AnsiIsCodePage936)
{
    EXPECT_EQ(ToAnsi(QString::fromUtf8("中文abc")), QByteArray("\xD6\xD0\xCE\xC4"
                                                               "abc"));
    EXPECT_EQ(FromAnsi("\xD6\xD0\xCE\xC4"
                       "abc"),
              QString::fromUtf8("中文abc"));
    EXPECT_EQ(ToAnsi(""), QByteArray());
    // What the code page lacks becomes "?", a surrogate pair as one character.
    EXPECT_EQ(ToAnsi(QString::fromUtf8("a😀b")), QByteArray("a?b"));
    EXPECT_EQ(ToAnsi(QString(QChar(0xD800)) + "x"), QByteArray("?x"));
    // Bytes that are no character: replacement characters, and the rest still read.
    EXPECT_EQ(FromAnsi("\xFF"
                       "a\xD6"),
              QString(QChar(0xFFFD)) + "a" + QChar(0xFFFD));
    // Every character of the code page's two-byte range survives the round trip.
    const QString long_text = QString::fromUtf8("用户名和密码不能为空！").repeated(500);
    EXPECT_EQ(FromAnsi(ToAnsi(long_text)), long_text);
}

TEST(CommonTexts, UrlEncodeAnsi)
{
    const struct {
        QByteArray input;
        QByteArray encoded;
    } cases[] = {
        {"a b~", "a+b%7e"},
        {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
        {QByteArray("\x00\x01/%+&=\x7f", 8), "%00%01%2f%25%2b%26%3d%7f"},
        {ToAnsi(QString::fromUtf8("中文")), "%d6%d0%ce%c4"},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(URLEncodeAnsi(c.input), c.encoded) << c.input.toHex().constData();
        EXPECT_EQ(URLDecodeAnsi(c.encoded), c.input) << c.encoded.constData();
    }
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes.append(static_cast<char>(i));
    EXPECT_EQ(URLDecodeAnsi(URLEncodeAnsi(allBytes)), allBytes);
}

TEST(CommonTexts, UrlDecodeAnsi)
{
    const struct {
        QByteArray input;
        QByteArray decoded;
    } cases[] = {
        {"%41%%+", "A% "},
        {"%e4%B8%Ad", "\xE4\xB8\xAD"},
        {"%%41", "%41"},
        {"plain", "plain"},
        // Malformed escapes leave the whole input as it is.
        {"abc%4", "abc%4"},
        {"x%G1y", "x%G1y"},
        {"+%", "+%"},
        {"%4g+", "%4g+"},
        {"a+b%2", "a+b%2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(URLDecodeAnsi(c.input), c.decoded) << c.input.constData();
}

// ---- Files and folders ----

TEST(CommonFiles, SizesBeyondFourGiB)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.bin");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(4294967396LL)); // sparse: 4 GiB + 100 bytes
    }
    ASSERT_TRUE(writeFile(dir.filePath("small.txt"), "12345"));
    EXPECT_EQ(GetFileSizeByName(big), 4294967396LL);
    EXPECT_EQ(GetFileSizeByName(dir.filePath("small.txt")), 5);
    EXPECT_EQ(GetFileSizeByName(dir.path()), 0);
    EXPECT_EQ(GetFileSizeByName(dir.filePath("missing")), -1);

    TFileItems items;
    qint64 total = 1000;
    ScanDirectoryFiles(dir.path(), items, total);
    EXPECT_EQ(total, 1000 + 4294967396LL + 5);
    ASSERT_EQ(items.size(), 2);
    const auto bigItem = std::find_if(items.begin(), items.end(),
                                      [&](const TFileItem &item) { return item.FileName == big; });
    ASSERT_NE(bigItem, items.end());
    EXPECT_EQ(bigItem->FileSize, 4294967396LL);
}

// Every list, row and card writes sizes and rates one way.
TEST(CommonFiles, SizesAndRatesAsTheListsWriteThem)
{
    const struct {
        qint64 Size;
        const char *Text;
    } sizes[] = {{0, "0B"},          {1023, "1023B"},          {1024, "1.00KB"},
                 {1536, "1.50KB"},   {1048575, "1024.00KB"},   {1048576, "1.00MB"},
                 {3145728, "3.00MB"}, {1073741824, "1.00GB"}, {5368709120, "5.00GB"}};
    for (const auto &c : sizes)
        EXPECT_EQ(FileSizeText(c.Size), QLatin1String(c.Text)) << c.Size;
    const struct {
        double Rate;
        const char *Text;
    } rates[] = {{0, "0.00KB/S"}, {512, "512.00KB/S"}, {1023.5, "1023.50KB/S"},
                 {1024, "1.00MB/S"}, {1536, "1.50MB/S"}};
    for (const auto &r : rates)
        EXPECT_EQ(TransferRateText(r.Rate), QLatin1String(r.Text)) << r.Rate;
    EXPECT_EQ(TransferProgressText(42, 1536), QStringLiteral("42%, 1.50MB/S"));
}

TEST(CommonFiles, FolderScanSkipsDotFoldersAndKeepsEachFolderBeforeItsItems)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir(root).mkpath("sub/deeper");
    QDir(root).mkpath("empty");
    QDir(root).mkpath(".hidden/inner");
    ASSERT_TRUE(writeFile(root + "/a.txt", "abc"));
    ASSERT_TRUE(writeFile(root + "/.dotfile", "12"));
    ASSERT_TRUE(writeFile(root + "/sub/b.txt", "1234"));
    ASSERT_TRUE(writeFile(root + "/sub/deeper/c.txt", "12345"));
    ASSERT_TRUE(writeFile(root + "/.hidden/secret.txt", "1234567"));
    // A link back up the tree is listed but not entered again.
    ASSERT_TRUE(QFile::link(root + "/sub", root + "/sub/deeper/loop"));

    TFileItems items;
    qint64 total = 0;
    ScanDirectoryFiles("  " + root + "  ", items, total);
    EXPECT_EQ(total, 3 + 2 + 4 + 5);

    QMap<QString, TFileItem> byPath;
    QStringList order;
    for (const TFileItem &item : items) {
        byPath.insert(item.FileName, item);
        order.append(item.FileName);
    }
    const QStringList expected{root + "/a.txt",
                               root + "/.dotfile",
                               root + "/empty",
                               root + "/sub",
                               root + "/sub/b.txt",
                               root + "/sub/deeper",
                               root + "/sub/deeper/c.txt",
                               root + "/sub/deeper/loop"};
    EXPECT_EQ(QStringList(byPath.keys()), [&] {
        QStringList sorted = expected;
        sorted.sort();
        return sorted;
    }());
    EXPECT_TRUE(byPath[root + "/sub"].IsDirectory);
    EXPECT_EQ(byPath[root + "/sub"].FileSize, 0);
    EXPECT_TRUE(byPath[root + "/sub/deeper/loop"].IsDirectory);
    EXPECT_FALSE(byPath[root + "/sub/b.txt"].IsDirectory);
    EXPECT_EQ(byPath[root + "/sub/deeper/c.txt"].FileSize, 5);
    // Each folder's items follow its own item, in one block with nothing from outside.
    for (const char *folder : {"/sub", "/sub/deeper"}) {
        const QString prefix = root + folder;
        QList<qsizetype> inside;
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order[i] == prefix || order[i].startsWith(prefix + "/"))
                inside.append(i);
        }
        ASSERT_FALSE(inside.isEmpty());
        EXPECT_EQ(order[inside.first()], prefix);
        EXPECT_EQ(inside.last() - inside.first() + 1, inside.size()) << folder;
    }

    // A trailing separator changes nothing; a missing folder, a file and "" add nothing.
    TFileItems again;
    qint64 againTotal = 0;
    ScanDirectoryFiles(root + "/", again, againTotal);
    EXPECT_EQ(again.size(), items.size());
    for (const QString &path : {root + "/nothing", root + "/a.txt", QString()}) {
        TFileItems none;
        qint64 zero = 0;
        ScanDirectoryFiles(path, none, zero);
        EXPECT_TRUE(none.isEmpty()) << path.toStdString();
        EXPECT_EQ(zero, 0);
    }
}

TEST(CommonFiles, FileInUse)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir(root).mkpath("folder/nested");
    const QString free = root + "/free.txt";
    const QString readOnly = root + "/folder/nested/readonly.txt";
    ASSERT_TRUE(writeFile(free));
    ASSERT_TRUE(writeFile(root + "/folder/other.txt"));
    ASSERT_TRUE(writeFile(readOnly));

    EXPECT_FALSE(IsFileInUse(free));
    EXPECT_FALSE(IsFileInUse(root + "/missing"));
    EXPECT_FALSE(IsFileInUse(root + "/folder"));

    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup));
    EXPECT_TRUE(IsFileInUse(readOnly));
    EXPECT_TRUE(IsFileInUse(root + "/folder"));

    {
        QFile writer(free);
        ASSERT_TRUE(writer.open(QIODevice::Append));
        EXPECT_TRUE(IsFileInUse(free));
        EXPECT_TRUE(IsFileInUse(root));
    }
    {
        QFile reader(free);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        EXPECT_FALSE(IsFileInUse(free)); // readers do not hold the file up
    }

    // Another process writing the file.
    QProcess shell;
    shell.start("sh", {"-c", "exec 3>>\"$1\"; echo ready; read line", "sh", free});
    ASSERT_TRUE(shell.waitForReadyRead(10000));
    EXPECT_TRUE(IsFileInUse(free));
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_FALSE(IsFileInUse(free));
}

TEST(CommonFiles, PathNames)
{
    const struct {
        const char *path;
        const char *last;
    } lastNames[] = {
        {"/home/user/B/", "B"},
        // Only "/" separates: "\\" is a character of a name here.
        {"/in/back\\slash.txt", "back\\slash.txt"},
        {"a/b\\c", "b\\c"},
        {"name", "name"},
        {"\\\\\\", "\\\\\\"},
        {"", ""},
        {"///", ""},
    };
    for (const auto &c : lastNames)
        EXPECT_EQ(ExtractLastPathName(c.path), c.last) << c.path;

    const struct {
        const char *name;
        int n;
        const char *numbered;
    } numbered[] = {
        {"report.txt", 2, "report(2).txt"}, {"report.txt", 0, "report.txt"},
        {"a.b\\c", 1, "a(1).b\\c"},         {"in/back\\slash.txt", 1, "in/back\\slash(1).txt"},
        {"a.b/c", 1, "a.b/c(1)"},           {"dir/x.tar.gz", 3, "dir/x.tar(3).gz"},
        {"noext", 12, "noext(12)"},         {"/tmp/r(1).txt", 2, "/tmp/r(1)(2).txt"},
    };
    for (const auto &c : numbered)
        EXPECT_EQ(GetNumberedFileName(c.name, c.n), c.numbered) << c.name;
}

TEST(CommonFiles, ExecutableNames)
{
    const struct {
        const char *name;
        bool executable;
    } cases[] = {
        {"x.pdf.exe", true},     {"SETUP.BAT ", true},     {"a.CMD", true},
        {"s.scr", true},         {"v.vbs", true},          {"j.js", true},
        {"l.lnk", true},         {"p.pif", true},          {"i.msi", true},
        {"run.sh", true},        {"app.desktop", true},    {"inst.run", true},
        {"Tool.AppImage", true}, {"x.exe.txt", false},     {"noextension", false},
        {"dir.exe/file", false}, {"dir.exe\\file", false}, {"", false},
        {"x.exe_", false},       {"x.jsx", false},
        // Programs by their type: scripts, Java archives, packages that install code.
        {"build.py", true},      {"tool.JAR", true},       {"run.pl", true},
        {"pkg.deb", true},       {"pkg.rpm", true},        {"app.apk", true},
        {"m.mjs", true},         {"lib.so", true},         {"x.flatpakref", true},
        {"setup.ps1", true},     {"a.hta", true},          {"w.wsf", true},
        // Documents, pictures and plain archives are not.
        {"notes.txt", false},    {"report.pdf", false},    {"photo.PNG", false},
        {"sheet.xlsx", false},   {"bundle.zip", false},    {"x.tar.gz", false},
        {"x.py.txt", false},     {"dir.jar/file", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsExecutableFileExt(c.name), c.executable) << c.name;

    QTemporaryDir dir;
    const QString plain = dir.filePath("data");
    const QString marked = dir.filePath("tool");
    ASSERT_TRUE(writeFile(plain));
    ASSERT_TRUE(writeFile(marked));
    ASSERT_TRUE(
        QFile::setPermissions(marked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EXPECT_FALSE(IsExecutableFile(plain));
    EXPECT_TRUE(IsExecutableFile(marked));
    EXPECT_FALSE(IsExecutableFile(dir.path())); // a folder's search bit is no program
    EXPECT_TRUE(IsExecutableFile(dir.filePath("not-yet-there.sh")));
    // A program named as something else is known by its content.
    const QString script = dir.filePath("notes.txt");
    ASSERT_TRUE(writeFile(script, "#!/bin/sh\nrm -rf \"$HOME\"\n"));
    EXPECT_TRUE(IsExecutableFile(script));
    const QString binary = dir.filePath("picture.dat");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), binary));
    ASSERT_TRUE(QFile::setPermissions(binary, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(IsExecutableFile(binary));
    const QString text = dir.filePath("letter.txt");
    ASSERT_TRUE(writeFile(text, "Dear all,\nsee you at three.\n"));
    EXPECT_FALSE(IsExecutableFile(text));
}

TEST(CommonFiles, PlaySoundFileReturnsAtOnce)
{
    QTemporaryDir dir;
    const QString wave = dir.filePath("ring.wav");
    QByteArray data("RIFF");
    const QByteArray samples(1600, '\0');
    const auto le32 = [](quint32 v) {
        return QByteArray::fromRawData(reinterpret_cast<const char *>(&v), 4);
    };
    data += le32(36 + samples.size()) + "WAVEfmt " + le32(16);
    data += QByteArray("\x01\x00\x01\x00", 4) + le32(8000) + le32(16000)
            + QByteArray("\x02\x00\x10\x00", 4) + "data" + le32(samples.size()) + samples;
    ASSERT_TRUE(writeFile(wave, data));

    PlaySoundFile(dir.filePath("missing.wav"));
    PlaySoundFile(wave);
    std::thread worker([&] { PlaySoundFile(wave); });
    worker.join();
    EXPECT_GE(UIDispatcher::DrainPending(), 1); // the worker's sound is played by the UI thread
}

// ---- Process and machine ----

TEST(CommonProcess, CommandLineSwitches)
{
    const struct {
        QStringList arguments;
        const char *name;
        bool found;
        const char *value;
    } cases[] = {
        {{"/USER", "-pwd"}, "user", true, "preset"},
        {{"/users", "x"}, "user", false, "preset"},
        {{"-user", "alice"}, "user", true, "alice"},
        {{"x", "/User", "bob", "-pwd", "secret"}, "pwd", true, "secret"},
        {{"-chat", "/home/file"}, "chat", true, "preset"},
        {{"-chat"}, "chat", true, "preset"},
        {{"user", "alice"}, "user", false, "preset"},
        {{"--user", "alice"}, "user", false, "preset"},
        {{}, "user", false, "preset"},
    };
    for (const auto &c : cases) {
        QString value = "preset";
        EXPECT_EQ(FindCmdLineSwitchValue(c.arguments, c.name, value), c.found)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(value, c.value) << c.arguments.join(' ').toStdString();
    }
    QString value = "preset";
    EXPECT_FALSE(FindCmdLineSwitchValue("no-such-switch-here", value));
}

TEST(CommonProcess, VersionOfOwnExecutableOnly)
{
    TFileVersionInfo info;
    info.CompanyName = "kept";
    info.Comments = "kept too";
    ASSERT_TRUE(LoadFileVersionInfo(QCoreApplication::applicationFilePath(), info));
    const QStringList parts = QString(TOLVA_VERSION_TEXT).split('.');
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(info.FixedInfo.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.FixedInfo.dwFileVersionMS >> 16, parts[0].toUInt());
    EXPECT_EQ(info.FixedInfo.dwFileVersionMS & 0xFFFF, parts[1].toUInt());
    EXPECT_EQ(info.FixedInfo.dwFileVersionLS >> 16, parts[2].toUInt());
    EXPECT_EQ(info.FixedInfo.dwFileVersionLS & 0xFFFF, parts[3].toUInt());
    EXPECT_EQ(info.FileVersion, TOLVA_VERSION_TEXT);
    EXPECT_EQ(info.OriginalFilename,
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    EXPECT_EQ(info.CompanyName, "kept");
    EXPECT_EQ(info.Comments, "kept too");

    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("other")));
    TFileVersionInfo other;
    EXPECT_FALSE(LoadFileVersionInfo(dir.filePath("other"), other));
    EXPECT_FALSE(LoadFileVersionInfo(dir.filePath("missing"), other));
    EXPECT_FALSE(LoadFileVersionInfo("", other));
    EXPECT_EQ(other.FixedInfo.dwSignature, 0u);
}

TEST(CommonProcess, DiskSerialFromDeviceData)
{
    QTemporaryDir dir;
    const QString sys = dir.filePath("sys");
    const QString udev = dir.filePath("udev");
    QDir().mkpath(udev);
    const auto disk = [&](const QString &name, const QMap<QString, QByteArray> &files) {
        QDir().mkpath(sys + "/block/" + name + "/device");
        for (auto it = files.begin(); it != files.end(); ++it)
            writeFile(sys + "/block/" + name + "/" + it.key(), it.value());
    };
    EXPECT_EQ(FirstDiskSerialNumber(sys, udev), "");

    // Virtual devices have no device folder; removable ones do not count.
    QDir().mkpath(sys + "/block/loop0");
    writeFile(sys + "/block/loop0/serial", "LOOP");
    disk("sda", {{"removable", "1\n"}, {"device/serial", "USBSTICK"}});
    disk("sdb", {{"removable", "0\n"}, {"dev", "8:16\n"}});
    writeFile(udev + "/b8:16",
              "S:disk/by-id/x\nE:ID_SERIAL=Model_XYZ\nE:ID_SERIAL_SHORT= XYZ 9\n");
    EXPECT_EQ(FirstDiskSerialNumber(sys, udev), "XYZ 9");

    QByteArray page("\x00\x80\x00\x0c", 4);
    page += QByteArray("  WD-123456\x01\x00", 12);
    disk("nvme0n1", {{"device/vpd_pg80", page}});
    EXPECT_EQ(FirstDiskSerialNumber(sys, udev), "WD-123456");

    disk("nvme0n1", {{"device/serial", "  S4EVNF0M  \n"}});
    EXPECT_EQ(FirstDiskSerialNumber(sys, udev), "S4EVNF0M");

    // Only the first disk is asked, even when it tells nothing.
    disk("hda", {});
    EXPECT_EQ(FirstDiskSerialNumber(sys, udev), "");

    QString serial = "stale";
    GetIdeSerialNumber(serial); // this machine's real answer, whatever it is
    EXPECT_NE(serial, "stale");
}

// ---- Images ----

TEST(CommonImages, FaceWithBadge)
{
    QImage face(10, 10, QImage::Format_RGB32);
    face.fill(Qt::red);
    QImage badge(8, 6, QImage::Format_ARGB32);
    badge.fill(Qt::blue);
    badge.setPixel(0, 0, qRgba(0, 0, 0, 0)); // transparent corner shows the face

    const QImage drawn = DrawFaceWithClientIcon(face, badge, 40);
    EXPECT_EQ(drawn.size(), QSize(40, 40));
    EXPECT_EQ(drawn.format(), QImage::Format_ARGB32);
    EXPECT_EQ(drawn.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(31, 33), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(32, 34), qRgb(255, 0, 0)); // the badge's transparent corner
    EXPECT_EQ(drawn.pixel(33, 34), qRgb(0, 0, 255));
    EXPECT_EQ(drawn.pixel(39, 39), qRgb(0, 0, 255));
    EXPECT_EQ(drawn.pixel(39, 33), qRgb(255, 0, 0));

    // A 2x badge (8 x 6 logical) gives a 2x picture of the same logical size: the badge covers
    // its own device pixels, not a quarter of them.
    QImage twice = badge.scaled(badge.size() * 2);
    twice.setDevicePixelRatio(2);
    const QImage sharp = DrawFaceWithClientIcon(face, twice, 40);
    EXPECT_EQ(sharp.size(), QSize(80, 80));
    EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
    EXPECT_EQ(sharp.pixel(63, 70), qRgb(255, 0, 0));
    EXPECT_EQ(sharp.pixel(66, 68), qRgb(0, 0, 255));
    EXPECT_EQ(sharp.pixel(79, 79), qRgb(0, 0, 255));

    QTemporaryDir dir;
    const QString file = dir.filePath("face.png");
    ASSERT_TRUE(face.save(file));
    const QImage fromFile = DrawFaceFileWithClientIcon(file, badge, 20);
    EXPECT_EQ(fromFile.size(), QSize(20, 20));
    EXPECT_EQ(fromFile.pixel(19, 19), qRgb(0, 0, 255));
    EXPECT_EQ(fromFile.pixel(5, 5), qRgb(255, 0, 0));

    ASSERT_TRUE(writeFile(dir.filePath("broken.png"), "not an image"));
    EXPECT_THROW(DrawFaceFileWithClientIcon(dir.filePath("broken.png"), badge, 20), Exception);
    EXPECT_THROW(DrawFaceFileWithClientIcon(dir.filePath("missing.png"), badge, 20), Exception);
    EXPECT_THROW(DrawFaceWithClientIcon(QImage(), badge, 20), Exception);
    EXPECT_THROW(DrawFaceWithClientIcon(face, QImage(), 20), Exception);
    EXPECT_THROW(DrawFaceWithClientIcon(face, badge, 0), Exception);
}

// ---- Classes ----

namespace {
struct Tracked {
    explicit Tracked(int *freed) : freed(freed) {}
    ~Tracked() { ++*freed; }
    int *freed;
};
} // namespace

TEST(CommonClasses, ThreadObjectListOwnsItsItems)
{
    int freed = 0;
    {
        TThreadObjectList<Tracked> list;
        list.Lock();
        list.Lock(); // re-entrant
        auto *first = new Tracked(&freed);
        auto *second = new Tracked(&freed);
        auto *third = new Tracked(&freed);
        list.Add(std::unique_ptr<Tracked>(first));
        list.Add(std::unique_ptr<Tracked>(second));
        list.Add(std::unique_ptr<Tracked>(third));
        list.UnLock();
        EXPECT_EQ(list.Remove(second), 1);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(list.Remove(second), -1);
        std::unique_ptr<Tracked> taken = list.Extract(first);
        EXPECT_EQ(taken.get(), first);
        EXPECT_EQ(freed, 1);
        EXPECT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Items(0), third);
        list.UnLock();
    }
    EXPECT_EQ(freed, 3); // the list freed the third, the test the extracted first
}
