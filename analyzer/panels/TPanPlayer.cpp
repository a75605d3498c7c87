/*
 * Runs the file player panel. It opens WAV or MPEG files into the chain's waveplayer and provides
 * transport buttons, a position slider, three looping ranges and recording to a wave file through
 * wavRecorder. Handlers work on the shared chain in m_ctx and rewire MMWaveOut1 and MMConnector1
 * when another source has taken them. The output's state events, bound in BindChain, set the
 * buttons' down states. The 50 ms WaveTimer moves the slider, shows the recorded time, finishes
 * recordings that stopped by themselves and jumps back at loop ends. Paused, m_flushOnResume,
 * Tracking and LoopActive carry state between handlers, timer and events, and loops also tell the
 * peak data log when to record.
 */
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/Registry.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/chain/TAnalyzerDisplays.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TPanelTable.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "files/MMAudioFile.h"
#include "files/MMMPEGFile.h"
#include "files/MMWave.h"
#include "framework/MMConnector.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

namespace {

// Messages shown when no file is loaded and when a loop's start is not below its end.
const char* const NoFileText = "Please select a Wave / Mp3 File !";
const char* const LoopOrderText = "Starting time must be lower than the Ending time!";
// A Qt filter list: each entry is a caption followed by its patterns in parentheses, and entries
// are separated by ";;".
const char* const OpenFilter =
    "All Audio Files (*.wav;*.mp?;*.atx) (*.wav *.mp2 *.mp3 *.atx);;Wave Files (*.wav) (*.wav);;"
    "MPEG Audio Files (*.mp?) (*.mp2 *.mp3);;Antex MPEG Files (*.atx) (*.atx)";
const char* const LoopHint = "Play Loop from start x ms. to End time x ms.";

// A fixed-height label whose text colour is set through the palette's WindowText role.
QLabel* Caption(QWidget* parent, const char* text, int x, int y, int w = 60, const QColor& color = Qt::black)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setGeometry(x, y, w, 14);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// Tab focus only, so a mouse click does not take the focus. A null hint leaves the button without
// a tool tip.
QPushButton* PictureButton(QWidget* parent, const char* name, const QString& caption, const char* hint, int x, int y, int w = 52)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(x, y, w, 28);
    b->setCheckable(true); // the "down" state; handlers set it
    b->setFocusPolicy(Qt::TabFocus);
    if (hint)
        b->setToolTip(QString::fromLatin1(hint));
    return b;
}

// Loop times in whole seconds, 0..100000000, typed in without spin arrows.
QSpinBox* NumberEdit(QWidget* parent, const char* name, int x, int y)
{
    auto* e = new QSpinBox(parent);
    e->setObjectName(name);
    e->setGeometry(x, y, 84, 20);
    e->setRange(0, 100000000);
    e->setValue(0);
    e->setButtonSymbols(QAbstractSpinBox::NoButtons);
    e->setAlignment(Qt::AlignRight);
    return e;
}

} // namespace

// Formats milliseconds as [d:][h:]m:ss.mmm, with negatives shown as 0. For example, 125500 gives
// "2:05.500", 3723004 gives "1:02:03.004" and 90061001 gives "1:01:01:01.001".
QString PlayerTimeText(int64_t Ms)
{
    if (Ms < 0)
        Ms = 0;
    const int64_t ms = Ms % 1000, s = Ms / 1000 % 60, m = Ms / 60000 % 60, h = Ms / 3600000 % 24, d = Ms / 86400000;
    if (d > 0)
        return QString::asprintf("%d:%2.2d:%2.2d:%2.2d.%3.3d", int(d), int(h), int(m), int(s), int(ms));
    if (h > 0)
        return QString::asprintf("%d:%2.2d:%2.2d.%3.3d", int(h), int(m), int(s), int(ms));
    // With no hours or days, the minutes come from the total milliseconds, which are below one
    // hour here.
    return QString::asprintf("%d:%2.2d.%3.3d", int(Ms / 60000), int(s), int(ms));
}

TPanPlayer::TPanPlayer(TAnalyzerContext& Context, QWidget* LowerArea, TLevelMeters& Levels, TTestTones& Tones,
                       TPeakDataLog& Log)
    : TFeaturePanel(Context, LowerArea, "PanPlayer"), m_levels(Levels), m_tones(Tones), m_log(Log)
{
    // Registering as the log's player source lets the data log read the player's position and loop
    // times.
    m_log.SetPlayerSource(*this);
    // Controls are built first, because the meters published to the displays next and the events
    // bound at the end both use them.
    BuildControls();
    Context.Displays.MMLevel3 = MMLevel3;
    Context.Displays.MMLevel4 = MMLevel4;
    // A separate MPEG reader, used only to show an opened file's header in the lamps.
    mp3file = std::make_unique<TMMMPEGFile>();
    mp3file->SetName("mp3file");
    // Dialog start folders until the registry supplies saved ones.
    m_openInitDir = QDir::currentPath();
    m_recInitDir = QDir::currentPath();

    WaveTimer = new QTimer(this);
    WaveTimer->setObjectName("WaveTimer");
    // Ticks every 50 ms while the handlers keep it running: during playback, recording and loops.
    WaveTimer->setInterval(50);
    connect(WaveTimer, &QTimer::timeout, this, [this] { WaveTimerTimer(); });
    // Bound last, once every control exists, since the output's events set the buttons' states.
    BindChain();
}

