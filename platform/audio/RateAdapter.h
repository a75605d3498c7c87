#pragma once
// Sample-rate conversion between a device that runs at one rate only (a JACK server, for one) and
// the rate the program asked for, as a system mixer does it. Audio thread: never allocates.
#include "platform/audio/SampleFormat.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class Resampler;

class RateAdapter {
public:
    // Format: the program's side. The device side has the same samples at DeviceRate. Capture
    // converts from the device's rate to the program's, playback the other way.
    RateAdapter(bool Capture, const SampleFormat& Format, uint32_t DeviceRate);
    ~RateAdapter();

    // Capture: takes Frames device frames and hands the program-rate frames they complete to
    // Sink(Context, Data, Count), in Format.
    using Deliver = void (*)(void* Context, const uint8_t* Data, uint32_t Count);
    void Capture(const uint8_t* In, uint32_t Frames, Deliver Sink, void* Context);

    // Playback: fills Frames device frames of Out, asking Source(Context, Data, Count) for Count
    // program-rate frames in Format whenever it needs more.
    using Pull = void (*)(void* Context, uint8_t* Data, uint32_t Count);
    void Play(uint8_t* Out, uint32_t Frames, Pull Source, void* Context);

    // Forgets the frames under conversion. Not while Capture or Play runs.
    void Reset();

    // The most frames one conversion step takes in.
    static constexpr uint32_t ChunkFrames = 1024;

private:
    void Decode(const uint8_t* In, uint32_t Frames, double* Out) const;
    void Encode(const double* In, uint32_t Frames, uint8_t* Out);

    SampleFormat m_format;
    std::unique_ptr<Resampler> m_resampler;
    int32_t m_step; // the smallest step of an integer sample in Format, left-justified in 32 bits
    std::vector<double> m_in, m_out;
    std::vector<int32_t> m_ints;
    std::vector<uint8_t> m_bytes;
    std::vector<double> m_fifo; // playback: device frames converted, not yet played
    size_t m_fifoFrames = 0;
};

} // namespace platform
