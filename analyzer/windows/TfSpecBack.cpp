/*
 * Keeps an off-screen spectrum display that copies the main display's settings and renders saved
 * peak data or supplied curves into images. ShowAsBackground and ShowAsPlainBackground load a file
 * and install the image as the main display's background. RenderPair draws two files over each
 * other and saves the result as a BMP, and RenderCurrent loads a file with the main display's
 * current look. These operations start with SetUpFrom, whose mode decides which of the main
 * display's kind, scales, peaks and colours are copied. The file loaders remember the name in
 * shared state for RefreshBackground.
 */
#include "analyzer/windows/TfSpecBack.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/exports/TSavFile.h"
#include "analyzer/main/TAnalyzerContext.h"

#include <QApplication>
#include <QDir>

#include <algorithm>
#include <iterator>

namespace {

// Holds 33 ascending values, 20 to 24000, copied into the display's scale labels at construction.
// SetUpFrom later replaces them with the main display's labels.
const int StandardLabels[33] = {20,   25,   31,   40,   50,   63,   80,    100,   125,   160,   200,
                                250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};
const QColor Cream(0xFF, 0xFB, 0xF0);
const QColor Teal(0x00, 0x80, 0x80);

// An hourglass for the length of an operation, given back however it ends.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The background bar colours start as two teal bars and a red third. The fixed stereo, 44100 and
// 4096 settings hold only until SetUpFrom copies the main display's.
TfSpecBack::TfSpecBack(TAnalyzerContext& Context, QWidget* Parent)
    : QWidget(Parent, Qt::Window), m_ctx(Context), m_backColors{Teal, Teal, Qt::red}
{
    setObjectName("fSpecBack");
    setWindowTitle("Background");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    SpeckBack = new TMMSpectrum(this);
    SpeckBack->setObjectName("SpeckBack");
    SpeckBack->SetMode(mStereo);
    SpeckBack->SetBitLength(b16Bit);
    SpeckBack->SetSampleRate(44100);
    SpeckBack->SetFFTLength(4096);
    SpeckBack->SetLogFreq(true);
    SpeckBack->SetLogAmp(true);
    SpeckBack->SetNumPeaks(0);
    SpeckBack->SetDrawInactive(false);
    SpeckBack->SetColor(Qt::black);
    SetBarColors(m_backColors[0], m_backColors[1], m_backColors[2]);

    // The main display's size, so the picture stretches onto it without distortion.
    TMMSpectrum* main = m_ctx.Displays.MMSpectrum1;
    // Used while the main display is 8 pixels or smaller in either direction, which includes
    // before it has been laid out.
    QSize size(782, 543);
    if (main && main->width() > 8 && main->height() > 8)
        size = main->size();
    resize(size);
    SpeckBack->setGeometry(rect());
    SpeckBack->SetEnabled(true);
    if (main) {
        SpeckBack->SetPoint1(main->Point1());
        SpeckBack->SetPoint2(main->Point2());
    }
    SpeckBack->UseScaleLabels = true;
    std::copy(std::begin(StandardLabels), std::end(StandardLabels), SpeckBack->ScaleLabels);
    // Shown, but never on the screen: a hidden widget would get its size changes only when it
    // is painted, and a display's size change clears the values it was just given.
    setAttribute(Qt::WA_DontShowOnScreen);
    show();
}

void TfSpecBack::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    // Keeps the display filling the whole window, so a rendered picture has the window's size.
    SpeckBack->setGeometry(rect());
}

void TfSpecBack::SetBackgroundBarColor(int Index, const QColor& Value)
{
    // Out-of-range indices are ignored. The colour is applied at the next SetUpFrom(suBackground),
    // not immediately.
    if (Index < 0 || Index > 2)
        return;
    m_backColors[Index] = Value;
}

bool TfSpecBack::BackgroundBars() const
{
    // A missing value falls back to m_barsByDefault, and any non-zero value means bars.
    return RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Lines/Bars", m_barsByDefault ? 1 : 0) != 0;
}

void TfSpecBack::SetBarColors(const QColor& C1, const QColor& C2, const QColor& C3)
{
    const QColor c[3] = {C1, C2, C3};
    // Each colour is applied to both the active and the inactive form of its bar. This relies on
    // the three bar and three inactive colours being consecutive in the enum.
    for (int i = 0; i < 3; ++i) {
        SpeckBack->SetColors(static_cast<TMMSpectrumColor>(scBar1 + i), c[i]);
        SpeckBack->SetColors(static_cast<TMMSpectrumColor>(scInactive1 + i), c[i]);
    }
}

void TfSpecBack::SetScales(bool On)
{
    TMMSpectrum* main = m_ctx.Displays.MMSpectrum1;
    // Each scale is drawn only when On is true and the main display draws that scale too.
    SpeckBack->SetDrawGrid(On && main->DrawGrid());
    SpeckBack->SetDrawAmpScale(On && main->DrawAmpScale());
    SpeckBack->SetDrawFreqScale(On && main->DrawFreqScale());
}

