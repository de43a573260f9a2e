// Hands calls from worker threads to the UI thread and lets the UI thread wait for a
// worker while still serving those calls (so a worker that waits for the UI thread and a
// UI thread that waits for the worker never deadlock).
#pragma once

#include <chrono>
#include <functional>

namespace UIDispatcher {

// True on the UI thread: the thread of the QCoreApplication, or the program's main thread
// while there is none.
bool IsUIThread();

// Runs the call on the UI thread and returns when it has run. Called on the UI thread it
// runs at once. An exception leaving the call is rethrown in the caller.
void RunOnUIThread(const std::function<void()> &call);

// Queues the call for the UI thread and returns at once.
void Post(std::function<void()> call);

// Runs every queued call (UI thread only). Returns how many ran.
int DrainPending();

// UI thread only: waits until the condition holds or the time-out passes, running queued
// calls meanwhile. Returns the condition's last value. Workers may call Wake() to have the
// condition tested at once; otherwise it is polled every few milliseconds.
bool waitPumping(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

// Wakes a waitPumping in progress so it tests its condition again.
void Wake();

} // namespace UIDispatcher
