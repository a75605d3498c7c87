#pragma once
#include <condition_variable>
#include <mutex>

namespace platform {

// A signalable event. Auto-reset events release one waiter and clear themselves;
// manual-reset events stay set until Reset.
class Event {
public:
    static constexpr int Infinite = -1;

    explicit Event(bool manualReset = false, bool initialState = false);

    void Set();
    void Reset();
    // Returns true when signalled, false on timeout. Safe from any thread.
    bool Wait(int timeoutMs = Infinite);
    bool IsSet() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_manualReset;
    bool m_signalled;
};

} // namespace platform
