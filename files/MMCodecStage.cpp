/*
 * Decides, whenever the input format changes, whether the input needs decoding (Propose) and
 * whether the codec service can do it, and publishes either the decoded format or the input
 * unchanged downstream. Opened then opens the codec stream and allocates every buffer, so
 * BufferLoad, in the buffer context, only pulls source blocks upstream, stages them, converts them
 * and hands out converted bytes. Starting, stopping and resetting drop whatever is staged or
 * pending.
 */
#include "files/MMCodecStage.h"
#include "files/MMFileErrors.h"
#include "framework/MMPCMSupport.h"
#include "platform/codec/CodecError.h"
#include "platform/codec/CodecService.h"

#include <algorithm>
#include <cstring>

namespace {

platform::WaveFormatView View(const std::vector<uint8_t>& f)
{
    return platform::WaveFormatView(f);
}

} // namespace

TMMCodecStage::TMMCodecStage(TComponent* AOwner, size_t SourceBlock) : TMMDSPComponent(AOwner), m_sourceBlock(SourceBlock) {}

TMMCodecStage::~TMMCodecStage() = default;

void TMMCodecStage::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    m_enabled = Value;
    Evaluate();
}

bool TMMCodecStage::Propose(const TWaveFormatEx& Input, TWaveFormatEx& Output) const
{
    // What the devices play needs nothing.
    if (Input.wFormatTag == WAVE_FORMAT_PCM && (Input.wBitsPerSample == 8 || Input.wBitsPerSample == 16))
        return false;
    std::memset(&Output, 0, sizeof Output);
    // The service is asked about the stored input, which is what Evaluate passes as Input.
    const std::string why = platform::CodecService::SuggestFormat(View(m_input), Output);
    if (!why.empty() || Output.wFormatTag != WAVE_FORMAT_PCM) {
        // Nothing to decode to: mark it so Evaluate reports the service's reason.
        Output.wFormatTag = 0;
        return true;
    }
    // A wider decoded format keeps its channels and rate but is rebuilt at 16 bits.
    if (Output.wBitsPerSample > 16)
        BuildPCMFormat(Output, 16, Output.nChannels, Output.nSamplesPerSec);
    return true;
}

void TMMCodecStage::RaiseCannotConvert(const std::string& Detail) const
{
    throw EMMAudioError(MMFileString(SUnableToConvert), Detail);
}

void TMMCodecStage::InputFormatChanged(const TWaveFormatEx* Format)
{
    if (Format) {
        const auto* p = reinterpret_cast<const uint8_t*>(Format);
        // FormatSize bytes are copied, so extra bytes after the fixed header travel with the
        // format.
        m_input.assign(p, p + FormatSize(Format));
    } else {
        m_input.clear();
    }
    Evaluate();
}

void TMMCodecStage::Evaluate()
{
    m_needs = m_can = false;
    m_reason.clear();
    if (m_input.empty()) {
        SetWaveFormat(nullptr);
        return;
    }
    const auto* in = reinterpret_cast<const TWaveFormatEx*>(m_input.data());
    TWaveFormatEx target{};
    // A disabled stage never needs conversion, so its input passes unchanged and CanConvert stays
    // true.
    m_needs = m_enabled && Propose(*in, target);
    if (m_needs) {
        if (target.wFormatTag == 0) {
            TWaveFormatEx probe{};
            m_reason = platform::CodecService::SuggestFormat(View(m_input), probe);
            if (m_reason.empty())
                m_reason = "No PCM decoding for this format.";
        } else {
            m_reason = platform::CodecService::Query(View(m_input), target, platform::CodecQuality::NonRealTime);
        }
        m_can = m_reason.empty();
    }
    // When needed decoding is impossible the input format goes downstream unchanged; CanConvert
    // and Reason report it, and Opened raises.
    SetWaveFormat(m_needs && m_can ? &target : in);
}

