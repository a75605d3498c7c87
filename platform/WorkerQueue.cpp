/*
 * Guards a MessageRing with a mutex and a condition variable: Post pushes and wakes one waiter,
 * and Get blocks until a message arrives or the timeout passes.
 */
#include "platform/WorkerQueue.h"

#include <chrono>

namespace platform {

void WorkerQueue::Post(uint32_t msg, intptr_t wParam, intptr_t lParam)
{
    {
        std::lock_guard lock(m_mutex);
        m_ring.Push(Message{msg, wParam, lParam});
    }
    // After unlocking, so the woken worker need not wait for the mutex.
    m_cond.notify_one();
}

bool WorkerQueue::Get(Message& m, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return m_ring.Size() > 0; };
    // Any negative timeout, not only Infinite, waits without limit.
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    return m_ring.Pop(m);
}

bool WorkerQueue::Peek(Message& m)
{
    std::lock_guard lock(m_mutex);
    return m_ring.Pop(m);
}

void WorkerQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_ring.RemoveIf([](const Message&) { return true; });
}

int WorkerQueue::Pending() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_ring.Size());
}

} // namespace platform
