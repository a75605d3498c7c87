#pragma once
#include <cstdint>

namespace platform {

// Monotonic microseconds since an arbitrary start; safe from any thread.
int64_t MicroClock();

// Monotonic milliseconds, the tick count of the timers.
int64_t MilliClock();

void SleepMs(int ms);

} // namespace platform
