/*
 * Runs the level column. The constructor styles the meters, hooks their overflow callbacks and the
 * detectors' peak callbacks, installs event filters, binds two menu actions, listens to a trigger
 * and starts a 100 ms timer. Peak callbacks may run on any thread: they raise atomic holds and
 * leave the new value in a pending slot. The main thread takes that value in PublishPeaks, which
 * runs directly, from the timer or from the RMS trigger. m_standard is shared by the scale
 * picture, the readout text and the meter settings, and ApplyBallistics is what changes it.
 */
#include "analyzer/panels/TLevelColumn.h"

#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TLEDLabel.h"
#include "analyzer/controls/TMMLed.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/main/TTriggerDispatch.h"
#include "analyzer/panels/LevelMath.h"
#include "analyzer/panels/TCorrelationMeter.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMPeakDetect.h"
#include "framework/MMConnector.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

namespace {

// One look for a meter: both bars in one colour and zones 3 to 5 black. It also sets fixed points,
// sensitivity -52, step-up decay of the given speed and the DIN 45406 standard.
void SetDesign(TMMLevel* l, const QColor& bar, int decay)
{
    l->SetBar1Color(bar);
    l->SetBar2Color(bar);
    for (int i = 3; i < 6; ++i)
        l->SetZoneColor(i, Qt::black);
    l->SetPoint1(84);
    l->SetPoint2(86);
    l->SetSensitivy(-52);
    l->SetPeakSpeed(1);
    l->SetDecayMode(dmStepUp);
    l->SetDecay(decay);
    l->MeterStandard = msDIN45406;
}

} // namespace

TLevelColumn::TLevelColumn(TAnalyzerContext& Context, const TCorrelationMeter& Correlation)
    : QObject(Context.MainWindow), m_ctx(Context), m_correlation(Correlation), m_mainThread(std::this_thread::get_id())
{
    setObjectName("LevelColumn");
    TAnalyzerDisplays& d = m_ctx.Displays;
    m_column = m_ctx.MainWindow->findChild<QWidget*>("pan_Level");
    QWidget* overOL = m_ctx.MainWindow->findChild<QWidget*>("pan_overOL");

    SetDesign(d.MMLevel1, Qt::yellow, 7);
    SetDesign(d.MMLevel2, Qt::yellow, 7);
    for (TMMLevel* l : {d.MMLevel5, d.MMLevel6}) {
        SetDesign(l, QColor(0, 255, 0), 12);
        l->SetSpotSpace(0);
    }
    // PCM and gain overflow share one handler per side: either lights that side's LED.
    d.MMLevel1->OnGainOverflow = d.MMLevel1->OnPcmOverflow = [this](TObject*) { MMLevel1GainOverflow(); };
    d.MMLevel2->OnGainOverflow = d.MMLevel2->OnPcmOverflow = [this](TObject*) { MMLevel2GainOverflow(); };

    TMMLevelScale* scale = d.MMLevelScale1;
    scale->SetScaleTicks(22);
    TMMScale ticks = scale->Scale();
    ticks.Visible = true;
    ticks.TickCount = 11;
    ticks.EnlargeEvery = 5;
    scale->SetScale(ticks);
    scale->SetSensitivy(-72);
    scale->hide();

    // The picture widget is not drawn by itself. The event filter paints m_picture into it and
    // follows the column's resizes, so both filters must be installed.
    ima_nordic1 = new QWidget(m_column);
    ima_nordic1->setObjectName("ima_nordic1");
    ima_nordic1->setGeometry(scale->geometry());
    ima_nordic1->installEventFilter(this);
    m_column->installEventFilter(this);

    LEDLeft = new TMMLed(overOL, "LEDLeft");
    LEDRight = new TMMLed(overOL, "LEDRight");
    LEDLeft->setGeometry(10, 6, 14, 14);
    LEDRight->setGeometry(91, 6, 14, 14);
    Label17 = new TLEDLabel(overOL, "Label17", "-inf", QColor(255, 200, 0));
    Label18 = new TLEDLabel(overOL, "Label18", "-inf", QColor(255, 200, 0));
    Label17->setGeometry(3, 26, 54, 20);
    Label18->setGeometry(58, 26, 54, 20);
    for (QWidget* w : {static_cast<QWidget*>(LEDLeft), static_cast<QWidget*>(LEDRight)}) {
        // The LEDs start disabled, and disabled means unlit. MMLevel1GainOverflow and
        // MMLevel2GainOverflow enable them; the reset paths disable both again.
        w->setToolTip("OndblClick manual out !");
        w->setEnabled(false);
        w->installEventFilter(this);
    }
    for (QLabel* l : {Label17, Label18}) {
        l->setToolTip("Click to reset");
        l->installEventFilter(this);
    }

    // The actions are looked up by handler name. Their checked state is read later, so the
    // handlers use the menu's state rather than keeping a copy.
    m_showRms = m_ctx.Menu.Action("DisplayCorrelationMeter1Click");
    m_swap = m_ctx.Menu.Action("ChangeLevelMeterwithRMSMeter1Click");
    m_ctx.Menu.Bind("DisplayCorrelationMeter1Click", [this] { DisplayCorrelationMeter1Click(); });
    m_ctx.Menu.Bind("ChangeLevelMeterwithRMSMeter1Click", [this] { ChangeLevelMeterwithRMSMeter1Click(); });
    // Priority 1 on the second connector's trigger: the RMS bars and the peak readouts are
    // refreshed with each of its steps.
    m_ctx.Triggers.Listen(tsConnector2, 1, [this] { UpdateRmsBars(); });

    TAnalyzerChain& c = m_ctx.Chain;
    c.MMPeakDetect2->SetMeterStandard(msDIN45406);
    for (TMMPeakDetect* p : {c.MMPeakDetect1.get(), c.MMPeakDetect2.get()})
        p->OnPeakReady = [this](TObject*, int, int) { MMPeakDetect1PeakReady(); };
    // Peaks handed over from a device thread show within a fraction of a second even when the
    // connectors' triggers stop.
    m_peakTimer = new QTimer(this);
    m_peakTimer->setInterval(100);
    connect(m_peakTimer, &QTimer::timeout, this, [this] { PublishPeaks(); });
    m_peakTimer->start();

    // The size is kept at least 1x1, so a widget not yet laid out (0 width or height) still gives
    // a drawable image. PlacePicture resizes it later.
    m_picture = QImage(std::max(1, ima_nordic1->width()), std::max(1, ima_nordic1->height()), QImage::Format_RGB32);
    DrawScalePicture();
}

