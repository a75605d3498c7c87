#include "analyzer/main/TFrmMain.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/IniFile.h"
#include "analyzer/app/Registry.h"
#include "analyzer/windows/TFrmInfo.h"
#include "analyzer/windows/TfDrvIn.h"
#include "analyzer/windows/TfDrvOut.h"
#include "analyzer/controls/TAlignPanel.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMOscope.h"
#include "analysis/MMPeakDetect.h"
#include "analysis/MMSpectrum.h"
#include "analysis/MMTrigger.h"
#include "devices/MMGenerator.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveOut.h"
#include "devices/MMWaveRecorder.h"
#include "files/MMAudioFile.h"
#include "framework/MMConnector.h"

#include <QApplication>

#include <algorithm>
#include <iterator>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

QWidget* MakePanel(QWidget* parent, const char* name, int w, int h, const QColor& color = QColor(0xC0, 0xC0, 0xC0))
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

const QColor Silver(0xC0, 0xC0, 0xC0);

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

    BuildComponents();
    BuildRegions();
    BuildMenu();
    BuildButtons();

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);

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
        CloseDevices();
    // The chain goes before the displays it feeds; the devices are closed already.
    wavRecorder.reset();
    MMWaveIn1.reset();
    waveplayer.reset();
    MMWaveOut1.reset();
    MMConnector3.reset();
    conect2.reset();
    MMConnector1.reset();
    MMPeakDetect2.reset();
    MMPeakDetect1.reset();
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
            [this] { return MMWaveIn1->DeviceCount(); },
            [](int id) { return QString::fromStdString(WaveInDeviceName(id)); },
            [this] { return MMWaveIn1->DeviceID(); },
            guarded([this](TMMDeviceId id) { MMWaveIn1->SetDeviceID(id); }),
            [this] { return MMWaveIn1->CallBackMode(); },
            guarded([this](TMMCBMode m) { MMWaveIn1->SetCallBackMode(m); }),
        });
        m_drvIn->ApplySampleRate = guarded([this](int rate) {
            MMWaveIn1->SetSampleRate(rate);
            wavRecorder->SetSampleRate(MMWaveIn1->SampleRate());
            MMGenerator1->SetSampleRate(MMWaveIn1->SampleRate());
        });
        m_drvIn->SetRecorderDeviceID = guarded([this](TMMDeviceId id) { wavRecorder->SetDeviceID(id); });
    }
    if (m_drvOut)
        m_drvOut->SetDevice(TDeviceAccess{
            [this] { return MMWaveOut1->DeviceCount(); },
            [](int id) { return QString::fromStdString(WaveOutDeviceName(id)); },
            [this] { return MMWaveOut1->DeviceID(); },
            guarded([this](TMMDeviceId id) { MMWaveOut1->SetDeviceID(id); }),
            [this] { return MMWaveOut1->CallBackMode(); },
            guarded([this](TMMCBMode m) { MMWaveOut1->SetCallBackMode(m); }),
        });
}