// Mode summary: suBackground uses the stored bars-or-lines choice and this window's bar colours.
// suCurrent copies kind, peak count, scales and the main bar colours. suPlain uses lines and the
// main bar colours, with no scales, peak display or scale colours. The two pair modes use lines
// and leave bar colours to the caller; the first hides peaks and scales, while the second keeps
// the main peak setting and draws scales.
void TfSpecBack::SetUpFrom(TSetUp Mode)
{
    TMMSpectrum* main = m_ctx.Displays.MMSpectrum1;
    TMMSpectrum* s = SpeckBack;
    // The main display gets its size only when the main window is laid out, after this window is
    // built: a picture of the display's own size stretches onto it undistorted.
    if (main->width() > 8 && main->height() > 8 && main->size() != size())
        resize(main->size());
    switch (Mode) {
    case suBackground: s->SetKind(BackgroundBars() ? skBars : skLines); break;
    case suCurrent: s->SetKind(main->Kind()); break;
    default: s->SetKind(skLines); break;
    }
    s->SetLogAmp(main->LogAmp());
    s->SetFFTLength(main->FFTLength());
    s->SetLogFreq(main->LogFreq());
    s->SetSpotSpace(main->SpotSpace());
    s->SetGain(main->Gain());
    s->SetDecayMode(main->DecayMode());
    s->SetWindow(main->Window());
    if (Mode != suPlain) {
        s->SetVerticalScale(main->VerticalScale());
        s->SetFrequencyScale(main->FrequencyScale());
    }
    s->SetSampleRate(main->SampleRate());
    s->UsePeakFreq = main->UsePeakFreq;
    s->UseScaleLabels = main->UseScaleLabels;
    std::copy(std::begin(main->ScaleLabels), std::end(main->ScaleLabels), s->ScaleLabels);
    s->PeakFreq = main->PeakFreq;
    s->SetDisplayPeak(Mode == suPlain || Mode == suPairFirst ? false : main->DisplayPeak());
    if (Mode == suCurrent)
        s->SetNumPeaks(main->NumPeaks());
    if (Mode != suPlain) {
        s->SetColors(scScaleLine, main->Colors(scScaleLine));
        s->SetColors(scGrid, main->Colors(scGrid));
        // The scale text takes the main display's colour only for a background; the other
        // non-plain modes get cream.
        s->SetColors(scScaleText, Mode == suBackground ? main->Colors(scScaleText) : Cream);
    }
    // A background picture is stretched onto the live display's drawing area: it carries no
    // scales of its own, or they would not line up with the live ones.
    SetScales(Mode == suPairSecond || Mode == suCurrent);
    switch (Mode) {
    case suBackground: SetBarColors(m_backColors[0], m_backColors[1], m_backColors[2]); break;
    case suPlain:
    case suCurrent: SetBarColors(main->Colors(scBar1), main->Colors(scBar2), main->Colors(scBar3)); break;
    default: break; // the pair's colours are set by the caller
    }
}

// The renderer starts from nothing for each picture: a short or missing file must not show the
// rest of the previous picture.
void TfSpecBack::LoadFile(const QString& FileName)
{
    std::fill(SpeckBack->Values(), SpeckBack->Values() + TMMSpectrum::MaxBins, 0);
    // A failed load is reported to the user, and any values read before the failure stay in place.
    const TSavFile::TResult r = TSavFile::Load(*SpeckBack, FileName);
    if (r.Failed())
        ShowUserMessage(m_ctx.MainWindow, r.Message, TMessageKind::Code);
}

void TfSpecBack::LoadCurve(const TCurve& Curve)
{
    int32_t* v = SpeckBack->Values();
    // Clamps the count to 0..MaxBins, so a longer curve is cut and a negative count copies
    // nothing. A null Values leaves all bins at zero.
    std::fill(v, v + TMMSpectrum::MaxBins, 0);
    if (Curve.Values)
        std::copy(Curve.Values, Curve.Values + std::clamp(Curve.Count, 0, int(TMMSpectrum::MaxBins)), v);
    SpeckBack->update();
}

void TfSpecBack::RememberFile(const QString& FileName)
{
    // Also makes the peak-data folder the process's current directory, so relative paths resolve
    // there afterwards.
    QDir::setCurrent(AppFolders::DataFolder(AppFolders::PeakData));
    m_ctx.State.LoadDialog1FileName = FileName;
}

QImage TfSpecBack::Picture()
{
    return SpeckBack->RenderControl();
}