// The main window closes the devices and drops the chain before its children go, so no detector
// or meter calls in here by then (and the context is gone, so nothing is unhooked here).
TLevelColumn::~TLevelColumn() = default;

bool TLevelColumn::eventFilter(QObject* Watched, QEvent* Event)
{
    // Paint is consumed here: the image covers the whole widget and nothing else draws it.
    if (Watched == ima_nordic1 && Event->type() == QEvent::Paint) {
        QPainter p(ima_nordic1);
        p.drawImage(0, 0, m_picture);
        return true;
    }
    // A resize is not consumed, so the column still handles it itself after the picture is placed
    // again.
    if (Watched == m_column && Event->type() == QEvent::Resize)
        PlacePicture();
    if ((Watched == Label17 || Watched == Label18) && Event->type() == QEvent::MouseButtonPress) {
        Label17Click();
        return true;
    }
    // A double click on either lamp puts out both.
    if ((Watched == LEDLeft || Watched == LEDRight) && Event->type() == QEvent::MouseButtonDblClick) {
        // Lets the user put the lamps out by hand, as their hint says.
        LEDLeft->setEnabled(false);
        LEDRight->setEnabled(false);
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

// Example: a column 300 high gives 278. Any column under 62 high gives the floor of 40, so the
// meters never collapse.
int TLevelColumn::ColumnHeight() const
{
    // As the main window's layout sizes the meters: the column less a margin above and below.
    return std::max(40, m_column->height() - 22);
}

// The picture starts 13 below the column's top and is 4 shorter than the meters. Example: column
// 300, meters 278, picture 274. Nothing is reallocated or redrawn when neither the geometry nor
// the image size changed, so repeated resizes of the same size cost nothing.
void TLevelColumn::PlacePicture()
{
    const QRect g(ima_nordic1->x(), 13, ima_nordic1->width(), ColumnHeight() - 4);
    if (g == ima_nordic1->geometry() && m_picture.size() == g.size())
        return;
    ima_nordic1->setGeometry(g);
    m_picture = QImage(g.size(), QImage::Format_RGB32);
    DrawScalePicture();
}

void TLevelColumn::DrawScalePicture()
{
    DrawLevelScalePicture(m_picture, m_standard, m_correlation.CorrLineColor);
    ima_nordic1->update();
}

// Names are tried in order 1 to 8, so the result is sorted by number. For each name only the first
// case-insensitive match is taken, and a missing number is skipped, so the vector may hold fewer
// than 8.
std::vector<TMMLevel*> TLevelColumn::AllMeters() const
{
    std::vector<TMMLevel*> meters;
    const auto all = m_ctx.MainWindow->findChildren<TMMLevel*>();
    for (int n = 1; n <= 8; ++n) {
        const QString name = QString("mmlevel%1").arg(n);
        for (TMMLevel* l : all)
            if (l->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                meters.push_back(l);
                break;
            }
    }
    return meters;
}

// --- overload ---

void TLevelColumn::MMLevel1GainOverflow()
{
    // Only the lamp goes on here; the readouts are left to the peak detectors. The main window's
    // overload timer later ends in TimerOverTimer.
    LEDLeft->setEnabled(true);
    m_ctx.Main.StartOverloadTimer();
}

void TLevelColumn::MMLevel2GainOverflow()
{
    LEDRight->setEnabled(true);
    m_ctx.Main.StartOverloadTimer();
}

// Clears the holds but not the labels. The next peak of any level above NoHold (-99) then replaces
// the shown figure.
void TLevelColumn::TimerOverTimer()
{
    m_holdLeft.store(NoHold, std::memory_order_relaxed);
    m_holdRight.store(NoHold, std::memory_order_relaxed);
    LEDLeft->setEnabled(false);
    LEDRight->setEnabled(false);
}

// --- peak readouts ---

void TLevelColumn::ResetHolds()
{
    // Relaxed stores are enough: each hold is a single value and is read only to compare.
    m_holdLeft.store(NoHold, std::memory_order_relaxed);
    m_holdRight.store(NoHold, std::memory_order_relaxed);
    // A peak handed over before the reset is not shown after it.
    m_pendingLeft.store(NoValue, std::memory_order_relaxed);
    m_pendingRight.store(NoValue, std::memory_order_relaxed);
}

// A click on either label clears both readouts, both holds and both lamps.
void TLevelColumn::Label17Click()
{
    ResetHolds();
    Label17->setText("-inf");
    Label18->setText("-inf");
    LEDLeft->setEnabled(false);
    LEDRight->setEnabled(false);
}

// Keeps Hold a running maximum shared across threads. On failure compare_exchange_weak reloads
// held, and the loop ends once another thread has stored a value at least as high. Only the thread
// that raised the hold publishes, with release so PublishPeaks' acquire sees it. Example: hold
// -20, level -12: the hold becomes -12 and pending -12. Level -25 does nothing.
void TLevelColumn::Raise(std::atomic<int>& Hold, std::atomic<int>& Pending, int Level)
{
    int held = Hold.load(std::memory_order_relaxed);
    while (held < Level) {
        if (Hold.compare_exchange_weak(held, Level, std::memory_order_relaxed)) {
            Pending.store(Level, std::memory_order_release);
            return;
        }
    }
}

void TLevelColumn::MMPeakDetect1PeakReady()
{
    // Both detectors' callbacks land here, and both read the second detector's left and right
    // levels.
    const TMMPeakDetect& p = *m_ctx.Chain.MMPeakDetect2;
    const int left = p.LevelLeft();
    const int right = p.LevelRight();
    // Thousands of calls per buffer: two comparisons unless a readout rises.
    if (m_holdLeft.load(std::memory_order_relaxed) >= left && m_holdRight.load(std::memory_order_relaxed) >= right)
        return;
    Raise(m_holdLeft, m_pendingLeft, left);
    Raise(m_holdRight, m_pendingRight, right);
    // On the main thread the labels may be set at once. Elsewhere the value waits in the pending
    // slots for the timer or the trigger.
    if (std::this_thread::get_id() == m_mainThread)
        PublishPeaks();
}

void TLevelColumn::PublishPeaks()
{
    // Both readouts use MMLevel1's -18 reference flag; ApplyReference sets both meters alike.
    const bool ref18 = m_ctx.Displays.MMLevel1->RefMinus18;
    // The exchange empties the slot, so each handed-over value is formatted once. A label keeps
    // its text while its slot holds NoValue.
    const int left = m_pendingLeft.exchange(NoValue, std::memory_order_acquire);
    if (left != NoValue)
        Label17->setText(FormatMeterLevel(left, m_standard, ref18));
    const int right = m_pendingRight.exchange(NoValue, std::memory_order_acquire);
    if (right != NoValue)
        Label18->setText(FormatMeterLevel(right, m_standard, ref18));
}

// --- RMS bars and the swap ---

void TLevelColumn::DisplayCorrelationMeter1Click()
{
    // The menu item's checked state decides; this also serves ApplyRmsDisplay.
    const bool on = m_showRms->isChecked();
    m_ctx.Displays.MMLevel5->SetEnabled(on);
    m_ctx.Displays.MMLevel6->SetEnabled(on);
}

void TLevelColumn::ChangeLevelMeterwithRMSMeter1Click()
{
    TMMConnector& c = *m_ctx.Chain.MMConnector1;
    TAnalyzerDisplays& d = m_ctx.Displays;
    // Swapped, the connector feeds the thin bars directly. UpdateRmsBars then drives the wide
    // meters from them, as MeterSwapped tells it. Unswapped restores the two main meters.
    if (m_swap->isChecked()) {
        m_ctx.State.MeterSwapped = true;
        c.SetLevel1(d.MMLevel5);
        c.SetLevel2(d.MMLevel6);
    } else {
        m_ctx.State.MeterSwapped = false;
        c.SetLevel2(d.MMLevel2);
        c.SetLevel1(d.MMLevel1);
    }
}

void TLevelColumn::UpdateRmsBars()
{
    // Publishing here makes the trigger a second path for held peaks, next to the timer.
    PublishPeaks();
    TAnalyzerDisplays& d = m_ctx.Displays;
    // While the RMS display is off, the bars are disabled again on every trigger.
    if (!m_showRms->isChecked()) {
        d.MMLevel5->SetEnabled(false);
        d.MMLevel6->SetEnabled(false);
        return;
    }
    const bool swapped = m_ctx.State.MeterSwapped;
    // A re-wiring of the chain links the wide meters again; the swap stays in force across it.
    TMMConnector& c = *m_ctx.Chain.MMConnector1;
    // Comparing the connector's first level with MMLevel5 detects a re-wiring. Calling the swap
    // handler puts the thin bars back because m_swap is still checked.
    if (swapped && c.Level1() != static_cast<IMMDisplay*>(d.MMLevel5))
        ChangeLevelMeterwithRMSMeter1Click();
    // Unswapped, the wide meters' RMS drives the thin bars (1 to 5, 2 to 6). Swapped, the thin
    // bars' RMS drives the wide meters (5 to 1, 6 to 2).
    TMMLevel* sources[2] = {swapped ? d.MMLevel5 : d.MMLevel1, swapped ? d.MMLevel6 : d.MMLevel2};
    TMMLevel* targets[2] = {swapped ? d.MMLevel1 : d.MMLevel5, swapped ? d.MMLevel2 : d.MMLevel6};
    for (int side = 0; side < 2; ++side)
        targets[side]->SetLevel(RmsBarLevel(sources[side]->SampleRms()));
}

void TLevelColumn::ArrangeLevelMeters()
{
    TAnalyzerDisplays& d = m_ctx.Displays;
    const int h = ColumnHeight();
    // All four meters get top 11 and the column height, keeping their own x and width.
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel5, d.MMLevel6, d.MMLevel2})
        l->setGeometry(l->x(), 11, l->width(), h);
    PlacePicture();
    // Only standards from msNordicN9 to msEBU are applied again, to every meter. Sensitivity is
    // -72 for DIN 45406 and -50 for the others in that range.
    if (m_standard >= msNordicN9 && m_standard <= msEBU) {
        const int sensitivity = m_standard == msDIN45406 ? -72 : -50;
        for (TMMLevel* l : AllMeters()) {
            l->MeterStandard = static_cast<int16_t>(m_standard);
            l->SetSensitivy(sensitivity);
        }
        DrawScalePicture();
    }
}

