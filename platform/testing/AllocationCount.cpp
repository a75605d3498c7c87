/*
 * Replaces every global operator new and delete so that each allocation goes through one function
 * which, while counting is on, adds one to a shared counter when the allocating thread is the
 * watched one (or for any thread when the watched id is empty), then takes memory from malloc or
 * aligned_alloc. Every delete form hands the pointer to free. Start resets the count and turns
 * counting on, Stop turns it off, and Count reads it at any time. Throwing forms turn a null
 * result into bad_alloc; nothrow forms return the null.
 */
#include "platform/testing/AllocationCount.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<std::thread::id> gWatched{};
std::atomic<long> gCount{0};

void* Allocate(std::size_t size, std::size_t align) noexcept
{
    if (gCounting.load(std::memory_order_relaxed)) {
        const std::thread::id watched = gWatched.load(std::memory_order_relaxed);
        // A default-constructed id means no filter, so allocations on every thread are counted.
        if (watched == std::thread::id{} || watched == std::this_thread::get_id())
            gCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Plain forms pass alignment 0 and so never take this path. aligned_alloc needs a size that is
    // a whole multiple of the alignment: 100 bytes at 64 rounds to (100 + 63) / 64 * 64 = 128.
    if (align > alignof(std::max_align_t))
        return std::aligned_alloc(align, (size + align - 1) / align * align);
    // A zero size asks malloc for one byte, so operator new(0) gets a real pointer instead of a
    // null that the throwing forms would turn into bad_alloc.
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size, std::size_t align)
{
    if (void* p = Allocate(size, align))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace alloc_count {

void Start(std::thread::id thread)
{
    // Counting is off while the count and the watched thread are replaced, and comes back on last.
    gCounting = false;
    gCount = 0;
    gWatched = thread;
    gCounting = true;
}

void Stop() { gCounting = false; }

// Still readable after Stop; the value is whatever was counted up to then.
long Count() { return gCount.load(); }

} // namespace alloc_count

void* operator new(std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n, 0); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Allocate(n, static_cast<std::size_t>(a));
}
// free serves memory from both malloc and aligned_alloc, so every form ignores the size and
// alignment it is given.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
