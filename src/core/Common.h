// Enumerations shared by the whole system and the small routines every subsystem calls:
// date-time conversions, ANSI texts and URL encoding, file and folder helpers, the command
// line, version and machine facts, and faces drawn with a client badge.
#pragma once

#include "core/Ansi.h"
#include "core/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QDateTime;
class QImage;
class QTimeZone;

// ---- Date-times --------------------------------------------------------------------------

// Conversions to and from a local QDateTime, to the millisecond.
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime &value);
// The local time now.
TDateTime Now();

// Local time to UTC and back with the system's time zone, daylight saving included.
TDateTime LocalTimeToUTC(TDateTime localTime);
TDateTime UTCToLocalTime(TDateTime utcTime);
// The same with an explicit zone. A local time inside a spring-forward gap is read with the
// offset before the change; a local time that occurs twice is read as its first occurrence.
TDateTime LocalTimeToUTC(TDateTime localTime, const QTimeZone &zone);
TDateTime UTCToLocalTime(TDateTime utcTime, const QTimeZone &zone);

// "YYYY-MM-DD HH:MM:SS".
QString DateTimeToStdStr(TDateTime value);
// Reads the form above by fixed positions (separators are not looked at); milliseconds are
// 0. Throws Exception for a short text, a non-digit field or an impossible date or time.
TDateTime StdStrToDateTime(const QString &text);

// ---- Texts -------------------------------------------------------------------------------

QString LeftString(const QString &text, int count);

QString BoolToText(bool flag);
bool TextToBool(const QString &text);

QString LoginStatusToText(TLoginStatus status);
TLoginStatus TextToLoginStatus(const QString &text);

// Percent encoding of ANSI byte texts.
QByteArray URLEncodeAnsi(const QByteArray &bytes);
// A malformed escape makes the result the whole input, unchanged.
QByteArray URLDecodeAnsi(const QByteArray &bytes);

// Zero-fills count characters of the buffer and copies at most count characters of the text;
// a text of count characters or more leaves no terminating zero.
void CopyStrToWideBuffer(char16_t *buffer, int count, const QString &text);

// ---- Files and folders -------------------------------------------------------------------

// One entry of a folder scan.
struct TFileItem {
    QString FileName;    // the full path
    qint64 FileSize = 0; // 0 for a folder
    bool IsDirectory = false;
};
using TFileItems = QList<TFileItem>;

// The size in bytes, 0 for a folder, -1 when nothing is there.
qint64 GetFileSizeByName(const QString &path);

// Adds one item per file and per sub-folder below the folder, each folder's items right after
// its own item, and adds every file's size to total. Folders whose names begin with "." are
// neither listed nor entered; a folder that would lead back into one of its own ancestors
// (through a symbolic link) is listed but not entered again.
void ScanDirectoryFiles(const QString &folder, TFileItems &items, qint64 &total);

// True when the file, or any file below the folder, is not free for this program to take:
// it cannot be opened for reading and writing, it is read-only (no write bit in its mode),
// or a process holds it open for writing. False for a path that is neither.
bool IsFileInUse(const QString &path);

// The last component of a path of this system after trailing "/" are removed: only "/"
// separates, "\" is a character of a name ("/in/back\slash.txt" gives "back\slash.txt"), by
// the one rule of local names (LocalFileName, core/SafePath.h).
QString ExtractLastPathName(const QString &path);

// report.txt with 2 gives report(2).txt; n = 0 gives the name unchanged. The extension is
// taken from the last point of the last component (only "/" separates components).
QString GetNumberedFileName(const QString &fileName, int n);

// True when the trimmed name is that of a program: its type by name in the MIME database is
// an executable, a script or a package that installs or runs code (.py, .jar, .deb, ...), or
// its extension is one of a fixed list that no type may lower (.exe, .bat, .lnk, .ps1, .sh,
// .desktop, .run, .AppImage, ...), letter case ignored.
bool IsExecutableFileExt(const QString &fileName);
// The name test above, or an existing file with an executable bit in its mode or whose
// content is such a program whatever its name.
bool IsExecutableFile(const QString &path);

