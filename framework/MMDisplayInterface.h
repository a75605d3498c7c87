#pragma once
// What the connector needs of a display: the PCM format, the block size it consumes, the block
// itself, and a reset. Displays tell the connectors that hold them when they go away.
#include "framework/MMSystem.h"
#include "framework/MMTypes.h"

#include <algorithm>
#include <vector>

class IMMDisplay;

class IMMDisplayObserver {
public:
    virtual void DisplayRemoved(IMMDisplay* Display) = 0;

protected:
    ~IMMDisplayObserver() = default;
};

// Main thread, except ProcessPCMBlock, which runs wherever the connector refreshes.
class IMMDisplay {
public:
    virtual ~IMMDisplay()
    {
        const std::vector<IMMDisplayObserver*> observers = m_observers;
        for (auto* o : observers)
            o->DisplayRemoved(this);
    }

    // Takes the PCM format of the blocks that follow; an invalid format raises the display's error.
    virtual void AssignPCMFormat(const TWaveFormatEx* Format) = 0;
    // Bytes that one ProcessPCMBlock consumes.
    virtual int BlockBytes() const = 0;
    // Consumes exactly BlockBytes bytes at Data and draws. Must not allocate.
    virtual void ProcessPCMBlock(const void* Data) = 0;
    // Clears and redraws.
    virtual void ResetView() = 0;

    void AddDisplayObserver(IMMDisplayObserver* o)
    {
        if (std::find(m_observers.begin(), m_observers.end(), o) == m_observers.end())
            m_observers.push_back(o);
    }
    void RemoveDisplayObserver(IMMDisplayObserver* o)
    {
        m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), o), m_observers.end());
    }

private:
    std::vector<IMMDisplayObserver*> m_observers;
};

// An oscilloscope also tells the connector how far to step when it scrolls.
class IMMOscopeDisplay : public IMMDisplay {
public:
    virtual bool Scroll() const = 0;
    virtual bool Accelerate() const = 0;
    virtual int FFTLength() const = 0;
    virtual TMMBits BitLength() const = 0;
    virtual TMMMode Mode() const = 0;
};
