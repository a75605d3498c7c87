#pragma once
// The spectrum display: windows and transforms each block a connector hands it, decays the bins,
// maps them onto the columns of its drawing area and draws the frame at once.
#include "analysis/FFTWindow.h"
#include "framework/MMDIBGraphicControl.h"
#include "framework/MMDisplayInterface.h"

#include <QFont>
#include <QFontMetrics>
#include <QStaticText>
#include <QImage>
#include <QRect>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

struct TRealFFTTables;
struct TPeakTimerClient;

MM_DECLARE_ERROR(EMMSpectrumError);

enum TMMDecayMode { dmNone, dmStepUp, dmExponential, dmUniform };
enum TMMSpectrumGain { sgNone, sg3db, sg6db, sg9db, sg12db };
enum TMMSpectrumKind { skDots, skLines, skVLines, skBars, skPeaks, skScroll };

struct TSpectrumPeakInfo {
    float Freq = 0;      // Hz
    float Amplitude = 0; // 1.0 = full scale
    float dB = 0;
    int32_t MaxValue = 0; // pixels (spots for bars) of the strongest column
    int32_t Bin = 0;
    int32_t Column = 0;
};

using TMMSpectrumGetXScale = std::function<void(TObject* Sender, int32_t* pX1, int32_t* pX2)>;
using TMMSpectrumDrawBar = std::function<void(TObject* Sender, TMMDIBCanvas& DIB, const QRect& Rect, int nSpots, int Peak)>;
using TMMSpectrumClear = std::function<void(TObject* Sender, TMMDIBCanvas& DIB, const QRect& Rect)>;

// Colour indices of SetColors.
enum TMMSpectrumColor {
    scBar1, scBar2, scBar3, scInactive1, scInactive2, scInactive3, scScaleText, scScaleLine, scGrid, scFace
};

// Main thread, except the peak routine, which runs on the PeakTimerService thread and touches only
// the Peak and PeakCounter of the column records.
class TMMSpectrum : public TMMDIBGraphicControl, public TObject, public IMMDisplay {
public:
    static constexpr int MaxFFTLength = 4096;
    static constexpr int MaxBins = MaxFFTLength / 2;
    static constexpr int MaxRingRows = 32;

    explicit TMMSpectrum(QWidget* Parent = nullptr);
    ~TMMSpectrum() override;

    // The connector's side.
    void AssignPCMFormat(const TWaveFormatEx* Format) override;
    int BlockBytes() const override;
    void ProcessPCMBlock(const void* Data) override;
    void ResetView() override;

