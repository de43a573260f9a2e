#include "core/LoginParams.h"

#include "core/BitDocument.h"
#include "core/Exception.h"
#include "core/ExceptionLogger.h"
#include "platform/TickCount.h"

#include <cmath>

namespace {
const TLogScope ServerInfoLog{"Client.GlobalClient", "TServerInfo"};
constexpr double MillisecondsPerDay = 86400000.0;
} // namespace

TServerInfo::TServerInfo(TGlobalClient *AClient) : FClient(AClient)
{
    const quint32 now = GetTickCount();
    FServerTime_BeginTickCount = now;
    FServerTime_GettedTickCount = now;
    FServerTime = Now();
}

void TServerInfo::PrepareParamsToCalculateServerTime()
{
    std::lock_guard guard(FTimeLock);
    FServerTime_BeginTickCount = GetTickCount();
}

void TServerInfo::InitWhenLoginSuccess(TBitDocument *ADoc)
{
    ServerInfoLog.Guard("InitWhenLoginSuccess", [&] {
        TDateTime serverTime = Now();
        if (const TBitNode *node = ADoc->FindNode(u"ServerInfo\\ServerTime")) {
            const double utc = node->ReadFloat64();
            if (std::isfinite(utc) && utc != 0)
                serverTime = UTCToLocalTime(utc);
        }
        quint32 begin;
        {
            std::lock_guard guard(FTimeLock);
            begin = FServerTime_BeginTickCount;
        }
        CalculateServerTime(begin, GetTickCount(), serverTime);
        if (const TBitNode *node = ADoc->FindNode(u"ServerInfo\\SubCmd"))
            FPort_SubCmd = node->ReadInt32();
        if (const TBitNode *node = ADoc->FindNode(u"ServerInfo\\P2PService"))
            FPort_P2PService = node->ReadInt32();
        if (const TBitNode *node = ADoc->FindNode(u"ServerInfo\\Http_Port"))
            FPort_Httpd = node->ReadInt32();
    });
}

void TServerInfo::CalculateServerTime(quint32 ABeginTick, quint32 AEndTick, TDateTime AServerTime)
{
    // Unsigned arithmetic gives the true midpoint across a wrap of the counter.
    const quint32 middle = ABeginTick + (AEndTick - ABeginTick) / 2;
    std::lock_guard guard(FTimeLock);
    FServerTime_GettedTickCount = middle;
    FServerTime_HalfRoundTrip = (AEndTick - ABeginTick) - (AEndTick - ABeginTick) / 2;
    FServerTime = AServerTime;
}

TDateTime TServerInfo::ServerTimeAtTick(quint32 ANowTick) const
{
    std::lock_guard guard(FTimeLock);
    const quint32 elapsed = ANowTick - FServerTime_GettedTickCount;
    return FServerTime + double(elapsed) / MillisecondsPerDay;
}

TDateTime TServerInfo::GetCurrentServerTime() const
{
    return ServerTimeAtTick(GetTickCount());
}

TDateTime TServerInfo::EarliestServerTime() const
{
    quint32 halfRoundTrip;
    {
        std::lock_guard guard(FTimeLock);
        halfRoundTrip = FServerTime_HalfRoundTrip;
    }
    return GetCurrentServerTime() - double(halfRoundTrip) / MillisecondsPerDay;
}

quint32 TServerInfo::GettedTickCount() const
{
    std::lock_guard guard(FTimeLock);
    return FServerTime_GettedTickCount;
}

QString TServerInfo::GetOffsetTimeStr(TDateTime AThenTime) const
{
    const double seconds = std::fabs(GetCurrentServerTime() - AThenTime) * 86400.0;
    // Round to the millisecond first so that an exact number of seconds is not cut below it.
    const qint64 s = qint64(std::floor(std::round(seconds * 1000.0) / 1000.0));
    if (s < 60)
        return QStringLiteral("刚刚");
    if (s < 3600)
        return QString::number(s / 60) + QStringLiteral("分钟前");
    if (s < 86400)
        return QString::number(s / 3600) + QStringLiteral("小时前");
    return QString::number(s / 86400) + QStringLiteral("天前");
}
