// The named-event bus: matching, order, results, removal during a firing, and hand-over of
// UI-thread handlers from workers.
#include "core/BindingEvents.h"
#include "platform/UIDispatcher.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

TEST(BindingEvents, HandlersRunInRegistrationOrderAndTheLastResultWins)
{
    QStringList calls;
    TBindingEvent first("Client:OnLoginSuccess", [&](TBindingEvent *e) {
        calls << "first";
        e->SetEventResult(1);
    });
    TBindingEvent second("Client:OnLoginSuccess", [&](TBindingEvent *e) {
        calls << "second";
        EXPECT_EQ(e->Param1As<QString>()->size(), 3);
        EXPECT_EQ(e->EventParam2(), 42);
        e->SetEventResult(2);
    });
    TBindingEvent other("Client:OnOther", [&](TBindingEvent *) { calls << "other"; });
    QString param = "abc";

    EXPECT_EQ(FireEvent("client:onloginsuccess", &param, 42), 2);
    EXPECT_EQ(calls, (QStringList{"first", "second"}));
    EXPECT_EQ(FireEvent("Client:OnNobody"), 0);
    EXPECT_EQ(BindingEventManager().ExecuteEvent(1, "Client:OnLoginSuccess", &param, 42), 0);
}

TEST(BindingEvents, AThrowingHandlerDoesNotStopTheOthers)
{
    TBindingEvent failing("Client:OnX", [](TBindingEvent *) { throw std::runtime_error("x"); });
    int ran = 0;
    TBindingEvent after("Client:OnX", [&](TBindingEvent *e) {
        ++ran;
        e->SetEventResult(5);
    });
    EXPECT_EQ(FireEvent("Client:OnX"), 5);
    EXPECT_EQ(ran, 1);
}

TEST(BindingEvents, QueryNoticeAnswersWhetherAWindowIsOpen)
{
    EXPECT_EQ(FireEvent("Client:OnQueryChatForm_1024"), 0);
    TBindingEvent window("Client:OnQueryChatForm_1024",
                         [](TBindingEvent *e) { e->SetEventResult(1); });
    EXPECT_EQ(FireEvent("Client:OnQueryChatForm_1024"), 1);
    EXPECT_EQ(FireEvent("Client:OnQueryChatForm_1025"), 0);
}

TEST(BindingEvents, ASubscriptionRemovedDuringAFiringIsNotRun)
{
    int laterRan = 0;
    auto later =
        std::make_unique<TBindingEvent>("Client:OnClose", [&](TBindingEvent *) { ++laterRan; });
    std::unique_ptr<TBindingEvent> self;
    TBindingEvent closer("Client:OnClose", [&](TBindingEvent *) {
        later.reset(); // a window closing unsubscribes others
        self.reset();  // and itself
    });
    // Re-order: the closer must run before "later", so register "later" again after it.
    later =
        std::make_unique<TBindingEvent>("Client:OnClose", [&](TBindingEvent *) { ++laterRan; });
    self = std::make_unique<TBindingEvent>("Client:OnClose",
                                           [&](TBindingEvent *e) { e->SetEventResult(9); });
    int added = 0;
    std::unique_ptr<TBindingEvent> addedDuring;
    TBindingEvent adder("Client:OnClose", [&](TBindingEvent *) {
        if (!addedDuring)
            addedDuring = std::make_unique<TBindingEvent>("Client:OnClose",
                                                          [&](TBindingEvent *) { ++added; });
    });
    FireEvent("Client:OnClose");
    EXPECT_EQ(laterRan, 0);
    EXPECT_EQ(added, 0); // created during the firing: not run by it
    FireEvent("Client:OnClose");
    EXPECT_EQ(added, 1);
}

TEST(BindingEvents, WorkerFiringWaitsForTheHandlerOnTheUIThread)
{
    QThread *ranOn = nullptr;
    std::atomic<bool> handlerDone = false;
    TBindingEvent sub("Server:ReceivedMessage", [&](TBindingEvent *e) {
        ranOn = QThread::currentThread();
        handlerDone = true;
        e->SetEventResult(int(e->EventParam2()));
    });
    std::atomic<int> result = -1;
    std::atomic<bool> sawHandlerDone = false;
    std::thread worker([&] {
        result = FireEvent("Server:ReceivedMessage", nullptr, 77);
        sawHandlerDone = handlerDone.load();
    });
    // The UI thread is itself waiting for the worker: no deadlock.
    EXPECT_TRUE(UIDispatcher::waitPumping([&] { return result.load() != -1; }, 10s));
    worker.join();
    EXPECT_EQ(result.load(), 77);
    EXPECT_TRUE(sawHandlerDone.load());
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(BindingEvents, TwoWorkersAreServedOneAtATimeInOrderOfTheirTurn)
{
    std::atomic<int> inHandler = 0;
    std::atomic<int> maxInHandler = 0;
    int count = 0;
    TBindingEvent sub("Server:Push", [&](TBindingEvent *) {
        maxInHandler = std::max(maxInHandler.load(), ++inHandler);
        ++count;
        --inHandler;
    });
    std::atomic<int> finished = 0;
    auto work = [&] {
        for (int i = 0; i < 200; ++i)
            FireEvent("Server:Push");
        ++finished;
    };
    std::thread a(work), b(work);
    EXPECT_TRUE(UIDispatcher::waitPumping([&] { return finished.load() == 2; }, 20s));
    a.join();
    b.join();
    EXPECT_EQ(count, 400);
    EXPECT_EQ(maxInHandler.load(), 1);
}
