#pragma once
// The end of the analysis chain, where the measurements listen: every block the chain carries,
// as interleaved float frames (full scale 1.0), handed to each listener in order. Unlike the
// displays, which see blocks paced to the screen, a listener sees every sample once.
#include "framework/MMDSPComponent.h"

#include <vector>

class ISampleListener {
public:
    // A stream of this rate and channel count begins (or its format changed).
    virtual void SamplesStarted(int SampleRate, int Channels) = 0;
    // The next FrameCount frames. Runs in the driving device's buffer context (the main thread
    // for the analyzer's devices), so it must not block and should not allocate.
    virtual void SamplesArrived(const float* Frames, int FrameCount) = 0;
    // The stream stopped; the next block belongs to a new one.
    virtual void SamplesStopped() {}

protected:
    ~ISampleListener() = default;
};

// Main thread for listeners and links; the buffer paths as for any stream component.
class TMMSampleTap : public TMMDSPComponent {
public:
    explicit TMMSampleTap(TComponent* AOwner = nullptr);
    ~TMMSampleTap() override;

    // A listener added while a stream runs hears SamplesStarted at once.
    void AddListener(ISampleListener* Listener);
    void RemoveListener(ISampleListener* Listener);

    // The running stream's format; 0 when none runs.
    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }

    void SetWaveFormat(const TWaveFormatEx* Format) override;
    void Started() override;
    void Stopped() override;
    void BufferReady(PWaveHdr lpWaveHdr) override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

private:
    void Deliver(const PWaveHdr lpWaveHdr);
    void TakeFormat(const TWaveFormatEx* Format);

    std::vector<ISampleListener*> m_listeners;
    std::vector<float> m_frames; // converted once per block, sized once
    int m_rate = 0;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    bool m_running = false;
};
