#include "analyzer/main/TFrmMain.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/ProjectSettings.h"
#include "analyzer/app/Registry.h"
#include "analyzer/controls/TAlignPanel.h"
#include "analyzer/main/Features.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TPanelTable.h"
#include "analyzer/scan/TScanDisplay.h"
#include "analyzer/windows/TFrmInfo.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMOscope.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "framework/MMConnector.h"
#include "framework/MMDIBGraphicControl.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);

QWidget* MakePanel(QWidget* parent, const char* name, int w, int h, const QColor& color = Silver)
{
    auto* p = new QWidget(parent);
    p->setObjectName(name);
    p->resize(w, h);
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, color);
    p->setPalette(pal);
    return p;
}

} // namespace

TFrmMain::TFrmMain(TFrmInfo* Info) : m_info(Info)
{
    setObjectName("FrmMain");
    setWindowTitle("Sonalyx 4.6");
    resize(1024, 738);
    QFont f("Arial");
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Silver);
    setPalette(pal);

    m_chain.OnDeviceError = [this](const std::exception& e) { ReportDeviceError(e); };
    m_chain.OnRewire = [this] { RestoreSpectrumLook(); };
    m_chain.MMWaveIn1->OnClose = [this](TObject*) {
        if (m_displays.MMLevel5)
            m_displays.MMLevel5->SetEnabled(false);
        if (m_displays.MMLevel6)
            m_displays.MMLevel6->SetEnabled(false);
    };

    BuildRegions();
    m_menu = std::make_unique<TMenuTable>(menuBar());
    m_panels = std::make_unique<TPanelTable>(m_root, m_displays.MMSpectrum1, pan_main, pan_menu2);
    m_panels->Register("pan_buttons", pan_buttons);
    m_ctx.reset(new TAnalyzerContext{this, m_chain, m_displays, *m_menu, *m_panels, m_triggers, m_settings, m_state,
                                     *this, m_bands});
    BuildButtons();
    m_links = std::make_unique<TFeatureLinks>(BuildFeatures(*m_ctx, pan_main));
    m_chain.AttachDisplays(m_displays);
    m_chain.MMConnector1->OnTrigger = [this](TObject*) { m_triggers.Raise(tsConnector1); };
    m_chain.conect2->OnTrigger = [this](TObject*) { m_triggers.Raise(tsConnector2); };
    m_chain.MMConnector3->OnTrigger = [this](TObject*) { m_triggers.Raise(tsConnector3); };
    BindMenu();
    DeclareSettings();
    RestoreSpectrumLook(); // the look of the outfit window from the first paint on

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    // The meters, labels and bars change with every block; the window paints at the frame rate.
    PaceWindowPaints(this);

    Timer2 = new QTimer(this);
    Timer2->setInterval(2000);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    TimerOver = new QTimer(this);
    TimerOver->setInterval(2000);
    connect(TimerOver, &QTimer::timeout, this, [this] { TimerOverTimer(); });
    TimerOver->start();
}

TFrmMain::~TFrmMain()
{
    qApp->removeEventFilter(this);
    if (!m_closed)
        m_chain.CloseDevices();
    // The connectors stop calling into the features before the widgets go.
    m_chain.MMConnector1->OnTrigger = nullptr;
    m_chain.conect2->OnTrigger = nullptr;
    m_chain.MMConnector3->OnTrigger = nullptr;
}

QWidget* TFrmMain::Region(const QString& Name) const
{
    if (QWidget* w = m_panels->Panel(Name))
        return w;
    return findChild<QWidget*>(Name);
}

QAction* TFrmMain::Action(const QString& Handler) const
{
    return m_menu->Action(Handler);
}