void TMMCodecStage::Opened()
{
    const bool wasOpen = IsOpen();
    TMMDSPComponent::Opened();
    // A repeated Opened on an open stage does not reopen the stream.
    if (wasOpen || !m_needs)
        return;
    if (!m_can)
        RaiseCannotConvert(m_reason);
    try {
        const auto* target = WaveFormat();
        m_stream = platform::CodecService::Open(View(m_input), platform::WaveFormatView::Trusted(target),
                                                platform::CodecQuality::NonRealTime);
        const size_t align = std::max<size_t>(reinterpret_cast<const TWaveFormatEx*>(m_input.data())->nBlockAlign, 1);
        // The source block is the largest multiple of the input's block alignment not above
        // m_sourceBlock, but at least one block: with 8192, alignment 3000 gives 6000 and
        // alignment 10000 gives 10000.
        const size_t block = std::max(align, m_sourceBlock - m_sourceBlock % align);
        m_pull.assign(sizeof(TMMWaveHdr) + block, 0);
        InitWaveHdr(m_pull.data(), uint32_t(block));
        // Staging holds two blocks, unconsumed source plus the next pull, and output room for both
        // plus 64 bytes is allocated here so BufferLoad never allocates.
        m_staged.assign(2 * block, 0);
        m_out.assign(m_stream->OutputBytesFor(2 * block) + 64, 0);
    } catch (const platform::CodecError& e) {
        Drop();
        RaiseCannotConvert(e.what());
    }
    Drop();
}

void TMMCodecStage::Drop()
{
    m_stagedBytes = 0;
    m_outStart = m_outEnd = 0;
    m_upstreamEnded = false;
}

void TMMCodecStage::Closed()
{
    // Without a stream Converting is false, so BufferLoad passes data through after close.
    m_stream.reset();
    Drop();
    TMMDSPComponent::Closed();
}

void TMMCodecStage::Started()
{
    Drop();
    TMMDSPComponent::Started();
}

void TMMCodecStage::Stopped()
{
    Drop();
    TMMDSPComponent::Stopped();
}

void TMMCodecStage::Reset()
{
    // The codec's own held state is cleared as well as the buffers here.
    if (m_stream)
        m_stream->Reset();
    Drop();
    TMMDSPComponent::Reset();
}

void TMMCodecStage::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    if (!Converting() || !Input()) {
        TMMDSPComponent::BufferLoad(lpWaveHdr, MoreBuffers);
        return;
    }
    if (OnBufferLoad)
        OnBufferLoad(this, lpWaveHdr, MoreBuffers);
    uint8_t* out = lpWaveHdr->lpData();
    const size_t want = lpWaveHdr->dwBufferLength;
    size_t got = 0;
    auto take = [&] {
        const size_t n = std::min(want - got, m_outEnd - m_outStart);
        std::memcpy(out + got, m_out.data() + m_outStart, n);
        got += n;
        m_outStart += n;
        if (m_outStart == m_outEnd)
            m_outStart = m_outEnd = 0;
    };
    // Converted bytes left from the previous call go out first.
    take();
    auto* src = reinterpret_cast<PWaveHdr>(m_pull.data());
    const size_t block = m_pull.size() - sizeof(TMMWaveHdr);
    bool looped = false;
    // The loop runs only while the buffer is not full, which means take has drained m_out, so each
    // Convert may write m_out from its start.
    while (got < want && !m_upstreamEnded && !looped) {
        bool more = false;
        // The pull asks no more than staging can hold: with a 4096 block and 3000 bytes staged of
        // 8192 it asks 4096, and full staging asks 0.
        const size_t n = PullInput(src, uint32_t(std::min(block, m_staged.size() - m_stagedBytes)), lpWaveHdr, more, looped);
        std::memcpy(m_staged.data() + m_stagedBytes, src->lpData(), n);
        m_stagedBytes += n;
        if (!more)
            m_upstreamEnded = true;
        const auto r = m_stream->Convert(m_staged.data(), m_stagedBytes, m_out.data(), m_out.size(), m_upstreamEnded);
        if (r.error)
            throw EMMAudioError(MMFileString(SUnableToConvert), r.error);
        // Unconsumed source moves to the front of staging for the next Convert.
        std::memmove(m_staged.data(), m_staged.data() + r.consumed, m_stagedBytes - r.consumed);
        m_stagedBytes -= r.consumed;
        m_outStart = 0;
        m_outEnd = r.produced;
        take();
        if (n == 0 && r.produced == 0 && more)
            break; // an upstream that gives nothing yet must not hold us in a loop
    }
    lpWaveHdr->dwBytesRecorded = uint32_t(got);
    // More buffers follow while upstream still has data or converted bytes are waiting.
    MoreBuffers = !m_upstreamEnded || m_outEnd > m_outStart;
}
