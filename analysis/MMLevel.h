#pragma once
// The LED-bar level meter: takes the peak of each block a connector hands it, corrects it for the
// reference level, integrates and shapes it with the ballistics of the chosen meter standard, and
// draws it as a row of spots with three colour zones, decay and held peaks.
#include "analysis/MMSpectrum.h"
#include "framework/MMDIBGraphicControl.h"
#include "framework/MMDisplayInterface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct TPeakTimerClient;

MM_DECLARE_ERROR(EMMLevelError);

enum TMMLevelKind { lkHorizontal, lkVertical };
enum TMMLevelDirection { dirNormal, dirReversed, dirSymetric };

using TMMLevelDrawBar = std::function<void(TObject* Sender, TMMDIBCanvas& DIB, const QRect& Rect, int nSpots, int Peak)>;

// Meter standards (MeterStandard), in the order the main window offers them.
enum TMMMeterStandard : int16_t {
    msNordicN9, msDIN45406, msBBC, msEBU, msDBFullScale, msK20, msK14, msK12
};

// Main thread, except the peak routine, which runs on the PeakTimerService thread and touches
// only the peak spots, the peak counter and the redraw flag.
class TMMLevel : public TMMDIBGraphicControl, public TObject, public IMMDisplay {
public:
    static constexpr int FullScale = 32767;
    static constexpr int HistoryLength = 73;
    static constexpr int MaxIntegrationBlocks = 300;

    explicit TMMLevel(QWidget* Parent = nullptr);
    ~TMMLevel() override;

    // The connector's side.
    void AssignPCMFormat(const TWaveFormatEx* Format) override;
    int BlockBytes() const override;
    void ProcessPCMBlock(const void* Data) override;
    void ResetView() override;

    // Shows an already converted level (0..32767 is the scale, more overflows).
    void SetLevel(int Value);

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    TMMLevelKind Kind() const { return m_kind; }
    void SetKind(TMMLevelKind Value);
    TMMLevelDirection Direction() const { return m_direction; }
    void SetDirection(TMMLevelDirection Value);
    int SpotWidth() const { return m_spotWidth; }
    void SetSpotWidth(int Value);
    int SpotSpace() const { return m_spotSpace; }
    void SetSpotSpace(int Value);
    // 0..2 the bar zones, 3..5 the inactive zones.
    QColor ZoneColor(int Index) const { return m_colors[Index]; }
    void SetZoneColor(int Index, const QColor& Value);
    QColor Bar1Color() const { return m_colors[0]; }
    void SetBar1Color(const QColor& Value) { SetZoneColor(0, Value); }
    QColor Bar2Color() const { return m_colors[1]; }
    void SetBar2Color(const QColor& Value) { SetZoneColor(1, Value); }
    QColor Bar3Color() const { return m_colors[2]; }
    void SetBar3Color(const QColor& Value) { SetZoneColor(2, Value); }
    QColor Inactive1Color() const { return m_colors[3]; }
    void SetInactive1Color(const QColor& Value) { SetZoneColor(3, Value); }
    QColor Inactive2Color() const { return m_colors[4]; }
    void SetInactive2Color(const QColor& Value) { SetZoneColor(4, Value); }
    QColor Inactive3Color() const { return m_colors[5]; }
    void SetInactive3Color(const QColor& Value) { SetZoneColor(5, Value); }
    bool InactiveDoted() const { return m_inactiveDoted; }
    void SetInactiveDoted(bool Value);
    bool ActiveDoted() const { return m_activeDoted; }
    void SetActiveDoted(bool Value);
    int Point1() const { return m_point1; }
    void SetPoint1(int Value);
    int Point2() const { return m_point2; }
    void SetPoint2(int Value);
    TMMBits BitLength() const { return m_bitLength; }
    void SetBitLength(TMMBits Value);
    TMMMode Mode() const;
    void SetMode(TMMMode Value);
    TMMChannel Channel() const { return m_channel; }
    void SetChannel(TMMChannel Value) { m_channel = Value; }
    int Samples() const { return m_samples; }
    void SetSamples(int Value);
    int Sensitivy() const { return m_sensitivy; }
    void SetSensitivy(int Value);
    bool LogAmp() const { return m_logAmp; }
    void SetLogAmp(bool Value);
    int Gain() const { return m_gain; }
    void SetGain(int Value);
    TMMDecayMode DecayMode() const { return m_decayMode; }
    void SetDecayMode(TMMDecayMode Value);
    int Decay() const { return m_decay; }
    void SetDecay(int Value);
    int NumPeaks() const { return m_numPeaks; }
    void SetNumPeaks(int Value);
    int PeakDelay() const { return m_peakDelay; }
    void SetPeakDelay(int Value);
    int PeakSpeed() const { return m_peakSpeed.load(std::memory_order_relaxed); }
    void SetPeakSpeed(int Value);
    int DCOffsetL = 0;
    int DCOffsetR = 0;
    // Percent of full scale.
    int Value() const;
    void SetValue(int Value);

    TNotifyEvent OnPcmOverflow;
    TNotifyEvent OnGainOverflow;
    TNotifyEvent OnPaint;
    // Assigning or removing the handler: call the setter, the background depends on it.
    void SetOnDrawBar(TMMLevelDrawBar Value);

