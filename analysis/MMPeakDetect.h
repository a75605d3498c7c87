#pragma once
// A pass-through stream component that measures each buffer: the peak level of both channels
// and, in FFT blocks over the buffer, the magnitude of every bin and its maximum (max hold).
#include "analysis/FFTWindow.h"
#include "framework/MMDSPComponent.h"
#include "framework/MMErrors.h"
#include "framework/MMSystem.h"
#include "framework/MMTypes.h"
#include "platform/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

MM_DECLARE_ERROR(EMMPeakError);

struct TRealFFTTables;

// Called in the buffer context, once for every bin of every block.
using TMMPeakEvent = std::function<void(TObject* Sender, int index, int Value)>;

class TMMPeakDetect : public TMMDSPComponent {
public:
    static constexpr int MinFFTLength = 8;
    static constexpr int MaxFFTLength = 32768;
    static constexpr int MaxBins = MaxFFTLength / 2;
    static constexpr int MaxIntegrationBlocks = 300;

    explicit TMMPeakDetect(TComponent* AOwner = nullptr);
    ~TMMPeakDetect() override;

    // Property writers: main thread. A buffer that arrives while one of them runs passes unanalysed.
    bool Enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool Value) { m_enabled.store(Value, std::memory_order_relaxed); }
    int FFTLength() const { return m_fftLength; }
    // Clamped to 8..32768 and rounded down to a power of two.
    void SetFFTLength(int Value);
    TMMFFTWindow Window() const { return m_window; }
    void SetWindow(TMMFFTWindow Value);
    TMMChannel Channel() const { return m_channel; }
    void SetChannel(TMMChannel Value);
    bool DetectPeaks() const { return m_detectPeaks; }
    void SetDetectPeaks(bool Value);

    // Level settings shared with the level meter.
    int MeterStandard() const { return m_meterStandard; }
    void SetMeterStandard(int Value);
    bool RefMinus18() const { return m_refMinus18; }
    void SetRefMinus18(bool Value);
    bool RefMinus20() const { return m_refMinus20; }
    void SetRefMinus20(bool Value);
    bool Integrate() const { return m_integrate; }
    void SetIntegrate(bool Value);
    int IntegrationBlocks() const { return m_integrationBlocks; }
    // Clamped to 1..300.
    void SetIntegrationBlocks(int Value);

    TMMPeakEvent OnPeakReady;

    // Results of the last buffer. Any thread; a read during an analysis may see a partly
    // updated spectrum.
    int16_t LevelLeft() const { return m_levelLeft.load(std::memory_order_relaxed); }
    int16_t LevelRight() const { return m_levelRight.load(std::memory_order_relaxed); }
    // Index 0..16383, unchecked.
    int MaxHold(int Index) const { return m_maxHold[Index].load(std::memory_order_relaxed); }
    // 0 for an Index outside 0..BinCount-1.
    int GetMaxHold(int Index) const;
    // Rises when a change of the maxima is complete. Maxima read after finding a value hold at
    // least the changes up to it; one running meanwhile raises it again when done.
    uint32_t MaximaVersion() const { return m_maximaVersion.load(std::memory_order_acquire); }
    int BinCount() const { return m_fftLength / 2; }
    // SampleRate / FFTLength of the current format; 0 without one.
    float BinWidth() const;
    // min(trunc(F / BinWidth), BinCount); 0 without a format.
    int FreqToBin(float F) const;

    // Levels in dBFS. The magnitudes above carry the window and, for a buffer shorter than a
    // transform, the silence it was filled up with (a 4096-frame buffer in a 16384-point
    // transform reads 12 dB low and more, by the window's rise). These take both out, for the
    // window over the frames the last buffer really filled:
    // the power held at a bin, unrounded (magnitude², the largest of the buffer's blocks);
    float MaxPower(int Index) const { return m_maxPower[Index].load(std::memory_order_relaxed); }
    // times this, the square of the amplitude a sine centred on that bin has (1 = full scale);
    double AmplitudeScale2() const { return m_amplitudeScale2.load(std::memory_order_relaxed); }
    // summed over a band of bins and times this, the band's power as the square of the
    // amplitude of a sine of the same power (the window's noise bandwidth taken out), so that a
    // tone inside the band reads its level and noise its power;
    double PowerScale() const { return m_powerScale.load(std::memory_order_relaxed); }
    // the level of the strongest bin within Radius bins of Index, as a sine's peak level:
    // -inf where nothing was held.
    double PeakLevelDb(int Index, int Radius = 1) const;
    void ResetMaxHold();

    void SetWaveFormat(const TWaveFormatEx* Format) override;
    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    // Buffer context: analyse, then pass on unchanged. Allocate nothing.
    void BufferReady(PWaveHdr lpWaveHdr) override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

private:
    void Analyse(const uint8_t* Data, int Bytes);
    void MeasureLevels(const uint8_t* Data, int Bytes);
    int CorrectLevel(int Level) const;
    void TransformBlock();
    // The maxima to zero, without marking the change (the caller marks it).
    void ClearMaxima();
    // After every change of the maxima.
    void MaximaChanged();
    void RebuildTables(int Length);
    // The scales for a buffer whose first block holds Frames frames of data.
    void UpdateLevelScales(int Frames);

    // Held by the analysis and by property writers that replace the tables; the buffer path
    // only tries it, so it never waits for the main thread.
    platform::CriticalSection m_lock;

    std::atomic<bool> m_enabled{true};
    int m_fftLength = 0;
    TMMFFTWindow m_window = fwHamming;
    TMMChannel m_channel = chBoth;
    bool m_detectPeaks = true;
    int m_meterStandard = 2;
    bool m_refMinus18 = false;
    bool m_refMinus20 = false;
    bool m_integrate = false;
    int m_integrationBlocks = 1;

    std::atomic<int16_t> m_levelLeft{0};
    std::atomic<int16_t> m_levelRight{0};
    std::unique_ptr<std::atomic<int32_t>[]> m_maxHold;
    std::unique_ptr<std::atomic<float>[]> m_maxPower;
    std::atomic<double> m_amplitudeScale2{0}, m_powerScale{0};
    int m_scaleFrames = -1; // the fill the scales were worked out for; -1: none yet
    int m_heldBins = 0; // the maxima from here on are 0
    std::atomic<uint32_t> m_maximaVersion{0};

    TRealFFTTables* m_tables = nullptr;
    std::unique_ptr<int32_t[]> m_windowTable;
    std::unique_ptr<uint8_t[]> m_block; // MaxFFTLength frames of up to 4 bytes
    std::unique_ptr<float[]> m_work;    // MaxFFTLength singles
    std::unique_ptr<int32_t[]> m_magnitudes; // MaxBins, of the last block
    std::unique_ptr<int[]> m_integrationLeft;
    std::unique_ptr<int[]> m_integrationRight;
    int m_integrationFill = 0;

    // The analysis's own copy of the format, so it never reads the record a writer replaces.
    TWaveFormatEx m_format{};
    bool m_hasFormat = false;
    std::atomic<bool> m_opened{false};
    bool m_started = false;
    uint8_t m_silence = 0;
};
