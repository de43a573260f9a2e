// The re-entrant lock every manager carries: Lock and UnLock around each walk or change of
// its model, or a scoped Guard inside our own code.
#pragma once

#include <mutex>

class TManagerLock {
public:
    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }
    std::unique_lock<std::recursive_mutex> Guard() { return std::unique_lock(FLock); }

private:
    std::recursive_mutex FLock;
};
