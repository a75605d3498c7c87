#pragma once
// The DSP load meter: the share of wall-clock time the sound devices spend passing buffers
// along their chains, in percent, smoothed every 100 ms. The devices report through
// DSPMeterHooks (MMDSPMeterHooks.h); the first meter created receives those reports.
#include "framework/MMDSPComponent.h"

#include <cstdint>

class TMMDSPMeter : public TMMNonVisualComponent {
public:
    explicit TMMDSPMeter(TComponent* AOwner = nullptr);
    ~TMMDSPMeter() override;
    TMMDSPMeter(const TMMDSPMeter&) = delete;
    TMMDSPMeter& operator=(const TMMDSPMeter&) = delete;

    // True for the meter that the device hooks act on.
    bool IsProcessWide() const { return m_processWide; }
    // Percent of the last periods spent processing; 0 on a meter that is not process-wide.
    int Load() const;
    // Devices started and not yet stopped.
    int ActiveCount() const;

    // Tests only: the clock in milliseconds that the meter reads (platform::MilliClock by default;
    // none restores it). Set while no device is started.
    static void UseClock(int64_t (*Clock)());

private:
    bool m_processWide = false;
};
