/*
 * Turns blocks of PCM audio into an oscilloscope picture, drawn into a DIB canvas and then copied
 * to the screen. AssignPCMFormat sets rate, bit depth and channels, and ComputeBlockBytes derives
 * how many bytes each block holds. ProcessPCMBlock converts a block: ConvertBlock yields one
 * sample per column, and in scroll mode ConvertScroll yields one min/max pair per block. The block
 * is then drawn by DrawPass, the cheaper RedrawTrace, or DrawScrollColumn. ChangeGeometry rebuilds
 * the drawing area, buffers, zones, divisions and scale images whenever size, bevel, scales or
 * effect change. Right-button drags edit a column selection, and the left button shows a
 * time/voltage readout.
 */
#include "analysis/MMOscope.h"

#include "framework/MMColors.h"
#include "framework/MMPCMSupport.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Two little-endian bytes are read as a signed 16-bit sample.
int Read16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

QFont ScaleFont()
{
    QFont f("Arial");
    f.setPixelSize(10);
    return f;
}

QFont InfoFont()
{
    QFont f("MS Sans Serif");
    f.setFamilies({"MS Sans Serif", "Arial"});
    f.setPointSize(8);
    return f;
}

// The printf-style format is rendered into a 64-byte buffer, which is ample for the short numeric
// formats used here.
QString Format(const char* Fmt, double V)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, Fmt, V);
    return QString::fromLatin1(buf);
}

// Every scrolling oscilloscope, so that a full redraw of one restarts all of them together.
std::vector<class TMMOscope*>* g_scopes = nullptr;

} // namespace

void MinMaxScan(const TWaveFormatEx* Format, const void* Data, int Bytes, TMMMinMaxPair& Left, TMMMinMaxPair& Right)
{
    const bool sixteen = Format->wBitsPerSample == 16;
    const bool stereo = Format->nChannels >= 2;
    // Eight-bit PCM is unsigned and centred on 128, so 128 is its silence. Empty data, a null
    // pointer or fewer bytes than one frame return silence in both channels.
    const int silence = sixteen ? 0 : 128;
    Left = Right = TMMMinMaxPair{silence, silence};
    const auto* p = static_cast<const uint8_t*>(Data);
    // Data with more than two channels is read as stereo frames.
    const int channels = stereo ? 2 : 1;
    const int sampleBytes = sixteen ? 2 : 1;
    const int frameBytes = channels * sampleBytes;
    const int frames = Data ? std::max(Bytes, 0) / frameBytes : 0;
    if (frames == 0)
        return;
    for (int c = 0; c < channels; ++c) {
        // The extremes start at the opposite ends, so the first sample replaces both.
        int mn = sixteen ? 32767 : 127, mx = sixteen ? -32767 : -127;
        int mnAt = 0, mxAt = 0;
        for (int i = 0; i < frames; ++i) {
            const uint8_t* s = p + i * frameBytes + c * sampleBytes;
            const int v = sixteen ? Read16(s) : s[0] - 128;
            if (v < mn) {
                mn = v;
                mnAt = i;
            }
            if (v > mx) {
                mx = v;
                mxAt = i;
            }
        }
        // The pair keeps time order: when the maximum came first, First holds it. For 8-bit mono
        // bytes 100 then 200, v is -28 then 72, giving {100, 200}; bytes 200 then 100 give {200,
        // 100}.
        TMMMinMaxPair pair = mxAt < mnAt ? TMMMinMaxPair{mx, mn} : TMMMinMaxPair{mn, mx};
        if (!sixteen) {
            pair.First += 128;
            pair.Second += 128;
        }
        (c == 0 ? Left : Right) = pair;
    }
    // Mono input reports the same pair for both channels.
    if (!stereo)
        Right = Left;
}

TMMOscope::TMMOscope(QWidget* Parent) : TMMDIBGraphicControl(Parent)
{
    m_colors[ocForeground] = QColor(0, 255, 255);
    m_colors[ocInactive] = QColor(0, 128, 128);
    m_colors[ocEffect] = QColor(255, 0, 0);
    m_colors[ocDisabled] = QColor(128, 128, 128);
    m_colors[ocScaleText] = QColor(0, 0, 0);
    m_colors[ocScaleLine] = QColor(0, 0, 0);
    m_colors[ocGrid] = QColor(128, 128, 128);
    m_colors[ocBar] = QColor(128, 128, 128);
    m_colors[ocBarTick] = QColor(255, 255, 255);
    m_colors[ocUnused] = mmcolors::clBtnFace();
    m_colors[ocSelection] = QColor(255, 0, 0);
    m_colors[ocSelectionDot] = QColor(255, 0, 0);
    m_colors[ocLocator] = QColor(255, 255, 0);
    // m_rgb caches the raw pixel values the DIB canvas is drawn with; SetByIndex keeps it in step
    // with m_colors.
    for (int i = 0; i < ocColorCount; ++i)
        m_rgb[i] = m_colors[i].rgb();
    SetColor(QColor(0, 0, 0));
    setCursor(Qt::CrossCursor);
    // All scopes share one list, created by the first scope and deleted by the last destructor.
    if (!g_scopes)
        g_scopes = new std::vector<TMMOscope*>;
    g_scopes->push_back(this);
    resize(194, 90);
    // ChangeGeometry and BuildScales return early while m_constructing is set. So the geometry is
    // computed here once, after the colours and size are in place.
    m_constructing = false;
    ChangeGeometry();
}

TMMOscope::~TMMOscope()
{
    g_scopes->erase(std::remove(g_scopes->begin(), g_scopes->end(), this), g_scopes->end());
    if (g_scopes->empty()) {
        delete g_scopes;
        g_scopes = nullptr;
    }
}

// ---- Connector interface ----

void TMMOscope::AssignPCMFormat(const TWaveFormatEx* Format)
{
    // A missing or invalid format throws, and the scope's settings stay unchanged.
    if (!Format || !IsValidPCMFormat(Format))
        throw EMMOscopeError(MMString(SInvalidWaveFormatCaps));
    SetSampleRate(static_cast<int>(Format->nSamplesPerSec));
    // m_bitLength + 1 is the bytes per sample everywhere below: 8 bits give 0, and 16 bits give 1.
    m_bitLength = static_cast<TMMBits>(Format->wBitsPerSample / 8 - 1);
    m_channels = Format->nChannels;
    ComputeBlockBytes();
}

