/*
 * Exercises events, the recursive mutex, thread start and per-thread descriptor tables with real
 * threads. Results written by a thread are read only after a join, a wait on its handle or an
 * atomic has ordered the write before the read, so plain variables can carry them. Waits are
 * bounded where the outcome under test is a timeout, and a zero timeout merely polls.
 */
#include "platform/FaultPlan.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using platform::Event;
using platform::WaitResult;

// Starts `count` threads that each wait once on `event` and count their release.
struct Waiters {
    // The threads keep references to the event and to this object, so the event must be declared
    // first and outlive it, and the object must stay where it was built.
    Waiters(Event& event, int count) {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&event, this] {
                if (event.Wait(10000) == WaitResult::Signaled) {
                    ++released;
                    released.notify_all();
                }
            });
        }
    }
    ~Waiters() {
        for (auto& t : threads) {
            t.join();
        }
    }
    // Waits (without sleeping) until `n` waiters have been released.
    void AwaitReleased(int n) {
        // The count is read again after each wake because several waiters may be released between
        // two looks: with n = 4 and seen = 1, a jump straight to 4 ends the loop.
        for (int seen = released.load(); seen < n; seen = released.load()) {
            released.wait(seen);
        }
    }
    std::atomic<int> released = 0;
    std::vector<std::thread> threads;
};

TEST(Sync, AutoResetEventReleasesOneWaiterPerSet) {
    Event event(false);
    Waiters waiters(event, 3);
    for (int n = 1; n <= 3; ++n) {
        event.Set();
        // Each release is awaited before the next Set, so that no Set meets an event whose earlier
        // signal is still waiting to be taken.
        waiters.AwaitReleased(n);
        EXPECT_EQ(waiters.released.load(), n);
    }
    EXPECT_EQ(waiters.released.load(), 3);
    EXPECT_FALSE(event.IsSignaled()) << "each Set was taken by exactly one waiter";

    Event signaled(false, true);
    EXPECT_TRUE(signaled.IsSignaled());
    EXPECT_FALSE(signaled.IsSignaled()) << "polling an auto-reset event consumes the signal";
}

TEST(Sync, ManualResetEventReleasesAllUntilReset) {
    Event event(true);
    {
        // The inner scope joins all four waiters before the event is reset below.
        Waiters waiters(event, 4);
        event.Set();
        waiters.AwaitReleased(4);
    }
    EXPECT_TRUE(event.IsSignaled());
    EXPECT_TRUE(event.IsSignaled());
    event.Reset();
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
    EXPECT_EQ(event.Wait(20), WaitResult::Timeout);
}

TEST(Sync, MutexIsRecursiveAndExcludesOtherThreads) {
    platform::Mutex mutex;
    ASSERT_EQ(mutex.Wait(), WaitResult::Signaled);
    ASSERT_EQ(mutex.Wait(0), WaitResult::Signaled);
    WaitResult other = WaitResult::Signaled;
    // The attempt needs another thread, because the owner's own Wait would succeed again.
    // Ownership is two deep here, one deep after the first Release and gone after the second.
    std::thread([&] { other = mutex.Wait(20); }).join();
    EXPECT_EQ(other, WaitResult::Timeout);

    mutex.Release();
    std::thread([&] { other = mutex.Wait(0); }).join();
    EXPECT_EQ(other, WaitResult::Timeout) << "held once more after one release";

    mutex.Release();
    std::thread([&] {
        platform::MutexLock lock(mutex);
        other = WaitResult::Signaled;
    }).join();
    EXPECT_EQ(other, WaitResult::Signaled);
}

struct Request {
    // The initializer moves from the parameter, which hides the member of the same name. The
    // counter is shared so that the test can still read it after the request is destroyed.
    explicit Request(std::shared_ptr<std::atomic<int>> freed) : freed(std::move(freed)) {}
    ~Request() { ++*freed; }
    std::shared_ptr<std::atomic<int>> freed;
    int value = 0;
};

std::atomic<int> workerSaw = 0;

// Taking the pointer by value makes this function the owner, so the request is freed as the call
// ends.
void Worker(std::unique_ptr<Request> request) {
    workerSaw = request->value;
}

TEST(Thread, RequestBlockIsFreedWhenTheBodyHasRun) {
    auto freed = std::make_shared<std::atomic<int>>(0);
    auto request = std::make_unique<Request>(freed);
    request->value = 41;
    const auto handle =
        platform::BeginThread<Request>("SideScanWorker", Worker, std::move(request));
    ASSERT_TRUE(handle);
    ASSERT_EQ(handle.Wait(10000), WaitResult::Signaled);
    EXPECT_EQ(workerSaw.load(), 41);
    EXPECT_EQ(freed->load(), 1);
}

TEST(Thread, NamedThreadSurvivesAnEscapingException) {
    std::string nameSeen;
    testing::internal::CaptureStderr();
    const auto handle = platform::StartThread("a very long worker name", [&nameSeen] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        nameSeen = name;
        throw std::runtime_error("boom");
    });
    ASSERT_EQ(handle.Wait(10000), WaitResult::Signaled);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("boom"), std::string::npos);
    // Linux thread names hold 15 characters and a terminator, so the 21-character name is cut
    // after "wor".
    EXPECT_EQ(nameSeen, "a very long wor");
    EXPECT_EQ(platform::ThreadHandle().Wait(0), WaitResult::Signaled);
}

// What a thread with a table of its own opens is not the other threads' to see (and is closed
// when it ends); a refused table leaves the thread on the shared one.
TEST(Thread, OwnDescriptorTableHidesTheThreadsOpensUnlessRefused) {
    for (const bool refused : {false, true}) {
        const platform::FaultGuard guard;
        if (refused) {
            platform::ArmFault(platform::FaultOp::Unshare, 1, EPERM);
        }
        bool own = false;
        int err = 0;
        int fd = -1;
        std::thread([&] {
            own = platform::UseOwnDescriptorTable();
            // errno belongs to the thread and open may change it, so it is copied at once.
            err = errno;
            fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }).join();
        ASSERT_GE(fd, 0) << refused;
        EXPECT_EQ(own, !refused && platform::kOwnDescriptorTables);
        // The number is looked up in this thread's table: a descriptor opened in a separate table
        // is unknown here, while one from the shared table is still open and has to be closed
        // below.
        const bool seenHere = fcntl(fd, F_GETFD) != -1;
        EXPECT_EQ(seenHere, !own);
        if (!own) {
            EXPECT_EQ(err, platform::kOwnDescriptorTables ? EPERM : ENOSYS);
            close(fd);
        }
    }
}

} // namespace
