#pragma once
// Files that moved or were renamed: after pairing, a file that only the left side holds and one
// that only the right side holds are one move when they have the same size (above 0) and the
// same content. Both keep their one-sided rows; each carries CmpMoved and names the other.
//
// The cost is bounded by the one-sided files: only those of a size that occurs among the
// one-sided files of both sides are read. A size with one candidate on each side is settled by
// one byte comparison; a size with more candidates first gives each a content key (read once):
// a small file's key is its bytes, so equal keys are equal contents, and a larger file's key is
// a digest, so a pair of equal keys is confirmed by the byte comparison before it counts.
//
// Several candidates of one content: the same name in another folder first, then the nearest
// path (the fewest folders to climb and descend from one to the other), in the left side's
// order; the rest stay one-sided.
//
// Error contract: nothing fails; a file that cannot be opened or read is never matched.
// Threads: the thread that builds the lists, after both scans have ended; the entries are only
// read (the caller stores the outcome). The keys of many candidates are read by helper threads
// that it starts and waits for; where none can be started, it reads them itself.

#include "engine/FileEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {

// What tells the content of a candidate: the bytes of a live side, or the content hashes that a
// snapshot side carries.
struct MoveContent {
    // A text that equal contents share; none when it cannot be told (an unreadable file).
    // Called by several threads at once, as are `cancelled` and `keyIsContent`.
    std::function<std::optional<std::string>(const FileEntry&)> key;
    // Whether a key is the content itself, which then needs no confirmation.
    std::function<bool(const std::string& key)> keyIsContent;
    // Whether the two files hold the same content; false when either cannot be read.
    std::function<bool(const FileEntry& left, const FileEntry& right)> same;
    // Looked at between candidates: true stops the search with what was found so far.
    std::function<bool()> cancelled;

    // Both sides live: a digest of the bytes, confirmed by the byte comparison.
    static MoveContent OfLiveFiles();
    // A side is a snapshot: an entry's own content hash, else (a live file) the SHA-256 of its
    // bytes; equal hashes are taken for equal content, since a snapshot has no bytes to compare
    // with. A snapshot entry without a hash would be read as a live file: the caller leaves
    // such entries out of the candidates.
    static MoveContent OfHashes();
};

// The key of MoveContent::OfHashes; none for a live file that cannot be read.
std::optional<std::string> HashKey(const FileEntry& entry);

// The key of a live file (read through the platform): its bytes up to this size, else a digest
// of them; none when it cannot be read or its size is no longer the scanned one.
constexpr std::uint64_t kWholeContentKeyLimit = 4096;
std::optional<std::string> ContentKey(const FileEntry& entry);
bool IsWholeContentKey(const std::string& key);
// The byte comparison of two files of the same size; false when either cannot be read.
bool SameContent(const FileEntry& left, const FileEntry& right);

// The one-sided entries of both sides, as the pairing of the list building left them.
struct OneSidedEntries {
    std::vector<FileEntry*> left;
    std::vector<FileEntry*> right;
};

// The moves found: each entry of a move, of either side, to the other.
class MoveMatches {
public:
    // The other entry of the move `entry` is part of; null when it is none.
    FileEntry* CounterpartOf(const FileEntry& entry) const {
        const auto it = counterparts_.find(&entry);
        return it == counterparts_.end() ? nullptr : it->second;
    }
    std::size_t size() const { return counterparts_.size() / 2; }
    bool empty() const { return counterparts_.empty(); }
    void Add(FileEntry& left, FileEntry& right) {
        counterparts_[&left] = &right;
        counterparts_[&right] = &left;
    }

private:
    std::unordered_map<const FileEntry*, FileEntry*> counterparts_;
};

// Matches the one-sided files (directories, links, entries below a link, empty files and
// files that are not regular take no part). A left and a right entry with the same relative
// path without regard to case are never a move of each other (the orders by time or size
// leave such pairs one-sided).
MoveMatches FindMoves(const OneSidedEntries& entries, std::size_t leftRoot, std::size_t rightRoot,
                      const MoveContent& content);

// How far apart two relative paths are: the folders climbed from the first's folder up to
// the folder both lie in, plus those descended to the second's.
std::size_t PathDistance(std::string_view from, std::string_view to);

} // namespace engine
