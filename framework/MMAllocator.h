#pragma once
// The pool of buffer blocks that a device owns. Blocks go back to the system only in FreeAll,
// so reopening with an unchanged buffer size allocates nothing.
#include "platform/CriticalSection.h"

#include <cstddef>
#include <vector>

constexpr unsigned GMEM_ZEROINIT = 0x40;

class TMMAllocator {
public:
    TMMAllocator() = default;
    ~TMMAllocator();
    TMMAllocator(const TMMAllocator&) = delete;
    TMMAllocator& operator=(const TMMAllocator&) = delete;

    // Any thread. An idle block of exactly Size bytes, else the first idle larger one, else a new
    // block; nullptr when the system refuses. A reused block keeps its old contents.
    void* Alloc(unsigned Flags, size_t Size);
    // Any thread. Marks the block idle and clears P; a pointer not from this pool is left alone.
    void Free(void*& P);
    void FreeAll();

    size_t BlockCount() const;

private:
    struct Entry {
        void* block;
        size_t size;
        int useCount;
    };
    mutable platform::CriticalSection m_lock;
    std::vector<Entry> m_entries;
};
