#include "platform/HeapTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void KeepLargeBlocksOutOfTheHeap()
{
#if defined(__GLIBC__)
    // A fixed threshold also turns off the library's own raising of it.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    // Other C libraries already map large blocks on their own and give them back when freed.
}

} // namespace platform