void TFrmMain::SetDeviceWindows(TfDrvIn* DrvIn, TfDrvOut* DrvOut)
{
    m_drvIn = DrvIn;
    m_drvOut = DrvOut;
    // Device properties refuse changes while open; the windows are shown only with both closed.
    auto guarded = [this](auto fn) {
        return [this, fn](auto value) {
            try {
                fn(value);
            } catch (const std::exception& e) {
                ReportDeviceError(e);
            }
        };
    };
    if (m_drvIn) {
        m_drvIn->SetDevice(TDeviceAccess{
            [this] { return m_chain.MMWaveIn1->DeviceCount(); },
            [](int id) { return QString::fromStdString(WaveInDeviceName(id)); },
            [this] { return m_chain.MMWaveIn1->DeviceID(); },
            guarded([this](TMMDeviceId id) { m_chain.MMWaveIn1->SetDeviceID(id); }),
            [this] { return m_chain.MMWaveIn1->CallBackMode(); },
            guarded([this](TMMCBMode m) { m_chain.MMWaveIn1->SetCallBackMode(m); }),
        });
        m_drvIn->ApplySampleRate = guarded([this](int rate) {
            m_chain.MMWaveIn1->SetSampleRate(rate);
            m_chain.wavRecorder->SetSampleRate(m_chain.MMWaveIn1->SampleRate());
            m_chain.MMGenerator1->SetSampleRate(m_chain.MMWaveIn1->SampleRate());
        });
        m_drvIn->SetRecorderDeviceID = guarded([this](TMMDeviceId id) { m_chain.wavRecorder->SetDeviceID(id); });
    }
    if (m_drvOut)
        m_drvOut->SetDevice(TDeviceAccess{
            [this] { return m_chain.MMWaveOut1->DeviceCount(); },
            [](int id) { return QString::fromStdString(WaveOutDeviceName(id)); },
            [this] { return m_chain.MMWaveOut1->DeviceID(); },
            guarded([this](TMMDeviceId id) { m_chain.MMWaveOut1->SetDeviceID(id); }),
            [this] { return m_chain.MMWaveOut1->CallBackMode(); },
            guarded([this](TMMCBMode m) { m_chain.MMWaveOut1->SetCallBackMode(m); }),
        });
}

void TFrmMain::BuildRegions()
{
    m_root = new TAlignPanel(this);
    m_root->setObjectName("RootPanel");
    setCentralWidget(m_root);

    pan_top = MakePanel(m_root, "pan_top", 1024, 57);
    m_root->SetAlign(pan_top, alTop);
    Image4 = MakePanel(pan_top, "Image4", 600, 50, Qt::black);
    Image4->move(212, 3);
    pan_overOL = MakePanel(pan_top, "pan_overOL", 115, 57);

    pan_menu2 = MakePanel(m_root, "pan_menu2", 1024, 45);
    m_root->SetAlign(pan_menu2, alBottom);
    pan_main = MakePanel(m_root, "pan_main", 1024, 213);
    m_root->SetAlign(pan_main, alBottom);
    pan_main->hide();

    auto* side = MakePanel(m_root, "StatusBar51", 12, 100);
    m_root->SetAlign(side, alLeft);
    side = MakePanel(m_root, "StatusBar52", 16, 100);
    m_root->SetAlign(side, alRight);
    pan_Level = MakePanel(m_root, "pan_Level", 115, 100, QColor(0x30, 0x30, 0x30));
    m_root->SetAlign(pan_Level, alRight);

    auto* s = new TMMSpectrum(m_root);
    m_displays.MMSpectrum1 = s;
    s->setObjectName("MMSpectrum1");
    TScanDisplay::DesignSettings(*s);
    m_root->SetAlign(s, alClient);

    pan_buttons = MakePanel(pan_menu2, "pan_buttons", 4 + 8 * 104 + 47, 37);
    pan_buttons->move(0, 4);

    BuildLevelColumn();
    BuildStatusLine();
}

void TFrmMain::BuildStatusLine()
{
    m_deviceStatus = new QLabel(this);
    m_deviceStatus->setObjectName("DeviceStatus");
    statusBar()->setObjectName("StatusLine");
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(m_deviceStatus, 1);
}

