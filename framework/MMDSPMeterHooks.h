#pragma once
// What the sound devices report to the DSP load meter: their start and stop, and the span of
// each buffer pass along their chains. Header only, so a device needs no link to this library;
// without a meter every hook does nothing.
#include <atomic>

class TMMDSPLoadSink {
public:
    virtual void DeviceStarted() = 0;
    virtual void DeviceStopped() = 0;
    virtual void BeginProcessing() = 0;
    virtual void EndProcessing() = 0;

protected:
    ~TMMDSPLoadSink() = default;
};

namespace DSPMeterHooks {

// Set by the process-wide TMMDSPMeter; the sink itself lives as long as the program.
inline std::atomic<TMMDSPLoadSink*> Sink{nullptr};

// Any thread. Call DeviceStarted in the device's Started slot and DeviceStopped when its stop
// has completed.
inline void DeviceStarted()
{
    if (TMMDSPLoadSink* s = Sink.load(std::memory_order_acquire))
        s->DeviceStarted();
}
inline void DeviceStopped()
{
    if (TMMDSPLoadSink* s = Sink.load(std::memory_order_acquire))
        s->DeviceStopped();
}

// Buffer context: bracket each pass of a buffer along the chain. Never allocate, never block.
inline void BeginProcessing()
{
    if (TMMDSPLoadSink* s = Sink.load(std::memory_order_acquire))
        s->BeginProcessing();
}
inline void EndProcessing()
{
    if (TMMDSPLoadSink* s = Sink.load(std::memory_order_acquire))
        s->EndProcessing();
}

// Brackets one pass; the end is also reported when the pass throws.
class TProcessingSection {
public:
    TProcessingSection() { BeginProcessing(); }
    ~TProcessingSection() { EndProcessing(); }
    TProcessingSection(const TProcessingSection&) = delete;
    TProcessingSection& operator=(const TProcessingSection&) = delete;
};

} // namespace DSPMeterHooks
