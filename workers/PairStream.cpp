/*
 * Walks the two sets in step on a second thread and passes the judged pairs in batches to the
 * calling thread through a bounded queue. The walker fills a batch, waits while the queue is full
 * and pushes it; the caller pops a batch and visits its pairs with the lock released. One mutex
 * and one condition variable serve the queue and both end flags. Without a second thread the same
 * walk feeds the visitor directly. The caller waits for the walker before it returns, because the
 * queue lives on the caller's stack.
 */
#include "workers/PairStream.h"

#include "platform/Thread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace workers {

using namespace engine;

namespace {

// The batches between the walker and the caller.
struct Handover {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<JudgedPair>> batches;
    bool ended = false; // the walker has handed over its last batch
    bool stop = false;  // the caller wants no more
};

} // namespace

// A batch size of 0 is taken as 1, which hands each pair over alone.
PairStream::PairStream(EntrySet& left, std::size_t leftRoot, EntrySet& right, std::size_t rightRoot,
                       const PairingKey& key, FileEntry& blank, Judge judge, std::size_t batchPairs)
    : left_(left), right_(right), leftRoot_(leftRoot), rightRoot_(rightRoot), key_(key),
      blank_(blank), judge_(std::move(judge)), batchPairs_(batchPairs == 0 ? 1 : batchPairs) {}

bool PairStream::Walk(const std::function<bool(std::vector<JudgedPair>&)>& take) const {
    // The caller's blank entry takes each row's flags as the row is placed: the walk stands
    // in with one of its own and names the caller's in the pairs.
    FileEntry blank;
    std::vector<JudgedPair> batch;
    batch.reserve(batchPairs_);
    bool going = true;
    const auto visit = [&](FileEntry& left, FileEntry& right) {
        // The judge gets the walk's own blank entry, not the caller's, whose flags the visitor may
        // be writing on the other thread at that moment.
        batch.push_back({&left == &blank ? &blank_ : &left, &right == &blank ? &blank_ : &right,
                         judge_(left, right)});
        if (batch.size() >= batchPairs_) {
            going = take(batch);
            // The taker may have moved the batch away; clearing it gives an empty vector to fill
            // again in either case.
            batch.clear();
        }
    };
    const bool walked =
        WalkPairs(left_.begin(), left_.end(), leftRoot_, right_.begin(), right_.end(), rightRoot_,
                  key_, blank, visit, [&going] { return !going; });
    // The rest that filled no batch: 20000 pairs at 8192 a batch leave 3616 for here. Nothing more
    // is offered once a batch has been refused.
    if (going && !batch.empty()) {
        going = take(batch);
    }
    // The walk can reach its end although the very last batch was refused, so both must hold for a
    // whole walk.
    return walked && going;
}

bool PairStream::ForEach(const std::function<void(JudgedPair&)>& visit,
                         const std::function<bool()>& stopped, bool ownThread) {
    const auto place = [&](std::vector<JudgedPair>& batch) {
        for (JudgedPair& pair : batch) {
            if (stopped()) {
                return false;
            }
            visit(pair);
        }
        return true;
    };
    Handover handover;
    const auto walk = [this, &handover] {
        const auto hand = [&handover](std::vector<JudgedPair>& batch) {
            std::unique_lock lock(handover.mutex);
            // The stop flag must wake this wait too: with a full queue and a caller that has left
            // its loop, no room would ever come and the caller would wait for this thread forever.
            handover.changed.wait(lock, [&handover] {
                return handover.stop || handover.batches.size() < kBatchesAhead;
            });
            if (handover.stop) {
                return false;
            }
            handover.batches.push_back(std::move(batch));
            handover.changed.notify_all();
            return true;
        };
        (void)Walk(hand);
        // Set after the last push, whether the walk ran to its end or was stopped, so an empty
        // queue with this flag means that no batch will follow.
        std::lock_guard lock(handover.mutex);
        handover.ended = true;
        handover.changed.notify_all();
    };
    const platform::ThreadHandle walker =
        ownThread ? platform::StartThread("kes-pairing", walk) : platform::ThreadHandle();
    if (!walker) {
        return Walk(place);
    }
    bool whole = true;
    while (whole) {
        std::vector<JudgedPair> batch;
        {
            std::unique_lock lock(handover.mutex);
            handover.changed.wait(
                lock, [&handover] { return handover.ended || !handover.batches.empty(); });
            // The ended flag alone does not end the loop, since batches may still be queued behind
            // it; they are taken first.
            if (handover.batches.empty()) {
                break;
            }
            batch = std::move(handover.batches.front());
            handover.batches.pop_front();
            handover.changed.notify_all();
        }
        whole = place(batch);
    }
    {
        std::lock_guard lock(handover.mutex);
        handover.stop = true;
    }
    handover.changed.notify_all();
    (void)walker.Wait();
    return whole;
}

} // namespace workers
