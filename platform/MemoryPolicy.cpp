#include "platform/MemoryPolicy.h"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace platform {

void ReturnLargeBlocksToTheSystem() {
#if defined(M_MMAP_THRESHOLD)
    // Setting the bar at all fixes it: glibc no longer moves it up as blocks are freed.
    (void)::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

} // namespace platform
