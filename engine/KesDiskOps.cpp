#include "engine/KesDiskOps.h"

#include "engine/CompareFlags.h"
#include "engine/ContentsComparison.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesMiscOps.h"
#include "engine/Masks.h"
#include "engine/ProgressSink.h"
#include "engine/TimeShift.h"
#include "platform/DirectoryReader.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/Repaint.h"
#include "platform/Terminal.h"
#include "platform/TextFormat.h"
#include "platform/Thread.h"
#include "platform/Volume.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

using engine::CompareOptions;
using engine::ContentHash;
using engine::ContentsTask;
using engine::FileEntry;
using engine::OperationContext;
using engine::ScanResult;
using engine::SideScan;

namespace {

constexpr std::string_view kModule = "KesDiskOps";
constexpr int kLineEnumerationError = 183;

using platform::Format;

// ---- the walk ----

// A folder on the way from the root to a folder being listed, shared by every folder below
// it: the walk tells a link that leads back up by these.
struct FolderOnPath {
    std::shared_ptr<const FolderOnPath> parent;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// A folder waiting to be listed. Only its path waits, no descriptor: it is opened when a
// walker takes it, so the descriptors open at a time are one per walker on any tree.
struct QueuedFolder {
    std::string path;                           // ends with "/"
    std::shared_ptr<const FolderOnPath> onPath; // this folder, then up to the root; may be null
    bool belowLink = false;                     // reached through a linked folder
};

std::string WithTrailingSlash(const std::string& directory) {
    return directory.ends_with('/') ? directory : directory + '/';
}

// The kernel's own file systems are told by their devices, which a listed item carries, so
// the mount table is read once a scan and no path is resolved while walking.
std::vector<std::uint64_t> PseudoDevices() {
    std::vector<std::uint64_t> devices;
    for (const platform::MountInfo& mount : platform::ReadMountTable()) {
        if (mount.pseudo) {
            devices.push_back(makedev(mount.deviceMajor, mount.deviceMinor));
        }
    }
    return devices;
}

QueuedFolder RootFolder(const std::string& root) {
    QueuedFolder folder{root, nullptr, false};
    platform::FindData status;
    if (platform::GetFileData(root, status)) {
        folder.onPath = std::make_shared<const FolderOnPath>(
            FolderOnPath{nullptr, status.device, status.inode});
    }
    return folder;
}

// A directory already on the path from the root would be walked for ever (a link back up);
// the kernel's own file systems (/proc, /sys, ...) hold no user files and may not end either.
bool ShouldEnter(const QueuedFolder& listed, const std::vector<std::uint64_t>& pseudoDevices,
                 const platform::FindData& item) {
    for (const FolderOnPath* folder = listed.onPath.get(); folder != nullptr;
         folder = folder->parent.get()) {
        if (folder->device == item.device && folder->inode == item.inode) {
            return false;
        }
    }
    const std::uint64_t listedDevice = listed.onPath ? listed.onPath->device : 0;
    return item.device == listedDevice || std::find(pseudoDevices.begin(), pseudoDevices.end(),
                                                    item.device) == pseudoDevices.end();
}

bool IsTaken(const engine::ScanOptions& options, const std::string& name, bool isDirectory) {
    if (isDirectory) {
        return !engine::MatchMasks(name + '/', options.excludeMasks);
    }
    return engine::MatchMasks(name, options.includeMasks) &&
           !engine::MatchMasks(name, options.excludeMasks);
}

platform::FileTime TimeOf(const platform::FindData& item, int useDateTimeType) {
    switch (useDateTimeType) {
    case 0:
        return item.lastAccessTime;
    case 1:
        return item.creationTime;
    case 2:
        return item.lastWriteTime;
    default:
        return 0;
    }
}

// Only the time that the entry keeps is read from the file system.
unsigned ListedTimes(int useDateTimeType) {
    switch (useDateTimeType) {
    case 0:
        return platform::listedtime::LastAccess;
    case 1:
        return platform::listedtime::Creation;
    case 2:
        return platform::listedtime::LastWrite;
    default:
        return 0;
    }
}

// The progress offers of the walkers of both sides, put in the order of their counts. Walkers
// count at once, and the one that passes a multiple of the interval may come to offer it before
// another has offered the multiple below; so an offer waits here, never holding its walker up,
// until the one below it is made, and the walker that makes that one makes it too. Briefly
// only: a count set back to 0 by the start of a side's scan leaves an offer that never comes.
// (Walkers that spun until their turn came queued up behind each offer, and on a loaded machine
// the one offering was often not running.)
class CountOffers {
public:
    void Offer(const SideScan& scan, long multiple) {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(mutex_);
        if (passed_.empty()) {
            giveUp_ = now + kLongestWait;
        }
        passed_.insert(std::upper_bound(passed_.begin(), passed_.end(), multiple), multiple);
        // The first multiple of a count, and one not above the multiple expected, are in turn:
        // a count that started again passes multiples below those of the count before it.
        const int interval = scan.options.showProgressInterval;
        while (!passed_.empty() &&
               (passed_.front() <= next_ || passed_.front() == interval || now >= giveUp_)) {
            const long offered = passed_.front();
            passed_.erase(passed_.begin());
            // Shown as the 32-bit count it has always been.
            const long shown = static_cast<std::int32_t>(offered);
            scan.context.progress->SetText(engine::ProgressLine::Second,
                                           Format(CKesDiskOps::kProcessedFormat, shown));
            next_ = offered + interval;
            giveUp_ = now + kLongestWait;
        }
    }

private:
    static constexpr auto kLongestWait = std::chrono::milliseconds(50);

