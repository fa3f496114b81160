#pragma once
// The small aggregates that a scan, a comparison and the cancel confirmation are given by
// their caller (the refresh worker builds them from the application object), so that the
// engine reads no application state of its own.
//
// They hold no logic and cannot fail. Threads: ScanOptions and CompareOptions are read
// only while the work runs; one OperationContext is shared by the two side threads of an
// operation (everything it refers to is safe to use from both: the event, the atomic
// count, the progress sink, window handles); a SideScan belongs to one side's walk, whose
// walker threads share it (its counters are atomic, its set is filled through runs).

#include "platform/HashCache.h"
#include "platform/Sync.h"
#include "platform/Window.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace engine {

class EntrySet;
class FileEntry;
class ListingMatch;
class ProgressSink;

// The answer of every step of a walk: go on, or end the whole walk at once.
enum class ScanResult { Continue, Stop };

// The settings one side's scan reads.
struct ScanOptions {
    std::string includeMasks = "*.*";
    std::string excludeMasks{};
    int useDateTimeType = 2;       // 0 last access, 1 creation, 2 last write, other: time 0
    int showProgressInterval = 50; // a progress line every so many items; <= 0: none
    bool includeSubdirs = false;
    bool followLinkedFolders = true; // enter a link to a folder; off: list the link alone
    int walkerThreads = 0; // threads that list one side's folders at once; <= 0: half the cores
};

// One side's running totals, shown by the statistics window while the scan runs.
struct SideCounters {
    std::atomic<std::int32_t> files{0};
    std::atomic<std::uint64_t> bytes{0};

    void Reset() {
        files = 0;
        bytes = 0;
    }
};

// What the workers of one operation share.
struct OperationContext {
    platform::Event& cancelEvent; // the one stop signal, set by the cancel confirmation
    std::atomic<long>& processedCount;
    int& cancelRequested;
    ProgressSink* progress = nullptr;     // the progress dialog, when it is shown
    platform::WindowHandle mainWindow{};  // receives error reports
    platform::WindowHandle statsWindow{}; // asked to repaint as totals change; may be stale
    int confirmEsc = 1;                   // ask before a cancel takes effect
    // Told each folder that could not be listed and was passed over (its path, with the final
    // "/"), for a run that must tell a complete comparison from one with holes (the batch
    // compare); none: not told. The walkers of both sides may call it at once.
    std::function<void(const std::string& folder)> folderPassedOver{};
    // Told each folder listed to its end (its path, with the final "/") and the entries made
    // for it, valid during the call only; none: not told. The side's walkers call it at once.
    std::function<void(const std::string& folder, std::span<const FileEntry> listing)>
        folderListed{};
};

// One side's scan: its inputs and what it fills.
struct SideScan {
    const ScanOptions& options;
    OperationContext& context;
    EntrySet& entries; // already emptied, in the sort order of the refresh
    SideCounters& counters;
};

// The value of the stored view setting that shows one-sided rows only.
constexpr int kFilterModeUnique = 6019;

// The checks of a comparison and what it must know about the two sides.
struct CompareOptions {
    bool checkFileAttributes = true;
    bool checkDirAttributes = false;
    bool checkDateTimes = true;
    bool checkDirDateTimes = false;
    bool checkFileSizes = true;
    bool checkByteByByte = false;
    bool checkIgnoreCtrlZ = false;
    bool checkIgnoreFatNtfs2Sec = true;
    bool indicateArchived = false;
    int filterMode = 0;
    std::string leftFileSystem;
    std::string rightFileSystem;
    bool leftIsSnapshot = false;
    bool rightIsSnapshot = false;
    platform::WindowHandle mainWindow; // receives the warnings of the byte comparison
    bool ignoreNameSpelling = false;   // names spelled differently count as equal (still flagged)
    // A sha256sum manifest side (a snapshot side too) holds paths and hashes alone: its pairs
    // are compared by content whatever checkByteByByte says, and by nothing else.
    bool leftIsManifest = false;
    bool rightIsManifest = false;
    // Where the hashes of live files are looked up and kept; none: every file is read.
    platform::HashCache* hashCache = nullptr;
    // Times this many whole hours apart are equal (TimeShift.h); 0: none.
    std::uint64_t timeShiftHours = 0;
    // With the byte check: a pair whose sizes and read contents are equal is not newer or
    // older, whatever its times.
    bool equalBytesIgnoreDates = false;
    // The permission bits of two live entries are compared as attributes.
    bool checkPermissions = false;
    // Pairs whose contents were read while the walks went on (ListingMatch.h); none: every
    // pair is read when its turn comes.
    const ListingMatch* earlyContents = nullptr;
};

} // namespace engine
