#pragma once
// Sample-rate conversion of interleaved frames by a windowed-sinc filter.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class Resampler {
public:
    // Sizes everything for inputs of up to maxInput frames per Process call.
    Resampler(unsigned channels, unsigned inRate, unsigned outRate, bool highQuality, size_t maxInput);

    // Most frames one Process call of `inputFrames` frames gives; and the most input frames
    // whose Process call gives at most `outputFrames`.
    size_t MaxOutput(size_t inputFrames) const;
    size_t MaxInputFor(size_t outputFrames) const;
    // Output frames one Process call gives at most, whatever was fed before.
    size_t OutputCapacity() const;
    // Takes `frames` input frames (at most maxInput) and writes the frames now complete.
    // Must not allocate.
    size_t Process(const double* in, size_t frames, double* out);
    // Frames the end of the stream still has to give; Flush writes at most `maxFrames` of them.
    size_t Pending() const;
    bool Flushing() const { return m_flushing; }
    size_t Flush(double* out, size_t maxFrames);
    void Reset();

    // Output frames for a stream of `inputFrames` frames: input duration at the output rate, rounded up.
    uint64_t OutputLength(uint64_t inputFrames) const;

private:
    size_t Produce(double* out, size_t maxFrames);
    void Compact();
    int64_t InputIndex(uint64_t outIndex) const { return int64_t(outIndex * m_inRate / m_outRate); }
    double Tap(double distance) const;

    unsigned m_channels;
    uint64_t m_inRate, m_outRate;
    int m_half;                // filter half-width in input frames
    double m_cutoff;           // relative to the input Nyquist rate
    std::vector<double> m_table; // filter, sampled Phases times per input frame
    std::vector<double> m_weights;
    // The weights of each place an output frame can fall between input frames, when there are
    // few such places (m_phaseStep apart, in units of the input rate times the output index).
    static constexpr uint64_t MostPhaseWeights = 1u << 16;
    uint64_t m_phaseStep = 1;
    std::vector<double> m_phaseWeights;
    std::vector<double> m_history; // input frames from index m_first on
    size_t m_filled = 0;       // frames in m_history
    int64_t m_first = 0;       // input index of m_history[0]; before 0 it holds silence
    uint64_t m_outIndex = 0;   // next output frame
    uint64_t m_inTotal = 0;    // input frames taken
    bool m_flushing = false;
};

} // namespace platform
