#pragma once
// The drawing of the transfer function window: magnitude (dB) over log frequency with the
// coherence in a strip under it, the phase below, and the stored overlay traces. It only draws
// the curves it is given; TfTransfer computes them.
#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

// A curve sampled at the plot's own log-spaced frequencies (TTransferPlot::Frequencies); NaN
// where it is undefined, drawn as a gap.
struct TTransferTrace {
    QString Name;
    QColor Color;
    std::vector<double> MagnitudeDb;
    std::vector<double> PhaseDeg;
};

class TTransferPlot : public QWidget {
public:
    static constexpr double LowHz = 20;
    static constexpr double HighHz = 20000;
    static constexpr int PointsPerOctave = 24;

    explicit TTransferPlot(QWidget* Parent);

    // The frequencies every curve is sampled at: 1/24 octave from 20 Hz to 20 kHz.
    static const std::vector<double>& Frequencies();

    // The live curve; Coherence 0..1. Points whose coherence lies below FadeBelow are drawn faint.
    void SetLive(const std::vector<double>& MagnitudeDb, const std::vector<double>& PhaseDeg,
                 const std::vector<double>& Coherence, double FadeBelow, bool Unwrapped);
    void SetOverlays(const std::vector<TTransferTrace>* Overlays) { m_overlays = Overlays; update(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<double> m_magnitude, m_phase, m_coherence;
    double m_fade = 0.5;
    bool m_unwrapped = false;
    const std::vector<TTransferTrace>* m_overlays = nullptr;
};

// The impulse response around its peak, as a small plot.
class TImpulsePlot : public QWidget {
public:
    explicit TImpulsePlot(QWidget* Parent);
    // Samples of the response from lag First on; PeakLag is marked.
    void SetResponse(const std::vector<float>& Samples, int First, int PeakLag, double SampleRate);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<float> m_samples;
    int m_first = 0;
    int m_peak = 0;
    double m_rate = 48000;
};
