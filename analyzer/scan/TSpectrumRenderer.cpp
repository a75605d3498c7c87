#include "analyzer/scan/TSpectrumRenderer.h"

#include "analyzer/scan/TScanDisplay.h"
#include "analyzer/scan/TSlotRecord.h"
#include "analysis/MMSpectrum.h"

#include <algorithm>
#include <iterator>
#include <limits>

TSpectrumRenderer::TSpectrumRenderer() : m_spec(std::make_unique<TMMSpectrum>())
{
    m_spec->setObjectName("SpecBackRenderer");
    m_spec->SetNumPeaks(0);
    // Shown without a window, so that a new size takes effect at once and not at the first paint
    // (which would clear the values drawn meanwhile).
    m_spec->setAttribute(Qt::WA_DontShowOnScreen);
    m_spec->show();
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
    To.resize(From.size());
    To.SetLogFreq(From.LogFreq());
    To.SetVerticalScale(From.VerticalScale());
    To.SetFrequencyScale(From.FrequencyScale());
    To.SetKind(From.Kind());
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
    const int oldRate = Display.SampleRate(), oldFFT = Display.FFTLength();
    Display.SetSampleRate(Record.SampleRate);
    Display.SetFFTLength(Record.FFTLength);
    // The label offset of the plain FFT mode belongs to the rate and length it was set for.
    if (Display.FreqOffset == TScanDisplay::FftBarsOffset(oldFFT, oldRate == 44100))
        Display.FreqOffset = TScanDisplay::FftBarsOffset(Display.FFTLength(), Display.SampleRate() == 44100);
    if (Record.Recorded) {
        Display.SetLogAmp(Record.LogAmp);
        Display.SetDecayMode(static_cast<TMMDecayMode>(Record.DecayMode));
    }
}

void TSpectrumRenderer::LoadValues(const std::vector<int64_t>& Values)
{
    int32_t* v = m_spec->Values();
    const int n = m_spec->FFTLength() / 2;
    for (int k = 0; k < n; ++k) {
        const int64_t x = k < static_cast<int>(Values.size()) ? Values[k] : 0;
        v[k] = static_cast<int32_t>(std::clamp<int64_t>(x, 0, std::numeric_limits<int32_t>::max()));
    }
}

void TSpectrumRenderer::SetLineColor(const QColor& Color)
{
    m_spec->SetKind(skLines);
    for (TMMSpectrumColor c : {scBar1, scBar2, scBar3})
        m_spec->SetColors(c, Color);
}

QImage TSpectrumRenderer::CurveBackground(const TMMSpectrum& Look, const std::vector<int64_t>& Values, const QColor& Color)
{
    CopyLook(Look, *m_spec);
    SetLineColor(Color);
    m_spec->SetUseBackGroundDIB(false);
    LoadValues(Values);
    m_spec->DrawFrame(true);
    return m_spec->DIBCanvas().Image().copy();
}

QImage TSpectrumRenderer::ComparePicture(const TMMSpectrum& Look, const TSlotCurve& A, const QColor& ColorA,
                                         const TSlotCurve& B, const QColor& ColorB)
{
    // The scales keep the display's own text colour: they are drawn on the same light face.
    CopyLook(Look, *m_spec);
    ApplyRecord(A.Record, *m_spec);
    m_spec->SetUseBackGroundDIB(false);
    m_spec->SetDrawGrid(false);
    SetLineColor(ColorA);
    LoadValues(A.Values);
    m_spec->DrawFrame(true);
    m_spec->SetBackGroundDIB(m_spec->DIBCanvas().Image());
    m_spec->SetUseBackGroundDIB(true);

    m_spec->SetDrawGrid(Look.DrawGrid());
    m_spec->SetDisplayPeak(true);
    SetLineColor(ColorB);
    LoadValues(B.Values);
    m_spec->DrawFrame(true);
    QImage picture = m_spec->RenderControl();

    m_spec->SetDrawGrid(false);
    m_spec->SetDisplayPeak(false);
    m_spec->SetUseBackGroundDIB(false);
    m_spec->SetBackGroundDIB(QImage());
    return picture;
}