// --- level settings ---

void TLevelColumn::ApplyBallistics(int Item)
{
    // Items outside msNordicN9 to msK12 are ignored and change nothing.
    if (Item < msNordicN9 || Item > msK12)
        return;
    TAnalyzerDisplays& d = m_ctx.Displays;
    d.MMLevelScale1->hide();
    ima_nordic1->show();
    // A held peak is a figure of the standard it was read in.
    if (Item != m_standard)
        Label17Click();
    m_standard = Item;
    // Up to msDBFullScale every meter follows the item. Above it only the four column meters do,
    // and the peak detector stays at msDBFullScale.
    const bool allEight = Item <= msDBFullScale;
    // Nordic N9, BBC and EBU read from -50; all other items from -72.
    const int sensitivity = (Item == msNordicN9 || Item == msBBC || Item == msEBU) ? -50 : -72;
    const std::vector<TMMLevel*> meters =
        allEight ? AllMeters() : std::vector<TMMLevel*>{d.MMLevel1, d.MMLevel2, d.MMLevel5, d.MMLevel6};
    for (TMMLevel* l : meters) {
        l->MeterStandard = static_cast<int16_t>(Item);
        l->SetSensitivy(sensitivity);
    }
    m_ctx.Chain.MMPeakDetect2->SetMeterStandard(allEight ? Item : msDBFullScale);
    // Full-scale dB uses the live scale widget tied to MMLevel1 instead of the drawn picture, so
    // the picture is hidden.
    if (Item == msDBFullScale) {
        d.MMLevelScale1->SetMeter(d.MMLevel1);
        d.MMLevelScale1->SetSensitivy(-72);
        d.MMLevelScale1->show();
        ima_nordic1->hide();
    }
    DrawScalePicture();
}

