/*
 * Splits a chain into segments and passes each chain command through the segment that a sound
 * component drives. A segment starts at the chain's head, or at this component when another sound
 * component lies upstream. It ends at the next sound component downstream, which receives the
 * command and relays it through its own segment. Each command ends with the base implementation
 * running on this component.
 */
#include "framework/MMSoundComponent.h"

TMMCustomSoundComponent::TMMCustomSoundComponent(TComponent* AOwner) : TMMDSPComponent(AOwner) {}

// Walks Input() upstream. Finding a sound component makes this component the start; otherwise the
// farthest upstream component is. Only Opened passes setDriven, so DrivenUpstream is refreshed
// only then.
TMMDSPComponent* TMMCustomSoundComponent::SegmentStart(bool setDriven)
{
    TMMDSPComponent* head = this;
    for (TMMDSPComponent* c = Input(); c; c = c->Input()) {
        if (c->IsSoundComponent()) {
            if (setDriven)
                m_drivenUpstream = true;
            return this;
        }
        head = c;
    }
    if (setDriven)
        m_drivenUpstream = false;
    return head;
}

void TMMCustomSoundComponent::Send(TMMDSPComponent* target, Command cmd)
{
    switch (cmd) {
    case Command::Opened:
        // The size is set before Opened, so an upstream source opens with this device's buffer
        // size.
        target->SetBufferSize(GetBufferSize());
        target->Opened();
        break;
    case Command::Closed: target->Closed(); break;
    case Command::Started: target->Started(); break;
    case Command::Paused: target->Paused(); break;
    case Command::Restarted: target->Restarted(); break;
    case Command::Stopped: target->Stopped(); break;
    case Command::Reset: target->Reset(); break;
    case Command::Looped: target->Looped(); break;
    }
}

// From the segment start down to the next sound component, which carries the command on itself.
void TMMCustomSoundComponent::Forward(Command cmd)
{
    // Example: in F, S, P1, P2, D, P3, where S and D are sound components, S sends to F, P1, P2
    // and D, and D then reaches P3 itself.
    for (TMMDSPComponent* c = SegmentStart(cmd == Command::Opened); c; c = c->Output()) {
        if (c == this)
            continue;
        Send(c, cmd);
        if (c->IsSoundComponent())
            break;
    }
    ApplyBase(cmd);
}

// Close and stop serve the farthest device first, then the plain components of the segment.
void TMMCustomSoundComponent::Backward(Command cmd)
{
    // Only the first downstream sound component is sent the command, and it carries the command on
    // itself.
    for (TMMDSPComponent* c = Output(); c; c = c->Output())
        if (c->IsSoundComponent() && c != this) {
            Send(c, cmd);
            break;
        }
    for (TMMDSPComponent* c = SegmentStart(false); c; c = c->Output()) {
        if (c == this)
            continue;
        if (c->IsSoundComponent())
            break;
        Send(c, cmd);
    }
    ApplyBase(cmd);
}

void TMMCustomSoundComponent::ApplyBase(Command cmd)
{
    switch (cmd) {
    case Command::Opened: TMMDSPComponent::Opened(); break;
    case Command::Closed: TMMDSPComponent::Closed(); break;
    case Command::Started: TMMDSPComponent::Started(); break;
    case Command::Paused: TMMDSPComponent::Paused(); break;
    case Command::Restarted: TMMDSPComponent::Restarted(); break;
    case Command::Stopped: TMMDSPComponent::Stopped(); break;
    case Command::Reset: TMMDSPComponent::Reset(); break;
    case Command::Looped: TMMDSPComponent::Looped(); break;
    }
}

void TMMCustomSoundComponent::Opened() { Forward(Command::Opened); }
void TMMCustomSoundComponent::Closed() { Backward(Command::Closed); }
void TMMCustomSoundComponent::Started() { Forward(Command::Started); }
void TMMCustomSoundComponent::Paused() { Forward(Command::Paused); }
void TMMCustomSoundComponent::Restarted() { Forward(Command::Restarted); }
void TMMCustomSoundComponent::Stopped() { Backward(Command::Stopped); }
void TMMCustomSoundComponent::Reset() { Forward(Command::Reset); }
void TMMCustomSoundComponent::Looped() { Forward(Command::Looped); }
