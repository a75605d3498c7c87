/*
 * Builds the generator panel, with controls for wave form, frequency, increment, output level and
 * scope trigger. Each change handler writes straight into MMGenerator1 or into the conect2
 * connector of the shared analyzer chain. Start rewires the chain so the generator feeds
 * MMWaveOut1, which passes through MMConnector1 to conect2, and then starts playback. Stop closes
 * the output and feeds MMConnector1 from MMWaveIn1 again. The panel's MMOscope1 is published in
 * the context's displays, and the frequency, wave form, trigger and level controls are kept
 * through the settings registry.
 */
#include "analyzer/panels/TPanGenerat.h"

#include "analyzer/app/DialogService.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLEDSpin.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/controls/TRadioItems.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analysis/MMOscope.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "framework/MMConnector.h"

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <cmath>

namespace {

// Creates a named, placed group box. Its Qt parent owns and deletes it.
QGroupBox* Group(QWidget* parent, const char* name, const QString& caption, int x, int y, int w, int h)
{
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    g->setGeometry(x, y, w, h);
    return g;
}

// The wave-form spin's captions; values 3 and 4 carry these captions, not the reverse.
const char* const WaveCaptions[6] = {"SINE", "SQUARE", "TRIANGLE", "SAWTOOTH NEG", "SAWTOOTH POS", "WHITE NOISE"};
// Captions for trigger values 0..2, the range MMSpinButton6 is built with.
const char* const TriggerCaptions[3] = {"NONE", "UP FLANK", "DOWN FLANK"};

} // namespace

// Gives the level relative to full scale 16384. For example, 8192 gives 20·log10(0.5) = -6.02,
// 16384 gives 0.00, and zero or less gives "-Inf". The decimal mark follows the system locale.
QString TPanGenerat::LevelDb(int Value)
{
    if (Value <= 0)
        return "-Inf";
    return QLocale::system().toString(20.0 * std::log10(Value / 16384.0), 'f', 2);
}

TPanGenerat::TPanGenerat(TAnalyzerContext& Context, QWidget* LowerArea) : TFeaturePanel(Context, LowerArea, "PanGenerat")
{
    MMOscope1 = new TMMOscope(this);
    MMOscope1->setObjectName("MMOscope1");
    MMOscope1->setGeometry(700, 10, 280, 185);
    // Published so that other code reaches this scope through the context's displays.
    Context.Displays.MMOscope1 = MMOscope1;

    auto* wave = Group(this, "GroupBox_wave", "Frequency Wave Form", 8, 4, 200, 60);
    LEDWave1 = new TLEDLabel(wave, "LEDWave1", "SINE");
    LEDWave1->setGeometry(10, 22, 150, 26);
    // The range 0..5 matches the six WaveCaptions entries, which MMSpinButton5Change indexes
    // directly with the spin value.
    MMSpinButton5 = new TMMSpinButton(wave, "MMSpinButton5", 0, 5, 0);
    MMSpinButton5->move(166, 22);
    MMSpinButton5->OnChange = [this](TMMSpinButton*) { MMSpinButton5Change(); };

    auto* freq = Group(this, "GroupBox_freq", "Frequency", 8, 70, 200, 60);
    SpinFreq1 = new TMMLEDSpin(freq, "SpinFreq1", 1, 22050, 1000, 100);
    SpinFreq1->setGeometry(10, 22, 120, 28);
    auto* hz = new QLabel("Hz", freq);
    hz->setGeometry(136, 28, 30, 16);
    SpinFreq1->OnChange = [this](TMMLEDSpin*) { SpinFreq1Change(); };

    RadioGroup2 = new TRadioItems(this, "RadioGroup2", "Increment + / -  ", {"+/- 1", "+/- 10", "+/- 100", "+/- 1000"}, 2);
    RadioGroup2->setGeometry(216, 4, 110, 126);
    RadioGroup2->OnClick = [this](TRadioItems*) { RadioGroup2Click(); };

    auto* level = Group(this, "GroupBox_level", "Output Level", 334, 4, 170, 60);
    // The range 0..16384 is the full scale that LevelDb measures against. Each spin step moves the
    // level by 100.
    spLevel = new TMMSpinButton(level, "spLevel", 0, 16384, 8122);
    spLevel->Increment = 100;
    spLevel->move(10, 22);
    labDB = new QLabel("-6,00 dB", level);
    labDB->setObjectName("labDB");
    labDB->setGeometry(34, 26, 120, 18);
    spLevel->OnChange = [this](TMMSpinButton*) { spLevelChange(); };

    auto* trig = Group(this, "GroupBox_trigger", "Trigger Mode", 334, 70, 170, 60);
    MMLED1 = new TLEDLabel(trig, "MMLED1", "UP FLANK");
    MMLED1->setGeometry(10, 22, 120, 26);
    // Starts at 1, which is why MMLED1 is created showing UP FLANK.
    MMSpinButton6 = new TMMSpinButton(trig, "MMSpinButton6", 0, 2, 1);
    MMSpinButton6->move(136, 22);
    MMSpinButton6->OnChange = [this](TMMSpinButton*) { MMSpinButton6Change(); };

    Button1 = new QPushButton("Start", this);
    Button1->setObjectName("Button1");
    Button1->setGeometry(520, 20, 90, 26);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    Button2 = new QPushButton("Stop", this);
    Button2->setObjectName("Button2");
    Button2->setGeometry(520, 54, 90, 26);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    Context.Settings.AddIndexed(SpinFreq1);
    Context.Settings.AddIndexed(MMSpinButton5);
    Context.Settings.AddIndexed(MMSpinButton6);
    Context.Settings.AddIndexed(spLevel);
}

