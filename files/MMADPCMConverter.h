#pragma once
// The ADPCM decoding stage of the audio file source: Microsoft ADPCM to PCM of BitLength
// bits. Other formats pass to the next stage.
#include "files/MMCodecStage.h"
#include "framework/MMTypes.h"

class TMMADPCMConverter : public TMMCodecStage {
public:
    explicit TMMADPCMConverter(TComponent* AOwner = nullptr) : TMMCodecStage(AOwner, 4096) {}

    TMMBits BitLength() const { return m_bitLength; }
    void SetBitLength(TMMBits Value);

protected:
    bool Propose(const TWaveFormatEx& Input, TWaveFormatEx& Output) const override;
    [[noreturn]] void RaiseCannotConvert(const std::string& Detail) const override;

private:
    TMMBits m_bitLength = b16Bit;
};
