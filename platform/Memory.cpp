#include "platform/Memory.h"

#include <malloc.h>

namespace platform {
namespace {
// Set explicitly, the bound stays where it is. From 4 MiB up: the walkers' runs, the sets'
// vectors and the settling's scratch. A bar of 128 KiB (the names' chunks too) kept no less
// and cost the scripted run a tenth more time in mapping and faulting middling blocks; the
// chunks' freed pages go back by the trim after a refresh instead.
constexpr int kLargeBlockBytes = 4 * 1024 * 1024;
} // namespace

void KeepLargeBlocksOutOfTheHeap() {
    (void)::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

void ReturnFreedMemory() {
    (void)::malloc_trim(0);
}

} // namespace platform
