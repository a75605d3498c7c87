#pragma once
// How the program's memory goes back to the system, and memory for large pictures.
#include <cstddef>

namespace platform {

// Blocks of 128 kB and more are mapped for themselves and unmapped when freed. The C library
// otherwise raises that threshold each time such a block is freed, and from then on serves the
// large buffers a paint allocates and frees every frame (Qt's clip spans) from the heap, which
// fragments and grows for as long as the program runs. Main thread, at start, before other
// threads run.
void ReturnLargeBlocksToTheSystem();

// Memory for a picture of Bytes that is drawn into and copied a few lines at a time, all over:
// from 2 MB on, in huge pages where the system gives them, so that each line reached does not
// also miss the processor's address cache (a 1920-pixel line is two 4 kB pages). nullptr when
// there is no memory. Any thread; free with FreeLargePicture.
void* AllocateLargePicture(std::size_t Bytes);
void FreeLargePicture(void* Block);

} // namespace platform
