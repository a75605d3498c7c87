/*
 * Builds and runs the analyzer's main window. It owns the chain, displays, tables, shared state
 * and settings, and creates the regions, buttons, context and features in that order. Menu items,
 * buttons, keys and timers are routed to the chain and to the feature links. The first show defers
 * FormShow, which loads the default project, runs the first-start device set-up and starts the
 * input. FormClose saves settings, stops a recording and closes the devices once; m_closed then
 * keeps FormShow and the destructor from repeating that work.
 */
#include "analyzer/main/TFrmMain.h"
#include "analyzer/app/AppFolders.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/controls/TAlignPanel.h"
#include "analyzer/main/TDeviceWindows.h"
#include "analyzer/main/Features.h"
#include "analyzer/main/TMainRegions.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TPanelTable.h"
#include "analyzer/main/TProjectFiles.h"
#include "analyzer/windows/TFrmInfo.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMSpectrum.h"
#include "devices/MMWaveIn.h"
#include "devices/MMWaveRecorder.h"
#include "framework/MMConnector.h"
#include "framework/MMDIBGraphicControl.h"
#include "platform/AppServices.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>

namespace {

const QColor Silver(0xC0, 0xC0, 0xC0);

} // namespace

TFrmMain::TFrmMain(TFrmInfo* Info) : m_info(Info)
{
    setObjectName("FrmMain");
    setWindowTitle(ProgramCaption());
    resize(1024, 738);
    QFont f("Arial");
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Silver);
    setPalette(pal);

    // Both objects must exist before BindMenu binds their handlers.
    m_devices = std::make_unique<TDeviceWindows>(this, m_chain, m_settings);
    m_projects = std::make_unique<TProjectFiles>(this, m_settings, m_state);
    // A rewire can come while the features are still being built; RestoreSpectrumLook then returns
    // early because m_links is still null.
    m_chain.OnRewire = [this] { RestoreSpectrumLook(); };
    // When the input closes, MMLevel5 and MMLevel6 are switched off; RestoreSpectrumLook switches
    // them on again.
    m_chain.MMWaveIn1->OnClose = [this](TObject*) {
        if (m_displays.MMLevel5)
            m_displays.MMLevel5->SetEnabled(false);
        if (m_displays.MMLevel6)
            m_displays.MMLevel6->SetEnabled(false);
    };

    // Order matters from here. The panel table needs the regions' spectrum and panels, the context
    // needs the menu and panel tables, and the displays are attached to the chain only after
    // BuildFeatures has filled them in.
    m_regions = BuildMainRegions(*this, m_displays);
    m_devices->SetStatusLabel(m_regions.DeviceStatus);
    m_menu = std::make_unique<TMenuTable>(menuBar());
    m_panels = std::make_unique<TPanelTable>(m_regions.Root, m_displays.MMSpectrum1, m_regions.pan_main, m_regions.pan_menu2);
    m_panels->Register("pan_buttons", m_regions.pan_buttons);
    m_ctx.reset(new TAnalyzerContext{this, m_chain, m_displays, *m_menu, *m_panels, m_triggers, m_settings, m_state,
                                     *this, m_bands});
    BuildButtons();
    m_links = std::make_unique<TFeatureLinks>(BuildFeatures(*m_ctx, m_regions.pan_main));
    m_chain.AttachDisplays(m_displays);
    // Each connector's trigger is raised in the trigger table under its own source, where the
    // features that joined it pick it up.
    m_chain.MMConnector1->OnTrigger = [this](TObject*) { m_triggers.Raise(tsConnector1); };
    m_chain.conect2->OnTrigger = [this](TObject*) { m_triggers.Raise(tsConnector2); };
    m_chain.MMConnector3->OnTrigger = [this](TObject*) { m_triggers.Raise(tsConnector3); };
    BindMenu();
    // Runs after BuildFeatures and BindMenu, because its menu marks look up existing actions by
    // handler name.
    DeclareSettings();
    RestoreSpectrumLook(); // the look of the outfit window from the first paint on

    // Key preview: the window sees every key before the focused control.
    qApp->installEventFilter(this);
    // The meters, labels and bars change with every block; the window paints at the frame rate.
    PaceWindowPaints(this);

    // Timer2 fires once, 2 seconds after FormShow starts it. TimerOver starts at once and likewise
    // stops itself after its first tick.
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
    // If FormClose never ran, the devices are closed here.
    if (!m_closed)
        m_chain.CloseDevices();
    // The connectors stop calling into the features before the widgets go.
    m_chain.MMConnector1->OnTrigger = nullptr;
    m_chain.conect2->OnTrigger = nullptr;
    m_chain.MMConnector3->OnTrigger = nullptr;
}

