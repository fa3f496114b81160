#include "engine/FolderOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace engine {
namespace {

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// A file's files-first key within its folder is a blank, then its name; a directory's is its
// name, which puts the files of a folder before its subfolders.
std::string_view LeadOf(const FileEntry& entry, SortMode mode) {
    return mode == SortMode::FilesFirst && !entry.isDirectory() ? std::string_view(" ")
                                                                : std::string_view();
}

// Compares the concatenation lead + name with `key`, as memcmp would.
int CompareKey(std::string_view lead, std::string_view name, std::string_view key) {
    const std::size_t n = std::min(lead.size(), key.size());
    if (n != 0) {
        if (const int c = std::memcmp(lead.data(), key.data(), n); c != 0) {
            return Sign(c);
        }
    }
    if (lead.size() > key.size()) {
        return 1;
    }
    return Sign(name.compare(key.substr(lead.size())));
}

int ComparePrimaryInFolder(const FileEntry& a, const FileEntry& b, SortMode mode) {
    const std::string_view leadA = LeadOf(a, mode);
    const std::string_view leadB = LeadOf(b, mode);
    if (leadA.size() == leadB.size()) {
        return Sign(a.foldedName().compare(b.foldedName()));
    }
    // A file against a directory: the file's leading blank meets the directory's name.
    return leadA.empty() ? -CompareKey(leadB, b.foldedName(), a.foldedName())
                         : CompareKey(leadA, a.foldedName(), b.foldedName());
}

struct Folder {
    std::string_view text;   // the directory part, ending with '/'
    std::string_view folded; // its folded form
    // The folder's one listing; for a folder listed more than once its entries of every
    // listing are gathered instead (`merged`), which then still need their order. Most
    // folders are listed once: they cost no pointer an entry.
    std::span<FileEntry> listing;
    std::vector<FileEntry*> entries;
    bool merged = false;
    std::size_t size() const { return merged ? entries.size() : listing.size(); }
    FileEntry* at(std::size_t i) const { return merged ? entries[i] : &listing[i]; }
    // The subfolders that hold entries: each one's folded name and '/', and its folder.
    std::vector<std::pair<std::string_view, std::size_t>> children;
};

// The directory part that holds `folder` ("/a/b/" for "/a/b/c/"), empty for a top folder.
std::string_view ParentOf(std::string_view folder) {
    if (folder.size() < 2) {
        return {};
    }
    const std::size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash + 1);
}

class FolderTree {
public:
    explicit FolderTree(SortMode mode) : mode_(mode) {}

    bool Gather(const std::vector<std::span<FileEntry>>& listings) {
        for (const std::span<FileEntry> listing : listings) {
            if (listing.empty()) {
                continue;
            }
            const std::string_view text = listing.front().directoryPart();
            if (text.empty()) {
                return false;
            }
            const auto [at, added] = index_.try_emplace(text, folders_.size());
            if (added) {
                folders_.push_back(
                    {text, listing.front().foldedDirectory(), listing, {}, false, {}});
                continue;
            }
            Folder& folder = folders_[at->second];
            if (!folder.merged) {
                for (FileEntry& entry : folder.listing) {
                    folder.entries.push_back(&entry);
                }
                folder.merged = true;
            }
            for (FileEntry& entry : listing) {
                folder.entries.push_back(&entry);
            }
        }
        return Link();
    }

    void Emit(std::vector<FileEntry*>& order, std::vector<FileEntry*>& duplicates) {
        if (folders_.empty()) {
            return;
        }
        struct Frame {
            std::size_t folder;
            std::size_t entry = 0;
            std::size_t child = 0;
            FileEntry* last = nullptr;
        };
        std::vector<Frame> stack{{top_}};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const Folder& folder = folders_[frame.folder];
            const bool entriesLeft = frame.entry < folder.size();
            const bool childrenLeft = frame.child < folder.children.size();
            if (!entriesLeft && !childrenLeft) {
                stack.pop_back();
                continue;
            }
            if (childrenLeft &&
                (!entriesLeft ||
                 EntryAfterChild(*folder.at(frame.entry), folder.children[frame.child].first))) {
                const std::size_t child = folder.children[frame.child++].second;
                stack.push_back({child});
                continue;
            }
            FileEntry* entry = folder.at(frame.entry++);
            if (frame.last != nullptr && CompareInFolder(*frame.last, *entry, mode_) == 0) {
                duplicates.push_back(entry);
            } else {
                order.push_back(entry);
                frame.last = entry;
            }
        }
    }

private:
    // Finds each folder's parent and puts every folder's entries and subfolders in order.
    bool Link() {
        std::size_t tops = 0;
        for (std::size_t i = 0; i < folders_.size(); ++i) {
            Folder& folder = folders_[i];
            if (folder.merged) {
                std::stable_sort(folder.entries.begin(), folder.entries.end(),
                                 [this](const FileEntry* a, const FileEntry* b) {
                                     return CompareInFolder(*a, *b, mode_) < 0;
                                 });
            }
            const auto parent = index_.find(ParentOf(folder.text));
            if (parent == index_.end()) {
                top_ = i;
                ++tops;
                continue;
            }
            const std::string_view parentFolded = folders_[parent->second].folded;
            if (!folder.folded.starts_with(parentFolded)) {
                return false;
            }
            folders_[parent->second].children.emplace_back(
                folder.folded.substr(parentFolded.size()), i);
        }
        if (tops > 1) {
            return false;
        }
        for (Folder& folder : folders_) {
            auto& children = folder.children;
            std::sort(children.begin(), children.end());
            // Two subfolders equal without regard to case: their entries interleave.
            const auto twin =
                std::adjacent_find(children.begin(), children.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; });
            if (twin != children.end()) {
                return false;
            }
        }
        return true;
    }

    // Whether the entry sorts after the subtree of the subfolder whose key (its folded name
    // and '/') is `childKey`. Never equal: a name holds no '/'.
    bool EntryAfterChild(const FileEntry& entry, std::string_view childKey) const {
        return CompareKey(LeadOf(entry, mode_), entry.foldedName(), childKey) > 0;
    }

    SortMode mode_;
    std::vector<Folder> folders_;
    std::unordered_map<std::string_view, std::size_t> index_;
    std::size_t top_ = 0;
};

} // namespace

bool OrdersByFolder(SortMode mode) {
    return mode == SortMode::FullPath || mode == SortMode::FilesFirst;
}

int CompareInFolder(const FileEntry& a, const FileEntry& b, SortMode mode) {
    if (mode == SortMode::FilesFirst) {
        if (const int c = ComparePrimaryInFolder(a, b, mode); c != 0) {
            return c;
        }
    }
    if (const int c = a.foldedName().compare(b.foldedName()); c != 0) {
        return Sign(c);
    }
    return Sign(a.name().compare(b.name()));
}

bool OrderByFolders(const std::vector<std::span<FileEntry>>& listings, SortMode mode,
                    std::vector<FileEntry*>& order, std::vector<FileEntry*>& duplicates) {
    order.clear();
    duplicates.clear();
    FolderTree tree(mode);
    if (!OrdersByFolder(mode) || !tree.Gather(listings)) {
        return false;
    }
    tree.Emit(order, duplicates);
    return true;
}

} // namespace engine