void TMMOscope::ProcessPCMBlock(const void* Data)
{
    // While the info readout is shown, the picture under it is frozen.
    if (!Data || InfoMode())
        return;
    ProcessBlock(Data);
    // A scrolling picture has already moved in the canvas; copying the canvas costs what
    // scrolling the screen would, and unlike the latter allocates nothing.
    if (!m_canvasStale)
        CopyToScreen();
    // OnPostPaint follows each normal block. A scrolling picture does not call it, either here or
    // in paintEvent.
    if (!m_scroll && OnPostPaint)
        OnPostPaint(this);
}

void TMMOscope::ProcessBlock(const void* Data)
{
    const auto* bytes = static_cast<const uint8_t*>(Data);
    if (m_scroll) {
        m_traceSpansValid = false; // the recorder draws its own way
        // A full redraw requested by geometry, background or another scope's restart is carried
        // out before this block's column, so the columns start afresh.
        if (m_needFullRedraw)
            FullRedraw();
        ConvertScroll(bytes);
        DrawScrollColumn();
        return;
    }
    ConvertBlock(bytes);
    if (Unseen()) {
        // The samples (and the points the correlation reads) stay current; the picture is drawn
        // when the scope comes into view.
        if (m_enabled && !OnDrawLine)
            DrawKind(false);
        m_canvasStale = true;
        return;
    }
    // RedrawTrace repaints only what the last trace covered; it returns false when the background
    // changed, and then the whole frame is drawn.
    if (!RedrawTrace())
        DrawPass();
}

bool TMMOscope::Unseen() const
{
    // A shown scope counts as unseen when its geometry lies wholly outside its parent's area.
    if (isVisible()) {
        const QWidget* p = parentWidget();
        return p && !p->rect().intersects(geometry());
    }
    // Hidden inside a shown window (a closed panel); a scope never shown draws, for whoever
    // reads its canvas.
    const QWidget* w = window();
    return w != this && w->isVisible();
}

void TMMOscope::ResetView()
{
    if (InfoMode())
        EndInfoMode();
    ClearSamples();
    m_selStart = m_selEnd = -1;
    m_locator = -1;
    if (m_scroll)
        FullRedraw();
    else
        DrawPass();
    if (isVisible())
        repaint();
}

// ---- Conversion ----

void TMMOscope::ConvertBlock(const uint8_t* Data)
{
    const int sampleBytes = m_bitLength + 1;
    const int frameBytes = sampleBytes * m_channels;
    const bool stereo = m_channels >= 2;
    const int frames = std::max(m_blockBytes / frameBytes, 1);
    // Zoom > 0 reads every zoom-th frame. Zoom < 0 repeats each frame over z columns: zoom -2
    // gives z = 3, so columns 0..2 read frame 0.
    const int z = m_zoom < 0 ? -m_zoom + 1 : 1;
    int16_t* out = m_samples.data();
    for (int i = 0; i < m_w; ++i) {
        // The index is clamped to the block's last frame, since ComputeBlockBytes rounds the block
        // size and the mapping can run past it.
        const int k = std::min(m_zoom > 0 ? i * m_zoom : i / z, frames - 1);
        const uint8_t* f = Data + static_cast<ptrdiff_t>(k) * frameBytes;
        int s;
        if (m_bitLength == b16Bit) {
            if (!stereo)
                s = Read16(f);
            else if (m_channel == chLeft)
                s = Read16(f);
            else if (m_channel == chRight)
                s = Read16(f + 2);
            else
                s = (Read16(f) + Read16(f + 2)) / 2;
        } else {
            // Eight-bit bytes are moved into the signed 16-bit range: 0 becomes -32768, 128
            // becomes 0, and 255 becomes 32512.
            if (!stereo)
                s = f[0] * 256 - 32768;
            else if (m_channel == chLeft)
                s = f[0] * 256 - 32768;
            else if (m_channel == chRight)
                s = f[1] * 256 - 32768;
            else
                s = ((f[0] + f[1]) / 2) * 256 - 32768;
        }
        out[i] = static_cast<int16_t>(s);
    }
    if (m_lowPass) {
        int prev = 0;
        for (int i = 0; i < m_w; ++i) {
            const int s = out[i];
            // This one-pole smoothing weighs the current sample 3:1 against the previous raw
            // sample. For example, prev 0 and s 1000 give 750.
            out[i] = static_cast<int16_t>((prev + 3 * s) / 4);
            prev = s;
        }
    }
    // The line's last segment runs past the area; it keeps the last level instead of falling
    // to the centre.
    std::fill(out + m_w, out + m_samples.size(), out[m_w - 1]);
}

void TMMOscope::ConvertScroll(const uint8_t* Data)
{
    TWaveFormatEx f{};
    // The format handed to MinMaxScan has at most two channels.
    BuildPCMFormat(f, (m_bitLength + 1) * 8, std::min(m_channels, 2), static_cast<uint32_t>(m_sampleRate));
    // Four channels are scanned as pairs of stereo frames.
    const int bytes = (m_bitLength + 1) * m_channels * m_fftLength;
    TMMMinMaxPair l, r;
    MinMaxScan(&f, Data, bytes, l, r);
    int a, b;
    if (m_channels < 2 || m_channel == chLeft) {
        a = l.First;
        b = l.Second;
    } else if (m_channel == chRight) {
        a = r.First;
        b = r.Second;
    } else {
        a = (l.First + r.First) / 2;
        b = (l.Second + r.Second) / 2;
    }
    if (m_bitLength == b8Bit) {
        a = a * 256 - 32768;
        b = b * 256 - 32768;
    }
    // The same 3:1 smoothing is applied within the pair: a is blended with silence and b with a's
    // raw value.
    if (m_lowPass) {
        const int a0 = a;
        a = (3 * a) / 4;
        b = (a0 + 3 * b) / 4;
    }
    // Scroll mode uses only the first two slots, which DrawScrollColumn reads as the block's pair.
    m_samples[0] = static_cast<int16_t>(a);
    m_samples[1] = static_cast<int16_t>(b);
}

