/*
 * Wraps a std::thread that the first Resume creates; it runs Execute and then DoTerminate, and may
 * delete its own object afterwards. Suspension and termination are flags set under m_mutex with
 * m_resumed as the wake; they take effect only where Execute calls WaitWhileSuspended or checks
 * Terminated.
 */
#include "platform/Thread.h"
#include "platform/MessageWindow.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace platform {

Thread::~Thread()
{
    if (m_thread.joinable()) {
        // A thread deleting its own object cannot join itself, so it is detached.
        if (IsCurrent()) {
            m_thread.detach();
        } else {
            // Resume after Terminate wakes a thread blocked in WaitWhileSuspended, so the join can
            // return.
            Terminate();
            Resume();
            m_thread.join();
        }
    }
}

void Thread::Resume()
{
    std::unique_lock lock(m_mutex);
    m_suspended = false;
    if (!m_started) {
        m_started = true;
        m_thread = std::thread([this] { Run(); });
        return;
    }
    lock.unlock();
    m_resumed.notify_all();
}

void Thread::Suspend()
{
    std::lock_guard lock(m_mutex);
    if (m_started)
        m_suspended = true;
}

void Thread::Terminate()
{
    {
        // Under the lock, so that a thread between its check and its wait cannot miss the wake.
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_resumed.notify_all();
}

void Thread::WaitFor()
{
    if (IsCurrent())
        return;
    if (!m_started)
        return;
    if (m_thread.joinable())
        m_thread.join();
}

void Thread::SetOSPriority(int priority)
{
    m_priority = priority;
    if (IsCurrent())
        ApplyPriority();
}

bool Thread::IsCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

void Thread::Synchronize(const std::function<void()>& fn)
{
    RunInMainThread(fn);
}

void Thread::WaitWhileSuspended()
{
    std::unique_lock lock(m_mutex);
    m_resumed.wait(lock, [this] { return !m_suspended.load() || m_terminated.load(); });
}

void Thread::ApplyPriority()
{
#if defined(__linux__)
    // Linux threads take a nice value; raising priority needs privileges, so a refusal is harmless.
    const int nice = -m_priority.load();
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
#endif
}

void Thread::Run()
{
    {
        // Resume may still be assigning m_thread.
        std::lock_guard lock(m_mutex);
    }
    ApplyPriority();
    Execute();
    DoTerminate();
    bool freeSelf;
    {
        std::lock_guard lock(m_mutex);
        freeSelf = m_freeOnTerminate;
        m_finished = true;
        if (freeSelf)
            m_thread.detach();
    }
    if (freeSelf)
        delete this;
}

} // namespace platform