void TLevelColumn::ApplyIntegration(int Item)
{
    // Block counts by item. Example: item 2 gives 10 blocks on every meter and on the peak
    // detector.
    static const int blocks[6] = {0, 5, 10, 15, 20, 299};
    if (Item < 0 || Item > 5)
        return;
    // Held peaks are cleared first, because they were read with the old integration.
    Label17Click();
    TMMPeakDetect& p = *m_ctx.Chain.MMPeakDetect2;
    for (TMMLevel* l : AllMeters()) {
        // Item 0 only switches integration off and leaves the last block count in place.
        if (Item > 0)
            l->IntegrationBlocks = static_cast<int16_t>(blocks[Item]);
        l->Integrate = Item > 0;
    }
    if (Item > 0)
        p.SetIntegrationBlocks(blocks[Item]);
    p.SetIntegrate(Item > 0);
}

void TLevelColumn::ApplyReference(int Item)
{
    TAnalyzerDisplays& d = m_ctx.Displays;
    TMMPeakDetect& p = *m_ctx.Chain.MMPeakDetect2;
    // Both flags are cleared first, so item 0 or any unknown item leaves all references off.
    for (TMMLevel* l : {d.MMLevel1, d.MMLevel2})
        l->RefMinus18 = l->RefMinus20 = false;
    p.SetRefMinus18(false);
    p.SetRefMinus20(false);
    if (Item == 1) {
        d.MMLevel1->RefMinus18 = d.MMLevel2->RefMinus18 = true;
        p.SetRefMinus18(true);
    } else if (Item == 2) {
        d.MMLevel1->RefMinus20 = d.MMLevel2->RefMinus20 = true;
        p.SetRefMinus18(true);
        p.SetRefMinus20(true);
    }
    // The held figures were read against the old reference, so they are cleared.
    Label17Click();
}
