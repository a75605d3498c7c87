/*
 * Builds the analyzer set-up panel: five sub-panels with spinners, LED captions, check boxes, zoom
 * range edits and two radio groups. Each control's handler pushes its value to the spectrum
 * display and, where relevant, to the level meters. Menu items for display kind and FFT window
 * reach the same setters, and the menu marks follow the spinners. rg_octaveClick is the centre: it
 * resets the display, then sets FFT lengths and band tables for the chosen mode. A trigger
 * listener computes the band levels whenever a band mode is active. DeclareSettings registers the
 * controls and ordered load steps so that a loaded mode does not overwrite loaded values.
 */
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "analyzer/scan/TScanDisplay.h"
#include "devices/MMWaveIn.h"
#include "framework/MMConnector.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <iterator>

namespace {

// Caption texts indexed by the spinners' values. The counts passed to SetText (6, 3, 7, 4) must
// match these arrays.
const char* const KindTexts[] = {"DOTS", "LINES", "V LINES", "BARS", "PEAKS", "SRCOLL"};
const char* const ChannelTexts[] = {"STEREO", "LEFT", "RIGHT"};
const char* const WindowTexts[] = {"RECTANGU.", "HAMMING", "HANNING", "BLACKMAN", "GAUSSIAN", "WELCH", "PARZEN"};
const char* const DecayTexts[] = {"NONE", "STEP UP", "EXPONENT", "UNIFORM"};

// Menu handler names in the same order as KindTexts and WindowTexts, so index i binds the item for
// kind or window i.
const char* const KindHandlers[] = {"Dots1Click", "Lines1Click", "VerticalLines1Click", "Bars1Click", "Peaks1Click", "Sroll1Click"};
const char* const WindowHandlers[] = {"Rectangular1Click", "Hamming1Click", "Hanning1Click", "Backman1Click",
                                      "Gausian1Click",     "Welch1Click",   "Parzen1Click"};

struct ZoomRange {
    int startMin, start, end;
};
// For each of the four zoom ranges: the lowest start the edit accepts, the start and the end.
// Example: range 3 (index 2) is 900 to 1100.
const ZoomRange ZoomStarts[4] = {{20, 20, 500}, {20, 500, 1500}, {20, 900, 1100}, {1, 10, 24000}};

QLabel* Caption(QWidget* Parent, const QString& Text, int Left, int Top, int Width = 150)
{
    auto* l = new QLabel(Text, Parent);
    l->setGeometry(Left, Top, Width, 14);
    return l;
}

QCheckBox* Check(QWidget* Parent, const char* Name, const QString& Text, int Left, int Top, bool Checked, int Width = 110)
{
    auto* c = new QCheckBox(Text, Parent);
    c->setObjectName(Name);
    c->setGeometry(Left, Top, Width, 18);
    c->setChecked(Checked);
    c->setFocusPolicy(Qt::TabFocus);
    return c;
}

// Caption at Top, LED text 16 below, spinner at its right. Start must index Texts, because it
// gives the LED's first text.
TMMSpinButton* SpinWithLed(QWidget* Parent, const char* Name, const char* LedName, TLEDLabel*& Led, const QString& Heading,
                           int Top, int Max, int Start, const char* const* Texts)
{
    Caption(Parent, Heading, 8, Top);
    Led = new TLEDLabel(Parent, LedName, QString::fromLatin1(Texts[Start]));
    Led->setGeometry(8, Top + 16, 150, 24);
    auto* b = new TMMSpinButton(Parent, Name, 0, Max, Start);
    b->setGeometry(160, Top + 15, 17, 26);
    return b;
}

// Out-of-range items leave the LED text unchanged.
void SetText(TLEDLabel* Led, const char* const* Texts, int Count, int Item)
{
    if (Item >= 0 && Item < Count)
        Led->setText(QString::fromLatin1(Texts[Item]));
}

} // namespace

