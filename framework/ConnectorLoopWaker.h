#pragma once
// Lets the connectors' loop messages sleep until there is work: a loop message parks here with
// the time its next block falls due, and is posted again at that time, or when a buffer arrives,
// but never before the time it was given as the earliest. The thread it waits on allocates
// nothing once running.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {
class MessageWindow;
}

class ConnectorLoopWaker {
public:
    static constexpr int64_t Never = INT64_MAX;

    // Main thread: messages are posted to Window (number Msg) until Detach.
    ConnectorLoopWaker(platform::MessageWindow& Window, uint32_t Msg);
    // Main thread; parked messages are dropped.
    ~ConnectorLoopWaker();
    ConnectorLoopWaker(const ConnectorLoopWaker&) = delete;
    ConnectorLoopWaker& operator=(const ConnectorLoopWaker&) = delete;

    // Main thread: one loop message waits until DueUs (on the micro clock) or the next Wake, and
    // in either case until NotBeforeUs.
    void Park(int64_t DueUs, int64_t NotBeforeUs = 0);
    // Any thread; must not wait long: a parked message is posted now. Cheap when none is.
    void Wake();
    // Main thread: every parked message is posted now (the loop is to end).
    void WakeAll();
    // Main thread: takes back one parked message, if one is still waiting; the caller then does
    // its work now instead.
    bool TakeParked();
    int Parked() const;
    // When the thread's current wait ends by itself; Never while it waits for a notice or runs.
    int64_t WaitEndsUs() const;

private:
    void Run();

    platform::MessageWindow& m_window;
    const uint32_t m_msg;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_parked = 0;
    int64_t m_dueUs = Never;
    int64_t m_notBeforeUs = 0;
    int64_t m_waitUntilUs = Never; // when the thread's current wait ends by itself
    bool m_woken = false;
    bool m_wakeAll = false;
    bool m_stop = false;
    std::atomic<bool> m_anyParked{false};
    std::thread m_thread;
};