    int FFTLength() const { return m_fftLength; }
    void SetFFTLength(int Value);
    TMMFFTWindow Window() const { return m_window; }
    void SetWindow(TMMFFTWindow Value);
    int SampleRate() const { return m_sampleRate; }
    void SetSampleRate(int Value);
    TMMBits BitLength() const { return m_bitLength; }
    void SetBitLength(TMMBits Value);
    TMMMode Mode() const { return m_mode; }
    void SetMode(TMMMode Value);
    TMMChannel Channel() const { return m_channel; }
    void SetChannel(TMMChannel Value);
    bool LogFreq() const { return m_logFreq; }
    void SetLogFreq(bool Value);
    bool LogAmp() const { return m_logAmp; }
    void SetLogAmp(bool Value);
    int RefFreq() const { return m_refFreq; }
    void SetRefFreq(int Value);
    TMMSpectrumGain Gain() const { return m_gain; }
    void SetGain(TMMSpectrumGain Value);
    int VerticalScale() const;
    void SetVerticalScale(int Value);
    int FrequencyScale() const { return static_cast<int>(m_freqZoom); }
    void SetFrequencyScale(int Value);
    TMMDecayMode DecayMode() const { return m_decayMode; }
    void SetDecayMode(TMMDecayMode Value);
    int Decay() const { return m_decay; }
    void SetDecay(int Value);
    int NumPeaks() const { return m_numPeaks; }
    void SetNumPeaks(int Value);
    int PeakDelay() const { return m_peakDelay; }
    void SetPeakDelay(int Value);
    int PeakSpeed() const { return m_peakSpeed; }
    void SetPeakSpeed(int Value);
    bool DisplayPeak() const { return m_displayPeak; }
    void SetDisplayPeak(bool Value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    bool ShowInfo() const { return m_showInfo; }
    void SetShowInfo(bool Value) { m_showInfo = Value; }

    // Drawing properties.
    TMMSpectrumKind Kind() const { return m_kind; }
    void SetKind(TMMSpectrumKind Value);
    QColor Colors(TMMSpectrumColor Index) const { return m_colors[Index]; }
    void SetColors(TMMSpectrumColor Index, const QColor& Value);
    int Point1() const { return m_point1; }
    void SetPoint1(int Value);
    int Point2() const { return m_point2; }
    void SetPoint2(int Value);
    int SpotHeight() const { return m_spotHeight; }
    void SetSpotHeight(int Value);
    int SpotSpace() const { return m_spotSpace; }
    void SetSpotSpace(int Value);
    int Space() const { return m_space; }
    void SetSpace(int Value);
    bool DrawInactive() const { return m_drawInactive; }
    void SetDrawInactive(bool Value);
    bool InactiveDoted() const { return m_inactiveDoted; }
    void SetInactiveDoted(bool Value);
    bool ActiveDoted() const { return m_activeDoted; }
    void SetActiveDoted(bool Value);
    bool DrawFreqScale() const { return m_drawFreqScale; }
    void SetDrawFreqScale(bool Value);
    bool DrawAmpScale() const { return m_drawAmpScale; }
    void SetDrawAmpScale(bool Value);
    bool DrawGrid() const { return m_drawGrid; }
    void SetDrawGrid(bool Value);

    TNotifyEvent OnNeedData;
    TNotifyEvent OnPcmOverflow;
    TNotifyEvent OnGainOverflow;
    // Assigning an event that changes the mapping or the background: call the setter.
    void SetOnGetXScale(TMMSpectrumGetXScale Value);
    void SetOnDrawBar(TMMSpectrumDrawBar Value);
    TMMSpectrumClear OnClearBackground;

    // The application's store. Values holds FFTLength/2 per-bin display values: in logarithmic
    // units (8192 per factor 2 in power) with LogAmp and no decay, else 16 × linear amplitude.
    int32_t* Values() { return m_values.data(); }
    const int32_t* Values() const { return m_values.data(); }
    bool FileOK() const { return m_fileOK; }
    bool UseScaleLabels = false;
    int32_t ScaleLabels[33] = {};
    bool UsePeakFreq = false;
    float PeakFreq = 0;
    float FreqOffset = 0;
    std::string PeakText;
    std::atomic<bool> PeakFall{false};

    // The strongest column of the last frame: Bin is its first bin (the label's frequency), dB
    // and Amplitude the level of the tone there (its main lobe's power, so a sine reads its level
    // wherever it falls between two bins).
    void GetPeakInfo(TSpectrumPeakInfo& Info) const;
    // Line k of the file holds Values[k]; a missing file reads as empty. Problems are reported
    // by a message box (through the platform's dialog service), never thrown.
    void SaveValues(const std::string& FileName);
    void LoadValues(const std::string& FileName);
    void ClearData();

    // Read-outs for tests and the application's own drawing.
    // A tick of the frequency scale: X is its pixel column in the drawing area, Text the label
    // printed there (empty where it would touch its neighbour), TextRect the label's box in the
    // scale's bitmap, which starts Bevel pixels left of the drawing area.
    struct TScaleTick {
        int X = 0;
        QString Text;
        QRect TextRect;
    };
    const std::vector<TScaleTick>& FrequencyScaleTicks();
    // The frequency the scale and the read-out give for pixel column X of the drawing area.
    double FrequencyAt(double X) const;
    struct TColumnRecord {
        int32_t X1 = -1, X2 = 0, Value = 0;
        std::atomic<int32_t> Peak{0}, PeakCounter{0};
    };
    QRect DrawingArea() const { return m_area; }
    const TColumnRecord* ColumnRecords() const { return m_records.get(); }
    const int32_t* ColumnFirstBin() const { return m_firstBin.data(); }
    const int32_t* ColumnEndBin() const { return m_endBin.data(); }
    const int16_t* FFTData() const { return m_fftData.data(); }
    float DecayFactor() const { return m_decayFactor; }
    int AverageLength() const { return m_averageLength; }
    int Spots() const { return m_spots; }
    int SpotOffset() const { return m_spotOffset; }
    int ZoneLimit1() const { return m_y1; }
    int ZoneLimit2() const { return m_y2; }
    // One peak-timer pass, as the 25 ms timer runs it.
    void PeakTimerTick();
    // The work of ProcessPCMBlock without its checks and the screen copy: transform, values and
    // the frame in the canvas.
    void ProcessBlock(const void* Data);
    // Draws the current frame into the canvas (no screen copy). Not Full: the bars and peaks
    // kinds touch only the spots that changed since the last frame.
    void DrawFrame(bool Full);
    // Main thread: draws Values() as the caller set them (the band levels of the analyzer's
    // band modes) the way a block would, and copies what changed with the next paced frame.
    void DrawValues();
    // The canvas area the last DrawFrame changed (drawing-area coordinates).
    QRect ChangedArea() const { return m_changed; }
    // The whole control as painted, for screenshots.
    QImage RenderControl();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void BevelChanged() override;
    void BackgroundChanged() override;
    void FlushScreenCopy(const QRect& Area) override;

private:
    // What the peak label shows, by value: its text is a view of a buffer rewritten in place, so
    // a copy of the text would change with it.
    struct TShownLabel {
        bool Shown;
        double Freq;
        QRect Rect;
    };
    TShownLabel ShownLabel() const;
    // After a frame: gathers its screen copy (the changed bars and the label's old and new place).
    void ScheduleFrameCopy(const TShownLabel& Old);
    void SetFFTTables(int Length);
    void RebuildWindowTable();
    void ChangeGeometry();
    void BuildColumnMap();
    void BuildAmplitudeTables();
    void ComputeSpots();
    void ClearColumnRecords();
    void ClearDataGuarded();
    void ComputeColumnValues();
    float BinFrequency(int Bin) const;
    void RedrawNow();

    // Drawing (SpectrumDrawing.cpp).
    void BuildInactiveBackground();
    void BuildScales();
    void BuildFrequencyTicks();
    // The owner sets the labels directly; true when the scales had to follow a change.
    bool RebuildStaleTicks();
    double PositionOf(double Freq) const;
    // Only the dots inside Clip.
    void DrawGridLines(TMMDIBCanvas& Dib, const QRect& Clip);
    void DrawDots();
    void DrawVLines();
    bool CanDrawBarsIncrementally() const;
    void DrawBars(bool Incremental);
    void DrawLines();
    void DrawScrollTrace();
    void DrawSpots(TMMDIBCanvas& Dib, int X1, int X2, int From, int To, const QRgb* Colors, bool Dotted);
    void PlacePeakLabel();
    // Where Dirty (widget coordinates) meets the label.
    void DrawPeakLabel(QPainter& Painter, const QRegion& Dirty);
    void PaintScales(QPainter& Painter);
    void ShowInfoBox(QPoint Point);
    void EndInfoMode(QPoint Point);
    QColor ParentColor() const;
    int BarLeft(int X1, int X2) const;
    // Unlit spots would cover a background picture whole: it takes their place while in use.
    bool UnlitSpotsShown() const { return m_drawInactive && !UseBackGroundDIB(); }
    int BarRight(int X1, int X2) const;

    // Data path.
    int m_fftLength = 0;
    TMMFFTWindow m_window = fwHamming;
    int m_sampleRate = 11025;
    TMMBits m_bitLength = b8Bit;
    TMMMode m_mode = mMono;
    int m_channels = 1;
    TMMChannel m_channel = chBoth;
    bool m_logFreq = false;
    bool m_logAmp = false;
    int m_refFreq = 1000;
    TMMSpectrumGain m_gain = sgNone;
    int m_diffOrder = 0;
    int m_halfTilt = 0;
    float m_verticalScale = 1.0f;
    float m_freqZoom = 1.0f;
    float m_startFreq = 1.0f;
    static constexpr int DbTop = 0;
    static constexpr int DbBottom = 6;
    TMMDecayMode m_decayMode = dmNone;
    int m_decay = 1;
    float m_decayFactor = 0.0001f;
    int m_averageLength = 1;
    int m_ringIndex = 0;
    int m_filledRows = 0;
    int m_numPeaks = 1;
    int m_peakDelay = 20;
    int m_peakSpeed = 0;
    bool m_displayPeak = false;
    bool m_enabled = true;
    bool m_showInfo = true;
    bool m_fileOK = false;

    TRealFFTTables* m_fft = nullptr;
    std::vector<int32_t> m_windowTable;
    // Turns a transform's bins into amplitudes: 2/FFTLength, divided by the window's coherent
    // gain, so that a bin-centred sine reads its own level in every window.
    float m_binScale = 1.0f;
    // The window's noise bandwidth in bins (1 for fwRectangular, 1.5 for fwHanning).
    double m_enbw = 1.0;
    std::vector<int16_t> m_fftData;
    std::vector<int32_t> m_values;
    std::vector<float> m_decayData;
    std::vector<int32_t> m_sums;
    std::vector<int32_t> m_ring; // m_ringRows rows of MaxBins
    int m_ringRows = 0;
    std::vector<int32_t> m_binOffset;

    float m_pixelScale = 1.0f;
    int m_columnShift = 0;
    std::vector<int32_t> m_firstBin, m_endBin, m_columnScale;
    // The columns whose first bin is not -1, left to right: the band modes show a few dozen of
    // the width's columns, for every trigger.
    std::vector<int32_t> m_recordColumns;
    std::unique_ptr<TColumnRecord[]> m_records;
    int m_recordCount = 0;
    // The peak timer thread's copies of the record count and the peak settings, kept beside
    // the main thread's fields; the records themselves are replaced only while it is paused.
    std::atomic<int> m_tickRecords{0}, m_tickNumPeaks{1}, m_tickPeakSpeed{0};
    TSpectrumPeakInfo m_info;

    TPeakTimerClient* m_timer = nullptr;
    TMMSpectrumGetXScale m_onGetXScale;
    TMMSpectrumDrawBar m_onDrawBar;

    // Geometry and drawing.
    QRect m_area;
    int m_w = 4;
    int m_h = 4;
    TMMSpectrumKind m_kind = skBars;
    QColor m_colors[10];
    int m_point1 = 50;
    int m_point2 = 85;
    int m_spotHeight = 1;
    int m_spotSpace = 1;
    int m_space = 1;
    bool m_drawInactive = true;
    bool m_inactiveDoted = false;
    bool m_activeDoted = false;
    bool m_drawFreqScale = false;
    bool m_drawAmpScale = false;
    bool m_drawGrid = false;
    int m_spots = 1;
    int m_spotOffset = 0;
    int m_y1 = 0;
    int m_y2 = 0;
    int m_baseline = 1;
    TMMDIBCanvas m_inactive;
    // The spots of a bar lit in the canvas: up to two runs Lo..Hi (empty when Hi < Lo).
    struct TLitSpots {
        int Lo1 = 1, Hi1 = 0, Lo2 = 1, Hi2 = 0;
        bool Has(int I) const { return (I >= Lo1 && I <= Hi1) || (I >= Lo2 && I <= Hi2); }
        bool operator==(const TLitSpots&) const = default;
    };
    std::vector<TLitSpots> m_lit; // per column record
    // The cleared frame under the bars when the inactive background is not shown.
    TMMDIBCanvas m_barBase;
    // Anything that changes the picture as a whole sets this, so the next frame is drawn in full.
    bool m_barsStale = true;
    QRgb m_barsColor = 0;
    int m_barsRecords = 0;
    QRect m_changed;
    // The rows each bar's incremental frames changed since the last screen copy (drawing-area
    // coordinates): the copy asks for these, not for their bounding rectangle, which for bars
    // moving across the width is nearly the whole canvas.
    struct TDirtySpan {
        int Left = 0, Right = 0, Top = 0, Bottom = 0; // empty while Top >= Bottom
    };
    std::vector<TDirtySpan> m_dirty; // per column record
    std::vector<QRect> m_stripes;    // FlushScreenCopy's work space, sized with m_dirty
    std::vector<int> m_bandEdges;
    std::vector<int> m_skyline; // the scroll kind's hidden-line limit per pixel column
    QRegion ChangedRegion();
    bool m_dirtyWhole = false;       // a frame since the last copy changed the whole canvas
    QRect m_labelDirty;              // widget coordinates
    // The peak label is placed every frame: its font, metrics and text storage are made once,
    // and the text is a view of m_labelChars, so no frame allocates.
    static QFont PeakLabelFont();
    QFont m_labelFont;
    QFontMetrics m_labelMetrics{m_labelFont};
    int m_labelHeight = 0; // of m_labelMetrics, kept so the font engine is not asked for every block
    QChar m_labelChars[32] = {};
    char m_labelBytes[32] = {};
    double m_labelFreq = std::numeric_limits<double>::quiet_NaN(); // the frequency they show
    int m_labelLength = 0, m_labelWidth = 0;
    QString m_labelText;
    QRect m_labelRect;
    // The label laid out once per text, not on every paint; its own copy of the text.
    QStaticText m_labelLayout;
    QImage m_leftScale, m_rightScale, m_freqScale;
    std::vector<TScaleTick> m_freqTicks;
    // The labels the ticks were built from; the application sets them directly, not by a setter.
    bool m_ticksUseLabels = false;
    int32_t m_ticksLabels[33] = {};
    bool m_constructing = true;
    bool m_frameOnly = false;

    // Mouse read-out.
    bool m_savedHintEnabled = true;
};