// The chain goes before the panels; its last events still find this panel alive.
TPanPlayer::~TPanPlayer() = default;

void TPanPlayer::BuildControls()
{
    // A black strip holding the file name, the format lamps and the time read-outs.
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel3->setGeometry(8, 6, 470, 112);
    Panel3->setAutoFillBackground(true);
    QPalette pal = Panel3->palette();
    pal.setColor(QPalette::Window, Qt::black);
    Panel3->setPalette(pal);

    const QColor green(0, 255, 64), yellow(255, 255, 0);
    LabFile = Caption(Panel3, "No Mp3 / Wav File selected", 8, 6, 450, yellow);
    LabFile->setObjectName("LabFile");
    labRec = Caption(Panel3, "No record File selected", 8, 24, 450, QColor(255, 96, 96));
    labRec->setObjectName("labRec");

    MMLEDPanel6 = new TLEDLabel(Panel3, "MMLEDPanel6", "", green);
    MMLEDPanel6->setGeometry(8, 46, 56, 18);
    Caption(Panel3, "Hz", 66, 48, 20, green);
    MMLEDPanel7 = new TLEDLabel(Panel3, "MMLEDPanel7", "", green);
    MMLEDPanel7->setGeometry(90, 46, 28, 18);
    Caption(Panel3, "Bit", 120, 48, 24, green);
    MMLEDMode2 = new TLEDLabel(Panel3, "MMLEDMode2", "STEREO", QColor(255, 160, 0));
    MMLEDMode2->setGeometry(148, 46, 60, 18);
    lblLayer = Caption(Panel3, "Layer", 214, 48, 36, green);
    lblLayer->setObjectName("lblLayer");
    lblLayer2 = Caption(Panel3, "", 252, 48, 30, yellow);
    lblLayer2->setObjectName("lblLayer2");
    // Shown only for MPEG files, by ShowMpegHeader.
    lblLayer2->hide();
    MMLEDPanel1 = new TLEDLabel(Panel3, "MMLEDPanel1", "", green);
    MMLEDPanel1->setGeometry(290, 46, 60, 18);
    Caption(Panel3, "kb", 352, 48, 20, green);
    mpkbit = new TLEDLabel(Panel3, "mpkbit", "", green);
    mpkbit->setGeometry(376, 46, 36, 18);
    Caption(Panel3, "KBit/s", 414, 48, 50, green);

    Caption(Panel3, "Time :", 8, 80, 44, green);
    Label10 = new TLEDLabel(Panel3, "Label10", "00:00.000", green);
    Label10->setGeometry(54, 76, 130, 22);
    Caption(Panel3, "Remain :", 200, 80, 56, green);
    labLeft = new TLEDLabel(Panel3, "labLeft", "00:00.000", green);
    labLeft->setGeometry(258, 76, 130, 22);

    const int by = 124;
    btn_eject = PictureButton(this, "btn_eject", "Open", "Select .wav", 8, by);
    btn_play = PictureButton(this, "btn_play", "Play", nullptr, 64, by);
    btn_pause = PictureButton(this, "btn_pause", "Pause", nullptr, 120, by);
    btn_stop = PictureButton(this, "btn_stop", "Stop", nullptr, 176, by);
    btn_backward = PictureButton(this, "btn_backward", "<<", "10 % Rewind", 232, by);
    btn_forward = PictureButton(this, "btn_forward", ">>", "10 % Forward", 288, by);
    bntRec = PictureButton(this, "bntRec", "Rec", nullptr, 344, by);
    // These four act once per click and never stay down.
    for (QPushButton* b : {btn_eject, btn_stop, btn_backward, btn_forward})
        b->setCheckable(false);

    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setObjectName("TrackBar");
    TrackBar->setGeometry(8, 164, 470, 26);
    // The range stays 0..100 until a file loads. ShowLoadedFile then sets the maximum to the
    // length in ms, so the slider value is a position in ms.
    TrackBar->setRange(0, 100);
    TrackBar->setEnabled(false);

    MMLevel3 = new TMMLevel(this);
    MMLevel3->setObjectName("MMLevel3");
    MMLevel3->setGeometry(490, 40, 240, 14);
    MMLevel3->SetChannel(chLeft);
    MMLevel4 = new TMMLevel(this);
    MMLevel4->setObjectName("MMLevel4");
    MMLevel4->setGeometry(490, 58, 240, 14);
    MMLevel4->SetChannel(chRight);
    for (TMMLevel* l : {MMLevel3, MMLevel4}) {
        l->SetBitLength(b16Bit);
        l->SetMode(mStereo);
        l->SetDecayMode(dmStepUp);
        l->SetDecay(8);
    }
    MMLevelScale2 = new TMMLevelScale(this);
    MMLevelScale2->setObjectName("MMLevelScale2");
    MMLevelScale2->setGeometry(490, 74, 240, 22);
    Caption(this, "L", 480, 40, 10);
    Caption(this, "R", 480, 58, 10);

    struct LoopSpec {
        const char* button;
        const char* start;
        const char* end;
        QPushButton** b;
        QSpinBox** s;
        QSpinBox** e;
    };
    // One row per loop: the object names, and where to store the created button and its start and
    // end edits. The second start edit is named "edtS2".
    const LoopSpec loops[3] = {{"bntloop1", "edts1", "edte1", &bntloop1, &edts1, &edte1},
                               {"bntloop2", "edtS2", "edte2", &bntloop2, &edtS2, &edte2},
                               {"bntloop3", "edts3", "edte3", &bntloop3, &edts3, &edte3}};
    int y = 8;
    // Rows are 64 px apart, so loop k+1 sits at y = 8 + 64·k.
    for (int k = 0; k < 3; ++k, y += 64) {
        const LoopSpec& l = loops[k];
        *l.b = PictureButton(this, l.button, QString("Loop %1").arg(k + 1), LoopHint, 748, y + 6, 60);
        Caption(this, " Start time in sec    ", 814, y, 110);
        *l.s = NumberEdit(this, l.start, 900, y);
        Caption(this, " End time in sec     ", 814, y + 24, 110);
        *l.e = NumberEdit(this, l.end, 900, y + 24);
    }

    // Qt has already flipped a checkable button by the time clicked is emitted, so flipping it
    // back restores the state from before the click. fn is a member-function pointer called on
    // this panel.
    auto click = [this](QPushButton* b, auto fn) {
        connect(b, &QPushButton::clicked, this, [this, b, fn] {
            // The handler decides the "down" state, not the click.
            if (b->isCheckable())
                b->setChecked(!b->isChecked());
            (this->*fn)();
        });
    };
    click(btn_eject, &TPanPlayer::btn_ejectClick);
    click(btn_play, &TPanPlayer::btn_playClick);
    click(btn_pause, &TPanPlayer::btn_pauseClick);
    click(btn_stop, &TPanPlayer::btn_stopClick);
    click(btn_backward, &TPanPlayer::btn_backwardClick);
    click(btn_forward, &TPanPlayer::btn_forwardClick);
    click(bntRec, &TPanPlayer::bntRecClick);
    // Loop buttons are always checkable, so they are flipped back unconditionally. bntloopClick
    // receives the button to tell which loop it is.
    for (QPushButton* b : {bntloop1, bntloop2, bntloop3})
        connect(b, &QPushButton::clicked, this, [this, b] {
            b->setChecked(!b->isChecked());
            bntloopClick(b);
        });
    // Tracking marks a drag so WaveTimerTimer leaves the slider alone. Release seeks, and each
    // value change updates the time labels.
    connect(TrackBar, &QSlider::sliderPressed, this, [this] { TrackBarTrack(); });
    connect(TrackBar, &QSlider::sliderReleased, this, [this] { TrackBarTrackEnd(); });
    connect(TrackBar, &QSlider::valueChanged, this, [this] { TrackBarChange(); });
}

