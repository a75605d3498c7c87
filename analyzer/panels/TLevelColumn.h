#pragma once
// The level column at the right of the main window and the overload strip above it: the peak
// meters MMLevel1/MMLevel2, the thin RMS bars MMLevel5/MMLevel6 computed from the meters' peak
// history, the scale picture of the meter standard, the overload LEDs and the held peak readouts
// Label17/Label18 of the peak detectors. The level settings window drives it.
#include "analyzer/main/FeatureLinks.h"

#include <QObject>
#include <QImage>

#include <atomic>
#include <thread>
#include <vector>

class QAction;
class QLabel;
class QTimer;
class QWidget;
class TCorrelationMeter;
class TMMLed;
class TMMLevel;
struct TAnalyzerContext;

class TLevelColumn : public QObject, public TLevelMeters {
public:
    static constexpr int NoHold = -99;

    TLevelColumn(TAnalyzerContext& Context, const TCorrelationMeter& Correlation);
    ~TLevelColumn() override;

    // Handlers; main thread unless stated.
    void MMLevel1GainOverflow();
    void MMLevel2GainOverflow();
    void TimerOverTimer(); // the overload reset the main window's TimerOver runs
    void Label17Click();
    // Any thread (the one delivering audio buffers); allocates nothing and touches no widget.
    void MMPeakDetect1PeakReady();
    void DisplayCorrelationMeter1Click();
    void ChangeLevelMeterwithRMSMeter1Click();
    void ArrangeLevelMeters() override;
    void ApplyRmsDisplay() override { DisplayCorrelationMeter1Click(); }
    void OverloadReset() override { TimerOverTimer(); }
    // conect2's trigger, first listener: the RMS bars. Allocates nothing.
    void UpdateRmsBars();
    // Shows the peak values the detectors handed over since the last call.
    void PublishPeaks();

    // Meter ballistics item 0..7 for every meter, the peak detector and the scale.
    void ApplyBallistics(int Item);
    // Integration item 0 (none) .. 5 (300 ms); reference item 0 (0 dBFS) .. 2 (-20 dBFS).
    void ApplyIntegration(int Item);
    void ApplyReference(int Item);
    int MeterStandard() const { return m_standard; }
    // Redraws the scale picture of the current standard (line colour of the correlation meter).
    void DrawScalePicture();
    // The meters named "mmLevel1".."mmLevel8" (any case) that exist now.
    std::vector<TMMLevel*> AllMeters() const;

    int HoldLeft() const { return m_holdLeft.load(std::memory_order_relaxed); }
    int HoldRight() const { return m_holdRight.load(std::memory_order_relaxed); }

    TMMLed* LEDLeft;
    TMMLed* LEDRight;
    QLabel* Label17;
    QLabel* Label18;
    QWidget* ima_nordic1;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int ColumnHeight() const;
    void PlacePicture();
    void ResetHolds();
    static void Raise(std::atomic<int>& Hold, std::atomic<int>& Pending, int Level);

    TAnalyzerContext& m_ctx;
    const TCorrelationMeter& m_correlation;
    QWidget* m_column;
    QAction* m_showRms;
    QAction* m_swap;
    QTimer* m_peakTimer;
    QImage m_picture;
    int m_standard = 1;
    std::thread::id m_mainThread;

    static constexpr int NoValue = -1000000;
    std::atomic<int> m_holdLeft{NoHold};
    std::atomic<int> m_holdRight{NoHold};
    // Latest-value slots: the buffer thread leaves the newest held peak, the main thread takes it.
    std::atomic<int> m_pendingLeft{NoValue};
    std::atomic<int> m_pendingRight{NoValue};
};
