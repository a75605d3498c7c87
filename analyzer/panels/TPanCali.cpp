/*
 * Builds the compare panel and drives two uses of the shared analyzer chain. Start Compare sends
 * the microphone through MMConnector1 and conect2 and sends the generator through MMConnector3 to
 * the output, with the panel's meters fed from both paths; Stop Compare puts the chain back on the
 * file player. A test tone plays a shipped file through the player while wavRecorder writes a
 * recording; FinishTestTone then defers ToneEnded, which stops the recording and hands it to the
 * scan control for the tone's slot. State.ToneRecording and State.ToneKind carry the tone across
 * these calls, and ScanEnded re-enables the buttons that ToneClick disabled.
 */
#include "analyzer/panels/TPanCali.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TMMSpinButton.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/panels/TPanGenerat.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "files/MMAudioFile.h"
#include "files/MMWave.h"
#include "framework/MMConnector.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace {

// Indexed by tone kind minus one: kind 1 is pink noise, 2 is white noise and 3 is the sweep. The
// recordings keep the same order.
const char* const ToneNames[3] = {"pink noise.wav", "white noise.wav", "sweep.mp3"};
const char* const RecordingNames[3] = {"Mic_pink noise.wav", "Mic_white noise.wav", "Mic_sweep.wav"};

// A label that runs a handler when clicked.
class TClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> OnClick;

protected:
    // Only a left-button release runs the handler, and only when one is set. Other buttons do
    // nothing.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && OnClick)
            OnClick();
    }
};

// Converts a meter value to dB with two decimals, with 100 as 0 dB. For example, 50 gives
// 20·log10(0.5) = -6.02. The sign is dropped first, so -50 gives the same result. Zero returns
// -Inf because log10(0) has no finite value.
QString Readout(int Percent)
{
    if (Percent == 0)
        return "-Inf";
    return QString::asprintf("%2.*f", 2, 20.0 * std::log10(std::abs(Percent) / 100.0));
}

} // namespace

// The tones are shipped (beside the program, or under <prefix>/share/sonalyx when installed);
// the recordings of them go to the user's writable "Tones" folder.
QString TPanCali::ToneFile(int Kind)
{
    // An empty shipped folder means none was found, so the tones are looked for in the writable
    // Tones folder instead. Kind must be 1 to 3 because it indexes the name tables at Kind - 1.
    const QString shipped = AppFolders::ShippedFolder(AppFolders::Tones);
    return QDir(shipped.isEmpty() ? AppFolders::DataFolder(AppFolders::Tones) : shipped).filePath(ToneNames[Kind - 1]);
}

QString TPanCali::RecordingFile(int Kind)
{
    return QDir(AppFolders::DataFolder(AppFolders::Tones)).filePath(RecordingNames[Kind - 1]);
}

