/*
 * Keeps every block it has handed out in one locked list, so Alloc can reuse an idle block before
 * asking the system, and FreeAll returns all blocks at once.
 */
#include "framework/MMAllocator.h"

#include <cstdlib>

TMMAllocator::~TMMAllocator()
{
    FreeAll();
}

void* TMMAllocator::Alloc(unsigned Flags, size_t Size)
{
    platform::CriticalSectionLock lock(m_lock);
    for (auto& e : m_entries)
        if (e.useCount == 0 && e.size == Size) {
            e.useCount = 1;
            return e.block;
        }
    for (auto& e : m_entries)
        if (e.useCount == 0 && e.size >= Size) {
            e.useCount = 1;
            return e.block;
        }
    // A zero-byte request still gets one byte from the system, but the entry records size 0, so
    // only a later zero-size request matches it in the exact pass.
    void* block = (Flags & GMEM_ZEROINIT) ? std::calloc(1, Size ? Size : 1) : std::malloc(Size ? Size : 1);
    if (!block)
        return nullptr;
    m_entries.push_back(Entry{block, Size, 1});
    return block;
}

void TMMAllocator::Free(void*& P)
{
    platform::CriticalSectionLock lock(m_lock);
    for (auto& e : m_entries)
        if (e.block == P) {
            if (e.useCount > 0)
                --e.useCount;
            P = nullptr;
            return;
        }
}

void TMMAllocator::FreeAll()
{
    platform::CriticalSectionLock lock(m_lock);
    for (auto& e : m_entries)
        std::free(e.block);
    m_entries.clear();
}

size_t TMMAllocator::BlockCount() const
{
    platform::CriticalSectionLock lock(m_lock);
    return m_entries.size();
}
