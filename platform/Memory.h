#pragma once
// How the program's memory goes back to the system.

namespace platform {

// Blocks of 128 kB and more are mapped for themselves and unmapped when freed. The C library
// otherwise raises that threshold each time such a block is freed, and from then on serves the
// large buffers a paint allocates and frees every frame (Qt's clip spans) from the heap, which
// fragments and grows for as long as the program runs. Main thread, at start, before other
// threads run.
void ReturnLargeBlocksToTheSystem();

} // namespace platform