void TPanPlayer::BindChain()
{
    TMMWaveOut& out = *m_ctx.Chain.MMWaveOut1;
    // The device's state events come on the main thread, in every callback mode.
    out.OnStart = [this](TObject*) { MMWaveOut1Start(); };
    out.OnPause = [this](TObject*) { MMWaveOut1Pause(); };
    out.OnRestart = [this](TObject*) { MMWaveOut1Restart(); };
    out.OnStop = [this](TObject*) { MMWaveOut1Stop(); };
    out.OnClose = [this](TObject*) { MMWaveOut1Close(); };
}

// --- state ---

bool TPanPlayer::FileLoaded() const
{
    // A file counts as loaded while the waveplayer is not empty. Length and position read 0
    // otherwise.
    return !m_ctx.Chain.waveplayer->IsEmpty();
}

int64_t TPanPlayer::LengthMs() const
{
    return FileLoaded() ? m_ctx.Chain.waveplayer->TotalTime() : 0;
}

int64_t TPanPlayer::FilePositionMs() const
{
    return FileLoaded() ? m_ctx.Chain.waveplayer->PositionMs() : 0;
}

bool TPanPlayer::OutputClosedOrPaused() const
{
    const TMMWaveStates s = m_ctx.Chain.MMWaveOut1->State();
    // True when the output is not open or is paused, the two states in which TrackBarChange may
    // seek.
    return !(s & wsOpen) || (s & wsPaused);
}