int64_t TMMOscope::UnclampedRowOf(int Sample) const
{
    // Spikes draw magnitude from the bottom edge. Every other kind is offset by m_scaleO = 32767
    // and scaled by 65535, so that full range spans the height.
    const int s = m_kind == okSpikes ? std::abs(Sample) : Sample;
    // The gain factor is (m_gain + 8) / 8: gain 0 leaves the sample as it is, and gain 8 doubles
    // it.
    const int64_t n = (static_cast<int64_t>(s) * (m_gain + 8) / 8 + m_scaleO) * m_h;
    // The only two scales, as constants: a division by a constant is a multiplication.
    const int64_t v = m_scaleS == 32767 ? n / 32767 : n / 65535;
    // Row 0 is the top. With h = 100 and gain 0, sample 0 gives row 50, 32767 gives row 0, and
    // -32768 gives row 99. Higher gains can give rows far above 0 or below h - 1.
    return m_h - v - 1;
}

int TMMOscope::RowOf(int Sample)
{
    // OnPcmOverflow fires for samples at or near full scale, before gain.
    if (OnPcmOverflow && (m_kind == okSpikes ? std::abs(Sample) : Sample) > 32766)
        OnPcmOverflow(this);
    const int64_t row = UnclampedRowOf(Sample);
    // OnGainOverflow fires when the gain pushes the trace more than one row above the area.
    if (row < -1 && OnGainOverflow) // more than a row past the top
        OnGainOverflow(this);
    // The clamp only keeps the 64-bit row inside int; drawing clips it to the canvas.
    return static_cast<int>(std::clamp<int64_t>(row, -1000000, 1000000));
}

// ---- Drawing ----

void TMMOscope::DrawPass()
{
    // Drawing clears the stale flag that a hidden scope sets in ProcessBlock.
    m_canvasStale = false;
    TMMDIBCanvas& dib = DIBCanvas();
    if (OnDrawLine) {
        m_traceSpansValid = false; // the hook may draw anywhere
        OnDrawLine(this, dib, QRect(0, 0, m_w, m_h), m_samples.data());
        return;
    }
    dib.FillBackground(Color().rgb());
    if (m_enabled) {
        if (m_selStart >= 0 && m_selEnd >= m_selStart) {
            dib.SetColor(m_rgb[ocSelection]);
            // The selection is filled up to its last column inclusive, hence m_selEnd + 1.
            dib.FillRect(m_selStart, 0, m_selEnd + 1, m_h);
        }
        if (m_drawMidLine) {
            dib.SetColor(m_rgb[ocDisabled]);
            dib.HSpan(0, m_w - 1, m_m);
        }
        DrawGridLines();
        // The canvas below the trace is saved only when nothing else lies over it. Each column's
        // span is emptied (Top > Bottom), so DrawKind's MarkTrace calls record exactly where the
        // new trace goes.
        m_traceSpansValid = TraceAlone();
        if (m_traceSpansValid) {
            m_underTrace.SetSize(m_w, m_h);
            m_underTrace.CopyFrom(dib);
            // The key records every input of the background, so RedrawTrace can tell whether the
            // saved copy still matches.
            m_underTraceKey = UnderTrace();
            std::fill(m_traceSpans.begin(), m_traceSpans.end(), TTraceSpan{m_h, -1});
        }
        DrawKind(true);
    } else {
        m_traceSpansValid = false;
        dib.SetColor(m_rgb[ocDisabled]);
        dib.HSpan(5, m_w - 5, m_m);
    }
    // Selection edges and the locator are drawn after the trace, so they stay on top.
    if (m_selStart >= 0 && m_selEnd >= m_selStart) {
        dib.SetColor(m_rgb[ocSelectionDot]);
        dib.DottedVLine(m_selStart, 0, m_h - 1);
        dib.DottedVLine(m_selEnd, 0, m_h - 1);
    }
    if (m_locator >= 0) {
        dib.SetColor(m_rgb[ocLocator]);
        dib.FillRect(m_locator, 0, m_locator + 1, m_h);
    }
}

TMMOscope::TUnderTrace TMMOscope::UnderTrace() const
{
    const TMMDIBCanvas& dib = DIBCanvas();
    return TUnderTrace{dib.Width(), dib.Height(), m_m, m_ampDivisions, m_timeDivisions, dib.BackgroundKey(),
                       Color().rgb(), m_rgb[ocDisabled], m_rgb[ocGrid], m_drawMidLine, m_drawGrid};
}

bool TMMOscope::TraceAlone() const
{
    // Only background and trace may be on the canvas for the saved copy to stand in for everything
    // under the trace.
    return m_enabled && !OnDrawLine && m_selStart < 0 && m_locator < 0 && !InfoMode();
}

bool TMMOscope::RedrawTrace()
{
    // Every condition sends the caller to a full DrawPass instead: spans never recorded, an
    // overlay or hook present, a canvas stale from being unseen, or a changed background.
    if (!m_traceSpansValid || !TraceAlone() || m_canvasStale || !(UnderTrace() == m_underTraceKey))
        return false;
    TMMDIBCanvas& dib = DIBCanvas();
    for (int x = 0; x < m_w; ++x) {
        TTraceSpan& t = m_traceSpans[static_cast<size_t>(x)];
        // Each column gets back only the rows the previous trace covered; empty spans (Top >
        // Bottom) copy nothing.
        if (t.Top <= t.Bottom)
            dib.CopyColumn(m_underTrace, x, t.Top, t.Bottom + 1);
        t = TTraceSpan{m_h, -1};
    }
    DrawKind(true);
    return true;
}

void TMMOscope::MarkTrace(int X, int Y1, int Y2)
{
    if (X < 0 || X >= m_w)
        return;
    // Spans are stored top to bottom and clipped to the canvas rows. Marks for columns outside the
    // canvas are dropped.
    if (Y2 < Y1)
        std::swap(Y1, Y2);
    TTraceSpan& t = m_traceSpans[static_cast<size_t>(X)];
    t.Top = std::min(t.Top, std::max(Y1, 0));
    t.Bottom = std::max(t.Bottom, std::min(Y2, m_h - 1));
}