void TFrmMain::BuildComponents()
{
    MMWaveIn1 = std::make_unique<TMMWaveIn>();
    MMWaveIn1->SetName("MMWaveIn1");
    MMWaveIn1->SetBufferSize(16384);
    MMWaveIn1->SetNumBuffers(2);
    MMWaveIn1->SetDeviceID(MapperId);
    MMWaveIn1->SetMode(mStereo);
    MMWaveIn1->SetBitLength(b16Bit);
    MMWaveIn1->SetSampleRate(44100);
    MMWaveIn1->OnClose = [this](TObject*) {
        if (MMLevel5)
            MMLevel5->SetEnabled(false);
        if (MMLevel6)
            MMLevel6->SetEnabled(false);
    };

    MMConnector1 = std::make_unique<TMMConnector>();
    MMConnector1->SetName("MMConnector1");
    MMConnector1->TriggerMode = tmDownFlank;
    MMConnector1->SetEnterIdle(false);
    conect2 = std::make_unique<TMMConnector>();
    conect2->SetName("conect2");
    conect2->Synchronize = false;
    conect2->SetSpeed(1000);
    conect2->TriggerMode = tmUpFlank;
    MMConnector3 = std::make_unique<TMMConnector>();
    MMConnector3->SetName("MMConnector3");
    MMConnector3->SetEnabled(false);
    MMConnector3->Synchronize = false;
    MMPeakDetect1 = std::make_unique<TMMPeakDetect>();
    MMPeakDetect1->SetName("MMPeakDetect1");
    MMPeakDetect1->SetFFTLength(16384);
    MMPeakDetect1->SetWindow(fwWelch);
    MMPeakDetect2 = std::make_unique<TMMPeakDetect>();
    MMPeakDetect2->SetName("MMPeakDetect2");
    MMPeakDetect2->SetFFTLength(8192);

    waveplayer = std::make_unique<TMMAudioFile>();
    waveplayer->SetName("waveplayer");
    MMWaveOut1 = std::make_unique<TMMWaveOut>();
    MMWaveOut1->SetName("MMWaveOut1");
    MMWaveOut1->SetBufferSize(16384);
    MMWaveOut1->SetNumBuffers(5);
    MMWaveOut1->SetDeviceID(MapperId);
    MMWaveOut1->SetTimeFormat(tfMillisecond);
    waveplayer->SetOutput(MMWaveOut1.get());

    MMGenerator1 = std::make_unique<TMMGenerator>();
    MMGenerator1->SetName("MMGenerator1");
    MMGenerator1->SetSampleRate(44100);
    MMGenerator1->SetBitLength(b16Bit);
    MMGenerator1->SetMode(mStereo);
    MMGenerator1->SetFrequency(1000.0);
    MMGenerator1->SetAmplitude(8212);

    wavRecorder = std::make_unique<TMMWaveRecorder>();
    wavRecorder->SetName("wavRecorder");
    wavRecorder->SetBufferSize(8192);
    wavRecorder->SetNumBuffers(4);
    wavRecorder->SetDeviceID(MapperId);
    wavRecorder->SetCallBackMode(cmWindow);
    wavRecorder->SetMaxRecordTime(0);
    wavRecorder->SetMode(mStereo);
    wavRecorder->SetBitLength(b16Bit);
    wavRecorder->SetSampleRate(44100);
    wavRecorder->SetOverwriteExisting(true);

    Trigger = std::make_unique<TMMTrigger>();
    Trigger->SetName("Trigger");
    Trigger->SetBufferSize(8192);

    // The design-time chain: input -> connector -> connector -> peak detectors.
    MMWaveIn1->SetOutput(MMConnector1.get());
    MMConnector1->SetOutput(conect2.get());
    conect2->SetOutput(MMPeakDetect1.get());
    MMPeakDetect1->SetOutput(MMPeakDetect2.get());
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
    MMLevel1 = level("MMLevel1", 4, 22);
    MMLevel1->SetChannel(chLeft);
    MMLevel5 = level("MMLevel5", 28, 8);
    MMLevel5->SetChannel(chLeft);
    MMLevelScale1 = new TMMLevelScale(pan_Level);
    MMLevelScale1->setObjectName("MMLevelScale1");
    MMLevelScale1->SetKind(lkVertical);
    MMLevelScale1->setGeometry(38, 10, 38, 400);
    MMLevel6 = level("MMLevel6", 78, 8);
    MMLevel6->SetChannel(chRight);
    MMLevel2 = level("MMLevel2", 88, 22);
    MMLevel2->SetChannel(chRight);
    MMConnector1->SetLevel1(MMLevel1);
    MMConnector1->SetLevel2(MMLevel2);

    // The player panel's meters.
    MMLevel3 = new TMMLevel(PanPlayer);
    MMLevel3->setObjectName("MMLevel3");
    MMLevel3->setGeometry(600, 40, 300, 14);
    MMLevel3->SetChannel(chLeft);
    MMLevel4 = new TMMLevel(PanPlayer);
    MMLevel4->setObjectName("MMLevel4");
    MMLevel4->setGeometry(600, 60, 300, 14);
    MMLevel4->SetChannel(chRight);
    conect2->SetLevel1(MMLevel3);
    conect2->SetLevel2(MMLevel4);

    // Sample stores for the correlation meter, placed above the visible area.
    os_l = new TMMOscope(pan_top);
    os_l->setObjectName("os_l");
    os_l->setGeometry(0, -199, 200, 200);
    os_l->SetChannel(chLeft);
    os_r = new TMMOscope(pan_top);
    os_r->setObjectName("os_r");
    os_r->setGeometry(210, -199, 200, 200);
    os_r->SetChannel(chRight);
    MMConnector1->SetOscope1(os_l);
    MMConnector1->SetOscope2(os_r);

    MMOscope1 = new TMMOscope(PanGenerat);
    MMOscope1->setObjectName("MMOscope1");
    MMOscope1->setGeometry(700, 10, 280, 185);
    conect2->SetOscope1(MMOscope1);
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

    StatusBar51 = MakePanel(m_root, "StatusBar51", 12, 100);
    m_root->SetAlign(StatusBar51, alLeft);
    StatusBar52 = MakePanel(m_root, "StatusBar52", 16, 100);
    m_root->SetAlign(StatusBar52, alRight);
    pan_Level = MakePanel(m_root, "pan_Level", 115, 100, QColor(0x30, 0x30, 0x30));
    m_root->SetAlign(pan_Level, alRight);

    MMSpectrum1 = new TMMSpectrum(m_root);
    MMSpectrum1->setObjectName("MMSpectrum1");
    MMSpectrum1->SetSampleRate(44100);
    MMSpectrum1->SetBitLength(b16Bit);
    MMSpectrum1->SetMode(mStereo);
    MMSpectrum1->SetFFTLength(2048);
    MMSpectrum1->SetLogFreq(true);
    MMSpectrum1->SetLogAmp(true);
    MMSpectrum1->SetWindow(fwWelch);
    MMSpectrum1->SetDecayMode(dmStepUp);
    MMSpectrum1->SetDecay(7);
    MMSpectrum1->SetVerticalScale(7);
    MMSpectrum1->SetPeakSpeed(1);
    MMSpectrum1->SetDisplayPeak(true);
    MMSpectrum1->SetDrawFreqScale(true);
    MMSpectrum1->SetDrawAmpScale(true);
    MMSpectrum1->SetDrawGrid(true);
    MMSpectrum1->SetColors(scBar1, Qt::yellow);
    MMSpectrum1->SetColors(scBar2, Qt::yellow);
    MMSpectrum1->SetPoint1(85);
    MMSpectrum1->SetPoint2(86);
    MMSpectrum1->SetSpotSpace(0);
    m_root->SetAlign(MMSpectrum1, alClient);
    MMConnector1->SetSpectrum(0, MMSpectrum1);
    RestoreSpectrumLook(); // the look of the outfit window from the first paint on

    // The feature panels, each centred in the lower area by FormResize.
    struct PanelSpec {
        QWidget** field;
        const char* name;
        int width;
    };
    const PanelSpec panels[] = {
        {&pan_analyzer, "pan_analyzer", 990}, {&PanPlayer, "PanPlayer", 990}, {&PanGenerat, "PanGenerat", 990},
        {&PanCali, "PanCali", 990},           {&PanAverage, "PanAverage", 990}, {&PanData, "PanData", 990},
        {&PanFFreq, "PanFFreq", 990},
    };
    for (const auto& p : panels) {
        *p.field = MakePanel(pan_main, p.name, p.width, 205);
        (*p.field)->move(17, 4);
        (*p.field)->hide();
        auto* caption = new QLabel(QString::fromUtf8(p.name), *p.field);
        caption->setObjectName(QString::fromUtf8(p.name) + "_caption");
        caption->setStyleSheet("color: #606060;");
        caption->move(8, 6);
    }
    // The analyzer setup panel shows five sub-panels side by side.
    struct SubSpec {
        QWidget** field;
        const char* name;
        int left, width;
    };
    const SubSpec subs[] = {{&PanAna1, "PanAna1", 4, 250},  {&PAnAna2, "PAnAna2", 258, 250}, {&PanAna3, "PanAna3", 512, 200},
                            {&pan_zoom, "pan_zoom", 716, 130}, {&pan_octave, "pan_octave", 850, 136}};
    for (const auto& s : subs) {
        *s.field = MakePanel(pan_analyzer, s.name, s.width, 180);
        (*s.field)->move(s.left, 22);
    }

    pan_buttons = MakePanel(pan_menu2, "pan_buttons", 4 + 8 * 104 + 47, 37);
    pan_buttons->move(0, 4);

    BuildLevelColumn();
}

