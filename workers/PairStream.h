#pragma once
// The pairing walk of the list building (engine/Pairing.h) on a thread of its own, a step
// ahead of the thread that places the rows: the walk and each pair's metadata verdict need no
// row before them, and so cost the filling thread nothing. The pairs come back in batches, in
// the walk's order, the same pairs as WalkPairs over the two sets gives.
//
// Error contract: nothing fails; when the walking thread cannot be started, the caller walks
// the sets itself. Threads: the sets are only read by the walker until ForEach returns, and
// the judge runs on the walker; the visitor runs on the calling thread, which may change the
// entries' `partner` and `flags` (which neither the walk nor the judge may read) and the
// blank entry.

#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/Pairing.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace workers {

// One pair of the walk and what its metadata tell; `left` or `right` is the blank entry
// given to the stream for a one-sided pair.
struct JudgedPair {
    engine::FileEntry* left = nullptr;
    engine::FileEntry* right = nullptr;
    CKesDiskOps::MetadataVerdict verdict;
};

class PairStream {
public:
    using Judge = std::function<CKesDiskOps::MetadataVerdict(const engine::FileEntry&,
                                                             const engine::FileEntry&)>;
    // Pairs handed over at a time, and the batches the walker may be ahead by.
    static constexpr std::size_t kBatchPairs = 8192;
    static constexpr std::size_t kBatchesAhead = 8;

    PairStream(engine::EntrySet& left, std::size_t leftRoot, engine::EntrySet& right,
               std::size_t rightRoot, const engine::PairingKey& key, engine::FileEntry& blank,
               Judge judge, std::size_t batchPairs = kBatchPairs);

    // Hands every pair to visit(JudgedPair&) in list order; `stopped()`, asked before each
    // pair, ends the walk (false then). `ownThread` false walks on the calling thread.
    bool ForEach(const std::function<void(JudgedPair&)>& visit,
                 const std::function<bool()>& stopped, bool ownThread = true);

private:
    // Walks the sets, handing `take` each batch; stops when it answers false.
    bool Walk(const std::function<bool(std::vector<JudgedPair>&)>& take) const;

    engine::EntrySet& left_;
    engine::EntrySet& right_;
    std::size_t leftRoot_;
    std::size_t rightRoot_;
    engine::PairingKey key_;
    engine::FileEntry& blank_;
    Judge judge_;
    std::size_t batchPairs_;
};

} // namespace workers
