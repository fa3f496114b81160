#pragma once
// Which folders of a listing hold differences: a folder row gets the `inside` flag when any
// row of the Different view lies somewhere below it, as listed (after the masks). Each side
// is kept apart, by the exact bytes of its folder paths, so that a folder of one side never
// takes the flag for a difference in another folder that only pairs with it.
//
// Error contract: nothing fails except memory allocation. Threads: one at a time; the
// entries noted must outlive the object (it keeps views into their folder texts).

#include "engine/FileEntry.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace workers {

class FolderDifferences {
public:
    FolderDifferences(std::size_t leftRoot, std::size_t rightRoot) : roots_{leftRoot, rightRoot} {}

    // The pair is a row of the Different view: every folder above each of its entries holds a
    // difference.
    void NoteDifference(const engine::FileEntry& left, const engine::FileEntry& right);

    // Whether the row's folders (on either side) hold a noted difference below them.
    bool HoldsDifference(const engine::FileEntry& left, const engine::FileEntry& right) const;

private:
    void NoteFoldersAbove(const engine::FileEntry& entry, int side);
    bool Holds(const engine::FileEntry& folder, int side) const;

    std::size_t roots_[2];
    // The full paths of the folders below the root that hold a difference, without a final '/'.
    std::unordered_set<std::string_view> folders_[2];
    mutable std::string path_; // a folder's path, joined for a look-up
};

} // namespace workers
