/*
 * Turns a command line into a filled ServerOptions, or into a message that says which argument was
 * wrong. ParseServerOptions walks the arguments once, splits off an inline value, and matches the
 * option name first against a chain of comparisons and then against the limitOptions table. Values
 * pass through parseNumber or parsePercent, which check the range before they store anything. The
 * first failure ends the walk with the reason in *error. The usage text is kept by hand, apart
 * from both the chain and the table, so a new option has to be added there too.
 */
#include "Options.h"

namespace tolvaserver {

namespace {

// Both bounds are inclusive. The target is written only on success, so a rejected text leaves the
// default in place.
bool parseNumber(const QString &option, const QString &text, int low, int high, int &value,
                 QString *error)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    // The ok flag matters because toInt gives 0 for text that is no number or overflows an int,
    // and 0 lies within several ranges. The user's text is filled in last, so a percent sign in it
    // cannot be taken for a placeholder of a later argument.
    if (!ok || number < low || number > high) {
        *error = QStringLiteral("%1 takes a number from %2 to %3, not \"%4\"")
                     .arg(option)
                     .arg(low)
                     .arg(high)
                     .arg(text);
        return false;
    }
    value = number;
    return true;
}

bool parsePercent(const QString &option, const QString &text, double &value, QString *error)
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok || !(number >= 0 && number <= 100)) {
        *error =
            QStringLiteral("%1 takes a percentage from 0 to 100, not \"%2\"").arg(option, text);
        return false;
    }
    value = number;
    return true;
}

using std::chrono::milliseconds;

// The limits' options: each takes one whole number in its range.
struct LimitOption {
    // The full option as typed, dashes included, since findLimit compares it whole.
    const char *name;
    int low;
    int high;
    // A plain function pointer, so the lambdas in the table cannot capture. It does no checking
    // and relies on the value having passed the low and high test.
    void (*apply)(ServerOptions &options, int value);
};

// A row here is enough for the parser to accept a new limit. The megabyte rows widen to qint64
// before multiplying: 2048 * 1024 * 1024 is 2147483648, one more than an int holds.
const LimitOption limitOptions[] = {
    {"--max-connections", 1, 1000000, [](ServerOptions &o, int v) { o.maxConnections = v; }},
    {"--max-per-address", 1, 1000000, [](ServerOptions &o, int v) { o.maxPerAddress = v; }},
    {"--idle-timeout-ms", 10, 86400000,
     [](ServerOptions &o, int v) { o.idleTimeout = milliseconds(v); }},
    {"--frame-timeout-ms", 10, 86400000,
     [](ServerOptions &o, int v) { o.frameTimeout = milliseconds(v); }},
    {"--pre-signin-bytes", 1024, 64 * 1024 * 1024,
     [](ServerOptions &o, int v) { o.preSignInBytes = v; }},
    {"--inflate-ratio", 1, 1100, [](ServerOptions &o, int v) { o.inflateRatio = v; }},
    {"--node-ratio", 1, 1000, [](ServerOptions &o, int v) { o.nodeRatio = v; }},
    {"--output-budget-mb", 1, 1024 * 1024,
     [](ServerOptions &o, int v) { o.outputBudget = qint64(v) * 1024 * 1024; }},
    {"--connection-output-mb", 1, 1024 * 1024,
     [](ServerOptions &o, int v) { o.connectionOutput = qint64(v) * 1024 * 1024; }},
    {"--frame-budget-mb", 1, 1024 * 1024,
     [](ServerOptions &o, int v) { o.frameBudget = qint64(v) * 1024 * 1024; }},
    {"--max-visits", 1, 1000000, [](ServerOptions &o, int v) { o.maxVisits = v; }},
    {"--max-visits-per-address", 1, 1000000,
     [](ServerOptions &o, int v) { o.maxVisitsPerAddress = v; }},
    {"--max-content-chars", 1, 32 * 1024 * 1024,
     [](ServerOptions &o, int v) { o.maxContentChars = v; }},
    {"--max-owned-teams", 0, 1000000, [](ServerOptions &o, int v) { o.maxOwnedTeams = v; }},
    {"--searches-per-minute", 1, 1000000,
     [](ServerOptions &o, int v) { o.searchesPerMinute = v; }},
    {"--sync-page-messages", 1, 1000000, [](ServerOptions &o, int v) { o.syncPageMessages = v; }},
    {"--handler-threads", 1, 256, [](ServerOptions &o, int v) { o.handlerThreads = v; }},
    {"--signin-free-failures", 0, 1000000,
     [](ServerOptions &o, int v) { o.signInFreeFailures = v; }},
    {"--signin-delay-ms", 1, 86400000,
     [](ServerOptions &o, int v) { o.signInDelay = milliseconds(v); }},
    {"--signin-max-delay-ms", 1, 86400000,
     [](ServerOptions &o, int v) { o.signInMaxDelay = milliseconds(v); }},
};

// Exact, case-sensitive match. Null means no such limit, which the parser reports as an unknown
// option.
const LimitOption *findLimit(const QString &option)
{
    for (const LimitOption &limit : limitOptions) {
        if (option == QLatin1String(limit.name))
            return &limit;
    }
    return nullptr;
}

} // namespace

