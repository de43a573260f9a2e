// Signs the user in again after a lost connection. While it runs it ticks every second; a
// tick does nothing while a user is signed in or a sign-in is under way, and every fifteenth
// idle tick signs in again from the cached login reply. Only a successful sign-in stops it.
#pragma once

#include <QObject>
#include <QTimer>

class TAutoConnect : public QObject {
    Q_OBJECT

public:
    static constexpr int IntervalMs = 1000;
    static constexpr int TicksPerAttempt = 15;

    explicit TAutoConnect(QObject *AParent = nullptr);

    void Start();
    void Stop();
    bool IsActive() const { return FTimer.isActive(); }
    // The idle ticks counted towards the next attempt.
    int Ticks() const { return FTicks; }

    // What one timer tick does.
    void Tick();

private:
    QTimer FTimer;
    int FTicks = 0;
};
