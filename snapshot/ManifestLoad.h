#pragma once
// Loading a sha256sum manifest as a side: its files with their hashes, below a root (the
// manifest's folder unless the caller names another), and the folders that hold them. A
// manifest holds no sizes, times or attributes: its files have none, and the comparison
// compares their pairs by content alone (CompareOptions::leftIsManifest).
//
// Error contract: answers false when the manifest is refused (a line not of the form, an
// entry reaching outside its root, a path too long), with the line in result.manifestLine;
// entries inserted before stay in the set, and the caller empties the side again. Nothing
// throws but memory allocation. Threads: as LoadSnapshot.

#include "snapshot/SnapshotLoad.h"

#include <string>
#include <string_view>

namespace snapshot {

// Whether the file at `path` opens with a manifest line. Reads its first line only.
bool IsManifestFile(const std::string& path);

// The folder of the manifest at `path` (absolute or relative to the working folder), absolute
// and ending with "/": the root its paths are relative to.
std::string ManifestFolder(const std::string& path);

// Reads the manifest `bytes` into `set` (already emptied) as entries below `root` (absolute,
// ending with "/"). Files count into `counters` as a snapshot's do (with no bytes).
bool LoadManifestFrom(std::string_view bytes, const std::string& root, engine::EntrySet& set,
                      engine::SideCounters& counters, const LoadOptions& options,
                      LoadResult& result);

// LoadManifestFrom over the whole file at `path`.
bool LoadManifest(const std::string& path, const std::string& root, engine::EntrySet& set,
                  engine::SideCounters& counters, const LoadOptions& options, LoadResult& result);

} // namespace snapshot
