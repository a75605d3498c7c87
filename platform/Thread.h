#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A worker thread, created suspended (Resume starts it, once the derived object is complete),
// suspended and resumed at safe points, asked to terminate, and able to run code on the main thread.
class Thread {
public:
    Thread() = default;
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts a thread created suspended, or lets a suspended one go on.
    void Resume();
    // The thread stops at its next WaitWhileSuspended until resumed.
    void Suspend();
    bool Suspended() const { return m_suspended.load(); }

    void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    bool Finished() const { return m_finished.load(); }

    // Waits for Execute to return. Not from the thread itself.
    void WaitFor();

    // The thread deletes itself after Execute returns. Set before Resume.
    void SetFreeOnTerminate(bool value) { m_freeOnTerminate = value; }

    // Applies an operating-system priority (-15 .. 15) to the running thread, as far as allowed.
    void SetOSPriority(int priority);
    int OSPriority() const { return m_priority.load(); }

    bool IsCurrent() const;

protected:
    virtual void Execute() = 0;
    // Runs on the thread after Execute returns.
    virtual void DoTerminate() {}
    // Runs fn on the main thread and waits for it.
    void Synchronize(const std::function<void()>& fn);
    // Blocks while suspended; returns at once otherwise or when terminated.
    void WaitWhileSuspended();

private:
    void Run();
    void ApplyPriority();

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_resumed;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_suspended{true};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_priority{0};
    bool m_freeOnTerminate = false;
};

} // namespace platform
