/*
 * Builds twelve frequency spins, each above a read-out of the FFT peak detector's level at that
 * frequency, plus an increment selector, a refresh interval and Start/Stop buttons. The panel runs
 * no timer of its own. It registers itself with the peak data log as the frequency source, and the
 * log's timer drives UpdateReadouts, which maps each spin's frequency to a detector bin. Start,
 * Stop and the interval spin all forward to the log. Start also shows the FFT bin width and
 * enables MMPeakDetect1. The spins and the interval are kept through the settings registry, and
 * two spins are also kept in the project file's outfit section.
 */
#include "analyzer/panels/TPanFFreq.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TPanelTable.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>
#include <cstdlib>

namespace {

// Object names by position, index 0 first. This list, ReadoutNames and StartValues must stay Count
// long and in the same order, because the constructor indexes all three with the same i.
const char* const SpinNames[TPanFFreq::Count] = {"freq1",       "MMLEDSpin5",  "MMLEDSpin6",  "MMLEDSpin7",
                                                 "MMLEDSpin8",  "MMLEDSpin9",  "MMLEDSpin10", "MMLEDSpin11",
                                                 "MMLEDSpin12", "MMLEDSpin13", "MMLEDSpin14", "MMLEDSpin15"};
const char* const ReadoutNames[TPanFFreq::Count] = {"DBDisp",      "MMLEDLABEL1", "MMLEDLABEL2", "MMLEDLABEL3",
                                                    "MMLEDLABEL4", "MMLEDLABEL5", "MMLEDLABEL6", "MMLEDLABEL7",
                                                    "MMLEDLABEL8", "MMLEDLABEL9", "MMLEDLABEL10", "MMLEDLABEL11"};
// Start frequencies in Hz for the twelve spins, in SpinNames order.
const int StartValues[TPanFFreq::Count] = {1000, 63, 80, 100, 250, 500, 1000, 1600, 2000, 4000, 6300, 8000};
// Spin steps for radio items 0..3; RadioGroup1Click indexes this only after checking the range.
const int Steps[4] = {1, 10, 100, 1000};

} // namespace

TPanFFreq::TPanFFreq(TAnalyzerContext& Context, QWidget* LowerArea, TPeakDataLog& Log)
    : TFeaturePanel(Context, LowerArea, "PanFFreq"), m_log(Log)
{
    // Hands the log this panel as its frequency source, through which it reads the frequencies and
    // read-out texts when it logs them.
    m_log.SetFrequencySource(*this);
    // Two rows of six: frequency spin above its read-out.
    for (int i = 0; i < Count; ++i) {
        // Column and row come from the index. For example, i = 7 gives col 1 and row 1, so x = 112
        // and y = 100.
        const int col = i % 6, row = i / 6;
        const int x = 8 + col * 104, y = 8 + row * 92;
        auto* hz = new QLabel("Hz", this);
        hz->setGeometry(x + 74, y + 3, 20, 16);
        m_spins[i] = new TMMLEDSpin(this, SpinNames[i], 1, 22049, StartValues[i], 100);
        m_spins[i]->setGeometry(x, y, 72, 22);
        // The first three read-outs start with the text "-99,99 DB"; the others start without the
        // unit.
        m_readouts[i] = new TLEDLabel(this, ReadoutNames[i], i < 3 ? "-99,99 DB" : "-99,99", QColor(255, 255, 0));
        m_readouts[i]->setGeometry(x, y + 28, 96, 24);
        m_readouts[i]->setToolTip("Peak dB");
    }
    // freq1 and DBDisp are the public names of index 0 in the two arrays.
    freq1 = m_spins[0];
    DBDisp = m_readouts[0];

    RadioGroup1 = new QGroupBox("Increment + / -  ", this);
    RadioGroup1->setObjectName("RadioGroup1");
    RadioGroup1->setGeometry(640, 4, 150, 120);
    m_radio = new QButtonGroup(this);
    const char* items[4] = {"+ 1", "+ 10", "+ 100", "+ 1000"};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QRadioButton(QString::fromLatin1(items[i]), RadioGroup1);
        b->setGeometry(10, 20 + i * 24, 120, 20);
        m_radio->addButton(b, i);
    }
    // Item 2 (+ 100) starts checked. Checking it in code emits no idClicked, so no step is applied
    // until the user picks an item.
    m_radio->button(2)->setChecked(true);
    connect(m_radio, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });

    auto* caption = new QLabel("Interval in ms", this);
    caption->setGeometry(804, 8, 90, 16);
    MMLEDSpin16 = new TMMLEDSpin(this, "MMLEDSpin16", 1, 2000, 500, 100);
    MMLEDSpin16->setGeometry(804, 26, 80, 22);
    MMLEDSpin16->OnChange = [this](TMMLEDSpin*) { MMLEDSpin16Change(); };
    MMLabel53 = new QLabel("Freq resolution > 2.93 Hz", this);
    MMLabel53->setObjectName("MMLabel53");
    MMLabel53->setGeometry(804, 56, 180, 16);
    Button9 = new QPushButton("Start", this);
    Button9->setObjectName("Button9");
    Button9->setGeometry(804, 84, 80, 26);
    Button10 = new QPushButton("Stop", this);
    Button10->setObjectName("Button10");
    Button10->setGeometry(890, 84, 80, 26);
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });

    // Every frequency spin and the interval spin are stored and restored by the settings registry.
    for (TMMLEDSpin* s : m_spins)
        Context.Settings.AddIndexed(s);
    Context.Settings.AddIndexed(MMLEDSpin16);
    // Two of the frequencies also travel in the outfit section of the project file.
    int seq = 111;
    for (const char* key : {"Bar11", "Bar12"}) {
        // Bar11 maps to index 6 and Bar12 to index 7. seq runs 111 then 112, so each value gets
        // its own slot in both the save and the load section.
        TMMLEDSpin* spin = m_spins[key == QLatin1String("Bar11") ? 6 : 7]; // MMLEDSpin10, MMLEDSpin11
        Context.Settings.AddProjectValue(TProjectValue{{ssOutfit, seq}, {lsOutfit, seq}, "Bars", QString::fromLatin1(key), -1,
                                                       [spin] { return spin->Value(); }, [spin](int v) { spin->SetValue(v); }});
        ++seq;
    }
}

