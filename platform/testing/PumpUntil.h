#pragma once

#include "platform/Clock.h"
#include "platform/MessageWindow.h"

#include <cstdint>

namespace test_support {

// Runs the main thread's events until Pred holds or TimeoutMs has passed; returns Pred's last
// answer. Tests wait on their condition with this, never on a fixed sleep.
template <class Pred> bool PumpUntil(Pred Done, int TimeoutMs = 10000)
{
    const int64_t end = platform::MilliClock() + TimeoutMs;
    while (!Done() && platform::MilliClock() < end)
        platform::ProcessPendingEvents(5);
    return Done();
}

} // namespace test_support
