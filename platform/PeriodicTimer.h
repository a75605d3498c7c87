#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// A periodic timer on its own thread, about 1 ms precise, standing in for a multimedia timer.
// The callback runs on the timer thread; ticks that fall due while it is still busy are skipped,
// never queued up.
class PeriodicTimer {
public:
    // The tick after the one due at Due, seen at Now: one period later, or, when a slow
    // callback overran whole periods, the first tick still ahead of Now (missed ticks are
    // skipped, never delivered back to back). Times in any unit, Period > 0.
    static int64_t NextDue(int64_t Due, int64_t Now, int64_t Period);

    using Callback = std::function<void()>;

    PeriodicTimer() = default;
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Main thread (or any thread other than the timer's). Restarts when already running.
    bool Start(int periodMs, Callback callback);
    // Waits for a running callback to finish, unless called from that callback.
    void Stop();
    bool Running() const { return m_running.load(); }
    bool IsTimerThread() const;

private:
    void Run(int periodMs);

    std::thread m_thread;
    // Set by the timer thread itself: a callback may ask before Start has finished storing m_thread.
    std::atomic<std::thread::id> m_threadId{};
    Callback m_callback;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

} // namespace platform
