#include "engine/KesDiskOps.h"

#include "engine/CompareFlags.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesMiscOps.h"
#include "engine/Masks.h"
#include "engine/ProgressSink.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/Repaint.h"
#include "platform/Terminal.h"
#include "platform/Volume.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/sysmacros.h>
#include <vector>

using engine::CompareOptions;
using engine::FileEntry;
using engine::OperationContext;
using engine::ScanResult;
using engine::SideScan;

namespace {

constexpr std::string_view kModule = "KesDiskOps";
constexpr int kLineEnumerationError = 183;
constexpr int kLineOpenLeft = 452;
constexpr int kLineOpenRight = 460;
constexpr int kLineReadLeft = 468;
constexpr int kLineReadRight = 471;
constexpr unsigned char kCtrlZ = 0x1A;

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// ---- the walk ----

std::string WithTrailingSlash(const std::string& directory) {
    return directory.ends_with('/') ? directory : directory + '/';
}

// The mount table is read once per scan: the pseudo file systems are told by their devices,
// which a listed item carries, so no path has to be resolved while walking.
void BeginWalk(SideScan& scan, const std::string& root) {
    scan.walk = {};
    platform::FindData status;
    if (platform::GetFileData(root, status)) {
        scan.walk.path.push_back({status.device, status.inode});
    }
    for (const platform::MountInfo& mount : platform::ReadMountTable()) {
        if (mount.pseudo) {
            scan.walk.pseudoDevices.push_back(makedev(mount.deviceMajor, mount.deviceMinor));
        }
    }
}

// A directory already on the path from the root would be walked for ever (a link back up);
// the kernel's own file systems (/proc, /sys, ...) hold no user files and may not end either.
bool ShouldEnter(const SideScan::Walk& walk, const platform::FindData& item) {
    const SideScan::DirectoryIdentity identity{item.device, item.inode};
    if (std::find(walk.path.begin(), walk.path.end(), identity) != walk.path.end()) {
        return false;
    }
    const std::uint64_t listedDevice = walk.path.empty() ? 0 : walk.path.back().device;
    const auto& pseudo = walk.pseudoDevices;
    return item.device == listedDevice ||
           std::find(pseudo.begin(), pseudo.end(), item.device) == pseudo.end();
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

void CountProcessed(const SideScan& scan) {
    const long processed = ++scan.context.processedCount;
    const int interval = scan.options.showProgressInterval;
    if (interval <= 0 || processed % interval != 0 || scan.context.progress == nullptr) {
        return;
    }
    // Shown as the 32-bit count it has always been.
    const long shown = static_cast<std::int32_t>(processed);
    scan.context.progress->SetText(engine::ProgressLine::Second,
                                   Format(CKesDiskOps::kProcessedFormat, shown));
}

enum class PromptOutcome { ListAgain, Stop, PassOver };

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

struct ListingEnd {
    ScanResult result = ScanResult::Continue;
    platform::ErrorCode error = platform::error::NoMoreFiles;
};

ListingEnd ListItems(const CKesDiskOps& ops, SideScan& scan, const std::string& directory,
                     platform::FindHandle& listing, platform::FindData& item,
                     std::uint32_t attributeMask, bool recurse, int depth) {
    for (;;) {
        if (scan.context.cancelEvent.IsSignaled()) {
            return {ScanResult::Stop};
        }
        const ScanResult result =
            ops.AddFoundEntry(scan, directory, item, attributeMask, recurse, depth);
        CountProcessed(scan);
        if (result == ScanResult::Stop) {
            return {ScanResult::Stop};
        }
        if (!platform::FindNextFile(listing, item)) {
            return {ScanResult::Continue, platform::LastError()};
        }
    }
}

// ---- the comparison ----

// Only two regular files are ever opened: a FIFO, socket or device could block the open or
// the read for ever. A dangling link carries ReparsePoint alone and is not regular either.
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
    if (options.checkIgnoreFatNtfs2Sec && IsOneSideFat(options) &&
        difference < CKesDiskOps::kFatTolerance) {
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

platform::FileHandle OpenForCompare(const FileEntry& entry, const CompareOptions& options,
                                    int reportLine) {
    const std::string path(entry.path());
    platform::FileHandle file = platform::OpenFileForRead(path);
    if (!file) {
        ReportEvent(SeverityWarning, static_cast<std::int32_t>(platform::LastError()),
                    options.mainWindow, Format(CKesDiskOps::kUnableToOpenFormat, path.c_str()),
                    kModule, reportLine);
    }
    return file;
}

// Fills the block unless the file ends first: a file system may hand out less than asked.
bool ReadBlock(platform::FileHandle& file, char* buffer, std::size_t size, std::size_t& count) {
    count = 0;
    while (count < size) {
        std::size_t got = 0;
        if (!platform::ReadFile(file, buffer + count, size - count, &got)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        count += got;
    }
    return true;
}

bool ReadBlockOrReport(platform::FileHandle& file, const FileEntry& entry, char* buffer,
                       std::size_t size, std::size_t& count, const CompareOptions& options,
                       int reportLine) {
    if (ReadBlock(file, buffer, size, count)) {
        return true;
    }
    ReportEvent(SeverityWarning, static_cast<std::int32_t>(platform::LastError()),
                options.mainWindow, entry.path(), kModule, reportLine);
    return false;
}

// One extra last byte of Ctrl-Z on the longer side, the rest equal.
bool EqualButTrailingCtrlZ(const char* left, std::size_t countLeft, const char* right,
                           std::size_t countRight) {
    if (countLeft == countRight + 1) {
        return static_cast<unsigned char>(left[countRight]) == kCtrlZ &&
               std::memcmp(left, right, countRight) == 0;
    }
    if (countRight == countLeft + 1) {
        return static_cast<unsigned char>(right[countLeft]) == kCtrlZ &&
               std::memcmp(left, right, countLeft) == 0;
    }
    return false;
}

// One fwrite, so that the lines of two comparing threads never interleave.
void WriteMismatchLine(std::size_t countLeft, const FileEntry& left, std::size_t countRight,
                       const FileEntry& right) {
    const std::string line = Format(CKesDiskOps::kBlockMismatchFormat, static_cast<int>(countLeft),
                                    std::string(left.path()).c_str(), static_cast<int>(countRight),
                                    std::string(right.path()).c_str());
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// The list-filling thread compares pair after pair; its two blocks are kept between pairs.
struct CompareBuffers {
    std::vector<char> left;
    std::vector<char> right;
};

CompareBuffers& BuffersOfThread(std::size_t blockSize) {
    thread_local CompareBuffers buffers;
    if (buffers.left.size() < blockSize) {
        buffers.left.resize(blockSize);
        buffers.right.resize(blockSize);
    }
    return buffers;
}

} // namespace

// ---- scanning ----

ScanResult CKesDiskOps::ScanDirectory(SideScan& scan, const std::string& directory,
                                      std::uint32_t attributeMask, bool recurse, int depth) const {
    const std::string folder = WithTrailingSlash(directory);
    const std::string pattern = folder + "*.*";
    if (depth == 0) {
        BeginWalk(scan, folder);
    }
    int failedListings = 0;
    bool reported = false;
    for (;;) {
        platform::FindData item;
        platform::FindHandle listing = platform::FindFirstFile(pattern, item);
        if (!listing) {
            const platform::ErrorCode code = platform::LastError();
            if (code == platform::error::NoMoreFiles) {
                return ScanResult::Continue;
            }
            switch (AskAboutListingFailure(scan.context, code, pattern)) {
            case PromptOutcome::ListAgain:
                continue;
            case PromptOutcome::Stop:
                return ScanResult::Stop;
            case PromptOutcome::PassOver:
                return ScanResult::Continue;
            }
        }
        const ListingEnd end =
            ListItems(*this, scan, folder, listing, item, attributeMask, recurse, depth);
        (void)platform::FindClose(listing); // fails only for a listing that is not open
        if (end.result == ScanResult::Stop || end.error == platform::error::NoMoreFiles) {
            return end.result;
        }
        // A medium taken out (NotReady) or a failed read of the directory: list it again from
        // its start. The set keeps what was found and ignores it when it comes again.
        if (end.error != platform::error::NotReady && !reported) {
            ReportEvent(SeverityError, static_cast<std::int32_t>(end.error),
                        scan.context.mainWindow, "", kModule, kLineEnumerationError);
            reported = true;
        }
        if (++failedListings >= kListingAttempts) {
            std::fprintf(stderr, "Gave up listing %s after %d attempts\n", folder.c_str(),
                         failedListings);
            return ScanResult::Continue;
        }
    }
}

ScanResult CKesDiskOps::AddFoundEntry(SideScan& scan, const std::string& directory,
                                      const platform::FindData& item, std::uint32_t attributeMask,
                                      bool recurse, int depth) const {
    if (item.name == "." || item.name == "..") {
        return ScanResult::Continue;
    }
    const bool isDirectory = (item.attributes & platform::attr::Directory) != 0;
    if (!IsTaken(scan.options, item.name, isDirectory)) {
        return ScanResult::Continue;
    }
    const std::string path = directory + item.name;
    const std::uint32_t attributes =
        item.attributes | (scan.walk.belowLink ? engine::kBelowLinkAttribute : 0);
    const FileEntry entry(path, static_cast<std::uint16_t>(directory.size()), item.size, attributes,
                          TimeOf(item, scan.options.useDateTimeType));
    // Counted only when added, so that a directory listed again counts nothing twice.
    if (scan.entries.Insert(entry) && !isDirectory) {
        scan.counters.files.fetch_add(1, std::memory_order_relaxed);
        scan.counters.bytes.fetch_add(item.size, std::memory_order_relaxed);
        if (scan.context.statsWindow) {
            // A statistics window that is gone has nothing to repaint.
            (void)platform::InvalidateWindow(scan.context.statsWindow);
        }
    }
    const bool isLink = (item.attributes & platform::attr::ReparsePoint) != 0;
    if (!isDirectory || !recurse || !ShouldEnter(scan.walk, item) ||
        (isLink && !scan.options.followLinkedFolders)) {
        return ScanResult::Continue;
    }
    const bool wasBelowLink = scan.walk.belowLink;
    scan.walk.belowLink = wasBelowLink || isLink;
    scan.walk.path.push_back({item.device, item.inode});
    const ScanResult result = ScanDirectory(scan, path + '/', attributeMask, recurse, depth + 1);
    scan.walk.path.pop_back();
    scan.walk.belowLink = wasBelowLink;
    return result;
}

// ---- comparison ----

std::uint32_t CKesDiskOps::CompareEntries(const FileEntry& left, const FileEntry& right,
                                          const CompareOptions& options) const {
    if (left.name() == ".." || right.name() == "..") {
        return engine::CmpParentLink;
    }
    if (left.isBlank() || right.isBlank()) {
        return engine::CmpUnique;
    }
    std::uint32_t flags = 0;
    const bool isDirectory = left.isDirectory(); // the pair's type is the left entry's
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
    if (options.checkByteByByte && (flags & (engine::CmpLarger | engine::CmpSmaller)) == 0 &&
        !isDirectory && options.filterMode != engine::kFilterModeUnique && !snapshotSide) {
        flags |= CompareContents(left, right, options);
    }
    return flags;
}

std::uint32_t CKesDiskOps::CompareContents(const FileEntry& left, const FileEntry& right,
                                           const CompareOptions& options) const {
    if (!IsRegularFile(left) || !IsRegularFile(right)) {
        return 0;
    }
    const std::size_t blockSize =
        static_cast<std::size_t>(std::min(std::max(left.size, right.size), kCompareBlockLimit));
    if (blockSize == 0) {
        return 0;
    }
    platform::FileHandle leftFile = OpenForCompare(left, options, kLineOpenLeft);
    platform::FileHandle rightFile = OpenForCompare(right, options, kLineOpenRight);
    if (!leftFile || !rightFile) {
        return 0;
    }
    CompareBuffers& buffers = BuffersOfThread(blockSize);
    char* const leftBlock = buffers.left.data();
    char* const rightBlock = buffers.right.data();
    std::uint32_t result = 0;
    std::size_t countLeft = 0;
    do {
        std::size_t countRight = 0;
        if (!ReadBlockOrReport(leftFile, left, leftBlock, blockSize, countLeft, options,
                               kLineReadLeft) ||
            !ReadBlockOrReport(rightFile, right, rightBlock, blockSize, countRight, options,
                               kLineReadRight)) {
            return engine::CmpBytes;
        }
        if (countLeft == countRight && std::memcmp(leftBlock, rightBlock, countLeft) == 0) {
            continue;
        }
        if (options.checkIgnoreCtrlZ &&
            EqualButTrailingCtrlZ(leftBlock, countLeft, rightBlock, countRight)) {
            return 0;
        }
        result = engine::CmpBytes;
        WriteMismatchLine(countLeft, left, countRight, right);
    } while (result == 0 && countLeft == blockSize);
    return result;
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
