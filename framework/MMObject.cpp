/*
 * Nests updates with a counter: the first BeginUpdate fires OnChanging, the matching last
 * EndUpdate fires OnChange once, and Changed stays silent in between.
 */
#include "framework/MMObject.h"

void TMMObject::BeginUpdate()
{
    if (m_updateCount == 0)
        SetUpdateState(true);
    ++m_updateCount;
}

void TMMObject::EndUpdate()
{
    --m_updateCount;
    if (m_updateCount == 0)
        SetUpdateState(false);
}

void TMMObject::Changed()
{
    if (m_updateCount == 0 && OnChange)
        OnChange(this);
}

void TMMObject::SetUpdateState(bool Updating)
{
    if (Updating) {
        if (OnChanging)
            OnChanging(this);
    } else if (OnChange) {
        OnChange(this);
    }
}
