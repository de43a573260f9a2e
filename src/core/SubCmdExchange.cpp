#include "core/SubCmdExchange.h"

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
        const auto started = std::chrono::steady_clock::now();
        // A refusal that comes at once (a sign-out under way) is not tried again in a busy
        // loop.
        if (!FSubCmd.Connect(FTimings.ConnectTimeOut)
            && std::chrono::steady_clock::now() - started < std::chrono::milliseconds(100))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
        if (FSubCmd.WaitForResponse(std::chrono::steady_clock::now() + FTimings.ResendAfter,
                                    FStopped))
            return TExchangeResult::Replied;
        // A sign-out gives every sub-command operation up at once.
        if (FStopped() || SubCmdStopMark())
            return TExchangeResult::Stopped;
        if (FTimings.MaxSends > 0 && sends >= FTimings.MaxSends)
            return TExchangeResult::Failed;
        FSubCmd.Disconnect();
    }
}

TExchangeResult TSubCmdExchange::Post()
{
    const TExchangeResult connected = Connect();
    if (connected != TExchangeResult::Replied)
        return connected;
    FUnanswered.push_back(Request().SaveToBytes());
    // A connection lost now shows as a reply that does not come; Next sends it again.
    FSubCmd.Post(FUnanswered.back());
    return TExchangeResult::Replied;
}

TExchangeResult TSubCmdExchange::Next()
{
    for (int sends = 1;; ++sends) {
        if (FSubCmd.TakeResponse(std::chrono::steady_clock::now() + FTimings.ResendAfter,
                                 FStopped)) {
            FUnanswered.pop_front();
            return TExchangeResult::Replied;
        }
        if (FStopped() || SubCmdStopMark())
            return TExchangeResult::Stopped;
        if (FTimings.MaxSends > 0 && sends >= FTimings.MaxSends)
            return TExchangeResult::Failed;
        FSubCmd.Disconnect();
        FSubCmd.DropPosted();
        const TExchangeResult connected = Connect();
        if (connected != TExchangeResult::Replied)
            return connected;
        for (const QByteArray &request : FUnanswered)
            FSubCmd.Post(request);
    }
}
