// The machine going to sleep and waking, from logind's PrepareForSleep signal on the system
// bus. Where no system bus answers, nothing is ever reported.
#pragma once

#include <QObject>

#include <functional>

class TPowerEvents : public QObject {
    Q_OBJECT

public:
    explicit TPowerEvents(QObject *AParent = nullptr);

    // Whether the signal could be subscribed.
    bool Watching() const { return FWatching; }

    // Called on the thread that made the object.
    std::function<void()> OnSuspend;
    std::function<void()> OnResume;

private Q_SLOTS:
    void PrepareForSleep(bool AStart);

private:
    bool FWatching = false;
};