TPanCali::TPanCali(TAnalyzerContext& Context, QWidget* LowerArea, TScanControl& Scan, TDisplayModes& Modes)
    : TFeaturePanel(Context, LowerArea, "PanCali"), m_scan(Scan), m_modes(Modes)
{
    auto button = [this](const char* name, const QString& caption, int x, int y, int w) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setGeometry(x, y, w, 26);
        return b;
    };
    btn_scomp = button("btn_scomp", "Start Compare", 8, 10, 110);
    connect(btn_scomp, &QPushButton::clicked, this, [this] { btn_scompClick(); });
    Button21 = button("Button21", "Stop Compare", 8, 42, 110);
    connect(Button21, &QPushButton::clicked, this, [this] { Button21Click(); });
    CheckBox8 = new QCheckBox("Analyzer shows  input", this);
    CheckBox8->setObjectName("CheckBox8");
    CheckBox8->setGeometry(8, 76, 200, 20);
    CheckBox8->setEnabled(false);
    connect(CheckBox8, &QCheckBox::toggled, this, [this] { CheckBox8Click(); });

    MMSpinButton7 = new TMMSpinButton(this, "MMSpinButton7", 0, 16384, 8122);
    MMSpinButton7->Increment = 100;
    MMSpinButton7->move(8, 104);
    labDB2 = new QLabel("-6,00 db", this);
    labDB2->setObjectName("labDB2");
    labDB2->setGeometry(30, 108, 100, 18);
    MMSpinButton7->OnChange = [this](TMMSpinButton*) { MMSpinButton7Change(); };

    auto meter = [this](const char* name, const QString& caption, int x, TMMMode mode, int decay) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(x, 2, 200, 14);
        auto* m = new TMMLevel(this);
        m->setObjectName(name);
        m->setGeometry(x, 18, 300, 16);
        m->SetMode(mode);
        m->SetBitLength(b16Bit);
        m->SetDecayMode(dmStepUp);
        m->SetDecay(decay);
        return m;
    };
    mmLevel7 = meter("mmLevel7", "Input Level", 230, mMono, 9);
    mmLevel8 = meter("mmLevel8", "Generator Output", 230 + 320, mStereo, 8);
    mmLevel8->SetPeakDelay(30);
    mmLevel8->SetPeakSpeed(30);
    MMLevelScale3 = new TMMLevelScale(this);
    MMLevelScale3->setObjectName("MMLevelScale3");
    MMLevelScale3->setGeometry(230, 36, 300, 16);
    MMLevelScale4 = new TMMLevelScale(this);
    MMLevelScale4->setObjectName("MMLevelScale4");
    MMLevelScale4->setGeometry(550, 36, 300, 16);
    LabIn = new QLabel("-99,00", this);
    LabIn->setObjectName("LabIn");
    LabIn->setGeometry(860, 18, 60, 16);
    LabOut = new QLabel("-99,00", this);
    LabOut->setObjectName("LabOut");
    LabOut->setGeometry(920, 18, 60, 16);

    auto* info = new TClickLabel("Analyzer can display the Output and Input at the same time or only the Input.", this);
    info->setObjectName("MMLabel35");
    info->setGeometry(230, 60, 520, 16);
    info->OnClick = [this] { MMLabel35Click(); };
    MMLabel35 = info;

    btn_pn = button("btn_pn", "File4 Pink Noise ", 230, 90, 140);
    connect(btn_pn, &QPushButton::clicked, this, [this] { ToneClick(1); });
    btn_wn = button("btn_wn", "File5 White Noise", 380, 90, 140);
    connect(btn_wn, &QPushButton::clicked, this, [this] { ToneClick(2); });
    btn_swwep = button("btn_swwep", "File6 Sweep", 530, 90, 140);
    connect(btn_swwep, &QPushButton::clicked, this, [this] { ToneClick(3); });

    // The check box and spin value join the indexed settings. The connector 3 trigger drives the
    // dB read-outs. Subscribing to the scan control is what re-enables the tone buttons once a
    // recording's scan ends.
    Context.Settings.AddIndexed(CheckBox8);
    Context.Settings.AddIndexed(MMSpinButton7);
    Context.Triggers.Listen(tsConnector3, 1, [this] { MMConnector3Trigger(); });
    m_scan.AddScanListener(*this);
}

// Does nothing unless a tone was recording, so stopping ordinary playback leaves the scan slots
// alone.
void TPanCali::FinishTestTone()
{
    // After the stop has run its course; the recording is scanned next.
    if (m_ctx.State.ToneRecording)
        QTimer::singleShot(0, this, [this] { ToneEnded(); });
}

void TPanCali::Report(const std::exception& e)
{
    ShowUserMessage(m_ctx.MainWindow, QString::fromLocal8Bit(e.what()));
}