    std::mutex mutex_;
    std::vector<long> passed_;                       // passed and not offered yet, lowest first
    long next_ = 0;                                  // the multiple whose offer comes next
    std::chrono::steady_clock::time_point giveUp_{}; // for the lowest of passed_
};

CountOffers& Offers() {
    static CountOffers offers;
    return offers;
}

// Each walker adds its items to the shared count a batch at a time: one count for every
// walker of both sides, raised once an item, made its cache line the walk's busiest. Each
// multiple of the interval that a batch passes is offered as a count raised one by one would
// have offered it.
void AddProcessed(const SideScan& scan, long counted) {
    const long before = scan.context.processedCount.fetch_add(counted);
    const long processed = before + counted;
    const int interval = scan.options.showProgressInterval;
    if (interval <= 0 || scan.context.progress == nullptr) {
        return;
    }
    for (long multiple = before - before % interval + interval; multiple <= processed;
         multiple += interval) {
        Offers().Offer(scan, multiple);
    }
}

// Without a progress line to offer nobody reads the count until the walk ends; with one, a
// batch passes at most one multiple of the interval.
long ProcessedBatch(const SideScan& scan) {
    constexpr long kUnshownBatch = 1024;
    const int interval = scan.options.showProgressInterval;
    return interval > 0 && scan.context.progress != nullptr ? interval : kUnshownBatch;
}

enum class PromptOutcome { ListAgain, Stop, PassOver };

// One question at a time in the whole process: the walkers of both sides may meet folders
// they cannot list at once, and the progress dialog is hidden around each question.
std::mutex& ListingPromptMutex() {
    static std::mutex mutex;
    return mutex;
}

// A directory that cannot be listed. Cancel without confirming passes this one directory
// over: asking again would never end for a directory that stays unreadable.
PromptOutcome AskAboutListingFailure(const OperationContext& context, platform::ErrorCode code,
                                     const std::string& pattern) {
    if (platform::IsUnattended()) {
        // No one to answer: the unattended answers would confirm the cancel and fail the whole
        // scan over one folder, so it is passed over and the script is told.
        const std::string folder = pattern.substr(0, pattern.rfind('/') + 1);
        platform::WriteErrorLine("Kestrin: folder '" + folder + "' cannot be listed - " +
                                 platform::SystemMessageText(code) + "; passed over");
        return PromptOutcome::PassOver;
    }
    const std::lock_guard lock(ListingPromptMutex());
    // A cancel confirmed while this walker waited for its turn is the answer already.
    if (context.cancelEvent.IsSignaled()) {
        return PromptOutcome::Stop;
    }
    if (context.progress != nullptr) {
        context.progress->Hide();
    }
    const int answer =
        SystemErrorPrompt(code, &pattern, platform::mb::RetryCancel | platform::mb::DefaultButton2);
    if (context.progress != nullptr) {
        context.progress->Show();
    }
    if (answer == platform::id::Retry) {
        return PromptOutcome::ListAgain;
    }
    return CKesMiscOps::ConfirmCancel(context) ? PromptOutcome::Stop : PromptOutcome::PassOver;
}

void TellPassedOver(const OperationContext& context, const std::string& folder) {
    if (context.folderPassedOver) {
        context.folderPassedOver(folder);
    }
}

// One side's walk: a pool of walkers, each going on with the folders it found itself. A
// walker lists one folder at a time, from its start to its end, as a one-thread walk lists it,
// and keeps the folders that listing will enter on a stack of its own; only when another walker
// waits for work does it hand some of them to the shared stack. So the walkers meet at the
// shared lock when one of them runs dry, not once a folder. The walk's order changes nothing in
// the set, which is put together at the end from the walkers' sorted listings.
class SideWalk {
public:
    SideWalk(SideScan& scan, bool recurse)
        : scan_(scan), recurse_(recurse), pseudoDevices_(PseudoDevices()),
          times_(ListedTimes(scan.options.useDateTimeType)), processedBatch_(ProcessedBatch(scan)) {
    }