void TFrmMain::BuildButtons()
{
    struct ButtonSpec {
        QPushButton** field;
        const char* name;
        const char* caption;
        void (TFrmMain::*handler)();
        int width;
    };
    const ButtonSpec buttons[] = {
        {&btn_analyzer, "btn_analyzer", "Analyzer setup", &TFrmMain::btn_analyzerClick, 100},
        {&btn_wavPlayer, "btn_wavPlayer", "Wav Mp3 Player", &TFrmMain::btn_wavPlayerClick, 100},
        {&btn_rec_Peaks, "btn_rec_Peaks", "Records Peaks", &TFrmMain::btn_rec_PeaksClick, 100},
        {&btn_PeakD, "btn_PeakD", "Peak Detector", &TFrmMain::btn_PeakDClick, 100},
        {&btn_Generator, "btn_Generator", "Generator", &TFrmMain::btn_GeneratorClick, 100},
        {&btn_Compare, "btn_Compare", "Compare", &TFrmMain::btn_CompareClick, 100},
        {&btn_average, "btn_average", "Average", &TFrmMain::btn_averageClick, 100},
        {&btn_full, "btn_full", "Fullscreen", &TFrmMain::btn_fullClick, 100},
        {&Button25, "Button25", "Run", &TFrmMain::Button25Click, 43},
    };
    int left = 4;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), pan_buttons);
        button->setObjectName(b.name);
        button->setGeometry(left, 6, b.width, 25);
        button->setFocusPolicy(Qt::TabFocus);
        left += b.width + 4;
        auto handler = b.handler;
        connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        *b.field = button;
    }
}

