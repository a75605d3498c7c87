/*
 * Paces screen updates with a single 16 ms timer that is started on first use and then keeps
 * running. On each tick it runs the frame-start hook, then asks each display queued through
 * ScheduleScreenCopy to repaint the area it gathered, then issues the widget updates collected by
 * UpdateAtNextFrame. Last, it releases the repaint requests that PacedWindow filters held back for
 * their top-level windows. The display class also carries the mouse read-out box, which it draws
 * into its canvas over saved pixels, and the optional background picture, which reaches the canvas
 * only once loading has ended.
 */
#include "framework/MMDIBGraphicControl.h"

#include "framework/MMColors.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <vector>

class PacedWindow;

// One clock for every display's screen copies and for the repaints of the paced windows; main
// thread only.
struct FramePacer {
    // 16 ms gives roughly 60 frames a second.
    static constexpr int FrameMs = 16;

    static FramePacer& Get()
    {
        static FramePacer pacer;
        return pacer;
    }

    void Start()
    {
        if (timer)
            return;
        timer = new QTimer;
        timer->setInterval(FrameMs);
        QObject::connect(timer, &QTimer::timeout, [] { Get().Flush(); });
        // Reserved up front, so queuing during frames usually allocates nothing.
        queued.reserve(64);
        flushing.reserve(64);
        widgetUpdates.reserve(16);
        // Started once and left running: starting and stopping a timer allocates.
        timer->start();
    }

    void Queue(TMMDIBGraphicControl* c)
    {
        Start();
        // There is no duplicate check here; ScheduleScreenCopy queues a display only while its
        // m_copyQueued flag is false.
        queued.push_back(c);
    }

    void Remove(TMMDIBGraphicControl* c)
    {
        queued.erase(std::remove(queued.begin(), queued.end(), c), queued.end());
        // The display is also taken out of the list being flushed, in case it is destroyed while
        // an earlier entry is flushed.
        flushing.erase(std::remove(flushing.begin(), flushing.end(), c), flushing.end());
    }

    void Flush();

    struct WidgetUpdate {
        QPointer<QWidget> widget;
        QRect rect;
    };
    std::vector<WidgetUpdate> widgetUpdates; // asked for since the frame before

    QTimer* timer = nullptr;
    std::vector<TMMDIBGraphicControl*> queued;
    std::vector<TMMDIBGraphicControl*> flushing;
    std::vector<PacedWindow*> windows;
    void (*frameStart)() = nullptr;
    uint64_t frames = 0;
};

// Holds back the window's repaint requests until the next frame of the pacer. Qt asks for one
// repaint of the whole window at a time and gathers every widget's changes until it runs, so a
// held request loses nothing: it paints everything changed meanwhile.
class PacedWindow : public QObject {
public:
    explicit PacedWindow(QWidget* Window) : QObject(Window), m_window(Window)
    {
        FramePacer& pacer = FramePacer::Get();
        pacer.Start();
        pacer.windows.push_back(this);
        Window->installEventFilter(this);
    }

    ~PacedWindow() override
    {
        auto& windows = FramePacer::Get().windows;
        windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        // Only the watched window's own repaint requests are held; the one Release sends passes
        // through because m_releasing is set.
        if (Watched != m_window || Event->type() != QEvent::UpdateRequest || m_releasing)
            return false;
        // Consuming the event stops Qt painting now, and m_held records that one repaint is owed.
        m_held = true;
        return true;
    }

    const QWidget* Window() const { return m_window; }

    void Release()
    {
        if (!m_held)
            return;
        m_held = false;
        m_releasing = true;
        QEvent request(QEvent::UpdateRequest);
        // sendEvent delivers synchronously, so the window repaints before m_releasing is cleared.
        QCoreApplication::sendEvent(m_window, &request);
        m_releasing = false;
    }

private:
    QWidget* m_window;
    bool m_held = false;
    bool m_releasing = false;
};

void FramePacer::Flush()
{
    ++frames;
    if (frameStart)
        frameStart();
    // The swap lets displays queue again while their copies run, landing in the emptied vector for
    // the next frame, and both vectors keep their reserved capacity.
    flushing.swap(queued);
    // The index is checked against the current size because Remove can shrink this list while it
    // is walked.
    for (size_t i = 0; i < flushing.size(); ++i) {
        TMMDIBGraphicControl* c = flushing[i];
        // Flags are reset before the call: m_frameCopy marks the paint this update triggers for
        // TakeFrameCopy, and the area starts gathering afresh.
        c->m_copyQueued = false;
        c->m_frameCopy = true;
        const QRect area = c->m_copyArea;
        c->m_copyArea = QRect();
        c->FlushScreenCopy(area);
    }
    flushing.clear();
    for (WidgetUpdate& u : widgetUpdates)
        if (u.widget)
            u.widget->update(u.rect);
    widgetUpdates.clear();
    // After the copies: their updates are painted in this same frame.
    for (size_t i = 0; i < windows.size(); ++i)
        windows[i]->Release();
}

