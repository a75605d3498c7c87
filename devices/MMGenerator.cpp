/*
 * Fills audio blocks from a 100000-entry wavetable, read at a phase that moves Frequency *
 * TableSize / SampleRate entries per frame. Without an Input, BufferLoad synthesizes whole buffers
 * and always asks for more. With one, the Input's samples are amplitude or frequency modulated in
 * place, in BufferLoad when pulled or BufferReady when pushed. Every setter that changes the
 * layout goes through BuildOwnFormat and SetWaveFormat, which publish bits and channels to the
 * atomics the buffer context reads. The table is built by Opened and rebuilt only while opened.
 */
#include "devices/MMGenerator.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Table length, half and quarter: the breakpoints of the square, triangle and sawtooth shapes.
constexpr int N = TMMGenerator::TableSize;
constexpr int H = N / 2;
constexpr int Q = N / 4;
// The phase wraps one entry short of the table, so the last entry is reached by rounding only.
constexpr double PhaseModulus = 99999.0;

int32_t Clip(int64_t Value, int32_t Lo, int32_t Hi)
{
    return static_cast<int32_t>(Value < Lo ? Lo : (Value > Hi ? Hi : Value));
}

// Little-endian signed read: bytes FF 7F give 32767, bytes 00 80 give -32768.
int32_t Read16(const uint8_t* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}

// Keeps the low 16 bits of Value and stores them low byte first.
void Write16(uint8_t* p, int32_t Value)
{
    const auto u = static_cast<uint16_t>(static_cast<int16_t>(Value));
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

// chBoth, and every channel of mono data, takes the signal; otherwise only the named channel.
bool Selected(TMMChannel Channel, int Channels, int Index)
{
    if (Channels == 1 || Channel == chBoth)
        return true;
    return Index == (Channel == chLeft ? 0 : 1);
}

int ChannelsOf(TMMMode Mode)
{
    // mMultiChannel counts four channels, mStereo two, and any other mode one.
    return Mode == mStereo ? 2 : (Mode == mMultiChannel ? 4 : 1);
}

} // namespace

TMMGenerator::TMMGenerator(TComponent* AOwner)
    : TMMDSPComponent(AOwner), m_table(std::make_unique<std::atomic<int16_t>[]>(TableSize))
{
    // Clock count mixed with the object address, so two generators made at once get different
    // noise tables.
    m_randomState = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    reinterpret_cast<uintptr_t>(this);
    BuildOwnFormat();
}

TMMGenerator::~TMMGenerator() = default;

uint32_t TMMGenerator::NextRandom(uint32_t Range)
{
    // splitmix64: cheap, well mixed, and its state is one word.
    uint64_t z = (m_randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 32 bits times Range, shifted down, give a value in 0..Range-1; Range 254 yields
    // 0..253, and Range 0 yields 0.
    return static_cast<uint32_t>(((z >> 32) * Range) >> 32);
}

void TMMGenerator::BuildOwnFormat()
{
    TWaveFormatEx f{};
    // The own format is passed through SetWaveFormat so the block layout atomics and the base
    // component see it the same way as an Input's format.
    BuildPCMFormat(f, m_bitLength == b16Bit ? 16 : 8, ChannelsOf(m_mode), static_cast<uint32_t>(SampleRate()));
    SetWaveFormat(&f);
}

void TMMGenerator::SetWaveFormat(const TWaveFormatEx* Format)
{
    // Losing the input's format makes the generator a source again, with its own format.
    if (!Format) {
        BuildOwnFormat();
        return;
    }
    const bool valid = IsValidPCMFormat(Format);
    // At design time an invalid format is kept, and only the fields below that fit are taken from
    // it.
    if (!valid && !InState(csDesigning))
        throw EMMGeneratorError(MMString(SInvalidWaveFormatCaps));
    if (Format->nSamplesPerSec > 0)
        m_sampleRate.store(static_cast<int>(Format->nSamplesPerSec), std::memory_order_relaxed);
    if (Format->wBitsPerSample == 8 || Format->wBitsPerSample == 16)
        m_bitLength = static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1);
    if (Format->nChannels == 1 || Format->nChannels == 2)
        m_mode = static_cast<TMMMode>(Format->nChannels - 1);
    else if (Format->nChannels == 4)
        m_mode = mMultiChannel;
    m_blockBits.store(m_bitLength == b16Bit ? 16 : 8, std::memory_order_relaxed);
    m_blockChannels.store(ChannelsOf(m_mode), std::memory_order_relaxed);
    // The table's peak depends on the bit length, so an opened generator rebuilds it; a closed one
    // gets it from Opened.
    if (m_opened)
        BuildWaveTable();
    TMMDSPComponent::SetWaveFormat(Format);
}

