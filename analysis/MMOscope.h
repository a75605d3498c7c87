#pragma once
// The waveform display: turns each block a connector hands it into one display sample per pixel
// column (zoom, channel choice, optional low-pass) and draws it at once in one of five kinds, or
// runs as a scrolling recorder that adds one min/max column per block.
#include "framework/MMDIBGraphicControl.h"
#include "framework/MMDisplayInterface.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <vector>

MM_DECLARE_ERROR(EMMOscopeError);

enum TMMOscopeKind { okDots, okConLines, okVertLines, okMirLines, okSpikes };
enum TMMOscopeEffect { efNone, efPeak, efSplit };

using TMMOscopeDrawLine = std::function<void(TObject* Sender, TMMDIBCanvas& DIB, const QRect& Rect, const int16_t* Data)>;
using TMMOscopeSelect = std::function<void(TObject* Sender, int Min, int Max)>;

// Colour indices of SetByIndex.
enum TMMOscopeColor {
    ocForeground, ocInactive, ocEffect, ocDisabled, ocScaleText, ocScaleLine, ocGrid, ocBar, ocBarTick,
    ocUnused, ocSelection, ocSelectionDot, ocLocator, ocColorCount
};

struct TMMMinMaxPair {
    int First, Second;
};

// Per channel the block's two extremes in the order they occur (8-bit values stay offset by
// 128). Mono data gives both channels the same pair.
void MinMaxScan(const TWaveFormatEx* Format, const void* Data, int Bytes, TMMMinMaxPair& Left, TMMMinMaxPair& Right);

// Main thread only (ProcessPCMBlock runs where the connector refreshes, normally there too).
class TMMOscope : public TMMDIBGraphicControl, public TObject, public IMMOscopeDisplay {
public:
    static constexpr int PointCount = 601;

    explicit TMMOscope(QWidget* Parent = nullptr);
    ~TMMOscope() override;

    // The connector's side.
    void AssignPCMFormat(const TWaveFormatEx* Format) override;
    int BlockBytes() const override { return m_blockBytes; }
    void ProcessPCMBlock(const void* Data) override;
    void ResetView() override;
    bool Scroll() const override { return m_scroll; }
    bool Accelerate() const override { return m_accelerate; }
    int FFTLength() const override { return m_fftLength; }
    TMMBits BitLength() const override { return m_bitLength; }
    // Four channels read as 3 here, so that frame sizes derived from it stay right.
    TMMMode Mode() const override { return static_cast<TMMMode>(m_channels - 1); }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    TMMOscopeKind Kind() const { return m_kind; }
    void SetKind(TMMOscopeKind Value);
    void SetBitLength(TMMBits Value);
    void SetMode(TMMMode Value);
    TMMChannel Channel() const { return m_channel; }
    void SetChannel(TMMChannel Value);
    int SampleRate() const { return m_sampleRate; }
    void SetSampleRate(int Value);
    int Gain() const { return m_gain; }
    void SetGain(int Value);
    int Zoom() const { return m_zoom; }
    void SetZoom(int Value);
    int Steps() const { return m_steps; }
    void SetSteps(int Value);
    void SetFFTLength(int Value);
    void SetScroll(bool Value);
    void SetAccelerate(bool Value) { m_accelerate = Value; }
    bool LowPass() const { return m_lowPass; }
    void SetLowPass(bool Value) { m_lowPass = Value; }
    TMMOscopeEffect Effect() const { return m_effect; }
    void SetEffect(TMMOscopeEffect Value);
    bool DrawMidLine() const { return m_drawMidLine; }
    void SetDrawMidLine(bool Value);
    bool DrawAmpScale() const { return m_drawAmpScale; }
    void SetDrawAmpScale(bool Value);
    bool DrawTimeScale() const { return m_drawTimeScale; }
    void SetDrawTimeScale(bool Value);
    bool DrawGrid() const { return m_drawGrid; }
    void SetDrawGrid(bool Value);
    bool ShowInfo() const { return m_showInfo; }
    void SetShowInfo(bool Value) { m_showInfo = Value; }
    bool UseSelection() const { return m_useSelection; }
    void SetUseSelection(bool Value);
    bool Locked() const { return m_locked; }
    void SetLocked(bool Value) { m_locked = Value; }
    int BarWidth() const { return m_barWidth; }
    void SetBarWidth(int Value);
    QColor ColorByIndex(int Index) const { return m_colors[Index]; }
    void SetByIndex(int Index, const QColor& Value);
    QColor ForegroundColor() const { return m_colors[ocForeground]; }
    void SetForegroundColor(const QColor& Value) { SetByIndex(ocForeground, Value); }

    TNotifyEvent OnGainOverflow;
    TNotifyEvent OnPcmOverflow;
    TNotifyEvent OnPostPaint;
    TNotifyEvent OnArrayNew;
    TNotifyEvent OnArrayFull;
    TMMOscopeDrawLine OnDrawLine;
    TMMOscopeSelect OnSelecting;
    TMMOscopeSelect OnSelectEnd;

    // Amplitude of every drawn point of the connected-lines kind, indexed by column.
    double PointValues[PointCount] = {};
    bool PointValuesStored() const { return m_pointsStored; }

    // Read-outs for a point in client coordinates; 0 outside the drawing area.
    float AmplitudeAt(int X, int Y) const;
    float TimeAt(int X, int Y) const;