    ScanResult Run(const std::string& root);

private:
    struct Walker {
        engine::EntrySet::Run& run;
        platform::DirectoryReader reader;
        std::vector<QueuedFolder> found; // the folders of the listing to enter, in its order
        // The folders still to list, taken from the back: the walk stays deep, not wide, and
        // the front, nearest the root and so the largest, is what goes to a waiting walker.
        std::vector<QueuedFolder> own;
        std::string path; // the entry being made, kept for its storage
        // Files and bytes of the listing so far: the side's counters, which every walker of
        // the side shares, take them once a listing, not once a file.
        std::int32_t files = 0;
        std::uint64_t bytes = 0;
        long processed = 0;  // listed items not yet in the shared count
        bool active = false; // counted in active_: listing, or holding folders to list
    };

    static int WalkerCount(const engine::ScanOptions& options);
    void WalkOnOwnTable();
    void Walk();
    bool NextFolder(Walker& walker, QueuedFolder& folder);
    bool TakeShared(Walker& walker, QueuedFolder& folder);
    void EndFolder(Walker& walker, ScanResult result);
    bool SomeoneWaits() const {
        return waiting_.load(std::memory_order_relaxed) > queued_.load(std::memory_order_relaxed);
    }
    void Share(Walker& walker, std::size_t keep);
    void CountProcessed(Walker& walker);
    void FlushProcessed(Walker& walker);
    ScanResult ListFolder(Walker& walker, const QueuedFolder& folder);
    ScanResult ListItems(Walker& walker, const QueuedFolder& folder, platform::FindData& item,
                         platform::ErrorCode& end);
    ScanResult AddFoundEntry(Walker& walker, const QueuedFolder& folder,
                             const platform::FindData& item);
    void CountListed(Walker& walker);
    bool Stopping() const {
        return stopped_.load(std::memory_order_relaxed) || scan_.context.cancelEvent.IsSignaled();
    }
    void Uncount(const FileEntry& dropped);

    SideScan& scan_;
    const bool recurse_;
    const std::vector<std::uint64_t> pseudoDevices_;
    const unsigned times_;
    const long processedBatch_;

