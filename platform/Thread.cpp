/*
 * Runs a function on a detached thread and lets others wait for its end through a shared event,
 * since a detached thread cannot be joined. The thread sets that event once the guarded body has
 * returned or thrown. The rest tells how many processors the process may use and gives a thread
 * its own descriptor table.
 */
#include "platform/Thread.h"

#include "platform/FaultPlan.h"
#include "platform/LastError.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <system_error>
#include <thread>

namespace platform {
namespace {

// The kernel keeps 15 bytes of a thread name; cut on a character boundary.
std::string ShortThreadName(const std::string& name) {
    constexpr std::size_t limit = 15;
    if (name.size() <= limit) {
        return name;
    }
    std::size_t end = limit;
    // Steps back while the first byte cut off is a UTF-8 continuation byte. With 14 ASCII letters
    // and a two-byte character, name[15] is its second byte, so the cut moves to 14 and drops the
    // character whole.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return name.substr(0, end);
}

void ReportEscapedException(const std::string& name, const char* what) {
    std::fprintf(stderr, "Kestrin: thread %s ended by an exception: %s\n", name.c_str(), what);
    std::fflush(stderr);
}

// No exception may leave a thread: it would end the process.
void RunGuarded(const std::string& name, std::function<void()> body) {
    try {
        body();
    } catch (const std::exception& e) {
        ReportEscapedException(name, e.what());
    } catch (...) {
        ReportEscapedException(name, "unknown exception");
    }
}

} // namespace

WaitResult ThreadHandle::Wait(std::uint32_t timeoutMs) const {
    // A handle without a thread, as after a failed start, counts as finished, so waiting on it
    // cannot hang.
    return finished_ ? finished_->Wait(timeoutMs) : WaitResult::Signaled;
}

ThreadHandle StartThread(std::string name, std::function<void()> body) {
    ThreadHandle handle;
    // Manual-reset, so that every waiter gets through, however late. Thread and handle share
    // ownership, so either may go first.
    auto finished = std::make_shared<Event>(true);
    try {
        std::thread thread([name = std::move(name), body = std::move(body), finished]() mutable {
            pthread_setname_np(pthread_self(), ShortThreadName(name).c_str());
            // The body, and the request block it holds, is gone before a waiter wakes.
            RunGuarded(name, std::move(body));
            finished->Set();
        });
        thread.detach();
    } catch (const std::system_error& e) {
        SetLastErrorFromErrno(e.code().value());
        return handle;
    } catch (const std::bad_alloc&) {
        SetLastError(error::NotEnoughMemory);
        return handle;
    }
    handle.finished_ = std::move(finished);
    return handle;
}

unsigned ProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this thread may run on: pinned to 2 of 8, it gives 2.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

bool UseOwnDescriptorTable() {
    if (!kOwnDescriptorTables) {
        errno = ENOSYS;
        return false;
    }
    return !Injected(FaultOp::Unshare) && unshare(CLONE_FILES) == 0;
}

} // namespace platform
