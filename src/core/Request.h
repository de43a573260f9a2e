// A request to the server as a thing with a life: whoever sends one gets a TRequest that the
// compiler will not let it drop, and states what happens with its outcome. Every request ends
// in exactly one of four outcomes, on the UI thread: done, refused (with the server's reason in
// words), not sent (nothing left the program) or lost (it left, and the connection ended or no
// answer came in time). A window that changes what the server holds closes only on done.
#pragma once

#include "core/Notice.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TBitDocument;

enum class TRequestOutcome { Done, Refused, NotSent, Lost };

// What became of a request, as its handlers see it.
struct TRequestResult {
    TRequestOutcome Outcome = TRequestOutcome::NotSent;
    // The request's name ("Groups.ModifyGroup").
    QString Name;
    // The server's error code of a refusal (0 for a refusal made here, before sending).
    qint32 Code = 0;
    // The person's sentence for anything but done: what happened and what to do.
    QString Reason;
    // The server's answer (done, and a refusal by the server); alive only while the handlers
    // run.
    const TBitDocument *Reply = nullptr;
    // Whom or what the request was about, in the person's words (a member's name, a file's),
    // for a failure told away from where it was asked; empty when the sender did not say.
    QString About;

    bool Done() const { return Outcome == TRequestOutcome::Done; }
};

// How a window words a request that did not end done: it did not happen (refused, or not
// sent), or it may have (lost: it left, and the connection ended or no answer came). A lost
// request is never told as not sent: the server may well have taken it.
struct TOutcomeWords {
    QString NotDone;      // "加入群请求未能发送："
    QString MayNotBeDone; // "加入群请求可能没有送达："

    // The heading that fits the outcome (empty for done).
    QString Heading(const TRequestResult &AResult) const;
    // The heading followed by the outcome's reason.
    QString Text(const TRequestResult &AResult) const;
};

// How a request's failure reaches the person when no window of its own is there to tell it.
enum class TRequestTelling {
    Undecided, // nobody said yet: the sender must call Then, TellOnFailure or Background
    Toast,     // anything but done is told in a toast
    Quiet,     // the request serves the program itself: a failure is only logged
};

namespace RequestDetail {

struct THandler {
    QPointer<QObject> Owner;
    bool HasOwner = false;
    // False for a handler that only keeps the sender's books: the person still has to hear.
    bool Tells = true;
    std::function<void(const TRequestResult &)> Run;
};

// Shared by the handle and the layer's list of requests that wait for their answer.
struct TState {
    TRequestResult Result;
    bool Resolved = false;
    TRequestTelling Telling = TRequestTelling::Undecided;
    std::vector<THandler> Handlers;
    // A handler that tells the person has run; a failure has gone to the toast or the log.
    bool Heard = false;
    bool FailureTold = false;
    // What the sender said the request was about (TellOnFailure).
    QString About;
};

} // namespace RequestDetail

// clang-format off
class [[nodiscard]] TRequest {
    // clang-format on
public:
    // A request that never left, with the reason.
    static TRequest NotSent(const QString &AName, const QString &AReason = QString());
    // A request refused here, before it was sent (a right the user lacks, a field too long).
    static TRequest Refused(const QString &AName, const QString &AReason);
    // A request of the layer, waiting for its outcome; only the layer makes these.
    static TRequest Waiting(const QString &AName);

    // Runs AHandler with the outcome (at once when it is already known), on the UI thread.
    // When AOwner is destroyed first, the handler is dropped and a failure is told in a toast
    // instead, so that the person still learns it.
    TRequest &Then(QObject *AOwner, std::function<void(const TRequestResult &)> AHandler);
    // The same for a handler without a window that takes over telling the outcome (a manager
    // that turns it into a notice of its own).
    TRequest &Then(std::function<void(const TRequestResult &)> AHandler);
    // Runs AHandler with the outcome for the sender's own books; whoever the request is handed
    // to still says how the person hears of it.
    TRequest &Watch(std::function<void(const TRequestResult &)> AHandler);
    // Anything but done is told in a toast: for a request started from a list, a menu or a
    // toast. AAbout names, in the person's words, whom or what it was about (the member added,
    // the file sent), so that the toast can say which of several failed.
    void TellOnFailure(const QString &AAbout);
    // The request serves the program itself (a fetch, a notice to the server): a failure is
    // logged and told nowhere.
    void Background();

    const QString &Name() const;
    bool Resolved() const;
    // The outcome once resolved (NotSent before).
    const TRequestResult &Result() const;

    // Used by the layer only.
    explicit TRequest(std::shared_ptr<RequestDetail::TState> AState) : FState(std::move(AState)) {}
    const std::shared_ptr<RequestDetail::TState> &State() const { return FState; }

    // Settles the request with its outcome and runs its handlers. A second resolution is
    // ignored. A result that carries the server's answer is settled on the UI thread, where
    // the handlers run at once; from a worker they run later, on the UI thread.
    static void Resolve(const std::shared_ptr<RequestDetail::TState> &AState,
                        TRequestResult AResult);

private:
    std::shared_ptr<RequestDetail::TState> FState;
};

// The sentences of the outcomes that are not the server's own.
namespace RequestTexts {
QString NotSignedIn();
QString ConnectionEnded();
QString NoAnswer();
QString NotBuilt();
} // namespace RequestTexts

namespace Notices {
// A request's failure that no window of its own tells: the shell shows it in a toast.
inline constexpr TNotice<const TRequestResult *> OnRequestFailed{"Client:OnRequestFailed"};
} // namespace Notices
