#pragma once
#include "framework/Classes.h"

// A persistent object that reports its changes, batched between BeginUpdate and EndUpdate.
class TMMObject : public TPersistent {
public:
    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

protected:
    // Called by descendants after a property changed; reports only outside an update.
    void Changed();
    virtual void SetUpdateState(bool Updating);

private:
    int32_t m_updateCount = 0;
};
