#pragma once
// A fixed-capacity single-producer single-consumer ring of buffer pointers.
#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

struct AudioBuffer;

// Push from one thread at a time, Front/Pop from one thread at a time; neither side
// allocates or blocks. A buffer is queued at most once, so the capacity bounds the queue.
class BufferRing {
public:
    static constexpr size_t Capacity = 8192;

    bool Push(AudioBuffer* b)
    {
        const size_t tail = m_tail.load(std::memory_order_relaxed);
        if (tail - m_head.load(std::memory_order_acquire) >= Capacity)
            return false;
        m_slots[tail % Capacity] = b;
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    AudioBuffer* Front() const
    {
        const size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire))
            return nullptr;
        return m_slots[head % Capacity];
    }
    AudioBuffer* Pop()
    {
        AudioBuffer* b = Front();
        if (b)
            m_head.store(m_head.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return b;
    }
    bool Empty() const { return m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_acquire); }

private:
    std::array<AudioBuffer*, Capacity> m_slots{};
    std::atomic<size_t> m_head{0};
    std::atomic<size_t> m_tail{0};
};

} // namespace platform
