/*
 * Logging wraps any component class and records each chain command in a shared CommandLog before
 * passing it on to the base. The log therefore shows every command that arrives, whether or not
 * the base acts on it. PlainProbe is a DSP component whose flags say whether it publishes an input
 * and an output. SoundProbe is a sound component whose device settings are empty stubs.
 */
#pragma once
// Tiny stream components that record what reaches them.
#include "framework/MMSoundComponent.h"

#include <string>
#include <vector>

// Shared log of chain commands, as "<name>.<command>".
struct CommandLog {
    std::vector<std::string> entries;
    // An entry reads, for example, "A.Stopped" for a component named A.
    void Add(const TComponent* c, const char* cmd) { entries.push_back(c->Name() + "." + cmd); }
};

template <class Base> class Logging : public Base {
public:
    CommandLog* log = nullptr;
    void Opened() override { Note("Opened"); Base::Opened(); }
    void Closed() override { Note("Closed"); Base::Closed(); }
    void Started() override { Note("Started"); Base::Started(); }
    void Paused() override { Note("Paused"); Base::Paused(); }
    void Restarted() override { Note("Restarted"); Base::Restarted(); }
    void Stopped() override { Note("Stopped"); Base::Stopped(); }
    void Reset() override { Note("Reset"); Base::Reset(); }
    void Looped() override { Note("Looped"); Base::Looped(); }

protected:
    void Note(const char* cmd)
    {
        // With no log attached, nothing is recorded.
        if (log)
            log->Add(this, cmd);
    }
};

class PlainProbe : public Logging<TMMDSPComponent> {
public:
    // Both publish flags default to true; passing false for the input makes an output-only
    // component.
    explicit PlainProbe(const std::string& name, CommandLog* l = nullptr, bool publishesInput = true, bool publishesOutput = true)
        : m_in(publishesInput), m_out(publishesOutput)
    {
        SetName(name);
        log = l;
    }
    bool PublishesInput() const override { return m_in; }
    bool PublishesOutput() const override { return m_out; }

private:
    bool m_in, m_out;
};

class SoundProbe : public Logging<TMMCustomSoundComponent> {
public:
    explicit SoundProbe(const std::string& name, CommandLog* l = nullptr)
    {
        SetName(name);
        log = l;
    }
    void SetNumBuffers(int) override {}
    int GetNumBuffers() const override { return 0; }
    void SetDeviceID(TMMDeviceId) override {}
    TMMDeviceId GetDeviceID() const override { return 0; }
    void SetProductName(const std::string&) override {}
    std::string GetProductName() const override { return {}; }
    void SetCallBackMode(TMMCBMode) override {}
    TMMCBMode GetCallBackMode() const override { return cmWindow; }
};
