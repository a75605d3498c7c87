#pragma once
// A converter to PCM: the destination follows the input (AutoConvert) or the required bits,
// channels and rate. The audio file source decodes through one.
#include "files/MMACMConverter.h"
#include "framework/MMTypes.h"

enum TMMRequiredParam { rpBits = 1, rpChannels = 2, rpSampleRate = 4 };
using TMMRequiredParams = unsigned;

class TMMPCMConverter : public TMMACMConverter {
public:
    using TMMACMConverter::TMMACMConverter;

    bool AutoConvert() const { return m_autoConvert; }
    void SetAutoConvert(bool Value);
    uint32_t SampleRate() const { return m_sampleRate; }
    void SetSampleRate(uint32_t Value);
    TMMBits BitLength() const { return m_bitLength; }
    void SetBitLength(TMMBits Value);
    TMMMode Mode() const { return m_mode; }
    void SetMode(TMMMode Value);
    TMMRequiredParams Required() const { return m_required; }
    void SetRequired(TMMRequiredParams Value);

    // Takes bits, channels and rate from a valid PCM format; anything else is refused.
    void SetWaveFormat(const TWaveFormatEx* Format) override;

protected:
    bool ComputeDestination(const TWaveFormatEx* Input, TWaveFormatEx& Destination) const override;

private:
    bool m_autoConvert = true;
    uint32_t m_sampleRate = 11025;
    TMMBits m_bitLength = b8Bit;
    TMMMode m_mode = mMono;
    TMMRequiredParams m_required = 0;
};
