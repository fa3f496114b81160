#pragma once
// The byte comparison of one pair of regular files, split in two halves: comparing, which may
// run on any thread, and telling what was found (the "Block of length ..." line on standard
// output, the warnings of files that cannot be opened or read), which the caller does where
// and when the order of the lines matters, or hands to a PairSink. CKesDiskOps::CompareContents
// does both at once; the list building compares on its readers (ContentsReaders.h) and tells in
// list order.
//
// Error contract: nothing fails; a file that cannot be opened or read becomes a notice in
// the outcome. Threads: CompareFiles on any thread, one FileOpeners per thread; TellOutcome
// on the thread whose output order counts.

#include "engine/ContentHash.h"
#include "engine/PairSink.h"
#include "platform/FileSystem.h"
#include "platform/HashCache.h"
#include "platform/Window.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class FileEntry;

// What a reader does with a pair: compare the two files, or hash one of them (the other side
// is a snapshot that holds only its hash).
enum class ContentsTask : std::uint8_t { Compare, HashLeft, HashRight };

// What the comparison reads of a pair: copied out of the entries, so that a reader never
// touches an entry that the list building is writing.
struct ContentsPair {
    std::string leftPath;
    std::string rightPath;
    std::uint64_t leftSize = 0;
    std::uint64_t rightSize = 0;
    ContentsTask task = ContentsTask::Compare;
    // Where a hashing task looks for the file's hash first and keeps it; none: read always.
    platform::HashCache* cache = nullptr;

    static ContentsPair Of(const FileEntry& left, const FileEntry& right);
    // The one file to hash, as the left of a HashLeft pair.
    static ContentsPair HashOf(std::string path, std::uint64_t size);
};

struct ContentsOutcome {
    std::uint32_t flags = 0;         // 0 or CmpBytes
    std::vector<PairNotice> notices; // in the order they were found
    std::optional<ContentHash> hash; // of a hashing task, unless the file could not be read
};

// The openers of one thread, one per side: the files of a side come folder by folder, so
// each opener mostly opens relative to the folder it already holds.
struct FileOpeners {
    platform::RegularFileOpener left;
    platform::RegularFileOpener right;
};

// Reads both files block by block (the larger size, at most CKesDiskOps::kCompareBlockLimit)
// and compares them; a file that cannot be opened counts as equal, a read failure as
// different. The caller has seen two regular files with a size above 0. `openers` null opens
// each file by its path alone.
ContentsOutcome CompareFiles(const ContentsPair& pair, bool ignoreCtrlZ, FileOpeners* openers);

// Reads the task's one file to its end and hashes it (SHA-256). A file that cannot be opened
// or read gives a notice and no hash. With the pair's cache, a file whose version the cache
// knows is opened and not read, and the hash of one read is kept there once its change time
// has settled.
ContentsOutcome HashFile(const ContentsPair& pair, FileOpeners* openers);

// CompareFiles or HashFile, as the pair's task asks.
ContentsOutcome RunContentsTask(const ContentsPair& pair, bool ignoreCtrlZ, FileOpeners* openers);

// Tells each notice of the outcome as the window's sink does (TellNotice), in their order.
void TellOutcome(const ContentsOutcome& outcome, platform::WindowHandle mainWindow);

} // namespace engine
