/*
 * Cuts a set of entries down to the files that stay and the folders above them. One pass over the
 * set collects every folder that has a staying file somewhere below it, a second copies the
 * entries to keep, and the set is emptied and refilled from the copies only when something was
 * left out. Both passes ask the same identity object about the manifest, so a folder that holds
 * nothing but the manifest goes together with it.
 */
#include "workers/ManifestSide.h"

#include "engine/FileEntry.h"
#include "platform/FileSystem.h"

#include <filesystem>
#include <unordered_set>
#include <utility>
#include <vector>

namespace workers {
namespace {

// The manifest file, to be told among a side's entries by its device and inode: the side may
// name it by another path (a link above it, a bind mount).
class ManifestIdentity {
public:
    explicit ManifestIdentity(const std::string& manifestFile)
        : name_(std::filesystem::path(manifestFile).filename().string()) {
        known_ = platform::GetFileData(manifestFile, data_);
    }

    bool Is(const engine::FileEntry& entry) const {
        // The cheap tests come first, so the status of an entry is read only when it is a file
        // bearing the manifest's own file name. A link to the same inode under another name is
        // therefore not matched.
        if (!known_ || entry.isDirectory() || entry.name() != name_) {
            return false;
        }
        platform::FindData status;
        return platform::GetFileData(entry.path(), status) && status.device == data_.device &&
               status.inode == data_.inode;
    }

private:
    std::string name_;
    platform::FindData data_;
    bool known_ = false;
};

// The folders above each file that stays, as relative paths ending with "/".
std::unordered_set<std::string> HoldingFolders(const engine::EntrySet& set, std::size_t rootLength,
                                               const ManifestIdentity& manifest) {
    std::unordered_set<std::string> holding;
    for (const engine::FileEntry& entry : set) {
        if (entry.isDirectory() || manifest.Is(entry)) {
            continue;
        }
        const std::string relative = entry.relativePath(rootLength);
        // Every prefix that ends at a slash is added: a/b/c.txt gives a/ and a/b/, while a file at
        // the root has no slash and gives nothing.
        for (std::size_t slash = relative.find('/'); slash != std::string::npos;
             slash = relative.find('/', slash + 1)) {
            holding.insert(relative.substr(0, slash + 1));
        }
    }
    return holding;
}

} // namespace

void AdaptForManifest(engine::EntrySet& set, std::size_t rootLength,
                      const std::string& manifestFile) {
    const ManifestIdentity manifest(manifestFile);
    const std::unordered_set<std::string> holding = HoldingFolders(set, rootLength, manifest);
    const auto kept = [&](const engine::FileEntry& entry) {
        // The collected folders end with a slash, so the entry's path gets one before the lookup.
        return entry.isDirectory() ? holding.count(entry.relativePath(rootLength) + '/') != 0
                                   : !manifest.Is(entry);
    };
    std::vector<engine::FileEntry> keptEntries;
    keptEntries.reserve(set.size());
    for (const engine::FileEntry& entry : set) {
        if (kept(entry)) {
            keptEntries.push_back(entry);
        }
    }
    // The copy can only leave entries out, so equal counts mean that all were kept and the set may
    // stay as it is.
    if (keptEntries.size() == set.size()) {
        return;
    }
    set.Clear(set.order());
    for (engine::FileEntry& entry : keptEntries) {
        set.Insert(std::move(entry));
    }
}

} // namespace workers
