#pragma once
// One process-wide 25 ms timer that calls its clients at multiples of 25 ms: peak hold and
// decay of the displays, the DSP meter's load figure, the connector while paused.
#include <functional>

struct TPeakTimerClient;
using TPeakTimerCallback = std::function<void(TPeakTimerClient* Client, void* Owner)>;

struct TPeakTimerClient {
    int Interval;        // milliseconds, at least 25; reached by accumulating 25 ms ticks
    void* Owner;
    TPeakTimerCallback Callback;
    int PauseCount;      // 0 = active
    int Elapsed;         // milliseconds since the last call
};

// Callbacks run on the timer thread while the service holds its lock: keep them short and never
// call Register, Pause, Resume or Unregister from inside one. A tick that finds the previous
// pass still running is dropped.
namespace PeakTimerService {

constexpr int TickMs = 25;

// Main thread. The first client starts the timer; none when it cannot start.
TPeakTimerClient* Register(int Interval, TPeakTimerCallback Callback, void* Owner);
void Pause(TPeakTimerClient* Client);
void Resume(TPeakTimerClient* Client);
// Frees the client; the last one stops the timer.
void Unregister(TPeakTimerClient* Client);

bool Running();
int ClientCount();
// One pass over the clients in the calling thread, as a timer tick would run it.
void Tick();
// While set, Register starts no timer thread and only Tick drives the clients (for tests
// that check the grid exactly). Set only while no client is registered.
void UseManualTicks(bool Manual);

} // namespace PeakTimerService
