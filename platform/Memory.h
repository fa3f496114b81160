#pragma once
// The process's heap as a whole.

namespace platform {

// Called first thing in main. Large blocks (the sets' vectors, the walkers' runs, the
// settling's scratch) get pages of their own from the system, which go back to it when the block is
// freed. By default the allocator raises that bound each time such a block is freed, and
// then keeps the next ones in its arenas: a refresh frees the sets it replaced on another
// thread than the ones that made them, so their pages stayed with arenas that the next scan
// did not use, and each refresh added to the resident set.
void KeepLargeBlocksOutOfTheHeap();

// Gives the pages of freed memory back to the system, in every allocator arena. Takes the
// arenas' locks in turn: call it off the threads that are waited for.
void ReturnFreedMemory();

} // namespace platform
