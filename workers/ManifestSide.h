#pragma once
// What a side compared with a sha256sum manifest keeps: a manifest lists files alone, and never
// itself, so against it a side's folders that hold no file and the manifest file would only
// ever show as one-sided. The window's refresh and the batch compare both cut the other side
// down with this.
//
// Error contract: nothing fails; a manifest file whose status cannot be read is not looked
// for. Threads: the caller owns `set` (no list shows its entries while it is cut down).

#include "engine/EntrySet.h"

#include <cstddef>
#include <string>

namespace workers {

// Leaves out of `set` (whose entries' paths have `rootLength` bytes of root) `manifestFile`,
// when the set holds that very file (same device and inode), and every folder that holds no
// file left in. The set is rebuilt only when something goes.
void AdaptForManifest(engine::EntrySet& set, std::size_t rootLength,
                      const std::string& manifestFile);

} // namespace workers
