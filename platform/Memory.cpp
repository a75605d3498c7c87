#include "platform/Memory.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

void ReturnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // Setting the threshold at all is what keeps the C library from moving it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void* AllocateLargePicture(std::size_t Bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge = std::size_t{2} << 20;
    if (Bytes >= huge) {
        const std::size_t rounded = (Bytes + huge - 1) / huge * huge;
        void* block = nullptr;
        if (posix_memalign(&block, huge, rounded) != 0)
            return nullptr;
        // Only advice: where huge pages are off, the picture simply has small ones.
        madvise(block, rounded, MADV_HUGEPAGE);
        return block;
    }
#endif
    return std::malloc(Bytes == 0 ? 1 : Bytes);
}

void FreeLargePicture(void* Block)
{
    std::free(Block);
}

} // namespace platform
