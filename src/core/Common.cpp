#include "core/Common.h"

#include "core/Exception.h"
#include "core/SafePath.h"
#include "core/Version.h"
#include "platform/DiskSerial.h"
#include "platform/Memory.h"
#include "platform/OpenFiles.h"
#include "platform/Sound.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- Date-times ----

constexpr qint64 MSecsPerDay = 86400000;
// Days from 1899-12-30 to 1970-01-01.
constexpr qint64 UnixEpochDay = 25569;
// Far beyond any real date; keeps the conversions below free of overflow.
constexpr double DayLimit = 1e11;

const QDate &baseDate()
{
    static const QDate base(1899, 12, 30);
    return base;
}

// A date-time as milliseconds on a straight time line from 1899-12-30 00:00. The stored form
// counts the fraction forwards from midnight even for negative days, so the day and the time
// of day are taken apart first.
qint64 toLinearMSecs(TDateTime value)
{
    if (!std::isfinite(value) || std::fabs(value) >= DayLimit)
        return 0;
    const double whole = std::trunc(value);
    qint64 day = static_cast<qint64>(whole);
    qint64 msOfDay = std::llround(std::fabs(value - whole) * MSecsPerDay);
    if (msOfDay >= MSecsPerDay) {
        msOfDay -= MSecsPerDay;
        day += value < 0 ? -1 : 1;
    }
    return day * MSecsPerDay + msOfDay;
}

TDateTime fromLinearMSecs(qint64 linear)
{
    qint64 day = linear / MSecsPerDay;
    qint64 msOfDay = linear % MSecsPerDay;
    if (msOfDay < 0) {
        msOfDay += MSecsPerDay;
        --day;
    }
    const double fraction = static_cast<double>(msOfDay) / MSecsPerDay;
    return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

// Offset from UTC in milliseconds of the zone at the instant given on the straight time line.
qint64 offsetAt(const QTimeZone &zone, qint64 utcLinear)
{
    const QDateTime instant =
        QDateTime::fromMSecsSinceEpoch(utcLinear - UnixEpochDay * MSecsPerDay, QTimeZone::utc());
    return static_cast<qint64>(zone.offsetFromUtc(instant)) * 1000;
}

// Trims characters up to the blank at both ends (blanks and control characters).
QString trimControls(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

// Bytes that travel unescaped in a URL-encoded text.
bool isUrlSafe(unsigned char byte)
{
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
        || (byte >= '0' && byte <= '9'))
        return true;
    switch (byte) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ---- Paths ----

// A path of this system: only "/" separates its parts; "\" is a character of a name, as the
// file system has it (core/SafePath.h, LocalFileName).
qsizetype lastSeparator(const QString &path)
{
    return path.lastIndexOf(QLatin1Char('/'));
}

// Index of the extension's point in the last path component, or -1.
qsizetype extensionStart(const QString &path)
{
    const qsizetype point = path.lastIndexOf(QLatin1Char('.'));
    return point > lastSeparator(path) ? point : -1;
}

void scanFolder(const QString &folder, TFileItems &items, qint64 &total, QStringList &chain)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString path = folder + name;
        if (entry.isDir()) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            items.append(TFileItem{path, 0, true});
            // A link back to a folder being scanned would never end; list it, do not enter.
            const QString canonical = entry.canonicalFilePath();
            if (chain.contains(canonical))
                continue;
            chain.append(canonical);
            scanFolder(path + QLatin1Char('/'), items, total, chain);
            chain.removeLast();
        } else if (entry.isFile()) {
            items.append(TFileItem{path, entry.size(), false});
            total += entry.size();
        }
    }
}

