// User cache files as they may be found on disk: loading never crashes, and a file that is
// not wholly this user's changes nothing.
#include "core/GlobalClient.h"
#include "core/OtherUser.h"
#include "core/SafePath.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir home;
    static const bool ready = [] {
        qputenv("TOLVA_HOME", home.path().toUtf8());
        return ForcePrivateDirectories(TGlobalClient::GetAppPath_Temp_Users());
    }();
    if (!ready)
        std::abort();
    const QString fileName = TOtherUser::CacheFileName(10001);
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();

    TOtherUser user;
    user.SetNickName(QStringLiteral("unchanged"));
    user.LoadFromCache(10001);
    // Whatever loaded, the user can be written and read back.
    user.SetUserId(10001);
    user.SaveToCache();
    TOtherUser again;
    again.LoadFromCache(10001);
    if (again.NickName() != user.NickName() || again.ModifyTime() != user.ModifyTime())
        std::abort();
    return 0;
}