void TFrmMain::BuildLevelColumn()
{
    auto level = [this](const char* name, int left, int width) {
        auto* l = new TMMLevel(pan_Level);
        l->setObjectName(name);
        l->SetKind(lkVertical);
        l->SetBitLength(b16Bit);
        l->SetMode(mStereo);
        l->setGeometry(left, 11, width, 400);
        return l;
    };
    TAnalyzerDisplays& d = m_displays;
    d.MMLevel1 = level("MMLevel1", 4, 22);
    d.MMLevel1->SetChannel(chLeft);
    d.MMLevel5 = level("MMLevel5", 28, 8);
    d.MMLevel5->SetChannel(chLeft);
    d.MMLevelScale1 = new TMMLevelScale(pan_Level);
    d.MMLevelScale1->setObjectName("MMLevelScale1");
    d.MMLevelScale1->SetKind(lkVertical);
    d.MMLevelScale1->setGeometry(38, 10, 38, 400);
    d.MMLevel6 = level("MMLevel6", 78, 8);
    d.MMLevel6->SetChannel(chRight);
    d.MMLevel2 = level("MMLevel2", 88, 22);
    d.MMLevel2->SetChannel(chRight);

    // Sample stores for the correlation meter, placed above the visible area.
    d.os_l = new TMMOscope(pan_top);
    d.os_l->setObjectName("os_l");
    d.os_l->setGeometry(0, -199, 200, 200);
    d.os_l->SetChannel(chLeft);
    d.os_r = new TMMOscope(pan_top);
    d.os_r->setObjectName("os_r");
    d.os_r->setGeometry(210, -199, 200, 200);
    d.os_r->SetChannel(chRight);
}

void TFrmMain::BuildButtons()
{
    struct ButtonSpec {
        const char* name;
        const char* caption;
        int width;
    };
    const ButtonSpec buttons[] = {
        {"btn_analyzer", "Analyzer setup", 100}, {"btn_wavPlayer", "Wav Mp3 Player", 100}, {"btn_rec_Peaks", "Records Peaks", 100},
        {"btn_PeakD", "Peak Detector", 100},     {"btn_Generator", "Generator", 100},      {"btn_Compare", "Compare", 100},
        {"btn_average", "Average", 100},         {"btn_full", "Fullscreen", 100},          {"Button25", "Run", 43},
    };
    int left = 4;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), pan_buttons);
        button->setObjectName(b.name);
        button->setGeometry(left, 6, b.width, 25);
        button->setFocusPolicy(Qt::TabFocus);
        left += b.width + 4;
        const QString name = QString::fromLatin1(b.name);
        if (name == "Button25")
            connect(button, &QPushButton::clicked, this, [this] { LineIn1Click(); });
        else
            connect(button, &QPushButton::clicked, this, [this, name] { PanelButtonClick(name); });
    }
}

void TFrmMain::BindMenu()
{
    TMenuTable& m = *m_menu;
    m.Bind("LoadPrject1Click", [this] { LoadPrject1Click(); });
    m.Bind("SaveProject1Click", [this] { SaveProject1Click(); });
    m.Bind("SaveasDefault1Click", [this] { SaveasDefault1Click(); });
    m.Bind("Exit1Click", [this] { close(); });
    m.Bind("LineIn1Click", [this] { LineIn1Click(); });
    m.Bind("WavePlayer1Click", [this] { WavePlayer1Click(); });
    m.Bind("Frequ1Click", [this] { Frequ1Click(); });
    m.Bind("SetupforInput1Click", [this] { SetupforInput1Click(); });
    m.Bind("InputDevice1Click", [this] { InputDevice1Click(); });
    m.Bind("OutputDevice1Click", [this] { OutputDevice1Click(); });
    m.Bind("HelpFile1Click", [this] { HelpFile1Click(); });
    m.Bind("About1Click", [this] { About1Click(); });
}