bool TPanPlayer::OutputPlaysFile() const
{
    // A pointer comparison: the output plays the file only while the waveplayer is its input.
    return m_ctx.Chain.MMWaveOut1->Input() == m_ctx.Chain.waveplayer.get();
}

bool TPanPlayer::Recording() const
{
    return (m_ctx.Chain.wavRecorder->State() & wsStarted) != 0;
}

QString TPanPlayer::FileNameNoPath() const
{
    return QFileInfo(QString::fromStdString(m_ctx.Chain.waveplayer->FileName())).fileName();
}

QString TPanPlayer::LoopStartText(int Loop) const
{
    return LoopStart(Loop)->text();
}

QString TPanPlayer::LoopEndText(int Loop) const
{
    return LoopEnd(Loop)->text();
}

int TPanPlayer::PositionMs() const
{
    return TrackBar->value();
}

QSpinBox* TPanPlayer::LoopStart(int k) const
{
    // Loop numbers 1 and 2 pick their own edits; any other number gives loop 3's.
    return k == 1 ? edts1 : k == 2 ? edtS2 : edts3;
}

QSpinBox* TPanPlayer::LoopEnd(int k) const
{
    return k == 1 ? edte1 : k == 2 ? edte2 : edte3;
}

void TPanPlayer::SetDown(QPushButton* Button, bool Down)
{
    Button->setChecked(Down);
}

void TPanPlayer::ShowError(const QString& Text)
{
    ShowUserMessage(m_ctx.MainWindow, Text);
}

void TPanPlayer::ShowError(const std::exception& e)
{
    ShowError(QString::fromStdString(e.what()));
}

// --- the chain ---

void TPanPlayer::BuildPlayerChain()
{
    m_ctx.Main.ConnectPlayer();
}

void TPanPlayer::StartOutputAt(int64_t Ms)
{
    TAnalyzerChain& c = m_ctx.Chain;
    // Another source (real time, the generator) may own the chain since the file was chosen.
    if (c.MMWaveOut1->Input() != c.waveplayer.get() || c.MMConnector1->Input() != c.MMWaveOut1.get())
        BuildPlayerChain();
    // An output that is open but not started is closed first, so Start always begins on a closed
    // device.
    const TMMWaveStates s = c.MMWaveOut1->State();
    if ((s & wsOpen) && !(s & wsStarted))
        c.MMWaveOut1->Close();
    // The position is set before Start, and any flush left pending by a paused seek is dropped,
    // since the start plays from the new position anyway.
    c.waveplayer->SetPositionMs(Ms);
    m_flushOnResume = false;
    c.MMWaveOut1->Start();
}

void TPanPlayer::Seek(int64_t Ms)
{
    TAnalyzerChain& c = m_ctx.Chain;
    // A playing output is reset after the move. A paused one only records that a reset is due,
    // which btn_playClick applies on resume. A closed one needs neither.
    c.waveplayer->SetPositionMs(Ms);
    const TMMWaveStates s = c.MMWaveOut1->State();
    if ((s & wsStarted) && !(s & wsPaused))
        c.MMWaveOut1->ResetDevice();
    else if (s & wsPaused)
        m_flushOnResume = true;
}

// --- file choice ---

void TPanPlayer::ClearFileInfo()
{
    // Resets everything ShowLoadedFile and ShowMpegHeader fill in, so a failed load leaves no old
    // file's details on show.
    TrackBar->setEnabled(false);
    LabFile->setText("No Mp3 / Wav File selected");
    MMLEDPanel6->setText("");
    MMLEDPanel7->setText("");
    MMLEDPanel1->setText("");
    mpkbit->setText("");
    lblLayer2->setText("");
    labLeft->setText("00:00.000");
}

void TPanPlayer::ShowLoadedFile(int Bits)
{
    TMMAudioFile& f = *m_ctx.Chain.waveplayer;
    const QString file = QString::fromStdString(f.FileName());
    TrackBar->setEnabled(FileLoaded());
    // The slider holds an int, so lengths over INT32_MAX ms are cut to that value.
    TrackBar->setMaximum(int(std::min<int64_t>(LengthMs(), INT32_MAX)));
    labLeft->setText(PlayerTimeText(LengthMs()));
    // The lamps show the file as stored, not the 16-bit stereo the player may turn it into.
    int channels = 2;
    // For non-MPEG files, the stored header gives the bits and channels. MPEG files keep 2
    // channels and the Bits passed in; ShowMpegHeader then sets their mode.
    if (f.FileType() != ftMpeg) {
        try {
            TMMWave wave;
            wave.SetFileName(file.toStdString());
            if (const TWaveFormatEx* w = wave.WaveFormat()) {
                Bits = w->wBitsPerSample;
                channels = w->nChannels;
            }
        } catch (const std::exception&) {
            // The player has read it; without a header here the lamps keep the player's format.
        }
    }
    // Lamp values are capped to fit: bits at 64, rate at 100000 Hz and size at 99999 kb. For
    // example, a file of 5000000 bytes shows 4882 kb.
    MMLEDPanel7->setText(Bits > 0 ? QString::number(std::min(Bits, 64)) : QString());
    MMLEDPanel6->setText(QString::number(std::min<uint32_t>(f.SampleRate(), 100000)));
    MMLEDMode2->setText(channels == 1 ? "MONO" : "STEREO");
    MMLEDPanel1->setText(QString::number(std::min<qint64>(QFileInfo(file).size() / 1024, 99999)));
    LabFile->setText(QFileInfo(file).fileName());
    // The MPEG bit rate and layer are cleared here; ShowMpegHeader fills them in for MPEG files.
    mpkbit->setText("");
    lblLayer2->setText("");
}

