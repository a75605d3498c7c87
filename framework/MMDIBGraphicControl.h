#pragma once
// Base of the displays that draw each frame into an off-screen bitmap (the DIB canvas) and copy
// it to the screen; it also keeps the optional background picture.
#include "framework/MMDIBCanvas.h"
#include "framework/MMGraphicControl.h"

class TMMDIBGraphicControl : public TMMGraphicControl {
public:
    explicit TMMDIBGraphicControl(QWidget* Parent = nullptr);

    TMMDIBCanvas& DIBCanvas() { return m_dib; }
    const TMMDIBCanvas& DIBCanvas() const { return m_dib; }

    const QImage& BackGroundDIB() const { return m_backGround; }
    // Copies the picture.
    void SetBackGroundDIB(const QImage& Value);
    bool UseBackGroundDIB() const { return m_useBackGround; }
    // Stays False while the picture is empty.
    void SetUseBackGroundDIB(bool Value);

    // While loading, the background settings are only stored and applied by EndLoading.
    void BeginLoading() { m_loading = true; }
    void EndLoading();
    bool Loading() const { return m_loading; }

protected:
    // Called after the background in use changed, before the repaint.
    virtual void BackgroundChanged() {}

private:
    void ApplyBackground();

    TMMDIBCanvas m_dib;
    QImage m_backGround;
    bool m_useBackGround = false;
    bool m_loading = false;
};