void TFrmMain::BuildMenu()
{
    struct Item {
        const char* caption; // nullptr: separator
        const char* shortcut;
        const char* handler;
        void (TFrmMain::*run)();
        bool checkable = false;
        bool checked = false;
    };
    struct Menu {
        const char* caption;
        std::vector<Item> items;
    };
    // Items without a function of this window yet stay visible and disabled.
    const Menu menus[] = {
        {"&File",
         {{"&Load Analyzer Setting", "Ctrl+L", "LoadPrject1Click", &TFrmMain::LoadPrject1Click},
          {"&Save Analyzer Setting", "Ctrl+S", "SaveProject1Click", &TFrmMain::SaveProject1Click},
          {nullptr, nullptr, nullptr, nullptr},
          {"Save Settings as Default", "Ctrl+D", "SaveasDefault1Click", &TFrmMain::SaveasDefault1Click},
          {nullptr, nullptr, nullptr, nullptr},
          {"Exit", "Ctrl+X", "Exit1Click", &TFrmMain::Exit1Click}}},
        {"&Analyzer Functions",
         {{"&Real time", "Ctrl+R", "LineIn1Click", &TFrmMain::LineIn1Click},
          {"&Wave Player", "Ctrl+W", "WavePlayer1Click", &TFrmMain::WavePlayer1Click},
          {"&Generator", "Ctrl+G", "Frequ1Click", &TFrmMain::Frequ1Click},
          {"LEQ calculator", "Ctrl+Q", "LEQcalculator1Click", nullptr}}},
        {"Dis&play Mode",
         {{"Dots", "", "Dots1Click", nullptr},
          {"Lines", "", "Lines1Click", nullptr},
          {"Vertical Lines", "", "VerticalLines1Click", nullptr},
          {"Bars", "", "Bars1Click", nullptr},
          {"Peaks", "", "Peaks1Click", nullptr},
          {"Scroll", "", "Sroll1Click", nullptr},
          {"Display RMS Level Meter", "", "DisplayCorrelationMeter1Click", nullptr, true, true},
          {"Display Note information", "", "DisplayNoteinformation1Click", nullptr, true, true},
          {"Change Level Meter with RMS Meter", "", "ChangeLevelMeterwithRMSMeter1Click", nullptr, true, false}}},
        {"Filter &Mode",
         {{"Rectangular", "", "Rectangular1Click", nullptr},
          {"Hamming", "", "Hamming1Click", nullptr},
          {"Hanning", "", "Hanning1Click", nullptr},
          {"Backman", "", "Backman1Click", nullptr},
          {"Gausian", "", "Gausian1Click", nullptr},
          {"Welch", "", "Welch1Click", nullptr},
          {"Parzen", "", "Parzen1Click", nullptr}}},
        {"Analyzer &Data",
         {{"Store freezed Spectrum 1", "Ctrl+F1", "StoreFreeed1Click", nullptr},
          {"Store freezed Spectrum 2", "Ctrl+F2", "StoreFreezedSpectrum21Click", nullptr},
          {"Store freezed Spectrum 3", "Ctrl+F3", "StoreFreezedSpectrum31Click", nullptr},
          {"Store freezed Spectrum 4", "Ctrl+F4", "StoreFreezedSpectrum41Click", nullptr},
          {nullptr, nullptr, nullptr, nullptr},
          {"Load freezed Spectrum 1", "Ctrl+F5", "LoadfreezedSpectrum11Click", nullptr},
          {"Load freezed Spectrum 2", "Ctrl+F6", "LoadfreezedSpectrum21Click", nullptr},
          {"Load freezed Spectrum 3", "Ctrl+F7", "LoadfreezedSpectrum31Click", nullptr},
          {"Load freezed Spectrum 4", "Ctrl+F8", "LoadfreezedSpectrum41Click", nullptr},
          {nullptr, nullptr, nullptr, nullptr},
          {"Load freezed Background 1", "Ctrl+F9", "LoadBackground11Click", nullptr},
          {"Load freezed Background 2", "Ctrl+F10", "LoadBackground21Click", nullptr},
          {"Load freezed Background 3", "Ctrl+F11", "LoadBackground31Click", nullptr},
          {"Load freezed Background 4", "Ctrl+F12", "LoadBackground41Click", nullptr},
          {nullptr, nullptr, nullptr, nullptr},
          {"Analyzer &Editor", "Ctrl+E", "AnalyzerEditor1Click", nullptr},
          {"Clear freezed Background", "", "ClearfreezedSpectrumbackground1Click", nullptr}}},
        {"A&verage",
         {{"File 1 && 4", "Shift+F1", "File121Click", nullptr},
          {"File 2 && 5", "Shift+F2", "File131Click", nullptr},
          {"File 3 && 6", "Shift+F3", "File141Click", nullptr}}},
        {"Preferen&ces",
         {{"Standard &Mixer Win95/98/00/NT", "", "SetupforInput1Click", &TFrmMain::SetupforInput1Click},
          {"&Input Device", "", "InputDevice1Click", &TFrmMain::InputDevice1Click},
          {"&Output Device", "", "OutputDevice1Click", &TFrmMain::OutputDevice1Click},
          {"Spectrum out&fit", "", "Spectrum1Click", nullptr},
          {"Correlation Settings", "", "CorrelationSettings1Click", nullptr},
          {"Level Settings", "", "LevelSettings1Click", nullptr}}},
        {"Mp&3/wav tools",
         {{"Convert Mp3 to Wav", "", "ConvertMp3toWav1Click", nullptr},
          {"Convert Wav to Mp3", "", "ConvertWavtoMp31Click", nullptr},
          {"Normalize wave files", "", "Normalizewavefiles1Click", nullptr},
          {"Splitt Stereo into 2 mono files", "", "SplittStereointo2monofiles1Click", nullptr},
          {"Swap left with rigth channel", "", "SwapClick", nullptr}}},
        {"&Printer",
         {{"Printer Setup", "", "PrinterDiablog1Click", nullptr},
          {"Print Spectrum Setup", "", "PrinterSetup1Click", nullptr}}},
        {"&Info",
         {{"&Help-File", "", "HelpFile1Click", &TFrmMain::HelpFile1Click},
          {nullptr, nullptr, nullptr, nullptr},
          {"About", "Ctrl+A", "About1Click", &TFrmMain::About1Click}}},
    };
    for (const Menu& m : menus) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(m.caption));
        for (const Item& it : m.items) {
            if (!it.caption) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromUtf8(it.caption));
            a->setObjectName(it.handler);
            if (it.shortcut && *it.shortcut) {
                a->setShortcut(QKeySequence(QString::fromUtf8(it.shortcut)));
                a->setShortcutContext(Qt::ApplicationShortcut);
            }
            a->setCheckable(it.checkable);
            a->setChecked(it.checked);
            if (it.run) {
                auto run = it.run;
                connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
            } else if (!it.checkable) {
                a->setEnabled(false);
            }
            m_actions.insert(QString::fromUtf8(it.handler), a);
        }
    }
}