void TMMGenerator::SetSampleRate(int Value)
{
    Value = std::clamp(Value, 8000, 88200);
    // Compared after clamping, so 100000 followed by 90000 rebuilds nothing.
    if (Value == SampleRate())
        return;
    m_sampleRate.store(Value, std::memory_order_relaxed);
    BuildOwnFormat();
}

void TMMGenerator::SetBitLength(TMMBits Value)
{
    if ((Value != b8Bit && Value != b16Bit) || Value == m_bitLength)
        return;
    m_bitLength = Value;
    BuildOwnFormat();
}

void TMMGenerator::SetMode(TMMMode Value)
{
    // mMultiChannel can be reached only through SetWaveFormat.
    if ((Value != mMono && Value != mStereo) || Value == m_mode)
        return;
    m_mode = Value;
    BuildOwnFormat();
}

void TMMGenerator::SetChannel(TMMChannel Value)
{
    if (Value == chBoth || Value == chLeft || Value == chRight)
        m_channel.store(Value, std::memory_order_relaxed);
}

void TMMGenerator::SetWaveForm(TMMWaveForm Value)
{
    // Relies on the enum order wfSine..wfNoise, values 0 to 5.
    if (Value < wfSine || Value > wfNoise)
        return;
    m_waveForm = Value;
    if (m_opened)
        BuildWaveTable();
}

void TMMGenerator::SetModulation(TMMModulation Value)
{
    if (Value == moAM || Value == moFM || Value == moPM)
        m_modulation.store(Value, std::memory_order_relaxed);
}

void TMMGenerator::SetFrequency(double Value)
{
    // std::clamp would pass NaN through unchanged, so NaN is dropped here.
    if (std::isnan(Value))
        return;
    m_frequency.store(std::clamp(Value, 0.01, 100000.0), std::memory_order_relaxed);
}

void TMMGenerator::SetAmplitude(TMMVolumeRange Value)
{
    m_amplitude.store(std::min<TMMVolumeRange>(Value, VolumeUnity), std::memory_order_relaxed);
}

void TMMGenerator::SetDryAmplitude(TMMVolumeRange Value)
{
    m_dryAmplitude.store(std::min<TMMVolumeRange>(Value, VolumeUnity), std::memory_order_relaxed);
}

void TMMGenerator::BuildWaveTable()
{
    // Peak value: 127 keeps 8-bit samples within 1..255 after the +128 offset, and 32767 fills the
    // 16-bit range.
    const int64_t P = m_bitLength == b16Bit ? 32767 : 127;
    const double twoPi = 2.0 * std::acos(-1.0);
    for (int64_t i = 0; i < N; ++i) {
        int64_t v = 0;
        switch (m_waveForm) {
        case wfSine: v = static_cast<int64_t>(std::nearbyint(std::sin(twoPi * static_cast<double>(i) / N) * P)); break;
        // Low for the first half, entry H included, then high.
        case wfSquare: v = i <= H ? -P : P; break;
        case wfTriangle:
            // Rises 0 to P up to Q, falls to -P at 3Q, then climbs back; with P 127, entry N-1
            // gives 24999*127/25000 - 127 = -1.
            if (i <= Q)
                v = i * P / Q;
            else if (i <= 3 * Q)
                v = P * (H - i) / Q;
            else
                v = (i - 3 * Q) * P / Q - P;
            break;
        // Rises 0 to P over the first half, then restarts at -P and climbs toward 0; wfSawtoothNeg
        // below mirrors it.
        case wfSawtoothPos: v = i <= H ? i * P / H : (i - H) * P / H - P; break;
        case wfSawtoothNeg: v = i <= H ? -(i * P) / H : P - (i - H) * P / H; break;
        // Random values in -P..P-1, drawn once per build, so the same noise pattern repeats each
        // table period.
        case wfNoise: v = static_cast<int64_t>(NextRandom(static_cast<uint32_t>(2 * P))) - P; break;
        }
        // Relaxed atomic stores let a reader in the buffer context see each entry whole, old or
        // new, while the table is being rebuilt.
        m_table[static_cast<size_t>(i)].store(static_cast<int16_t>(v), std::memory_order_relaxed);
    }
}

