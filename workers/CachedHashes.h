#pragma once
// The hashes that the hash cache already holds for the live files of a fill, looked up all at
// once before the rows are built. A hit needs no reader: looked up one by one, each file was a
// job handed to a reader and taken back in order, and with the cache warm that hand-over cost
// more than the lookups. Here the lookups (a status by path and the cache's row) are spread
// over a few threads in long runs, each thread with a part of the files of its own.
//
// Error contract: nothing fails; a file whose version cannot be had, or that the cache does
// not hold, is simply not found (its reader job reads it). Threads: LookUp runs on the fill's
// thread and starts its own threads, which it waits for; Find afterwards on the same thread.

#include "engine/ContentHash.h"
#include "engine/FileEntry.h"
#include "platform/HashCache.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace workers {

class CachedHashes {
public:
    // Looks up each of `files` (live regular files, in the order they will be asked for) in
    // `cache`, on at most `threads` threads; `cancelled` is asked between runs of files, and a
    // cancel leaves the rest not found.
    void LookUp(std::vector<const engine::FileEntry*> files, platform::HashCache& cache,
                std::size_t threads, const std::function<bool()>& cancelled);

    // The hash of `entry` if the cache held it. The entries are asked for in the order they
    // were looked up in; null for one the cache does not hold, and for one asked out of that
    // order (which a reader then hashes).
    const engine::ContentHash* Find(const engine::FileEntry& entry);

private:
    std::vector<const engine::FileEntry*> files_;
    std::vector<engine::ContentHash> hashes_;
    std::vector<char> found_;
    std::size_t next_ = 0; // the file Find is asked for next
};

} // namespace workers
