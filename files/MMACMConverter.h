#pragma once
// A stream component that converts its input format to a destination format through the
// conversion service, pulled or pushed. Data passes unchanged when no conversion is needed.
#include "files/MMCodecStage.h"
#include "files/MMConversion.h"
#include "files/MMFileErrors.h"

#include <cstdint>
#include <vector>

MM_DECLARE_FILE_ERROR(EMMConverterError);

// Properties and chain commands on the main thread; BufferLoad and BufferReady in the driving
// device's buffer context, where they never allocate.
class TMMACMConverter : public TMMCodecStage {
public:
    explicit TMMACMConverter(TComponent* AOwner = nullptr);
    ~TMMACMConverter() override;

    TMMConvertQuality Quality() const { return m_quality; }
    void SetQuality(TMMConvertQuality Value);
    void SetEnabled(bool Value);
    // Sets the destination format.
    void SetWaveFormat(const TWaveFormatEx* Format) override;
    const TWaveFormatEx* Destination() const;

    void InputFormatChanged(const TWaveFormatEx* Format) override;
    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    void Reset() override;
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;
    void BufferReady(PWaveHdr lpWaveHdr) override;

protected:
    bool Propose(const TWaveFormatEx& Input, TWaveFormatEx& Output) const override;
    [[noreturn]] void RaiseCannotConvert(const std::string& Detail) const override;
    // The destination for this input; false when there is none.
    virtual bool ComputeDestination(const TWaveFormatEx* Input, TWaveFormatEx& Destination) const;
    void SetDestination(const TWaveFormatEx* Format);
    void Reevaluate();
    const TWaveFormatEx* InputFormat() const;
    bool InternalWrite() const { return m_internal; }

private:
    void Take(uint8_t* Out, size_t Want, size_t& Got);
    void DropPending() { m_outStart = m_outEnd = 0; m_upstreamEnded = false; }

    std::vector<uint8_t> m_destination;
    std::vector<uint8_t> m_inputFormat;
    TMMConvertQuality m_quality = cqLow;
    bool m_internal = false; // the stage sets its own format, not the destination
    TMMConversion* m_conversion = nullptr;
    std::vector<uint8_t> m_pull; // header + the conversion's source block
    std::vector<uint8_t> m_push; // header + one buffer of converted bytes
    size_t m_outStart = 0;
    size_t m_outEnd = 0;
    bool m_upstreamEnded = false;
    bool m_pushFailed = false;
};
