#pragma once
#include <atomic>
#include <cstdint>

namespace platform {

// Counters shared between a buffer context and the main thread.
using Interlocked = std::atomic<int32_t>;

inline int32_t InterlockedIncrement(Interlocked& v) { return v.fetch_add(1) + 1; }
inline int32_t InterlockedDecrement(Interlocked& v) { return v.fetch_sub(1) - 1; }
inline int32_t InterlockedExchange(Interlocked& v, int32_t x) { return v.exchange(x); }

} // namespace platform