int TPanFFreq::FrequencyHz(int Index) const
{
    return m_spins[Index]->Value();
}

QString TPanFFreq::ReadoutText(int Index) const
{
    return m_readouts[Index]->text();
}

int TPanFFreq::RadioIndex() const
{
    return m_radio->checkedId();
}

void TPanFFreq::Button9Click()
{
    const TMMPeakDetect& pd = *m_ctx.Chain.MMPeakDetect1;
    // The bin width is the sample rate over the FFT length, with 44100 assumed when no spectrum
    // display exists. For example, 44100 over a length of 8192 shows "FFT >> 5.38 Hz".
    const int rate = m_ctx.Displays.MMSpectrum1 ? m_ctx.Displays.MMSpectrum1->SampleRate() : 44100;
    MMLabel53->setText(QString::asprintf("FFT >> %0.2f Hz", double(rate) / pd.FFTLength()));
    m_log.StartFrequencyRefresh();
    // After starting, the interval spin is set to whatever interval the log actually runs at.
    MMLEDSpin16->SetValue(m_log.RefreshInterval());
    m_ctx.Chain.MMPeakDetect1->SetEnabled(true);
}

void TPanFFreq::ShowResolution(const QString& Text)
{
    MMLabel53->setText(Text);
}

void TPanFFreq::Button10Click()
{
    m_log.StopRefresh();
}

void TPanFFreq::MMLEDSpin16Change()
{
    m_log.SetRefreshInterval(MMLEDSpin16->Value());
}

void TPanFFreq::RadioGroup1Click()
{
    // checkedId is -1 when no item is checked, and the range test turns that value away.
    const int index = RadioIndex();
    if (index < 0 || index > 3)
        return;
    // The step is set on m_spins[1] first, then read back from it and copied to each LED spin
    // whose top-level window is the main window.
    m_spins[1]->setSingleStep(Steps[index]);
    // Every LED spin of the main window, not those of the secondary windows it owns.
    for (TMMLEDSpin* s : m_ctx.MainWindow->findChildren<TMMLEDSpin*>())
        if (s->window() == m_ctx.MainWindow)
            s->setSingleStep(m_spins[1]->singleStep());
}

// Infinities and NaN read "-Inf". Other levels get two decimals, so -12.345 becomes "-12.35".
QString TPanFFreq::LevelDbText(double Db)
{
    if (!std::isfinite(Db))
        return "-Inf";
    return QString::asprintf("%2.*f", 2, Db);
}

void TPanFFreq::UpdateReadouts()
{
    const TMMPeakDetect& pd = *m_ctx.Chain.MMPeakDetect1;
    for (int i = 0; i < Count; ++i) {
        // Each spin's frequency is turned into a detector bin. A bin at or past BinCount has no
        // level, and its read-out shows "-Inf".
        const int index = pd.FreqToBin(float(m_spins[i]->Value()));
        // The strongest of the bins around: a tone between two bins shows its level.
        m_readouts[i]->setText(index < pd.BinCount() ? LevelDbText(pd.PeakLevelDb(index)) : QString("-Inf"));
    }
}
