#pragma once
// Worker threads. BeginThread starts `body` on a new thread and gives it the request block,
// which the thread owns and frees when it ends. The returned handle may be waited on with a
// timeout; dropping the handle does not stop or join the thread (it runs on detached).
// Any thread may start a thread.

#include "platform/Sync.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace platform {

class ThreadHandle {
public:
    ThreadHandle() = default;
    explicit operator bool() const { return static_cast<bool>(finished_); }
    // Waits until the thread has ended (Signaled) or the time is up. An empty handle names
    // no running thread and answers Signaled at once.
    WaitResult Wait(std::uint32_t timeoutMs = Infinite) const;

private:
    friend ThreadHandle StartThread(std::string name, std::function<void()> body);
    std::shared_ptr<Event> finished_;
};

// Starts `body` on a new thread named `name` (shown by debuggers). An empty handle and the
// last error set when the thread cannot be started.
[[nodiscard]] ThreadHandle StartThread(std::string name, std::function<void()> body);

// The processors this process may run on (its affinity mask, which a container or taskset
// narrows), at least 1.
unsigned ProcessorCount();

// Gives the calling thread a descriptor table of its own, a copy of the process's at this
// moment: all threads of a process open and close through one table under one lock, which many
// threads opening and closing small files side by side spend most of their time waiting for.
// From then on what the thread opens is invisible to the other threads and closed when it
// ends, so such a thread must open, read and close within itself and never take a descriptor
// from another thread or hand one out (an SQLite connection made or used elsewhere included).
// The copy also holds what was open at that moment until the thread ends, however the other
// threads close it: keep such a thread only while its work runs.
// False, the thread going on with the shared table, when the system refuses (a seccomp filter,
// or the fault plan's Unshare); errno then says why.
bool UseOwnDescriptorTable();

// Whether this build gives threads tables of their own at all. ThreadSanitizer keeps one record
// of descriptors for the whole process: the same number open in two tables at once would look
// to it like one descriptor used by two threads without a lock. Its build refuses them
// (ENOSYS) and so runs the shared table's path.
#if defined(__SANITIZE_THREAD__)
constexpr bool kOwnDescriptorTables = false;
#else
constexpr bool kOwnDescriptorTables = true;
#endif

template <typename Request>
[[nodiscard]] ThreadHandle BeginThread(std::string name, void (*worker)(std::unique_ptr<Request>),
                                       std::unique_ptr<Request> request) {
    auto shared = std::make_shared<std::unique_ptr<Request>>(std::move(request));
    return StartThread(std::move(name), [worker, shared] { worker(std::move(*shared)); });
}

} // namespace platform
