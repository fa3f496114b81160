#include "platform/Sync.h"

#include <chrono>

namespace platform {

Event::Event(bool manualReset, bool initiallySignaled)
    : manualReset_(manualReset), signaled_(initiallySignaled) {}

void Event::Set() {
    // Waking the waiters under the lock: a woken waiter may destroy the event as soon as it
    // returns, which must not happen while Set still touches it.
    std::lock_guard lock(mutex_);
    signaled_.store(true, std::memory_order_release);
    if (manualReset_) {
        changed_.notify_all();
    } else {
        changed_.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signaled_.store(false, std::memory_order_relaxed);
}

WaitResult Event::Wait(std::uint32_t timeoutMs) {
    // Every walker of both sides polls the cancel event once an item: taking the lock for
    // each poll made it the walk's most contended line.
    if (timeoutMs == 0 && !signaled_.load(std::memory_order_acquire)) {
        return WaitResult::Timeout;
    }
    std::unique_lock lock(mutex_);
    const auto isSignaled = [this] { return signaled_.load(std::memory_order_relaxed); };
    if (timeoutMs == 0) {
        // A poll: a zero-length condition wait would still release and retake the mutex
        // through the kernel, which the per-item polls of two scan threads pay dearly for.
        if (!signaled_.load(std::memory_order_relaxed)) {
            return WaitResult::Timeout;
        }
    } else if (timeoutMs == Infinite) {
        changed_.wait(lock, isSignaled);
    } else if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), isSignaled)) {
        return WaitResult::Timeout;
    }
    // The waiter that sees an auto-reset event signalled takes the signal for itself.
    if (!manualReset_) {
        signaled_.store(false, std::memory_order_relaxed);
    }
    return WaitResult::Signaled;
}

WaitResult Mutex::Wait(std::uint32_t timeoutMs) {
    if (timeoutMs == Infinite) {
        mutex_.lock();
        return WaitResult::Signaled;
    }
    const bool locked = timeoutMs == 0 ? mutex_.try_lock()
                                       : mutex_.try_lock_for(std::chrono::milliseconds(timeoutMs));
    return locked ? WaitResult::Signaled : WaitResult::Timeout;
}

void Mutex::Release() {
    mutex_.unlock();
}

} // namespace platform
