/*
 * Links audio processing components into chains: each has at most one input and one output
 * partner, stored with the name of the partner's property that points back. Setting a link stops
 * the component, broadcasts the change to every live component so that stale back links are
 * dropped, sets both sides and passes the wave format down the chain. Buffers travel both ways:
 * BufferReady pushes a finished buffer to the output chain, BufferLoad asks the input chain to
 * fill one, and PullInput wraps BufferLoad for a private header. Opened, Started, Paused,
 * Restarted and Stopped keep the open, started and paused flags.
 */
#include "framework/MMDSPComponent.h"
#include "framework/MMPCMSupport.h"

#include <algorithm>
#include <vector>

namespace {

// Live stream components in construction order; serves only the link-change broadcast.
// Changed by construction and destruction on the main thread.
std::vector<TMMDSPComponent*>& Registry()
{
    static std::vector<TMMDSPComponent*> registry;
    return registry;
}

} // namespace

TMMDSPComponent::TMMDSPComponent(TComponent* AOwner) : TMMCustomDSPComponent(AOwner)
{
    // Registering at construction lets the broadcast and the destructor's sweep reach this
    // component.
    Registry().push_back(this);
}

TMMDSPComponent::~TMMDSPComponent()
{
    SetStateBits(csDestroying);
    // Clearing both links and the format goes through the normal notification paths and releases
    // the stored format.
    SetInput(nullptr);
    SetOutput(nullptr);
    SetWaveFormat(nullptr);
    auto& reg = Registry();
    reg.erase(std::remove(reg.begin(), reg.end(), this), reg.end());
    // Removal notification: partners linked in ways the broadcast cannot see forget us too.
    for (auto* c : reg) {
        if (c->m_input == this)
            c->SetInputLink(nullptr, "");
        if (c->m_output == this)
            c->SetOutputLink(nullptr, "");
    }
}

TMMDSPComponent* TMMDSPComponent::PublishedLink(const std::string& PropName) const
{
    // A link counts only for a published property, so a partner can check that the property still
    // points back at it.
    if (PropName == "Input" && PublishesInput())
        return GetInput();
    if (PropName == "Output" && PublishesOutput())
        return GetOutput();
    return nullptr;
}

void TMMDSPComponent::BroadcastLinkChanging(TMMDSPComponent* Component, bool IsOutputProp, const std::string& PropName)
{
    // A receiver may unlink itself, but never constructs or destroys; a copy keeps the walk safe anyway.
    const std::vector<TMMDSPComponent*> receivers = Registry();
    for (auto* c : receivers)
        c->LinkChanging(Component, IsOutputProp, PropName);
}

void TMMDSPComponent::LinkChanging(TMMDSPComponent* Component, bool IsOutputProp, const std::string& PropName)
{
    if (IsOutputProp) {
        // The input link is dropped only when it is exactly the one changing: same component, same
        // property, and that property pointing back here. When A clears its Output, partner B,
        // with m_input A and property "Output", unlinks itself.
        if (Component == m_input && m_inputPropName == PropName && Component->PublishedLink(PropName) == this)
            SetInputLink(nullptr, "");
    } else {
        if (Component == m_output && m_outputPropName == PropName && Component->PublishedLink(PropName) == this)
            SetOutputLink(nullptr, "");
    }
}

void TMMDSPComponent::SetInputLink(TMMDSPComponent* Component, const std::string& PropName)
{
    m_input = Component;
    // Property names are kept to at most 20 characters.
    m_inputPropName = PropName.substr(0, 20);
}

void TMMDSPComponent::SetOutputLink(TMMDSPComponent* Component, const std::string& PropName)
{
    m_output = Component;
    m_outputPropName = PropName.substr(0, 20);
}

bool TMMDSPComponent::CanConnectInput(TMMDSPComponent* Component) const
{
    // This refuses no component, itself, or one without a published output; recursing down the
    // output chain also refuses a source that is already downstream, which would close a loop.
    if (!Component || Component == this || !Component->PublishesOutput())
        return false;
    return m_output ? m_output->CanConnectInput(Component) : true;
}

bool TMMDSPComponent::CanConnectOutput(TMMDSPComponent* Component) const
{
    if (!Component || Component == this || !(Component->PublishesInput() || Component->AcceptOutputLink))
        return false;
    // This mirrors CanConnectInput up the input chain, so a target that is already upstream is
    // refused.
    return m_input ? m_input->CanConnectOutput(Component) : true;
}

void TMMDSPComponent::SetInput(TMMDSPComponent* Value)
{
    // Setting none always stops this component, even when it has no input.
    if (Value && (Value == GetInput() || !CanConnectInput(Value)))
        return;
    Stopped();
    // The old link is announced and cleared, and this component's format reset, before the new
    // link is set.
    if (m_input) {
        BroadcastLinkChanging(this, false, "Input");
        SetInputLink(nullptr, "");
        InputFormatChanged(nullptr);
    }
    if (Value) {
        // Announcing Value's Output property makes Value's current output partner drop its input
        // link; Value's output is then pointed here.
        BroadcastLinkChanging(Value, true, "Output");
        SetInputLink(Value, "Output");
        Value->SetOutputLink(this, "Input");
        UpdateFormat();
    }
}