void TMMOscope::DrawGridLines()
{
    if (!m_drawGrid)
        return;
    TMMDIBCanvas& dib = DIBCanvas();
    dib.SetColor(m_rgb[ocGrid]);
    const int n = m_ampDivisions, d = m_timeDivisions;
    for (int k = 0; k <= n; ++k)
        dib.DottedHLine(1, m_w, m_h - static_cast<int>(k * 32760.0 / n / (32768.0 / m_h)) - 1);
    for (int k = 0; k <= d; ++k)
        dib.DottedVLine(k * (m_w - 1) / d, 1, m_h);
}

void TMMOscope::DrawColumn(int X, int Sample, bool UseEffect)
{
    TMMDIBCanvas& dib = DIBCanvas();
    const int r = RowOf(Sample);
    // v counts rows up from the bottom. The effect colour applies outside the zone m_z1..m_z2 that
    // ChangeGeometry sets for the effect.
    const int v = m_h - r - 1;
    const bool outside = UseEffect && m_effect != efNone && (v < m_z1 || v > m_z2);
    const QRgb fg = m_rgb[ocForeground], fx = m_rgb[ocEffect];
    auto vline = [&](int y1, int y2) {
        if (y2 < y1)
            std::swap(y1, y2);
        MarkTrace(X, y1, y2);
        if (y1 == y2)
            dib.Plot(X, y1);
        else
            dib.FillRect(X, y1, X + 1, y2 + 1);
    };
    switch (m_kind) {
    case okDots:
    case okConLines:
        dib.SetColor(outside ? fx : fg);
        vline(r, r);
        break;
    case okVertLines:
        dib.SetColor(fg);
        // Vertical lines run from the mid row to the sample. Outside the zone, a 5-pixel effect
        // mark extends beyond the tip.
        vline(r, m_m);
        if (outside) {
            dib.SetColor(fx);
            vline(r, r < m_m ? r - 5 : r + 5);
        }
        break;
    case okMirLines: {
        // Mirrored lines span the sample's row and its mirror about the centre, so the bar is
        // symmetric.
        const int mirror = m_h - r - 1;
        dib.SetColor(fg);
        vline(r, mirror);
        if (outside) {
            const int top = std::min(r, mirror), bottom = std::max(r, mirror);
            dib.SetColor(fx);
            vline(top, top - 5);
            vline(bottom, bottom + 5);
        }
        break;
    }
    case okSpikes:
        dib.SetColor(fg);
        // Spikes rise from the bottom row; outside the zone only the tip pixel takes the effect
        // colour.
        vline(r, m_h - 1);
        if (outside) {
            dib.SetColor(fx);
            vline(r, r);
        }
        break;
    }
}

void TMMOscope::DrawKind(bool Draw)
{
    TMMDIBCanvas& dib = DIBCanvas();
    const int16_t* s = m_samples.data();
    // With nothing to draw and no handler listening, only the correlation points are kept.
    if (!Draw && !OnPcmOverflow && !OnGainOverflow && !OnArrayNew && !OnArrayFull) {
        StorePoints();
        return;
    }
    if (m_kind != okConLines) {
        for (int x = 0; x < m_w; x += m_steps) {
            if (Draw)
                DrawColumn(x, s[x], true);
            else
                RowOf(s[x]); // the overflow events still fire
        }
        return;
    }
    const QRgb fg = m_rgb[ocForeground];
    // In the line-zone colours, the middle band between m_z1 - 1 and m_z2 keeps the foreground.
    // With an effect, the bands outside it take the effect colour.
    TMMZoneColors zones{fg, fg, fg, m_z1 - 1, m_z2};
    if (m_effect != efNone)
        zones.Color1 = zones.Color3 = m_rgb[ocEffect];
    // Points are stored only without an effect; OnArrayNew announces a new set before any point is
    // written.
    const bool store = m_effect == efNone;
    if (store) {
        if (OnArrayNew)
            OnArrayNew(this);
        m_pointsStored = false;
    }
    int penX = 0, penRow = RowOf(s[0]);
    // A line covers the rows between its ends in the columns between them.
    auto lineTo = [&](int X, int Row) {
        for (int c = penX; c <= X; ++c)
            MarkTrace(c, penRow, Row);
        dib.LineTo(X, Row, zones);
        penX = X;
        penRow = Row;
    };
    if (Draw)
        dib.MoveTo(penX, penRow);
    // Columns are sampled every m_steps pixels, with lines joining them.
    int x = m_steps;
    for (; x < m_w; x += m_steps) {
        const int r = RowOf(s[x]);
        if (Draw)
            lineTo(x, r);
        if (store && x < PointCount) {
            // The drawn point's own amplitude; a clipped point reads as the edge it is drawn at.
            PointValues[x] = m_rowAmplitudes[static_cast<size_t>(std::clamp(r, 0, m_h - 1))];
            m_pointsStored = true;
            if (OnArrayFull)
                OnArrayFull(this);
        }
    }
    // After the loop, x is at or past m_w, so the last segment runs off the canvas. For example, w
    // = 100 and steps 3 end at x = 102, which reads the padding ConvertBlock filled with the last
    // level.
    const int last = RowOf(s[std::min<size_t>(x, m_samples.size() - 1)]);
    if (Draw)
        lineTo(x, last);
}

// The connected lines' points alone, for a scope nobody sees and whose events nobody hears: the
// correlation reads them for every block.
void TMMOscope::StorePoints()
{
    if (m_kind != okConLines || m_effect != efNone)
        return;
    const int16_t* s = m_samples.data();
    const int end = std::min(m_w, PointCount);
    // The row is taken unclamped and then clamped to the canvas, matching what DrawKind stores
    // without calling RowOf and so without firing its events.
    const int64_t last = m_h - 1;
    for (int x = m_steps; x < end; x += m_steps)
        PointValues[x] = m_rowAmplitudes[static_cast<size_t>(std::clamp<int64_t>(UnclampedRowOf(s[x]), 0, last))];
    // A canvas no wider than one step stores no point, and the flag reports that.
    m_pointsStored = m_steps < end;
}