TPanAnalyzer::TPanAnalyzer(TAnalyzerContext& Context, QWidget* LowerArea, const TPanAnalyzerLinks& Links)
    : TFeaturePanel(Context, LowerArea, "pan_analyzer"), m_links(Links), m_bands(Context.Bands)
{
    // The sub-panels must exist before the Build steps fill them. The buttons connected below are
    // created in BuildPanAna3.
    PanAna1 = MakeSubPanel(Context, this, "PanAna1", 4, 22, 186, 180);
    PAnAna2 = MakeSubPanel(Context, this, "PAnAna2", 194, 22, 246, 180);
    PanAna3 = MakeSubPanel(Context, this, "PanAna3", 444, 22, 176, 180);
    pan_zoom = MakeSubPanel(Context, this, "pan_zoom", 624, 22, 196, 180);
    pan_octave = MakeSubPanel(Context, this, "pan_octave", 824, 22, 162, 180);
    BuildPanAna1();
    BuildPAnAna2();
    BuildPanAna3();
    BuildZoom();
    BuildOctave();

    connect(btn_freeze, &QPushButton::clicked, this, [this] { m_links.Snapshots.Freeze(); });
    connect(btn_restart, &QPushButton::clicked, this, [this] { m_links.Snapshots.Restart(); });
    connect(btn_jpg, &QPushButton::clicked, this, [this] { m_links.Snapshots.ScreenShot(); });
    // Priority 2 on the first connector. Only band modes have 31 or more bands (32 to 256);
    // FftMode sets 0, which stops the computation.
    Context.Triggers.Listen(tsConnector1, 2, [this] {
        if (m_bands.BandCount >= 31)
            ComputeBandLevels();
    });
    // BindMenu reads the spinners for the menu marks, so it comes after BuildPanAna1.
    BindMenu();
    DeclareSettings();
}

void TPanAnalyzer::SelectDisplayMode(int Item)
{
    // A key always applies its mode, also the one already selected.
    rg_octave->SelectQuietly(std::clamp(Item, 0, 6));
    rg_octaveClick();
}

int TPanAnalyzer::SpectrumKind() const
{
    return MMSpinButton1->Value();
}

int TPanAnalyzer::DisplayModeItem() const
{
    return rg_octave->ItemIndex();
}

TMMSpectrum* TPanAnalyzer::Spectrum() const
{
    return m_ctx.Displays.MMSpectrum1;
}

// --- building ---

void TPanAnalyzer::BuildPanAna1()
{
    QWidget* p = PanAna1;
    // Display Mode starts at item 3, matching its LED text.
    MMSpinButton1 = SpinWithLed(p, "MMSpinButton1", "LedLab1", LedLab1, "Display Mode", 2, 5, 3, KindTexts);
    MMSpinButton2 = SpinWithLed(p, "MMSpinButton2", "LedLab", LedLab, "Analyzer Mode", 46, 2, 0, ChannelTexts);
    MMSpinButton3 = SpinWithLed(p, "MMSpinButton3", "LedLab2", LedLab2, "Analyzer Window", 90, 6,
                                TScanDisplay::DefaultWindow, WindowTexts);
    MMSpinButton4 = SpinWithLed(p, "MMSpinButton4", "LABDecay", LABDecay, "Decay Mode", 134, 3,
                                TScanDisplay::DefaultDecayMode, DecayTexts);
    MMSpinButton1->OnChange = [this](TMMSpinButton*) { MMSpinButton1Change(); };
    MMSpinButton2->OnChange = [this](TMMSpinButton*) { MMSpinButton2Change(); };
    MMSpinButton3->OnChange = [this](TMMSpinButton*) { MMSpinButton3Change(); };
    MMSpinButton4->OnChange = [this](TMMSpinButton*) { MMSpinButton4Change(); };
}

