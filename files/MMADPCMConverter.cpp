#include "files/MMADPCMConverter.h"
#include "files/MMFileErrors.h"
#include "framework/MMPCMSupport.h"

namespace {

constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;

} // namespace

void TMMADPCMConverter::SetBitLength(TMMBits Value)
{
    if (Value == m_bitLength)
        return;
    m_bitLength = Value;
    Evaluate();
}

bool TMMADPCMConverter::Propose(const TWaveFormatEx& Input, TWaveFormatEx& Output) const
{
    // Tag 3 is IEEE float in the files of today, not a 4-bit ADPCM: it goes to the next stage
    // as it is. The two Antex ADPCM tags have no decoder here; the next stage refuses them.
    if (Input.wFormatTag != WAVE_FORMAT_ADPCM)
        return false;
    BuildPCMFormat(Output, m_bitLength == b8Bit ? 8 : 16, Input.nChannels, Input.nSamplesPerSec);
    return true;
}

void TMMADPCMConverter::RaiseCannotConvert(const std::string& Detail) const
{
    throw EMMADPCMError(MMFileString(SUnableToConvert), Detail);
}