QWidget* TFrmMain::Region(const QString& Name) const
{
    // Registered panels are looked up first, then any other child widget by object name.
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
    m_devices->SetWindows(DrvIn, DrvOut);
}

bool TFrmMain::InputSetupDone() const
{
    return m_devices->InputSetupDone();
}

void TFrmMain::BuildButtons()
{
    struct ButtonSpec {
        const char* name;
        const char* caption;
        int width;
    };
    // Buttons sit in one row, 4 pixels apart, starting at x = 4; e.g. the second starts at 4 + 100
    // + 4 = 108, and Run, 43 wide, at 4 + 8*104 = 836.
    const ButtonSpec buttons[] = {
        {"btn_analyzer", "Analyzer setup", 100}, {"btn_wavPlayer", "Wav Mp3 Player", 100}, {"btn_rec_Peaks", "Records Peaks", 100},
        {"btn_PeakD", "Peak Detector", 100},     {"btn_Generator", "Generator", 100},      {"btn_Compare", "Compare", 100},
        {"btn_average", "Average", 100},         {"btn_full", "Fullscreen", 100},          {"Button25", "Run", 43},
    };
    int left = 4;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.caption), m_regions.pan_buttons);
        button->setObjectName(b.name);
        button->setGeometry(left, 6, b.width, 25);
        button->setFocusPolicy(Qt::TabFocus);
        left += b.width + 4;
        const QString name = QString::fromLatin1(b.name);
        // Run restarts live input like the Line In menu item; every other button switches panels
        // by its object name.
        if (name == "Button25")
            connect(button, &QPushButton::clicked, this, [this] { LineIn1Click(); });
        else
            connect(button, &QPushButton::clicked, this, [this, name] { PanelButtonClick(name); });
    }
}

void TFrmMain::BindMenu()
{
    TMenuTable& m = *m_menu;
    TProjectFiles& p = *m_projects;
    m.Bind("LoadPrject1Click", [&p] { p.LoadPrject1Click(); });
    m.Bind("SaveProject1Click", [&p] { p.SaveProject1Click(); });
    m.Bind("SaveasDefault1Click", [&p] { p.SaveasDefault1Click(); });
    m.Bind("Exit1Click", [this] { close(); });
    m.Bind("LineIn1Click", [this] { LineIn1Click(); });
    m.Bind("WavePlayer1Click", [this] { WavePlayer1Click(); });
    m.Bind("Frequ1Click", [this] { Frequ1Click(); });
    TDeviceWindows& d = *m_devices;
    m.Bind("SetupforInput1Click", [&d] { d.SetupforInput1Click(); });
    m.Bind("InputDevice1Click", [&d] { d.InputDevice1Click(); });
    m.Bind("OutputDevice1Click", [&d] { d.OutputDevice1Click(); });
    m.Bind("HelpFile1Click", [this] { HelpFile1Click(); });
    m.Bind("About1Click", [this] { About1Click(); });
}

