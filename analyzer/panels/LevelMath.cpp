#include "analyzer/panels/LevelMath.h"

#include "analysis/MMLevel.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

int RmsOfPeakHistory(const int32_t* History)
{
    long double sum = 0;
    for (int i = 0; i < RmsHistoryLength; ++i) {
        // The history is capped at 32768, so the square fits 32 bits; a bad entry is kept in range.
        const int32_t v = std::min<int32_t>(std::abs(std::max<int32_t>(History[i], -32768)), 32768);
        sum += static_cast<uint32_t>(v) * static_cast<uint32_t>(v);
    }
    long double mean = sum / RmsHistoryLength;
    if (mean <= 0)
        mean = 1;
    long double rms = std::sqrt(mean);
    if (rms >= 32768)
        rms = 32768;
    return static_cast<int>(rms);
}

int RmsBarLevel(double SampleRms)
{
    const double level = SampleRms * std::numbers::sqrt2;
    return static_cast<int>(std::clamp(std::trunc(level), 1.0, 32768.0));
}

QString FormatMeterLevel(int Level, int Standard, bool RefMinus18)
{
    // A silent channel reads as the smallest level, never as an undefined logarithm.
    int a = std::abs(Level);
    if (a == 0)
        a = 1;
    if (Standard >= 0 && Standard <= 3) {
        struct Constants {
            double c, d;
        };
        static const Constants ref18[4] = {{8.70954, 78.5011}, {8.72907, 85.6994}, {2.18376, 15.7116}, {8.67524, 78.1984}};
        static const Constants plain[4] = {{8.6828, 78.269}, {8.6043, 84.492}, {2.1712, 15.574}, {8.6866, 78.315}};
        const Constants& k = RefMinus18 ? ref18[Standard] : plain[Standard];
        const float v = static_cast<float>(std::log(double(a)) * k.c - k.d);
        return QString::asprintf("%7.2f", double(v));
    }
    return QString::asprintf("%2.*f", 2, 20.0 * std::log10(a / 32768.0));
}

