// How TMMSpectrum draws a frame: background, grid, the six kinds, scales, peak label, read-out box.
#include "analysis/MMSpectrum.h"

#include "framework/MMColors.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

// std::nearbyint rounds in the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

// A size in pixels, not points, so the text matches the fixed-size scale images at any screen
// resolution.
QFont ScaleFont()
{
    QFont f("Arial");
    f.setPixelSize(10);
    return f;
}

QFont LabelFont(bool Bold)
{
    QFont f("MS Sans Serif");
    // Arial is the fallback where MS Sans Serif is not available.
    f.setFamilies({"MS Sans Serif", "Arial"});
    f.setPointSize(8);
    f.setBold(Bold);
    return f;
}

QString Format(const char* Fmt, double V)
{
    char buf[64];
    // Text longer than 63 characters is cut off; snprintf always ends the buffer with a
    // terminator.
    std::snprintf(buf, sizeof buf, Fmt, V);
    return QString::fromLatin1(buf);
}

QString FormatInt(const char* Fmt, int V)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, Fmt, V);
    return QString::fromLatin1(buf);
}

} // namespace

// ---- Drawing properties ----

void TMMSpectrum::SetKind(TMMSpectrumKind Value)
{
    if (Value == m_kind)
        return;
    m_kind = Value;
    // An empty skyline makes DrawFrame draw the next relief on a fully cleared canvas.
    m_skyline.clear();
    ComputeSpots();
    ClearColumnRecords();
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetColors(TMMSpectrumColor Index, const QColor& Value)
{
    // An index out of range or an unchanged colour does nothing. A change rebuilds the unlit-spots
    // picture and the scale images, which both draw in these colours.
    if (Index < scBar1 || Index > scFace || m_colors[Index] == Value)
        return;
    m_colors[Index] = Value;
    BuildInactiveBackground();
    BuildScales();
    update();
}

void TMMSpectrum::SetPoint1(int Value)
{
    // The zone point is a percentage from 1 to 100, and the spot layout depends on it, so the
    // layout is recomputed.
    if (Value < 1 || Value > 100 || Value == m_point1)
        return;
    m_point1 = Value;
    ComputeSpots();
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetPoint2(int Value)
{
    if (Value < 1 || Value > 100 || Value == m_point2)
        return;
    m_point2 = Value;
    ComputeSpots();
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetSpotHeight(int Value)
{
    // The limit is a third of the drawing height, so a height below 3 pixels accepts no value.
    if (Value < 1 || Value > m_h / 3 || Value == m_spotHeight)
        return;
    m_spotHeight = Value;
    ComputeSpots();
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetSpotSpace(int Value)
{
    if (Value < 0 || Value > 10 || Value == m_spotSpace)
        return;
    m_spotSpace = Value;
    ComputeSpots();
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetSpace(int Value)
{
    if (Value < 0 || Value > 5 || Value == m_space)
        return;
    // The gap moves the bar edges through BarLeft and BarRight. The unlit spots are redrawn now,
    // and the stale mark makes the next frame draw the lit ones whole.
    m_space = Value;
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetDrawInactive(bool Value)
{
    if (Value == m_drawInactive)
        return;
    // A stale mark makes the next bars frame draw whole instead of patching only the spots that
    // changed.
    m_drawInactive = Value;
    m_barsStale = true;
    update();
}

void TMMSpectrum::SetInactiveDoted(bool Value)
{
    if (Value == m_inactiveDoted)
        return;
    m_inactiveDoted = Value;
    BuildInactiveBackground();
    update();
}

void TMMSpectrum::SetActiveDoted(bool Value)
{
    if (Value == m_activeDoted)
        return;
    m_activeDoted = Value;
    m_barsStale = true;
    update();
}

void TMMSpectrum::SetDrawFreqScale(bool Value)
{
    if (Value == m_drawFreqScale)
        return;
    m_drawFreqScale = Value;
    ChangeGeometry();
}

void TMMSpectrum::SetDrawAmpScale(bool Value)
{
    if (Value == m_drawAmpScale)
        return;
    m_drawAmpScale = Value;
    ChangeGeometry();
}

void TMMSpectrum::SetDrawGrid(bool Value)
{
    if (Value == m_drawGrid)
        return;
    m_drawGrid = Value;
    m_barsStale = true;
    update();
}

QColor TMMSpectrum::ParentColor() const
{
    // Without a parent widget, the button-face colour is used.
    return parentWidget() ? parentWidget()->palette().color(QPalette::Window) : mmcolors::clBtnFace();
}

int TMMSpectrum::BarLeft(int X1, int X2) const
{
    // A column is at least one pixel wide.
    const int right = std::max(X2, X1 + 1);
    // A column wider than the gap loses m_space pixels, half of them on the left. X1 = 10, X2 = 20
    // and m_space = 3 give a bar from 11 to 18, while a narrower column keeps its full width.
    return right - X1 > m_space ? X1 + m_space / 2 : X1;
}

int TMMSpectrum::BarRight(int X1, int X2) const
{
    const int right = std::max(X2, X1 + 1);
    // The right edge loses the rest of the gap, m_space − m_space / 2 pixels: 20 + 1 − 3 = 18 in
    // that example.
    return right - X1 > m_space ? right + m_space / 2 - m_space : right;
}

// ---- Frame ----

void TMMSpectrum::DrawFrame(bool Full)
{
    // New labels move the grid and the scale; the scale is shown by the next full paint.
    if (RebuildStaleTicks() && !Full)
        update();
    TMMDIBCanvas& dib = DIBCanvas();
    const QRgb color = Color().rgb();
    const QRect all(0, 0, m_w, m_h);
    // Only bars and peaks drawn by this class, not by a handler, can be patched spot by spot.
    const bool bars = (m_kind == skBars || m_kind == skPeaks) && !m_onDrawBar;
    // The patch path leaves the canvas as it is and redraws only the spots that changed, gathering
    // their area in m_changed.
    if (bars && !Full && CanDrawBarsIncrementally()) {
        m_changed = QRect();
        ComputeColumnValues();
        DrawBars(true);
        PlacePeakLabel();
        return;
    }
    // A whole frame marks the entire canvas as changed.
    m_changed = all;
    m_dirtyWhole = true;
    // A clearing handler takes the place of both built-in ways of clearing.
    auto clear = [&](bool standard) {
        if (OnClearBackground) {
            OnClearBackground(this, dib, all);
        } else if (standard) {
            dib.FillBackground(color);
        } else {
            dib.SetColor(color);
            dib.Fill();
        }
    };
    // A relief starts on a clean picture: after a change of kind, size or background the canvas
    // still holds the old picture, which would slide down through it as a block.
    if (m_kind == skScroll && m_skyline.size() != static_cast<size_t>(m_w))
        Full = true;
    // Every kind except the relief redraws from scratch. The relief keeps its canvas, moves it two
    // rows down and fills the top two rows with the background, so older traces slide toward the
    // bottom.
    if (Full || m_kind != skScroll) {
        if (m_onDrawBar)
            clear(false);
        else if ((m_kind == skBars || m_kind == skPeaks) && UnlitSpotsShown())
            dib.CopyFrom(m_inactive);
        else if (m_kind == skScroll)
            clear(false);
        else
            clear(true);
    } else {
        // The two rows scrolled out of view at the bottom are lost.
        dib.ScrollDown(2);
        dib.SetColor(color);
        dib.FillRect(0, 0, m_w, 2);
    }
    if (m_kind == skScroll) {
        // What lies in front of the next trace: the topmost row the older traces cover.
        if (m_skyline.size() != static_cast<size_t>(m_w))
            m_skyline.assign(static_cast<size_t>(m_w), m_h);
        // After the scroll each covered top lies two rows lower, capped at m_h, which means
        // uncovered. A full frame uncovers every column.
        for (int& sky : m_skyline)
            sky = Full ? m_h : std::min(sky + 2, m_h);
    }
    ComputeColumnValues();
    if (m_kind != skScroll)
        DrawGridLines(dib, all);
    if (bars) {
        // Spots that go dark are restored from what lies under the bars: the inactive
        // background and the grid, else a copy of the cleared canvas.
        if (!UnlitSpotsShown()) {
            // A snapshot of the background and grid, from which DrawBars copies back spots that go
            // dark.
            m_barBase.SetSize(m_w, m_h);
            m_barBase.CopyFrom(dib);
        }
        // The per-column records of lit spots and dirty spans only grow, so a smaller column count
        // reuses them.
        if (m_lit.size() < static_cast<size_t>(m_recordCount))
            m_lit.resize(static_cast<size_t>(m_recordCount));
        if (m_dirty.size() < static_cast<size_t>(m_recordCount))
            m_dirty.resize(static_cast<size_t>(m_recordCount));
        m_barsStale = false;
        // These are what CanDrawBarsIncrementally compares the next frame against.
        m_barsColor = color;
        m_barsRecords = m_recordCount;
    } else {
        // Other kinds leave no bars on the canvas, so switching back to bars has to start with a
        // whole frame.
        m_barsStale = true;
    }
    switch (m_kind) {
    case skDots:
        DrawDots();
        break;
    case skVLines:
        DrawVLines();
        break;
    case skBars:
    case skPeaks:
        DrawBars(false);
        break;
    case skLines:
    case skScroll:
        DrawLines();
        break;
    }
    PlacePeakLabel();
}

void TMMSpectrum::DrawGridLines(TMMDIBCanvas& dib, const QRect& Clip)
{
    if (!m_drawGrid)
        return;
    dib.SetColor(m_colors[scGrid].rgb());
    const int w = m_w, h = m_h;
    // The dots sit on even columns and rows, so a clipped line starts on the next even one.
    const int x1 = (Clip.left() + 1) & ~1, y1 = (Clip.top() + 1) & ~1;
    auto hline = [&](int y) {
        if (y >= Clip.top() && y <= Clip.bottom())
            dib.DottedHLine(x1, std::min(w - 1, Clip.right()), y);
    };
    auto vline = [&](int x) {
        if (x >= Clip.left() && x <= Clip.right())
            dib.DottedVLine(x, y1, std::min(h - 1, Clip.bottom()));
    };
    if (m_logAmp) {
        int n = DbBottom - DbTop;
        // Lines are thinned until each gap is at least 10 pixels.
        while (h / n < 10 && n > 1)
            --n;
        for (int k = 0; k <= n; ++k)
            hline(k * (h - 1) / n);
    } else {
        int n = 10;
        // With a height of 95, n drops from 10 to 9, because 95 / 10 = 9 is below 10.
        while (h / n < 10 && n > 1)
            --n;
        const double vs = m_verticalScale;
        // The vertical scale cancels out, so line k sits at about k/n of the height, and 32760 /
        // 32768 pulls the top line just inside. With h = 100 and n = 10, k = 5 lands on row 50 and
        // k = 10 on row 0.
        for (int k = 0; k <= n; ++k)
            hline(h - static_cast<int>(k * vs * 32760 / n / (vs * 32768 / h)) - 1);
    }
    if (UseScaleLabels && m_logFreq) {
        // The lines follow the labels placed at their frequencies.
        for (const TScaleTick& t : m_freqTicks)
            vline(t.X);
        return;
    }
    int d = 32;
    // Up to 32 gaps, halved until each is at least 10 pixels: a width of 200 gives 16.
    while (w / d < 10 && d > 1)
        d /= 2;
    for (int k = 0; k <= d; ++k)
        vline(k * (w - 1) / d);
}

void TMMSpectrum::DrawDots()
{
    TMMDIBCanvas& dib = DIBCanvas();
    for (int r = 0; r < m_recordCount; ++r) {
        const TColumnRecord& rec = m_records[r];
        // The value counted up from the bottom, kept on the canvas.
        const int y = std::clamp(m_h - rec.Value - 1, 0, m_h - 1);
        QColor c = y <= m_y2 ? m_colors[scBar3] : (y <= m_y1 ? m_colors[scBar2] : m_colors[scBar1]);
        if (!m_enabled)
            c = m_colors[scInactive1];
        dib.SetColor(c.rgb());
        // One row across the whole column, with no gap trimmed off.
        dib.HSpan(rec.X1, rec.X2, y);
    }
}

void TMMSpectrum::DrawVLines()
{
    // Each line rises from the bottom to its value, as bars and dots do, so its top reads its
    // level on the amplitude scale; the zones colour it by height.
    TMMDIBCanvas& dib = DIBCanvas();
    for (int r = 0; r < m_recordCount; ++r) {
        TColumnRecord& rec = m_records[r];
        // The clamped value is written back into the record.
        const int v = std::clamp(rec.Value, 0, m_h - 1);
        rec.Value = v;
        const int left = BarLeft(rec.X1, rec.X2), right = BarRight(rec.X1, rec.X2);
        if (!m_enabled) {
            dib.SetColor(m_colors[scInactive1].rgb());
            dib.FillRect(left, m_h - v - 1, right, m_h);
            continue;
        }
        dib.SetColor(m_colors[scBar1].rgb());
        // Three stacked fills, one per zone. With h = 100, m_y1 = 20, m_y2 = 40 and a value of 50,
        // the first colour starts at row 79 and runs to the bottom, the second covers rows 59 to
        // 79 and the third rows 49 to 59.
        dib.FillRect(left, m_h - std::min(v, m_y1) - 1, right, m_h);
        if (v > m_y1) {
            dib.SetColor(m_colors[scBar2].rgb());
            dib.FillRect(left, m_h - std::min(v, m_y2) - 1, right, m_h - m_y1 - 1);
        }
        if (v > m_y2) {
            dib.SetColor(m_colors[scBar3].rgb());
            dib.FillRect(left, m_h - v - 1, right, m_h - m_y2 - 1);
        }
    }
}

void TMMSpectrum::DrawSpots(TMMDIBCanvas& Dib, int X1, int X2, int From, int To, const QRgb* Colors, bool Dotted)
{
    // Spots are numbered from 1 at the bottom; a From above To draws nothing.
    for (int i = std::max(From, 1); i <= To; ++i) {
        // With h = 100, an offset of 2, a spot height of 3 and a space of 1, spot 1 runs from top
        // 95 to bottom 98 and spot 2 from 91 to 94.
        const int top = m_h - m_spotOffset - i * m_spotHeight - (i - 1) * m_spotSpace;
        const int bottom = m_h - m_spotOffset - (i - 1) * (m_spotHeight + m_spotSpace);
        // The colour comes from the spot's number compared with the zone limits m_y1 and m_y2.
        Dib.SetColor(i > m_y2 ? Colors[2] : (i > m_y1 ? Colors[1] : Colors[0]));
        Dib.FillRect(X1, top, X2, bottom, Dotted);
    }
}

// Patching needs what lies under the spots to be unchanged since the last whole bars frame: the
// same background colour, the same column count and a canvas of the drawing size.
bool TMMSpectrum::CanDrawBarsIncrementally() const
{
    // A clearing handler may paint anything, so its frames are drawn whole.
    return !m_barsStale && m_barsColor == Color().rgb() && m_barsRecords == m_recordCount
           && (UnlitSpotsShown() || !OnClearBackground) && DIBCanvas().Width() == m_w && DIBCanvas().Height() == m_h;
}

void TMMSpectrum::DrawBars(bool Incremental)
{
    TMMDIBCanvas& dib = DIBCanvas();
    // Dark spots are restored from the unlit-spots picture where it is shown, and otherwise from
    // the snapshot DrawFrame took.
    const TMMDIBCanvas& base = UnlitSpotsShown() ? m_inactive : m_barBase;
    // The unlit-spots picture has no grid, so the grid is drawn again over restored areas.
    const bool regrid = UnlitSpotsShown() && m_drawGrid;
    const QRgb colors[3] = {m_colors[scBar1].rgb(), m_colors[scBar2].rgb(), m_colors[scBar3].rgb()};
    // With a handler the count runs in pixels; otherwise it runs in spots.
    const int total = m_onDrawBar ? m_h : m_spots;
    // Rows [top, bottom) of the spots From..To and the gaps between them.
    auto top = [&](int i) { return m_h - m_spotOffset - i * m_spotHeight - (i - 1) * m_spotSpace; };
    auto bottom = [&](int i) { return m_h - m_spotOffset - (i - 1) * (m_spotHeight + m_spotSpace); };
    for (int r = 0; r < m_recordCount; ++r) {
        TColumnRecord& rec = m_records[r];
        // Converts the value in pixels to a spot count: a value of 53 with 20 spots on 100 pixels
        // gives 10.6 + 0.5 = 11.1, so 11.
        const int c = std::clamp(RoundEven(static_cast<double>(rec.Value) * total / m_h + 0.5), 0, total);
        int peak = rec.Peak.load(std::memory_order_relaxed);
        // A level that reaches the held peak raises it and restarts its hold counter at 2 ·
        // m_peakDelay + 1. Relaxed atomic access guarantees only each value itself, with no
        // ordering against other memory.
        if (c >= peak && c > 0 && m_numPeaks > 0) {
            peak = c;
            rec.Peak.store(c, std::memory_order_relaxed);
            rec.PeakCounter.store(2 * m_peakDelay + 1, std::memory_order_relaxed);
        }
        if (m_onDrawBar) {
            m_onDrawBar(this, dib, QRect(QPoint(rec.X1, 0), QPoint(rec.X2 - 1, m_h - 1)), c, peak);
            continue;
        }
        const int left = BarLeft(rec.X1, rec.X2), right = BarRight(rec.X1, rec.X2);
        TLitSpots lit;
        if (m_kind == skBars) {
            // Bars light every spot from 1 to c, while peaks light spot c alone, and nothing when
            // c is 0.
            lit.Lo1 = 1;
            lit.Hi1 = c;
        } else if (c > 0) {
            lit.Lo1 = lit.Hi1 = c;
        }
        // A peak above the level shows as a run of m_numPeaks spots ending at it and cut off at
        // spot 1: a peak of 12 with 3 peak spots lights spots 10 to 12.
        if (m_numPeaks > 0 && c < peak) {
            lit.Lo2 = std::max(peak - std::min(m_numPeaks, peak) + 1, 1);
            lit.Hi2 = peak;
        }
        if (!Incremental) {
            DrawSpots(dib, left, right, lit.Lo1, lit.Hi1, colors, m_activeDoted);
            DrawSpots(dib, left, right, lit.Lo2, lit.Hi2, colors, m_activeDoted);
            m_lit[r] = lit;
            continue;
        }
        const TLitSpots old = m_lit[r];
        if (lit == old)
            continue; // a band keeps its spots through most of the band modes' many triggers
        m_lit[r] = lit;
        // Within the runs between these bounds a spot is lit or dark alike, before and now.
        int bounds[8] = {old.Lo1, old.Hi1 + 1, old.Lo2, old.Hi2 + 1, lit.Lo1, lit.Hi1 + 1, lit.Lo2, lit.Hi2 + 1};
        // Once sorted, the eight bounds split the spot numbers into runs. Old bars 1 to 8 and new
        // bars 1 to 10 leave only the run 9 to 10 changed, lit now but not before, so only that
        // run is drawn.
        std::sort(std::begin(bounds), std::end(bounds));
        for (int k = 0; k + 1 < 8; ++k) {
            const int from = std::max(bounds[k], 1), to = bounds[k + 1] - 1;
            if (to < from)
                continue;
            const bool was = old.Has(from), is = lit.Has(from);
            if (was == is)
                continue;
            // A run lit now is drawn, and a run gone dark is copied back from the base over the
            // same rows.
            if (is)
                DrawSpots(dib, left, right, from, to, colors, m_activeDoted);
            else
                dib.CopyRect(base, left, top(to), right, bottom(from));
            // The changed rows, clipped to the canvas, are added to the frame's changed area and
            // to the column's dirty span.
            const int y1 = std::max(top(to), 0), y2 = std::min(bottom(from), m_h);
            if (y1 >= y2 || left >= right)
                continue;
            const QRect spots(left, y1, right - left, y2 - y1);
            if (!is && regrid)
                DrawGridLines(dib, spots);
            m_changed |= spots;
            TDirtySpan& d = m_dirty[r];
            // An empty span (Top not below Bottom) is replaced; otherwise the two are joined into
            // their bounding box.
            if (d.Top >= d.Bottom) {
                d = TDirtySpan{left, right, y1, y2};
            } else {
                d.Left = std::min(d.Left, left);
                d.Right = std::max(d.Right, right);
                d.Top = std::min(d.Top, y1);
                d.Bottom = std::max(d.Bottom, y2);
            }
        }
    }
}

void TMMSpectrum::DrawScrollTrace()
{
    // The trace spans the top third: the full height of the axis scaled to it. Older traces lie
    // in front (lower) and hide what of the new one falls behind them, so the picture is a relief
    // of the recent spectra rather than lines crossing one another.
    TMMDIBCanvas& dib = DIBCanvas();
    // third is the trace's height in rows, counted from the top.
    const int third = m_h - m_baseline;
    TMMZoneColors zones{m_colors[scBar1].rgb(), m_colors[scBar2].rgb(), m_colors[scBar3].rgb(), m_y1, m_y2, third};
    if (!m_enabled)
        zones.Color1 = zones.Color2 = zones.Color3 = m_colors[scInactive1].rgb();
    // Maps a value to a row within that height, with a value of m_h reaching row 0: m_h = 120,
    // third = 40 and a value of 60 give row 20. The 64-bit product keeps large values from
    // overflowing.
    auto row = [&](int v) { return std::clamp(third - static_cast<int>(int64_t{v} * third / std::max(m_h, 1)), 0, m_h - 1); };
    auto plot = [&](int x, int y0, int y1) {
        if (x < 0 || x >= m_w)
            return;
        const int top = std::min(y0, y1), bottom = std::max(y0, y1);
        int& sky = m_skyline[static_cast<size_t>(x)];
        // Only the part above what older traces cover is drawn; this trace then covers its column
        // from its top downward.
        for (int y = top; y <= std::min(bottom, sky - 1); ++y) {
            // The colour follows the height above the trace's baseline, third − y.
            dib.SetColor(zones.At(third - y));
            dib.Plot(x, y);
        }
        sky = std::min(sky, top);
    };
    // The pen starts at the left edge, on the first column's row.
    int x0 = 0, y0 = row(m_records[0].Value), last = y0;
    // From the pen (x0, y0) to (x1, y1), end excluded; each column joins its row to the next's.
    auto segment = [&](int x1, int y1) {
        for (int x = x0; x < x1; ++x) {
            // Integer interpolation between the pen and the target. Each column is drawn from its
            // own row to the next column's row, so a steep step stays a connected line.
            const int y = y0 + (y1 - y0) * (x - x0) / (x1 - x0);
            const int next = y0 + (y1 - y0) * (x + 1 - x0) / (x1 - x0);
            plot(x, y, next);
        }
        x0 = x1;
        y0 = y1;
    };
    for (int r = 0; r < m_recordCount; ++r) {
        const TColumnRecord& rec = m_records[r];
        last = row(rec.Value);
        segment(rec.X1 + (rec.X2 - rec.X1) / 2, last);
    }
    // The last value is carried on to the right edge.
    segment(m_w, last);
}

void TMMSpectrum::DrawLines()
{
    // With no columns there is nothing to trace, and both traces read record 0.
    if (m_recordCount == 0)
        return;
    if (m_kind == skScroll) {
        DrawScrollTrace();
        return;
    }
    TMMDIBCanvas& dib = DIBCanvas();
    TMMZoneColors zones{m_colors[scBar1].rgb(), m_colors[scBar2].rgb(), m_colors[scBar3].rgb(), m_y1, m_y2,
                        m_h - m_baseline};
    if (!m_enabled)
        zones.Color1 = zones.Color2 = zones.Color3 = m_colors[scInactive1].rgb();
    // Maps a value to a row above the baseline, kept on the canvas.
    auto row = [&](int v) { return std::clamp(m_h - v - m_baseline, 0, m_h - 1); };
    // Draws one polyline from the left edge through the column centres to the right edge for any
    // per-record value; it is used for the levels and for the held peaks.
    auto trace = [&](auto value) {
        int last = row(value(m_records[0]));
        dib.MoveTo(0, last);
        for (int r = 0; r < m_recordCount; ++r) {
            const TColumnRecord& rec = m_records[r];
            last = row(value(rec));
            dib.LineTo(rec.X1 + (rec.X2 - rec.X1) / 2, last, zones);
        }
        dib.LineTo(m_w, last, zones);
    };
    trace([](const TColumnRecord& rec) { return rec.Value; });
    if (m_kind == skLines && m_numPeaks >= 1) {
        for (int r = 0; r < m_recordCount; ++r) {
            TColumnRecord& rec = m_records[r];
            // Lines update their own held peaks, as DrawBars does for bars, and restart the hold
            // counter the same way.
            if (rec.Value >= rec.Peak.load(std::memory_order_relaxed) && rec.Value > 0) {
                rec.Peak.store(rec.Value, std::memory_order_relaxed);
                rec.PeakCounter.store(2 * m_peakDelay + 1, std::memory_order_relaxed);
            }
        }
        trace([](const TColumnRecord& rec) { return rec.Peak.load(std::memory_order_relaxed); });
    }
}

void TMMSpectrum::BuildInactiveBackground()
{
    // The mark is set even when nothing is built, so the next bars frame is always a whole one.
    m_barsStale = true;
    // The picture is needed only for bars and peaks drawn by this class, and only once columns
    // exist.
    if (m_constructing || Loading() || !m_records || m_onDrawBar || (m_kind != skBars && m_kind != skPeaks))
        return;
    m_inactive.SetColor(Color().rgb());
    m_inactive.Fill();
    const QRgb colors[3] = {m_colors[scInactive1].rgb(), m_colors[scInactive2].rgb(), m_colors[scInactive3].rgb()};
    for (int r = 0; r < m_recordCount; ++r) {
        const TColumnRecord& rec = m_records[r];
        // Draws every spot of every column in the unlit colours, without a grid; DrawBars redraws
        // the grid over restored areas.
        DrawSpots(m_inactive, BarLeft(rec.X1, rec.X2), BarRight(rec.X1, rec.X2), 1, m_spots, colors, m_inactiveDoted);
    }
}

// ---- Scales ----

void TMMSpectrum::BuildScales()
{
    // The grid follows the scales.
    m_barsStale = true;
    if (m_constructing)
        return;
    const int b = Bevel().BevelExtend();
    const QColor back = ParentColor();
    const QFont font = ScaleFont();
    const QFontMetrics fm(font);
    const int w = m_w, h = m_h;
    if (m_drawAmpScale) {
        // The amplitude strips run the widget's height, minus the 40-pixel frequency strip when
        // that is shown.
        const int bh = std::max(height() - (m_drawFreqScale ? 40 : 0), 1);
        m_leftScale = QImage(32, bh, QImage::Format_RGB32);
        m_rightScale = QImage(32, bh, QImage::Format_RGB32);
        m_leftScale.fill(back);
        m_rightScale.fill(back);
        QPainter l(&m_leftScale), r(&m_rightScale);
        for (QPainter* p : {&l, &r}) {
            p->setFont(font);
            p->setPen(m_colors[scScaleLine]);
        }
        // Each strip's edge line faces the drawing.
        l.drawLine(31, b, 31, b + h - 1);
        r.drawLine(0, b, 0, b + h - 1);
        auto label = [&](int y, const QString& left, const QString& right, int leftX) {
            l.setPen(m_colors[scScaleLine]);
            r.setPen(m_colors[scScaleLine]);
            l.drawLine(28, y, 31, y);
            r.drawLine(0, y, 3, y);
            l.setPen(m_colors[scScaleText]);
            r.setPen(m_colors[scScaleText]);
            const int th = fm.height();
            // The first and last labels sit on the strip's edges: kept whole inside it.
            const int top = std::clamp(y - th / 2, 0, std::max(0, bh - th));
            // Left labels end at leftX, and right labels start 6 pixels in, past the tick.
            l.drawText(QRect(0, top, leftX + 1, th), Qt::AlignRight | Qt::AlignVCenter, left);
            r.drawText(QRect(6, top, 26, th), Qt::AlignLeft | Qt::AlignVCenter, right);
        };
        if (m_logAmp) {
            int n = DbBottom - DbTop;
            while (h / n < 10 && n > 1)
                --n;
            for (int k = 0; k <= n; ++k) {
                const int y = b + (h - 1) * k / n;
                // The rows match DrawGridLines' lines, shifted by the bevel b.
                const int v = RoundEven(-10.0 * (DbTop + k * static_cast<double>(DbBottom - DbTop) / n));
                label(y, FormatInt("%d", v), FormatInt("%2.d", v), 27);
            }
        } else {
            int n = 10;
            while (h / n < 10 && n > 1)
                --n;
            const double vs = m_verticalScale;
            for (int k = 0; k <= n; ++k) {
                // The rows match the linear grid lines, counted within the strip, and each label
                // reads k/n of the vertical scale: a scale of 1 with n = 10 gives 0.00 to 1.00.
                const int y = bh - b - static_cast<int>(k * vs * 32760 / n / (vs * 32768 / h)) - 1;
                // Scales up to 0.095 get three decimals.
                const QString t = Format(vs <= 0.095 ? "%5.3f" : "%4.2f", k * vs / n);
                label(y, t, t, 26);
            }
        }
    }
    BuildFrequencyTicks();
    if (m_drawFreqScale) {
        // The frequency strip spans the drawing plus the bevel on both sides and is 40 pixels
        // high.
        m_freqScale = QImage(2 * b + w, 40, QImage::Format_RGB32);
        m_freqScale.fill(back);
        QPainter p(&m_freqScale);
        p.setFont(font);
        p.setPen(m_colors[scScaleLine]);
        p.drawLine(b, 0, b + w - 1, 0);
        for (const TScaleTick& t : m_freqTicks) {
            p.setPen(m_colors[scScaleLine]);
            p.drawLine(b + t.X, 0, b + t.X, 3);
            if (t.Text.isEmpty())
                continue;
            // Reading upward: the box's top edge becomes its left edge.
            const QRect& r = t.TextRect;
            p.save();
            // TextRect is stored upright, with its width equal to the text's height. Moving the
            // origin to its bottom-left corner and turning by −90° makes the text run upward
            // inside it, which is why the drawn box swaps width and height.
            p.translate(r.left(), r.bottom() + 1);
            p.rotate(-90);
            p.setPen(m_colors[scScaleText]);
            p.drawText(QRect(0, 0, r.height(), r.width()), Qt::AlignLeft | Qt::AlignVCenter, t.Text);
            p.restore();
        }
    }
}

double TMMSpectrum::FrequencyAt(double X) const
{
    const double n = m_fftLength, w = m_w;
    // On the log axis, the full width at zoom 1 spans a factor of FFTLength / 2 above m_startFreq,
    // so 40 Hz with length 1024 reaches 40 · 512 = 20480 Hz at the right edge. On the linear axis
    // it runs from m_startFreq to half the sample rate.
    const double f = m_logFreq ? m_startFreq * std::exp(X * std::log(n / 2) / ((w - 1) * m_freqZoom))
                               : m_startFreq + X * (m_sampleRate / 2.0 - m_startFreq) / (w - 1) / m_freqZoom;
    return std::max(0.0, f);
}

double TMMSpectrum::PositionOf(double Freq) const
{
    const double n = m_fftLength, w = m_w;
    if (m_logFreq)
        return Freq > 0 ? std::log(Freq / m_startFreq) * (w - 1) * m_freqZoom / std::log(n / 2) : -1.0;
    return (Freq - m_startFreq) * (w - 1) * m_freqZoom / (m_sampleRate / 2.0 - m_startFreq);
}

void TMMSpectrum::BuildFrequencyTicks()
{
    m_freqTicks.clear();
    // Records what the ticks were built from, so RebuildStaleTicks can tell when the labels
    // change.
    m_ticksUseLabels = UseScaleLabels;
    std::copy(std::begin(ScaleLabels), std::end(ScaleLabels), m_ticksLabels);
    const int w = m_w;
    const int b = Bevel().BevelExtend();
    const QFontMetrics fm(ScaleFont());
    const int th = fm.height();
    auto add = [&](int x, const QString& text) {
        TScaleTick t;
        t.X = x;
        t.Text = text;
        // Centred on the tick, but the labels at both ends stay whole inside the scale.
        const int left = std::clamp(b + x - th / 2, 0, std::max(0, 2 * b + w - th));
        // The box is stored upright for the rotated text: th wide and as tall as the text is long.
        t.TextRect = QRect(left, 6, th, fm.horizontalAdvance(text));
        m_freqTicks.push_back(t);
    };
    if (UseScaleLabels && m_logFreq) {
        // The labels name frequencies, spaced as the owner likes (thirds of an octave, say), so
        // each goes where its frequency is drawn; those beyond the shown span are left out.
        for (int32_t f : ScaleLabels) {
            const double x = PositionOf(f);
            // Positions within half a pixel of the axis count as on it.
            if (f > 0 && x > -0.5 && x < w - 0.5)
                add(std::clamp(RoundEven(x), 0, w - 1), QString::number(f));
        }
        // Labels may come in any order, and the overlap pass below needs the ticks from left to
        // right.
        std::sort(m_freqTicks.begin(), m_freqTicks.end(),
                  [](const TScaleTick& l, const TScaleTick& r) { return l.X < r.X; });
    } else {
        // On the linear axis the labels name the owner's band slots, which sit at the ticks.
        int d = 1;
        // Picks the most gaps, up to 32, that leave each gap at least 10 pixels: a width of 200
        // gives 16, and below 20 pixels there is a single gap.
        for (int c : {32, 16, 8, 4, 2})
            if (w / c >= 10) {
                d = c;
                break;
            }
        for (int k = 0; k <= d; ++k) {
            const double x = (w - 1) * static_cast<double>(k) / d;
            // The owner's labels are numbered by tick; without them each tick shows its own
            // frequency in whole hertz.
            add(RoundEven(x), UseScaleLabels ? QString::number(ScaleLabels[std::min(k, 32)]) : Format("%.0f", FrequencyAt(x)));
        }
    }
    // Every tick stays marked; a label that would touch the one to its right is dropped, so the
    // end of the axis keeps its label.
    int nextLeft = std::numeric_limits<int>::max();
    for (auto it = m_freqTicks.rbegin(); it != m_freqTicks.rend(); ++it) {
        // Going from right to left, a label is kept only when its right edge stays more than 2
        // pixels left of the last label kept.
        if (it->TextRect.right() + 2 >= nextLeft) {
            it->Text.clear();
            continue;
        }
        nextLeft = it->TextRect.left();
    }
}

bool TMMSpectrum::RebuildStaleTicks()
{
    // There is nothing to do while the labels and their use match what the ticks were built from.
    if (m_ticksUseLabels == UseScaleLabels && std::equal(std::begin(ScaleLabels), std::end(ScaleLabels), m_ticksLabels))
        return false;
    // BuildScales rebuilds the ticks together with the scale images.
    BuildScales();
    return true;
}

const std::vector<TMMSpectrum::TScaleTick>& TMMSpectrum::FrequencyScaleTicks()
{
    RebuildStaleTicks();
    return m_freqTicks;
}

void TMMSpectrum::PaintScales(QPainter& Painter)
{
    const int b = Bevel().BevelExtend();
    const int wd = width(), ht = height();
    // The unit names go in the corners where the two scales meet, so they are drawn only when both
    // scales are shown.
    if (m_drawAmpScale || m_drawFreqScale) {
        if (m_drawAmpScale && m_drawFreqScale) {
            Painter.setFont(ScaleFont());
            Painter.setPen(m_colors[scScaleText]);
            const QFontMetrics fm(Painter.font());
            const QString unit = m_logAmp ? "db" : "V";
            const int rightX = m_logAmp ? 23 : 16;
            Painter.drawText(QRect(0, ht - 32 - fm.height() / 2, rightX, fm.height()), Qt::AlignRight | Qt::AlignVCenter, unit);
            Painter.drawText(QPoint(wd - 20, ht - 32 + fm.ascent() / 2), unit);
            Painter.drawText(QPoint(wd - 30, ht - 20 + fm.ascent() / 2), "Hz");
        }
    }
    QRect inner;
    // The bevel is drawn just outside the drawing area, b pixels on each side.
    Bevel().PaintBevel(Painter, m_area.adjusted(-b, -b, b, b), inner, true);
    if (m_drawAmpScale) {
        Painter.drawImage(-3, 0, m_leftScale);
        Painter.drawImage(wd - 29, 0, m_rightScale);
    }
    // The frequency strip goes 3 pixels below the bevel under the drawing.
    if (m_drawFreqScale)
        Painter.drawImage(m_area.left() - b, m_area.top() + m_h + b + 3, m_freqScale);
}

// ---- Paint ----

void TMMSpectrum::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    // A paint that asks only for the drawing, such as a frame copy or the read-out's repaint, can
    // skip rebuilding the rest.
    const bool frameCopy = TakeFrameCopy(m_area, Event->rect());
    // Everything is rebuilt when the event is not limited to the frame or reaches outside the
    // drawing area.
    if (!(m_frameOnly || frameCopy) || !m_area.contains(Event->rect())) {
        RebuildStaleTicks();
        p.fillRect(rect(), ParentColor());
        PaintScales(p);
        // A scrolling relief is its own history; an expose must not wipe it.
        if (m_kind != skScroll)
            DrawFrame(true);
    }
    // Only the rectangles asked for: a paced copy of bars is many thin ones.
    DIBCanvas().DrawTo(p, m_area.left(), m_area.top(), Event->region());
    DrawPeakLabel(p, Event->region());
}

QFont TMMSpectrum::PeakLabelFont()
{
    return LabelFont(true);
}

void TMMSpectrum::PlacePeakLabel()
{
    m_labelText = QString();
    // There is no label while it is switched off or while the highest value is 5 pixels or less.
    if (!m_displayPeak || m_info.MaxValue <= 5) {
        PeakText.clear();
        return;
    }
    m_info.Freq = BinFrequency(m_info.Bin);
    double f;
    // The label shows the frequency held in PeakFreq, and PeakFreq then takes the one just found.
    if (UsePeakFreq) {
        f = PeakFreq;
        PeakFreq = m_info.Freq;
    } else {
        // Below 200 Hz a fixed 20 Hz is added, and above it FreqOffset: 150 Hz reads as 170.
        f = m_info.Freq < 200 ? m_info.Freq + 20 : m_info.Freq + FreqOffset;
    }
    // Band modes place it for every trigger, mostly at the same frequency.
    if (!(f == m_labelFreq)) {
        // snprintf returns the full length even when it cuts the text short, hence the clamp to
        // the character buffer.
        const int n = std::snprintf(m_labelBytes, sizeof m_labelBytes, "%.1f Hz", f);
        m_labelLength = std::clamp(n, 0, static_cast<int>(std::size(m_labelChars)));
        m_labelWidth = 0;
        for (int i = 0; i < m_labelLength; ++i) {
            m_labelChars[i] = QLatin1Char(m_labelBytes[i]);
            m_labelWidth += m_labelMetrics.horizontalAdvance(m_labelChars[i]);
        }
        m_labelFreq = f;
    }
    const int len = m_labelLength, tw = m_labelWidth;
    // fromRawData shares m_labelChars without copying, so this text changes whenever those
    // characters are rewritten.
    m_labelText = QString::fromRawData(m_labelChars, len);
    const int th = m_labelHeight;
    // A label that would run past the right edge is moved left so it ends inside.
    if (m_info.Column + tw >= m_w)
        m_info.Column = std::max(m_w - tw - 1, 0);
    // The label sits above the peak but never above the top edge.
    const int y = std::max(m_h - m_info.MaxValue - m_baseline - th, 0);
    m_labelRect = QRect(m_area.left() + m_info.Column, m_area.top() + y, tw + 1, th);
    PeakText.assign(m_labelBytes, static_cast<size_t>(len));
}

void TMMSpectrum::DrawPeakLabel(QPainter& Painter, const QRegion& Dirty)
{
    if (m_labelText.isEmpty())
        return;
    // Elsewhere the screen keeps the label as it was drawn. The few rectangles are its clip: under
    // the many of a paced copy alone, Qt would build a span table of the whole window for it.
    const QRegion where = Dirty & m_labelRect.adjusted(-2, -2, 2, 2);
    if (where.isEmpty())
        return;
    Painter.setClipRegion(where);
    // The static text is laid out again only when the text changes. It takes a copy, because
    // m_labelText shares a buffer that is rewritten in place.
    if (m_labelLayout.text() != m_labelText) {
        m_labelLayout.setText(QString(m_labelText.constData(), m_labelText.size()));
        m_labelLayout.prepare(QTransform(), m_labelFont);
    }
    Painter.setFont(m_labelFont);
    Painter.setPen(Qt::white);
    Painter.drawStaticText(m_labelRect.topLeft(), m_labelLayout);
    // Turns clipping off so later painting with this painter is not held to the label's area.
    Painter.setClipping(false);
}

QImage TMMSpectrum::RenderControl()
{
    // Fills the image with the parent colour before the widget paints itself into it.
    QImage img(size(), QImage::Format_RGB32);
    img.fill(ParentColor());
    render(&img);
    return img;
}

// ---- Mouse read-out ----

void TMMSpectrum::mousePressEvent(QMouseEvent* Event)
{
    // Only the left button starts the read-out, and only on an enabled control with the read-out
    // switched on and no box already shown.
    if (Event->button() != Qt::LeftButton || !m_enabled || !m_showInfo || InfoMode())
        return;
    EnterInfoMode();
    ShowInfoBox(Event->position().toPoint());
}

void TMMSpectrum::mouseMoveEvent(QMouseEvent* Event)
{
    if (!InfoMode())
        return;
    // The pointer stays within the drawing area while the box is shown.
    QPoint pt = Event->position().toPoint();
    pt.setX(std::clamp(pt.x(), m_area.left(), m_area.right()));
    pt.setY(std::clamp(pt.y(), m_area.top(), m_area.bottom()));
    ShowInfoBox(pt);
}

void TMMSpectrum::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && InfoMode())
        EndInfoMode(Event->position().toPoint());
}

void TMMSpectrum::EndInfoMode(QPoint)
{
    // A point outside the drawing hides the box without showing a new one; this step is skipped
    // while the control is disabled.
    if (m_enabled)
        ShowInfoBox(QPoint(-1, -1));
    LeaveInfoMode();
}

void TMMSpectrum::ShowInfoBox(QPoint Point)
{
    // Stale bars make the next frame draw whole.
    m_barsStale = true;
    HideReadout();
    if (m_area.contains(Point)) {
        const int x = Point.x() - m_area.left(), y = Point.y() - m_area.top();
        const int w = m_w, h = m_h, n = m_fftLength;
        double f;
        // The same mapping as FrequencyAt, done here through a float exponential.
        if (m_logFreq)
            f = m_startFreq * std::exp(static_cast<float>(x * std::log(n / 2.0) / ((w - 1) * m_freqZoom)));
        else
            f = m_startFreq + x * (m_sampleRate / 2.0 - m_startFreq) / (w - 1) / m_freqZoom;
        f = std::max(0.0, f);
        const double vs = m_verticalScale;
        // Kilohertz are thousands of hertz.
        QString text = Format("%2.3f KHz", f / 1000.0);
        // Over the relief only the frequency is shown.
        if (m_kind != skScroll) {
            // In dB, row 0 reads −10 · DbTop and the bottom row −10 · DbBottom, matching the
            // labels. In volts the value is (h − y − 1) / (h − 1) of the vertical scale: h = 101,
            // y = 50 and a scale of 1 give 0.500 V.
            if (m_logAmp)
                text += Format(" %2.2f dB", -10.0 * (static_cast<double>(DbBottom - DbTop) / (h - 1) * y + DbTop));
            else
                text += Format(VerticalScale() < 10 ? " %5.3f V" : " %4.2f V", 10.0 / (h - 1) * (h - y - 1) * vs * 0.1);
        }
        const QFont font = LabelFont(false);
        ShowReadout(x, y, QFontMetrics(font).horizontalAdvance(text), text, font);
    }
    // m_frameOnly makes paintEvent skip the full rebuild during this synchronous repaint, as long
    // as the event stays inside the drawing.
    m_frameOnly = true;
    repaint(m_area);
    m_frameOnly = false;
}