// --- show, resize, close ---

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
    MMSpectrum1->UseScaleLabels = true;
    std::copy(std::begin(labels), std::end(labels), MMSpectrum1->ScaleLabels);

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
            wavRecorder->SetDeviceID(MMWaveIn1->DeviceID());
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

    MMSpectrum1->SetShowInfo(true);
    MMSpectrum1->SetDisplayPeak(true);
    LineIn1Click();
    Timer2->start();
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
    m_root->SetAlign(MMSpectrum1, alClient);
    const int w = width();
    for (QWidget* p : {pan_buttons, pan_analyzer, PanGenerat, PanFFreq, PanData, PanPlayer, PanAverage, PanCali})
        p->move((w - p->width()) / 2, p->y());
    Image4->move((w - Image4->width() - 100) / 2, Image4->y());
    pan_overOL->move(pan_Level->x(), 0);
    m_root->Realign();
    const int column = std::max(40, pan_Level->height() - 22);
    MMLevelScale1->setGeometry(MMLevelScale1->x(), 10, MMLevelScale1->width(), column);
    for (TMMLevel* l : {MMLevel1, MMLevel5, MMLevel6, MMLevel2})
        l->setGeometry(l->x(), 11, l->width(), column);
    m_root->SetAlign(MMSpectrum1, alNone);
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
    CloseDevices();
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
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F12)
        return true; // display modes and meter ballistics come with their panels
    if (Text == " ") {
        SpaceKey();
        return true;
    }
    return false;
}

