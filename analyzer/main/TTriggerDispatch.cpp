/*
 * Sorts listeners by order when they register, so Raise only walks a source's list from front to
 * back.
 */
#include "analyzer/main/TTriggerDispatch.h"

#include <algorithm>

void TTriggerDispatch::Listen(TTriggerSource Source, int Order, std::function<void()> Listener)
{
    auto& list = m_listeners[Source];
    // Ties run in registration order, because upper_bound inserts after equal orders.
    const auto at = std::upper_bound(list.begin(), list.end(), Order, [](int o, const Entry& e) { return o < e.order; });
    list.insert(at, Entry{Order, std::move(Listener)});
}

void TTriggerDispatch::Raise(TTriggerSource Source) const
{
    for (const Entry& e : m_listeners[Source])
        e.run();
}
