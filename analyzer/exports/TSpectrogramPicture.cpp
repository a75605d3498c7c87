/*
 * Draws the frame of a spectrogram picture: background, a border, frequency and time ticks with
 * labels, the captions, and the colour bar with its dB scale. The plot's inside is clipped out, so
 * columns painted there survive. Layout fixes the margins. NiceStep and TimeStep pick tick
 * spacings from a target number of pixels per tick. DrawFrame chooses a clock style from the step
 * and the largest time, and TimeLabel and the caption follow it. TimeAcross selects which axis
 * runs horizontally.
 */
#include "analyzer/exports/TSpectrogramPicture.h"
#include "analysis/SpectrogramAxis.h"

#include <QFont>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace SpectrogramPicture {

namespace {

const QColor Background(24, 24, 28);
const QColor Ink(220, 220, 220);
const QColor Tick(150, 150, 150);

// The smallest "nice" step (1, 2, 5 × 10^n) not below Raw.
double NiceStep(double Raw)
{
    // Raw must be positive. For 37, p = 10: 10 and 20 fall short, so 50 is returned. The 1e-9
    // tolerance keeps a Raw of 20 that carries rounding error at 20.
    const double p = std::pow(10.0, std::floor(std::log10(Raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= Raw * (1 - 1e-9))
            return m * p;
    return 10.0 * p;
}

// Steps of the time axis: seconds, then whole minutes.
double TimeStep(double Raw)
{
    // Up to 5 s the steps are 1-2-5 steps. Above that they are clock steps: 40 s becomes 60.
    // Beyond an hour the step is whole hours: 5000 s becomes 7200.
    if (Raw <= 5.0)
        return NiceStep(Raw);
    for (double s : {10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0})
        if (s >= Raw)
            return s;
    return 3600.0 * std::ceil(Raw / 3600.0);
}

// Clock 0: seconds with decimals; 1: min:s; 2: h:min:s.
QString TimeLabel(double Seconds, double Step, int Clock)
{
    const double a = std::abs(Seconds);
    const QString sign = Seconds < -1e-9 ? QStringLiteral("-") : QString();
    if (Clock > 0) {
        // Clock styles round to whole seconds: 3725 s prints "1:02:05" in style 2 and "62:05" in
        // style 1. In style 0 a step of 0.5 gives one decimal.
        const long long s = std::llround(a);
        if (Clock == 2)
            return sign + QString::asprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        return sign + QString::asprintf("%lld:%02lld", s / 60, s % 60);
    }
    const int decimals = Step >= 1.0 ? 0 : Step >= 0.1 ? 1 : 2;
    return sign + QString::number(a, 'f', decimals);
}

std::vector<double> FrequencyTicks(const TSpectrogramAxis& Axis, double Length)
{
    std::vector<double> ticks;
    const double lo = Axis.Logarithmic() ? Axis.LowHz() : 0.0, hi = Axis.HighHz();
    if (Axis.Logarithmic()) {
        // 1, 2, 5 per decade where there is room, else the decades alone.
        const double decades = std::log10(hi / lo);
        // Dense means more than 90 pixels per decade. From 20 Hz to 20 kHz over 548 pixels, there
        // are 3 decades at about 183 pixels each, so the ticks are 20, 50, 100, 200 and so on. The
        // loop starts at the decade below lo, here 10.
        const bool dense = Length / std::max(decades, 0.1) > 90.0;
        for (double d = std::pow(10.0, std::floor(std::log10(lo))); d <= hi; d *= 10.0)
            for (double m : {1.0, 2.0, 5.0})
                if ((dense || m == 1.0) && d * m >= lo * (1 - 1e-9) && d * m <= hi)
                    ticks.push_back(d * m);
    } else {
        // Aims for about one tick per 60 pixels: 24 kHz over 548 pixels gives a raw step of 2628
        // Hz, which NiceStep turns into 5000 Hz.
        const double step = NiceStep((hi - lo) / std::max(2.0, Length / 60.0));
        for (double f = 0.0; f <= hi + 1e-9; f += step)
            ticks.push_back(f);
    }
    return ticks;
}

} // namespace

QString FrequencyLabel(double Hz)
{
    if (Hz >= 1000.0) {
        const double k = Hz / 1000.0;
        // Above 1 kHz, two significant digits are used below 10k and three from 10k: 2500 gives
        // "2.5k" and 12500 gives "12.5k".
        return QString::number(k, 'g', k >= 10.0 ? 3 : 2) + QStringLiteral("k");
    }
    return QString::number(Hz, 'g', 3);
}

TLayout Layout(QSize Size, bool TimeAcross)
{
    Q_UNUSED(TimeAcross);
    const int left = 56, right = 78, top = 12, bottom = 40;
    TLayout l;
    // The margins are fixed, and the plot is kept at least 1×1 for pictures smaller than the
    // margins. A 1200×600 picture gets a 1066×548 plot.
    l.Plot = QRect(left, top, std::max(1, Size.width() - left - right), std::max(1, Size.height() - top - bottom));
    // The colour bar is 14 pixels wide, 22 pixels right of the plot, and as tall as the plot.
    l.Scale = QRect(l.Plot.right() + 22, l.Plot.top(), 14, l.Plot.height());
    return l;
}

void DrawFrame(QPainter& P, QSize Size, const TLayout& L, const TSpectrogramAxis& Axis, const TFrame& F)
{
    P.save();
    // Everything but the plot: the plot is left for the columns.
    const QRegion outside = QRegion(QRect(QPoint(0, 0), Size)).subtracted(QRegion(L.Plot));
    P.setClipRegion(outside);
    P.fillRect(QRect(QPoint(0, 0), Size), Background);
    P.setClipping(false);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    P.setFont(font);
    P.setPen(Tick);
    // Drawing the rectangle one pixel up and left with a 1-pixel pen makes the border sit just
    // outside the plot on every side.
    P.drawRect(L.Plot.adjusted(-1, -1, 0, 0));

    // The frequency axis: up the left side, or across the bottom when time runs down.
    const double fLength = F.TimeAcross ? L.Plot.height() : L.Plot.width();
    for (double hz : FrequencyTicks(Axis, fLength)) {
        // Position is 0 to 1 along the frequency axis. Ticks outside it are skipped, and scaling
        // by length − 1 puts position 1 on the last pixel.
        const double pos = Axis.Position(hz);
        if (pos < -1e-9 || pos > 1 + 1e-9)
            continue;
        const QString label = FrequencyLabel(hz);
        P.setPen(Tick);
        if (F.TimeAcross) {
            const int y = L.Plot.bottom() - static_cast<int>(std::lround(pos * (L.Plot.height() - 1)));
            P.drawLine(L.Plot.left() - 5, y, L.Plot.left() - 1, y);
            P.setPen(Ink);
            P.drawText(QRect(0, y - 8, L.Plot.left() - 8, 16), Qt::AlignRight | Qt::AlignVCenter, label);
        } else {
            const int x = L.Plot.left() + static_cast<int>(std::lround(pos * (L.Plot.width() - 1)));
            P.drawLine(x, L.Plot.bottom() + 1, x, L.Plot.bottom() + 5);
            P.setPen(Ink);
            P.drawText(QRect(x - 30, L.Plot.bottom() + 6, 60, 14), Qt::AlignCenter, label);
        }
    }

    // The time axis.
    const double span = F.T1 - F.T0;
    const double tLength = F.TimeAcross ? L.Plot.width() : L.Plot.height();
    // Aims for about one tick per 90 pixels: 120 s over 1066 pixels gives a raw 10.1 s, so the
    // step is 15 s. A step under a minute with every time under 600 s shows plain seconds; a time
    // of an hour or more shows h:min:s.
    const double step = span > 0 ? TimeStep(span / std::max(1.0, tLength / 90.0)) : 1.0;
    const double reach = std::max(std::abs(F.T0), std::abs(F.T1));
    const int clock = step < 60.0 && reach < 600.0 ? 0 : reach >= 3600.0 ? 2 : 1;
    if (span > 0) {
        // The first tick is the first multiple of the step at or after T0.
        for (double t = std::ceil(F.T0 / step - 1e-9) * step; t <= F.T1 + 1e-9; t += step) {
            const double pos = (t - F.T0) / span;
            const QString label = TimeLabel(t, step, clock);
            P.setPen(Tick);
            if (F.TimeAcross) {
                const int x = L.Plot.left() + static_cast<int>(std::lround(pos * (L.Plot.width() - 1)));
                P.drawLine(x, L.Plot.bottom() + 1, x, L.Plot.bottom() + 5);
                P.setPen(Ink);
                P.drawText(QRect(x - 40, L.Plot.bottom() + 6, 80, 14), Qt::AlignCenter, label);
            } else {
                // Time runs down: the newest at the bottom.
                const int y = L.Plot.top() + static_cast<int>(std::lround(pos * (L.Plot.height() - 1)));
                P.drawLine(L.Plot.left() - 5, y, L.Plot.left() - 1, y);
                P.setPen(Ink);
                P.drawText(QRect(0, y - 8, L.Plot.left() - 8, 16), Qt::AlignRight | Qt::AlignVCenter, label);
            }
        }
    }
    P.setPen(Ink);
    const QString fCaption = QStringLiteral("frequency (Hz)");
    const QString tCaption = QString::fromUtf8(F.TimeCaption) +
                             (clock == 0 ? QStringLiteral(" (s)") : clock == 2 ? QStringLiteral(" (h:min:s)") : QStringLiteral(" (min:s)"));
    const QRect bottomCaption(L.Plot.left(), L.Plot.bottom() + 22, L.Plot.width(), 16);
    P.drawText(bottomCaption, Qt::AlignCenter, F.TimeAcross ? tCaption : fCaption);
    // The side caption, turned to run up the left edge.
    P.save();
    P.translate(10, L.Plot.center().y());
    P.rotate(-90);
    P.drawText(QRect(-L.Plot.height() / 2, -7, L.Plot.height(), 14), Qt::AlignCenter, F.TimeAcross ? fCaption : tCaption);
    P.restore();

    // The colour scale: the palette from the floor (bottom) to floor + range (top).
    const uint32_t* table = PaletteTable(F.Palette);
    const QRect s = L.Scale;
    for (int y = 0; y < s.height(); ++y) {
        // The palette index falls from 255 at the top row to 0 at the bottom. A bar one pixel tall
        // shows 255.
        const int index = s.height() > 1 ? 255 - y * 255 / (s.height() - 1) : 255;
        P.setPen(QColor::fromRgb(table[index]));
        P.drawLine(s.left(), s.top() + y, s.right(), s.top() + y);
    }
    P.setPen(Tick);
    P.drawRect(s.adjusted(-1, -1, 0, 0));
    // About one dB tick per 40 pixels: a range of 120 over 548 pixels gives 8.8, so the step is
    // 10, and the labels run −120, −110 … 0 for the default floor.
    const double dbStep = NiceStep(F.Range / std::max(2.0, s.height() / 40.0));
    for (double db = std::ceil(F.Floor / dbStep - 1e-9) * dbStep; db <= F.Floor + F.Range + 1e-6; db += dbStep) {
        const int y = s.bottom() - static_cast<int>(std::lround((db - F.Floor) / F.Range * (s.height() - 1)));
        P.setPen(Tick);
        P.drawLine(s.right() + 1, y, s.right() + 4, y);
        P.setPen(Ink);
        P.drawText(QRect(s.right() + 6, y - 8, Size.width() - s.right() - 6, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(db, 'f', 0));
    }
    // In the caption row, clear of the time labels.
    P.drawText(QRect(s.left() - 8, L.Plot.bottom() + 22, Size.width() - s.left() + 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("level (dBFS)"));
    P.restore();
}

} // namespace SpectrogramPicture
