#pragma once
// The stream component base: a link in a linear chain (Input/Output), the format it delivers,
// its buffer size, its chain state, and the push (BufferReady) and pull (BufferLoad) paths.
#include "framework/Classes.h"
#include "framework/MMSystem.h"

#include <functional>
#include <string>

class TMMDSPComponent;

using TMMBufferEvent = std::function<void(TObject* Sender, PWaveHdr lpWaveHdr)>;
using TMMBufferLoadEvent = std::function<void(TObject* Sender, PWaveHdr lpWaveHdr, bool& MoreBuffers)>;

class TMMComponent : public TComponent {
public:
    using TComponent::TComponent;
    void SetDesigning(bool Value)
    {
        if (Value != InState(csDesigning))
            UpdateDesigning(Value);
    }

protected:
    virtual void UpdateDesigning(bool Value) { Value ? SetStateBits(csDesigning) : ClearStateBits(csDesigning); }
};

class TMMNonVisualComponent : public TMMComponent {
public:
    using TMMComponent::TMMComponent;
};

class TMMCustomDSPComponent : public TMMNonVisualComponent {
public:
    using TMMNonVisualComponent::TMMNonVisualComponent;
};

// Main thread owns links, formats and chain commands. BufferReady and BufferLoad run in the
// driving device's buffer context: they must finish with the block before returning and never keep it.
class TMMDSPComponent : public TMMCustomDSPComponent {
public:
    explicit TMMDSPComponent(TComponent* AOwner = nullptr);
    ~TMMDSPComponent() override;

    TMMDSPComponent* Input() const { return GetInput(); }
    TMMDSPComponent* Output() const { return GetOutput(); }
    virtual void SetInput(TMMDSPComponent* Value);
    virtual void SetOutput(TMMDSPComponent* Value);

    const TWaveFormatEx* WaveFormat() const { return GetWaveFormat(); }
    virtual void SetWaveFormat(const TWaveFormatEx* Format);

    int BufferSize() const { return GetBufferSize(); }
    virtual void SetBufferSize(int Value);
    int RealBufferSize() const { return m_realBufferSize; }

    bool IsOpen() const { return m_isOpen; }
    bool IsStarted() const { return m_isStarted; }
    bool IsPaused() const { return m_isPaused; }

    bool AcceptOutputLink = false;
    const std::string& InputPropName() const { return m_inputPropName; }
    const std::string& OutputPropName() const { return m_outputPropName; }

    TMMBufferEvent OnBufferReady;
    TMMBufferLoadEvent OnBufferLoad;

    // Which link properties the class publishes: its linking contract.
    virtual bool PublishesInput() const { return true; }
    virtual bool PublishesOutput() const { return true; }
    // The published link property of that name ("Input" or "Output"), or none.
    TMMDSPComponent* PublishedLink(const std::string& PropName) const;

    virtual void UpdateFormat();
    virtual void LinkChanging(TMMDSPComponent* Component, bool IsOutputProp, const std::string& PropName);
    virtual void InputFormatChanged(const TWaveFormatEx* Format);

    // Chain commands.
    virtual void Opened();
    virtual void Closed();
    virtual void Started();
    virtual void Paused();
    virtual void Restarted();
    virtual void Stopped();
    virtual void Reset();
    virtual void Looped();

    // Push: fire OnBufferReady, then pass down. Buffer context.
    virtual void BufferReady(PWaveHdr lpWaveHdr);
    // Pull: fire OnBufferLoad, then ask upstream. Buffer context.
    virtual void BufferLoad(PWaveHdr lpWaveHdr, bool& MoreBuffers);

    virtual bool CanConnectInput(TMMDSPComponent* Component) const;
    virtual bool CanConnectOutput(TMMDSPComponent* Component) const;

    virtual bool IsSoundComponent() const { return false; }

protected:
    virtual TMMDSPComponent* GetInput() const { return m_input; }
    virtual TMMDSPComponent* GetOutput() const { return m_output; }
    virtual const TWaveFormatEx* GetWaveFormat() const { return m_waveFormat; }
    virtual int GetBufferSize() const { return m_isOpen ? m_realBufferSize : m_bufferSize; }
    int StoredBufferSize() const { return m_bufferSize; }
    void StoreBufferSize(int Value) { m_bufferSize = Value; }
    void SetInputLink(TMMDSPComponent* Component, const std::string& PropName);
    void SetOutputLink(TMMDSPComponent* Component, const std::string& PropName);
    void Loaded() override;

    // For a stage that pulls its own buffers upstream to fill lpWaveHdr: loads Pull with up to
    // Length bytes from the input, the loop state passing through both ways. Returns the bytes
    // Pull holds; Looped tells that the input went back to its loop start.
    size_t PullInput(PWaveHdr Pull, uint32_t Length, PWaveHdr lpWaveHdr, bool& MoreBuffers, bool& Looped);

    // While loading, reading or being destroyed, format changes stay local.
    bool FormatChangesPassOn() const { return !InState(csLoading | csReading | csDestroying); }

private:
    static void BroadcastLinkChanging(TMMDSPComponent* Component, bool IsOutputProp, const std::string& PropName);

    TMMDSPComponent* m_input = nullptr;
    TMMDSPComponent* m_output = nullptr;
    TWaveFormatEx* m_waveFormat = nullptr;
    int m_bufferSize = 2048;
    int m_realBufferSize = 2048;
    bool m_isOpen = false;
    bool m_isStarted = false;
    bool m_isPaused = false;
    std::string m_inputPropName;
    std::string m_outputPropName;
};