// The devices' values and the window's own; the other values are declared by the features that own them.
void TFrmMain::DeclareSettings()
{
    m_devices->DeclareSettings();
    // Freeze slots 0 to 3 are stored as BinData0 to BinData3 and loaded in slot order.
    for (int i = 0; i < 4; ++i)
        m_settings.AddRegistryValue(TRegistryValue{{ssRegistry, rsBinData0 + i}, {lsFreezeSlots, i}, QString("BinData%1").arg(i),
                                                   [this, i] { return QVariant(m_state.BinData[i]); },
                                                   [this, i](const QVariant& v) { m_state.BinData[i] = v.toString(); }});
    // mark stores a checkable menu item's state; the action is looked up now, once, and kept by
    // the getter and setter.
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
    // m_shown limits FormShow to the first show; showing the window again later does nothing more.
    if (!m_shown) {
        m_shown = true;
        // After the window is on the screen, as the platform's show event comes.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void TFrmMain::FormShow()
{
    // These 33 values, 20 up to 24000, are copied in order into the spectrum's scale labels.
    static const int labels[33] = {20,   25,   31,   40,   50,   63,   80,    100,   125,   160,   200,
                                   250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                   3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 22050, 24000};
    m_displays.MMSpectrum1->UseScaleLabels = true;
    std::copy(std::begin(labels), std::end(labels), m_displays.MMSpectrum1->ScaleLabels);

    // The default project is loaded first, so the first-start windows open with the stored device
    // values.
    LoadSettings(DefaultProjectFile());

    // The device windows appear by themselves on the very first start only.
    m_devices->FirstStartSetUp();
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
    // Resize events can arrive before BuildMainRegions has set Root; they are ignored.
    if (!m_regions.Root)
        return;
    TMMSpectrum* s = m_displays.MMSpectrum1;
    // The spectrum fills the client area only for this realign and is set back to no alignment at
    // the end, so only a resize stretches it.
    m_regions.Root->SetAlign(s, alClient);
    const int w = width();
    for (QWidget* p : m_panels->CentredPanels())
        p->move((w - p->width()) / 2, p->y());
    // Image4 is centred on the width less 100; e.g. w 1024 and Image4 200 wide give (1024 - 200 -
    // 100)/2 = 362.
    m_regions.Image4->move((w - m_regions.Image4->width() - 100) / 2, m_regions.Image4->y());
    m_regions.pan_overOL->move(m_regions.pan_Level->x(), 0);
    m_regions.Root->Realign();
    // Meter columns are 22 pixels shorter than the level panel but never below 40; e.g. a 100-high
    // panel gives 78, and a 50-high one gives 40.
    const int column = std::max(40, m_regions.pan_Level->height() - 22);
    TMMLevelScale* scale = m_displays.MMLevelScale1;
    scale->setGeometry(scale->x(), 10, scale->width(), column);
    for (TMMLevel* l : {m_displays.MMLevel1, m_displays.MMLevel5, m_displays.MMLevel6, m_displays.MMLevel2})
        l->setGeometry(l->x(), 11, l->width(), column);
    m_regions.Root->SetAlign(s, alNone);
}

void TFrmMain::closeEvent(QCloseEvent* e)
{
    FormClose();
    QMainWindow::closeEvent(e);
}

void TFrmMain::FormClose()
{
    // A repeated close event does nothing. m_closed also tells FormShow and the destructor that
    // closing has already happened.
    if (m_closed)
        return;
    m_closed = true;
    SaveSettings(DefaultProjectFile());
    // A recording ends as its Stop ends it, so that its file gets its sizes.
    if (m_chain.wavRecorder->State() & wsOpen) {
        try {
            m_chain.wavRecorder->StopRecording();
        } catch (const std::exception& e) {
            m_devices->ReportDeviceError(e);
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
    return m_projects->DefaultProjectFile();
}

// --- keys ---

bool TFrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Only keys meant for this window or its controls, and only once (not again for each parent).
        QWidget* focus = QApplication::focusWidget();
        // w == this covers keys that reach the window itself when no control has the focus.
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
    // F1 to F7 give display modes 0 to 6, e.g. F3 gives 2; F8 to F12 give ballistics 0 to 4.
    if (Key >= Qt::Key_F1 && Key <= Qt::Key_F7) {
        m_links->Modes.SelectDisplayMode(Key - Qt::Key_F1);
        return true;
    }
    if (Key >= Qt::Key_F8 && Key <= Qt::Key_F12) {
        m_links->LevelSettings.SelectBallistics(Key - Qt::Key_F8);
        return true;
    }
    // Space toggles live input through SpaceKey.
    if (Text == " ") {
        SpaceKey();
        return true;
    }
    return false;
}

// --- analysis sources ---

void TFrmMain::StartInput()
{
    m_devices->StartInput();
}

void TFrmMain::StartOverloadTimer()
{
    // The 2-second reset is started only when idle, since starting an active QTimer restarts it
    // and would push a pending reset further out.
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
        // darker(420) divides the colour's brightness by 4.2; e.g. a value of 210 becomes 50.
        s->SetColors(static_cast<TMMSpectrumColor>(scBar1 + i), bar);
        // Unlit spots in the same colour as lit ones would fill every bar to the top; they are
        // drawn in a dark shade of it, like an unlit LED.
        s->SetColors(static_cast<TMMSpectrumColor>(scInactive1 + i), bar.darker(420));
    }
    s->SetKind(static_cast<TMMSpectrumKind>(m_links->Modes.SpectrumKind()));
    // The two meters switched off by the input's OnClose are switched on again here.
    for (TMMLevel* l : {m_displays.MMLevel5, m_displays.MMLevel6})
        if (l)
            l->SetEnabled(true);
}

void TFrmMain::ClearSpectrumView()
{
    TMMSpectrum* s = m_displays.MMSpectrum1;
    // The displayed values, FFTLength/2 of them, are zeroed while the spectrum is disabled, and
    // the peak count is set to 0, so the view shows no bars and no peaks.
    s->SetUseBackGroundDIB(false);
    s->SetEnabled(false);
    std::fill(s->Values(), s->Values() + s->FFTLength() / 2, 0);
    s->SetEnabled(true);
    s->SetNumPeaks(0);
    s->SetUseBackGroundDIB(false);
}

void TFrmMain::LineIn1Click()
{
    // Each switch of source closes all devices before the chain is rewired.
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
    // Space starts live input when the input is closed, and otherwise closes the devices.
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
    // Fullscreen keeps the background picture. Average clears the view and restarts live input.
    // Every other button turns the background off, and all but average reapply the peak count
    // before the switch.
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

// --- other windows ---

// The user guide is an HTML page shipped with the program, shown in the desktop's browser.
void TFrmMain::HelpFile1Click()
{
    QDir::setCurrent(AppFolders::ProgramFolder());
    const QString folder = AppFolders::ShippedFolder(AppFolders::Manual);
    const QString page = folder + "/index.html";
    // An empty folder and a missing index page give the same message.
    if (folder.isEmpty() || !QFile::exists(page)) {
        ShowUserMessage(this, "The user guide was not found beside the program.");
        return;
    }
    if (!TDialogService::Current().OpenUrl(QUrl::fromLocalFile(page)))
        ShowUserMessage(this, "No web browser could be started to show the user guide:\n" + page);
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
    // Resets the overload marks and the spectrum's alignment, then stops; StartOverloadTimer
    // starts it again.
    m_links->Levels.OverloadReset();
    m_regions.Root->SetAlign(m_displays.MMSpectrum1, alNone);
    TimerOver->stop();
}

// --- settings ---

void TFrmMain::SaveSettings(const QString& FileName)
{
    m_projects->SaveSettings(FileName);
}

void TFrmMain::LoadSettings(const QString& FileName)
{
    m_projects->LoadSettings(FileName);
}
