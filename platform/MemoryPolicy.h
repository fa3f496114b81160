#pragma once
// How the process's allocator hands back memory. A million entries a side are held in large
// blocks that live for one fill (the walkers' runs, the settling's scratch, the sets' vectors,
// the text chunks); by default the allocator raises its bar for mapping a block of its own
// each time such a block is freed, so that the later ones come from its heap, and the heap
// keeps what they leave behind. The whole process's peak then holds both.
//
// Error contract: nothing fails; where the allocator takes no such setting it stays as it is.
// Threads: first thing in main, before any other thread exists.

namespace platform {

// Maps every block from 4 MiB up on its own and never raises that bar, so that a large block
// freed goes back to the system at once. (A lower bar, 128 KiB, saved no more and cost the
// scripted run a tenth more time in the mapping and page faults of its middling blocks.)
void ReturnLargeBlocksToTheSystem();

} // namespace platform