uint64_t PacedFrameCount()
{
    return FramePacer::Get().frames;
}

void UpdateAtNextFrame(QWidget* Widget, const QRect& Rect)
{
    FramePacer& pacer = FramePacer::Get();
    pacer.Start();
    for (FramePacer::WidgetUpdate& u : pacer.widgetUpdates)
        if (u.widget == Widget) {
            u.rect |= Rect;
            return;
        }
    pacer.widgetUpdates.push_back({Widget, Rect});
}

bool PacedFramesRunning()
{
    return FramePacer::Get().timer != nullptr;
}

void SetFrameStartHook(void (*Hook)())
{
    FramePacer::Get().frameStart = Hook;
}

void PaceWindowPaints(QWidget* Window)
{
    // A window is paced at most once; its PacedWindow is a child of the window and leaves the list
    // when destroyed with it.
    for (const PacedWindow* w : FramePacer::Get().windows)
        if (w->Window() == Window)
            return;
    new PacedWindow(Window);
}

TMMDIBGraphicControl::TMMDIBGraphicControl(QWidget* Parent) : TMMGraphicControl(Parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TMMDIBGraphicControl::~TMMDIBGraphicControl()
{
    // A queued display is still in the pacer's list and has to be taken out before its pointer is
    // left behind.
    if (m_copyQueued)
        FramePacer::Get().Remove(this);
}

void TMMDIBGraphicControl::ScheduleScreenCopy(const QRect& Area)
{
    // A hidden display queues nothing and keeps no area.
    if (!isVisible())
        return;
    // Areas accumulate into one bounding rectangle until the frame flushes it.
    m_copyArea = m_copyArea.united(Area);
    if (m_copyQueued)
        return;
    m_copyQueued = true;
    FramePacer::Get().Queue(this);
}

bool TMMDIBGraphicControl::TakeFrameCopy(const QRect& Area, const QRect& PaintRect)
{
    // The mark is cleared either way, so only the first paint after a flush can count as a frame
    // copy, and only when it lies inside Area.
    const bool copy = m_frameCopy && Area.contains(PaintRect);
    m_frameCopy = false;
    return copy;
}

void TMMDIBGraphicControl::EnterInfoMode()
{
    m_infoMode = true;
    m_savedToolTip = toolTip();
    setToolTip(QString());
    QToolTip::hideText();
}

void TMMDIBGraphicControl::LeaveInfoMode()
{
    m_saveUnder = QImage();
    m_infoMode = false;
    setToolTip(m_savedToolTip);
}

void TMMDIBGraphicControl::ShowReadout(int X, int Y, int TextWidth, const QString& Text, const QFont& Font)
{
    const int w = m_dib.Width(), h = m_dib.Height();
    const QFontMetrics fm(Font);
    QRect box(X, Y + 15, TextWidth + 4, fm.height() + 2);
    // Above the pointer near the bottom, so the box never hides the point it describes.
    if (box.bottom() >= h)
        box.translate(0, -40);
    // Right is clamped before left and top, so a box wider or taller than the canvas ends up
    // pinned to the left or top edge.
    if (box.right() >= w)
        box.moveRight(w - 1);
    if (box.left() < 0)
        box.moveLeft(0);
    if (box.top() < 0)
        box.moveTop(0);
    // Only the part inside the canvas is saved, and only that part is restored later.
    m_boxRect = box.intersected(QRect(0, 0, w, h));
    m_saveUnder = m_dib.Image().copy(m_boxRect);
    QPainter p(&m_dib.Image());
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // Shrinking by one keeps the one-pixel outline on the box's own edges.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setFont(Font);
    p.setPen(mmcolors::clInfoText());
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, Text);
}

void TMMDIBGraphicControl::HideReadout()
{
    if (m_saveUnder.isNull())
        return;
    QPainter restore(&m_dib.Image());
    // The saved pixels go back at the corner they were taken from; because the saved image is then
    // cleared, a second call does nothing.
    restore.drawImage(m_boxRect.topLeft(), m_saveUnder);
    m_saveUnder = QImage();
}

void TMMDIBGraphicControl::SetBackGroundDIB(const QImage& Value)
{
    // copy() makes a deep copy, so later changes to the caller's image do not show here.
    m_backGround = Value.copy();
    if (m_backGround.isNull())
        m_useBackGround = false;
    ApplyBackground();
}

void TMMDIBGraphicControl::SetUseBackGroundDIB(bool Value)
{
    // While loading, the flag may be set before the picture arrives; EndLoading drops it if the
    // picture is still empty.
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
    // While loading, nothing reaches the canvas; EndLoading applies the final state once.
    if (m_loading)
        return;
    m_dib.SetBackground(m_useBackGround ? &m_backGround : nullptr);
    // BackgroundChanged runs before update, so the display can prepare for the repaint.
    BackgroundChanged();
    update();
}