void TMMGenerator::Opened()
{
    TMMDSPComponent::Opened();
    // Set before building, so waveform and format changes from now on rebuild the table.
    m_opened = true;
    BuildWaveTable();
}

void TMMGenerator::Closed()
{
    m_opened = false;
    TMMDSPComponent::Closed();
}

void TMMGenerator::Started()
{
    TMMDSPComponent::Started();
    // Each start begins the carrier at table entry 0.
    m_phase = 0.0;
}

double TMMGenerator::BlockStep() const
{
    const int rate = SampleRate();
    // Entries advanced per frame: 1000 Hz at 11025 Hz gives 1000*100000/11025 ≈ 9070.3. A rate of
    // 0 gives step 0, a constant output.
    return rate > 0 ? Frequency() * N / rate : 0.0;
}

int32_t TMMGenerator::NextCarrier(double Step, int32_t Amplitude)
{
    // Rounded to the nearest entry; the clamp keeps the index within 0..N-1 whatever the phase.
    const auto index = static_cast<size_t>(std::clamp<long>(std::lrint(m_phase), 0, N - 1));
    // Scaled by Amplitude / VolumeUnity, so at unity the table value passes unchanged.
    const int64_t c = static_cast<int64_t>(m_table[index].load(std::memory_order_relaxed)) * Amplitude / VolumeUnity;
    // Exact for one wrap, like fmod; fmod itself only after a step of more than a period.
    m_phase += Step;
    if (m_phase >= PhaseModulus)
        m_phase = m_phase < 2 * PhaseModulus ? m_phase - PhaseModulus : std::fmod(m_phase, PhaseModulus);
    return static_cast<int32_t>(c);
}

void TMMGenerator::Synthesize(uint8_t* Data, uint32_t Bytes)
{
    // The layout is read once per block, so a format change on the main thread cannot split a
    // frame within this block.
    const int bytesPerSample = m_blockBits.load(std::memory_order_relaxed) / 8;
    const int channels = m_blockChannels.load(std::memory_order_relaxed);
    const TMMChannel channel = Channel();
    const int32_t amplitude = Amplitude();
    const double step = BlockStep();
    const uint32_t frameBytes = static_cast<uint32_t>(bytesPerSample * channels);
    // Whole frames only; the bytes of a trailing partial frame are silenced at the end.
    const uint32_t frames = Bytes / frameBytes;
    uint8_t* p = Data;
    for (uint32_t f = 0; f < frames; ++f) {
        const int32_t c = NextCarrier(step, amplitude);
        for (int ch = 0; ch < channels; ++ch) {
            // The channel left out carries silence rather than whatever the buffer held before.
            const int32_t v = Selected(channel, channels, ch) ? c : 0;
            if (bytesPerSample == 2)
                Write16(p, v);
            else
                *p = static_cast<uint8_t>(v + 128);
            p += bytesPerSample;
        }
    }
    // Silence is 0 for 16-bit data and the midpoint 128 for 8-bit data.
    FillSilence(p, Bytes - frames * frameBytes, bytesPerSample == 2 ? 0 : 128);
}

void TMMGenerator::Modulate(uint8_t* Data, uint32_t Bytes)
{
    switch (Modulation()) {
    case moAM: ModulateAM(Data, Bytes); break;
    case moFM: ModulateFM(Data, Bytes); break;
    case moPM: break;
    }
}

