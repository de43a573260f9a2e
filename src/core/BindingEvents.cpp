#include "core/BindingEvents.h"

#include "platform/UIDispatcher.h"

namespace {

// Event names are compared with only the letters A to Z folded.
QString FoldName(const QString &name)
{
    QString folded = name;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}

} // namespace

TBindingEventManager &BindingEventManager()
{
    // Never destroyed: subscriptions held by other static objects may outlive any order of
    // static destruction.
    static TBindingEventManager *manager = new TBindingEventManager;
    return *manager;
}

// ---- TBindingEvent --------------------------------------------------------------------------

TBindingEvent::TBindingEvent()
{
    BindingEventManager().AddEvent(this);
}

TBindingEvent::TBindingEvent(const QString &AEventName, TBindingEventHandler AOnExecute,
                             bool AUIThread)
    : FEventName(AEventName), FUIThread(AUIThread), FOnExecute(std::move(AOnExecute))
{
    FShared->uiThread = AUIThread;
    BindingEventManager().AddEvent(this);
}

TBindingEvent::~TBindingEvent()
{
    FShared->alive = false;
    BindingEventManager().RemoveEvent(this);
}

void TBindingEvent::SetEventType(int AType)
{
    BindingEventManager().RemoveEvent(this);
    FEventType = AType;
    BindingEventManager().AddEvent(this);
}

void TBindingEvent::SetEventName(const QString &AName)
{
    // Re-registering files the subscription under its new name; it goes to the end of the
    // order, as a subscription that names itself after registering always did.
    BindingEventManager().RemoveEvent(this);
    FEventName = AName;
    BindingEventManager().AddEvent(this);
}

// ---- TBindingEventManager -------------------------------------------------------------------

void TBindingEventManager::AddEvent(TBindingEvent *AItem)
{
    std::lock_guard guard(FBindingEventListLock);
    FBindingEventList[FoldName(AItem->FEventName)].push_back(Entry{AItem, AItem->FShared});
}

void TBindingEventManager::RemoveEvent(TBindingEvent *AItem)
{
    Unregister(AItem, AItem->FEventName);
}

void TBindingEventManager::Unregister(TBindingEvent *AItem, const QString &AName)
{
    std::lock_guard guard(FBindingEventListLock);
    const auto it = FBindingEventList.find(FoldName(AName));
    if (it == FBindingEventList.end())
        return;
    std::vector<Entry> &entries = it.value();
    for (auto e = entries.begin(); e != entries.end(); ++e) {
        if (e->event == AItem) {
            entries.erase(e);
            break;
        }
    }
    if (entries.empty())
        FBindingEventList.erase(it);
}

void TBindingEventManager::RunOne(const Entry &entry, void *AParam1, std::intptr_t AParam2,
                                  int &result)
{
    if (!entry.shared->alive)
        return;
    TBindingEvent *event = entry.event;
    event->FEventParam1 = AParam1;
    event->FEventParam2 = AParam2;
    event->FEventResult = 0;
    if (event->FOnExecute) {
        try {
            event->FOnExecute(event);
        } catch (...) {
            // Handlers log their own failures; one failing handler must not stop the rest.
        }
    }
    // The handler may have destroyed its own subscription.
    if (entry.shared->alive)
        result = event->FEventResult;
}

int TBindingEventManager::ExecuteEvent(int AType, const QString &AName, void *AParam1,
                                       std::intptr_t AParam2)
{
    std::vector<Entry> matches;
    {
        std::lock_guard guard(FBindingEventListLock);
        const auto it = FBindingEventList.constFind(FoldName(AName));
        if (it == FBindingEventList.constEnd())
            return 0;
        for (const Entry &entry : it.value()) {
            if (entry.event->FEventType == AType)
                matches.push_back(entry);
        }
    }

    int result = 0;
    const bool onUIThread = UIDispatcher::IsUIThread();
    for (const Entry &entry : matches) {
        if (onUIThread || !entry.shared->uiThread) {
            RunOne(entry, AParam1, AParam2, result);
            continue;
        }
        // One worker at a time hands a handler over; the worker waits until it has run.
        std::lock_guard sync(FSyncBindingEventLock);
        UIDispatcher::RunOnUIThread([&] { RunOne(entry, AParam1, AParam2, result); });
    }
    return result;
}