    // Set by the application.
    int16_t MeterStandard = msNordicN9;
    bool Integrate = false;
    int16_t IntegrationBlocks = 5; // 1..300 are used
    bool RefMinus18 = false;
    bool RefMinus20 = false;
    // Converted peaks of the last blocks, newest first (filled only without integration).
    int32_t PeakHistory[HistoryLength] = {};
    // The true RMS of the samples of the last HistoryLength blocks (16-bit units, the same
    // samples the peak is taken of), whatever the standard, reference and integration.
    double SampleRms() const;

    // Read-outs.
    int Spots() const { return m_spots; }
    int SpotOffset() const { return m_spotOffset; }
    int CurrentSpots() const { return m_currentSpots; }
    int PeakSpots() const { return m_peakSpots.load(std::memory_order_relaxed); }
    int PeakCounter() const { return m_peakCounter.load(std::memory_order_relaxed); }
    int ZoneLimit1() const { return m_y1; }
    int ZoneLimit2() const { return m_y2; }
    QRect DrawingArea() const { return m_area; }
    float DecayFactor() const { return m_decayFactor; }
    int AverageLength() const { return m_averageLength; }
    // The level of the last block after reference, curve and integration, as given to SetLevel.
    int LastValue() const { return m_lastValue; }
    // The dB scale's mapping (LogAmp): the level in dB that lights Spots spots, the spots a
    // level lights (unrounded), and the pixel along the length (widget coordinates) where a bar
    // of Spots spots ends.
    double SpotsToDb(double Spots) const;
    double DbToSpots(double Db) const;
    double BarEnd(double Spots) const;
    // The level the lit spots show, in dB of the scale (dBFS for standard 4 without reference).
    double ShownDb() const { return SpotsToDb(m_currentSpots); }
    // One peak-timer pass, as the 25 ms timer runs it.
    void PeakTimerTick();
    // The ballistics of one standard: x = trunc(h) chooses the segment.
    static double ConvertLevel(int Standard, double h, bool Integrating);
    // The reference factor (1 without a flag), applied before the curve.
    static double ReferenceFactor(int Standard, bool Minus18, bool Minus20);
    // Draws the meter into the canvas (no screen copy).
    void DrawBar();
    // The canvas area the last drawing changed (drawing-area coordinates).
    QRect ChangedArea() const { return m_changed; }
    // The whole control as painted, for screenshots.
    QImage RenderControl();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void BevelChanged() override;

private:
    void ChangeGeometry();
    void ComputeSpots();
    void BuildInactiveBackground();
    void SpotRect(int Index, int& X1, int& Y1, int& X2, int& Y2) const;
    void DrawSpots(TMMDIBCanvas& Dib, int From, int To, const QRgb* Colors, bool Dotted, int ColorOf = 0);
    void ResetDecay();
    void UpdateTimerPause();
    void RedrawNow();
    // Not Full: only the spots whose colour changed since the last drawing.
    void DrawLevel(bool Full);
    int ApplyDecay(int b);

    bool m_enabled = true;
    TMMLevelKind m_kind = lkHorizontal;
    TMMLevelDirection m_direction = dirNormal;
    int m_spotWidth = 1;
    int m_spotSpace = 1;
    QColor m_colors[6];
    bool m_inactiveDoted = false;
    bool m_activeDoted = false;
    int m_point1 = 50;
    int m_point2 = 85;
    TMMBits m_bitLength = b8Bit;
    int m_channels = 1;
    TMMChannel m_channel = chBoth;
    int m_samples = 50;
    int m_sensitivy = -35;
    bool m_logAmp = true;
    int m_gain = 0;
    TMMDecayMode m_decayMode = dmNone;
    int m_decay = 1;
    float m_decayFactor = 0.0001f;
    int m_averageLength = 1;
    int m_numPeaks = 1;
    int m_peakDelay = 20;
    std::atomic<int> m_peakSpeed{0}; // read on the peak timer thread
    TMMLevelDrawBar m_onDrawBar;

    // Geometry.
    QRect m_area;
    int m_w = 1;
    int m_h = 1;
    int m_spots = 1;
    int m_spotOffset = 0;
    int m_y1 = 0;
    int m_y2 = 0;
    TMMDIBCanvas m_inactive;
    bool m_constructing = true;
    // Colour of each spot (from 1) as drawn in the canvas and as wanted now; 0: unlit.
    std::vector<QRgb> m_lit, m_want;
    // What m_lit was worked out from; read only while m_levelStale is false, which the first
    // drawing of all clears.
    struct TLitKey {
        bool Enabled;
        QRgb Colors[3];
        int Y1, Y2, NumPeaks;
        TMMLevelDirection Direction;
        bool operator==(const TLitKey&) const = default;
    };
    TLitKey m_litKey{};
    int m_litCurrent = 0, m_litPeak = 0;
    // Anything that changes the picture as a whole sets this, so the next drawing is full.
    bool m_levelStale = true;
    QRect m_changed;

    // Level state.
    int m_currentSpots = 0;
    std::atomic<int> m_peakSpots{0};
    std::atomic<int> m_peakCounter{0};
    std::atomic<bool> m_redraw{false};
    int m_lastValue = 0;
    int32_t m_integration[MaxIntegrationBlocks + 1] = {};
    int m_integrationFill = 0;
    float m_decayValue = 0;
    int32_t m_ring[32] = {};
    int m_ringIndex = 0;
    int m_ringFilled = 0;
    int64_t m_ringSum = 0;
    // Sums of squared samples of the last HistoryLength blocks, and their number.
    double m_squares[HistoryLength] = {};
    int m_squaresIndex = 0;
    int m_squaresFilled = 0;

    TPeakTimerClient* m_timer = nullptr;
};