    // Drawing area and state, for tests and the application.
    QRect DrawingArea() const { return QRect(m_area.left(), m_area.top(), m_w, m_h); }
    int AmpDivisions() const { return m_ampDivisions; }
    int TimeDivisions() const { return m_timeDivisions; }
    const int16_t* DisplaySamples() const { return m_samples.data(); }
    int SelectionStart() const { return m_selStart; }
    int SelectionEnd() const { return m_selEnd; }
    void SetSelection(int Start, int End);
    int Locator() const { return m_locator; }
    void SetLocator(int Column);
    int ScrollColumns() const { return m_scrollCount; }
    // Row in the drawing area of a display sample (raises the overflow events).
    int RowOf(int Sample);
    int64_t UnclampedRowOf(int Sample) const; // RowOf without its events and limits
    // The work of ProcessPCMBlock without the screen copy.
    void ProcessBlock(const void* Data);
    // The whole drawing pass into the canvas (no screen copy).
    void DrawPass();
    QImage RenderControl();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void BevelChanged() override;
    void BackgroundChanged() override;

private:
    void ChangeGeometry();
    void ComputeBlockBytes();
    void ClearSamples();
    // What AmplitudeAt reads for each row of the drawing area, for the points of every block.
    void BuildRowAmplitudes();
    void ConvertBlock(const uint8_t* Data);
    void ConvertScroll(const uint8_t* Data);
    void DrawGridLines();
    // Draw false: only the points and the overflow events, for a scope nobody can see.
    void DrawKind(bool Draw);
    void StorePoints();
    // Shown but wholly outside its parent, or in a shown window under a hidden panel.
    bool Unseen() const;
    void DrawColumn(int X, int Sample, bool UseEffect);
    // Rows Y1..Y2 (either order) of column X now hold trace pixels.
    void MarkTrace(int X, int Y1, int Y2);
    // What lies under the trace, as the last full pass drew it.
    struct TUnderTrace {
        int W, H, Mid, AmpDivisions, TimeDivisions;
        qint64 Background;
        QRgb Back, MidLine, Grid;
        bool DrawMidLine, DrawGrid;
        bool operator==(const TUnderTrace&) const = default;
    };
    TUnderTrace UnderTrace() const;
    // Nothing but the trace is drawn over what lies under it: no selection, locator or hook.
    bool TraceAlone() const;
    // Takes the last trace away and draws the new one; false when a full pass is needed.
    bool RedrawTrace();
    void DrawScrollColumn();
    void FullRedraw();
    void BuildScales();
    void PaintScales(QPainter& Painter);
    float BlockMs() const;
    QColor ParentColor() const;
    void CopyToScreen();
    void ShowInfoBox(QPoint Point);
    void EndInfoMode();
    int ColumnAt(int X) const;
    void NotifySelecting();

    bool m_enabled = true;
    TMMOscopeKind m_kind = okDots;
    TMMBits m_bitLength = b8Bit;
    int m_channels = 1;
    TMMChannel m_channel = chBoth;
    int m_sampleRate = 11025;
    int m_gain = 0;
    int m_zoom = 1;
    int m_steps = 1;
    int m_fftLength = 128;
    bool m_scroll = false;
    bool m_accelerate = true;
    bool m_lowPass = false;
    TMMOscopeEffect m_effect = efNone;
    bool m_drawMidLine = false;
    bool m_drawAmpScale = false;
    bool m_drawTimeScale = false;
    bool m_drawGrid = false;
    bool m_showInfo = true;
    bool m_useSelection = false;
    bool m_locked = false;
    int m_barWidth = 5;
    QColor m_colors[ocColorCount];
    QRgb m_rgb[ocColorCount]; // the same, converted once for the drawing

    QRect m_area;
    int m_w = 4;
    int m_h = 4;
    int m_m = 2;
    int m_scaleS = 65535;
    int m_scaleO = 32767;
    int m_z1 = 0;
    int m_z2 = 0;
    int m_blockBytes = 0;
    int m_ampDivisions = 10;
    int m_timeDivisions = 32;
    std::vector<int16_t> m_samples; // W plus 40 spare
    // Per column the rows the drawn trace covers (Top > Bottom: none), and the canvas without the
    // trace, so that the next block restores only those rows instead of clearing everything.
    struct TTraceSpan {
        int Top, Bottom;
    };
    std::vector<TTraceSpan> m_traceSpans;
    TMMDIBCanvas m_underTrace;
    TUnderTrace m_underTraceKey{};
    bool m_traceSpansValid = false;
    bool m_pointsStored = false;
    std::vector<double> m_rowAmplitudes;
    int m_selStart = -1;
    int m_selEnd = -1;
    int m_locator = -1;
    int m_scrollPos = 0;
    int m_scrollCount = 0;
    int m_lastRow = 0;
    bool m_needFullRedraw = true;
    bool m_canvasStale = false; // blocks arrived while unseen; drawn at the next paint
    bool m_constructing = true;
    bool m_frameOnly = false;
    QImage m_leftScale, m_rightScale, m_timeScale;

    // Mouse.
    bool m_selecting = false;
    int m_dragMode = 0; // 1 start edge, 2 end edge, 3 whole selection
    int m_dragAnchor = 0;
};