// --- analysis sources and wiring ---

void TFrmMain::CloseDevices()
{
    try {
        MMWaveOut1->Close();
    } catch (const std::exception& e) {
        ReportDeviceError(e);
    }
    try {
        MMWaveIn1->Close();
    } catch (const std::exception& e) {
        ReportDeviceError(e);
    }
}

void TFrmMain::StartInput()
{
    try {
        MMWaveIn1->Start();
        m_lastDeviceError.clear();
    } catch (const std::exception& e) {
        ReportDeviceError(e);
    }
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

bool TFrmMain::InputRunning() const
{
    return MMWaveIn1->IsOpen();
}

void TFrmMain::ConnectRealTime()
{
    CloseDevices();
    RestoreSpectrumLook();
    MMConnector1->SetInput(MMWaveIn1.get());
    MMSpectrum1->SetUseBackGroundDIB(false);
    MMConnector1->SetOutput(conect2.get());
    MMConnector1->SetLevel1(MMLevel1);
    MMConnector1->SetLevel2(MMLevel2);
    conect2->SetLevel1(MMLevel3);
    conect2->SetLevel2(MMLevel4);
    conect2->SetOscope1(MMOscope1);
    conect2->SetOutput(MMPeakDetect1.get());
    MMSpectrum1->SetEnabled(false);
    MMSpectrum1->SetEnabled(true);
}

void TFrmMain::ConnectPlayer()
{
    CloseDevices();
    RestoreSpectrumLook();
    MMSpectrum1->SetEnabled(false);
    MMWaveOut1->SetInput(waveplayer.get());
    MMConnector1->SetInput(MMWaveOut1.get());
    MMConnector1->SetOutput(conect2.get());
    conect2->SetLevel2(MMLevel3);
    conect2->SetLevel1(MMLevel4);
    conect2->SetOutput(MMPeakDetect1.get());
    MMConnector1->SetLevel1(MMLevel1);
    MMConnector1->SetLevel2(MMLevel2);
    conect2->SetLevel1(MMLevel3);
    conect2->SetLevel2(MMLevel4);
    conect2->SetOscope1(MMOscope1);
    MMSpectrum1->SetUseBackGroundDIB(false);
    MMSpectrum1->SetEnabled(false);
    MMSpectrum1->SetEnabled(true);
}

void TFrmMain::RestoreSpectrumLook()
{
    // The outfit window's bar colours: money green, cream, red.
    const QColor bars[3] = {QColor(0xC0, 0xDC, 0xC0), QColor(0xFF, 0xFB, 0xF0), QColor(0xFF, 0x00, 0x00)};
    for (int i = 0; i < 3; ++i) {
        MMSpectrum1->SetColors(static_cast<TMMSpectrumColor>(scBar1 + i), bars[i]);
        // Unlit spots in the same colour as lit ones would fill every bar to the top; they are
        // drawn in a dark shade of it, like an unlit LED.
        MMSpectrum1->SetColors(static_cast<TMMSpectrumColor>(scInactive1 + i), bars[i].darker(420));
    }
}

void TFrmMain::ClearSpectrumView()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    MMSpectrum1->SetEnabled(false);
    std::fill(MMSpectrum1->Values(), MMSpectrum1->Values() + MMSpectrum1->FFTLength() / 2, 0);
    MMSpectrum1->SetEnabled(true);
    MMSpectrum1->SetNumPeaks(0);
    MMSpectrum1->SetUseBackGroundDIB(false);
}

