#include "platform/Memory.h"

#include <malloc.h>

namespace platform {
namespace {
// The allocator's own starting bound; set explicitly, it stays where it is.
constexpr int kLargeBlockBytes = 128 * 1024;
} // namespace

void KeepLargeBlocksOutOfTheHeap() {
    (void)::mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
}

void ReturnFreedMemory() {
    (void)::malloc_trim(0);
}

} // namespace platform