void TPanAnalyzer::BuildPAnAna2()
{
    QWidget* p = PAnAna2;
    Caption(p, "Spectrum Decay (speed)", 8, 2, 120);
    spin_DecayA = new TMMLEDSpin(p, "spin_DecayA", 4, 16, 7);
    spin_DecayA->setGeometry(8, 18, 60, 22);
    Caption(p, "Delay   Peak   Speed", 140, 2, 104);
    MMLEDSpin3 = new TMMLEDSpin(p, "MMLEDSpin3", 0, 99, 20);
    MMLEDSpin3->setGeometry(140, 18, 50, 22);
    MMLEDSpin19 = new TMMLEDSpin(p, "MMLEDSpin19", 0, 50, 1);
    MMLEDSpin19->setGeometry(194, 18, 48, 22);
    Caption(p, "Nunbers of Peaks", 8, 48, 110);
    sp_peaks = new TMMLEDSpin(p, "sp_peaks", 0, 5, 1);
    sp_peaks->setGeometry(8, 64, 60, 22);
    auto* log = new QLabel("Logarithmic", p);
    log->setGeometry(140, 48, 100, 14);
    CheckBox3 = Check(p, "CheckBox3", "Log Frequency", 140, 64, true, 104);
    CheckBox4 = Check(p, "CheckBox4", "Log Amplitude", 140, 84, true, 104);
    CheckBox1 = Check(p, "CheckBox1", "Draw Amp Scale ", 8, 112, true);
    CheckBox2 = Check(p, "CheckBox2", "Draw Freq Scale ", 8, 134, true);
    ckbLeavePeak = Check(p, "ckbLeavePeak", "Peak hold", 8, 156, false);

    spin_DecayA->OnChange = [this](TMMLEDSpin*) { spin_DecayAChange(); };
    MMLEDSpin3->OnChange = [this](TMMLEDSpin*) { MMLEDSpin3Change(); };
    MMLEDSpin19->OnChange = [this](TMMLEDSpin*) { MMLEDSpin19Change(); };
    sp_peaks->OnChange = [this](TMMLEDSpin*) { sp_peaksChange(); };
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { CheckBox3Click(); });
    connect(CheckBox4, &QCheckBox::toggled, this, [this] { CheckBox4Click(); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { CheckBox2Click(); });
    connect(ckbLeavePeak, &QCheckBox::toggled, this, [this] { ckbLeavePeakClick(); });
}

