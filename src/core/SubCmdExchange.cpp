#include "core/SubCmdExchange.h"

#include <thread>

TSubCmdExchange::TSubCmdExchange(const TSubCmdTimings &ATimings, std::function<bool()> AStopped)
    : FTimings(ATimings), FStopped(std::move(AStopped))
{
}

TSubCmdExchange::TSubCmdExchange(const TSubCmdTimings &ATimings, std::function<bool()> AStopped,
                                 const QString &AServerAddress, int AServerPort)
    : FTimings(ATimings), FStopped(std::move(AStopped)), FSubCmd(AServerAddress, AServerPort)
{
}

TExchangeResult TSubCmdExchange::Connect()
{
    for (int attempt = 1; !FSubCmd.Connected(); ++attempt) {
        if (FStopped())
            return TExchangeResult::Stopped;
        if (FTimings.MaxConnectAttempts > 0 && attempt > FTimings.MaxConnectAttempts)
            return TExchangeResult::Failed;
        FSubCmd.Connect(FTimings.ConnectTimeOut);
    }
    return TExchangeResult::Replied;
}

TExchangeResult TSubCmdExchange::Run()
{
    for (int sends = 1;; ++sends) {
        const TExchangeResult connected = Connect();
        if (connected != TExchangeResult::Replied)
            return connected;
        FSubCmd.SendRequest();
        const auto sent = std::chrono::steady_clock::now();
        while (!FSubCmd.ResponseGetted()) {
            if (FStopped())
                return TExchangeResult::Stopped;
            if (std::chrono::steady_clock::now() - sent >= FTimings.ResendAfter)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (FSubCmd.ResponseGetted())
            return TExchangeResult::Replied;
        if (FTimings.MaxSends > 0 && sends >= FTimings.MaxSends)
            return TExchangeResult::Failed;
        FSubCmd.Disconnect();
    }
}