// The device values; the other values are declared by the features that own them.
void TFrmMain::DeclareSettings()
{
    auto device = [this](int seq, int loadSeq, const char* name, std::function<int()> get, std::function<void(int)> set) {
        m_settings.AddRegistryValue(TRegistryValue{{ssRegistry, seq}, {lsDevices, loadSeq}, QString::fromLatin1(name),
                                                   [get] { return QVariant(get()); },
                                                   [this, set](const QVariant& v) {
                                                       try {
                                                           set(v.toInt());
                                                       } catch (const std::exception& e) {
                                                           ReportDeviceError(e);
                                                       }
                                                   }});
    };
    TAnalyzerChain& c = m_chain;
    auto cbMode = [](auto* device, int mode) {
        if (mode >= cmWindow && mode <= cmThread)
            device->SetCallBackMode(static_cast<TMMCBMode>(mode));
    };
    m_settings.AddLoadAction({{lsDevices, 0}, [this] { m_chain.CloseDevices(); }});
    device(rsDeviceIdOut, 1, "DeviceID out", [&c] { return c.MMWaveOut1->DeviceID(); }, [&c](int v) { c.MMWaveOut1->SetDeviceID(v); });
    device(rsCBModeOut, 2, "CBMode out", [&c] { return int(c.MMWaveOut1->CallBackMode()); },
           [&c, cbMode](int v) { cbMode(c.MMWaveOut1.get(), v); });
    device(rsDeviceIdIn, 3, "DeviceID in", [&c] { return c.MMWaveIn1->DeviceID(); }, [&c](int v) { c.MMWaveIn1->SetDeviceID(v); });
    device(rsCBModeIn, 4, "CBMode in", [&c] { return int(c.MMWaveIn1->CallBackMode()); },
           [&c, cbMode](int v) { cbMode(c.MMWaveIn1.get(), v); });
    device(rsRecIdIn, 5, "RecID in", [&c] { return c.wavRecorder->DeviceID(); }, [&c](int v) { c.wavRecorder->SetDeviceID(v); });
    for (int i = 0; i < 4; ++i)
        m_settings.AddRegistryValue(TRegistryValue{{ssRegistry, rsBinData0 + i}, {lsFreezeSlots, i}, QString("BinData%1").arg(i),
                                                   [this, i] { return QVariant(m_state.BinData[i]); },
                                                   [this, i](const QVariant& v) { m_state.BinData[i] = v.toString(); }});
    auto mark = [this](int seq, int loadSeq, const char* name, const char* handler) {
        QAction* a = m_menu->Action(QString::fromLatin1(handler));
        m_settings.AddRegistryValue(TRegistryValue{{ssRegistry, seq}, {lsMenuMarks, loadSeq}, QString::fromLatin1(name),
                                                   [a] { return QVariant(a->isChecked()); },
                                                   [a](const QVariant& v) { a->setChecked(v.toBool()); }});
    };
    mark(rsShowRms, 1, "Show RMS", "DisplayCorrelationMeter1Click");
    mark(rsShowNote, 2, "Show Note", "DisplayNoteinformation1Click");
}

void TFrmMain::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!m_shown) {
        m_shown = true;
        // After the window is on the screen, as the platform's show event comes.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TFrmMain::FormShow()
{
    static const int labels[33] = {20,   25,   31,   40,   50,   63,   80,    100,   125,   160,   200,
                                   250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                   3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};
    m_displays.MMSpectrum1->UseScaleLabels = true;
    std::copy(std::begin(labels), std::end(labels), m_displays.MMSpectrum1->ScaleLabels);

    LoadSettings(DefaultProjectFile());

    // The device windows appear by themselves on the very first start only.
    try {
        m_inputSetupDone = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", false);
        m_outputSetupDone = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", false);
        const int rate = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Samplerate", 0);
        if (m_drvIn)
            m_drvIn->SelectSampleRate(rate);
        if (!m_inputSetupDone && m_drvIn) {
            TDialogService::Current().ExecModal(m_drvIn);
            WriteInputDevices();
            RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundIn", true);
            m_inputSetupDone = true;
        }
        if (!m_outputSetupDone && m_drvOut) {
            OutputDevice1Click();
            RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "soundOut", true);
            m_outputSetupDone = true;
        }
    } catch (...) {
        // A failing first-start set-up must not keep the analyzer from starting.
    }
    if (m_closed)
        return; // ended while a first-start window was open

    m_displays.MMSpectrum1->SetShowInfo(true);
    m_displays.MMSpectrum1->SetDisplayPeak(true);
    LineIn1Click();
    Timer2->start();
    m_links->ShowStep.ShowStepDone();
}

void TFrmMain::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    FormResize();
}

