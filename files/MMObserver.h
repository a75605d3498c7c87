#pragma once
// A one-way change link: an observable tells its attached observers that it changed.
#include "framework/Classes.h"

#include <functional>
#include <vector>

class TMMObservable;

class TMMObserver : public TObject {
public:
    using TNotify = std::function<void(TMMObserver* Observer, TObject* Sender)>;

    TMMObserver() = default;
    ~TMMObserver() override;
    TMMObserver(const TMMObserver&) = delete;
    TMMObserver& operator=(const TMMObserver&) = delete;

    TMMObservable* Observable() const { return m_observable; }
    // Detaches from any previous observable first.
    void SetObservable(TMMObservable* Value);
    bool Disabled = false;
    TNotify OnNotify;

private:
    friend class TMMObservable;
    TMMObservable* m_observable = nullptr;
};

class TMMObservable : public TObject {
public:
    TMMObservable() = default;
    ~TMMObservable() override;
    TMMObservable(const TMMObservable&) = delete;
    TMMObservable& operator=(const TMMObservable&) = delete;

    void Attach(TMMObserver* Observer);
    void Detach(TMMObserver* Observer);
    // The last attached observer hears first.
    void NotifyObservers(TObject* Sender);
    size_t Count() const { return m_observers.size(); }

private:
    std::vector<TMMObserver*> m_observers;
};
