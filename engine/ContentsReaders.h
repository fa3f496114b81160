#pragma once
// A pool of reader threads for the byte comparison of many pairs: pairs go in in one order,
// are compared by whichever reader is free, and their outcomes come out in the order they
// went in, so that the caller applies the flags and tells the lines exactly as one thread
// comparing pair after pair would.
//
// Cancel is looked at by a reader between pairs, not inside one (before each pair once a
// mebibyte has been read since the last look): a pair a reader has not begun when it sees the
// event set is skipped and comes out as skipped; the owner stops at the first such pair.
//
// Readers of DescriptorTables::Own each take a descriptor table of their own as they start
// (platform::UseOwnDescriptorTable): they open, read and close all within themselves, and so
// must be handed no pair with a hash cache, whose connections are shared between threads. A
// reader the system refuses its own table goes on with the shared one.
//
// Error contract: nothing fails. When no reader thread can be started, ReaderCount() is 0 and
// the caller compares on its own thread. Threads: one owner thread hands in and takes out;
// the readers only compare or hash (RunContentsTask) and never tell anything.

#include "engine/ContentsComparison.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace engine {

enum class DescriptorTables : std::uint8_t { Shared, Own };

class ContentsReaders {
public:
    // The readers to start for a run over many pairs: chosen by measurement, not one per
    // processor. With tables of their own, eight readers compared as fast as twelve, and
    // fifteen were slower (bench/README.md).
    static std::size_t DefaultCount();

    // Starts `readers` threads. `cancel` (may be null) is the manual-reset event that skips
    // what is not yet begun; it must outlive the pool.
    ContentsReaders(std::size_t readers, bool ignoreCtrlZ, platform::Event* cancel,
                    DescriptorTables tables = DescriptorTables::Shared);
    ContentsReaders(const ContentsReaders&) = delete;
    ContentsReaders& operator=(const ContentsReaders&) = delete;
    // Skips what no reader has begun and waits for the readers to end.
    ~ContentsReaders();

    std::size_t ReaderCount() const { return readers_.size(); }
    // Readers that have started with a table of their own, so far.
    std::size_t OwnTableReaders() const { return ownTables_.load(std::memory_order_acquire); }

    // Pairs are handed to the readers a share at a time; TakeOldest hands over the rest.
    void Submit(ContentsPair pair);
    // Pairs handed in and not yet taken out.
    std::size_t Outstanding() const { return outstanding_; }
    // Whether the oldest pair not yet taken out has been compared (or skipped).
    bool OldestReady() const;
    // Waits for the oldest pair not yet taken out; its outcome, or nothing when it was
    // skipped. Only while Outstanding() is above 0. What escaped that pair's comparison on
    // its reader (out of memory) is thrown here, as if the owner had compared it.
    std::optional<ContentsOutcome> TakeOldest();

private:
    enum class State { Waiting, Done, Skipped };
    struct Job {
        explicit Job(ContentsPair p) : pair(std::move(p)) {}
        ContentsPair pair;
        ContentsOutcome outcome;
        std::exception_ptr failure; // what escaped the comparison, thrown again to the owner
        // Set under the lock by the reader, after the outcome; read by the owner without it.
        std::atomic<State> state{State::Waiting};
    };

    // Pairs a reader takes up at a time, at most, and the owner hands over at a time: each
    // share costs a few turns of the lock, which many readers comparing small files and the
    // owner would otherwise fight for, and a sleeping thread costs more to wake than a small
    // pair costs to compare.
    static constexpr std::size_t kShare = 32;
    // The most readers DefaultCount gives.
    static constexpr std::size_t kMostReaders = 8;
    // The bytes below which a reader takes more than its even part of what waits.
    static constexpr std::uint64_t kSmallShareBytes = 256 * 1024;
    // The bytes a reader compares before it looks at the cancel again.
    static constexpr std::uint64_t kReadBetweenLooks = 1 << 20;

    void HandOver();
    void ReadPairs();
    void CompareShare(const std::vector<Job*>& share, FileOpeners& openers);
    bool Cancelled() const { return cancel_ != nullptr && cancel_->IsSignaled(); }

    const bool ignoreCtrlZ_;
    platform::Event* const cancel_;
    const DescriptorTables tables_;
    std::atomic<std::size_t> ownTables_{0};
    // The owner's alone: pairs not yet handed over, and all not yet taken out.
    std::vector<ContentsPair> handing_;
    std::size_t outstanding_ = 0;

    mutable std::mutex lock_;
    std::condition_variable work_; // a job to begin, or the end of the pool
    std::condition_variable done_; // the oldest job compared or skipped
    // Every job handed over and not yet taken out, oldest first. Only the owner adds and
    // removes (adding under the lock); a std::deque, so that a reader's reference to its
    // job stays valid meanwhile.
    std::deque<Job> jobs_;
    std::size_t begun_ = 0;     // jobs at the front of jobs_ that a reader has taken up
    std::size_t idle_ = 0;      // readers waiting for work
    bool ownerWaiting_ = false; // the owner waits for the oldest job
    bool ending_ = false;
    std::vector<platform::ThreadHandle> readers_;
};

} // namespace engine