namespace {

// At (x, y) as the top left corner, blanking what lies beneath, so a label on a tick line reads.
void Text(QPainter& p, int x, int y, const QString& s)
{
    p.drawText(QPoint(x, y + p.fontMetrics().ascent()), s);
}

void Line(QPainter& p, int x1, int y1, int x2, int y2)
{
    p.drawLine(x1, y1, x2, y2);
}

void DrawNordic(QPainter& p, int W, int H)
{
    p.fillRect(QRect(QPoint(10, 10), QPoint(W - 10, H / 8 - 5)), Qt::red);
    Line(p, 0, 10, W, 10);
    Text(p, 9, 0, "+12");
    static const char* const values[] = {"-12", "-18", "-24", "-30", "-36", "-42"};
    int y = 4;
    for (int i = 1; i <= 18; ++i) {
        y += i <= 6 ? H / 18 : H / 19;
        if (i % 2 == 0)
            Line(p, 0, y, W, y);
        else
            Line(p, 10, y, W - 10, y);
        if (i == 6)
            Text(p, 10, y - 5, " -6");
        if (i % 2 == 0 && i >= 8)
            Text(p, 8, y - 7, QString(" ") + values[(i - 8) / 2]);
    }
    Text(p, 11, 2 * (H / 18) + 7, "+6");
    Text(p, 8, 4 * (H / 18) - 2, "Test");
}

// The DIN ticks sit where the meter itself shows each level: +5 at full scale, through the
// standard's ballistics onto the 72 dB scale the standard uses.
void DrawDin(QPainter& p, int W, int H)
{
    p.fillRect(QRect(QPoint(3, 10), QPoint(W - 20, H / 6)), Qt::red);
    Line(p, 3, 10, W - 12, 10);
    Text(p, 8, 0, "+5");
    static const int values[] = {0, -5, -10, -15, -20, -25, -30, -40, -50};
    for (int v : values) {
        const double h = 32767.0 * std::pow(10.0, (v - 5) / 20.0);
        const double shown = TMMLevel::ConvertLevel(msDIN45406, h, false);
        const double fraction = (20.0 * std::log10(std::max(shown, 1.0) / 32767.0) + 72.0) / 72.0;
        const int y = 10 + static_cast<int>((1.0 - fraction) * (H - 10));
        Line(p, 3, y, W - 12, y);
        Text(p, 6, y + 1, QString(" %1").arg(v));
    }
}

void DrawBbc(QPainter& p, int W, int H)
{
    const int y0 = (H / 6) / 6;
    Line(p, 3, y0, W - 15, y0);
    Text(p, 20, y0 - 5, " 7");
    static const char* const values[] = {" 6", " 5", " 4", " 3", " 2", " 1"};
    int y = y0;
    for (int i = 1; i <= 18; ++i) {
        y += i <= 4 ? H / 14 : H / 15;
        if (i % 2 == 0) {
            Line(p, 3, y, W - 12, y);
            if (i <= 12)
                Text(p, 20, y - 5, values[i / 2 - 1]);
        } else {
            Line(p, 3, y, W - 25, y);
        }
    }
}

void DrawEbu(QPainter& p, int W, int H)
{
    const int y0 = (H / 6) / 6;
    Line(p, 3, y0, W - 15, y0);
    static const char* const values[] = {"+ 12", "+ 8", "+ 4", " 0", " -4", " -8", " -12"};
    for (int i = 1; i <= 16; ++i) {
        const int y = y0 + i * (H / 17);
        if (i % 2 == 0) {
            Line(p, 3, y, W - 10, y);
            if (i <= 14)
                Text(p, 13, y - 7, values[i / 2 - 1]);
        }
        if (i > 1)
            Line(p, 3, y, W - 25, y);
    }
}

// K-20, K-14, K-12: the scales differ in their top value, their first label value and where the
// label steps change from 4 to 6 dB.
void DrawK(QPainter& p, int W, int H, int Standard)
{
    struct KScale {
        const char* top;
        int first;      // value of tick 1
        int lastFour;   // the value falls by 4 after each tick up to this one, then by 6
        bool skipFirst; // tick 1 has neither line nor label
        int dashFrom;   // "----" marks from this tick on, every second one
    };
    static const KScale scales[3] = {{" 20", 16, 11, false, 13}, {" 14", 12, 10, true, 12}, {" 12", 8, 9, false, 11}};
    const KScale& k = scales[Standard - msK20];
    Line(p, 0, 10, W, 10);
    Text(p, 8, 5, k.top);
    int v = k.first;
    for (int i = 1; i <= 20; ++i) {
        const int y = 4 + i * (H / 18);
        if (!(k.skipFirst && i == 1)) {
            Line(p, 0, y, W, y);
            Text(p, i >= 9 ? 8 : 10, y - 7, QString(" %1 ").arg(v));
        }
        if (Standard == msK14 && i == 2)
            Text(p, 0, y - 50, "__12__");
        if (i >= k.dashFrom && (i - k.dashFrom) % 2 == 0)
            Text(p, 0, y - 7, "    ----");
        v -= i <= k.lastFour ? 4 : 6;
    }
}

} // namespace

void DrawLevelScalePicture(QImage& Picture, int Standard, const QColor& LineColor)
{
    Picture.fill(Qt::black);
    if (Standard == msDBFullScale || Standard < 0 || Standard > msK12)
        return;
    QPainter p(&Picture);
    p.setPen(QPen(LineColor, 1));
    QFont f("Arial");
    f.setPixelSize(9);
    p.setFont(f);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::black);
    const int W = Picture.width();
    const int H = Picture.height();
    switch (Standard) {
    case msNordicN9:
        DrawNordic(p, W, H);
        break;
    case msDIN45406:
        DrawDin(p, W, H);
        break;
    case msBBC:
        DrawBbc(p, W, H);
        break;
    case msEBU:
        DrawEbu(p, W, H);
        break;
    default:
        DrawK(p, W, H, Standard);
        break;
    }
}