void TPanAnalyzer::BuildPanAna3()
{
    QWidget* p = PanAna3;
    Caption(p, "Level  Scaling", 8, 2);
    MMLEDSpin2 = new TMMLEDSpin(p, "MMLEDSpin2", -99, -9, -53);
    MMLEDSpin2->setGeometry(8, 18, 70, 22);
    MMLEDSpin2->setToolTip("Only in the Digital PPM");
    CheckBox5 = Check(p, "CheckBox5", "Display Peak", 8, 50, true);
    CheckBox6 = Check(p, "CheckBox6", "Display Grid", 8, 72, true);
    Caption(p, "Freeze or create jpg", 8, 104);
    auto button = [p](const char* name, const char* text, int left, int top) {
        auto* b = new QPushButton(QString::fromLatin1(text), p);
        b->setObjectName(name);
        b->setGeometry(left, top, 78, 25);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    btn_freeze = button("btn_freeze", "Freeze", 8, 120);
    btn_restart = button("btn_restart", "Restart", 90, 120);
    btn_jpg = button("btn_jpg", "jpg", 8, 149);

    MMLEDSpin2->OnChange = [this](TMMLEDSpin*) { MMLEDSpin2Change(); };
    connect(CheckBox5, &QCheckBox::toggled, this, [this] { CheckBox5Click(); });
    connect(CheckBox6, &QCheckBox::toggled, this, [this] { CheckBox6Click(); });
}

void TPanAnalyzer::BuildZoom()
{
    QWidget* p = pan_zoom;
    Caption(p, "Zoom Frequencies", 6, 2, 120);
    rg_zoom = new TRadioGroup(p, "rg_zoom", QString(), {"1", "2", "3", "4"});
    rg_zoom->setGeometry(4, 22, 40, 156);
    // Starts on the fourth zoom range, with no click handling.
    rg_zoom->SelectQuietly(3);
    rg_zoom->OnClick = [this](TRadioGroup*) { rg_zoomClick(); };
    Caption(p, " Start Freq", 48, 20, 66);
    for (int i = 0; i < 4; ++i) {
        const int top = 20 + i * 39;
        Caption(p, QString(" End Freq%1").arg(i + 1), 120, top, 72);
        auto edit = [p](const QString& name, int min, int max, int value, int left, int top) {
            auto* e = new QSpinBox(p);
            e->setObjectName(name);
            e->setRange(min, max);
            e->setValue(value);
            e->setGeometry(left, top, 68, 20);
            e->setButtonSymbols(QAbstractSpinBox::NoButtons);
            e->setAlignment(Qt::AlignRight);
            return e;
        };
        // Start edits range from their own minimum to 20000, end edits from 100 to 24000. There
        // are no buttons, so values are typed.
        ne_start[i] = edit(QString("ne_start%1").arg(i + 1), ZoomStarts[i].startMin, 20000, ZoomStarts[i].start, 48, top + 15);
        ne_end[i] = edit(QString("ne_end%1").arg(i + 1), 100, 24000, ZoomStarts[i].end, 120, top + 15);
    }
}

void TPanAnalyzer::BuildOctave()
{
    QWidget* p = pan_octave;
    rg_octave = new TRadioGroup(p, "rg_octave", " Spectrum Displaying ",
                                {"1/3 Octave", "1/6 Octave", "1/12 Octave", "1/24 Octave", "FFT> 2048 Bars", "FFT> 4096 Bars",
                                 "Zoom Frequencies"});
    rg_octave->setGeometry(2, 0, 158, 122);
    // Item 4 is preselected quietly; nothing is applied until a click or a load.
    rg_octave->SelectQuietly(4);
    rg_octave->OnClick = [this](TRadioGroup*) { rg_octaveClick(); };
    rg_filter = new TRadioGroup(p, "rg_filter", " Weighting filters   ", {"off", "dBA", "dBB", "dBC"}, 2);
    rg_filter->setGeometry(2, 124, 158, 54);
    rg_filter->setToolTip("dB (A) / dB (B) / dB (C)");
    rg_filter->SelectQuietly(0);
}

void TPanAnalyzer::BindMenu()
{
    // The items of each menu are marked like radio items: the current kind and window.
    auto* kinds = new QActionGroup(this);
    auto* windows = new QActionGroup(this);
    for (int i = 0; i < 6; ++i) {
        m_ctx.Menu.Bind(KindHandlers[i], [this, i] { SelectKind(i); });
        kinds->addAction(m_ctx.Menu.Action(KindHandlers[i]))->setCheckable(true);
    }
    for (int i = 0; i < 7; ++i) {
        m_ctx.Menu.Bind(WindowHandlers[i], [this, i] { SelectWindow(i); });
        windows->addAction(m_ctx.Menu.Action(WindowHandlers[i]))->setCheckable(true);
    }
    ShowMenuMarks();
}

void TPanAnalyzer::ShowMenuMarks()
{
    // Values are clamped to the array bounds before indexing the handler names.
    if (QAction* a = m_ctx.Menu.Action(KindHandlers[std::clamp(MMSpinButton1->Value(), 0, 5)]))
        a->setChecked(true);
    if (QAction* a = m_ctx.Menu.Action(WindowHandlers[std::clamp(MMSpinButton3->Value(), 0, 6)]))
        a->setChecked(true);
}

void TPanAnalyzer::DeclareSettings()
{
    TSettingsRegistry& r = m_ctx.Settings;
    for (TMMLEDSpin* s : {MMLEDSpin3, sp_peaks, MMLEDSpin19, spin_DecayA, MMLEDSpin2})
        r.AddIndexed(s);
    for (TMMSpinButton* b : {MMSpinButton1, MMSpinButton2, MMSpinButton3, MMSpinButton4})
        r.AddIndexed(b);
    for (QCheckBox* c : {CheckBox3, CheckBox4, CheckBox1, CheckBox2, ckbLeavePeak, CheckBox5, CheckBox6})
        r.AddIndexed(c);

    // Wraps an int getter and setter into the registry's QVariant form. The pair {stage, n} orders
    // loading within a stage: the load actions at 0 and 99 rely on the display-mode values at 1 to
    // 3.
    auto value = [&r](int seq, TSettingOrder load, const QString& name, std::function<int()> get, std::function<void(int)> set) {
        r.AddRegistryValue(TRegistryValue{{ssRegistry, seq}, load, name, [get] { return QVariant(get()); },
                                          [set](const QVariant& v) { set(v.toInt()); }});
    };
    value(rsDela, {lsPeakDelay, 1}, "dela", [this] { return MMLEDSpin3->Value(); }, [this](int v) { MMLEDSpin3->SetValue(v); });
    value(rsRgFilter1, {lsDisplayModes, 1}, "rg_filter1", [this] { return rg_zoom->ItemIndex(); },
          [this](int v) { rg_zoom->SetItemIndex(v); });
    // The saved value is clamped to items 0 to 6 before it is selected.
    value(rsRgOvtave, {lsDisplayModes, 2}, "rg_ovtave", [this] { return rg_octave->ItemIndex(); },
          [this](int v) {
              // Loading applies the mode even when it is the one selected: its offset, axes and
              // lengths are set by the mode, not kept by the group.
              rg_octave->SelectQuietly(std::clamp(v, 0, 6));
              rg_octaveClick();
          });
    value(rsRgFilter, {lsDisplayModes, 3}, "rg_filter", [this] { return rg_filter->ItemIndex(); },
          [this](int v) { rg_filter->SetItemIndex(v); });
    for (int i = 0; i < 4; ++i) {
        // Start and stop of range i take order 2i+1 and 2i+2. Example: i=2 loads start at 5 and
        // stop at 6. The values are saved as ne_startN and ne_stopN.
        value(rsNeStart1 + 2 * i, {lsZoomRanges, 2 * i + 1}, QString("ne_start%1").arg(i + 1), [this, i] { return ne_start[i]->value(); },
              [this, i](int v) { ne_start[i]->setValue(v); });
        value(rsNeStop1 + 2 * i, {lsZoomRanges, 2 * i + 2}, QString("ne_stop%1").arg(i + 1), [this, i] { return ne_end[i]->value(); },
              [this, i](int v) { ne_end[i]->setValue(v); });
    }
    // After the spinners load, their values are pushed to the display in one step.
    r.AddLoadAction({{lsAnalyzerSpinners, 1}, [this] { ApplyAnalyzerSpinners(); }});
    // A display mode selected while loading sets its own decays (the display's and the level
    // column's); the decays saved with the mode are what the user chose for it.
    r.AddLoadAction({{lsDisplayModes, 0}, [this] {
                         // Runs before the mode is loaded, because rg_octaveClick overwrites both
                         // decays.
                         m_loadedDecay = spin_DecayA->Value();
                         m_loadedLevelDecay = m_links.LevelSettings.LevelDecay();
                     }});
    // After the mode has run, the decays saved with it win.
    r.AddLoadAction({{lsDisplayModes, 99}, [this] {
                         m_links.LevelSettings.SetLevelDecay(m_loadedLevelDecay);
                         spin_DecayA->SetValue(m_loadedDecay);
                         Spectrum()->SetDecay(spin_DecayA->Value());
                     }});
    // The zoom ranges arrive after the mode: the zoom mode's bands are built once more from them
    // (only the bands: the mode's other settings would overwrite spinners just loaded).
    r.AddLoadAction({{lsZoomRanges, 100}, [this] {
                         // Only the zoom mode (item 6) builds bands from the edits.
                         if (rg_octave->ItemIndex() == 6)
                             BuildZoomBands();
                     }});
}

void TPanAnalyzer::ApplyAnalyzerSpinners()
{
    TMMSpectrum* s = Spectrum();
    // The spinner values are cast straight to the display's kind and window types; the order of
    // the texts must match those types.
    s->SetKind(static_cast<TMMSpectrumKind>(MMSpinButton1->Value()));
    s->SetWindow(static_cast<TMMFFTWindow>(MMSpinButton3->Value()));
    s->SetDecay(spin_DecayA->Value());
    // Bar colours 1 to 3 come from the look settings, one per display colour slot from scBar1 on.
    for (int i = 0; i < 3; ++i)
        s->SetColors(static_cast<TMMSpectrumColor>(scBar1 + i), m_links.Look.BarColor(i + 1));
    // Peak hold means the peaks do not fall.
    s->PeakFall = !ckbLeavePeak->isChecked();
    ShowMenuMarks();
}

// --- handlers ---

void TPanAnalyzer::MMSpinButton1Change()
{
    const int v = MMSpinButton1->Value();
    Spectrum()->SetKind(static_cast<TMMSpectrumKind>(v));
    SetText(LedLab1, KindTexts, 6, v);
    ShowMenuMarks();
}

void TPanAnalyzer::MMSpinButton2Change()
{
    const int v = MMSpinButton2->Value();
    Spectrum()->SetChannel(static_cast<TMMChannel>(v));
    TAnalyzerDisplays& d = m_ctx.Displays;
    // Value 1 (left) disables MMLevel2, value 2 (right) disables MMLevel1, and stereo keeps both.
    if (d.MMLevel1)
        d.MMLevel1->SetEnabled(v != 2);
    if (d.MMLevel2)
        d.MMLevel2->SetEnabled(v != 1);
    SetText(LedLab, ChannelTexts, 3, v);
}

void TPanAnalyzer::MMSpinButton3Change()
{
    const int v = MMSpinButton3->Value();
    Spectrum()->SetWindow(static_cast<TMMFFTWindow>(v));
    SetText(LedLab2, WindowTexts, 7, v);
    ShowMenuMarks();
}

void TPanAnalyzer::MMSpinButton4Change()
{
    const auto mode = static_cast<TMMDecayMode>(MMSpinButton4->Value());
    Spectrum()->SetDecayMode(mode);
    // Decay mode goes to the display and the two main meters only.
    for (TMMLevel* l : {m_ctx.Displays.MMLevel1, m_ctx.Displays.MMLevel2})
        if (l)
            l->SetDecayMode(mode);
    SetText(LABDecay, DecayTexts, 4, MMSpinButton4->Value());
}

void TPanAnalyzer::spin_DecayAChange()
{
    Spectrum()->SetDecay(spin_DecayA->Value());
}

void TPanAnalyzer::MMLEDSpin3Change()
{
    const int v = MMLEDSpin3->Value();
    Spectrum()->SetPeakDelay(v);
    const TAnalyzerDisplays& d = m_ctx.Displays;
    // Peak delay and peak speed reach four meters; the number of peaks in sp_peaksChange reaches
    // six.
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6})
        if (l)
            l->SetPeakDelay(v);
}

