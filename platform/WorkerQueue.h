#pragma once
#include "platform/Message.h"
#include "platform/MessageRing.h"

#include <condition_variable>
#include <mutex>

namespace platform {

// The message queue of one worker thread: any thread posts, the worker waits and takes.
class WorkerQueue {
public:
    static constexpr int Infinite = -1;

    void Post(uint32_t msg, intptr_t wParam = 0, intptr_t lParam = 0);
    // Waits up to timeoutMs for a message; false on timeout.
    bool Get(Message& m, int timeoutMs = Infinite);
    // Takes a message only if one is there.
    bool Peek(Message& m);
    void Clear();
    int Pending() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    MessageRing m_ring;
};

} // namespace platform