void TMMOscope::FullRedraw()
{
    m_traceSpansValid = false;
    m_needFullRedraw = false;
    // Scroll state restarts at the left edge with an empty canvas.
    m_scrollPos = -1;
    m_scrollCount = 0;
    TMMDIBCanvas& dib = DIBCanvas();
    dib.FillBackground(Color().rgb());
    if (g_scopes)
        for (TMMOscope* o : *g_scopes)
            if (o != this && o->m_scroll)
                o->m_needFullRedraw = true;
}

void TMMOscope::DrawScrollColumn()
{
    TMMDIBCanvas& dib = DIBCanvas();
    int x;
    // While the canvas fills, columns are written left to right. After that, every row moves left
    // one pixel and the new column always goes at m_w - 1.
    if (m_scrollCount < m_w) {
        x = m_scrollCount++;
    } else {
        // The canvas moves left by one column; rows are contiguous in the image.
        auto* bits = const_cast<uchar*>(dib.Image().constBits());
        const qsizetype stride = dib.Image().bytesPerLine();
        for (int y = 0; y < m_h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(bits + y * stride);
            // The move copies 4 bytes per pixel of a 32-bit row.
            std::memmove(row, row + 1, static_cast<size_t>(m_w - 1) * 4);
        }
        x = m_w - 1;
    }
    // The first column after a restart has no predecessor, so its line starts at its own row.
    const int prevX = m_scrollPos < 0 ? x : x - 1;
    m_scrollPos = x;
    dib.SetColor(Color().rgb());
    // The column is cleared before drawing, which also removes the bar drawn there by the previous
    // call.
    dib.FillRect(x, 0, x + 1, m_h);
    const int a = m_samples[0], b = m_samples[1];
    const QRgb fg = m_rgb[ocForeground];
    switch (m_kind) {
    case okDots:
        DrawColumn(x, a, true);
        DrawColumn(x, b, true);
        break;
    case okConLines: {
        TMMZoneColors zones{fg, fg, fg, m_z1 - 1, m_z2};
        if (m_effect != efNone)
            zones.Color1 = zones.Color3 = m_rgb[ocEffect];
        const int ra = RowOf(a), rb = RowOf(b);
        // The line continues from the previous column's last row, through this block's first and
        // second extremes, in time order.
        dib.MoveTo(prevX, prevX == x ? ra : m_lastRow);
        dib.LineTo(x, ra, zones);
        dib.LineTo(x, rb, zones);
        dib.LineTo(x + 1, rb, zones); // the end point itself
        m_lastRow = rb;
        break;
    }
    default: {
        // The other kinds draw the extreme with the larger magnitude.
        const int big = std::abs(b) > std::abs(a) ? b : a;
        DrawColumn(x, big, true);
        break;
    }
    }
    // During the fill phase, a bar with a tick per amplitude division marks the write position
    // just right of the newest column.
    if (m_scrollCount < m_w) {
        dib.SetColor(m_rgb[ocBar]);
        dib.FillRect(x + 1, 0, x + 1 + m_barWidth, m_h);
        dib.SetColor(m_rgb[ocBarTick]);
        for (int k = 0; k <= m_ampDivisions; ++k) {
            const int y = m_h - 1 - k * m_h / m_ampDivisions;
            dib.FillRect(x + 1, y, x + 1 + m_barWidth, y + 1, true);
        }
    }
}

void TMMOscope::CopyToScreen()
{
    // Nothing is scheduled for a hidden scope.
    if (!isVisible())
        return;
    // The frame is drawn now; its screen copy goes with the next paced frame.
    ScheduleScreenCopy(DrawingArea());
}

// ---- Read-outs ----

float TMMOscope::AmplitudeAt(int X, int Y) const
{
    // The coordinates are widget pixels; points outside the drawing area read 0.
    if (!DrawingArea().contains(X, Y))
        return 0.0f;
    const int a = Y - m_area.top();
    // Spikes read from 0 at the bottom row to 1 at the top row.
    if (m_kind == okSpikes)
        return (10.0f / static_cast<float>(m_h - 1)) * static_cast<float>(m_h - a - 1) * 0.1f;
    float c = static_cast<float>(m_h) / 2.0f - static_cast<float>(a);
    // Other kinds read ±1 at the edges. The lower half is shifted one row so the bottom reads -1:
    // with h = 100, row 0 gives +1.0 and row 99 gives -1.0.
    if (c < 0)
        c -= 1.0f;
    return (10.0f / static_cast<float>(m_h)) * c * 0.2f;
}

void TMMOscope::BuildRowAmplitudes()
{
    // One amplitude per row, used when DrawKind and StorePoints turn drawn rows into point values.
    m_rowAmplitudes.resize(static_cast<size_t>(m_h));
    for (int a = 0; a < m_h; ++a)
        m_rowAmplitudes[static_cast<size_t>(a)] = AmplitudeAt(m_area.left(), m_area.top() + a);
}

float TMMOscope::BlockMs() const
{
    // Exact rather than whole milliseconds, so that short spans keep a true time scale.
    const double bytesPerSec = static_cast<double>(m_bitLength + 1) * m_channels * m_sampleRate;
    // For example, 16-bit stereo at 44100 Hz is 176400 bytes per second, so a 760-byte block lasts
    // about 4.31 ms.
    return static_cast<float>(m_blockBytes * 1000.0 / bytesPerSec);
}

float TMMOscope::TimeAt(int X, int Y) const
{
    if (!DrawingArea().contains(X, Y))
        return 0.0f;
    // Column c (from 0) reads the end of its share of the block: (c + 1) * BlockMs / m_w.
    return static_cast<float>(X - m_area.left() + 1) * BlockMs() / static_cast<float>(m_w);
}

// ---- Properties ----

void TMMOscope::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    m_enabled = Value;
    update();
}

void TMMOscope::SetKind(TMMOscopeKind Value)
{
    if (Value == m_kind)
        return;
    m_kind = Value;
    // These two constants drive UnclampedRowOf; they change with the kind along with the read-outs
    // and the scale labels.
    m_scaleS = m_kind == okSpikes ? 32767 : 65535;
    m_scaleO = m_kind == okSpikes ? 0 : 32767;
    BuildRowAmplitudes();
    BuildScales();
    update();
}

void TMMOscope::SetBitLength(TMMBits Value)
{
    m_bitLength = Value;
    ComputeBlockBytes();
}

