#pragma once
// A pool of reader threads for the byte comparison of many pairs: pairs go in in one order,
// are compared by whichever reader is free, and their outcomes come out in the order they
// went in, so that the caller applies the flags and tells the lines exactly as one thread
// comparing pair after pair would.
//
// Cancel is looked at by a reader before each pair, not inside one: a pair a reader has not
// begun when the event is set is skipped, and it and every later pair come out as skipped.
//
// Error contract: nothing fails. When no reader thread can be started, ReaderCount() is 0 and
// the caller compares on its own thread. Threads: one owner thread hands in and takes out;
// the readers only compare (CompareFiles) and never tell anything.

#include "engine/ContentsComparison.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

class ContentsReaders {
public:
    // Starts `readers` threads. `cancel` (may be null) is the manual-reset event that skips
    // what is not yet begun; it must outlive the pool.
    ContentsReaders(std::size_t readers, bool ignoreCtrlZ, platform::Event* cancel);
    ContentsReaders(const ContentsReaders&) = delete;
    ContentsReaders& operator=(const ContentsReaders&) = delete;
    // Skips what no reader has begun and waits for the readers to end.
    ~ContentsReaders();

    std::size_t ReaderCount() const { return readers_.size(); }

    void Submit(ContentsPair pair);
    // Pairs handed in and not yet taken out.
    std::size_t Outstanding() const;
    // Whether the oldest pair not yet taken out has been compared (or skipped).
    bool OldestReady() const;
    // Waits for the oldest pair not yet taken out; its outcome, or nothing when it was
    // skipped. Only while Outstanding() is above 0. What escaped that pair's comparison on
    // its reader (out of memory) is thrown here, as if the owner had compared it.
    std::optional<ContentsOutcome> TakeOldest();

private:
    enum class State { Waiting, Done, Skipped };
    struct Job {
        ContentsPair pair;
        ContentsOutcome outcome;
        State state = State::Waiting;
        std::exception_ptr failure; // what escaped the comparison, thrown again to the owner
    };

    void ReadPairs();
    bool Cancelled() const { return cancel_ != nullptr && cancel_->IsSignaled(); }

    const bool ignoreCtrlZ_;
    platform::Event* const cancel_;
    mutable std::mutex lock_;
    std::condition_variable work_; // a job to begin, or the end of the pool
    std::condition_variable done_; // a job compared or skipped
    // Every job handed in and not yet taken out, oldest first; a std::deque, so that a
    // reader's reference to its job stays valid while others are added and taken.
    std::deque<Job> jobs_;
    std::size_t begun_ = 0; // jobs at the front of jobs_ that a reader has taken up
    bool ending_ = false;
    std::vector<platform::ThreadHandle> readers_;
};

} // namespace engine