QString ServerUsage()
{
    return QStringLiteral(
        "usage: tolva-server [--listen ADDR] [--port N] [--subcmd-port N] [--p2p-port N]\n"
        "                    [--http-port N] [--data FILE] [--demo] [--users N]\n"
        "                    [--departments M] [--test-hooks] [--heartbeat-ms N]\n"
        "                    [--multi-session]\n"
        "                    [--p2p-loss PCT] [--p2p-duplicate PCT] [--p2p-reorder PCT]\n"
        "                    [--p2p-delay-ms N] [--p2p-seed N]\n"
        "                    [--max-connections N] [--max-per-address N] [--idle-timeout-ms N]\n"
        "                    [--frame-timeout-ms N] [--pre-signin-bytes N] [--inflate-ratio N]\n"
        "                    [--node-ratio N] [--output-budget-mb N] [--connection-output-mb N]\n"
        "                    [--frame-budget-mb N] [--max-visits N] [--searches-per-minute N]\n"
        "                    [--max-visits-per-address N]\n"
        "                    [--max-content-chars N] [--max-owned-teams N] [--handler-threads N]\n"
        "                    [--sync-page-messages N]\n"
        "                    [--signin-free-failures N] [--signin-delay-ms N]\n"
        "                    [--signin-max-delay-ms N]\n"
        "       tolva-server sysmsg --help | sms --help   (the administrators' commands)\n"
        "The stand-in messaging server for development, demos and tests (see its README).");
}

// Options are changed in place on top of what the caller passes in, and a repeated option
// overrides the earlier one. After a false return the arguments before the bad one are already
// applied. The error pointer is written without a null check, so it must be valid.
bool ParseServerOptions(const QStringList &arguments, ServerOptions &options, QString *error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool hasValue = false;
        const qsizetype equals = option.indexOf(u'=');
        // Splits at the first equals sign only: "--data=a=b" gives the option "--data" and the
        // value "a=b".
        if (option.startsWith(QLatin1String("--")) && equals > 0) {
            value = option.mid(equals + 1);
            option = option.left(equals);
            hasValue = true;
        }
        // Call it at most once per argument, because without an inline value it consumes the next
        // one.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(option);
                return false;
            }
            // Moving i here makes the loop skip the value: for "--port 7000" at index 0, i becomes
            // 1 and the loop goes on at 2. The next argument is taken even if it begins with
            // dashes.
            value = arguments[++i];
            return true;
        };
        auto takePort = [&](int &port) {
            // The && keeps the "needs a value" message: parseNumber does not run when there was
            // nothing to take.
            return takeValue() && parseNumber(option, value, 0, 65535, port, error);
        };
        // A flag can only be switched on. "--demo=false" is refused instead of being read as true.
        auto takeFlag = [&](bool &flag) {
            if (hasValue) {
                *error = QStringLiteral("%1 takes no value").arg(option);
                return false;
            }
            flag = true;
            return true;
        };

        // Stays false in the unknown-option branch, which only has to set the message.
        bool ok = false;
        if (option == QLatin1String("--listen")) {
            ok = takeValue();
            options.listen = value;
        } else if (option == QLatin1String("--port")) {
            ok = takePort(options.port);
        } else if (option == QLatin1String("--subcmd-port")) {
            ok = takePort(options.subcmdPort);
        } else if (option == QLatin1String("--p2p-port")) {
            ok = takePort(options.p2pPort);
        } else if (option == QLatin1String("--http-port")) {
            ok = takePort(options.httpPort);
        } else if (option == QLatin1String("--data")) {
            ok = takeValue();
            options.dataFile = value;
        } else if (option == QLatin1String("--demo")) {
            ok = takeFlag(options.demo);
        } else if (option == QLatin1String("--users")) {
            ok = takeValue() && parseNumber(option, value, 0, 10000000, options.users, error);
        } else if (option == QLatin1String("--departments")) {
            ok = takeValue() && parseNumber(option, value, 0, 1000000, options.departments, error);
        } else if (option == QLatin1String("--test-hooks")) {
            ok = takeFlag(options.testHooks);
        } else if (option == QLatin1String("--multi-session")) {
            ok = takeFlag(options.multiSession);
        } else if (option == QLatin1String("--heartbeat-ms")) {
            // Parsed into a plain int first, since parseNumber cannot write to a duration.
            int interval = 0;
            ok = takeValue() && parseNumber(option, value, 1, 3600000, interval, error);
            options.heartbeatInterval = std::chrono::milliseconds(interval);
        } else if (option == QLatin1String("--p2p-loss")) {
            ok = takeValue() && parsePercent(option, value, options.p2pLoss, error);
        } else if (option == QLatin1String("--p2p-duplicate")) {
            ok = takeValue() && parsePercent(option, value, options.p2pDuplicate, error);
        } else if (option == QLatin1String("--p2p-reorder")) {
            ok = takeValue() && parsePercent(option, value, options.p2pReorder, error);
        } else if (option == QLatin1String("--p2p-delay-ms")) {
            int delay = 0;
            ok = takeValue() && parseNumber(option, value, 0, 60000, delay, error);
            options.p2pDelay = std::chrono::milliseconds(delay);
        } else if (option == QLatin1String("--p2p-seed")) {
            int seed = 0;
            ok = takeValue() && parseNumber(option, value, 0, 2147483647, seed, error);
            // The range stops at the largest int and starts at 0, so the conversion to unsigned
            // keeps the value.
            options.p2pSeed = unsigned(seed);
        } else if (const LimitOption *limit = findLimit(option)) {
            int number = 0;
            ok = takeValue() && parseNumber(option, value, limit->low, limit->high, number, error);
            // The setter runs only for a checked number, so a bad limit leaves its default
            // untouched.
            if (ok)
                limit->apply(options, number);
        } else {
            *error = QStringLiteral("unknown option \"%1\"").arg(arguments[i]);
        }
        if (!ok)
            return false;
        // "--listen=" counts as having a value, so takeValue accepts it and the empty address is
        // caught here. Coming after the ok test, this does not replace the message for a missing
        // value.
        if (option == QLatin1String("--listen") && options.listen.isEmpty()) {
            *error = QStringLiteral("--listen needs an address");
            return false;
        }
    }
    // Also reached with no arguments at all, which leaves the options as they came.
    return true;
}

} // namespace tolvaserver