void TPanAnalyzer::MMLEDSpin19Change()
{
    const int v = MMLEDSpin19->Value();
    Spectrum()->SetPeakSpeed(v);
    const TAnalyzerDisplays& d = m_ctx.Displays;
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6})
        if (l)
            l->SetPeakSpeed(v);
}

void TPanAnalyzer::sp_peaksChange()
{
    const int v = sp_peaks->Value();
    Spectrum()->SetNumPeaks(v);
    const TAnalyzerDisplays& d = m_ctx.Displays;
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel3, d.MMLevel4, d.MMLevel5, d.MMLevel6})
        if (l)
            l->SetNumPeaks(v);
}

void TPanAnalyzer::CheckBox3Click()
{
    Spectrum()->SetLogFreq(CheckBox3->isChecked());
}

void TPanAnalyzer::CheckBox4Click()
{
    const bool on = CheckBox4->isChecked();
    Spectrum()->SetLogAmp(on);
    const TAnalyzerDisplays& d = m_ctx.Displays;
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2})
        if (l)
            l->SetLogAmp(on);
    if (d.MMLevelScale1)
        d.MMLevelScale1->SetLogAmp(on);
}

void TPanAnalyzer::CheckBox1Click()
{
    Spectrum()->SetDrawAmpScale(CheckBox1->isChecked());
}

