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

// Walkers count at once, and the one that reaches a multiple of the interval may offer it
// before another has offered the multiple below: each offer waits for the one before it, so
// the counts come in order. Briefly only: a count set back to 0 by the start of a side's scan
// leaves an offer that never comes, and an offer is never worth holding a walker up for long.
std::atomic<long>& LastOffered() {
    static std::atomic<long> last{0};
    return last;
}

void WaitForTheOfferBefore(long processed, int interval) {
    constexpr auto kLongest = std::chrono::milliseconds(50);
    const auto giveUp = std::chrono::steady_clock::now() + kLongest;
    while (LastOffered().load(std::memory_order_acquire) < processed - interval &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
}

void CountProcessed(const SideScan& scan) {
    const long processed = ++scan.context.processedCount;
    const int interval = scan.options.showProgressInterval;
    if (interval <= 0 || processed % interval != 0 || scan.context.progress == nullptr) {
        return;
    }
    WaitForTheOfferBefore(processed, interval);
    // Shown as the 32-bit count it has always been.
    const long shown = static_cast<std::int32_t>(processed);
    scan.context.progress->SetText(engine::ProgressLine::Second,
                                   Format(CKesDiskOps::kProcessedFormat, shown));
    LastOffered().store(processed, std::memory_order_release);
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

// One side's walk: a pool of walkers over a shared stack of folders. A walker lists one
// folder at a time and hands the folders it will enter to the stack when that listing ends,
// so a folder is listed by one walker only, from its start to its end, as a one-thread walk
// lists it; the walk's order changes nothing in the set, which is put together at the end
// from the walkers' sorted listings.
class SideWalk {
public:
    SideWalk(SideScan& scan, bool recurse)
        : scan_(scan), recurse_(recurse), pseudoDevices_(PseudoDevices()),
          times_(ListedTimes(scan.options.useDateTimeType)) {}

    ScanResult Run(const std::string& root);

private:
    struct Walker {
        engine::EntrySet::Run& run;
        platform::DirectoryReader reader;
        std::vector<QueuedFolder> found; // the folders of the listing to enter, in its order
        std::string path;                // the entry being made, kept for its storage
        // Files and bytes of the listing so far: the side's counters, which every walker of
        // the side shares, take them once a listing, not once a file.
        std::int32_t files = 0;
        std::uint64_t bytes = 0;
    };

    static int WalkerCount(const engine::ScanOptions& options);
    void Walk();
    bool TakeFolder(QueuedFolder& folder);
    void EndFolder(Walker& walker, ScanResult result);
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

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<QueuedFolder> folders_; // taken from the back: the walk stays deep, not wide
    int listing_ = 0;                   // folders being listed now
    std::atomic<bool> stopped_{false};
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
    std::vector<platform::ThreadHandle> threads;
    for (int i = 1; i < WalkerCount(scan_.options); ++i) {
        // A walker that cannot be started leaves the work to the others.
        if (platform::ThreadHandle thread =
                platform::StartThread("ScanWalker", [this] { Walk(); })) {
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

void SideWalk::Walk() {
    Walker walker{scan_.entries.OpenRun(), platform::DirectoryReader(times_), {}, {}};
    QueuedFolder folder;
    while (TakeFolder(folder)) {
        const std::size_t first = walker.run.Appended();
        const ScanResult result = ListFolder(walker, folder);
        EndFolder(walker, result);
        if (result == ScanResult::Continue && scan_.context.folderListed) {
            scan_.context.folderListed(folder.path, walker.run.AppendedSince(first));
        }
    }
    // Each walker sorts what it listed, so the sorting is shared out as the listing was.
    walker.run.Sort();
}

bool SideWalk::TakeFolder(QueuedFolder& folder) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !folders_.empty() || listing_ == 0 || stopped_; });
    if (folders_.empty() || stopped_) {
        return false;
    }
    folder = std::move(folders_.back());
    folders_.pop_back();
    ++listing_;
    return true;
}

void SideWalk::EndFolder(Walker& walker, ScanResult result) {
    {
        const std::lock_guard lock(mutex_);
        --listing_;
        if (result == ScanResult::Stop) {
            stopped_ = true;
        } else {
            // Reversed, so that the folders are taken in the order the listing met them.
            folders_.insert(folders_.end(), std::make_move_iterator(walker.found.rbegin()),
                            std::make_move_iterator(walker.found.rend()));
        }
    }
    walker.found.clear();
    changed_.notify_all();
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
        CountProcessed(scan_);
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