// Starts playing a wave file when it exists and returns at once.
void PlaySoundFile(const QString &path);

// The fixed part of a version block: thirteen unsigned 32-bit words.
struct TVSFixedFileInfo {
    quint32 dwSignature = 0;
    quint32 dwStrucVersion = 0;
    quint32 dwFileVersionMS = 0;
    quint32 dwFileVersionLS = 0;
    quint32 dwProductVersionMS = 0;
    quint32 dwProductVersionLS = 0;
    quint32 dwFileFlagsMask = 0;
    quint32 dwFileFlags = 0;
    quint32 dwFileOS = 0;
    quint32 dwFileType = 0;
    quint32 dwFileSubtype = 0;
    quint32 dwFileDateMS = 0;
    quint32 dwFileDateLS = 0;
};

struct TFileVersionInfo {
    TVSFixedFileInfo FixedInfo;
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
};

// Only this program's own executable carries a version, the one it was built with; any other
// file gives false. Fields this program has no value for are left as they were.
bool LoadFileVersionInfo(const QString &fileName, TFileVersionInfo &info);

// ---- Process and machine -----------------------------------------------------------------

// Looks for "-name" or "/name" (letter case ignored) among the program's arguments. When the
// next argument exists and begins with neither "-" nor "/" it is passed out as the value.
bool FindCmdLineSwitchValue(const QString &switchName, QString &value);
// The same over the given arguments (the program's name not included).
bool FindCmdLineSwitchValue(const QStringList &arguments, const QString &switchName,
                            QString &value);

// Gives memory the process no longer uses back to the system.
void TrimWorkingSet();

// The serial number of the first physical disk, or the empty text.
void GetIdeSerialNumber(QString &serial);

// ---- Images ------------------------------------------------------------------------------

// A new square ARGB image of the given size: the face scaled to the whole square and the badge
// at its own size in the lower-right corner. Sizes are logical: the image is made at the
// badge's device pixel ratio, so a 2x badge gives a 2x picture. Throws Exception for a null
// image or a size below 1.
QImage DrawFaceWithClientIcon(const QImage &face, const QImage &badge, int size);
// The same with the face read from an image file; throws Exception when it cannot be read.
QImage DrawFaceFileWithClientIcon(const QString &faceFile, const QImage &badge, int size);

// ---- Classes -----------------------------------------------------------------------------

// A list that owns its items, with its own re-entrant lock. The list does not lock by
// itself: its users bracket every access with Lock and UnLock.
template <typename T> class TThreadObjectList {
public:
    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }

    int Count() const { return static_cast<int>(FItems.size()); }
    T *Items(int index) const { return FItems.at(static_cast<std::size_t>(index)).get(); }

    int Add(std::unique_ptr<T> item)
    {
        FItems.push_back(std::move(item));
        return Count() - 1;
    }

    int IndexOf(const T *item) const
    {
        for (std::size_t i = 0; i < FItems.size(); ++i) {
            if (FItems[i].get() == item)
                return static_cast<int>(i);
        }
        return -1;
    }

    // Removes and frees the item; returns its former index, or -1 when it is not held.
    int Remove(const T *item)
    {
        const int index = IndexOf(item);
        if (index >= 0)
            Delete(index);
        return index;
    }

    void Delete(int index) { FItems.erase(FItems.begin() + index); }

    // Takes the item out of the list without freeing it.
    std::unique_ptr<T> Extract(const T *item)
    {
        const int index = IndexOf(item);
        if (index < 0)
            return nullptr;
        std::unique_ptr<T> taken = std::move(FItems[static_cast<std::size_t>(index)]);
        FItems.erase(FItems.begin() + index);
        return taken;
    }

    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<T>> FItems;
    std::recursive_mutex FLock;
};