void TMMDSPComponent::SetOutput(TMMDSPComponent* Value)
{
    if (Value && (Value == GetOutput() || !CanConnectOutput(Value)))
        return;
    Stopped();
    if (m_output) {
        // The old partner drops its input link through the broadcast and then receives a null
        // format.
        TMMDSPComponent* old = m_output;
        BroadcastLinkChanging(this, true, "Output");
        old->InputFormatChanged(nullptr);
        SetOutputLink(nullptr, "");
    }
    if (Value) {
        BroadcastLinkChanging(Value, false, "Input");
        SetOutputLink(Value, "Input");
        Value->SetInputLink(this, "Output");
        UpdateFormat();
    }
}

void TMMDSPComponent::SetWaveFormat(const TWaveFormatEx* Format)
{
    // A new pointer is copied into memory this component owns, and the previous copy is freed;
    // passing the stored pointer again copies nothing.
    if (Format != m_waveFormat) {
        if (m_isStarted)
            Stopped();
        TWaveFormatEx* copy = CopyFormat(Format);
        GlobalFreeMem(m_waveFormat);
        m_waveFormat = copy;
    }
    // The format is passed on even when unchanged, so calling with the current format resends it
    // down the chain, as Loaded does.
    if (FormatChangesPassOn() && GetOutput())
        GetOutput()->InputFormatChanged(GetWaveFormat());
}

void TMMDSPComponent::InputFormatChanged(const TWaveFormatEx* Format)
{
    SetWaveFormat(Format);
}

void TMMDSPComponent::UpdateFormat()
{
    if (!FormatChangesPassOn())
        return;
    if (GetInput())
        InputFormatChanged(GetInput()->WaveFormat());
    else if (GetOutput())
        GetOutput()->InputFormatChanged(GetWaveFormat());
}

void TMMDSPComponent::Loaded()
{
    TMMCustomDSPComponent::Loaded();
    SetWaveFormat(GetWaveFormat());
}

void TMMDSPComponent::SetBufferSize(int Value)
{
    if (Value == m_bufferSize)
        return;
    if (m_isStarted)
        Stopped();
    m_bufferSize = Value;
}

void TMMDSPComponent::Opened()
{
    if (m_isOpen)
        return;
    const TWaveFormatEx* f = GetWaveFormat();
    // The working size is rounded down to whole blocks but kept at least one block: a buffer of
    // 1000 with block align 6 gives 996, and a buffer of 4 gives 6.
    if (f && f->nBlockAlign > 0)
        m_realBufferSize = Max(m_bufferSize - (m_bufferSize % f->nBlockAlign), f->nBlockAlign);
    else
        m_realBufferSize = m_bufferSize;
    m_isOpen = true;
    m_isStarted = false;
    m_isPaused = false;
}

void TMMDSPComponent::Closed()
{
    m_isOpen = false;
}

void TMMDSPComponent::Started()
{
    // Starting counts only while open, and a second call changes nothing.
    if (m_isOpen && !m_isStarted)
        m_isStarted = true;
}

void TMMDSPComponent::Paused()
{
    m_isPaused = true;
}

void TMMDSPComponent::Restarted()
{
    m_isPaused = false;
}

void TMMDSPComponent::Stopped()
{
    if (m_isStarted) {
        m_isStarted = false;
        m_isPaused = false;
    }
}

void TMMDSPComponent::Reset() {}

void TMMDSPComponent::Looped() {}

void TMMDSPComponent::BufferReady(PWaveHdr lpWaveHdr)
{
    // The handler sees the buffer before the output chain does.
    if (OnBufferReady)
        OnBufferReady(this, lpWaveHdr);
    if (TMMDSPComponent* out = GetOutput())
        out->BufferReady(lpWaveHdr);
}

void TMMDSPComponent::BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers)
{
    // The handler fills first, then the input chain is asked as well.
    if (OnBufferLoad)
        OnBufferLoad(this, lpWaveHdr, MoreBuffers);
    if (TMMDSPComponent* in = GetInput())
        in->BufferLoad(lpWaveHdr, MoreBuffers);
}

size_t TMMDSPComponent::PullInput(PWaveHdr Pull, uint32_t Length, PWaveHdr lpWaveHdr, bool& MoreBuffers, bool& Looped)
{
    // The pull header becomes an empty buffer of Length bytes carrying the caller's loop state, so
    // the input chain loads into it.
    Pull->dwBufferLength = Length;
    Pull->dwBytesRecorded = 0;
    Pull->wLooping = lpWaveHdr->wLooping;
    Pull->wLoopCount = lpWaveHdr->wLoopCount;
    Pull->wLoopsLeft = lpWaveHdr->wLoopsLeft;
    Pull->wLooped = 0;
    MoreBuffers = false;
    // Precondition: an input is linked.
    GetInput()->BufferLoad(Pull, MoreBuffers);
    // Loops the input used up are passed back to the caller's header; wLooped is copied only when
    // set, so an earlier mark stays.
    lpWaveHdr->wLoopsLeft = Pull->wLoopsLeft;
    Looped = Pull->wLooped != 0;
    if (Looped)
        lpWaveHdr->wLooped = Pull->wLooped;
    // The result is the number of bytes loaded, capped at Length even if the loader reports more.
    return std::min(Pull->dwBytesRecorded, Pull->dwBufferLength);
}
