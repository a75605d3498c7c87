/*
 * Draws the transfer plot as three stacked panels sharing one log frequency axis from 20 Hz to 20
 * kHz: magnitude, coherence and phase, each with its own value grid. SetLive and SetOverlays store
 * the curves and request a repaint; paintEvent lays the panels out from the widget size, draws the
 * grids, then the overlays, the coherence and the live curves on top. Every curve is indexed by
 * Frequencies, so its values must line up with that list. TImpulsePlot draws a response normalised
 * to its largest magnitude with the peak lag marked.
 */
#include "analyzer/windows/TTransferPlot.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor Background(16, 20, 28);
const QColor Grid(58, 64, 78);
const QColor Label(170, 176, 190);
const QColor LiveColor(255, 220, 64);
const QColor CoherenceColor(64, 200, 255);

// The span of the magnitude axis around 0 dB.
constexpr double MagnitudeTop = 18;
constexpr double MagnitudeBottom = -30;

double XOf(double Hz, const QRectF& R)
{
    // Log position: 20 Hz maps to the left edge, 20 kHz to the right, and their geometric mean of
    // about 632 Hz to the middle.
    return R.left() + R.width() * std::log(Hz / TTransferPlot::LowHz) / std::log(TTransferPlot::HighHz / TTransferPlot::LowHz);
}

void DrawFrequencyGrid(QPainter& P, const QRectF& R, bool Labels)
{
    P.setPen(Grid);
    for (double decade : {10.0, 100.0, 1000.0, 10000.0})
        for (int m = 1; m <= 9; ++m) {
            const double f = decade * m;
            // Lines fall on 1..9 times each decade, so 10 Hz and everything from 30 kHz up are
            // skipped, leaving 20..90 Hz in the lowest decade and 10 kHz and 20 kHz in the
            // highest.
            if (f < TTransferPlot::LowHz || f > TTransferPlot::HighHz)
                continue;
            const double x = XOf(f, R);
            P.drawLine(QPointF(x, R.top()), QPointF(x, R.bottom()));
        }
    if (!Labels)
        return;
    P.setPen(Label);
    const struct {
        double hz;
        const char* text;
    } marks[] = {{20, "20"}, {50, "50"}, {100, "100"}, {200, "200"}, {500, "500"}, {1000, "1k"},
                 {2000, "2k"}, {5000, "5k"}, {10000, "10k"}, {20000, "20k"}};
    for (const auto& m : marks)
        P.drawText(QRectF(XOf(m.hz, R) - 20, R.bottom() + 1, 40, 14), Qt::AlignCenter, m.text);
}

void DrawValueGrid(QPainter& P, const QRectF& R, double Top, double Bottom, double Step, const QString& Unit)
{
    // Starts at the first multiple of Step at or above Bottom; the 1e-9 keeps the top line when
    // summed steps land a hair over Top. Magnitude −30..18 in steps of 6 gives nine lines.
    for (double v = std::ceil(Bottom / Step) * Step; v <= Top + 1e-9; v += Step) {
        const double y = R.top() + R.height() * (Top - v) / (Top - Bottom);
        // The zero line is drawn in the label colour so it stands out from the grid.
        P.setPen(std::fabs(v) < 1e-9 ? Label : Grid);
        P.drawLine(QPointF(R.left(), y), QPointF(R.right(), y));
        P.setPen(Label);
        P.drawText(QRectF(0, y - 7, R.left() - 4, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(v) + Unit);
    }
}

// One polyline per run of defined points; Faint, when given, draws each segment faint or full.
void DrawCurve(QPainter& P, const QRectF& R, const std::vector<double>& Values, double Top, double Bottom,
               const QColor& Color, const std::vector<double>* Coherence = nullptr, double FadeBelow = 0)
{
    const auto& f = TTransferPlot::Frequencies();
    // Only indices present in both the frequencies and the values are drawn.
    const size_t n = std::min(f.size(), Values.size());
    QColor faint = Color;
    faint.setAlpha(60);
    // The clip keeps values beyond the axis span inside the panel; save and restore undo it for
    // the drawing that follows.
    P.save();
    P.setClipRect(R);
    for (size_t i = 1; i < n; ++i) {
        // A NaN at either end drops the segment, leaving a gap.
        if (std::isnan(Values[i - 1]) || std::isnan(Values[i]))
            continue;
        // A segment's coherence is taken at its upper point; where no coherence value exists it is
        // drawn full.
        const bool weak = Coherence && i < Coherence->size() && (*Coherence)[i] < FadeBelow;
        P.setPen(QPen(weak ? faint : Color, 1.6));
        auto y = [&](double v) { return R.top() + R.height() * (Top - v) / (Top - Bottom); };
        P.drawLine(QPointF(XOf(f[i - 1], R), y(Values[i - 1])), QPointF(XOf(f[i], R), y(Values[i])));
    }
    P.restore();
}

} // namespace

