/*
 * Calls a callback on its own thread once per period until stopped. Start launches Run, which
 * sleeps on the condition variable until the due time or a stop request, calls the callback, then
 * takes the next due time from NextDue. Stop sets m_stop under the mutex and joins, except on the
 * timer thread itself.
 */
#include "platform/PeriodicTimer.h"
#include "platform/ThreadName.h"

#include <chrono>

namespace platform {

PeriodicTimer::~PeriodicTimer()
{
    Stop();
}

bool PeriodicTimer::Start(int periodMs, Callback callback)
{
    if (periodMs <= 0 || !callback)
        return false;
    Stop();
    m_callback = std::move(callback);
    m_stop = false;
    m_running = true;
    m_thread = std::thread([this, periodMs] { Run(periodMs); });
    return true;
}

void PeriodicTimer::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (IsTimerThread())
        return; // stopped from its own callback: the loop ends after it returns, a later Stop joins
    if (!m_thread.joinable())
        return;
    m_thread.join();
    m_threadId = std::thread::id{};
    m_running = false;
}

int64_t PeriodicTimer::NextDue(int64_t Due, int64_t Now, int64_t Period)
{
    const int64_t next = Due + Period;
    if (next > Now)
        return next;
    // Due 100, Period 10, Now 135: next 110 is already past, so (135-110)/10+1 = 3 more periods
    // give 140, the first tick after Now.
    return next + Period * ((Now - next) / Period + 1);
}

bool PeriodicTimer::IsTimerThread() const
{
    return std::this_thread::get_id() == m_threadId.load();
}

void PeriodicTimer::Run(int periodMs)
{
    m_threadId = std::this_thread::get_id();
    NameCurrentThread("periodic timer");
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::milliseconds(periodMs));
    auto due = clock::now() + period;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // True only once m_stop is set; a timeout means the tick is due.
            if (m_wake.wait_until(lock, due, [this] { return m_stop.load(); }))
                break;
        }
        m_callback();
        due = clock::time_point(clock::duration(
            NextDue(due.time_since_epoch().count(), clock::now().time_since_epoch().count(), period.count())));
    }
    m_running = false;
}

} // namespace platform
