#pragma once
#include <mutex>

namespace platform {

// Re-entrant, as the components expect: a device may re-enter its own lock from a callback.
class CriticalSection {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }

    // BasicLockable, so std::lock_guard / std::unique_lock work.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex m_mutex;
};

using CriticalSectionLock = std::lock_guard<CriticalSection>;

} // namespace platform
