/*
 * Loads a checksum manifest as one side's entries, much as if its folder had been scanned.
 * LoadManifest reads the file whole and hands the bytes to LoadManifestFrom, where the line reader
 * calls ManifestSide::Take for each entry. Take inserts the file and the folders above it, or
 * returns false to stop and remembers why; the reader's verdict and those flags together then give
 * the status. The root has to end in '/', as ManifestFolder returns it, because paths are simply
 * appended to it.
 */
#include "snapshot/ManifestLoad.h"

#include "engine/FileEntry.h"
#include "engine/ProgressSink.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "snapshot/ManifestFormat.h"

#include <filesystem>
#include <unordered_set>

namespace snapshot {
namespace {

// More than the longest first line of a manifest: a hash, its separator and a path.
constexpr std::size_t kFirstLineLimit = engine::ContentHash::kHexDigits + 2 + 4 * kPathLimit + 2;

bool Cancelled(const LoadOptions& options) {
    return options.context != nullptr && options.context->cancelEvent.IsSignaled();
}

void CountProcessed(const LoadOptions& options) {
    if (options.context != nullptr) {
        ++options.context->processedCount;
    }
}

// The limit is tested before each block, not within it, so `bytes` can end up longer than `limit`.
// A file cut off there also gives true.
bool ReadAll(const std::string& path, std::string& bytes, std::size_t limit) {
    platform::FileHandle file = platform::OpenFileForRead(path);
    if (!file) {
        return false;
    }
    bytes.clear();
    char block[65536];
    while (bytes.size() < limit) {
        std::size_t got = 0;
        if (!platform::ReadFile(file, block, sizeof block, &got)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.append(block, got);
    }
    return true;
}

// The entries of one manifest, with the folders above each file made once.
class ManifestSide {
public:
    ManifestSide(const std::string& root, engine::EntrySet& set, engine::SideCounters& counters,
                 const LoadOptions& options)
        : root_(root), set_(set), counters_(counters), options_(options) {}

    bool Take(const ManifestEntry& entry) {
        if (Cancelled(options_)) {
            cancelled_ = true;
            return false;
        }
        const bool nested = entry.path.find('/') != std::string_view::npos;
        if (nested && !options_.includeSubdirs) {
            return true; // as a scan without subfolders: the root's own files alone
        }
        // A full path of exactly kPathLimit bytes still passes.
        if (root_.size() + entry.path.size() > kPathLimit) {
            tooLong_ = true;
            return false;
        }
        path_ = root_;
        path_.append(entry.path);
        AddFolders();
        // The root's own '/' guarantees a match: "/data/a/b.txt" has its last slash at 7, so the
        // name starts at 8.
        const std::size_t slash = path_.rfind('/');
        // A manifest line holds just a hash and a name, so the other numbers are zero.
        set_.Insert(engine::FileEntry(path_, static_cast<std::uint16_t>(slash + 1), 0,
                                      platform::attr::Archive, 0, entry.hash));
        counters_.files += 1;
        CountProcessed(options_);
        return true;
    }

    bool cancelled() const { return cancelled_; }
    bool tooLong() const { return tooLong_; }

private:
    // Every folder between the root and the file, as a scan would have listed it.
    void AddFolders() {
        // The search starts behind the root, so neither it nor its parents are added: with root
        // "/data/", "/data/a/b/c.txt" gives "/data/a", then "/data/a/b".
        for (std::size_t slash = path_.find('/', root_.size()); slash != std::string::npos;
             slash = path_.find('/', slash + 1)) {
            std::string folder = path_.substr(0, slash);
            if (!folders_.insert(folder).second) {
                continue;
            }
            const std::size_t parent = folder.rfind('/');
            set_.Insert(engine::FileEntry(folder, static_cast<std::uint16_t>(parent + 1), 0,
                                          platform::attr::Directory, 0));
        }
    }

    // These refer to the caller's objects, which must outlive the side.
    const std::string& root_;
    engine::EntrySet& set_;
    engine::SideCounters& counters_;
    const LoadOptions& options_;
    std::string path_;
    std::unordered_set<std::string> folders_;
    // The reader reports a mere stop for both refusals; these flags tell them apart.
    bool cancelled_ = false;
    bool tooLong_ = false;
};

} // namespace

bool IsManifestFile(const std::string& path) {
    std::string opening;
    if (!ReadAll(path, opening, kFirstLineLimit)) {
        return false;
    }
    const std::size_t end = opening.find('\n');
    // No line end within the limit means a first line too long for a manifest. A shorter file
    // without one is tested whole.
    if (end == std::string::npos && opening.size() >= kFirstLineLimit) {
        return false;
    }
    return LooksLikeManifest(std::string_view(opening).substr(0, end));
}

// Works on the text of the path, without resolving symbolic links: "/data/x/../list" gives
// "/data/". A file directly under "/" gives "/" without a second slash.
std::string ManifestFolder(const std::string& path) {
    std::error_code ignored;
    std::string folder =
        std::filesystem::absolute(path, ignored).lexically_normal().parent_path().string();
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    return folder;
}

bool LoadManifestFrom(std::string_view bytes, const std::string& root, engine::EntrySet& set,
                      engine::SideCounters& counters, const LoadOptions& options,
                      LoadResult& result) {
    result = LoadResult{};
    result.manifest = true;
    result.hashed = true;
    result.root = root;
    // Tested here as well as in Take, so that a manifest without lines is refused too.
    if (root.size() > kPathLimit) {
        result.status = ReadStatus::LongPath;
        return false;
    }
    ManifestSide side(root, set, counters, options);
    const ManifestResult read =
        ReadManifest(bytes, [&side](const ManifestEntry& entry) { return side.Take(entry); });
    if (!read.ok) {
        result.status = ReadStatus::BadEntry;
        result.manifestLine = read.badLine;
        return false;
    }
    // A stop by Take leaves `ok` true, so this needs its own test.
    if (side.tooLong()) {
        result.status = ReadStatus::LongPath;
        return false;
    }
    // Cancelling still returns true; the caller learns of it from `cancelled` or the status.
    // Entries taken before the stop remain in the set.
    result.cancelled = side.cancelled();
    result.status = result.cancelled ? ReadStatus::Stopped : ReadStatus::Ok;
    return true;
}

// The first entry is inserted only after the whole file is in memory, so a read error leaves the
// set and the counters as they were.
bool LoadManifest(const std::string& path, const std::string& root, engine::EntrySet& set,
                  engine::SideCounters& counters, const LoadOptions& options, LoadResult& result) {
    std::string bytes;
    if (!ReadAll(path, bytes, std::string::npos)) {
        result = LoadResult{};
        result.manifest = true;
        result.error = platform::LastError();
        result.status = ReadStatus::ReadFailed;
        return false;
    }
    return LoadManifestFrom(bytes, root, set, counters, options, result);
}

} // namespace snapshot
