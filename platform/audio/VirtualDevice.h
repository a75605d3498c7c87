#pragma once
// The built-in devices: a test signal to capture and a software cable from playback to capture.
#include "platform/audio/AudioDevice.h"
#include "platform/audio/SampleFormat.h"

#include <cstdint>
#include <vector>

namespace platform {

enum class VirtualKind { TestSignal, LoopbackIn, LoopbackOut };

class VirtualHost;

// Clocked by the virtual host's thread, which calls Tick; Run and Halt register with it.
class VirtualDevice final : public AudioDevice {
public:
    VirtualDevice(VirtualKind kind, int deviceId, const TWaveFormatEx& format, Callback callback);
    ~VirtualDevice() override;

    static bool Accepts(const SampleFormat& format);
    VirtualKind Kind() const { return m_kind; }

    // Host thread only.
    void Tick(uint32_t frames);
    using AudioDevice::FramesToBufferEnd;
    int64_t lastFrame = -1; // host clock frame at the last tick, -1 until the first

protected:
    int Run() override;
    int Halt(bool drain) override;

private:
    void Generate(uint32_t frames);
    void Capture(uint32_t frames);
    void Play(uint32_t frames);
    // Converts frames of m_frames into the device's format and hands them to the buffers.
    void Deliver(uint32_t frames);

    static constexpr uint32_t kChunk = 1024;
    const VirtualKind m_kind;
    const SampleFormat m_sample;
    std::vector<uint8_t> m_scratch;
    std::vector<int32_t> m_frames; // kChunk x channels, in the cable's sample layout
    // Test signal state
    struct Phasor {
        double re, im;
    };
    std::vector<Phasor> m_phase, m_step; // one rotating phasor per tone
    uint32_t m_noise = 0x9E3779B9u;
    // Cable read position of a loopback input
    int64_t m_readPos = -1;
    double m_readFrac = 0;
};

} // namespace platform