void TPanPlayer::ShowMpegHeader(const QString& File)
{
    try {
        mp3file->SetFileName(File.toStdString());
    } catch (const std::exception&) {
        return; // the player has read it already; the header is only shown
    }
    const TSampleMode mode = mp3file->Mode();
    // Joint stereo counts as STEREO; every other mode shows MONO.
    MMLEDMode2->setText(mode == smStereo || mode == smJointStereo ? "STEREO" : "MONO");
    MMLEDPanel6->setText(QString::number(std::min<uint32_t>(mp3file->SampleRate(), 100000)));
    // Bit rates are kept within 0..1024, and 0 leaves the lamp blank.
    const int rate = std::clamp(mp3file->BitRate(), 0, 1024);
    mpkbit->setText(rate > 0 ? QString::number(rate) : QString());
    static const char* const layers[4] = {"", "I", "II", "III"};
    const int layer = mp3file->Layer();
    lblLayer->show();
    lblLayer2->show();
    // Layers 1..3 show as I, II or III; any other value shows nothing.
    lblLayer2->setText(layer >= 1 && layer <= 3 ? layers[layer] : "");
}

void TPanPlayer::ApplyLoopMaxima(bool SetLoop1End)
{
    // Loop ends are whole seconds, so a length of 185400 ms allows ends up to 185. setMaximum also
    // pulls down any end value above the new limit.
    const int l = int(std::min<int64_t>(LengthMs() / 1000, 100000000));
    edte1->setMaximum(l);
    // Only loop 1's end is moved to the file's end. Loops 2 and 3 keep their values, within the
    // new maximum.
    if (SetLoop1End)
        edte1->setValue(l);
    edte2->setMaximum(l);
    edte3->setMaximum(l);
}

void TPanPlayer::btn_ejectClick()
{
    TAnalyzerChain& c = m_ctx.Chain;
    // The chain is rebuilt for the player, and all loops and the play and pause states are dropped
    // before the dialog opens, whether or not a file is then chosen.
    BuildPlayerChain();
    WaveTimer->stop();
    Paused = false;
    for (int k = 1; k <= 3; ++k)
        LoopActive[k] = false;
    for (QPushButton* b : {btn_play, btn_pause, bntloop1, bntloop2, bntloop3})
        SetDown(b, false);
    // The start folder comes from the registry's InitDir value, falling back to the last folder
    // used in this session.
    const QString initDir = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "InitDir", m_openInitDir);
    const QString file = TDialogService::Current().OpenFileName(m_ctx.MainWindow, "Open", initDir, OpenFilter);
    if (!file.isEmpty()) {
        m_openInitDir = QFileInfo(file).absolutePath();
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "InitDir", m_openInitDir);
        try {
            // The same name again reads the file afresh (it may have changed since).
            c.waveplayer->SetFileName(std::string());
            c.waveplayer->SetFileName(file.toStdString());
            // A name that does not point to an existing file is reported the same way as a load
            // error.
            if (!QFileInfo(file).isFile())
                throw std::runtime_error("File not found: " + file.toStdString());
        } catch (const std::exception& e) {
            ClearFileInfo();
            ShowError(e);
        }
        // Lamps and slider are filled only if the player holds a file after the load attempt,
        // whatever the catch did.
        if (FileLoaded()) {
            ShowLoadedFile(16);
            if (c.waveplayer->FileType() == ftMpeg)
                ShowMpegHeader(file);
            // setValue emits valueChanged only when the value changes, so TrackBarChange is called
            // directly to refresh the labels even when the slider already stood at 0.
            TrackBar->setValue(0);
            TrackBarChange();
        }
    }
    // Also runs after a cancelled dialog, using whatever length the player then has.
    ApplyLoopMaxima(true);
}

// --- transport ---