void TPanAnalyzer::CheckBox2Click()
{
    Spectrum()->SetDrawFreqScale(CheckBox2->isChecked());
}

void TPanAnalyzer::CheckBox5Click()
{
    Spectrum()->SetDisplayPeak(CheckBox5->isChecked());
}

void TPanAnalyzer::CheckBox6Click()
{
    Spectrum()->SetDrawGrid(CheckBox6->isChecked());
}

void TPanAnalyzer::ckbLeavePeakClick()
{
    Spectrum()->PeakFall = !ckbLeavePeak->isChecked();
}

void TPanAnalyzer::MMLEDSpin2Change()
{
    // Meters 1 to 4 get the value and both scales 3 less. Example: -53 gives scales -56.
    const int v = MMLEDSpin2->Value();
    const TAnalyzerDisplays& d = m_ctx.Displays;
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2, d.MMLevel3, d.MMLevel4})
        if (l)
            l->SetSensitivy(v);
    for (TMMLevelScale* l : {d.MMLevelScale1, d.MMLevelScale2})
        if (l)
            l->SetSensitivy(v - 3);
}

void TPanAnalyzer::SelectKind(int Item)
{
    // The menu path also sets the spinner and LED, so panel, menu marks and saved setting agree.
    Spectrum()->SetKind(static_cast<TMMSpectrumKind>(Item));
    SetText(LedLab1, KindTexts, 6, Item);
    MMSpinButton1->SetValue(Item);
    ShowMenuMarks();
}

