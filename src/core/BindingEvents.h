// The process-wide named-event bus: every server document and every in-process notice is
// fired by name and handled by whoever subscribed to that name. Firing a UI-thread name from
// a worker hands the handler to the UI thread and waits for it.
#pragma once

#include <QHash>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TBindingEvent;
using TBindingEventHandler = std::function<void(TBindingEvent *Sender)>;

// One subscription. It registers itself when created and unregisters when destroyed;
// subscriptions are created and destroyed on the UI thread.
class TBindingEvent {
public:
    TBindingEvent();
    // The usual subscription: a name, a handler, run on the UI thread.
    TBindingEvent(const QString &AEventName, TBindingEventHandler AOnExecute,
                  bool AUIThread = true);
    ~TBindingEvent();
    TBindingEvent(const TBindingEvent &) = delete;
    TBindingEvent &operator=(const TBindingEvent &) = delete;

    int EventType() const { return FEventType; }
    void SetEventType(int AType);
    const QString &EventName() const { return FEventName; }
    void SetEventName(const QString &AName);
    bool UIThread() const { return FUIThread; }
    void SetUIThread(bool AValue)
    {
        FUIThread = AValue;
        FShared->uiThread = AValue;
    }
    const TBindingEventHandler &OnExecute() const { return FOnExecute; }
    void SetOnExecute(TBindingEventHandler AHandler) { FOnExecute = std::move(AHandler); }

    // The parameters of the firing in progress: for server documents the TBitDocument and
    // the frame's SID.
    void *EventParam1() const { return FEventParam1; }
    template <typename T> T *Param1As() const { return static_cast<T *>(FEventParam1); }
    std::intptr_t EventParam2() const { return FEventParam2; }
    int EventResult() const { return FEventResult; }
    void SetEventResult(int AResult) { FEventResult = AResult; }

private:
    friend class TBindingEventManager;
    int FEventType = 0;
    QString FEventName;
    void *FEventParam1 = nullptr;
    std::intptr_t FEventParam2 = 0;
    int FEventResult = 0;
    bool FUIThread = false;
    TBindingEventHandler FOnExecute;
    // What a firing on another thread may read safely: whether the subscription still
    // exists (a firing whose private copy still lists a destroyed one skips it) and its flag.
    struct Shared {
        std::atomic<bool> alive = true;
        std::atomic<bool> uiThread = false;
    };
    std::shared_ptr<Shared> FShared = std::make_shared<Shared>();
};

class TBindingEventManager {
public:
    void AddEvent(TBindingEvent *AItem);
    void RemoveEvent(TBindingEvent *AItem);
    // Runs the handlers of every subscription of that type and name (letters compared
    // without regard to case) in registration order; returns the last one's result, 0 when
    // none matched.
    int ExecuteEvent(int AType, const QString &AName, void *AParam1 = nullptr,
                     std::intptr_t AParam2 = 0);

private:
    struct Entry {
        TBindingEvent *event;
        std::shared_ptr<TBindingEvent::Shared> shared;
    };
    void Unregister(TBindingEvent *AItem, const QString &AName);
    void RunOne(const Entry &entry, void *AParam1, std::intptr_t AParam2, int &result);

    // Subscriptions by lower-cased name, each list in registration order.
    QHash<QString, std::vector<Entry>> FBindingEventList;
    std::mutex FBindingEventListLock;
    std::mutex FSyncBindingEventLock;
    friend class TBindingEvent;
};

// The one bus of the process; it lives until the process ends.
TBindingEventManager &BindingEventManager();

// Shorthand for firing an event of type 0.
inline int FireEvent(const QString &AName, void *AParam1 = nullptr, std::intptr_t AParam2 = 0)
{
    return BindingEventManager().ExecuteEvent(0, AName, AParam1, AParam2);
}