void TPanGenerat::Button1Click()
{
    TAnalyzerChain& c = m_ctx.Chain;
    TMMSpectrum* s = m_ctx.Displays.MMSpectrum1;
    try {
        // Both devices are closed first. Then the spectrum is switched off and on again before the
        // generator is wired in.
        c.MMWaveIn1->Close();
        c.MMWaveOut1->Close();
        m_ctx.Main.RestoreSpectrumLook();
        s->SetEnabled(false);
        s->SetEnabled(true);
        // Signal path: the generator feeds MMWaveOut1, MMWaveOut1 feeds MMConnector1, and
        // MMConnector1 passes on to conect2.
        c.MMWaveOut1->SetInput(c.MMGenerator1.get());
        c.MMConnector1->SetInput(c.MMWaveOut1.get());
        c.MMConnector1->SetOutput(c.conect2.get());
        c.MMWaveOut1->Start();
    } catch (const std::exception& e) {
        // Any failure during the rewiring or the start closes the output again and shows the
        // exception text to the user.
        c.MMWaveOut1->Close();
        ShowUserMessage(m_ctx.MainWindow, QString::fromLocal8Bit(e.what()));
    }
}

void TPanGenerat::Button2Click()
{
    TAnalyzerChain& c = m_ctx.Chain;
    // Hands MMConnector1 back to MMWaveIn1. The input device is not started here.
    c.MMWaveOut1->Close();
    c.MMConnector1->SetInput(c.MMWaveIn1.get());
}

void TPanGenerat::MMSpinButton5Change()
{
    // v is 0..5 by the spin's range, so it indexes WaveCaptions and casts to TMMWaveForm without a
    // check.
    const int v = MMSpinButton5->Value();
    LEDWave1->setText(WaveCaptions[v]);
    m_ctx.Chain.MMGenerator1->SetWaveForm(static_cast<TMMWaveForm>(v));
}

void TPanGenerat::SpinFreq1Change()
{
    m_ctx.Chain.MMGenerator1->SetFrequency(SpinFreq1->Value());
}

void TPanGenerat::spLevelChange()
{
    m_ctx.Chain.MMGenerator1->SetAmplitude(spLevel->Value());
    labDB->setText(LevelDb(spLevel->Value()) + " dB");
}

void TPanGenerat::RadioGroup2Click()
{
    const int steps[4] = {1, 10, 100, 1000};
    // ItemIndex is -1 when no item is chosen, and then nothing changes. Otherwise item 3, for
    // example, sets frequency steps of 1000 Hz.
    if (RadioGroup2->ItemIndex() >= 0)
        SpinFreq1->setSingleStep(steps[RadioGroup2->ItemIndex()]);
}

void TPanGenerat::MMSpinButton6Change()
{
    const int v = MMSpinButton6->Value();
    MMLED1->setText(TriggerCaptions[v]);
    // The value 0..2 casts to TMMTriggerMode in the same order as TriggerCaptions.
    m_ctx.Chain.conect2->TriggerMode = static_cast<TMMTriggerMode>(v);
}