TTransferPlot::TTransferPlot(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("TransferPlot");
    setMinimumSize(480, 360);
}

const std::vector<double>& TTransferPlot::Frequencies()
{
    static const std::vector<double> f = [] {
        std::vector<double> v;
        // 24·log2(1000) ≈ 239.2, so 240 points from 20 Hz up to about 19.9 kHz; the static list is
        // built once.
        const int count = int(std::floor(PointsPerOctave * std::log2(HighHz / LowHz))) + 1;
        for (int i = 0; i < count; ++i)
            v.push_back(LowHz * std::pow(2.0, double(i) / PointsPerOctave));
        return v;
    }();
    return f;
}

void TTransferPlot::SetLive(const std::vector<double>& MagnitudeDb, const std::vector<double>& PhaseDeg,
                            const std::vector<double>& Coherence, double FadeBelow, bool Unwrapped)
{
    m_magnitude = MagnitudeDb;
    m_phase = PhaseDeg;
    m_coherence = Coherence;
    m_fade = FadeBelow;
    m_unwrapped = Unwrapped;
    update();
}

void TTransferPlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Background);
    QFont font("Arial", 8);
    p.setFont(font);
    const double left = 52, right = width() - 10.0;
    const double h = height();
    const QRectF magnitude(left, 8, right - left, h * 0.50 - 8);
    const QRectF coherence(left, magnitude.bottom() + 14, right - left, h * 0.12);
    // At 360 px high: magnitude 8..180, coherence 194..237, phase 255..342, leaving 18 px below
    // for the frequency labels.
    const QRectF phase(left, coherence.bottom() + 18, right - left, h - coherence.bottom() - 18 - 18);

    DrawFrequencyGrid(p, magnitude, false);
    DrawValueGrid(p, magnitude, MagnitudeTop, MagnitudeBottom, 6, " dB");
    DrawFrequencyGrid(p, coherence, false);
    // A little room above 1 and below 0, so that a fully coherent curve is not lost in the frame.
    constexpr double CoherenceTop = 1.08, CoherenceBottom = -0.08;
    // −0.08..1.08 in steps of 0.5 gives lines at 0, 0.5 and 1.
    DrawValueGrid(p, coherence, CoherenceTop, CoherenceBottom, 0.5, "");
    // The phase axis follows an unwrapped curve wherever it runs.
    double top = 180, bottom = -180;
    if (m_unwrapped) {
        for (double v : m_phase)
            if (!std::isnan(v)) {
                top = std::max(top, v);
                bottom = std::min(bottom, v);
            }
        // Rounded outward to multiples of 180; since top and bottom start at ±180, the range never
        // shrinks below that.
        top = std::ceil(top / 180) * 180;
        bottom = std::floor(bottom / 180) * 180;
    }
    // At most about eight intervals and never finer than 90°: a 1080° span gives 1080/8/90 = 1.5,
    // rounded up to a 180° step.
    const double step = std::max(90.0, std::ceil((top - bottom) / 8 / 90) * 90);
    DrawFrequencyGrid(p, phase, true);
    DrawValueGrid(p, phase, top, bottom, step, "°");

    // Overlays go first so the live curves lie on top of them.
    if (m_overlays)
        for (const TTransferTrace& t : *m_overlays) {
            DrawCurve(p, magnitude, t.MagnitudeDb, MagnitudeTop, MagnitudeBottom, t.Color);
            DrawCurve(p, phase, t.PhaseDeg, 180, -180, t.Color);
        }
    DrawCurve(p, coherence, m_coherence, CoherenceTop, CoherenceBottom, CoherenceColor);
    DrawCurve(p, magnitude, m_magnitude, MagnitudeTop, MagnitudeBottom, LiveColor, &m_coherence, m_fade);
    DrawCurve(p, phase, m_phase, top, bottom, LiveColor, &m_coherence, m_fade);

    p.setPen(Label);
    p.drawText(QRectF(left + 4, magnitude.top() + 2, 200, 14), Qt::AlignLeft, "Magnitude");
    p.drawText(QRectF(left + 4, coherence.top() + 2, 200, 14), Qt::AlignLeft, "Coherence");
    p.drawText(QRectF(left + 4, phase.top() + 2, 200, 14), Qt::AlignLeft, m_unwrapped ? "Phase (unwrapped)" : "Phase");
    if (m_overlays) {
        double y = magnitude.top() + 2;
        for (const TTransferTrace& t : *m_overlays) {
            p.setPen(t.Color);
            // Overlay names stack 14 px apart at the magnitude panel's top right, each in its
            // trace's colour.
            p.drawText(QRectF(right - 204, y, 200, 14), Qt::AlignRight, t.Name);
            y += 14;
        }
    }
}