void TFrmMain::FormResize()
{
    if (!m_root)
        return;
    TMMSpectrum* s = m_displays.MMSpectrum1;
    m_root->SetAlign(s, alClient);
    const int w = width();
    for (QWidget* p : m_panels->CentredPanels())
        p->move((w - p->width()) / 2, p->y());
    Image4->move((w - Image4->width() - 100) / 2, Image4->y());
    pan_overOL->move(pan_Level->x(), 0);
    m_root->Realign();
    const int column = std::max(40, pan_Level->height() - 22);
    TMMLevelScale* scale = m_displays.MMLevelScale1;
    scale->setGeometry(scale->x(), 10, scale->width(), column);
    for (TMMLevel* l : {m_displays.MMLevel1, m_displays.MMLevel5, m_displays.MMLevel6, m_displays.MMLevel2})
        l->setGeometry(l->x(), 11, l->width(), column);
    m_root->SetAlign(s, alNone);
}

void TFrmMain::closeEvent(QCloseEvent* e)
{
    FormClose();
    QMainWindow::closeEvent(e);
}

void TFrmMain::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    SaveSettings(DefaultProjectFile());
    // A recording ends as its Stop ends it, so that its file gets its sizes.
    if (m_chain.wavRecorder->State() & wsOpen) {
        try {
            m_chain.wavRecorder->StopRecording();
        } catch (const std::exception& e) {
            ReportDeviceError(e);
        }
    }
    m_chain.CloseDevices();
    // Closing this window ends the program, whatever else is open: the hidden renderer counts
    // as a visible window and would keep the last-window rule from ever firing. Outside an event
    // loop (a window closed by a script) there is nothing to end, and asking would make the next
    // loop return at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

QString TFrmMain::DefaultProjectFile() const
{
    return AppFolders::DataFolder(AppFolders::Projects) + "/Default.prj";
}

// --- keys ---

bool TFrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only keys meant for this window or its controls, and only once (not again for each parent).
        QWidget* focus = QApplication::focusWidget();
        if (w && w->window() == this && (w == focus || w == this)) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (HandleKey(k->key(), k->modifiers(), k->text()))
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TFrmMain::HandleKey(int Key, Qt::KeyboardModifiers Modifiers, const QString& Text)
{
    if (Modifiers & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
        return false; // menu shortcuts
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F7) {
        m_links->Modes.SelectDisplayMode(Key - Qt::Key_F1);
        return true;
    }
    if (Key >= Qt::Key_F8 && Key <= Qt::Key_F12) {
        m_links->LevelSettings.SelectBallistics(Key - Qt::Key_F8);
        return true;
    }
    if (Text == " ") {
        SpaceKey();
        return true;
    }
    return false;
}

// --- analysis sources ---

void TFrmMain::StartInput()
{
    try {
        m_chain.MMWaveIn1->Start();
        m_lastDeviceError.clear();
        ShowDeviceStatus(true);
    } catch (const std::exception& e) {
        ShowDeviceStatus(false);
        ReportDeviceError(e);
    }
}

// The devices in use, in the status line: the built-in test signal standing in for a missing
// sound card must not be taken for a microphone.
void TFrmMain::ShowDeviceStatus(bool InputStarted)
{
    if (!m_deviceStatus)
        return;
    const auto inName = [](int id) { return QString::fromStdString(WaveInDeviceName(id)); };
    const auto outName = [](int id) { return QString::fromStdString(WaveOutDeviceName(id)); };
    const TMMDeviceId in = m_chain.MMWaveIn1->DeviceID();
    QString text = InputStarted ? "Input: " + RunningDeviceText(inName, in)
                                : QString("Input: \"%1\" could not be opened").arg(inName(in));
    const QString out = RunningDeviceText(outName, m_chain.MMWaveOut1->DeviceID());
    if (out.contains("(built-in)"))
        text += "    Output: " + out;
    m_deviceStatus->setText(text);
    m_deviceStatus->setToolTip(text);
}

// A device that fails (busy, unplugged, refusing the format) says so once, in its own words;
// the window stays usable and the user can pick another device.
void TFrmMain::ReportDeviceError(const std::exception& e)
{
    const QString text = QString::fromStdString(e.what());
    if (text == m_lastDeviceError)
        return;
    m_lastDeviceError = text;
    TDialogService::Current().ShowMessage(this, "Sonalyx 4.6", text);
}

