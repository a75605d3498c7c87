/*
 * Converts audio between an input format and a chosen destination format with the conversion
 * routines, both when the next stage pulls (BufferLoad) and when the previous one pushes
 * (BufferReady). A format set from outside becomes the destination. Format writes made during the
 * component's own evaluation, marked by InternalScope on m_internal, reach the base class as the
 * actual output format. Propose and ComputeDestination feed the stage's evaluation, and Opened
 * builds the conversion and its pull and push blocks. Converted bytes that one pull does not take
 * stay between m_outStart and m_outEnd for the next call.
 */
#include "files/MMACMConverter.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <cstring>

namespace {

// The source block size, in bytes, for both the base stage and the pull block.
constexpr int SourceBlock = 8192;

bool Agree(const TWaveFormatEx& a, const TWaveFormatEx& b)
{
    // Only tag, bit depth, channels and rate are compared; any extra format bytes are ignored.
    return a.wFormatTag == b.wFormatTag && a.wBitsPerSample == b.wBitsPerSample && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec;
}

std::vector<uint8_t> Copy(const TWaveFormatEx* f)
{
    const auto* p = reinterpret_cast<const uint8_t*>(f);
    // The whole format is copied, extra bytes included. A null format becomes an empty vector,
    // which Destination and InputFormat turn back into null.
    return f ? std::vector<uint8_t>(p, p + FormatSize(f)) : std::vector<uint8_t>{};
}

// Marks the component's own format writes for the time of a re-evaluation.
class InternalScope {
public:
    // The previous value is restored on exit, so a nested scope leaves an outer one still marked.
    explicit InternalScope(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~InternalScope() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

} // namespace

TMMACMConverter::TMMACMConverter(TComponent* AOwner) : TMMCodecStage(AOwner, SourceBlock) {}

TMMACMConverter::~TMMACMConverter()
{
    CloseConversion(m_conversion);
}

void TMMACMConverter::SetQuality(TMMConvertQuality Value)
{
    m_quality = Value;
    Reevaluate();
}

void TMMACMConverter::SetEnabled(bool Value)
{
    // The scope makes any format write the base makes while enabling or disabling count as an
    // internal write rather than a new destination.
    InternalScope scope(m_internal);
    TMMCodecStage::SetEnabled(Value);
}

void TMMACMConverter::SetWaveFormat(const TWaveFormatEx* Format)
{
    // An internal write is the stage's computed output format; a write from outside is a request
    // for a destination.
    if (m_internal) {
        TMMDSPComponent::SetWaveFormat(Format);
        return;
    }
    SetDestination(Format);
}

void TMMACMConverter::SetDestination(const TWaveFormatEx* Format)
{
    m_destination = Copy(Format);
    Reevaluate();
}

const TWaveFormatEx* TMMACMConverter::Destination() const
{
    return m_destination.empty() ? nullptr : reinterpret_cast<const TWaveFormatEx*>(m_destination.data());
}

const TWaveFormatEx* TMMACMConverter::InputFormat() const
{
    return m_inputFormat.empty() ? nullptr : reinterpret_cast<const TWaveFormatEx*>(m_inputFormat.data());
}

void TMMACMConverter::Reevaluate()
{
    InternalScope scope(m_internal);
    Evaluate();
}

void TMMACMConverter::InputFormatChanged(const TWaveFormatEx* Format)
{
    // The copy is stored before the base reacts, so InputFormat() already returns the new format
    // during whatever the base does next.
    m_inputFormat = Copy(Format);
    InternalScope scope(m_internal);
    TMMCodecStage::InputFormatChanged(Format);
}

bool TMMACMConverter::ComputeDestination(const TWaveFormatEx*, TWaveFormatEx& Destination) const
{
    const TWaveFormatEx* d = this->Destination();
    // A destination with extra bytes is refused, because the plain struct copy below would lose
    // them.
    if (!d || d->cbSize != 0)
        return false;
    Destination = *d;
    return true;
}

bool TMMACMConverter::Propose(const TWaveFormatEx& Input, TWaveFormatEx& Output) const
{
    TWaveFormatEx d{};
    if (!ComputeDestination(&Input, d))
        return false;
    // When the input already matches the destination, no conversion is proposed.
    if (d.wFormatTag != 0 && Agree(Input, d))
        return false;
    Output = d;
    // A zero tag in the proposal marks a pair of formats with no conversion path.
    if (Output.wFormatTag != 0 && !CanConvertFormat(InputFormat(), &Output, m_quality))
        Output.wFormatTag = 0; // no path: the stage reports why
    return true;
}

void TMMACMConverter::RaiseCannotConvert(const std::string& Detail) const
{
    throw EMMConverterError(MMFileString(SUnableToConvert), Detail);
}

void TMMACMConverter::Opened()
{
    // The conversion is built only on the first open, and only when one is needed.
    const bool wasOpen = IsOpen();
    TMMDSPComponent::Opened();
    if (wasOpen || !NeedsConversion())
        return;
    if (!CanConvert())
        RaiseCannotConvert(Reason());
    CloseConversion(m_conversion);
    m_pull.assign(sizeof(TMMWaveHdr) + SourceBlock, 0);
    PWaveHdr pull = InitWaveHdr(m_pull.data(), SourceBlock);
    // The conversion reads its source from the pull block's data area, whose length is then set to
    // the size the conversion asks for.
    m_conversion = OpenConversion(InputFormat(), WaveFormat(), pull->lpData(), m_quality, SourceBlock);
    if (!m_conversion)
        RaiseCannotConvert("No conversion path between the formats");
    pull->dwBufferLength = uint32_t(ConversionSourceSize(m_conversion));
    // The push block has at least 4 data bytes, even if the real buffer size is smaller.
    m_push.assign(sizeof(TMMWaveHdr) + size_t(std::max(RealBufferSize(), 4)), 0);
    InitWaveHdr(m_push.data(), uint32_t(m_push.size() - sizeof(TMMWaveHdr)));
    m_pushFailed = false;
    DropPending();
}

void TMMACMConverter::Closed()
{
    CloseConversion(m_conversion);
    DropPending();
    TMMDSPComponent::Closed();
}

void TMMACMConverter::Started()
{
    DropPending();
    TMMDSPComponent::Started();
}

void TMMACMConverter::Stopped()
{
    DropPending();
    TMMDSPComponent::Stopped();
}

void TMMACMConverter::Reset()
{
    ResetConversion(m_conversion);
    DropPending();
    TMMDSPComponent::Reset();
}

void TMMACMConverter::Take(uint8_t* Out, size_t Want, size_t& Got)
{
    // Copies as much pending output as the remaining request can take. Once nothing is pending,
    // both indices return to 0 so the next conversion result starts at the front.
    const size_t n = std::min(Want - Got, m_outEnd - m_outStart);
    if (n > 0)
        std::memcpy(Out + Got, ConversionOutputBuffer(m_conversion) + m_outStart, n);
    Got += n;
    m_outStart += n;
    if (m_outStart == m_outEnd)
        m_outStart = m_outEnd = 0;
}

void TMMACMConverter::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    // Without a conversion or an input, the data passes through the base unchanged.
    if (!m_conversion || !Input()) {
        TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
        return;
    }
    if (OnBufferLoad)
        OnBufferLoad(this, lpWaveHdr, MoreBuffers);
    uint8_t* out = lpWaveHdr->lpData();
    const size_t want = lpWaveHdr->dwBufferLength;
    size_t got = 0;
    // Output left over from the previous call is delivered before anything new is pulled.
    Take(out, want, got);
    auto* src = reinterpret_cast<PWaveHdr>(m_pull.data());
    bool looped = false;
    while (got < want && !m_upstreamEnded && !looped) {
        bool more = false;
        const int n = int(PullInput(src, uint32_t(ConversionSourceSize(m_conversion)), lpWaveHdr, more, looped));
        if (!more)
            m_upstreamEnded = true;
        // The last piece from upstream finishes the conversion so that any output still held
        // inside is flushed.
        const int produced = m_upstreamEnded ? FinishConversion(m_conversion, n) : ConvertBuffer(m_conversion, n);
        if (produced < 0)
            throw EMMConverterError(MMFileString(SUnableToConvert), ConversionError(m_conversion));
        // Resetting the window does not lose data: the loop only runs again when Take has left
        // nothing pending.
        m_outStart = 0;
        m_outEnd = size_t(produced);
        Take(out, want, got);
        if (n == 0 && produced == 0 && more)
            break; // an upstream that gives nothing yet must not hold us here
    }
    lpWaveHdr->dwBytesRecorded = uint32_t(got);
    // More buffers follow while upstream has not ended or converted bytes are still waiting, even
    // after upstream ran dry.
    MoreBuffers = !m_upstreamEnded || m_outEnd > m_outStart;
}

void TMMACMConverter::BufferReady(PWaveHdr lpWaveHdr)
{
    // Once a push conversion has failed, later buffers take the base path unconverted.
    if (!m_conversion || m_pushFailed || !Output()) {
        TMMDSPComponent::BufferReady(lpWaveHdr);
        return;
    }
    if (OnBufferReady)
        OnBufferReady(this, lpWaveHdr);
    auto* push = reinterpret_cast<PWaveHdr>(m_push.data());
    const size_t room = m_push.size() - sizeof(TMMWaveHdr);
    const uint8_t* in = lpWaveHdr->lpData();
    size_t left = lpWaveHdr->dwBytesRecorded;
    const size_t block = size_t(ConversionSourceSize(m_conversion));
    while (left > 0) {
        // Input is fed to the conversion in pieces no larger than its source buffer.
        const size_t n = std::min(left, block);
        std::memcpy(ConversionSourceBuffer(m_conversion), in, n);
        in += n;
        left -= n;
        const int produced = ConvertBuffer(m_conversion, int(n));
        // A piece that produces no output and leaves nothing over counts as a failed conversion.
        if (produced < 0 || (produced == 0 && ConversionLeftOver(m_conversion) == 0)) {
            m_pushFailed = true;
            throw EMMConverterError(MMFileString(SUnableToConvert), ConversionError(m_conversion));
        }
        const uint8_t* result = ConversionOutputBuffer(m_conversion);
        // Each result is split into pieces that fit the push block. Every piece is sent downstream
        // in the same block, carrying the incoming buffer's flags and user value.
        for (size_t done = 0; done < size_t(produced);) {
            const size_t piece = std::min(room, size_t(produced) - done);
            push->dwBufferLength = uint32_t(room);
            push->dwBytesRecorded = uint32_t(piece);
            push->dwFlags = lpWaveHdr->dwFlags;
            push->dwUser = lpWaveHdr->dwUser;
            std::memcpy(push->lpData(), result + done, piece);
            done += piece;
            Output()->BufferReady(push);
        }
    }
}