// Whether this program could take the file for itself: writable by its mode (the read-only
// attribute of other systems) and openable for reading and writing.
bool canOpenExclusively(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    if (stat(local.constData(), &status) != 0)
        return false;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    const int fd = open(local.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

QString ownExecutable()
{
    const QString fromProc = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!fromProc.isEmpty())
        return fromProc;
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

} // namespace

// ---- Date-times ----

QDateTime DateTimeToQDateTime(TDateTime value)
{
    const qint64 linear = toLinearMSecs(value);
    qint64 day = linear / MSecsPerDay;
    qint64 msOfDay = linear % MSecsPerDay;
    if (msOfDay < 0) {
        msOfDay += MSecsPerDay;
        --day;
    }
    return QDateTime(baseDate().addDays(day), QTime::fromMSecsSinceStartOfDay(int(msOfDay)));
}

TDateTime QDateTimeToDateTime(const QDateTime &value)
{
    if (!value.isValid())
        return 0;
    const QDateTime local = value.toLocalTime();
    const qint64 day = baseDate().daysTo(local.date());
    return fromLinearMSecs(day * MSecsPerDay + local.time().msecsSinceStartOfDay());
}

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

TDateTime LocalTimeToUTC(TDateTime localTime)
{
    return LocalTimeToUTC(localTime, QTimeZone::systemTimeZone());
}

TDateTime UTCToLocalTime(TDateTime utcTime)
{
    return UTCToLocalTime(utcTime, QTimeZone::systemTimeZone());
}

TDateTime LocalTimeToUTC(TDateTime localTime, const QTimeZone &zone)
{
    const qint64 local = toLinearMSecs(localTime);
    // Real zones change their offset at most once within two days, so the offsets a day
    // before and a day after are the only candidates; a candidate is right when the instant
    // it gives has that offset.
    const qint64 before = offsetAt(zone, local - MSecsPerDay);
    const qint64 after = offsetAt(zone, local + MSecsPerDay);
    if (offsetAt(zone, local - before) == before)
        return fromLinearMSecs(local - before);
    if (offsetAt(zone, local - after) == after)
        return fromLinearMSecs(local - after);
    return fromLinearMSecs(local - before); // inside a gap: the offset before the change
}

TDateTime UTCToLocalTime(TDateTime utcTime, const QTimeZone &zone)
{
    const qint64 utc = toLinearMSecs(utcTime);
    return fromLinearMSecs(utc + offsetAt(zone, utc));
}

QString DateTimeToStdStr(TDateTime value)
{
    const QDateTime dateTime = DateTimeToQDateTime(value);
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(),
                             date.day(), time.hour(), time.minute(), time.second());
}

TDateTime StdStrToDateTime(const QString &text)
{
    const auto fail = [&text]() -> Exception {
        return Exception(QStringLiteral("'%1' is not a date-time of the form "
                                        "YYYY-MM-DD HH:MM:SS")
                             .arg(text));
    };
    const auto field = [&](int start, int length) {
        int value = 0;
        for (int i = start; i < start + length; ++i) {
            if (i >= text.size() || text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
                throw fail();
            value = value * 10 + (text[i].unicode() - '0');
        }
        return value;
    };
    const QDate date(field(0, 4), field(5, 2), field(8, 2));
    const int hour = field(11, 2);
    const int minute = field(14, 2);
    const int second = field(17, 2);
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        throw fail();
    const qint64 day = baseDate().daysTo(date);
    return fromLinearMSecs(day * MSecsPerDay + ((hour * 60 + minute) * 60 + second) * 1000LL);
}

// ---- Texts ----

QString LeftString(const QString &text, int count)
{
    return text.left(std::max(count, 0));
}

QString BoolToText(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

bool TextToBool(const QString &text)
{
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

namespace {
const char *const LoginStatusTexts[] = {"Offline", "Online", "Leave", "Busy", "Quiet", "Hide"};
}

QString LoginStatusToText(TLoginStatus status)
{
    if (status >= lsOnline && status <= lsHide)
        return QString::fromLatin1(LoginStatusTexts[status]);
    return QStringLiteral("Offline");
}

TLoginStatus TextToLoginStatus(const QString &text)
{
    for (int status = lsOffline; status <= lsHide; ++status) {
        if (text.compare(QLatin1String(LoginStatusTexts[status]), Qt::CaseInsensitive) == 0)
            return static_cast<TLoginStatus>(status);
    }
    return lsOffline;
}

QByteArray URLEncodeAnsi(const QByteArray &bytes)
{
    static const char hexDigits[] = "0123456789abcdef";
    QByteArray result;
    result.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (isUrlSafe(byte)) {
            result.append(c);
        } else if (byte == ' ') {
            result.append('+');
        } else {
            result.append('%');
            result.append(hexDigits[byte >> 4]);
            result.append(hexDigits[byte & 0x0F]);
        }
    }
    return result;
}

QByteArray URLDecodeAnsi(const QByteArray &bytes)
{
    QByteArray result;
    result.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '+') {
            result.append(' ');
        } else if (c == '%') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '%') {
                result.append('%');
                ++i;
                continue;
            }
            if (i + 2 >= bytes.size())
                return bytes;
            const int high = hexValue(bytes[i + 1]);
            const int low = hexValue(bytes[i + 2]);
            if (high < 0 || low < 0)
                return bytes;
            result.append(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            result.append(c);
        }
    }
    return result;
}

