/*
 * A first-in first-out queue of Message values kept in a vector used as a ring: m_head is the
 * oldest slot and m_count slots follow it, wrapping modulo the vector's size. It has no lock;
 * MessageWindow and WorkerQueue call it under their own mutex.
 */
#pragma once
#include "platform/Message.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace platform {

// A growable ring; grows only when full, so steady posting allocates nothing.
class MessageRing {
public:
    void Push(const Message& m)
    {
        // The vector starts empty, so the first Push grows it before any modulo by its size.
        if (m_count == m_slots.size())
            Grow();
        m_slots[(m_head + m_count) % m_slots.size()] = m;
        ++m_count;
    }
    bool Pop(Message& m)
    {
        if (m_count == 0)
            return false;
        m = m_slots[m_head];
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
        return true;
    }
    // Compacts in place and keeps the order: each kept message moves to a slot at or before the
    // one it was read from, so no unread message is overwritten.
    template <class Pred> void RemoveIf(Pred pred)
    {
        size_t kept = 0;
        for (size_t i = 0; i < m_count; ++i) {
            const Message m = m_slots[(m_head + i) % m_slots.size()];
            if (!pred(m))
                m_slots[(m_head + kept++) % m_slots.size()] = m;
        }
        m_count = kept;
    }
    template <class Pred> int CountIf(Pred pred) const
    {
        int n = 0;
        for (size_t i = 0; i < m_count; ++i)
            n += pred(m_slots[(m_head + i) % m_slots.size()]) ? 1 : 0;
        return n;
    }
    size_t Size() const { return m_count; }

private:
    void Grow()
    {
        std::vector<Message> bigger(std::max<size_t>(64, m_slots.size() * 2));
        for (size_t i = 0; i < m_count; ++i)
            bigger[i] = m_slots[(m_head + i) % m_slots.size()];
        m_slots.swap(bigger);
        m_head = 0;
    }
    std::vector<Message> m_slots;
    size_t m_head = 0;
    size_t m_count = 0;
};

} // namespace platform