void TMMOscope::SetMode(TMMMode Value)
{
    // The mode value plus one is taken as the channel count.
    m_channels = static_cast<int>(Value) + 1;
    ComputeBlockBytes();
}

void TMMOscope::SetChannel(TMMChannel Value)
{
    m_channel = Value;
    ComputeBlockBytes();
}

void TMMOscope::SetSampleRate(int Value)
{
    // The rate changes the time scale, so the scales are rebuilt.
    m_sampleRate = std::clamp(Value, 8000, 88200);
    BuildScales();
    update();
}

void TMMOscope::SetGain(int Value)
{
    // Gains outside -8..32 are ignored rather than clamped.
    if (Value < -8 || Value > 32)
        return;
    m_gain = Value;
    update();
}

void TMMOscope::SetZoom(int Value)
{
    // Zoom 0 is ignored; other values are clamped to ±9.
    if (Value == 0)
        return;
    m_zoom = std::clamp(Value, -9, 9);
    ComputeBlockBytes();
    BuildScales();
    update();
}

void TMMOscope::SetSteps(int Value)
{
    m_steps = std::clamp(Value, 1, 9);
    update();
}

void TMMOscope::SetFFTLength(int Value)
{
    Value = std::clamp(Value, 1, 4096);
    // The length is rounded down to a power of two: 1000 becomes 512.
    int p = 1;
    while (p * 2 <= Value)
        p *= 2;
    m_fftLength = p;
    ComputeBlockBytes();
}

void TMMOscope::SetScroll(bool Value)
{
    if (Value == m_scroll)
        return;
    m_scroll = Value;
    // Switching between scrolling and block pictures restarts the canvas and changes the block
    // size.
    m_needFullRedraw = true;
    ComputeBlockBytes();
    update();
}

void TMMOscope::SetEffect(TMMOscopeEffect Value)
{
    m_effect = Value;
    ChangeGeometry();
}

void TMMOscope::SetDrawMidLine(bool Value)
{
    m_drawMidLine = Value;
    update();
}

void TMMOscope::SetDrawAmpScale(bool Value)
{
    if (Value == m_drawAmpScale)
        return;
    m_drawAmpScale = Value;
    ChangeGeometry();
}

void TMMOscope::SetDrawTimeScale(bool Value)
{
    if (Value == m_drawTimeScale)
        return;
    m_drawTimeScale = Value;
    ChangeGeometry();
}

void TMMOscope::SetDrawGrid(bool Value)
{
    m_drawGrid = Value;
    update();
}

void TMMOscope::SetUseSelection(bool Value)
{
    m_useSelection = Value;
    if (!Value)
        SetSelection(-1, -1);
}

void TMMOscope::SetBarWidth(int Value) { m_barWidth = std::max(Value, 1); }

void TMMOscope::SetByIndex(int Index, const QColor& Value)
{
    if (Index < 0 || Index >= ocColorCount || m_colors[Index] == Value)
        return;
    m_colors[Index] = Value;
    m_rgb[Index] = Value.rgb();
    // The scale images are rebuilt because they bake in the scale colours.
    BuildScales();
    update();
}

void TMMOscope::SetSelection(int Start, int End)
{
    // Clamping to -1..m_w before ordering lets drags past either edge keep an edge. For example,
    // (-1, 5) becomes 0..5, while (-1, -1) clears the selection.
    Start = std::clamp(Start, -1, m_w);
    End = std::clamp(End, -1, m_w);
    if (End < Start)
        std::swap(Start, End);
    if (Start < 0 && End < 0) {
        m_selStart = m_selEnd = -1;
    } else {
        m_selStart = std::max(Start, 0);
        m_selEnd = std::min(End, m_w - 1);
        if (m_selEnd < m_selStart)
            m_selStart = m_selEnd = -1;
    }
    update();
}

void TMMOscope::SetLocator(int Column)
{
    // Columns outside the canvas remove the locator.
    m_locator = Column >= 0 && Column < m_w ? Column : -1;
    update();
}

// ---- Geometry ----

void TMMOscope::resizeEvent(QResizeEvent*) { ChangeGeometry(); }

void TMMOscope::BevelChanged()
{
    ChangeGeometry();
    // The geometry is recomputed before the base handler runs, so the drawing area is current when
    // it does.
    TMMDIBGraphicControl::BevelChanged();
}

void TMMOscope::BackgroundChanged()
{
    // A new background needs a fresh canvas, including a restarted scroll.
    m_needFullRedraw = true;
    update();
}

QColor TMMOscope::ParentColor() const
{
    return parentWidget() ? parentWidget()->palette().color(QPalette::Window) : mmcolors::clBtnFace();
}

void TMMOscope::ChangeGeometry()
{
    if (m_constructing)
        return;
    const int b = Bevel().BevelExtend();
    // The minimum size keeps at least two pixels of drawing area beside the bevel and any scales.
    setMinimumSize(2 * b + (m_drawAmpScale ? 66 : 2), 2 * b + (m_drawTimeScale ? 42 : 2));
    const int side = m_drawAmpScale ? 32 : 0;
    const int bottom = m_drawTimeScale ? 40 : 0;
    // The amplitude scale reserves 32 pixels on both sides, and the time scale 40 at the bottom.
    m_area = QRect(side + b, b, width() - 2 * side - 2 * b, height() - bottom - 2 * b);
    m_w = std::max(m_area.width(), 4);
    m_h = std::max(m_area.height(), 4);
    m_m = m_h / 2;
    // The 40 columns of padding beyond m_w take the last line segment, which DrawKind reads past
    // the canvas width.
    m_samples.assign(static_cast<size_t>(m_w) + 40, 0);
    m_traceSpans.assign(static_cast<size_t>(m_w), TTraceSpan{m_h, -1});
    BuildRowAmplitudes();
    m_traceSpansValid = false;
    DIBCanvas().SetSize(m_w, m_h);
    // The effect zones are in rows counted from the bottom. efPeak with h = 90 gives 30..60, so
    // only the outer thirds take the effect colour; efSplit colours the upper half.
    switch (m_effect) {
    case efNone:
        m_z1 = 0;
        m_z2 = m_h;
        break;
    case efPeak:
        m_z1 = m_h / 3;
        m_z2 = m_h - m_h / 3;
        break;
    case efSplit:
        m_z1 = 0;
        m_z2 = m_m;
        break;
    }
    m_ampDivisions = 10;
    // Amplitude divisions drop by 2 until each is at least 10 pixels, never below 2. h = 50 goes
    // 10, 8, 6, then stops at 4.
    while (m_h / m_ampDivisions < 10 && m_ampDivisions > 2)
        m_ampDivisions -= 2;
    m_timeDivisions = 32;
    // Time divisions halve until each is 10 pixels: w = 190 goes 32, then stops at 16.
    while (m_w / m_timeDivisions < 10 && m_timeDivisions > 1)
        m_timeDivisions /= 2;
    // A selection or locator in old columns would no longer match the new width, so both are
    // cleared.
    m_selStart = m_selEnd = -1;
    m_locator = -1;
    m_needFullRedraw = true;
    ComputeBlockBytes();
    BuildScales();
    update();
}

