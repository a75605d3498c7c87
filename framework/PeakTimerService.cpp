/*
 * Keeps one list of timer clients behind a critical section and walks it on every tick; each
 * client accumulates 25 ms until its interval is reached. Register starts the shared timer for the
 * first client, and Unregister stops it after the last one. Pause and Resume nest through a
 * counter. An interlocked counter lets only one pass run at a time.
 */
#include "framework/PeakTimerService.h"
#include "platform/AppServices.h"
#include "platform/CriticalSection.h"
#include "platform/Interlocked.h"
#include "platform/PeriodicTimer.h"

#include <algorithm>
#include <vector>

namespace {

struct Service {
    platform::CriticalSection lock;
    std::vector<TPeakTimerClient*> clients;
    platform::Interlocked reentry{0};
    platform::PeriodicTimer timer; // stopped by its destructor when the program unloads
    bool manualTicks = false;
};

Service& TheService()
{
    static Service service;
    return service;
}

} // namespace

namespace PeakTimerService {

TPeakTimerClient* Register(int Interval, TPeakTimerCallback Callback, void* Owner)
{
    Service& s = TheService();
    // Intervals shorter than one tick are raised to 25 ms. PauseCount and Elapsed start at zero.
    auto* client = new TPeakTimerClient{std::max(Interval, TickMs), Owner, std::move(Callback), 0, 0};
    bool first;
    {
        platform::CriticalSectionLock lock(s.lock);
        s.clients.push_back(client);
        first = s.clients.size() == 1;
    }
    // The timer starts outside the lock. If it fails, the new client is removed and freed, and the
    // caller gets null.
    if (first && !s.manualTicks && !s.timer.Start(TickMs, &Tick)) {
        platform::CriticalSectionLock lock(s.lock);
        s.clients.clear();
        delete client;
        return nullptr;
    }
    return client;
}

void Pause(TPeakTimerClient* Client)
{
    if (!Client)
        return;
    platform::CriticalSectionLock lock(TheService().lock);
    ++Client->PauseCount;
    // Zeroing Elapsed makes a resumed client wait a full interval.
    Client->Elapsed = 0;
}

void Resume(TPeakTimerClient* Client)
{
    if (!Client)
        return;
    platform::CriticalSectionLock lock(TheService().lock);
    if (Client->PauseCount > 0)
        --Client->PauseCount;
}

void Unregister(TPeakTimerClient* Client)
{
    if (!Client)
        return;
    Service& s = TheService();
    bool last;
    {
        platform::CriticalSectionLock lock(s.lock);
        auto it = std::find(s.clients.begin(), s.clients.end(), Client);
        // An unknown or already removed client is ignored, not freed.
        if (it == s.clients.end())
            return;
        s.clients.erase(it);
        last = s.clients.empty();
    }
    delete Client;
    if (last)
        s.timer.Stop();
}

bool Running()
{
    return TheService().timer.Running();
}

void UseManualTicks(bool Manual)
{
    TheService().manualTicks = Manual;
}

int ClientCount()
{
    Service& s = TheService();
    platform::CriticalSectionLock lock(s.lock);
    return static_cast<int>(s.clients.size());
}

void Tick()
{
    Service& s = TheService();
    // Only the call that raises the counter from 0 to 1 walks the list; overlapping calls just
    // undo their increment.
    if (platform::InterlockedIncrement(s.reentry) == 1) {
        platform::CriticalSectionLock lock(s.lock);
        for (TPeakTimerClient* c : s.clients) {
            if (c->PauseCount != 0)
                continue;
            c->Elapsed += TickMs;
            if (c->Elapsed >= c->Interval) {
                // Elapsed restarts at 0 instead of keeping the excess, so an interval of 60 fires
                // every third tick, at 75 ms.
                c->Elapsed = 0;
                try {
                    c->Callback(c, c->Owner);
                } catch (...) {
                    // The timer thread goes on for the other clients; the user sees the error once.
                    platform::HandleApplicationException(std::current_exception(), "PeakTimerService");
                }
            }
        }
    }
    platform::InterlockedDecrement(s.reentry);
}

} // namespace PeakTimerService