void CopyStrToWideBuffer(char16_t *buffer, int count, const QString &text)
{
    if (!buffer || count <= 0)
        return;
    std::fill(buffer, buffer + count, u'\0');
    const qsizetype copied = std::min<qsizetype>(count, text.size());
    std::copy(text.utf16(), text.utf16() + copied, buffer);
}

// ---- Files and folders ----

qint64 GetFileSizeByName(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    return info.isDir() ? 0 : info.size();
}

void ScanDirectoryFiles(const QString &folder, TFileItems &items, qint64 &total)
{
    QString root = trimControls(folder);
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    QStringList chain{QFileInfo(root).canonicalFilePath()};
    scanFolder(root, items, total, chain);
}

bool IsFileInUse(const QString &path)
{
    const QFileInfo info(path);
    QStringList files;
    if (info.isDir()) {
        TFileItems items;
        qint64 total = 0;
        ScanDirectoryFiles(path, items, total);
        for (const TFileItem &item : items) {
            if (!item.IsDirectory)
                files.append(item.FileName);
        }
    } else if (info.isFile()) {
        files.append(path);
    } else {
        return false;
    }
    QSet<QString> canonicalPaths;
    for (const QString &file : files) {
        if (!canOpenExclusively(file))
            return true;
        canonicalPaths.insert(QFileInfo(file).canonicalFilePath());
    }
    // Unlike other systems, opening here never fails because someone else is writing the
    // file, so writers are looked up separately.
    return !FilesOpenForWriting(canonicalPaths).isEmpty();
}

QString ExtractLastPathName(const QString &path)
{
    return LocalFileName(path);
}

QString GetNumberedFileName(const QString &fileName, int n)
{
    if (n == 0)
        return fileName;
    const qsizetype point = extensionStart(fileName);
    const qsizetype stemEnd = point >= 0 ? point : fileName.size();
    return fileName.left(stemEnd) + QLatin1Char('(') + QString::number(n) + QLatin1Char(')')
           + fileName.mid(stemEnd);
}

namespace {

// The types of programs, scripts and packages that install or run code; a type counts when it
// is one of these or derives from one (every script type derives from x-executable).
bool IsProgramType(const QMimeType &AType)
{
    static const char *const programs[] = {
        "application/x-executable",
        "application/x-sharedlib", // what position-independent programs read as
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/vnd.microsoft.portable-executable",
        "application/x-msi",
        "application/x-ms-shortcut",
        "application/x-desktop",
        "application/x-java-archive",
        "application/x-java",
        "application/x-java-jnlp-file",
        "application/vnd.debian.binary-package",
        "application/x-rpm",
        "application/vnd.flatpak",
        "application/vnd.flatpak.ref",
        "application/vnd.snap",
        "application/x-python-bytecode",
        "application/x-php",
        "text/tcl",
        "text/x-tcl",
        "text/vbscript",
        "text/x-ms-regedit",
    };
    if (!AType.isValid())
        return false;
    for (const char *program : programs) {
        if (AType.inherits(QLatin1String(program)))
            return true;
    }
    return false;
}

const QMimeDatabase &mimeDatabase()
{
    static const QMimeDatabase database;
    return database;
}

} // namespace

bool IsExecutableFileExt(const QString &fileName)
{
    // The floor: kinds the type database may not know (Windows shortcuts and scripts).
    static const QStringList extensions{
        QStringLiteral(".exe"),      QStringLiteral(".bat"),     QStringLiteral(".cmd"),
        QStringLiteral(".scr"),      QStringLiteral(".vbs"),     QStringLiteral(".js"),
        QStringLiteral(".lnk"),      QStringLiteral(".pif"),     QStringLiteral(".msi"),
        QStringLiteral(".sh"),       QStringLiteral(".desktop"), QStringLiteral(".run"),
        QStringLiteral(".appimage"), QStringLiteral(".com"),     QStringLiteral(".cpl"),
        QStringLiteral(".hta"),      QStringLiteral(".jse"),     QStringLiteral(".vbe"),
        QStringLiteral(".wsf"),      QStringLiteral(".ps1"),     QStringLiteral(".psm1")};
    const QString name = trimControls(fileName);
    const qsizetype point = extensionStart(name);
    if (point < 0)
        return false;
    if (extensions.contains(name.mid(point), Qt::CaseInsensitive))
        return true;
    // Every type the name may be, by the database's patterns.
    const QString last = name.mid(lastSeparator(name) + 1);
    const QList<QMimeType> types = mimeDatabase().mimeTypesForFileName(last);
    return std::any_of(types.begin(), types.end(), IsProgramType);
}