void TPanAnalyzer::SelectWindow(int Item)
{
    Spectrum()->SetWindow(static_cast<TMMFFTWindow>(Item));
    SetText(LedLab2, WindowTexts, 7, Item);
    MMSpinButton3->SetValue(Item);
    ShowMenuMarks();
}

void TPanAnalyzer::EnableZoomControls(bool On)
{
    rg_zoom->setEnabled(On);
    for (int i = 0; i < 4; ++i) {
        ne_start[i]->setEnabled(On);
        ne_end[i]->setEnabled(On);
    }
    // Leaving zoom restores the standard scale labels over the zoom mode's computed ones.
    if (!On)
        std::copy(std::begin(TBandLevels::StandardLabels), std::end(TBandLevels::StandardLabels), Spectrum()->ScaleLabels);
}

void TPanAnalyzer::ShowResolution(const char* Format, int FFTLength)
{
    // Half the rate (integer) over half the length. Example: 48000 Hz at 32768 gives 24000/16384,
    // about 1.46 Hz. The max keeps the divisor at least 1.
    const double hz = static_cast<double>(Spectrum()->SampleRate() / 2) / std::max(FFTLength / 2, 1);
    m_links.Resolution.ShowResolution(QString::asprintf(Format, hz));
}

void TPanAnalyzer::rg_zoomClick()
{
    // Choosing a zoom range switches to zoom mode and applies it in full.
    rg_octave->SelectQuietly(6);
    rg_octaveClick();
}

void TPanAnalyzer::rg_octaveClick()
{
    TMMSpectrum* s = Spectrum();
    TAnalyzerChain& c = m_ctx.Chain;
    // Every mode starts from the same defaults: linear frequency, peak frequency and scale labels
    // on, connector slot 0 on this display, filter enabled, length 4096, decays 11 and 9. The
    // cases below override part of this.
    m_ctx.State.FftBarsMode = false;
    s->SetLogFreq(false);
    s->UsePeakFreq = true;
    s->UseScaleLabels = true;
    c.MMConnector1->SetSpectrum(0, s);
    rg_filter->setEnabled(true);
    s->SetFFTLength(4096);
    spin_DecayA->SetValue(11);
    m_links.LevelSettings.SetLevelDecay(9);
    s->SetDecay(spin_DecayA->Value());

    const int item = rg_octave->ItemIndex();
    switch (item) {
    case 0:
    case 1:
    case 2:
    case 3: {
        static const int bands[4] = {32, 64, 128, 256};
        static const double extra[4] = {2, 2, 8, 30};
        // Twice the band count. Example: 1/12 octave gives 128 bands and a length of 256. Item 0
        // leaves the peak detector's length as it was.
        s->SetFFTLength(2 * bands[item]);
        m_bands.BandCount = bands[item];
        m_bands.BuildOctaveBandTable(extra[item]);
        EnableZoomControls(false);
        if (item > 0)
            c.MMPeakDetect1->SetFFTLength(16384);
        if (item == 3)
            ShowResolution("Frequ resolution> %0.2f", c.MMPeakDetect1->FFTLength());
        break;
    }
    case 4:
    case 5:
        FftMode(item);
        break;
    case 6:
        // The zoom mode's 256 bands need a length of 512, the least that passes ComputeBandLevels'
        // check.
        s->SetFFTLength(512);
        m_bands.BandCount = 256;
        BuildZoomBands();
        EnableZoomControls(true);
        c.MMPeakDetect1->SetFFTLength(32768);
        ShowResolution("Frequ resolution > %0.2f", c.MMPeakDetect1->FFTLength());
        break;
    default:
        break;
    }
    // Set after the case so that all modes, FFT included, end with Zoom and cleared holds.
    m_bands.Zoom = item == 6;
    m_bands.ClearHold();
}

