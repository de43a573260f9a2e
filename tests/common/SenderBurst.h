// A sender's home that holds sent messages still awaiting their receipts: tolva-senderpeer
// signs in with that home, sends each receiver its count of one-to-one messages while the
// receivers are signed out, and quits. The server holds what it took.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

struct TBurst {
    qint32 Receiver = 0;
    int Count = 0;
};

// False when the sender did not sign in or did not send them all. Given ALost, the sender
// ends only once the server answered every message, and ALost takes the ids it reported
// lost, in the order reported.
bool SendBurstsFromHome(std::uint16_t APort, const QString &ASender, const QString &AHome,
                        const QList<TBurst> &ABursts, QStringList *ALost = nullptr);
