/*
 * Keeps a two-way link between observers and the one observable each may have. Attach and Detach
 * maintain both the observable's list and the observer's back pointer. Each side's destructor
 * unhooks the other, so neither is left pointing at a destroyed object.
 */
#include "files/MMObserver.h"

#include <algorithm>

TMMObserver::~TMMObserver()
{
    SetObservable(nullptr);
}

void TMMObserver::SetObservable(TMMObservable* Value)
{
    if (Value == m_observable)
        return;
    if (m_observable)
        m_observable->Detach(this);
    if (Value)
        Value->Attach(this);
}

TMMObservable::~TMMObservable()
{
    // The back pointers are cleared, so an observer destroyed later finds its observable already
    // null and its destructor skips Detach.
    for (TMMObserver* o : m_observers)
        o->m_observable = nullptr;
}

void TMMObservable::Attach(TMMObserver* Observer)
{
    if (!Observer || Observer->m_observable == this)
        return;
    if (Observer->m_observable)
        Observer->m_observable->Detach(Observer);
    m_observers.push_back(Observer);
    Observer->m_observable = this;
}

void TMMObservable::Detach(TMMObserver* Observer)
{
    auto it = std::find(m_observers.begin(), m_observers.end(), Observer);
    if (it == m_observers.end())
        return;
    m_observers.erase(it);
    Observer->m_observable = nullptr;
}

void TMMObservable::NotifyObservers(TObject* Sender)
{
    // A handler may detach observers; walk a copy.
    const std::vector<TMMObserver*> list = m_observers;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        TMMObserver* o = *it;
        // An observer detached by an earlier handler in this round is skipped. One attached during
        // the round is not in the copy and is not heard until the next notification.
        if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end())
            continue;
        if (!o->Disabled && o->OnNotify)
            o->OnNotify(o, Sender);
    }
}