void TFrmMain::LineIn1Click()
{
    CloseDevices();
    ConnectRealTime();
    MMSpectrum1->SetEnabled(false);
    MMSpectrum1->SetEnabled(true);
    StartInput();
}

void TFrmMain::Button25Click()
{
    LineIn1Click();
}

void TFrmMain::WavePlayer1Click()
{
    btn_wavPlayerClick();
    ClearSpectrumView();
}

void TFrmMain::Frequ1Click()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    btn_GeneratorClick();
    RestoreSpectrumLook();
    MMSpectrum1->SetEnabled(false);
    CloseDevices();
    MMConnector1->SetInput(MMWaveOut1.get());
    MMConnector1->SetOutput(conect2.get());
    ClearSpectrumView();
    MMSpectrum1->SetEnabled(true);
}

void TFrmMain::SpaceKey()
{
    if (!InputRunning()) {
        CloseDevices();
        ConnectRealTime();
        MMSpectrum1->SetEnabled(true);
        StartInput();
    } else {
        CloseDevices();
    }
}

void TFrmMain::Exit1Click()
{
    close();
}

// --- panels ---

void TFrmMain::ShowPanels(std::initializer_list<QWidget*> Hide, std::initializer_list<QWidget*> Show, bool FullScreen)
{
    for (QWidget* w : Hide)
        w->hide();
    m_root->SetAlign(MMSpectrum1, alClient);
    if (FullScreen) {
        pan_menu2->show();
    } else {
        pan_main->show();
    }
    for (QWidget* w : Show)
        w->show();
    m_root->Realign();
    m_root->SetAlign(MMSpectrum1, alNone);
}

void TFrmMain::btn_fullClick()
{
    ShowPanels({PanAverage, PanGenerat, PanAna1, PAnAna2, PanAna3, PanPlayer, PanCali, pan_zoom, pan_analyzer, pan_octave,
                pan_main},
               {pan_menu2}, true);
}

void TFrmMain::btn_analyzerClick()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    ShowPanels({PanCali, PanAverage, PanGenerat, PanData, PanPlayer, PanFFreq},
               {pan_analyzer, pan_zoom, pan_octave, PanAna1, PAnAna2, PanAna3, pan_main});
}

void TFrmMain::btn_wavPlayerClick()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    ShowPanels({PanAverage, PanCali, PanGenerat, PanData, PanFFreq, PanAna1, PAnAna2, PanAna3, pan_zoom, pan_octave,
                pan_analyzer},
               {pan_main, PanPlayer});
}

void TFrmMain::btn_rec_PeaksClick()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    ShowPanels({PanAverage, PanCali, PanPlayer, PanFFreq, PanGenerat, PanData, PanAna1, PAnAna2, PanAna3, pan_analyzer,
                pan_zoom, pan_octave},
               {pan_main, PanData});
}

void TFrmMain::btn_PeakDClick()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    ShowPanels({PanAverage, PanCali, PanGenerat, PanData, PanAna1, PAnAna2, PanAna3, PanPlayer, pan_analyzer, pan_zoom,
                pan_octave},
               {pan_main, PanFFreq});
}

void TFrmMain::btn_GeneratorClick()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    ShowPanels({PanAverage, PanCali, PanData, PanGenerat, PanAna1, pan_zoom, pan_octave, PAnAna2, PanAna3, pan_analyzer,
                PanPlayer, PanFFreq},
               {pan_main, PanGenerat});
}

void TFrmMain::btn_CompareClick()
{
    MMSpectrum1->SetUseBackGroundDIB(false);
    ShowPanels({PanAverage, PanData, PanGenerat, PanAna1, PAnAna2, PanAna3, PanPlayer, PanFFreq, pan_analyzer, pan_zoom,
                pan_octave},
               {pan_main, PanCali});
}

