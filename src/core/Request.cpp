#include "core/Request.h"

#include "core/ExceptionLogger.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>

#include <mutex>

namespace {

const TLogScope RequestLog("Client.Request", "TRequest");

// The state of every request is small and touched briefly: one lock for all of them. The
// handlers run outside it.
std::mutex &StateLock()
{
    static std::mutex lock;
    return lock;
}

QString Tr(const char *AText)
{
    return QCoreApplication::translate("TRequest", AText);
}

bool Failed(const TRequestResult &AResult)
{
    return AResult.Outcome != TRequestOutcome::Done;
}

std::shared_ptr<RequestDetail::TState> MakeState(const QString &AName)
{
    auto state = std::make_shared<RequestDetail::TState>();
    state->Result.Name = AName;
    return state;
}

void LogQuietFailure(const TRequestResult &AResult)
{
    static const char *const outcomes[] = {"done", "refused", "not sent", "lost"};
    RequestLog.LogText(QStringLiteral("%1 %2 (%3): %4")
                           .arg(AResult.Name, QLatin1String(outcomes[int(AResult.Outcome)]))
                           .arg(AResult.Code)
                           .arg(AResult.Reason),
                       "Resolve");
}

// Tells a settled request's outcome to whoever is there (UI thread): its handlers whose
// owners are alive; when none of them tells the person, a failure goes to the toast, or to the
// log for a request that serves the program itself. A failure waits while the sender has not
// said yet how its request is told (it does, at once, in the same statement).
void Tell(const std::shared_ptr<RequestDetail::TState> &AState)
{
    std::vector<RequestDetail::THandler> handlers;
    TRequestResult result;
    {
        std::lock_guard guard(StateLock());
        if (!AState->Resolved)
            return;
        handlers.swap(AState->Handlers);
        result = AState->Result;
        result.About = AState->About;
    }
    bool heard = false;
    for (RequestDetail::THandler &handler : handlers) {
        if (handler.HasOwner && handler.Owner.isNull())
            continue;
        heard = heard || handler.Tells;
        RequestLog.Guard("Tell", [&] { handler.Run(result); });
    }
    TRequestTelling telling;
    {
        std::lock_guard guard(StateLock());
        AState->Heard = AState->Heard || heard;
        if (!Failed(result) || AState->Heard || AState->FailureTold
            || AState->Telling == TRequestTelling::Undecided)
            return;
        // Handlers added later have their owners gone or never came: told once, here.
        AState->FailureTold = true;
        telling = AState->Telling;
    }
    if (telling == TRequestTelling::Quiet)
        LogQuietFailure(result);
    else
        Notices::OnRequestFailed.Fire(&result);
}

// Runs Tell on the UI thread: at once there, posted from a worker.
void TellOnUIThread(const std::shared_ptr<RequestDetail::TState> &AState)
{
    if (UIDispatcher::IsUIThread())
        Tell(AState);
    else
        UIDispatcher::Post([AState] { Tell(AState); });
}

} // namespace

QString RequestTexts::NotSignedIn()
{
    return Tr("未登录，操作无法完成！请登录后再试。");
}

QString RequestTexts::ConnectionEnded()
{
    return Tr("与服务器的连接已中断，操作可能没有完成！请在重新登录后查看，必要时再试一次。");
}

QString RequestTexts::NoAnswer()
{
    return Tr("服务器没有应答，操作可能没有完成！请稍后查看，必要时再试一次。");
}

QString RequestTexts::NotBuilt()
{
    return Tr("操作未能完成，请稍后再试！");
}

QString TOutcomeWords::Heading(const TRequestResult &AResult) const
{
    switch (AResult.Outcome) {
    case TRequestOutcome::Done:
        return QString();
    case TRequestOutcome::Lost:
        return MayNotBeDone;
    case TRequestOutcome::Refused:
    case TRequestOutcome::NotSent:
        break;
    }
    return NotDone;
}

QString TOutcomeWords::Text(const TRequestResult &AResult) const
{
    return Heading(AResult) + AResult.Reason;
}

TRequest TRequest::NotSent(const QString &AName, const QString &AReason)
{
    auto state = MakeState(AName);
    state->Resolved = true;
    state->Result.Outcome = TRequestOutcome::NotSent;
    state->Result.Reason = AReason.isEmpty() ? RequestTexts::NotSignedIn() : AReason;
    return TRequest(std::move(state));
}

TRequest TRequest::Refused(const QString &AName, const QString &AReason)
{
    auto state = MakeState(AName);
    state->Resolved = true;
    state->Result.Outcome = TRequestOutcome::Refused;
    state->Result.Reason = AReason;
    return TRequest(std::move(state));
}

TRequest TRequest::Waiting(const QString &AName)
{
    return TRequest(MakeState(AName));
}

TRequest &TRequest::Then(QObject *AOwner, std::function<void(const TRequestResult &)> AHandler)
{
    {
        std::lock_guard guard(StateLock());
        FState->Handlers.push_back({AOwner, AOwner != nullptr, true, std::move(AHandler)});
        // Whoever handles it tells a failure; if that owner goes first, the toast does.
        FState->Telling = TRequestTelling::Toast;
    }
    TellOnUIThread(FState);
    return *this;
}

TRequest &TRequest::Then(std::function<void(const TRequestResult &)> AHandler)
{
    return Then(nullptr, std::move(AHandler));
}

TRequest &TRequest::Watch(std::function<void(const TRequestResult &)> AHandler)
{
    {
        std::lock_guard guard(StateLock());
        FState->Handlers.push_back({nullptr, false, false, std::move(AHandler)});
    }
    TellOnUIThread(FState);
    return *this;
}

void TRequest::TellOnFailure(const QString &AAbout)
{
    {
        std::lock_guard guard(StateLock());
        FState->Telling = TRequestTelling::Toast;
        FState->About = AAbout;
    }
    TellOnUIThread(FState);
}

void TRequest::Background()
{
    {
        std::lock_guard guard(StateLock());
        FState->Telling = TRequestTelling::Quiet;
    }
    TellOnUIThread(FState);
}

const QString &TRequest::Name() const
{
    return FState->Result.Name;
}

bool TRequest::Resolved() const
{
    std::lock_guard guard(StateLock());
    return FState->Resolved;
}

const TRequestResult &TRequest::Result() const
{
    return FState->Result;
}

void TRequest::Resolve(const std::shared_ptr<RequestDetail::TState> &AState,
                       TRequestResult AResult)
{
    {
        std::lock_guard guard(StateLock());
        if (AState->Resolved)
            return;
        AResult.Name = AState->Result.Name;
        AState->Result = std::move(AResult);
        AState->Resolved = true;
    }
    TellOnUIThread(AState);
    // The answer lives only while the handlers run.
    std::lock_guard guard(StateLock());
    AState->Result.Reply = nullptr;
}
