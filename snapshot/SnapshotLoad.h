#pragma once
// Loading a snapshot file into one side's entry set and counters.
//
// Error contract: LoadSnapshot answers false when the load fails (the file cannot be opened
// or read, or its text is malformed, see ReadStatus); the thread's last error then holds
// the system's code for an open or read failure. Entries inserted before a failure stay in
// the set: they are no result, and the caller empties the side again. Nothing throws but
// memory allocation.
// Threads: runs on the side's scan thread; the two sides may load at the same time, each
// into its own set and counters.

#include "engine/EntrySet.h"
#include "engine/ScanContext.h"
#include "platform/Types.h"
#include "snapshot/SnapshotFormat.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace snapshot {

struct LoadOptions {
    bool includeSubdirs = false;
    // The operation's cancel event (polled once per entry line) and processed count; none
    // for a load that cannot be cancelled.
    engine::OperationContext* context = nullptr;
    int showProgressInterval = 0; // "Processed %ld entries" every so many entries; <= 0: none
};

struct LoadResult {
    std::string root; // the directory line's text as a folder (see ReadResult): the root length
    ReadStatus status = ReadStatus::Ok;                   // Stopped: cancelled
    platform::ErrorCode error = platform::error::Success; // of an open or read failure
    bool cancelled = false;
    bool hashed = false;          // the file's lines carry content hashes
    bool manifest = false;        // the file is a sha256sum manifest (ManifestLoad.h)
    std::size_t manifestLine = 0; // the manifest's line that refused it
};

// Reads `file` into `set` (already emptied, in the refresh's sort order). Every accepted
// entry that is not a directory adds 1 to counters.files and its size to counters.bytes,
// also when the set already holds an equal entry and drops it. A cancelled load answers
// true with `cancelled` set and the entries read so far.
bool LoadSnapshot(const std::string& file, engine::EntrySet& set, engine::SideCounters& counters,
                  const LoadOptions& options, LoadResult& result);

// The same from any byte source, read once from its start to its end with no seeking, so a
// pipe serves as well as a file. A source that fails sets result.error itself.
bool LoadSnapshotFrom(const ByteSource& source, engine::EntrySet& set,
                      engine::SideCounters& counters, const LoadOptions& options,
                      LoadResult& result);

// The side's directory text while it shows a snapshot: the root, "-", then the file's last
// component ("/data/" and "/home/u/week1.kst" give "/data/-week1.kst").
std::string DisplayForm(std::string_view root, std::string_view file);

// The notice shown when a load fails.
std::string LoadFailureText(std::string_view file);

} // namespace snapshot