void TFrmMain::btn_averageClick()
{
    ClearSpectrumView();
    ShowPanels({PanCali, PanAverage, PanData, PanGenerat, PanAna1, pan_zoom, pan_octave, PAnAna2, PanAna3, PanPlayer,
                PanFFreq, pan_analyzer},
               {pan_main, PanAverage});
    CloseDevices();
    ConnectRealTime();
    MMSpectrum1->SetEnabled(false);
    MMSpectrum1->SetEnabled(true);
}

// --- devices and other windows ---

void TFrmMain::InputDevice1Click()
{
    CloseDevices();
    if (m_drvIn)
        TDialogService::Current().ExecModal(m_drvIn);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", MMWaveIn1->DeviceID());
    wavRecorder->SetDeviceID(MMWaveIn1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "RecID in", wavRecorder->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode in", static_cast<int>(MMWaveIn1->CallBackMode()));
    StartInput();
}

void TFrmMain::OutputDevice1Click()
{
    CloseDevices();
    if (m_drvOut)
        TDialogService::Current().ExecModal(m_drvOut);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", MMWaveOut1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(MMWaveOut1->CallBackMode()));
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

void TFrmMain::HelpFile1Click()
{
    QDir::setCurrent(AppFolders::ProgramFolder());
    QDesktopServices::openUrl(QUrl::fromLocalFile(AppFolders::ProgramFolder() + "/Sonalyx.hlp"));
}

void TFrmMain::About1Click()
{
    if (m_info)
        m_info->show();
}

void TFrmMain::Timer2Timer()
{
    if (m_info)
        m_info->close();
    Timer2->stop();
}

void TFrmMain::TimerOverTimer()
{
    m_root->SetAlign(MMSpectrum1, alNone);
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
    TIniFile ini(FileName);
    ini.WriteInteger("OL Top", "Top1", 58);
    if (!ini.UpdateFile()) {
        TDialogService::Current().ShowMessage(this, "Sonalyx", ini.ErrorText());
        return;
    }
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", MMWaveIn1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode in", static_cast<int>(MMWaveIn1->CallBackMode()));
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", MMWaveOut1->DeviceID());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(MMWaveOut1->CallBackMode()));
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "RecID in", wavRecorder->DeviceID());
    for (int i = 0; i < 4; ++i)
        RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, QString("BinData%1").arg(i), BinData[i]);
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Show RMS", Action("DisplayCorrelationMeter1Click")->isChecked());
    RegWriteValue(HKEY_CURRENT_USER, SonalyxKey, "Show Note", Action("DisplayNoteinformation1Click")->isChecked());
}

void TFrmMain::LoadSettings(const QString& FileName)
{
    QDir::setCurrent(AppFolders::DataFolder(AppFolders::Projects));
    TIniFile ini(FileName);
    (void)ini;
    CloseDevices();
    auto apply = [this](auto fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            ReportDeviceError(e);
        }
    };
    apply([&] { MMWaveOut1->SetDeviceID(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID out", MMWaveOut1->DeviceID())); });
    apply([&] {
        const int mode = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode out", static_cast<int>(MMWaveOut1->CallBackMode()));
        if (mode >= cmWindow && mode <= cmThread)
            MMWaveOut1->SetCallBackMode(static_cast<TMMCBMode>(mode));
    });
    apply([&] { MMWaveIn1->SetDeviceID(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "DeviceID in", MMWaveIn1->DeviceID())); });
    apply([&] { wavRecorder->SetDeviceID(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "RecID in", wavRecorder->DeviceID())); });
    apply([&] {
        const int mode = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "CBMode in", static_cast<int>(MMWaveIn1->CallBackMode()));
        if (mode >= cmWindow && mode <= cmThread)
            MMWaveIn1->SetCallBackMode(static_cast<TMMCBMode>(mode));
    });
    for (int i = 0; i < 4; ++i)
        BinData[i] = RegReadValue(HKEY_CURRENT_USER, SonalyxKey, QString("BinData%1").arg(i), BinData[i]);
    Action("DisplayCorrelationMeter1Click")
        ->setChecked(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Show RMS", Action("DisplayCorrelationMeter1Click")->isChecked()));
    Action("DisplayNoteinformation1Click")
        ->setChecked(RegReadValue(HKEY_CURRENT_USER, SonalyxKey, "Show Note", Action("DisplayNoteinformation1Click")->isChecked()));
}
