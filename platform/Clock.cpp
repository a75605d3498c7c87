/*
 * Reads time from the steady clock, which wall-clock changes do not move, in microseconds and
 * milliseconds, and sleeps the calling thread.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace platform {

int64_t MicroClock()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t MilliClock()
{
    return MicroClock() / 1000;
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace platform