// Each selected sample becomes its dry share plus carrier times sample over full scale. Example:
// 16-bit, dry 0, sample 10000 and carrier -16384 give -5000. The unselected channels keep their
// input.
void TMMGenerator::ModulateAM(uint8_t* Data, uint32_t Bytes)
{
    const int bytesPerSample = m_blockBits.load(std::memory_order_relaxed) / 8;
    const int channels = m_blockChannels.load(std::memory_order_relaxed);
    const TMMChannel channel = Channel();
    const int32_t amplitude = Amplitude();
    const int64_t dry = DryAmplitude();
    const double step = BlockStep();
    const uint32_t frames = Bytes / static_cast<uint32_t>(bytesPerSample * channels);
    uint8_t* p = Data;
    for (uint32_t f = 0; f < frames; ++f) {
        const int64_t c = NextCarrier(step, amplitude);
        for (int ch = 0; ch < channels; ++ch, p += bytesPerSample) {
            if (!Selected(channel, channels, ch))
                continue;
            if (bytesPerSample == 2) {
                const int64_t s = Read16(p);
                Write16(p, Clip(s * dry / VolumeUnity + c * s / 32768, -32768, 32767));
            } else {
                // The 128 offset is removed, the result is clipped to the signed 8-bit range, and
                // the offset is put back.
                const int64_t s = static_cast<int64_t>(*p) - 128;
                *p = static_cast<uint8_t>(Clip(s * dry / VolumeUnity + c * s / 128, -128, 127) + 128);
            }
        }
    }
}

// One carrier sample per frame, written to the selected channels; their mean input sweeps the
// carrier between 0 and twice Frequency.
void TMMGenerator::ModulateFM(uint8_t* Data, uint32_t Bytes)
{
    const int bytesPerSample = m_blockBits.load(std::memory_order_relaxed) / 8;
    const int channels = m_blockChannels.load(std::memory_order_relaxed);
    const TMMChannel channel = Channel();
    const int32_t amplitude = Amplitude();
    const double step = BlockStep();
    const uint32_t frames = Bytes / static_cast<uint32_t>(bytesPerSample * channels);
    // The number of channels summed, used to turn the sum into a mean.
    const int selected = channels == 1 || channel == chBoth ? channels : 1;
    uint8_t* p = Data;
    for (uint32_t f = 0; f < frames; ++f, p += bytesPerSample * channels) {
        int64_t sum = 0;
        for (int ch = 0; ch < channels; ++ch) {
            if (!Selected(channel, channels, ch))
                continue;
            const uint8_t* s = p + ch * bytesPerSample;
            // 8-bit samples are scaled by 256 to the 16-bit range, so the modulator lies in
            // -1..just under 1 for either width; a mean of -32768 gives step 0 and holds the
            // carrier.
            sum += bytesPerSample == 2 ? Read16(s) : (static_cast<int32_t>(*s) - 128) * 256;
        }
        const double modulator = static_cast<double>(sum) / selected / 32768.0;
        const int32_t c = NextCarrier(step * (1.0 + modulator), amplitude);
        for (int ch = 0; ch < channels; ++ch) {
            if (!Selected(channel, channels, ch))
                continue;
            // Selected channels are overwritten by the carrier; the others keep the input.
            uint8_t* s = p + ch * bytesPerSample;
            if (bytesPerSample == 2)
                Write16(s, c);
            else
                *s = static_cast<uint8_t>(c + 128);
        }
    }
}

void TMMGenerator::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    const uint32_t length = lpWaveHdr->dwBufferLength;
    // With an Input, the base fills the buffer from it, and modulation covers only the bytes it
    // recorded, capped at the buffer length. When disabled, the input passes unchanged.
    if (GetInput()) {
        // As an effect the stream ends when its source ends.
        TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
        if (length != 0 && Enabled())
            Modulate(lpWaveHdr->lpData(), std::min(lpWaveHdr->dwBytesRecorded, length));
        // A zero-length buffer from the Input falls through, records 0 bytes and leaves
        // MoreBuffers as the base set it.
        if (length != 0)
            return;
    }
    if (Enabled())
        Synthesize(lpWaveHdr->lpData(), length);
    else
        FillSilence(lpWaveHdr->lpData(), length, m_blockBits.load(std::memory_order_relaxed) == 8 ? 128 : 0);
    lpWaveHdr->dwBytesRecorded = length;
    // A source never runs dry, so more buffers are always requested when there is no Input.
    if (!GetInput())
        MoreBuffers = true;
}

void TMMGenerator::BufferReady(PWaveHdr lpWaveHdr)
{
    // On the pushed path the block is modulated in place before it goes on downstream.
    if (Enabled())
        Modulate(lpWaveHdr->lpData(), std::min(lpWaveHdr->dwBytesRecorded, lpWaveHdr->dwBufferLength));
    TMMDSPComponent::BufferReady(lpWaveHdr);
}
