#include "shell/AutoConnect.h"

TAutoConnect::TAutoConnect(QObject *AParent) : QObject(AParent)
{
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TAutoConnect::Tick);
}

void TAutoConnect::Start()
{
    FTicks = 0;
    FTimer.start();
}

void TAutoConnect::Stop() { FTimer.stop(); }

void TAutoConnect::Tick() {}