// Closes whatever was running before rewiring, then fixes the generator and input at 44100 Hz
// mono. The input goes to MMConnector1 (main meter 1 and the input meter) and on to conect2
// (meters 3 and 4). The generator goes to MMConnector3 (main meter 2 and the output meter) and on
// to MMWaveOut1.
void TPanCali::btn_scompClick()
{
    TAnalyzerChain& c = m_ctx.Chain;
    const TAnalyzerDisplays& d = m_ctx.Displays;
    c.CloseDevices();
    m_ctx.Main.RestoreSpectrumLook();
    d.MMSpectrum1->SetEnabled(true);
    try {
        c.MMGenerator1->SetSampleRate(44100);
        CheckBox8->setEnabled(true);
        c.MMWaveIn1->SetMode(mMono);
        c.MMWaveIn1->SetSampleRate(44100);
        c.MMConnector1->SetInput(c.MMWaveIn1.get());
        c.MMConnector1->SetLevel1(d.MMLevel1);
        c.MMConnector1->SetLevel2(mmLevel7);
        c.MMConnector3->SetInput(c.MMGenerator1.get());
        c.MMConnector3->SetLevel1(d.MMLevel2);
        c.MMConnector3->SetLevel2(mmLevel8);
        c.MMWaveOut1->SetInput(c.MMConnector3.get());
        c.MMConnector3->SetEnabled(true);
        c.conect2->SetInput(c.MMConnector1.get());
        c.conect2->SetLevel1(d.MMLevel3);
        c.conect2->SetLevel2(d.MMLevel4);
        c.MMWaveIn1->Start();
        c.MMWaveOut1->Start();
    } catch (const std::exception& e) {
        c.CloseDevices();
        Report(e);
    }
}

// Undoes Start Compare. It disables connector 3 and detaches it from the spectrum, switches the
// input back to stereo, reattaches the main meters, and returns the output to the file player
// writing into MMConnector1.
void TPanCali::Button21Click()
{
    TAnalyzerChain& c = m_ctx.Chain;
    const TAnalyzerDisplays& d = m_ctx.Displays;
    c.CloseDevices();
    m_ctx.Main.RestoreSpectrumLook();
    EnableToneButtons();
    c.MMConnector3->SetEnabled(false);
    c.MMConnector3->SetSpectrum(0, nullptr);
    c.MMWaveIn1->SetMode(mStereo);
    c.MMConnector1->SetLevel1(d.MMLevel1);
    c.MMConnector1->SetLevel2(d.MMLevel2);
    c.conect2->SetLevel1(d.MMLevel3);
    c.conect2->SetLevel2(d.MMLevel4);
    c.MMWaveOut1->SetInput(c.waveplayer.get());
    c.MMWaveOut1->SetOutput(c.MMConnector1.get());
    // The generator takes the input's current rate, replacing the fixed 44100 Hz set for the
    // compare.
    const int rate = c.MMWaveIn1->SampleRate();
    c.MMGenerator1->SetSampleRate(rate);
}

// When checked, the generator's signal becomes spectrum slot 0 of MMSpectrum1, so the display
// shows output and input. When unchecked, that slot is removed and only the microphone remains.
// The doubled && shows as a single ampersand in a Qt label.
void TPanCali::CheckBox8Click()
{
    if (CheckBox8->isChecked()) {
        m_ctx.Chain.MMConnector3->SetSpectrum(0, m_ctx.Displays.MMSpectrum1);
        CheckBox8->setText("Analyzer output && input");
    } else {
        m_ctx.Chain.MMConnector3->SetSpectrum(0, nullptr);
        CheckBox8->setText("Analyzer shows only input");
    }
}

// The spin value goes to the generator unchanged as its amplitude. TPanGenerat::LevelDb converts
// the same value for the label.
void TPanCali::MMSpinButton7Change()
{
    m_ctx.Chain.MMGenerator1->SetAmplitude(MMSpinButton7->Value());
    labDB2->setText(TPanGenerat::LevelDb(MMSpinButton7->Value()) + " db");
}

void TPanCali::MMLabel35Click()
{
    // Rescans the existing sweep recording (kind 3) without recording it again.
    m_scan.ScanNamedFile(RecordingFile(3));
}

void TPanCali::EnableToneButtons()
{
    for (QPushButton* b : {btn_pn, btn_wn, btn_swwep, btn_scomp, Button21})
        b->setEnabled(true);
}

