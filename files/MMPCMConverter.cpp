/*
 * Holds the wanted PCM settings, clamping each as it is set, and calls Reevaluate after every
 * change so the destination is recomputed. ComputeDestination either keeps the codec's suggestion
 * for the input or overrides its bits, channels and rate where Required asks.
 */
#include "files/MMPCMConverter.h"
#include "framework/MMErrors.h"
#include "framework/MMPCMSupport.h"
#include "platform/codec/CodecService.h"

#include <algorithm>

void TMMPCMConverter::SetAutoConvert(bool Value)
{
    m_autoConvert = Value;
    Reevaluate();
}

void TMMPCMConverter::SetSampleRate(uint32_t Value)
{
    // For example, 96000 becomes 88200 and 4000 becomes 8000.
    m_sampleRate = std::clamp<uint32_t>(Value, 8000, 88200);
    Reevaluate();
}

void TMMPCMConverter::SetBitLength(TMMBits Value)
{
    m_bitLength = Value;
    Reevaluate();
}

void TMMPCMConverter::SetMode(TMMMode Value)
{
    m_mode = Value == mStereo ? mStereo : mMono;
    Reevaluate();
}

void TMMPCMConverter::SetRequired(TMMRequiredParams Value)
{
    // Unknown bits are dropped, so 15 becomes 7.
    m_required = Value & (rpBits | rpChannels | rpSampleRate);
    Reevaluate();
}

void TMMPCMConverter::SetWaveFormat(const TWaveFormatEx* Format)
{
    if (InternalWrite()) {
        TMMACMConverter::SetWaveFormat(Format);
        return;
    }
    if (!IsValidPCMFormat(Format) || Format->nChannels > 2)
        throw EMMConverterError(MMString(SInvalidWaveFormatCaps));
    // Any width but 8 counts as 16 bits, so a 24-bit format sets b16Bit.
    m_bitLength = Format->wBitsPerSample == 8 ? b8Bit : b16Bit;
    m_mode = Format->nChannels == 2 ? mStereo : mMono;
    m_sampleRate = std::clamp<uint32_t>(Format->nSamplesPerSec, 8000, 88200);
    Reevaluate();
}

bool TMMPCMConverter::ComputeDestination(const TWaveFormatEx* Input, TWaveFormatEx& Destination) const
{
    const int bits = m_bitLength == b8Bit ? 8 : 16;
    const int channels = m_mode == mStereo ? 2 : 1;
    if (!Input) {
        BuildPCMFormat(Destination, bits, channels, m_sampleRate);
        return true;
    }
    SuggestPCMFormat(InputFormat(), Destination);
    // A zero tag means the codec made no suggestion; the suggestion is then returned as it stands.
    if (m_autoConvert || Destination.wFormatTag == 0)
        return true;
    // Only the required fields are replaced. With Required set to rpChannels and Mode mono, a
    // suggested 44100 Hz 16-bit stereo becomes 44100 Hz 16-bit mono.
    BuildPCMFormat(Destination, (m_required & rpBits) ? bits : Destination.wBitsPerSample,
                   (m_required & rpChannels) ? channels : Destination.nChannels,
                   (m_required & rpSampleRate) ? m_sampleRate : Destination.nSamplesPerSec);
    return true;
}
