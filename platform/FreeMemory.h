#pragma once
// Gives memory that the program freed back to the system.

namespace platform {

// The C library keeps freed blocks inside its heap for reuse, and gives pages back only from
// the heap's end; one live block there pins everything below it. Hours of repainting (images
// and buffers of changing sizes) so leave the resident size growing although the program holds
// no more than before. This hands the free pages back wherever they lie. Any thread; it takes
// a few milliseconds, so call it now and then (once a minute), not per frame.
void ReturnFreeMemory();

} // namespace platform
