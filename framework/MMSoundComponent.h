#pragma once
// A component that owns a sound device or an equivalent clock and drives the chain commands
// for its segment of the chain.
#include "framework/MMDSPComponent.h"
#include "framework/MMTypes.h"

class TMMCustomSoundComponent : public TMMDSPComponent {
public:
    explicit TMMCustomSoundComponent(TComponent* AOwner = nullptr);

    bool IsSoundComponent() const override { return true; }
    // Set by Opened when another sound component drives this one from upstream.
    bool DrivenUpstream() const { return m_drivenUpstream; }

    void Opened() override;
    void Closed() override;
    void Started() override;
    void Paused() override;
    void Restarted() override;
    void Stopped() override;
    void Reset() override;
    void Looped() override;

    // Device properties of the descendants.
    virtual void SetNumBuffers(int Value) = 0;
    virtual int GetNumBuffers() const = 0;
    virtual void SetDeviceID(TMMDeviceId Value) = 0;
    virtual TMMDeviceId GetDeviceID() const = 0;
    virtual void SetProductName(const std::string& Value) = 0;
    virtual std::string GetProductName() const = 0;
    virtual void SetCallBackMode(TMMCBMode Value) = 0;
    virtual TMMCBMode GetCallBackMode() const = 0;

private:
    enum class Command { Opened, Closed, Started, Paused, Restarted, Stopped, Reset, Looped };
    TMMDSPComponent* SegmentStart(bool setDriven);
    void Send(TMMDSPComponent* target, Command cmd);
    void Forward(Command cmd);
    void Backward(Command cmd);
    void ApplyBase(Command cmd);

    bool m_drivenUpstream = false;
};

class TMMCustomWaveOutComponent : public TMMCustomSoundComponent {
public:
    using TMMCustomSoundComponent::TMMCustomSoundComponent;

    virtual int64_t GetPosition() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void ResetDevice() = 0;
    virtual void Start() = 0;
    virtual void Pause() = 0;
    virtual void Restart() = 0;
    virtual void Stop() = 0;
};
