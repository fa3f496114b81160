#include "engine/ContentsReaders.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <utility>

namespace engine {

std::size_t ContentsReaders::DefaultCount() {
    return std::min<std::size_t>(platform::ProcessorCount(), kMostReaders);
}

ContentsReaders::ContentsReaders(std::size_t readers, bool ignoreCtrlZ, platform::Event* cancel,
                                 DescriptorTables tables)
    : ignoreCtrlZ_(ignoreCtrlZ), cancel_(cancel), tables_(tables) {
    readers_.reserve(readers);
    for (std::size_t i = 0; i < readers; ++i) {
        platform::ThreadHandle reader =
            platform::StartThread("Compare reader", [this] { ReadPairs(); });
        if (!reader) {
            break; // the readers that did start are enough
        }
        readers_.push_back(std::move(reader));
    }
}

ContentsReaders::~ContentsReaders() {
    {
        const std::lock_guard guard(lock_);
        ending_ = true;
    }
    work_.notify_all();
    for (const platform::ThreadHandle& reader : readers_) {
        (void)reader.Wait(); // with no timeout it answers only when the reader has ended
    }
}

void ContentsReaders::Submit(ContentsPair pair) {
    // Only a hashing task uses the cache.
    assert(tables_ == DescriptorTables::Shared || pair.task == ContentsTask::Compare ||
           pair.cache == nullptr);
    handing_.push_back(std::move(pair));
    ++outstanding_;
    if (handing_.size() >= kShare) {
        HandOver();
    }
}

void ContentsReaders::HandOver() {
    if (handing_.empty()) {
        return;
    }
    bool wake = false;
    {
        const std::lock_guard guard(lock_);
        for (ContentsPair& pair : handing_) {
            jobs_.emplace_back(std::move(pair));
        }
        wake = idle_ > 0;
    }
    handing_.clear();
    if (wake) {
        work_.notify_one(); // a reader that finds more than its share wakes the next
    }
}

bool ContentsReaders::OldestReady() const {
    // The owner alone changes jobs_, so it may look at its front without the lock.
    return !jobs_.empty() && jobs_.front().state.load(std::memory_order_acquire) != State::Waiting;
}

std::optional<ContentsOutcome> ContentsReaders::TakeOldest() {
    if (jobs_.empty()) {
        HandOver();
    }
    if (!OldestReady()) {
        HandOver(); // the readers may be waiting for the pairs behind the oldest
        std::unique_lock lock(lock_);
        ownerWaiting_ = true;
        done_.wait(lock, [this] { return OldestReady(); });
        ownerWaiting_ = false;
    }
    Job& oldest = jobs_.front();
    std::optional<ContentsOutcome> outcome;
    if (oldest.state.load(std::memory_order_acquire) == State::Done) {
        outcome = std::move(oldest.outcome);
    }
    const std::exception_ptr failure = oldest.failure;
    {
        const std::lock_guard guard(lock_);
        jobs_.pop_front();
        --begun_;
    }
    --outstanding_;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return outcome;
}

void ContentsReaders::ReadPairs() {
    if (tables_ == DescriptorTables::Own && platform::UseOwnDescriptorTable()) {
        ownTables_.fetch_add(1, std::memory_order_release);
    }
    // The reader's own openers: each holds the folder of the side's last file. Declared after
    // the table is taken, so that they open and close in the same one.
    FileOpeners openers;
    std::vector<Job*> share;
    std::unique_lock lock(lock_);
    for (;;) {
        while (!ending_ && begun_ == jobs_.size()) {
            ++idle_;
            work_.wait(lock);
            --idle_;
        }
        if (ending_) {
            return;
        }
        // Consecutive pairs, so that the openers find their folders held; no more than an
        // even part of what is waiting, so that the other readers get theirs, unless the
        // pairs are small: a share of small files (or of files the hash cache knows) is over
        // before a reader woken for a smaller one would have begun.
        const std::size_t waiting = jobs_.size() - begun_;
        const std::size_t even = std::clamp<std::size_t>(waiting / readers_.size(), 1, kShare);
        const std::size_t most = std::min(waiting, kShare);
        share.clear();
        std::uint64_t bytes = 0;
        while (share.size() < even || (share.size() < most && bytes < kSmallShareBytes)) {
            Job& job = jobs_[begun_++];
            bytes += std::max(job.pair.leftSize, job.pair.rightSize);
            share.push_back(&job);
        }
        if (begun_ < jobs_.size() && idle_ > 0) {
            work_.notify_one();
        }
        lock.unlock();
        CompareShare(share, openers);
        lock.lock();
        for (Job* job : share) {
            if (job->state.load(std::memory_order_relaxed) == State::Waiting) {
                job->state.store(State::Done, std::memory_order_release);
            }
        }
        // The owner waits only for the oldest job; waking it for any other is wasted.
        if (ownerWaiting_ && OldestReady()) {
            done_.notify_one();
        }
    }
}

// Without the lock: the share's jobs are this reader's until it marks them done. The cancel
// is looked at before the share and then before each pair once a mebibyte has been read
// since the last look: the event's own lock, taken by every reader for every small pair,
// would cost more than the pairs.
void ContentsReaders::CompareShare(const std::vector<Job*>& share, FileOpeners& openers) {
    std::uint64_t readSinceLook = kReadBetweenLooks;
    for (auto job = share.begin(); job != share.end(); ++job) {
        if (readSinceLook >= kReadBetweenLooks) {
            if (Cancelled()) {
                const std::lock_guard guard(lock_);
                for (; job != share.end(); ++job) {
                    (*job)->state.store(State::Skipped, std::memory_order_release);
                }
                return;
            }
            readSinceLook = 0;
        }
        readSinceLook += std::max((*job)->pair.leftSize, (*job)->pair.rightSize);
        try {
            (*job)->outcome = RunContentsTask((*job)->pair, ignoreCtrlZ_, &openers);
        } catch (...) {
            // Out of memory, in practice: it reaches the owner as if it had compared the
            // pair itself, instead of leaving it waiting for ever.
            (*job)->failure = std::current_exception();
        }
    }
}

} // namespace engine