bool IsExecutableFile(const QString &path)
{
    if (IsExecutableFileExt(path))
        return true;
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (info.permissions()
        & (QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther))
        return true;
    // A program under another name: what its first bytes say it is.
    return IsProgramType(mimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchContent));
}

void PlaySoundFile(const QString &path)
{
    if (QFileInfo(path).isFile())
        PlayWaveFileAsync(path);
}

bool LoadFileVersionInfo(const QString &fileName, TFileVersionInfo &info)
{
    const QString wanted = QFileInfo(fileName).canonicalFilePath();
    if (wanted.isEmpty() || wanted != ownExecutable())
        return false;
    const QString versionText = QStringLiteral(TOLVA_VERSION_TEXT);
    quint32 parts[4] = {0, 0, 0, 0};
    const QStringList numbers = versionText.split(QLatin1Char('.'));
    for (int i = 0; i < 4 && i < numbers.size(); ++i)
        parts[i] = numbers[i].toUInt() & 0xFFFF;
    const QString fourParts =
        QStringLiteral("%1.%2.%3.%4").arg(parts[0]).arg(parts[1]).arg(parts[2]).arg(parts[3]);

    TVSFixedFileInfo &fixed = info.FixedInfo;
    fixed = TVSFixedFileInfo();
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileVersionMS = (parts[0] << 16) | parts[1];
    fixed.dwFileVersionLS = (parts[2] << 16) | parts[3];
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileType = 1; // an application

    info.FileDescription = QStringLiteral("Tolva");
    info.FileVersion = fourParts;
    info.InternalName = QStringLiteral("tolva");
    info.OriginalFilename = QFileInfo(wanted).fileName();
    info.ProductName = QStringLiteral("Tolva");
    info.ProductVersion = fourParts;
    return true;
}

// ---- Process and machine ----

bool FindCmdLineSwitchValue(const QString &switchName, QString &value)
{
    const QStringList arguments =
        QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList();
    return FindCmdLineSwitchValue(arguments, switchName, value);
}

bool FindCmdLineSwitchValue(const QStringList &arguments, const QString &switchName,
                            QString &value)
{
    const auto isSwitch = [](const QString &argument) {
        return argument.startsWith(QLatin1Char('-')) || argument.startsWith(QLatin1Char('/'));
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument.size() != switchName.size() + 1 || !isSwitch(argument)
            || argument.mid(1).compare(switchName, Qt::CaseInsensitive) != 0)
            continue;
        if (i + 1 < arguments.size() && !isSwitch(arguments[i + 1]))
            value = arguments[i + 1];
        return true;
    }
    return false;
}

void TrimWorkingSet()
{
    ReleaseUnusedMemory();
}

void GetIdeSerialNumber(QString &serial)
{
    serial = FirstDiskSerialNumber();
}

// ---- Images ----

QImage DrawFaceWithClientIcon(const QImage &face, const QImage &badge, int size)
{
    if (face.isNull() || badge.isNull())
        throw Exception(QStringLiteral("DrawFaceWithClientIcon: the face or badge is empty"));
    if (size < 1)
        throw Exception(QStringLiteral("DrawFaceWithClientIcon: invalid size %1").arg(size));
    const qreal ratio = badge.devicePixelRatio();
    const int pixels = qRound(size * ratio);
    QImage result(pixels, pixels, QImage::Format_ARGB32);
    if (result.isNull())
        throw Exception(QStringLiteral("DrawFaceWithClientIcon: no memory for size %1").arg(size));
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, size, size), face);
    const QSize mark = badge.deviceIndependentSize().toSize();
    painter.drawImage(QPoint(size - mark.width(), size - mark.height()), badge);
    painter.end();
    return result;
}

QImage DrawFaceFileWithClientIcon(const QString &faceFile, const QImage &badge, int size)
{
    const QImage face(faceFile);
    if (face.isNull())
        throw Exception(
            QStringLiteral("DrawFaceFileWithClientIcon: cannot read image '%1'").arg(faceFile));
    return DrawFaceWithClientIcon(face, badge, size);
}