void TfSpecBack::ShowAsBackground(const QString& FileName)
{
    // The order matters: set up, remember, load, render, then install the picture on the main
    // display and switch it on.
    TBusyCursor busy;
    SetUpFrom(suBackground);
    RememberFile(FileName);
    LoadFile(FileName);
    TMMSpectrum* main = m_ctx.Displays.MMSpectrum1;
    main->SetBackGroundDIB(Picture());
    main->SetUseBackGroundDIB(true);
}

void TfSpecBack::RefreshBackground()
{
    // Re-renders the remembered file with the current display settings. With no file remembered it
    // does nothing.
    if (!m_ctx.State.LoadDialog1FileName.isEmpty())
        ShowAsBackground(m_ctx.State.LoadDialog1FileName);
}

void TfSpecBack::ShowAsPlainBackground(const QString& FileName)
{
    TBusyCursor busy;
    TMMSpectrum* main = m_ctx.Displays.MMSpectrum1;
    // Clears both displays' background images first, so neither the off-screen render nor the main
    // display keeps the previous picture.
    SpeckBack->SetUseBackGroundDIB(false);
    SpeckBack->SetBackGroundDIB(QImage());
    main->SetUseBackGroundDIB(false);
    main->SetBackGroundDIB(QImage());
    SetUpFrom(suPlain);
    RememberFile(FileName);
    LoadFile(FileName);
    main->SetBackGroundDIB(Picture());
    main->SetUseBackGroundDIB(true);
}

QImage TfSpecBack::RenderCurves(const TCurve& First, const TCurve* Second, TMMSpectrumKind Kind)
{
    // A single curve is rendered with scales on, and they are switched off again afterwards. The
    // kind is set after SetUpFrom, which would otherwise leave lines.
    if (!Second) {
        SetUpFrom(suPairFirst);
        SpeckBack->SetKind(Kind);
        SetScales(true);
        SetBarColors(First.Color, First.Color, First.Color);
        LoadCurve(First);
        const QImage picture = Picture();
        SetScales(false);
        return picture;
    }
    // With two curves, the first is rendered without scales and peaks and becomes this display's
    // own background image. The second is then drawn over it with scales and the main peak
    // setting. Afterwards the background image, peak display and scales are all turned off for
    // later renders.
    SetUpFrom(suPairFirst);
    SpeckBack->SetKind(Kind);
    SetBarColors(First.Color, First.Color, First.Color);
    LoadCurve(First);
    SpeckBack->SetBackGroundDIB(Picture());
    SpeckBack->SetUseBackGroundDIB(true);
    SetUpFrom(suPairSecond);
    SpeckBack->SetKind(Kind);
    SetBarColors(Second->Color, Second->Color, Second->Color);
    LoadCurve(*Second);
    const QImage picture = Picture();
    SpeckBack->SetUseBackGroundDIB(false);
    SpeckBack->SetBackGroundDIB(QImage());
    SpeckBack->SetDisplayPeak(false);
    SetScales(false);
    return picture;
}

bool TfSpecBack::RenderPair(const QString& FileName1, const QString& FileName2, const QColor& Color1,
                            const QColor& Color2, QString* Error)
{
    TBusyCursor busy;
    // Each file is read into its own zeroed buffer of MaxBins values. A failed read is reported,
    // but rendering goes on with whatever the buffer holds.
    std::vector<int32_t> first(TMMSpectrum::MaxBins, 0), second(TMMSpectrum::MaxBins, 0);
    for (auto [file, values] : {std::pair{&FileName1, &first}, std::pair{&FileName2, &second}}) {
        const TSavFile::TResult r = TSavFile::Read(*file, values->data(), TMMSpectrum::MaxBins);
        if (r.Failed())
            ShowUserMessage(m_ctx.MainWindow, r.Message, TMessageKind::Code);
    }
    const TCurve c1{first.data(), TMMSpectrum::MaxBins, Color1};
    const TCurve c2{second.data(), TMMSpectrum::MaxBins, Color2};
    const QImage picture = RenderCurves(c1, &c2, skLines);
    // Always writes analyzer.bmp in the data root, replacing any earlier one. Only a failed save
    // returns false, and it sets Error when Error is given.
    const QString file = AppFolders::DataRoot() + "/analyzer.bmp";
    if (picture.save(file, "BMP"))
        return true;
    if (Error)
        *Error = QString("Cannot write \"%1\".").arg(QDir::toNativeSeparators(file));
    return false;
}

void TfSpecBack::RenderCurrent(const QString& FileName)
{
    TBusyCursor busy;
    // Sets up the display with the main display's current look and loads the file, but returns no
    // image. Its own background image is switched off and cleared, so a later Picture shows this
    // data alone.
    SetUpFrom(suCurrent);
    RememberFile(FileName);
    LoadFile(FileName);
    SpeckBack->SetUseBackGroundDIB(false);
    SpeckBack->SetBackGroundDIB(QImage());
}