    // Read by every walker at every item: kept off the lines that the shared stack's lock
    // and its counts write.
    alignas(64) std::atomic<bool> stopped_{false};
    // Written under mutex_, read without it by walkers that may have folders to hand over.
    alignas(64) std::atomic<std::size_t> waiting_{0}; // walkers waiting for a folder
    std::atomic<std::size_t> queued_{0};              // folders on the shared stack
    alignas(64) std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QueuedFolder> folders_; // the shared stack, taken from the back
    int active_ = 0;                    // walkers listing or holding folders to list
};

int SideWalk::WalkerCount(const engine::ScanOptions& options) {
    if (options.walkerThreads > 0) {
        return options.walkerThreads;
    }
    // Both sides walk at once: half the cores each keeps every core busy without more
    // threads than cores (more walkers measured no faster, only larger).
    return static_cast<int>(std::max(1u, (std::thread::hardware_concurrency() + 1) / 2));
}

ScanResult SideWalk::Run(const std::string& root) {
    folders_.push_back(RootFolder(root));
    queued_.store(folders_.size(), std::memory_order_relaxed);
    std::vector<platform::ThreadHandle> threads;
    for (int i = 1; i < WalkerCount(scan_.options); ++i) {
        // A walker that cannot be started leaves the work to the others.
        if (platform::ThreadHandle thread =
                platform::StartThread("ScanWalker", [this] { WalkOnOwnTable(); })) {
            threads.push_back(std::move(thread));
        }
    }
    Walk();
    for (const platform::ThreadHandle& thread : threads) {
        (void)thread.Wait(); // without a time limit: cannot time out
    }
    bool droppedAny = false;
    scan_.entries.Settle([this, &droppedAny](const FileEntry& dropped) {
        Uncount(dropped);
        droppedAny = true;
    });
    if (droppedAny && scan_.context.statsWindow) {
        (void)platform::InvalidateWindow(scan_.context.statsWindow);
    }
    return stopped_ ? ScanResult::Stop : ScanResult::Continue;
}

// A started walker opens and closes its folders within itself and ends with the walk, so it
// may have a descriptor table of its own: the threads of one table meet at its lock on every
// open and close, and at a descriptor's count on every status read relative to it. Refused, it
// walks through the shared table. The calling thread keeps the shared one: what it opens later
// belongs to its caller.
void SideWalk::WalkOnOwnTable() {
    (void)platform::UseOwnDescriptorTable();
    Walk();
}

void SideWalk::Walk() {
    Walker walker{scan_.entries.OpenRun(), platform::DirectoryReader(times_), {}, {}, {}};
    QueuedFolder folder;
    while (NextFolder(walker, folder)) {
        const std::size_t first = walker.run.Appended();
        const ScanResult result = ListFolder(walker, folder);
        EndFolder(walker, result);
        if (result == ScanResult::Continue && scan_.context.folderListed) {
            scan_.context.folderListed(folder.path, walker.run.AppendedSince(first));
        }
    }
    FlushProcessed(walker);
    // Each walker sorts what it listed, so the sorting is shared out as the listing was.
    walker.run.Sort();
}

bool SideWalk::NextFolder(Walker& walker, QueuedFolder& folder) {
    if (stopped_.load(std::memory_order_relaxed)) {
        return false;
    }
    if (walker.own.empty()) {
        return TakeShared(walker, folder);
    }
    folder = std::move(walker.own.back());
    walker.own.pop_back();
    return true;
}

// The walk has ended when no walker lists or holds a folder and the shared stack is empty:
// nothing can bring a folder to it any more.
bool SideWalk::TakeShared(Walker& walker, QueuedFolder& folder) {
    // Counted before a walker may wait, so that the count the others are shown is right.
    FlushProcessed(walker);
    std::unique_lock lock(mutex_);
    if (walker.active) {
        walker.active = false;
        --active_;
    }
    for (;;) {
        if (stopped_.load(std::memory_order_relaxed)) {
            return false;
        }
        if (!folders_.empty()) {
            folder = std::move(folders_.back());
            folders_.pop_back();
            queued_.store(folders_.size(), std::memory_order_relaxed);
            walker.active = true;
            ++active_;
            return true;
        }
        if (active_ == 0) {
            const bool wake = waiting_.load(std::memory_order_relaxed) > 0;
            lock.unlock();
            if (wake) {
                changed_.notify_all();
            }
            return false;
        }
        waiting_.store(waiting_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        changed_.wait(lock);
        waiting_.store(waiting_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
}

// Hands the walker's oldest folders, all but `keep` of its stack and at most half of it, to
// walkers that wait.
void SideWalk::Share(Walker& walker, std::size_t keep) {
    if (walker.own.size() <= keep) {
        return;
    }
    const std::size_t given = std::min((walker.own.size() + 1) / 2, walker.own.size() - keep);
    const auto first = walker.own.begin();
    std::size_t waiting = 0;
    {
        const std::lock_guard lock(mutex_);
        folders_.insert(folders_.end(), std::make_move_iterator(first),
                        std::make_move_iterator(first + static_cast<std::ptrdiff_t>(given)));
        queued_.store(folders_.size(), std::memory_order_relaxed);
        waiting = waiting_.load(std::memory_order_relaxed);
    }
    walker.own.erase(first, first + static_cast<std::ptrdiff_t>(given));
    if (waiting == 0) {
        return;
    }
    if (given >= waiting) {
        changed_.notify_all();
        return;
    }
    for (std::size_t i = 0; i < given; ++i) {
        changed_.notify_one();
    }
}

void SideWalk::EndFolder(Walker& walker, ScanResult result) {
    if (result == ScanResult::Stop) {
        walker.found.clear();
        walker.own.clear();
        {
            const std::lock_guard lock(mutex_);
            stopped_.store(true, std::memory_order_relaxed);
        }
        changed_.notify_all();
        return;
    }
    // Reversed, so that the folders are taken in the order the listing met them.
    walker.own.insert(walker.own.end(), std::make_move_iterator(walker.found.rbegin()),
                      std::make_move_iterator(walker.found.rend()));
    walker.found.clear();
    // The next folder is listed at once: a walker keeps one of its own to go on with.
    if (SomeoneWaits()) {
        Share(walker, 1);
    }
}

void SideWalk::CountProcessed(Walker& walker) {
    if (++walker.processed >= processedBatch_) {
        FlushProcessed(walker);
    }
}

void SideWalk::FlushProcessed(Walker& walker) {
    if (walker.processed != 0) {
        AddProcessed(scan_, walker.processed);
        walker.processed = 0;
    }
}

ScanResult SideWalk::ListFolder(Walker& walker, const QueuedFolder& folder) {
    const std::string pattern = folder.path + "*.*";
    int failedListings = 0;
    bool reported = false;
    for (;;) {
        platform::FindData item;
        if (!walker.reader.Open(folder.path) || !walker.reader.Next(item)) {
            const platform::ErrorCode code = platform::LastError();
            walker.reader.Close();
            if (code == platform::error::NoMoreFiles) {
                return ScanResult::Continue;
            }
            switch (AskAboutListingFailure(scan_.context, code, pattern)) {
            case PromptOutcome::ListAgain:
                continue;
            case PromptOutcome::Stop:
                return ScanResult::Stop;
            case PromptOutcome::PassOver:
                TellPassedOver(scan_.context, folder.path);
                return ScanResult::Continue;
            }
        }
        platform::ErrorCode end = platform::error::NoMoreFiles;
        const ScanResult result = ListItems(walker, folder, item, end);
        walker.reader.Close();
        if (result == ScanResult::Stop || end == platform::error::NoMoreFiles) {
            return result;
        }
        // A medium taken out (NotReady) or a failed read of the directory: list it again from
        // its start. The set drops what comes again when it is settled.
        if (end != platform::error::NotReady && !reported) {
            ReportEvent(SeverityError, static_cast<std::int32_t>(end), scan_.context.mainWindow, "",
                        kModule, kLineEnumerationError);
            reported = true;
        }
        if (++failedListings >= CKesDiskOps::kListingAttempts) {
            std::fprintf(stderr, "Gave up listing %s after %d attempts\n", folder.path.c_str(),
                         failedListings);
            TellPassedOver(scan_.context, folder.path);
            return ScanResult::Continue;
        }
    }
}

ScanResult SideWalk::ListItems(Walker& walker, const QueuedFolder& folder, platform::FindData& item,
                               platform::ErrorCode& end) {
    for (;;) {
        if (Stopping()) {
            CountListed(walker);
            return ScanResult::Stop;
        }
        const ScanResult result = AddFoundEntry(walker, folder, item);
        CountProcessed(walker);
        // A long listing need not hold up walkers that have run dry: its walker hands over
        // folders it found before, while it goes on listing.
        if (SomeoneWaits()) {
            Share(walker, 0);
        }
        if (result == ScanResult::Stop) {
            CountListed(walker);
            return ScanResult::Stop;
        }
        if (!walker.reader.Next(item)) {
            end = platform::LastError();
            CountListed(walker);
            return ScanResult::Continue;
        }
    }
}

void SideWalk::CountListed(Walker& walker) {
    if (walker.files == 0) {
        return;
    }
    scan_.counters.files.fetch_add(walker.files, std::memory_order_relaxed);
    scan_.counters.bytes.fetch_add(walker.bytes, std::memory_order_relaxed);
    walker.files = 0;
    walker.bytes = 0;
    if (scan_.context.statsWindow) {
        // A statistics window that is gone has nothing to repaint.
        (void)platform::InvalidateWindow(scan_.context.statsWindow);
    }
}

// Takes one listed item: filters it by the masks, appends its entry and counts it, and keeps
// a taken directory for the walk when recursing. A directory already on the path from the
// root (a link cycle) and the mount of a pseudo file system are listed but not entered.
ScanResult SideWalk::AddFoundEntry(Walker& walker, const QueuedFolder& folder,
                                   const platform::FindData& item) {
    if (item.name == "." || item.name == "..") {
        return ScanResult::Continue;
    }
    const bool isDirectory = (item.attributes & platform::attr::Directory) != 0;
    if (!IsTaken(scan_.options, item.name, isDirectory)) {
        return ScanResult::Continue;
    }
    walker.path.assign(folder.path).append(item.name);
    const std::uint32_t attributes =
        item.attributes | (folder.belowLink ? engine::kBelowLinkAttribute : 0);
    walker.run.Append(FileEntry(walker.path, static_cast<std::uint16_t>(folder.path.size()),
                                item.size, attributes, TimeOf(item, scan_.options.useDateTimeType),
                                nullptr, item.permissions));
    // Counted as found; an entry that the settled set drops (a folder listed again) is
    // uncounted then.
    if (!isDirectory) {
        ++walker.files;
        walker.bytes += item.size;
    }
    const bool isLink = (item.attributes & platform::attr::SymbolicLink) != 0;
    if (!isDirectory || !recurse_ || !ShouldEnter(folder, pseudoDevices_, item) ||
        (isLink && !scan_.options.followLinkedFolders)) {
        return ScanResult::Continue;
    }
    walker.found.push_back(
        {walker.path + '/',
         std::make_shared<const FolderOnPath>(FolderOnPath{folder.onPath, item.device, item.inode}),
         folder.belowLink || isLink});
    return ScanResult::Continue;
}

void SideWalk::Uncount(const FileEntry& dropped) {
    if (!dropped.isDirectory()) {
        scan_.counters.files.fetch_sub(1, std::memory_order_relaxed);
        scan_.counters.bytes.fetch_sub(dropped.size, std::memory_order_relaxed);
    }
}

// ---- the comparison ----

// Only two regular files are ever opened: a FIFO, socket or device could block the open or
// the read for ever. A dangling link carries SymbolicLink alone and is not regular either.
bool IsRegularFile(const FileEntry& entry) {
    using namespace platform::attr;
    return (entry.attributes & (Directory | System)) == 0 && (entry.attributes & Archive) != 0;
}

std::uint32_t SizeFlags(const FileEntry& left, const FileEntry& right) {
    if (right.size < left.size) {
        return engine::CmpLarger;
    }
    return left.size < right.size ? engine::CmpSmaller : 0;
}

// Two regular files, not both empty: two empty files are equal without opening them.
bool HasContentsToRead(const FileEntry& left, const FileEntry& right) {
    return IsRegularFile(left) && IsRegularFile(right) && (left.size != 0 || right.size != 0);
}

bool SizesDifferByOne(const FileEntry& left, const FileEntry& right) {
    return left.size == right.size + 1 || right.size == left.size + 1;
}

// FAT keeps times in two-second steps; every other file system keeps finer times, so the
// tolerance applies when exactly one side is FAT.
bool IsOneSideFat(const CompareOptions& options) {
    return (options.leftFileSystem == "FAT") != (options.rightFileSystem == "FAT");
}

// A snapshot keeps whole seconds and a live Linux file nanoseconds: against a snapshot both
// times count in whole seconds, or nearly every file would be newer than its own snapshot.
platform::FileTime ComparedTime(platform::FileTime time, const CompareOptions& options) {
    constexpr platform::FileTime kSecond = 10000000;
    const bool snapshotSide = options.leftIsSnapshot || options.rightIsSnapshot;
    return snapshotSide ? time - time % kSecond : time;
}

std::uint32_t TimeFlags(const FileEntry& left, const FileEntry& right,
                        const CompareOptions& options) {
    const platform::FileTime leftTime = ComparedTime(left.time, options);
    const platform::FileTime rightTime = ComparedTime(right.time, options);
    if (leftTime == rightTime) {
        return 0;
    }
    const std::uint64_t difference =
        leftTime > rightTime ? leftTime - rightTime : rightTime - leftTime;
    const platform::FileTime tolerance =
        options.checkIgnoreFatNtfs2Sec && IsOneSideFat(options) ? CKesDiskOps::kFatTolerance : 0;
    if (difference < tolerance ||
        engine::IsShiftedByHours(difference, options.timeShiftHours, tolerance)) {
        return 0;
    }
    return leftTime < rightTime ? engine::CmpOlder : engine::CmpNewer;
}

std::uint32_t AttributeFlags(const FileEntry& left, const FileEntry& right,
                             const CompareOptions& options) {
    using namespace platform::attr;
    const std::uint32_t difference = left.attributes ^ right.attributes;
    const bool differs = (difference & (ReadOnly | Hidden | System)) != 0 ||
                         ((difference & Archive) != 0 && options.indicateArchived);
    return differs ? engine::CmpAttrs : 0;
}

// The content check against a snapshot side: by hash, as far as there are hashes.
CKesDiskOps::MetadataVerdict HashVerdict(const FileEntry& left, const FileEntry& right,
                                         const CompareOptions& options,
                                         CKesDiskOps::MetadataVerdict verdict) {
    const ContentHash* leftHash = options.leftIsSnapshot ? left.hash() : nullptr;
    const ContentHash* rightHash = options.rightIsSnapshot ? right.hash() : nullptr;
    // A trailing Ctrl-Z cannot be told from a hash: such a pair is not compared by content.
    // A manifest holds no sizes to differ.
    const bool manifestSide = options.leftIsManifest || options.rightIsManifest;
    if (!manifestSide && left.size != right.size) {
        verdict.uncompared = true;
    } else if (options.leftIsSnapshot && options.rightIsSnapshot) {
        if (leftHash != nullptr && rightHash != nullptr) {
            verdict.flags |= *leftHash == *rightHash ? 0 : engine::CmpBytes;
        } else {
            verdict.uncompared = true;
        }
    } else if (options.leftIsSnapshot) {
        verdict.readContents = leftHash != nullptr && IsRegularFile(right);
        verdict.task = ContentsTask::HashRight;
        verdict.uncompared = !verdict.readContents;
    } else {
        verdict.readContents = rightHash != nullptr && IsRegularFile(left);
        verdict.task = ContentsTask::HashLeft;
        verdict.uncompared = !verdict.readContents;
    }
    return verdict;
}

// A snapshot keeps no permission bits, so a pair with a snapshot side has none to compare.
std::uint32_t PermissionFlags(const FileEntry& left, const FileEntry& right) {
    const bool differ = left.hasPermissions() && right.hasPermissions() &&
                        left.permissions() != right.permissions();
    return differ ? engine::CmpAttrs : 0;
}

// Equal bytes win over dates only where they are seen to be equal: two regular files of one
// size whose contents are read or hashed, two snapshot entries of one hash, or two live files
// both empty. A snapshot entry without a hash tells nothing of its bytes.
CKesDiskOps::MetadataVerdict LetEqualBytesWin(const FileEntry& left, const FileEntry& right,
                                              const CompareOptions& options,
                                              CKesDiskOps::MetadataVerdict verdict) {
    if (!options.equalBytesIgnoreDates || left.size != right.size || !IsRegularFile(left) ||
        !IsRegularFile(right)) {
        return verdict;
    }
    constexpr std::uint32_t kTimes = engine::CmpNewer | engine::CmpOlder;
    const bool snapshotSide = options.leftIsSnapshot || options.rightIsSnapshot;
    const bool equalHashes = options.leftIsSnapshot && options.rightIsSnapshot &&
                             left.hash() != nullptr && right.hash() != nullptr &&
                             *left.hash() == *right.hash();
    if (equalHashes || (!snapshotSide && left.size == 0)) {
        verdict.flags &= ~kTimes;
    } else if (verdict.readContents) {
        verdict.yieldToEqualBytes = kTimes;
    }
    return verdict;
}

} // namespace

bool CKesDiskOps::HashOutcomeFlags(const engine::ContentsOutcome& outcome,
                                   engine::ContentsTask task, const engine::FileEntry& left,
                                   const engine::FileEntry& right, std::uint32_t& flags) {
    flags = 0;
    const ContentHash* held = task == ContentsTask::HashLeft ? right.hash() : left.hash();
    if (!outcome.hash || held == nullptr) {
        return false;
    }
    flags = *outcome.hash == *held ? 0 : engine::CmpBytes;
    return true;
}

// ---- scanning ----

ScanResult CKesDiskOps::ScanDirectory(SideScan& scan, const std::string& directory,
                                      std::uint32_t attributeMask, bool recurse, int depth) const {
    (void)attributeMask; // handed down unchanged: it filters nothing
    (void)depth;         // the walk is the same below any level
    return SideWalk(scan, recurse).Run(WithTrailingSlash(directory));
}

// ---- comparison ----

CKesDiskOps::MetadataVerdict CKesDiskOps::CompareMetadata(const FileEntry& left,
                                                          const FileEntry& right,
                                                          const CompareOptions& options) const {
    if (left.name() == ".." || right.name() == "..") {
        return {engine::CmpParentLink, false};
    }
    if (left.isBlank() || right.isBlank()) {
        return {engine::CmpUnique, false};
    }
    // Pairing matched the names without regard to case and normalisation; on this system the
    // two spellings are two names. (Names that differ otherwise were never paired.)
    std::uint32_t flags = 0;
    if (left.name() != right.name() && left.foldedName() == right.foldedName()) {
        flags |= options.ignoreNameSpelling ? engine::CmpNameIgnored : engine::CmpName;
    }
    const bool isDirectory = left.isDirectory(); // the pair's type is the left entry's
    if (options.leftIsManifest || options.rightIsManifest) {
        // Nothing but the contents to compare, and those whatever the byte check says.
        const bool contentCheck = !isDirectory && options.filterMode != engine::kFilterModeUnique;
        return contentCheck ? HashVerdict(left, right, options, {0, false})
                            : MetadataVerdict{0, false};
    }
    if ((options.checkDateTimes && !isDirectory) || (options.checkDirDateTimes && isDirectory)) {
        flags |= TimeFlags(left, right, options);
    }
    if ((options.checkDirAttributes && isDirectory) ||
        (options.checkFileAttributes && !isDirectory)) {
        flags |= AttributeFlags(left, right, options);
    }
    if (options.checkFileSizes) {
        flags |= SizeFlags(left, right);
    }
    // A snapshot side has no contents to read: its size stands in for them.
    const bool snapshotSide = options.leftIsSnapshot || options.rightIsSnapshot;
    if (options.checkByteByByte && snapshotSide && left.size != right.size &&
        !(options.checkIgnoreCtrlZ && SizesDifferByOne(left, right))) {
        flags |= SizeFlags(left, right);
    }
    if (options.checkPermissions && !snapshotSide) {
        flags |= PermissionFlags(left, right);
    }
    const bool contentCheck = options.checkByteByByte &&
                              (flags & (engine::CmpLarger | engine::CmpSmaller)) == 0 &&
                              !isDirectory && options.filterMode != engine::kFilterModeUnique;
    if (!contentCheck) {
        return {flags, false};
    }
    const MetadataVerdict verdict = snapshotSide
                                        ? HashVerdict(left, right, options, {flags, false})
                                        : MetadataVerdict{flags, HasContentsToRead(left, right)};
    return LetEqualBytesWin(left, right, options, verdict);
}

std::uint32_t CKesDiskOps::MetadataVerdict::WithContents(const engine::ContentsOutcome& outcome,
                                                         const FileEntry& left,
                                                         const FileEntry& right,
                                                         bool& compared) const {
    std::uint32_t contents = 0;
    bool seenEqual = false;
    if (task == ContentsTask::Compare) {
        compared = true;
        contents = outcome.flags;
        // A file that could not be opened counts as equal in bytes, but was not seen to be.
        seenEqual = outcome.flags == 0 &&
                    std::none_of(outcome.notices.begin(), outcome.notices.end(),
                                 [](const engine::PairNotice& notice) {
                                     return notice.kind == engine::PairNotice::Kind::CannotOpen;
                                 });
    } else {
        compared = HashOutcomeFlags(outcome, task, left, right, contents);
        seenEqual = compared && contents == 0;
    }
    return seenEqual ? flags & ~yieldToEqualBytes : flags | contents;
}

std::uint32_t CKesDiskOps::CompareEntries(const FileEntry& left, const FileEntry& right,
                                          const CompareOptions& options) const {
    const MetadataVerdict verdict = CompareMetadata(left, right, options);
    if (!verdict.readContents) {
        return verdict.flags;
    }
    engine::ContentsPair pair = engine::ContentsPair::Of(left, right);
    pair.task = verdict.task;
    pair.cache = options.hashCache;
    const engine::ContentsOutcome outcome =
        engine::RunContentsTask(pair, options.checkIgnoreCtrlZ, nullptr);
    engine::TellOutcome(outcome, options.mainWindow);
    bool compared = true;
    return verdict.WithContents(outcome, left, right, compared);
}

std::uint32_t CKesDiskOps::CompareContents(const FileEntry& left, const FileEntry& right,
                                           const CompareOptions& options) const {
    if (!HasContentsToRead(left, right)) {
        return 0;
    }
    const engine::ContentsOutcome outcome = engine::CompareFiles(
        engine::ContentsPair::Of(left, right), options.checkIgnoreCtrlZ, nullptr);
    engine::TellOutcome(outcome, options.mainWindow);
    return outcome.flags;
}

// ---- volumes ----

void CKesDiskOps::GetFileSystemName(const std::string& path, std::string& name) const {
    // When the name cannot be told, `name` keeps the caller's default, as promised.
    (void)platform::GetFileSystemName(path, name);
}

std::uint64_t CKesDiskOps::GetFreeSpace(const std::string& path) const {
    std::uint64_t freeBytes = 0;
    return platform::GetDiskFreeSpace(path, freeBytes) ? freeBytes : ~std::uint64_t{0};
}