void TFrmMain::StartOverloadTimer()
{
    if (TimerOver && !TimerOver->isActive())
        TimerOver->start();
}

bool TFrmMain::InputRunning() const
{
    return m_chain.MMWaveIn1->IsOpen();
}

void TFrmMain::ConnectRealTime()
{
    m_chain.ConnectRealTime();
}

void TFrmMain::ConnectPlayer()
{
    m_chain.ConnectPlayer();
}

void TFrmMain::RestoreSpectrumLook()
{
    if (!m_links)
        return; // a rewire while the features are being built; the constructor applies the look after
    TMMSpectrum* s = m_displays.MMSpectrum1;
    for (int i = 0; i < 3; ++i) {
        const QColor bar = m_links->Look.BarColor(i + 1);
        s->SetColors(static_cast<TMMSpectrumColor>(scBar1 + i), bar);
        // Unlit spots in the same colour as lit ones would fill every bar to the top; they are
        // drawn in a dark shade of it, like an unlit LED.
        s->SetColors(static_cast<TMMSpectrumColor>(scInactive1 + i), bar.darker(420));
    }
    s->SetKind(static_cast<TMMSpectrumKind>(m_links->Modes.SpectrumKind()));
    for (TMMLevel* l : {m_displays.MMLevel5, m_displays.MMLevel6})
        if (l)
            l->SetEnabled(true);
}

void TFrmMain::ClearSpectrumView()
{
    TMMSpectrum* s = m_displays.MMSpectrum1;
    s->SetUseBackGroundDIB(false);
    s->SetEnabled(false);
    std::fill(s->Values(), s->Values() + s->FFTLength() / 2, 0);
    s->SetEnabled(true);
    s->SetNumPeaks(0);
    s->SetUseBackGroundDIB(false);
}

void TFrmMain::LineIn1Click()
{
    m_chain.CloseDevices();
    ConnectRealTime();
    m_displays.MMSpectrum1->SetEnabled(false);
    m_displays.MMSpectrum1->SetEnabled(true);
    StartInput();
    m_links->Levels.ApplyRmsDisplay();
}

void TFrmMain::WavePlayer1Click()
{
    PanelButtonClick("btn_wavPlayer");
    m_links->Levels.ApplyRmsDisplay();
    ClearSpectrumView();
}

void TFrmMain::Frequ1Click()
{
    TMMSpectrum* s = m_displays.MMSpectrum1;
    s->SetUseBackGroundDIB(false);
    m_links->Levels.ApplyRmsDisplay();
    PanelButtonClick("btn_Generator");
    RestoreSpectrumLook();
    s->SetEnabled(false);
    m_chain.ConnectOutput();
    ClearSpectrumView();
    s->SetEnabled(true);
}

void TFrmMain::SpaceKey()
{
    if (!InputRunning()) {
        m_chain.CloseDevices();
        ConnectRealTime();
        m_displays.MMSpectrum1->SetEnabled(true);
        StartInput();
    } else {
        m_chain.CloseDevices();
    }
}

// --- panels ---

void TFrmMain::PanelButtonClick(const QString& Button)
{
    const bool full = Button == "btn_full";
    const bool average = Button == "btn_average";
    if (average)
        ClearSpectrumView();
    else if (!full)
        m_displays.MMSpectrum1->SetUseBackGroundDIB(false);
    if (!average)
        m_links->Modes.ApplyPeakCount();
    m_panels->Switch(Button);
    if (average) {
        m_chain.CloseDevices();
        ConnectRealTime();
        m_displays.MMSpectrum1->SetEnabled(false);
        m_displays.MMSpectrum1->SetEnabled(true);
    }
    m_links->Levels.ArrangeLevelMeters();
    if (average)
        m_links->Levels.ApplyRmsDisplay();
}

// --- devices and other windows ---

void TFrmMain::InputDevice1Click()
{
    m_chain.CloseDevices();
    if (m_drvIn)
        TDialogService::Current().ExecModal(m_drvIn);
    WriteInputDevices();
    StartInput();
}

