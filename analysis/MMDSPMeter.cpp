#include "analysis/MMDSPMeter.h"
#include "framework/MMDSPMeterHooks.h"
#include "framework/PeakTimerService.h"
#include "platform/Clock.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

constexpr int TickIntervalMs = 100;

// The process-wide figures. The hooks run in the devices' threads and the tick in the timer
// service's thread; the figures tolerate an interleaved update, the registration does not.
class LoadState final : public TMMDSPLoadSink {
public:
    void DeviceStarted() override
    {
        std::lock_guard lock(m_registration);
        if (m_active.fetch_add(1) != 0)
            return;
        m_depth = 0;
        m_accumulated = 0;
        m_smoothed = 0.0f;
        m_load = 0;
        m_client = PeakTimerService::Register(TickIntervalMs, [this](TPeakTimerClient*, void*) { Tick(); }, this);
    }

    void DeviceStopped() override
    {
        std::lock_guard lock(m_registration);
        if (m_active.load() <= 0)
            return;
        if (m_active.fetch_sub(1) == 1)
            Unregister();
    }

    void BeginProcessing() override
    {
        if (m_active.load(std::memory_order_relaxed) <= 0)
            return;
        if (m_depth.fetch_add(1) == 0)
            m_sectionStart = Now();
    }

    void EndProcessing() override
    {
        if (m_active.load(std::memory_order_relaxed) <= 0)
            return;
        // An end without its begin (a device started inside a pass) must not leave the depth negative.
        int depth = m_depth.load();
        while (depth > 0 && !m_depth.compare_exchange_weak(depth, depth - 1)) {
        }
        if (depth == 1)
            m_accumulated += Now() - m_sectionStart.load();
    }

    // Timer service thread, every 100 ms.
    void Tick()
    {
        if (m_active.load(std::memory_order_relaxed) <= 0)
            return;
        if (m_depth.load() > 0) {
            // A long section is split over the periods it runs in.
            const int64_t now = Now();
            m_accumulated += now - m_sectionStart.exchange(now);
        }
        const float smoothed = static_cast<float>(m_accumulated.exchange(0)) * 0.1f + m_smoothed.load() * 0.9f + 0.05f;
        m_smoothed = smoothed;
        m_load = static_cast<int>(std::trunc(smoothed));
    }

    // Main thread, when the process-wide meter goes while a device still runs.
    void Detach()
    {
        std::lock_guard lock(m_registration);
        if (m_active.exchange(0) > 0)
            Unregister();
    }

    int Load() const { return m_load.load(std::memory_order_relaxed); }
    int Active() const { return m_active.load(std::memory_order_relaxed); }
    void UseClock(int64_t (*Clock)()) { m_clock = Clock ? Clock : platform::MilliClock; }

private:
    int64_t Now() const { return m_clock.load(std::memory_order_relaxed)(); }
    void Unregister()
    {
        PeakTimerService::Unregister(m_client);
        m_client = nullptr;
    }

    std::mutex m_registration;
    std::atomic<int> m_active{0};
    std::atomic<int> m_depth{0};
    std::atomic<int64_t> m_sectionStart{0};
    std::atomic<int64_t> m_accumulated{0};
    std::atomic<float> m_smoothed{0.0f};
    std::atomic<int> m_load{0};
    std::atomic<int64_t (*)()> m_clock{platform::MilliClock};
    TPeakTimerClient* m_client = nullptr;
};

// Never destroyed: a device thread may still hold the hook pointer while the program ends.
LoadState& State()
{
    static LoadState* state = new LoadState;
    return *state;
}

} // namespace

TMMDSPMeter::TMMDSPMeter(TComponent* AOwner) : TMMNonVisualComponent(AOwner)
{
    // The platform's timers are precise to about a millisecond already, so no resolution request is needed.
    TMMDSPLoadSink* none = nullptr;
    m_processWide = DSPMeterHooks::Sink.compare_exchange_strong(none, &State());
}

TMMDSPMeter::~TMMDSPMeter()
{
    if (!m_processWide)
        return;
    DSPMeterHooks::Sink.store(nullptr);
    State().Detach();
}

int TMMDSPMeter::Load() const
{
    return m_processWide ? State().Load() : 0;
}

int TMMDSPMeter::ActiveCount() const
{
    return m_processWide ? State().Active() : 0;
}

void TMMDSPMeter::UseClock(int64_t (*Clock)())
{
    State().UseClock(Clock);
}
