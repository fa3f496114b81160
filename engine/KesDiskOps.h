#pragma once
// Scanning, comparing and volume queries (the file actions are the workers'). The application
// owns one; it carries procedures, the data lives in the application object and reaches these
// procedures as the caller's aggregates (engine/ScanContext.h).
//
// Error contract: nothing here throws across the interface. The scan reports what the user
// can act on through the error prompt (Retry/Cancel) and the cancel confirmation, and what
// is unexpected through error reports; its answer tells only whether the walk goes on. The
// comparison answers comparison flags; a file it cannot open or read is reported as a
// warning and counts as described below. The volume queries answer by their return value.
//
// Threads: the two sides' scans run at the same time, each on its own thread with its own
// SideScan and walker threads of its own; a prompt of either side's walk waits for any other
// to be answered. The comparison runs on the list-filling thread. Any thread may ask the volume
// queries.

#include "engine/ContentsComparison.h"
#include "engine/ScanContext.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <string>

namespace engine {
class FileEntry;
}

class CKesDiskOps {
public:
    CKesDiskOps() = default;
    CKesDiskOps(const CKesDiskOps&) = delete;
    CKesDiskOps& operator=(const CKesDiskOps&) = delete;

    // The line written to standard output for each pair whose contents differ.
    static constexpr const char* kBlockMismatchFormat =
        "Block of length %d in file %s does not match block of length %d in file %s\n";
    static constexpr const char* kProcessedFormat = "Processed %ld entries";
    static constexpr const char* kUnableToOpenFormat = "Unable to open %s; may be in use";
    // The largest block the byte comparison reads from each file at a time.
    static constexpr std::uint64_t kCompareBlockLimit = 524288;
    // Times closer than this (100-nanosecond units) are equal between a FAT volume and any
    // other: FAT keeps times in two-second steps.
    static constexpr std::uint64_t kFatTolerance = 20000000;
    // Listings of one directory that may end in an enumeration error before it is given up.
    static constexpr int kListingAttempts = 3;

    // Lists `directory` (a path ending with "/", or "/" is added) into the side's set and
    // counters, entering taken subdirectories when `recurse` is on. A pool of walker threads
    // (ScanOptions::walkerThreads) lists the side's folders at once, each folder by one
    // walker from its start to its end; the found entries are sorted into the set once, when
    // the walk has ended, so the set and the counters do not depend on the walk's order. A
    // directory already on the path from the root (a link cycle) and the mount of a pseudo
    // file system are listed but not entered. `attributeMask` is handed down unchanged and
    // filters nothing; `depth` is 0 for a side's root and changes nothing below it.
    // Stop means the walk is to end at once: cancelled, or a cancel confirmed at a prompt; what
    // was found until then is in the set.
    engine::ScanResult ScanDirectory(engine::SideScan& scan, const std::string& directory,
                                     std::uint32_t attributeMask, bool recurse, int depth) const;

    // The comparison flags of a row, from the left entry's point of view. Either entry may be
    // blank. Reads both files only when the byte check asks for it and both are regular.
    std::uint32_t CompareEntries(const engine::FileEntry& left, const engine::FileEntry& right,
                                 const engine::CompareOptions& options) const;

    // What CompareEntries finds without reading the files, and whether it would read them
    // (two regular files, not both empty, whose contents the byte check asks for): the
    // flags of the pair are then what WithContents answers for what the contents show.
    // Against a snapshot side that carries hashes, the contents are compared by hash: two
    // snapshots' hashes at once, a live file's by reading it (`task` says which side's). A pair
    // whose snapshot entry has no hash (or whose live file is not a regular one) is not
    // compared by content at all (`uncompared`), and never counts as equal in bytes.
    struct MetadataVerdict {
        std::uint32_t flags = 0;
        bool readContents = false;
        engine::ContentsTask task = engine::ContentsTask::Compare;
        bool uncompared = false;
        // The bits that contents seen to be equal take away again (equal bytes winning over
        // dates); 0 when the contents decide nothing but CmpBytes.
        std::uint32_t yieldToEqualBytes = 0;

        // The pair's flags once its contents were read as `task` asks. `compared` is false
        // when a hashing task could not read its file, so that the pair was not compared by
        // content.
        std::uint32_t WithContents(const engine::ContentsOutcome& outcome,
                                   const engine::FileEntry& left, const engine::FileEntry& right,
                                   bool& compared) const;
    };
    MetadataVerdict CompareMetadata(const engine::FileEntry& left, const engine::FileEntry& right,
                                    const engine::CompareOptions& options) const;

    // 0 or CmpBytes. Two regular files are read block by block and compared; a file that
    // cannot be opened is reported (warning) and the pair counts as equal; a read failure is
    // reported (warning) and the pair differs. Two empty files are equal without opening.
    // Any pair that is not two regular files is equal here: it is compared by metadata only.
    std::uint32_t CompareContents(const engine::FileEntry& left, const engine::FileEntry& right,
                                  const engine::CompareOptions& options) const;

    // The flags a hashing task's outcome gives its pair: CmpBytes when the live file's hash
    // differs from the snapshot entry's. False (and 0) when the file could not be read, so
    // that the pair was not compared by content.
    static bool HashOutcomeFlags(const engine::ContentsOutcome& outcome, engine::ContentsTask task,
                                 const engine::FileEntry& left, const engine::FileEntry& right,
                                 std::uint32_t& flags);

    // Sets `name` to the file-system name ("FAT", "NTFS", "EXT4", ...) of the mount that
    // holds `path`; leaves it unchanged when that cannot be told.
    void GetFileSystemName(const std::string& path, std::string& name) const;

    // The bytes free for the user on the volume that holds `path`, or all bits set when that
    // cannot be told.
    std::uint64_t GetFreeSpace(const std::string& path) const;
};
