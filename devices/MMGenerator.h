#pragma once
// The wavetable signal generator: a source of test signals without an Input, an amplitude or
// frequency modulator of the passing audio with one.
#include "framework/MMDSPComponent.h"
#include "framework/MMErrors.h"
#include "framework/MMTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

enum TMMWaveForm { wfSine, wfSquare, wfTriangle, wfSawtoothPos, wfSawtoothNeg, wfNoise };
enum TMMModulation { moAM, moFM, moPM };

MM_DECLARE_ERROR(EMMGeneratorError);

// Properties are written on the main thread and take effect at the next sample or block of the
// buffer context, without a lock. BufferLoad and BufferReady run in the driving device's buffer
// context; they neither allocate nor block.
class TMMGenerator : public TMMDSPComponent {
public:
    static constexpr int TableSize = 100000;

    explicit TMMGenerator(TComponent* AOwner = nullptr);
    ~TMMGenerator() override;

    bool Enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool Value) { m_enabled.store(Value, std::memory_order_relaxed); }

    int SampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    void SetSampleRate(int Value); // clamped to 8000..88200

    TMMBits BitLength() const { return m_bitLength; }
    void SetBitLength(TMMBits Value);

    TMMMode Mode() const { return m_mode; }
    void SetMode(TMMMode Value); // mMono or mStereo; other values are ignored

    TMMChannel Channel() const { return m_channel.load(std::memory_order_relaxed); }
    void SetChannel(TMMChannel Value);

    TMMWaveForm WaveForm() const { return m_waveForm; }
    void SetWaveForm(TMMWaveForm Value);

    TMMModulation Modulation() const { return m_modulation.load(std::memory_order_relaxed); }
    void SetModulation(TMMModulation Value);

    double Frequency() const { return m_frequency.load(std::memory_order_relaxed); }
    void SetFrequency(double Value); // clamped to 0.01..100000 Hz

    TMMVolumeRange Amplitude() const { return m_amplitude.load(std::memory_order_relaxed); }
    void SetAmplitude(TMMVolumeRange Value); // clamped to 0..16384

    TMMVolumeRange DryAmplitude() const { return m_dryAmplitude.load(std::memory_order_relaxed); }
    void SetDryAmplitude(TMMVolumeRange Value); // clamped to 0..16384

    // A valid PCM format (any format at design time) sets SampleRate, BitLength and Mode;
    // none restores the generator's own format. Others raise EMMGeneratorError.
    void SetWaveFormat(const TWaveFormatEx* Format) override;

    void Opened() override;
    void Closed() override;
    void Started() override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
    void BufferReady(PWaveHdr lpWaveHdr) override;

private:
    void BuildOwnFormat();
    void BuildWaveTable();
    uint32_t NextRandom(uint32_t Range);
    void Synthesize(uint8_t* Data, uint32_t Bytes);
    void Modulate(uint8_t* Data, uint32_t Bytes);
    void ModulateAM(uint8_t* Data, uint32_t Bytes);
    void ModulateFM(uint8_t* Data, uint32_t Bytes);
    // Carrier sample at the current phase, scaled by Amplitude; then the phase moves on by Step.
    int32_t NextCarrier(double Step, int32_t Amplitude);
    double BlockStep() const;

    // Entries are rewritten on the main thread while a reader may be running.
    std::unique_ptr<std::atomic<int16_t>[]> m_table;
    uint64_t m_randomState = 0; // noise table only, main thread
    double m_phase = 0.0; // buffer context only, besides Started

    bool m_opened = false;
    TMMBits m_bitLength = b8Bit;
    TMMMode m_mode = mMono;
    TMMWaveForm m_waveForm = wfSine;

    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_sampleRate{11025};
    std::atomic<TMMChannel> m_channel{chBoth};
    std::atomic<TMMModulation> m_modulation{moAM};
    std::atomic<double> m_frequency{1000.0};
    std::atomic<TMMVolumeRange> m_amplitude{16384};
    std::atomic<TMMVolumeRange> m_dryAmplitude{0};
    // Layout of the blocks that pass, from the stored format.
    std::atomic<int> m_blockBits{8};
    std::atomic<int> m_blockChannels{1};
};
