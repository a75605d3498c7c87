#pragma once
// Base of the displays that draw each frame into an off-screen bitmap (the DIB canvas) and copy
// it to the screen; it also keeps the optional background picture.
#include "framework/MMDIBCanvas.h"
#include "framework/MMGraphicControl.h"

#include <QString>

#include <cstdint>

class QFont;

// Main thread. The repaints of Window (a top-level window) and of everything in it reach the
// screen only at the paced frames of the displays, about 60 a second: labels and meters updated
// for every block are painted together instead of once per block.
void PaceWindowPaints(QWidget* Window);
// Main thread. The frames the pacer has run so far.
uint64_t PacedFrameCount();
// Main thread. Asks Qt to repaint Rect of Widget at the start of the next paced frame, once,
// however often it is asked before then: a display that moves many times a frame costs Qt one
// update. A widget destroyed meanwhile is passed over.
void UpdateAtNextFrame(QWidget* Widget, const QRect& Rect);
// Main thread. Whether paced frames come: once a display or a paced window has started them,
// they come until the program ends.
bool PacedFramesRunning();
// Main thread. Hook runs at the start of every paced frame, before its screen copies, so that
// work feeding the displays lands in the frame that shows it; nullptr for none.
void SetFrameStartHook(void (*Hook)());

class TMMDIBGraphicControl : public TMMGraphicControl {
public:
    explicit TMMDIBGraphicControl(QWidget* Parent = nullptr);
    ~TMMDIBGraphicControl() override;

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

    // True while the mouse read-out is shown; the display holds its picture meanwhile.
    bool InfoMode() const { return m_infoMode; }

protected:
    // Called after the background in use changed, before the repaint.
    virtual void BackgroundChanged() {}

    // Main thread. Asks for Area of the off-screen image to reach the screen. The frame is drawn
    // already; the copies are paced at about 60 per second for all displays together, so a
    // display fed hundreds of blocks a second does not flush the window for each of them.
    void ScheduleScreenCopy(const QRect& Area);
    // In paintEvent: true when this paint is a paced frame copy of an area inside Area (the
    // frame only, no scales), and clears the mark.
    bool TakeFrameCopy(const QRect& Area, const QRect& PaintRect);
    // At the paced frame: asks for the repaint of what ScheduleScreenCopy gathered (Area, their
    // bounding rectangle). A display that knows finer what changed asks for less.
    virtual void FlushScreenCopy(const QRect& Area) { update(Area); }

    // The mouse read-out: Text, centred in a framed box TextWidth + 4 wide, drawn into the canvas
    // just below canvas point (X, Y) and kept inside the canvas. The pixels under it are saved
    // first, so the frame need not be redrawn to take the box away.
    void ShowReadout(int X, int Y, int TextWidth, const QString& Text, const QFont& Font);
    // The tool tip would cover the box: it is put away while the read-out is shown.
    void EnterInfoMode();
    // Gives the tool tip back and forgets the pixels under the box (take the box away first).
    void LeaveInfoMode();
    // Puts the saved pixels back, if a box is shown.
    void HideReadout();

private:
    void ApplyBackground();

    TMMDIBCanvas m_dib;
    QImage m_backGround;
    bool m_useBackGround = false;
    bool m_loading = false;
    bool m_copyQueued = false;
    bool m_frameCopy = false;
    QRect m_copyArea;
    QImage m_saveUnder;
    QRect m_boxRect;
    bool m_infoMode = false;
    QString m_savedToolTip;
    friend struct FramePacer;
};