void TMMOscope::ComputeBlockBytes()
{
    const int f = (m_bitLength + 1) * m_channels;
    if (m_scroll) {
        // A scrolling picture scans m_fftLength frames per block.
        m_blockBytes = f * m_fftLength;
    } else {
        const int a = f * m_w;
        if (m_zoom > 0)
            m_blockBytes = a * m_zoom;
        else
            m_blockBytes = (a / (-m_zoom + 1) + 5) / 4 * 4;
    }
}

void TMMOscope::ClearSamples() { std::fill(m_samples.begin(), m_samples.end(), 0); }

// ---- Scales and paint ----

void TMMOscope::BuildScales()
{
    if (m_constructing)
        return;
    // Labels are painted into images on the parent's colour, so PaintScales only copies them.
    const QColor back = ParentColor();
    const QFont font = ScaleFont();
    const QFontMetrics fm(font);
    const int th = fm.height();
    const int base = m_area.top() + m_h - 1;
    const int n = m_ampDivisions;
    if (m_drawAmpScale) {
        const int bh = std::max(height() - (m_drawTimeScale ? 40 : 0), 1);
        m_leftScale = QImage(32, bh, QImage::Format_RGB32);
        m_rightScale = QImage(32, bh, QImage::Format_RGB32);
        m_leftScale.fill(back);
        m_rightScale.fill(back);
        QPainter l(&m_leftScale), r(&m_rightScale);
        l.setFont(font);
        r.setFont(font);
        auto label = [&](int y, const QString& text) {
            // The labels at both ends stay whole inside the scale.
            const int top = std::clamp(y - th / 2, 0, std::max(0, bh - th));
            l.setPen(m_colors[ocScaleText]);
            r.setPen(m_colors[ocScaleText]);
            l.drawText(QRect(0, top, 28, th), Qt::AlignRight | Qt::AlignVCenter, text);
            r.drawText(QRect(5, top, 27, th), Qt::AlignLeft | Qt::AlignVCenter, text);
        };
        l.setPen(m_colors[ocScaleLine]);
        r.setPen(m_colors[ocScaleLine]);
        for (int k = 0; k <= n; ++k) {
            // Ticks follow the same division rows as the grid, from the bottom (k = 0) to the top.
            const int y = base - k * m_h / n;
            l.drawLine(29, y, 31, y);
            r.drawLine(0, y, 2, y);
        }
        if (m_kind == okSpikes) {
            for (int k = 0; k <= n; ++k)
                label(base - k * m_h / n, Format("%4.2f", static_cast<double>(k) / n));
        } else {
            const int mid = m_area.top() + m_m;
            // Centred kinds are labelled from 0 at the mid row outward, as ±2i/n. With n = 10 they
            // read 0.20, 0.40 and so on up to 1.00 at the edges.
            for (int i = 0; i <= n / 2; ++i) {
                const int d = i * m_h / n;
                const double v = 2.0 * i / n;
                if (i == 0) {
                    label(mid, "0.00");
                    continue;
                }
                label(mid - d, "+" + Format("%4.2f", v).trimmed());
                label(mid + d, "-" + Format("%4.2f", v).trimmed());
            }
        }
    }
    if (m_drawTimeScale) {
        const int b = Bevel().BevelExtend();
        m_timeScale = QImage(m_w + 2 * b, 40, QImage::Format_RGB32);
        m_timeScale.fill(back);
        QPainter p(&m_timeScale);
        p.setFont(font);
        const int d = m_timeDivisions;
        const double t = BlockMs();
        // Every tick is marked; labels skip ticks where the upright texts would touch.
        const int spacing = std::max((m_w - 1) / d, 1);
        // The label interval is the fewest ticks spanning a text height plus 2. Text height 13 and
        // 11-pixel spacing give every second tick.
        const int every = (th + 2 + spacing - 1) / spacing;
        for (int k = 0; k <= d; ++k) {
            const int x = b + (m_w - 1) * k / d;
            p.setPen(m_colors[ocScaleLine]);
            p.drawLine(x, 0, x, 2);
            if (k % every != 0)
                continue;
            const QString text = Format("%4.1f", k * t / d).trimmed();
            const int tw = fm.horizontalAdvance(text);
            p.save();
            // The label is turned upright, with its start 5 pixels below the tick and its end
            // toward the area.
            p.translate(x, 5 + tw);
            p.rotate(-90);
            p.setPen(m_colors[ocScaleText]);
            p.drawText(QRect(0, -th / 2, tw + 2, th), Qt::AlignLeft | Qt::AlignVCenter, text);
            p.restore();
        }
    }
}

void TMMOscope::PaintScales(QPainter& Painter)
{
    const int b = Bevel().BevelExtend();
    const int wd = width(), ht = height();
    if (m_drawAmpScale && m_drawTimeScale) {
        Painter.setFont(ScaleFont());
        Painter.setPen(m_colors[ocScaleText]);
        const QFontMetrics fm(Painter.font());
        // The unit captions are drawn only when both scales are present.
        Painter.drawText(QRect(0, ht - 32 - fm.height() / 2, 16, fm.height()), Qt::AlignRight | Qt::AlignVCenter, "V");
        Painter.drawText(QPoint(wd - 20, ht - 32 + fm.ascent() / 2), "V");
        Painter.drawText(QPoint(wd - 30, ht - 20 + fm.ascent() / 2), "mS");
    }
    QRect inner;
    Bevel().PaintBevel(Painter, DrawingArea().adjusted(-b, -b, b, b), inner, true);
    if (m_drawAmpScale) {
        Painter.drawImage(-3, 0, m_leftScale);
        Painter.drawImage(wd - 29, 0, m_rightScale);
    }
    if (m_drawTimeScale)
        Painter.drawImage(m_area.left() - b, m_area.top() + m_h + b, m_timeScale);
}

