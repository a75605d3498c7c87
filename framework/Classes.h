#pragma once
// The small object model that the components stand on: a sender type for events,
// and the component base with a name, an owner and a load/destroy state.
#include <cstdint>
#include <functional>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

class TPersistent : public TObject {};

// Component state bits: while loading or reading stored settings, or while being destroyed,
// components do not pass format changes on.
enum TComponentStateBit : uint32_t {
    csLoading = 1u << 0,
    csReading = 1u << 1,
    csDestroying = 1u << 2,
    csDesigning = 1u << 3,
};

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* AOwner = nullptr) : m_owner(AOwner) {}

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& Value) { m_name = Value; }
    TComponent* Owner() const { return m_owner; }

    uint32_t ComponentState() const { return m_state; }
    bool InState(uint32_t bits) const { return (m_state & bits) != 0; }

    // Brackets the restoring of stored settings; EndLoading calls Loaded once all links exist.
    void BeginLoading() { m_state |= csLoading | csReading; }
    void EndLoading()
    {
        m_state &= ~(csLoading | csReading);
        Loaded();
    }

protected:
    virtual void Loaded() {}
    void SetStateBits(uint32_t bits) { m_state |= bits; }
    void ClearStateBits(uint32_t bits) { m_state &= ~bits; }

private:
    TComponent* m_owner;
    std::string m_name;
    uint32_t m_state = 0;
};