void TPanPlayer::btn_playClick()
{
    TAnalyzerChain& c = m_ctx.Chain;
    if (!FileLoaded()) {
        SetDown(btn_play, false);
        ShowError(NoFileText);
        return;
    }
    try {
        const TMMWaveStates s = c.MMWaveOut1->State();
        // There are three cases: resume a pause this panel made, ignore a click while already
        // playing, or start from the slider.
        if (Paused && (s & wsPaused)) {
            // A seek made while paused takes effect now, by resetting the device before the
            // restart.
            if (m_flushOnResume) {
                c.MMWaveOut1->ResetDevice();
                m_flushOnResume = false;
            }
            c.MMWaveOut1->Restart();
            Paused = false;
        } else if ((s & wsStarted) && !(s & wsPaused)) {
            SetDown(btn_play, true); // already playing
        } else {
            // From the slider; a file that ran to its end plays again from the start.
            int64_t from = TrackBar->value();
            // For example, with a 60000 ms file, a slider at 60000 or a file position at its end
            // makes playback start again from 0.
            if (from >= LengthMs() || FilePositionMs() >= LengthMs())
                from = 0;
            StartOutputAt(from);
            WaveTimer->start();
            Paused = false;
        }
    } catch (const std::exception& e) {
        Paused = false;
        SetDown(btn_play, false);
        SetDown(btn_pause, false);
        // The message tells apart a file that no longer exists from one that failed to play for
        // another reason.
        const QString file = QString::fromStdString(c.waveplayer->FileName());
        ShowError(QFileInfo::exists(file) ? QString("Cannot play %1: %2").arg(file, QString::fromStdString(e.what()))
                                          : QString("Cannot play %1: the file no longer exists.").arg(file));
    }
}

