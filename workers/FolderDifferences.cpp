#include "workers/FolderDifferences.h"

#include <string>

namespace workers {

void FolderDifferences::NoteDifference(const engine::FileEntry& left,
                                       const engine::FileEntry& right) {
    NoteFoldersAbove(left, 0);
    NoteFoldersAbove(right, 1);
}

void FolderDifferences::NoteFoldersAbove(const engine::FileEntry& entry, int side) {
    if (entry.isBlank()) {
        return;
    }
    const std::string_view folder = entry.directoryPart();
    if (folder.size() <= roots_[side]) {
        return; // in the root itself, which has no row
    }
    // From the nearest folder up: once one is known, every folder above it is too.
    const std::string_view relative = folder.substr(roots_[side]);
    for (std::size_t end = relative.size() - 1;; --end) {
        end = relative.rfind('/', end);
        if (end == std::string_view::npos ||
            !folders_[side].insert(relative.substr(0, end)).second || end == 0) {
            return;
        }
    }
}

bool FolderDifferences::Holds(const engine::FileEntry& folder, int side) const {
    if (folder.isBlank() || !folder.isDirectory() || folders_[side].empty()) {
        return false;
    }
    const std::string relative = folder.relativePath(roots_[side]);
    return folders_[side].count(relative) != 0;
}

bool FolderDifferences::HoldsDifference(const engine::FileEntry& left,
                                        const engine::FileEntry& right) const {
    return Holds(left, 0) || Holds(right, 1);
}

} // namespace workers
