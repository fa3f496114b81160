#pragma once
// The byte comparison begun while the two sides are still being walked. A folder is listed by
// one walker from its start to its end, so the listing a walker hands over as it ends a folder
// is complete: once both sides have handed over the folder of the same relative path, the files
// of the two listings whose names are equal byte for byte and whose contents the comparison
// would read (CKesDiskOps::CompareMetadata: two regular files, here also of one size) are read
// by readers of the matcher's own, while the walk goes on and, once it has ended, while the
// list building runs.
//
// What they find is kept as a verdict for exactly those two entries, known by their name text
// blocks, which an entry keeps from the walk to the settled set, and the size read. The list
// building takes a verdict (Find) instead of reading the pair again, waiting for a pair still
// being read or waiting to be; a pair without one (never matched, read with a failure, skipped
// after a cancel, or the walk's guess not the pairing's pair) is read by the list building as
// before, so a wrong guess costs a read and never a result. A read that could not open or read
// a file leaves no verdict: the list building reads that pair again and tells what it finds
// there, in its order.
//
// Only for two live sides: the hashing of a side against a snapshot's hashes and the hash
// cache have no part here. Names spelled otherwise (case, normalisation) and folders whose
// relative paths differ in spelling are left to the list building.
//
// Memory: the listings of a side wait, as entry copies of their files (40 bytes each), until
// the other side hands over the same folder; a pair waiting to be read keeps its left entry's
// copy; and each pair matched takes 25 bytes (two identities, the size and its state) until the
// matcher ends, and a pair whose contents differ its outcome besides.
//
// Error contract: nothing fails but memory allocation. When no reader thread can be started,
// nothing is read early. Threads: TakeListing from any walker of either side, at once; EndWalks,
// Find and the counts from one thread once the walks have ended (their threads joined); the
// readers write the verdicts meanwhile.

#include "engine/ContentsComparison.h"
#include "engine/FileEntry.h"
#include "engine/ScanContext.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CKesDiskOps;

namespace engine {

class ListingMatch {
public:
    // `options` are the checks of the comparison to come, both sides live; `leftRoot` and
    // `rightRoot` the folders scanned, ending with "/". `cancel` (may be null) stops the
    // reading; it must outlive the matcher.
    ListingMatch(const CKesDiskOps& diskOps, CompareOptions options, std::string leftRoot,
                 std::string rightRoot, std::size_t readers, platform::Event* cancel);
    ListingMatch(const ListingMatch&) = delete;
    ListingMatch& operator=(const ListingMatch&) = delete;
    ~ListingMatch();

    // A walker of `side` (0 left, 1 right) has listed `folder` (its path, ending with "/") to
    // its end; `listing` holds the entries it made for it, which the call copies what it needs
    // of.
    void TakeListing(int side, std::string_view folder, std::span<const FileEntry> listing);

    // The walks have ended: the listings still waiting for their other side are let go, and the
    // pairs not yet read are read in the order of their folders' paths, which the list building
    // comes to in about that order. Find answers from here on.
    void EndWalks();

    // The outcome read for exactly this pair, or null; waits while the pair is yet to be read.
    // After EndWalks only.
    const ContentsOutcome* Find(const FileEntry& left, const FileEntry& right) const;

    // Pairs read to a verdict, and verdicts Find has handed out.
    std::size_t Verdicts() const { return verdicts_.load(std::memory_order_relaxed); }
    std::size_t Taken() const { return taken_; }

private:
    enum class State : std::uint8_t { Unread, Equal, Differs, None };
    // The pairs of one folder to read, in the order of their left entries' identities.
    struct FolderVerdicts {
        struct Pair {
            const char* left;
            const char* right;
            std::uint64_t size;
        };
        std::vector<Pair> pairs;
        std::unique_ptr<std::atomic<State>[]> states;
        std::string relative;    // the folder's path below the roots, ending with "/"
        std::string rightFolder; // the right side's path of the folder, ending with "/"
        // The outcomes of the pairs that differ, by their index; under the matcher's lock.
        std::unordered_map<std::size_t, ContentsOutcome> differing;
    };
    // A share of a folder's pairs for one reader: their left entries, kept alive while they
    // wait; the right file has the same name in the folder's right path.
    struct Share {
        FolderVerdicts* folder;
        std::size_t first;
        std::vector<FileEntry> lefts;
    };
    using Listing = std::vector<FileEntry>;

    // Pairs a reader takes at a time: a large folder is read by several readers at once.
    static constexpr std::size_t kShare = 64;
    // The bytes a reader compares before it looks at the cancel again.
    static constexpr std::uint64_t kReadBetweenLooks = 1 << 20;

    void Match(std::string relative, Listing left, Listing right);
    void ReadShares();
    void ReadShare(Share& share, FileOpeners& openers);
    bool Stopping(std::uint64_t& readSinceLook);
    void Decide(FolderVerdicts& folder, std::size_t index, State state);

    const CKesDiskOps& diskOps_;
    const CompareOptions options_;
    const std::string roots_[2];

    mutable std::mutex lock_;
    std::condition_variable work_;          // a share to read, or the end of the matcher
    mutable std::condition_variable ready_; // a verdict the list building waits for
    std::unordered_map<std::string, Listing> waiting_[2]; // by relative folder path
    std::deque<Share> shares_;
    bool walksEnded_ = false;
    bool ending_ = false;
    std::atomic<bool> stopping_{false};
    // The state Find waits on, if any: a reader wakes it for that pair alone.
    mutable std::atomic<const std::atomic<State>*> waitedFor_{nullptr};
    // By the left entries' folder text: every entry of one listing shares it. Filled only
    // while the walks go on.
    std::unordered_map<const char*, std::unique_ptr<FolderVerdicts>> folders_;
    std::vector<platform::ThreadHandle> readers_;
    platform::Event* const cancel_;

    // Find's: the last folder looked up, as the list building visits a folder's files in turn.
    mutable const char* lastFolderKey_ = nullptr;
    mutable FolderVerdicts* lastFolder_ = nullptr;
    std::atomic<std::size_t> verdicts_{0};
    mutable std::size_t taken_ = 0;
};

} // namespace engine
