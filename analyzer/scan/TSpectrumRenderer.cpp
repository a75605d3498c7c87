/*
 * Renders stored slot curves into images using a hidden TMMSpectrum of its own. The main display's
 * analysis and look are copied onto it, and a slot record may switch its rate, FFT length and
 * units. Values are then loaded into its bins and a frame is drawn. ComparePicture draws two
 * frames, the first becoming the background of the second.
 */
#include "analyzer/scan/TSpectrumRenderer.h"

#include "analyzer/scan/TScanDisplay.h"
#include "analyzer/scan/TSlotRecord.h"
#include "analysis/MMSpectrum.h"

#include <algorithm>
#include <iterator>
#include <limits>

TSpectrumRenderer::TSpectrumRenderer() : m_spectrum(std::make_unique<TMMSpectrum>())
{
    m_spectrum->setObjectName("SpecBackRenderer");
    m_spectrum->SetNumPeaks(0);
    // Shown without a window, so that a new size takes effect at once and not at the first paint
    // (which would clear the values drawn meanwhile).
    m_spectrum->setAttribute(Qt::WA_DontShowOnScreen);
    m_spectrum->show();
}

TSpectrumRenderer::~TSpectrumRenderer() = default;

void TSpectrumRenderer::CopyAnalysis(const TMMSpectrum& From, TMMSpectrum& To)
{
    To.SetFFTLength(From.FFTLength());
    To.SetWindow(From.Window());
    To.SetSampleRate(From.SampleRate());
    To.SetBitLength(From.BitLength());
    To.SetMode(From.Mode());
    To.SetChannel(From.Channel());
    To.SetLogAmp(From.LogAmp());
    To.SetRefFreq(From.RefFreq());
    To.SetGain(From.Gain());
    To.SetDecayMode(From.DecayMode());
    To.SetDecay(From.Decay());
}

void TSpectrumRenderer::CopyLook(const TMMSpectrum& From, TMMSpectrum& To)
{
    CopyAnalysis(From, To);
    // The size is copied so the image matches the display it is laid behind.
    To.resize(From.size());
    To.SetLogFreq(From.LogFreq());
    To.SetVerticalScale(From.VerticalScale());
    To.SetFrequencyScale(From.FrequencyScale());
    To.SetKind(From.Kind());
    // Walks every colour role from scBar1 to scFace by number, relying on those enumerators being
    // consecutive.
    for (int c = scBar1; c <= scFace; ++c)
        To.SetColors(static_cast<TMMSpectrumColor>(c), From.Colors(static_cast<TMMSpectrumColor>(c)));
    To.SetColor(From.Color());
    To.SetSpotHeight(From.SpotHeight());
    To.SetSpotSpace(From.SpotSpace());
    To.SetSpace(From.Space());
    To.SetDrawFreqScale(From.DrawFreqScale());
    To.SetDrawAmpScale(From.DrawAmpScale());
    To.SetDrawGrid(From.DrawGrid());
    To.SetDisplayPeak(From.DisplayPeak());
    To.UseScaleLabels = From.UseScaleLabels;
    std::copy(std::begin(From.ScaleLabels), std::end(From.ScaleLabels), std::begin(To.ScaleLabels));
    To.FreqOffset = From.FreqOffset;
}

void TSpectrumRenderer::ApplyRecord(const TSlotRecord& Record, TMMSpectrum& Display)
{
    // The old rate and length are kept so the check below can tell whether FftBarsMode set
    // FreqOffset for them. For example, 9.5 at 2048 points and 44100 Hz becomes 3.9 for a
    // 4096-point record at 48000 Hz. Any other offset is left alone.
    const int oldRate = Display.SampleRate(), oldFFT = Display.FFTLength();
    Display.SetSampleRate(Record.SampleRate);
    Display.SetFFTLength(Record.FFTLength);
    // The label offset of the plain FFT mode belongs to the rate and length it was set for.
    if (Display.FreqOffset == TScanDisplay::FftBarsOffset(oldFFT, oldRate == 44100))
        Display.FreqOffset = TScanDisplay::FftBarsOffset(Display.FFTLength(), Display.SampleRate() == 44100);
    // An unrecorded slot keeps Display's amplitude scale and decay mode, while its rate and length
    // still come from the record's defaults or inferred line count.
    if (Record.Recorded) {
        Display.SetLogAmp(Record.LogAmp);
        Display.SetDecayMode(static_cast<TMMDecayMode>(Record.DecayMode));
    }
}

void TSpectrumRenderer::LoadValues(const std::vector<int64_t>& Values)
{
    int32_t* v = m_spectrum->Values();
    const int n = m_spectrum->FFTLength() / 2;
    // Fills exactly FFTLength/2 bins: missing values become 0 and extra ones are ignored. Negative
    // values clamp to 0, and values above the int32 range clamp to its maximum.
    for (int k = 0; k < n; ++k) {
        const int64_t x = k < static_cast<int>(Values.size()) ? Values[k] : 0;
        v[k] = static_cast<int32_t>(std::clamp<int64_t>(x, 0, std::numeric_limits<int32_t>::max()));
    }
}

void TSpectrumRenderer::SetLineColor(const QColor& Color)
{
    m_spectrum->SetKind(skLines);
    for (TMMSpectrumColor c : {scBar1, scBar2, scBar3})
        m_spectrum->SetColors(c, Color);
}

QImage TSpectrumRenderer::CurveBackground(const TMMSpectrum& Look, const std::vector<int64_t>& Values, const QColor& Color)
{
    CopyLook(Look, *m_spectrum);
    SetLineColor(Color);
    // The curve is drawn on the bare face, not over an earlier background picture.
    m_spectrum->SetUseBackGroundDIB(false);
    LoadValues(Values);
    m_spectrum->DrawFrame(true);
    // copy() detaches the result from the canvas, which the next draw overwrites.
    return m_spectrum->DIBCanvas().Image().copy();
}

QImage TSpectrumRenderer::ComparePicture(const TMMSpectrum& Look, const TSlotCurve& A, const QColor& ColorA,
                                         const TSlotCurve& B, const QColor& ColorB)
{
    // The scales keep the display's own text colour: they are drawn on the same light face.
    CopyLook(Look, *m_spectrum);
    // Both curves are drawn on A's axis; B's record is never applied.
    ApplyRecord(A.Record, *m_spectrum);
    m_spectrum->SetUseBackGroundDIB(false);
    m_spectrum->SetDrawGrid(false);
    SetLineColor(ColorA);
    LoadValues(A.Values);
    m_spectrum->DrawFrame(true);
    // The first frame, A alone without a grid, becomes the background over which the second frame
    // draws B, the grid and the peaks.
    m_spectrum->SetBackGroundDIB(m_spectrum->DIBCanvas().Image());
    m_spectrum->SetUseBackGroundDIB(true);

    m_spectrum->SetDrawGrid(Look.DrawGrid());
    m_spectrum->SetDisplayPeak(true);
    SetLineColor(ColorB);
    LoadValues(B.Values);
    m_spectrum->DrawFrame(true);
    // RenderControl gives the whole control with its scales, not only the canvas.
    QImage picture = m_spectrum->RenderControl();

    // Releasing the background picture and resetting the flags keeps A's image from being held or
    // drawn behind a later frame.
    m_spectrum->SetDrawGrid(false);
    m_spectrum->SetDisplayPeak(false);
    m_spectrum->SetUseBackGroundDIB(false);
    m_spectrum->SetBackGroundDIB(QImage());
    return picture;
}