void TPanPlayer::btn_pauseClick()
{
    TMMWaveOut& out = *m_ctx.Chain.MMWaveOut1;
    // Only a playing output pauses; pausing a closed one would open it for nothing.
    if (!(out.State() & wsStarted)) {
        // When the output is not started, the button is put back to match Paused and nothing is
        // opened.
        SetDown(btn_pause, Paused);
        return;
    }
    try {
        out.Pause();
        // The buttons' down states follow from the output's pause event, not from this handler.
        Paused = true;
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TPanPlayer::FinishRecording()
{
    TAnalyzerChain& c = m_ctx.Chain;
    // The recorded file's name is read before stopping, because the recorder's name is cleared at
    // the end of this method.
    const std::string recorded = c.wavRecorder->Wave().FileName();
    try {
        c.wavRecorder->StopRecording();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // The output and connector go back to the player chain that bntRecClick replaced.
    c.MMWaveOut1->SetInput(c.waveplayer.get());
    c.MMConnector1->SetInput(c.MMWaveOut1.get());
    try {
        // The recording is loaded into the player, with an empty name first so the file is read
        // afresh.
        c.waveplayer->SetFileName(std::string());
        c.waveplayer->SetFileName(recorded);
    } catch (const std::exception& e) {
        ClearFileInfo();
        ShowError(e);
    }
    if (FileLoaded()) {
        const TWaveFormatEx* f = c.waveplayer->WaveFormat();
        // Shows the recording's own bit depth, or 16 when no format is available.
        ShowLoadedFile(f ? f->wBitsPerSample : 16);
        TrackBar->setValue(0);
        TrackBarChange(); // the time shows the start of the recording, not how long it ran
        ApplyLoopMaxima(true);
    }
    DarkenMeters();
    try {
        // Clearing the name means the next Rec click asks for a new file before recording again.
        c.wavRecorder->Wave().SetFileName(std::string());
    } catch (const std::exception&) {
    }
    labRec->setText("");
    SetDown(bntRec, false);
    lblLayer2->setText("");
}

void TPanPlayer::btn_stopClick()
{
    TAnalyzerChain& c = m_ctx.Chain;
    // A recording is also finished when the recorder has stopped by itself but the Rec button is
    // still down.
    if (Recording() || bntRec->isChecked())
        FinishRecording();
    try {
        if (FileLoaded())
            c.waveplayer->SetPositionMs(TrackBar->value());
        c.MMWaveOut1->Stop();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // The timer, Paused, all loops and every transport and loop button are reset whether or not
    // the stop succeeded.
    WaveTimer->stop();
    Paused = false;
    for (int k = 1; k <= 3; ++k)
        LoopActive[k] = false;
    for (QPushButton* b : {bntloop1, bntloop2, bntloop3, btn_play, btn_pause})
        SetDown(b, false);
}

void TPanPlayer::btn_backwardClick()
{
    if (!FileLoaded())
        return;
    try {
        // Steps back by a tenth of the length, not below 0. For example, with a 200000 ms file,
        // 50000 goes to 30000 and 10000 goes to 0.
        Seek(std::max<int64_t>(FilePositionMs() - LengthMs() / 10, 0));
    } catch (const std::exception& e) {
        ShowError(e);
    }
    // The slider takes the file's actual position, which can differ from the one requested.
    TrackBar->setValue(int(FilePositionMs()));
}

void TPanPlayer::btn_forwardClick()
{
    if (!FileLoaded())
        return;
    try {
        // Steps forward by a tenth of the length, capped at the length.
        Seek(std::min(FilePositionMs() + LengthMs() / 10, LengthMs()));
    } catch (const std::exception& e) {
        ShowError(e);
    }
    TrackBar->setValue(int(FilePositionMs()));
}

// --- slider ---

void TPanPlayer::TrackBarTrack()
{
    Tracking = true;
}

void TPanPlayer::TrackBarTrackEnd()
{
    if (FileLoaded()) {
        try {
            // Seeks only on release, so a drag during playback does not seek at every step.
            Seek(TrackBar->value());
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    Tracking = false;
}

void TPanPlayer::TrackBarChange()
{
    const int pos = TrackBar->value();
    // Remaining time is the slider maximum minus the position. For example, a maximum of 180000
    // and a value of 60000 show "1:00.000" and "2:00.000".
    Label10->setText(PlayerTimeText(pos));
    labLeft->setText(PlayerTimeText(TrackBar->maximum() - pos));
    // A paused file is moved only when the slider really differs: re-seeking an MPEG file to
    // where it stands would round it back by a frame on every tick.
    if (FileLoaded() && OutputClosedOrPaused() && FilePositionMs() != pos) {
        try {
            Seek(pos);
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
}

// --- recording ---

void TPanPlayer::bntRecClick()
{
    TAnalyzerChain& c = m_ctx.Chain;
    TMMWaveRecorder& rec = *c.wavRecorder;
    // With no file named yet, the click only asks for one and returns; the next click records.
    if (rec.Wave().FileName().empty()) {
        SetDown(bntRec, false);
        const QString initDir = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Rec InitDir", m_recInitDir);
        const QString file =
            TDialogService::Current().SaveFileName(m_ctx.MainWindow, "Save Wave File", initDir, "Wave-Files(*.wav) (*.wav)", "wav");
        if (!file.isEmpty()) {
            try {
                rec.Wave().SetFileName(file.toStdString());
            } catch (const std::exception& e) {
                ShowError(e);
            }
        }
        // The folder is remembered only when a name was accepted.
        if (!rec.Wave().FileName().empty()) {
            m_recInitDir = QFileInfo(QString::fromStdString(rec.Wave().FileName())).absolutePath();
            RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Rec InitDir", m_recInitDir);
        }
        return;
    }
    // A click during recording keeps the button down, since only Stop or the timer ends a
    // recording.
    if (Recording()) {
        SetDown(bntRec, true);
        return;
    }
    const QString file = QString::fromStdString(rec.Wave().FileName());
    // A folder that cannot take the file is said before anything is closed.
    const QFileInfo folder(QFileInfo(file).absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        SetDown(bntRec, false);
        ShowError(QString("Cannot write the recording to %1: the folder does not exist or is not writable.").arg(file));
        // The name is dropped so that the next click asks for a file again.
        rec.Wave().SetFileName(std::string());
        return;
    }
    // The recorder becomes the chain's source: nothing else may drive it meanwhile.
    c.CloseDevices();
    // The timer shows the recorded time and notices a recording that ends on its own.
    WaveTimer->start();
    labRec->setText(QFileInfo(file).fileName());
    // The recorder's output goes to MMConnector1, so it reaches the rest of the chain in place of
    // the player.
    rec.SetOutput(c.MMConnector1.get());
    SetDown(bntRec, true);
    try {
        rec.StartRecording();
    } catch (const std::exception& e) {
        WaveTimer->stop();
        // On failure, the player chain and an empty recorder name are restored, as FinishRecording
        // does after a normal recording.
        c.MMWaveOut1->SetInput(c.waveplayer.get());
        c.MMConnector1->SetInput(c.MMWaveOut1.get());
        labRec->setText("");
        SetDown(bntRec, false);
        try {
            rec.Wave().SetFileName(std::string());
        } catch (const std::exception&) {
        }
        ShowError(e);
    }
}

// --- loops ---

void TPanPlayer::StartSyncedRecording(int)
{
    // The loop number is not passed on: the log starts the same recording for any loop.
    m_log.StartSyncedRecording();
}

void TPanPlayer::bntloopClick(QPushButton* Sender)
{
    TAnalyzerChain& c = m_ctx.Chain;
    // Any sender other than loops 1 and 2 counts as loop 3.
    const int k = Sender == bntloop1 ? 1 : Sender == bntloop2 ? 2 : 3;
    WaveTimer->stop();
    try {
        // Whatever is playing is stopped and all loops are cleared before the checks, so a
        // rejected loop leaves the player stopped.
        c.MMWaveOut1->Stop();
    } catch (const std::exception& e) {
        ShowError(e);
    }
    for (int i = 1; i <= 3; ++i)
        LoopActive[i] = false;
    for (QPushButton* b : {bntloop1, bntloop2, bntloop3})
        SetDown(b, false);
    if (!FileLoaded()) {
        ShowError(NoFileText);
        return;
    }
    const int start = LoopStart(k)->value(), end = LoopEnd(k)->value();
    // Equal start and end times are rejected too.
    if (start >= end) {
        ShowError(LoopOrderText);
        return;
    }
    LoopActive[k] = true;
    SetDown(Sender, true);
    // A log synced to this loop starts recording before playback begins.
    if (m_log.SyncLoop(k))
        StartSyncedRecording(k);
    try {
        // The edits hold seconds. For example, start 10 and end 20 play from 10000 ms, and
        // WaveTimerTimer jumps back once the position reaches 20000 ms.
        StartOutputAt(int64_t(start) * 1000);
        TrackBar->setValue(int(FilePositionMs()));
        Paused = false;
        WaveTimer->start();
    } catch (const std::exception& e) {
        LoopActive[k] = false;
        SetDown(Sender, false);
        ShowError(e);
    }
}

// --- timer ---

void TPanPlayer::WaveTimerTimer()
{
    TAnalyzerChain& c = m_ctx.Chain;
    // The slider follows the file except during a drag, and its valueChanged then updates the time
    // labels.
    if (!Tracking && FileLoaded())
        TrackBar->setValue(int(FilePositionMs()));
    // While recording, the time label shows the recorded length instead of the position.
    if (Recording())
        Label10->setText(PlayerTimeText(c.wavRecorder->RecordedTime()));
    else if (bntRec->isChecked())
        FinishRecording(); // the recording ended by itself (an error, a full disk): keep what was captured
    for (int k = 1; k <= 3; ++k) {
        if (!LoopActive[k])
            continue;
        // Times are read from the edits on every tick, so an edit takes effect at the next loop
        // end.
        const int64_t start = int64_t(LoopStart(k)->value()) * 1000, end = int64_t(LoopEnd(k)->value()) * 1000;
        if (FilePositionMs() < end)
            continue;
        try {
            const bool playing = (c.MMWaveOut1->State() & wsStarted) != 0;
            // A playing output is paused while it is repositioned.
            if (playing)
                c.MMWaveOut1->Pause();
            // The order is checked again here because the edits may have changed since the loop
            // started; on failure the timer stops.
            if (start >= end) {
                WaveTimer->stop();
                ShowError(QString("Starting time must be lower than the Ending time%1!").arg(k));
                return;
            }
            if (m_log.SyncLoop(k)) {
                StartSyncedRecording(k);
                m_log.EndSyncLoop(k); // only the first pass is recorded
            }
            if (playing) {
                // A playing output is moved back to the loop start, reset and resumed.
                c.waveplayer->SetPositionMs(start);
                c.MMWaveOut1->ResetDevice();
                c.MMWaveOut1->Restart();
                Paused = false;
            } else {
                // The file ran out before this tick saw the loop's end.
                StartOutputAt(start);
            }
        } catch (const std::exception& e) {
            WaveTimer->stop();
            LoopActive[k] = false;
            ShowError(e);
            return;
        }
    }
}

// --- output events ---

void TPanPlayer::MMWaveOut1Start()
{
    // The output is shared: the transport buttons show only what the player started.
    if (OutputPlaysFile())
        SetDown(btn_play, true);
    // Closing the output put the thin RMS bars out; a new start brings them back.
    for (TMMLevel* l : {m_ctx.Displays.MMLevel5, m_ctx.Displays.MMLevel6})
        if (l)
            l->SetEnabled(true);
    // The level meters' RMS display is applied again after each start.
    m_levels.ApplyRmsDisplay();
}

void TPanPlayer::MMWaveOut1Pause()
{
    if (!OutputPlaysFile())
        return;
    // Both buttons show down while a file is paused.
    SetDown(btn_play, true);
    SetDown(btn_pause, true);
}

void TPanPlayer::MMWaveOut1Restart()
{
    // A resume releases the pause button, whatever started it.
    SetDown(btn_pause, false);
}

void TPanPlayer::MMWaveOut1Stop()
{
    SetDown(btn_play, false);
    // Any stop also ends a running test tone and zeroes the thin bars before all the meters are
    // darkened.
    m_tones.FinishTestTone();
    for (TMMLevel* l : {m_ctx.Displays.MMLevel5, m_ctx.Displays.MMLevel6})
        if (l)
            l->SetValue(0);
    DarkenMeters();
}

// Nothing feeds the meters once the sound has ended: they would stay lit at the last level.
void TPanPlayer::DarkenMeters()
{
    for (TMMLevel* l : {m_ctx.Displays.MMLevel5, m_ctx.Displays.MMLevel6, MMLevel3, MMLevel4})
        if (l)
            l->ResetView();
}

void TPanPlayer::MMWaveOut1Close()
{
    for (TMMLevel* l : {m_ctx.Displays.MMLevel5, m_ctx.Displays.MMLevel6})
        if (l)
            l->SetEnabled(false);
}
