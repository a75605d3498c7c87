#include "framework/MMDIBGraphicControl.h"

TMMDIBGraphicControl::TMMDIBGraphicControl(QWidget* Parent) : TMMGraphicControl(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMMDIBGraphicControl::SetBackGroundDIB(const QImage& Value)
{
    m_backGround = Value.copy();
    if (m_backGround.isNull())
        m_useBackGround = false;
    ApplyBackground();
}

void TMMDIBGraphicControl::SetUseBackGroundDIB(bool Value)
{
    if (!m_loading && Value && m_backGround.isNull())
        Value = false;
    if (Value == m_useBackGround)
        return;
    m_useBackGround = Value;
    ApplyBackground();
}

void TMMDIBGraphicControl::EndLoading()
{
    m_loading = false;
    if (m_useBackGround && m_backGround.isNull())
        m_useBackGround = false;
    ApplyBackground();
}

void TMMDIBGraphicControl::ApplyBackground()
{
    if (m_loading)
        return;
    m_dib.SetBackground(m_useBackGround ? &m_backGround : nullptr);
    BackgroundChanged();
    update();
}