void TMMOscope::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    const QRect area = DrawingArea();
    // m_frameOnly is set during RenderControl; TakeFrameCopy is consulted for the update
    // rectangle.
    const bool frameOnly = m_frameOnly || TakeFrameCopy(area, Event->rect());
    // An update reaching beyond the drawing area repaints the surroundings and the whole picture.
    // For a scrolling scope that means restarting it.
    if (!frameOnly && !area.contains(Event->rect())) {
        p.fillRect(rect(), ParentColor());
        // The scale images are drawn over the parent's colour, and then a fresh frame is made.
        PaintScales(p);
        if (m_scroll)
            FullRedraw();
        else
            DrawPass();
    } else if (m_canvasStale && !m_scroll) {
        DrawPass();
    }
    DIBCanvas().DrawTo(p, area.left(), area.top());
    if (!frameOnly && !m_scroll && OnPostPaint)
        OnPostPaint(this);
}

QImage TMMOscope::RenderControl()
{
    QImage img(size(), QImage::Format_RGB32);
    img.fill(ParentColor());
    // The flag makes paintEvent skip redrawing for the duration. Only a stale block picture is
    // redrawn here.
    m_frameOnly = true; // the picture as it stands, without restarting a recorder
    if (m_canvasStale && !m_scroll)
        DrawPass();
    {
        QPainter p(&img);
        p.fillRect(rect(), ParentColor());
        PaintScales(p);
        DIBCanvas().DrawTo(p, m_area.left(), m_area.top());
    }
    m_frameOnly = false;
    return img;
}

// ---- Mouse ----

int TMMOscope::ColumnAt(int X) const { return std::clamp(X - m_area.left(), -1, m_w); }

void TMMOscope::NotifySelecting()
{
    if (OnSelecting)
        OnSelecting(this, m_selStart, m_selEnd);
}

void TMMOscope::mousePressEvent(QMouseEvent* Event)
{
    const QPoint pt = Event->position().toPoint();
    // A left click in the area starts the readout, and clicks are then ignored until it ends.
    if (Event->button() == Qt::LeftButton && m_showInfo && m_enabled && !InfoMode() && DrawingArea().contains(pt)) {
        EnterInfoMode();
        ShowInfoBox(pt);
        return;
    }
    if (Event->button() == Qt::RightButton && m_useSelection && !m_locked && rect().contains(pt)) {
        const int c = ColumnAt(pt.x());
        m_selecting = true;
        // A press within 3 columns of the start drags the start, and one near the end drags the
        // end. A press inside the selection moves it, and any other press starts a new one-column
        // selection, extended from its end.
        if (m_selStart >= 0 && std::abs(c - m_selStart) <= 3) {
            m_dragMode = 1;
        } else if (m_selStart >= 0 && std::abs(c - m_selEnd) <= 3) {
            m_dragMode = 2;
        } else if (m_selStart >= 0 && c > m_selStart && c < m_selEnd) {
            m_dragMode = 3;
            m_dragAnchor = c;
        } else {
            m_dragMode = 2;
            SetSelection(c, c);
        }
        NotifySelecting();
    }
}

void TMMOscope::mouseMoveEvent(QMouseEvent* Event)
{
    QPoint pt = Event->position().toPoint();
    if (InfoMode()) {
        // The pointer stays within the drawing area while the box is shown.
        const QRect area = DrawingArea();
        // The pointer is clamped to the area, so the readout always shows values inside the
        // picture.
        const QPoint inside(std::clamp(pt.x(), area.left(), area.right()), std::clamp(pt.y(), area.top(), area.bottom()));
        if (inside != pt)
            QCursor::setPos(mapToGlobal(inside));
        ShowInfoBox(inside);
        return;
    }
    if (!m_selecting)
        return;
    const int c = ColumnAt(pt.x());
    switch (m_dragMode) {
    case 1:
        SetSelection(c, m_selEnd);
        break;
    case 2:
        SetSelection(m_selStart, c);
        break;
    case 3: {
        const int width = m_selEnd - m_selStart;
        // The moved selection keeps its width and stays between column 0 and the last column.
        const int start = std::clamp(m_selStart + c - m_dragAnchor, 0, m_w - 1 - width);
        m_dragAnchor = c;
        SetSelection(start, start + width);
        break;
    }
    }
    NotifySelecting();
}

void TMMOscope::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && InfoMode()) {
        EndInfoMode();
        return;
    }
    if (Event->button() == Qt::RightButton && m_selecting) {
        m_selecting = false;
        // A click without a drag leaves a one-column selection, which is cleared before
        // OnSelectEnd reports it.
        if (m_selStart >= 0 && m_selStart == m_selEnd)
            SetSelection(-1, -1);
        if (OnSelectEnd)
            OnSelectEnd(this, m_selStart, m_selEnd);
    }
}

void TMMOscope::EndInfoMode()
{
    // (-1, -1) lies outside the drawing area, so the readout is only hidden.
    ShowInfoBox(QPoint(-1, -1));
    LeaveInfoMode();
}

void TMMOscope::ShowInfoBox(QPoint Point)
{
    HideReadout();
    if (DrawingArea().contains(Point)) {
        const int x = Point.x() - m_area.left(), y = Point.y() - m_area.top();
        const QString text = Format("%4.1f ms", TimeAt(Point.x(), Point.y())) + Format(" %4.2f V", AmplitudeAt(Point.x(), Point.y()));
        const QFont font = InfoFont();
        // The readout box is ten 'W' widths wide, at the point's canvas position.
        ShowReadout(x, y, 10 * QFontMetrics(font).horizontalAdvance('W'), text, font);
    }
    // The canvas is copied to the screen after each readout change.
    CopyToScreen();
}
