#pragma once
// The order of a set put together folder by folder, for the orders whose key is the path (the
// full path, files first): an entry's place among the entries of its own folder needs only
// their names, and a subfolder's whole subtree falls between its folder's entries where its
// name followed by '/' would. So a walk that sorts each listing by name gives the whole
// order by a walk over the folder tree, with no comparison of entries of two folders.
//
// Error contract: nothing fails except memory allocation; OrderByFolders returns false where
// the entries do not form one tree it can order alone (two subfolders whose names are equal
// without regard to case or normalisation, an entry without a folder, more than one top
// folder), and the caller sorts them as a whole. Threads: any; the entries are only read.

#include "engine/EntrySet.h"
#include "engine/FileEntry.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// The orders that OrderByFolders can put together.
bool OrdersByFolder(SortMode mode);

// CompareInOrder for two entries of one folder (equal directory parts), ascending.
int CompareInFolder(const FileEntry& a, const FileEntry& b, SortMode mode);

// Orders the entries of `listings` ascending: each listing is the entries of one folder
// sorted by CompareInFolder, and one folder may come in several listings (a folder listed
// again), the earlier first. Of entries that CompareInOrder finds equal the first is put in
// `order` and the rest in `duplicates`. False, with both left empty, where the listings do
// not form one tree (see above).
bool OrderByFolders(const std::vector<std::span<FileEntry>>& listings, SortMode mode,
                    std::vector<FileEntry*>& order, std::vector<FileEntry*>& duplicates);
// The same for listings that all lie in one array from `base` (fewer than 2^32 entries), the
// entries given by their places in it: half the memory of pointers.
bool OrderByFolders(const std::vector<std::span<FileEntry>>& listings, SortMode mode,
                    const FileEntry* base, std::vector<std::uint32_t>& order,
                    std::vector<std::uint32_t>& duplicates);

} // namespace engine