TImpulsePlot::TImpulsePlot(QWidget* Parent) : QWidget(Parent)
{
    setObjectName("ImpulsePlot");
    setMinimumSize(200, 90);
}

void TImpulsePlot::SetResponse(const std::vector<float>& Samples, int First, int PeakLag, double SampleRate)
{
    m_samples = Samples;
    m_first = First;
    m_peak = PeakLag;
    m_rate = SampleRate;
    update();
}

void TImpulsePlot::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Background);
    p.setFont(QFont("Arial", 8));
    const QRectF r(4, 16, width() - 8.0, height() - 20.0);
    p.setPen(Grid);
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
    p.setPen(Label);
    p.drawText(QRectF(6, 1, width() - 12.0, 14), Qt::AlignLeft, "Impulse response");
    if (m_samples.empty())
        return;
    float peak = 0;
    for (float v : m_samples)
        peak = std::max(peak, std::fabs(v));
    // When every sample is zero, only the baseline and caption are drawn.
    if (!(peak > 0))
        return;
    const size_t n = m_samples.size();
    p.setPen(QPen(LiveColor, 1));
    QPainterPath path;
    for (size_t i = 0; i < n; ++i) {
        // Samples span the full width and are scaled so the largest magnitude reaches half the
        // height.
        const QPointF pt(r.left() + r.width() * double(i) / double(n - 1), r.center().y() - r.height() / 2 * m_samples[i] / peak);
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.drawPath(path);
    // The marker sits at PeakLag's offset from First within the shown samples.
    const double x = r.left() + r.width() * double(m_peak - m_first) / double(n - 1);
    p.setPen(QPen(QColor(255, 80, 80), 1, Qt::DashLine));
    p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    p.setPen(Label);
    // 48 samples at 48000 Hz read as "peak at 1.00 ms".
    p.drawText(QRectF(6, 1, width() - 12.0, 14), Qt::AlignRight,
               QString("peak at %1 ms").arg(m_peak * 1000.0 / m_rate, 0, 'f', 2));
}
