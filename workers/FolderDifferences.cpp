#include "workers/FolderDifferences.h"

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
    // From the nearest folder up, as long as it lies below the root: once one is known,
    // every folder above it is too.
    const std::string_view directory = entry.directoryPart();
    for (std::size_t slash = directory.size(); slash > roots_[side];) {
        const std::string_view folder = directory.substr(0, slash - 1);
        if (!folders_[side].insert(folder).second) {
            return;
        }
        slash = folder.rfind('/');
        if (slash == std::string_view::npos) {
            return;
        }
        ++slash; // just past the '/' that ends the next folder up
    }
}

bool FolderDifferences::Holds(const engine::FileEntry& folder, int side) const {
    if (folder.isBlank() || !folder.isDirectory() || folders_[side].empty()) {
        return false;
    }
    path_.assign(folder.directoryPart()).append(folder.name());
    return folders_[side].count(path_) != 0;
}

bool FolderDifferences::HoldsDifference(const engine::FileEntry& left,
                                        const engine::FileEntry& right) const {
    return Holds(left, 0) || Holds(right, 1);
}

} // namespace workers