// Updates the read-outs only on every 50th trigger. Triggers 1 to 49 count the value down and
// return early; the trigger that brings it to 0 writes both labels and resets the count to 50.
void TPanCali::MMConnector3Trigger()
{
    if (--m_triggerCount > 0)
        return;
    m_triggerCount = 50;
    LabIn->setText(Readout(mmLevel7->Value()));
    LabOut->setText(Readout(mmLevel8->Value()));
}

void TPanCali::ToneClick(int Kind)
{
    TAnalyzerChain& c = m_ctx.Chain;
    const TAnalyzerDisplays& d = m_ctx.Displays;
    TMMSpectrum& s = *d.MMSpectrum1;
    // Checked before anything changes: the device would only say "Invalid wave format".
    const QString tone = ToneFile(Kind);
    if (!QFileInfo(tone).isFile()) {
        ShowUserMessage(m_ctx.MainWindow, QString("The test tone file \"%1\" was not found. Reinstall the program to get its test tones back.")
                .arg(QDir::toNativeSeparators(tone)));
        return;
    }
    c.CloseDevices();
    s.SetUseBackGroundDIB(false);
    m_ctx.Main.ClearSpectrumView();
    s.SetNumPeaks(1);
    // Kind 1 to 3 maps to scan slot kind + 3, so white noise (2) goes to slot 5. All three tone
    // buttons stay locked until the scan ends, and pink noise also locks both compare buttons.
    m_scan.SelectScanSlot(Kind + 3);
    for (QPushButton* b : {btn_pn, btn_wn, btn_swwep})
        b->setEnabled(false);
    if (Kind == 1) {
        btn_scomp->setEnabled(false);
        Button21->setEnabled(false);
    }
    m_ctx.State.ToneRecording = true;
    m_modes.SelectDisplayMode(4); // "FFT> 2048 Bars"
    m_ctx.Main.ConnectPlayer();
    // Deletes every earlier recording, so after this tone only its own recording exists.
    for (int k = 1; k <= 3; ++k)
        QFile::remove(RecordingFile(k));
    try {
        c.waveplayer->SetFileName("");
        c.waveplayer->SetFileName(tone.toStdString());
        s.SetKind(skLines);
        // While the tone plays, the player's output goes through conect2 to the spectrum and
        // output meter, and the recorder feeds MMConnector1 and the input meter.
        c.MMConnector1->SetInput(c.wavRecorder.get());
        c.MMConnector1->SetLevel1(d.MMLevel1);
        c.MMConnector1->SetLevel2(mmLevel7);
        c.conect2->SetLevel1(d.MMLevel2);
        c.conect2->SetLevel2(mmLevel8);
        c.conect2->SetSpectrum(0, &s);
        s.SetEnabled(true);
        c.MMWaveOut1->SetInput(c.waveplayer.get());
        c.MMWaveOut1->SetOutput(c.conect2.get());
        c.wavRecorder->Wave().SetFileName(RecordingFile(Kind).toStdString());
        // Set before recording starts because ToneEnded reads it to pick which recording to scan.
        m_ctx.State.ToneKind = static_cast<unsigned char>(Kind);
        c.wavRecorder->StartRecording();
        c.MMWaveOut1->Start();
    } catch (const std::exception& e) {
        // Nothing was recorded: no partial recording is left to be scanned, and the tones can be
        // tried again.
        m_ctx.State.ToneRecording = false;
        c.wavRecorder->StopRecording();
        c.CloseDevices();
        c.conect2->SetSpectrum(0, nullptr);
        QFile::remove(RecordingFile(Kind));
        EnableToneButtons();
        Report(e);
    }
}

// The flag check makes a repeated call, or a call after a failed start, do nothing. The recording
// is stopped and the flag cleared before the scan begins, so the scan reads a finished file.
void TPanCali::ToneEnded()
{
    if (!m_ctx.State.ToneRecording)
        return;
    TAnalyzerChain& c = m_ctx.Chain;
    c.wavRecorder->StopRecording();
    m_ctx.State.ToneRecording = false;
    c.conect2->SetSpectrum(0, nullptr);
    m_scan.ScanNamedFile(RecordingFile(m_ctx.State.ToneKind));
}
