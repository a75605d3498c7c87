#pragma once
// How the program's heap treats large blocks, set once at start.

namespace platform {

// Large blocks (window images, scan buffers) are given back to the system when freed. Without
// this, the C library learns from the first large block freed to keep later ones of that size
// inside the heap, where blocks of changing sizes leave holes that the heap never gives back:
// a program that repaints for hours then grows although it holds no more memory than before.
// Call first in main, before any thread starts.
void KeepLargeBlocksOutOfTheHeap();

} // namespace platform
