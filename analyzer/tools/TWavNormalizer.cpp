/*
 * Normalizes an 8- or 16-bit PCM wave in two passes over the source in 4096-byte blocks. Load
 * checks the format and notes the sample size and channel count. Scan folds each block's
 * per-channel extreme into one stored peak. Apply derives the gain from that peak and writes
 * scaled blocks into a temporary target that is committed only at the end. Scan must run before
 * the gain is meaningful, and Apply runs it itself when it has not run since Load.
 */
#include "analyzer/tools/TWavNormalizer.h"
#include "analyzer/tools/TTargetFile.h"
#include "analyzer/tools/ToolErrors.h"
#include "files/MMWave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int64_t BlockBytes = 4096;

// 8-bit samples are unsigned around 128, so byte 200 has magnitude 72 and byte 0 has 128; a 16-bit
// -32768 has 32768.
int Magnitude(int Value, bool EightBit)
{
    return EightBit ? std::abs(Value - 128) : std::abs(Value);
}

// Each channel's sample farthest from silence in one block (the first one on a tie), folded into
// the peak when strictly farther than it.
void ScanBlock(const uint8_t* Data, int64_t Bytes, bool EightBit, int Channels, int& Peak)
{
    // 8-bit samples are one byte each, interleaved by channel, so channel ch sits at bytes ch,
    // ch+Channels, and so on.
    if (EightBit) {
        for (int ch = 0; ch < Channels; ++ch) {
            int best = 128, bestMag = -1;
            for (int64_t i = ch; i < Bytes; i += Channels) {
                const int m = std::abs(int(Data[i]) - 128);
                if (m > bestMag) {
                    bestMag = m;
                    best = Data[i];
                }
            }
            // The peak is stored as the raw byte, not its magnitude, so the comparison goes
            // through Magnitude.
            if (bestMag > Magnitude(Peak, true))
                Peak = best;
        }
        return;
    }
    // Whole 16-bit samples only; memcpy reads them without relying on the buffer's alignment.
    const int64_t count = Bytes / 2;
    for (int ch = 0; ch < Channels; ++ch) {
        int best = 0, bestMag = -1;
        for (int64_t i = ch; i < count; i += Channels) {
            int16_t s;
            std::memcpy(&s, Data + 2 * i, 2);
            const int m = std::abs(int(s));
            if (m > bestMag) {
                bestMag = m;
                best = s;
            }
        }
        if (bestMag > Magnitude(Peak, false))
            Peak = best;
    }
}

void ScaleBlock(uint8_t* Data, int64_t Bytes, bool EightBit, double Gain)
{
    // Halves go to the even neighbour: the default rounding of nearbyint.
    if (EightBit) {
        for (int64_t i = 0; i < Bytes; ++i) {
            // Example with gain 1.5: byte 192 is 64 above silence, scaled to 96, written as 224;
            // results outside 0..255 are clamped.
            const double v = std::nearbyint((int(Data[i]) - 128) * Gain) + 128;
            Data[i] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
        return;
    }
    const int64_t count = Bytes / 2; // an odd last byte stays as it is
    for (int64_t i = 0; i < count; ++i) {
        int16_t s;
        std::memcpy(&s, Data + 2 * i, 2);
        // Example with gain 1.7: -20000 becomes -34000 and is clamped to -32768.
        const double v = std::clamp(std::nearbyint(s * Gain), -32768.0, 32767.0);
        s = int16_t(v);
        std::memcpy(Data + 2 * i, &s, 2);
    }
}

} // namespace

TWavNormalizer::TWavNormalizer() : m_src(std::make_unique<TMMWave>()) {}
TWavNormalizer::~TWavNormalizer() = default;

void TWavNormalizer::Load(const std::string& Source)
{
    // State is cleared before loading, so a failure leaves no source and no scanned peak behind.
    m_source.clear();
    m_sourceBytes = 0;
    m_peak = 0;
    m_scanned = false;
    wavtool::LoadSource(*m_src, Source);
    // Other sample sizes would be scaled as if they were 16-bit words, which garbles them.
    if (m_src->FormatTag() != WAVE_FORMAT_PCM || (m_src->BitLength() != 8 && m_src->BitLength() != 16))
        throw EMMToolError(SNotAValidInputFile);
    m_source = Source;
    m_sourceBytes = m_src->DataSize();
    m_eightBit = m_src->BitLength() == 8;
    // Any mode other than mono is scanned as two channels.
    m_channels = m_src->Mode() == mMono ? 1 : 2;
}

int TWavNormalizer::Reference() const
{
    return m_eightBit ? 127 : 32767;
}

int TWavNormalizer::PeakMagnitude() const
{
    return Magnitude(m_peak, m_eightBit);
}

bool TWavNormalizer::NeedsGain() const
{
    const int m = PeakMagnitude();
    // Silence (magnitude 0) and a peak at or above the reference need no gain; an 8-bit byte 0 has
    // magnitude 128, above 127, so it needs none either.
    return m > 0 && m < Reference();
}

double TWavNormalizer::Gain() const
{
    // Example: a 16-bit peak of 16384 gives 32767 / 16384, about 2.0.
    return NeedsGain() ? double(Reference()) / double(PeakMagnitude()) : 1.0;
}

std::string TWavNormalizer::GainText() const
{
    char text[64];
    std::snprintf(text, sizeof text, "%7.4f", Gain());
    return std::string(text) + " db";
}

int TWavNormalizer::Scan()
{
    // Starts at silence for the sample size, so any sample farther from silence replaces it and a
    // silent file ends with magnitude 0.
    m_peak = m_eightBit ? 128 : 0;
    wavtool::ReadBlocks(*m_src, m_sourceBytes, BlockBytes, OnProgress,
                        [&](const uint8_t* block, int64_t got) { ScanBlock(block, got, m_eightBit, m_channels, m_peak); });
    m_scanned = true;
    return m_peak;
}

void TWavNormalizer::Apply(const std::string& Target)
{
    if (!m_scanned)
        Scan();
    // Gain and the scale flag are fixed once, before any block is written.
    const double gain = Gain();
    const bool scale = NeedsGain();
    // If anything below throws, the temporary file is discarded when this goes out of scope, so no
    // target is left.
    TTargetFile target(Target);
    TMMWave dstFile;
    wavtool::CreateTarget(dstFile, target.TempName(), target.Target(), m_src->WaveFormat());
    const int64_t done = wavtool::ReadBlocks(*m_src, m_sourceBytes, BlockBytes, OnProgress, [&](uint8_t* block, int64_t got) {
        if (scale)
            ScaleBlock(block, got, m_eightBit, gain);
        wavtool::Append(dstFile, block, got);
    });
    // The byte count actually read is what the target's header is finished with.
    wavtool::Finish(dstFile, done);
    target.Commit();
}
