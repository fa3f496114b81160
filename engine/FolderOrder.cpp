#include "engine/FolderOrder.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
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

// A folder of the tree, 32 bytes: at a million entries a side there are tens of thousands,
// and the tree lives while the set is put together, beside the set's entries and their order.
struct Folder {
    static constexpr std::uint32_t NotMerged = UINT32_MAX;
    // The folder's one listing. For a folder listed more than once, the entries of every
    // listing are gathered instead (`merged`, an index into the tree's gathered lists), which
    // then still need their order. Most folders are listed once: they cost no pointer an entry.
    std::span<FileEntry> listing;
    std::uint32_t merged = NotMerged;
    // The subfolders that hold entries: a range of the tree's children, in order.
    std::uint32_t firstChild = 0;
    std::uint32_t childCount = 0;
};

// A subfolder that holds entries: its folded name and '/', its folder and its parent's.
struct Child {
    std::string_view key;
    std::uint32_t folder;
    std::uint32_t parent;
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
        folders_.reserve(listings.size());
        index_.reserve(listings.size());
        for (const std::span<FileEntry> listing : listings) {
            if (listing.empty()) {
                continue;
            }
            const std::string_view text = listing.front().directoryPart();
            if (text.empty() || folders_.size() >= Folder::NotMerged) {
                return false;
            }
            const auto [at, added] =
                index_.try_emplace(text, static_cast<std::uint32_t>(folders_.size()));
            if (added) {
                folders_.push_back({listing});
                continue;
            }
            Folder& folder = folders_[at->second];
            if (folder.merged == Folder::NotMerged) {
                folder.merged = static_cast<std::uint32_t>(merged_.size());
                std::vector<FileEntry*>& entries = merged_.emplace_back();
                for (FileEntry& entry : folder.listing) {
                    entries.push_back(&entry);
                }
            }
            for (FileEntry& entry : listing) {
                merged_[folder.merged].push_back(&entry);
            }
        }
        return Link();
    }

    // Calls kept(entry) for each entry in the order and duplicate(entry) for each one equal
    // to the one before it.
    template <typename Kept, typename Duplicate> void Emit(Kept kept, Duplicate duplicate) {
        if (folders_.empty()) {
            return;
        }
        struct Frame {
            std::uint32_t folder;
            std::size_t entry = 0;
            std::uint32_t child = 0;
            FileEntry* last = nullptr;
        };
        std::vector<Frame> stack{{top_}};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const Folder& folder = folders_[frame.folder];
            const bool entriesLeft = frame.entry < SizeOf(folder);
            const bool childrenLeft = frame.child < folder.childCount;
            if (!entriesLeft && !childrenLeft) {
                stack.pop_back();
                continue;
            }
            const Child* child =
                childrenLeft ? &children_[folder.firstChild + frame.child] : nullptr;
            if (child != nullptr &&
                (!entriesLeft || EntryAfterChild(*EntryOf(folder, frame.entry), child->key))) {
                ++frame.child;
                stack.push_back({child->folder});
                continue;
            }
            FileEntry* entry = EntryOf(folder, frame.entry++);
            if (frame.last != nullptr && CompareInFolder(*frame.last, *entry, mode_) == 0) {
                duplicate(entry);
            } else {
                kept(entry);
                frame.last = entry;
            }
        }
    }

private:
    std::size_t SizeOf(const Folder& folder) const {
        return folder.merged == Folder::NotMerged ? folder.listing.size()
                                                  : merged_[folder.merged].size();
    }
    FileEntry* EntryOf(const Folder& folder, std::size_t i) const {
        return folder.merged == Folder::NotMerged ? &folder.listing[i] : merged_[folder.merged][i];
    }

    // Finds each folder's parent and puts every folder's entries and subfolders in order.
    bool Link() {
        std::size_t tops = 0;
        children_.reserve(folders_.size());
        for (std::uint32_t i = 0; i < folders_.size(); ++i) {
            Folder& folder = folders_[i];
            if (folder.merged != Folder::NotMerged) {
                std::vector<FileEntry*>& entries = merged_[folder.merged];
                std::stable_sort(entries.begin(), entries.end(),
                                 [this](const FileEntry* a, const FileEntry* b) {
                                     return CompareInFolder(*a, *b, mode_) < 0;
                                 });
            }
            const FileEntry& first = folder.listing.front();
            const auto parent = index_.find(ParentOf(first.directoryPart()));
            if (parent == index_.end()) {
                top_ = i;
                ++tops;
                continue;
            }
            const std::string_view folded = first.foldedDirectory();
            const std::string_view parentFolded =
                folders_[parent->second].listing.front().foldedDirectory();
            if (!folded.starts_with(parentFolded)) {
                return false;
            }
            children_.push_back({folded.substr(parentFolded.size()), i, parent->second});
        }
        if (tops > 1) {
            return false;
        }
        std::sort(children_.begin(), children_.end(), [](const Child& a, const Child& b) {
            return a.parent != b.parent ? a.parent < b.parent : a.key < b.key;
        });
        for (std::uint32_t i = 0; i < children_.size(); ++i) {
            Folder& parent = folders_[children_[i].parent];
            if (parent.childCount == 0) {
                parent.firstChild = i;
            } else if (children_[i - 1].key == children_[i].key) {
                // Two subfolders equal without regard to case: their entries interleave.
                return false;
            }
            ++parent.childCount;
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
    std::vector<std::vector<FileEntry*>> merged_;
    std::vector<Child> children_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::uint32_t top_ = 0;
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
    tree.Emit([&order](FileEntry* entry) { order.push_back(entry); },
              [&duplicates](FileEntry* entry) { duplicates.push_back(entry); });
    return true;
}

bool OrderByFolders(const std::vector<std::span<FileEntry>>& listings, SortMode mode,
                    const FileEntry* base, std::vector<std::uint32_t>& order,
                    std::vector<std::uint32_t>& duplicates) {
    order.clear();
    duplicates.clear();
    FolderTree tree(mode);
    if (!OrdersByFolder(mode) || !tree.Gather(listings)) {
        return false;
    }
    const auto place = [base](const FileEntry* entry) {
        return static_cast<std::uint32_t>(entry - base);
    };
    tree.Emit([&](FileEntry* entry) { order.push_back(place(entry)); },
              [&](FileEntry* entry) { duplicates.push_back(place(entry)); });
    return true;
}

} // namespace engine
