#include "engine/ContentsReaders.h"

#include <exception>
#include <utility>

namespace engine {

ContentsReaders::ContentsReaders(std::size_t readers, bool ignoreCtrlZ, platform::Event* cancel)
    : ignoreCtrlZ_(ignoreCtrlZ), cancel_(cancel) {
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
    {
        const std::lock_guard guard(lock_);
        jobs_.push_back({std::move(pair), {}, State::Waiting, {}});
    }
    work_.notify_one();
}

std::size_t ContentsReaders::Outstanding() const {
    const std::lock_guard guard(lock_);
    return jobs_.size();
}

bool ContentsReaders::OldestReady() const {
    const std::lock_guard guard(lock_);
    return !jobs_.empty() && jobs_.front().state != State::Waiting;
}

std::optional<ContentsOutcome> ContentsReaders::TakeOldest() {
    std::unique_lock lock(lock_);
    done_.wait(lock, [this] { return jobs_.front().state != State::Waiting; });
    Job& oldest = jobs_.front();
    std::optional<ContentsOutcome> outcome;
    if (oldest.state == State::Done) {
        outcome = std::move(oldest.outcome);
    }
    const std::exception_ptr failure = oldest.failure;
    jobs_.pop_front();
    --begun_;
    if (failure) {
        std::rethrow_exception(failure);
    }
    return outcome;
}

void ContentsReaders::ReadPairs() {
    // The reader's own openers: each holds the folder of the side's last file.
    FileOpeners openers;
    std::unique_lock lock(lock_);
    for (;;) {
        work_.wait(lock, [this] { return ending_ || begun_ < jobs_.size(); });
        if (ending_) {
            return;
        }
        Job& job = jobs_[begun_++];
        if (Cancelled()) {
            job.state = State::Skipped;
            done_.notify_one();
            continue;
        }
        lock.unlock();
        ContentsOutcome outcome;
        std::exception_ptr failure;
        try {
            outcome = CompareFiles(job.pair, ignoreCtrlZ_, &openers);
        } catch (...) {
            // Out of memory, in practice: it reaches the owner as if it had compared the
            // pair itself, instead of leaving it waiting for ever.
            failure = std::current_exception();
        }
        lock.lock();
        job.outcome = std::move(outcome);
        job.failure = failure;
        job.state = State::Done;
        done_.notify_one();
    }
}

} // namespace engine
