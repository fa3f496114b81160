#pragma once
// Events and mutexes with timed waits. Any thread may use them.

#include "platform/Types.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

enum class WaitResult { Signaled, Timeout };

// A manual-reset event stays signalled until Reset; an auto-reset event lets one waiter
// through per Set and resets itself.
class Event {
public:
    explicit Event(bool manualReset, bool initiallySignaled = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits up to timeoutMs (0 polls, Infinite waits for ever).
    WaitResult Wait(std::uint32_t timeoutMs = Infinite);
    // Polls without waiting (for an auto-reset event a true answer consumes the signal).
    bool IsSignaled() { return Wait(0) == WaitResult::Signaled; }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool manualReset_;
    // Changed under mutex_ only; atomic so that a poll may read it without the lock.
    std::atomic<bool> signaled_;
};

// A recursive mutex: the owning thread may wait on it again, and releases it as often.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    WaitResult Wait(std::uint32_t timeoutMs = Infinite);
    void Release();

private:
    std::recursive_timed_mutex mutex_;
};

// Holds a Mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.Wait(); }
    ~MutexLock() { mutex_.Release(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

} // namespace platform