// Written at once, so the choice survives a program that never closes its window.
void TFrmMain::WriteInputDevices()
{
    m_chain.wavRecorder->SetDeviceID(m_chain.MMWaveIn1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", m_chain.MMWaveIn1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "RecID in", m_chain.wavRecorder->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode in", static_cast<int>(m_chain.MMWaveIn1->CallBackMode()));
}

void TFrmMain::OutputDevice1Click()
{
    m_chain.CloseDevices();
    if (m_drvOut)
        TDialogService::Current().ExecModal(m_drvOut);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", m_chain.MMWaveOut1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(m_chain.MMWaveOut1->CallBackMode()));
}

void TFrmMain::SetupforInput1Click()
{
    // The desktop's own mixer stands in for the system volume control.
    for (const char* mixer : {"pavucontrol", "gnome-control-center", "alsamixer"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromUtf8(mixer));
        if (program.isEmpty())
            continue;
        if (QString::fromUtf8(mixer) == "gnome-control-center")
            QProcess::startDetached(program, {"sound"});
        else if (QString::fromUtf8(mixer) == "alsamixer")
            QProcess::startDetached("x-terminal-emulator", {"-e", program});
        else
            QProcess::startDetached(program, {});
        return;
    }
    TDialogService::Current().ShowMessage(this, "Sonalyx", "No volume control program was found on this system.");
}

// The user guide is an HTML page shipped with the program, shown in the desktop's browser.
void TFrmMain::HelpFile1Click()
{
    QDir::setCurrent(AppFolders::ProgramFolder());
    const QString folder = AppFolders::ShippedFolder(AppFolders::Manual);
    const QString page = folder + "/index.html";
    if (folder.isEmpty() || !QFile::exists(page)) {
        TDialogService::Current().ShowMessage(this, "Sonalyx", "The user guide was not found beside the program.");
        return;
    }
    if (!TDialogService::Current().OpenUrl(QUrl::fromLocalFile(page)))
        TDialogService::Current().ShowMessage(this, "Sonalyx",
                                              "No web browser could be started to show the user guide:\n" + page);
}

void TFrmMain::About1Click()
{
    if (m_info)
        m_info->show();
}

void TFrmMain::Timer2Timer()
{
    m_links->LevelSettings.ApplyStoredBallistics();
    if (m_info && m_info->isVisible()) {
        m_info->close();
        // The information window had the keyboard; without a window manager nobody hands it back.
        if (isVisible())
            activateWindow();
    }
    Timer2->stop();
}

void TFrmMain::TimerOverTimer()
{
    m_links->Levels.OverloadReset();
    m_root->SetAlign(m_displays.MMSpectrum1, alNone);
    TimerOver->stop();
}

// --- settings ---

void TFrmMain::SaveProject1Click()
{
    const QString file = TDialogService::Current().SaveFileName(this, "Save Sonalyx Project File Data",
                                                                AppFolders::DataFolder(AppFolders::Projects),
                                                                "Sonalyx Projects (*.prj)", "prj");
    if (!file.isEmpty())
        SaveSettings(file);
}

void TFrmMain::LoadPrject1Click()
{
    const QString folder = AppFolders::DataFolder(AppFolders::Projects);
    QDir::setCurrent(folder);
    const QString file =
        TDialogService::Current().OpenFileName(this, "Load Sonalyx Project File Data", folder, "Sonalyx Projects (*.prj)");
    m_state.LoadDialogFile = file.isEmpty() ? m_state.LoadDialogFile : file;
    if (!file.isEmpty())
        LoadSettings(file);
}

void TFrmMain::SaveasDefault1Click()
{
    SaveSettings(DefaultProjectFile());
    TDialogService::Current().ShowMessage(this, "Sonalyx", "All settings are saved as default!");
}

void TFrmMain::SaveSettings(const QString& FileName)
{
    QString error;
    if (!SaveProject(m_settings, FileName, error))
        TDialogService::Current().ShowMessage(this, "Sonalyx", error);
}

void TFrmMain::LoadSettings(const QString& FileName)
{
    QDir::setCurrent(AppFolders::DataFolder(AppFolders::Projects));
    LoadProject(m_settings, FileName);
}
