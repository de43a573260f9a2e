/*
 * Drives a separate sender process through its text output: waits for "ready", sends one burst
 * command per receiver, then counts the "sent" lines until they reach the sum of all bursts. The
 * process lives as long as the function's local object, so returning on any path also tells it to
 * quit.
 */
#include "common/SenderBurst.h"

#include "common/MediaWindow.h"
#include "common/PeerProcess.h"
#include "common/Until.h"

using namespace std::chrono_literals;

namespace {

// The ids of the lines of the output that start with AWord.
QStringList Said(const QString &AOutput, QLatin1StringView AWord)
{
    QStringList ids;
    for (const QStringView line : QStringView(AOutput).split(u'\n')) {
        // The size is checked before at() reads the character after the word; "lost 42" yields
        // "42".
        if (line.startsWith(AWord) && line.size() > AWord.size() && line.at(AWord.size()) == u' ')
            ids << line.mid(AWord.size() + 1).trimmed().toString();
    }
    return ids;
}

} // namespace

bool SendBurstsFromHome(std::uint16_t APort, const QString &ASender, const QString &AHome,
                        const QList<TBurst> &ABursts, QStringList *ALost)
{
    PeerProcess sender(QStringLiteral("tolva-senderpeer"),
                       {QString::number(APort), ASender, QStringLiteral("-home"), AHome});
    if (!sender.WaitFor(QStringLiteral("ready"), 60s))
        return false;
    int all = 0;
    for (const TBurst &burst : ABursts) {
        sender.Send(QByteArray("burst ") + QByteArray::number(burst.Receiver) + ' '
                    + QByteArray::number(burst.Count));
        // Bursts of 3 and 2 messages make the wait below expect 5 "sent" lines.
        all += burst.Count;
    }
    // One message per turn of its event loop, each written to its history first.
    qsizetype counted = 0;
    int sent = 0;
    if (!Until(
            [&] {
                const QString output = sender.Output();
                // Each check resumes behind the last match: in "ready\nsent 1\nsent 2\n" the
                // matches are at 5 and 12, and the next search starts at 13. A line that has only
                // partly arrived is found by a later check.
                for (qsizetype at = output.indexOf(QStringLiteral("\nsent "), counted); at >= 0;
                     at = output.indexOf(QStringLiteral("\nsent "), at + 1)) {
                    ++sent;
                    counted = at + 1;
                }
                return sent >= all;
            },
            10min))
        return false;
    // Without ALost the sender quits here, even if answers are still on their way.
    if (!ALost)
        return true;
    if (!Until([&] { return Said(sender.Output(), QLatin1StringView("answered")).size() >= all; },
               10min))
        return false;
    *ALost = Said(sender.Output(), QLatin1StringView("lost"));
    return true;
}
