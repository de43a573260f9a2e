// Signs the user in again after a lost connection. While it runs it ticks every second; a
// tick does nothing while a user is signed in or a sign-in is under way, and every fifteenth
// idle tick signs in again from the cached login reply. Only a successful sign-in stops it:
// it stops itself on the sign-in notice, whoever started that sign-in. The main window starts
// it on a lost connection only when a sign-in had completed, and shows no sign-in error while
// it is active.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>

class TBindingEvent;

class TAutoConnect : public QObject {
    Q_OBJECT

public:
    static constexpr int IntervalMs = 1000;
    static constexpr int TicksPerAttempt = 15;

    explicit TAutoConnect(QObject *AParent = nullptr);
    ~TAutoConnect() override;

    // Starts counting from 0; a timer that already runs keeps its count.
    void Start();
    void Stop();
    bool IsActive() const { return FTimer.isActive(); }
    // The idle ticks counted towards the next attempt.
    int Ticks() const { return FTicks; }
    // The tick's period; IntervalMs unless a test wants it shorter.
    void SetInterval(int AMilliseconds) { FTimer.setInterval(AMilliseconds); }

    // What one timer tick does.
    void Tick();

private:
    QTimer FTimer;
    int FTicks = 0;
    std::unique_ptr<TBindingEvent> FOnLoginSuccess;
};