// The zoom mode's 256 bands over the selected zoom range, and the scale labels from them.
void TPanAnalyzer::BuildZoomBands()
{
    TMMSpectrum* s = Spectrum();
    // Out-of-range selections are clamped to the four ranges.
    const int n = std::clamp(rg_zoom->ItemIndex(), 0, 3);
    m_bands.BuildBandTable(ne_start[n]->value(), ne_end[n]->value(), 30);
    // 33 labels: the first band, every 8th band from 10 to 250, and one past the last band.
    // Example: label 1 is band 10, label 31 is band 250.
    s->ScaleLabels[0] = m_bands.BandCenter[0];
    for (int i = 1; i <= 31; ++i)
        s->ScaleLabels[i] = m_bands.BandCenter[8 * i + 2];
    s->ScaleLabels[32] = m_bands.BandCenter[255] + 1;
}

void TPanAnalyzer::FftMode(int Item)
{
    TMMSpectrum* s = Spectrum();
    TAnalyzerChain& c = m_ctx.Chain;
    // Item 4 gives 2048, item 5 gives 4096. The 44100 Hz flag is handed to the offset and bar
    // layout.
    const int fft = Item == 4 ? 2048 : 4096;
    const bool cd = c.MMWaveIn1->SampleRate() == 44100;
    s->SetFFTLength(fft);
    c.MMConnector1->SetSpectrum(0, s);
    m_ctx.State.FftBarsMode = true;
    EnableZoomControls(false);
    spin_DecayA->SetValue(7);
    m_links.LevelSettings.SetLevelDecay(11);
    // The background display, when there is one, gets the same frequency offset as the bars.
    if (TMMSpectrum* back = m_links.Background.BackgroundSpectrum())
        back->FreqOffset = TScanDisplay::FftBarsOffset(fft, cd);
    TScanDisplay::FftBarsMode(*s, fft, cd);
    rg_filter->setEnabled(false);
    // A band count of 0 turns off the trigger's band computation for the FFT modes.
    m_bands.BandCount = 0;
    ShowResolution("Frequ resolution > %0.2f", s->FFTLength());
}

void TPanAnalyzer::ComputeBandLevels()
{
    TMMSpectrum* s = Spectrum();
    const int n = m_bands.BandCount;
    // Example: 256 bands need a length of at least 512.
    if (s->FFTLength() / 2 < n)
        return; // the display was set to another length behind the mode's back
    // The display's own processing stays off while it shows the band levels.
    s->SetEnabled(false);
    // Passes the weighting filter, the zoom flag, the decay and the display's value buffer. The
    // last argument is true only for log amplitude with no decay. A positive result is the peak
    // band, which is turned into a frequency through the scale labels.
    const int t = m_bands.ComputeBandLevels(*m_ctx.Chain.MMPeakDetect1, rg_filter->ItemIndex(), rg_octave->ItemIndex() == 6,
                                            spin_DecayA->Value(), s->Values(), s->LogAmp() && s->DecayMode() == dmNone);
    s->UsePeakFreq = true;
    if (t > 0)
        s->PeakFreq = m_bands.PeakFrequency(t, s->ScaleLabels);
    // Only the bars that moved reach the screen, with the next paced frame, instead of a repaint
    // of the whole display with its scales for every trigger. Placing the label hands PeakFreq
    // over to the display's own bin; readers keep the band's frequency until the next trigger.
    const auto freq = s->PeakFreq;
    s->DrawValues();
    s->PeakFreq = freq;
}
