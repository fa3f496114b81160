#pragma once
// The pairing walk shared out: both sets cut into ranges that the walk over the whole would
// meet one after the other, so that each range can be walked on a thread of its own and the
// ranges' pairs, taken in the ranges' order, are the pairs of the walk over the whole, in the
// same order.
//
// A cut falls before an entry of the larger side whose key differs from the one before it, and
// on the other side before the first entry whose key is not below it: every key in front of the
// cut is below every key behind it, so no run of equal keys is split and the walk over the
// whole passes the cut only once both sides' entries in front of it are used up.
//
// Error contract: nothing fails except memory allocation. Threads: SplitForPairing only reads
// the entries; PairInOrder runs `walk` on up to `threads` threads at once and `take` on the
// calling thread alone.

#include "engine/FileEntry.h"
#include "engine/Pairing.h"
#include "platform/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// One range of each side, [begin, end) by position.
struct PairRange {
    std::size_t leftBegin = 0;
    std::size_t leftEnd = 0;
    std::size_t rightBegin = 0;
    std::size_t rightEnd = 0;
};

// Cuts both sides, each in the walk's order, into ranges of about `piece` entries of the larger
// side (at least one range, which covers both sides whole when they are small).
std::vector<PairRange> SplitForPairing(std::span<const FileEntry> left, std::size_t leftRoot,
                                       std::span<const FileEntry> right, std::size_t rightRoot,
                                       const PairingKey& key, std::size_t piece);

// Produces walk(i) for every range i on up to `threads` threads, the calling thread one of
// them, at most `ahead` ranges in front of the one taken, and hands each result to take(i,
// result) on the calling thread in the ranges' order. take returning false ends it: no further
// range is started and the threads are waited for. False when take ended it.
template <typename Result>
bool PairInOrder(std::size_t count, unsigned threads, std::size_t ahead,
                 const std::function<Result(std::size_t)>& walk,
                 const std::function<bool(std::size_t, Result&)>& take) {
    std::vector<std::optional<Result>> done(count);
    std::mutex mutex;
    std::condition_variable ready; // a range is done
    std::condition_variable room;  // a range was taken, or the end
    std::size_t next = 0;          // the first range no thread has begun
    std::size_t taken = 0;         // the first range not yet taken
    bool ending = false;
    ahead = std::max<std::size_t>(ahead, 1);
    const auto helper = [&] {
        std::unique_lock lock(mutex);
        for (;;) {
            room.wait(lock, [&] { return ending || next >= count || next < taken + ahead; });
            if (ending || next >= count) {
                return;
            }
            const std::size_t i = next++;
            lock.unlock();
            Result result = walk(i);
            lock.lock();
            done[i] = std::move(result);
            ready.notify_all();
        }
    };
    std::vector<platform::ThreadHandle> helpers;
    for (unsigned i = 1; i < threads && i < count; ++i) {
        // A helper that cannot be started leaves its share to the others and this thread.
        if (platform::ThreadHandle thread = platform::StartThread("kes-pairing", helper)) {
            helpers.push_back(std::move(thread));
        }
    }
    bool whole = true;
    for (std::size_t i = 0; i < count && whole; ++i) {
        std::unique_lock lock(mutex);
        if (next == i) {
            // No helper has begun it (there may be none): this thread walks it.
            ++next;
            lock.unlock();
            done[i] = walk(i);
            lock.lock();
        }
        ready.wait(lock, [&] { return done[i].has_value(); });
        Result result = std::move(*done[i]);
        done[i].reset();
        taken = i + 1;
        room.notify_all();
        lock.unlock();
        whole = take(i, result);
    }
    {
        std::lock_guard lock(mutex);
        ending = true;
    }
    room.notify_all();
    for (const platform::ThreadHandle& thread : helpers) {
        (void)thread.Wait(); // without a time limit: cannot time out
    }
    return whole;
}

} // namespace engine
