#include "common/SenderBurst.h"

#include "common/MediaWindow.h"
#include "common/PeerProcess.h"

using namespace std::chrono_literals;

bool SendBurstsFromHome(std::uint16_t APort, const QString &ASender, const QString &AHome,
                        const QList<TBurst> &ABursts)
{
    PeerProcess sender(QStringLiteral("tolva-senderpeer"),
                       {QString::number(APort), ASender, QStringLiteral("-home"), AHome});
    if (!sender.WaitFor(QStringLiteral("ready"), 60s))
        return false;
    int all = 0;
    for (const TBurst &burst : ABursts) {
        sender.Send(QByteArray("burst ") + QByteArray::number(burst.Receiver) + ' '
                    + QByteArray::number(burst.Count));
        all += burst.Count;
    }
    // One message per turn of its event loop, each written to its history first.
    qsizetype counted = 0;
    int sent = 0;
    return PumpUntil(
        [&] {
            const QString output = sender.Output();
            for (qsizetype at = output.indexOf(QStringLiteral("\nsent "), counted); at >= 0;
                 at = output.indexOf(QStringLiteral("\nsent "), at + 1)) {
                ++sent;
                counted = at + 1;
            }
            return sent >= all;
        },
        10min);
}
