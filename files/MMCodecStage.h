#pragma once
// A decoding stage of the audio file source: turns what a file carries into PCM that the
// devices play (8 or 16 bits), through the codec service. Formats it cannot decode pass
// unchanged and are reported by CanConvert, so a file can be refused when it is loaded.
#include "framework/MMDSPComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class CodecStream;
}

class TMMCodecStage : public TMMDSPComponent {
public:
    explicit TMMCodecStage(TComponent* AOwner = nullptr, size_t SourceBlock = 8192);
    ~TMMCodecStage() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    // The input needs decoding, and can have it.
    bool NeedsConversion() const { return m_needs; }
    // False when the input needs decoding that the service cannot do; Reason says why.
    bool CanConvert() const { return !m_needs || m_can; }
    const std::string& Reason() const { return m_reason; }

    void InputFormatChanged(const TWaveFormatEx* Format) override;
    void Opened() override;
    void Closed() override;
    void Started() override;
    void Stopped() override;
    void Reset() override;
    // Buffer context; never allocates.
    void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers) override;

protected:
    // The PCM format to decode Input to; false when this stage leaves it alone.
    virtual bool Propose(const TWaveFormatEx& Input, TWaveFormatEx& Output) const;
    // Raised when a needed conversion cannot be opened.
    [[noreturn]] virtual void RaiseCannotConvert(const std::string& Detail) const;
    void Evaluate();
    bool Converting() const { return m_needs && m_can && m_enabled && m_stream; }

private:
    void Drop();

    size_t m_sourceBlock;
    bool m_enabled = true;
    bool m_needs = false;
    bool m_can = false;
    std::string m_reason;
    std::vector<uint8_t> m_input;  // the format Input delivers
    std::unique_ptr<platform::CodecStream> m_stream;
    std::vector<uint8_t> m_pull;   // header + source block for the pulls upstream
    std::vector<uint8_t> m_staged; // source bytes waiting for conversion
    size_t m_stagedBytes = 0;
    std::vector<uint8_t> m_out;    // converted bytes not yet delivered
    size_t m_outStart = 0;
    size_t m_outEnd = 0;
    bool m_upstreamEnded = false;
};
