/*
 * Runs a sound level meter on one chosen channel of the interleaved samples delivered by the
 * chain's sample tap, and shows its figures, a five-minute graph and an optional CSV log.
 * SamplesArrived feeds samples straight into the meter. A 200 ms timer drives Refresh, which
 * writes finished intervals to the log, reloads the calibration when the store's revision or input
 * device changes, and redraws the figures. Changes of weighting, interval, period or calibration
 * go through Rebuild, which ends any open log and prepares the meter afresh, so each such change
 * starts a new measurement. Levels are in dBFS unless the channel's calibration is marked
 * calibrated, in which case they are converted through it.
 */
#include "analyzer/windows/TfSoundLevel.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/exports/TLevelLogWriter.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/windows/TCalibrationStore.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const Caption = "Sound Level Meter";
// This is both the history length the meter is asked to keep and the time span the graph's width
// covers.
constexpr double GraphSeconds = 300;

// Formats with one decimal. NaN shows as two dashes, and any infinity shows as -inf.
QString Figure(double v)
{
    if (std::isnan(v))
        return "--";
    if (std::isinf(v))
        return "-inf";
    return QString::number(v, 'f', 1);
}

// The F level of the last minutes, newest at the right, on a 100 dB span that follows the level.
class TLevelGraph : public QWidget {
public:
    TLevelGraph(const TfSoundLevel& Owner, QWidget* Parent) : QWidget(Parent), m_owner(Owner)
    {
        setObjectName("graph");
        setMinimumSize(420, 150);
    }

protected:
    // The scale top is the highest finite history value, converted when calibrated, rounded up to
    // a multiple of 10 and never below 0. The scale reaches 80 dB below the top. Example: a
    // highest level of 73.2 gives top 80 and grid labels 80, 60, 40, 20 and 0.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const TSoundLevelMeter& m = m_owner.Meter();
        const int count = m.HistoryCount();
        // Starting at 0 means a history entirely below 0 dB gets a scale from 0 down to -80.
        double top = 0;
        for (int i = 0; i < count; ++i)
            if (std::isfinite(m.HistoryAt(i)))
                top = std::max(top, m_owner.Calibration() && m_owner.Calibration()->Calibrated ? m_owner.Calibration()->Level(m.HistoryAt(i)) : m.HistoryAt(i));
        top = std::ceil(top / 10.0) * 10.0;
        const double span = 80;
        // Leaves 36 pixels on the left for the dB labels and 16 at the bottom for the time labels.
        const QRectF area = QRectF(rect()).adjusted(36, 6, -6, -16);
        p.setPen(QColor(60, 60, 60));
        p.setFont(QFont("Arial", 7));
        for (int d = 0; d <= 8; d += 2) {
            const double y = area.top() + area.height() * d / 8.0;
            p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            p.setPen(Qt::gray);
            p.drawText(QRectF(0, y - 7, 33, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(top - span * d / 8.0, 'f', 0));
            p.setPen(QColor(60, 60, 60));
        }
        p.setPen(Qt::gray);
        p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 14), Qt::AlignLeft, "-5 min");
        p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), 14), Qt::AlignRight, "now");
        // Uses one step per meter block, so GraphSeconds / BlockSeconds points span the full
        // width. The newest point sits at the right edge, and older points run leftward.
        const double step = area.width() / (GraphSeconds / TSoundLevelMeter::BlockSeconds);
        QPainterPath path;
        bool open = false;
        for (int i = 0; i < count; ++i) {
            double v = m.HistoryAt(i);
            if (m_owner.Calibration() && m_owner.Calibration()->Calibrated)
                v = m_owner.Calibration()->Level(v);
            const double x = area.right() - (count - 1 - i) * step;
            // A non-finite value ends the current stroke. The next finite value starts a new
            // subpath with moveTo, which leaves a gap in the line.
            if (!std::isfinite(v)) {
                open = false;
                continue;
            }
            // Values outside the 80 dB span are pinned to the top or bottom edge of the area.
            const double y = area.top() + area.height() * std::clamp((top - v) / span, 0.0, 1.0);
            if (open)
                path.lineTo(x, y);
            else
                path.moveTo(x, y);
            open = true;
        }
        p.setPen(QPen(QColor(0, 220, 0), 1.5));
        p.drawPath(path);
    }

private:
    const TfSoundLevel& m_owner;
};

} // namespace

// Builds the layout from top to bottom: unit label, current level and running time, the figure
// grid, the period boxes, the graph, the controls and the log row. It also registers as a listener
// on the chain's sample tap and binds the menu entry. The timer is created stopped and is started
// by SoundLevelMeter1Click.
TfSoundLevel::TfSoundLevel(TAnalyzerContext& Context, TCalibrationStore& Calibrations, QWidget* Parent)
    : QWidget(Parent, Qt::Window), m_ctx(Context), m_store(Calibrations), m_log(std::make_unique<TLevelLogWriter>())
{
    setObjectName("fSoundLevel");
    setWindowTitle(Caption);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);
    auto* layout = new QVBoxLayout(this);

    lab_unit = new QLabel("dBFS (uncalibrated)", this);
    lab_unit->setObjectName("lab_unit");
    layout->addWidget(lab_unit);

    auto* top = new QHBoxLayout;
    lab_now = new QLabel("--", this);
    lab_now->setObjectName("lab_now");
    // A style sheet, so that a skin's label font does not shrink the main figure.
    lab_now->setStyleSheet("font: bold 40px \"Arial\";");
    lab_now->setMinimumWidth(160);
    lab_now->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    top->addWidget(lab_now);
    auto* nowCaption = new QLabel("LAF", this);
    nowCaption->setObjectName("lab_nowCaption");
    top->addWidget(nowCaption);
    top->addStretch();
    lab_time = new QLabel("0:00:00", this);
    lab_time->setObjectName("lab_time");
    top->addWidget(lab_time);
    layout->addLayout(top);

    auto* grid = new QGridLayout;
    // Each figure gets a caption named cap_<name> and a value label named lab_<name>. The value
    // label is stored in Figures under the bare name, which Refresh looks up. Rebuild finds the
    // four F and S captions by object name and dereferences the result, so those names must stay
    // as they are.
    auto addFigure = [&](const std::string& Name, int Row, int Column) {
        auto* caption = new QLabel(QString::fromStdString(Name), this);
        caption->setObjectName(QString::fromStdString("cap_" + Name));
        auto* value = new QLabel("--", this);
        value->setObjectName(QString::fromStdString("lab_" + Name));
        value->setMinimumWidth(56);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        grid->addWidget(caption, Row, Column * 2);
        grid->addWidget(value, Row, Column * 2 + 1);
        Figures[Name] = value;
    };
    // Listed by column. The name at column c, row r goes to grid row r, in grid columns 2c and
    // 2c+1; null entries leave the cell empty.
    const char* const columns[3][4] = {{"LAeq", "LCeq", "LZeq", nullptr},
                                       {"LFmax", "LFmin", "LSmax", "LSmin"},
                                       {"LCpeak", "LZpeak", nullptr, nullptr}};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
            if (columns[c][r])
                addFigure(columns[c][r], r, c);
    layout->addLayout(grid);

    auto* periods = new QGroupBox("Periods (minutes, 0 = off): LAeq / LCeq / LZeq over the last", this);
    auto* pgrid = new QGridLayout(periods);
    // The defaults are 1, 15 and 60 minutes, with the fourth period off. The value labels are
    // stored in Figures under "Period 1" to "Period 4".
    const int defaults[TSoundLevelMeter::MaxPeriods] = {1, 15, 60, 0};
    for (int i = 0; i < TSoundLevelMeter::MaxPeriods; ++i) {
        sp_period[i] = new QSpinBox(periods);
        sp_period[i]->setObjectName(QString("sp_period%1").arg(i + 1));
        sp_period[i]->setRange(0, 1440);
        sp_period[i]->setValue(defaults[i]);
        sp_period[i]->setSuffix(" min");
        pgrid->addWidget(sp_period[i], i, 0);
        auto* value = new QLabel("--", periods);
        value->setObjectName(QString("lab_period%1").arg(i + 1));
        Figures["Period " + std::to_string(i + 1)] = value;
        pgrid->addWidget(value, i, 1);
        // Any period change rebuilds the meter and so restarts the measurement.
        connect(sp_period[i], qOverload<int>(&QSpinBox::valueChanged), this, [this] { Rebuild(); });
    }
    layout->addWidget(periods);

    graph = new TLevelGraph(*this, this);
    layout->addWidget(graph, 1);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Weighting", this));
    cb_weighting = new QComboBox(this);
    cb_weighting->setObjectName("cb_weighting");
    cb_weighting->addItems({"A", "C", "Z"});
    controls->addWidget(cb_weighting);
    controls->addWidget(new QLabel("Channel", this));
    sp_channel = new QSpinBox(this);
    sp_channel->setObjectName("sp_channel");
    sp_channel->setRange(1, 8);
    controls->addWidget(sp_channel);
    btn_start = new QPushButton("Start", this);
    btn_start->setObjectName("btn_start");
    btn_pause = new QPushButton("Pause", this);
    btn_pause->setObjectName("btn_pause");
    btn_reset = new QPushButton("Reset", this);
    btn_reset->setObjectName("btn_reset");
    controls->addWidget(btn_start);
    controls->addWidget(btn_pause);
    controls->addWidget(btn_reset);
    layout->addLayout(controls);

    auto* logRow = new QHBoxLayout;
    logRow->addWidget(new QLabel("Log every", this));
    sp_interval = new QSpinBox(this);
    sp_interval->setObjectName("sp_interval");
    sp_interval->setRange(1, 3600);
    sp_interval->setValue(1);
    sp_interval->setSuffix(" s");
    logRow->addWidget(sp_interval);
    btn_log = new QPushButton("Log to CSV...", this);
    btn_log->setObjectName("btn_log");
    logRow->addWidget(btn_log);
    lab_log = new QLabel("not logging", this);
    lab_log->setObjectName("lab_log");
    logRow->addWidget(lab_log, 1);
    layout->addLayout(logRow);

    // A weighting or interval change rebuilds the meter. A channel change reloads that channel's
    // calibration, which rebuilds as well.
    connect(cb_weighting, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { Rebuild(); });
    connect(sp_channel, qOverload<int>(&QSpinBox::valueChanged), this, [this] { TakeCalibration(); });
    connect(sp_interval, qOverload<int>(&QSpinBox::valueChanged), this, [this] { Rebuild(); });
    connect(btn_start, &QPushButton::clicked, this, [this] { btn_startClick(); });
    connect(btn_pause, &QPushButton::clicked, this, [this] { btn_pauseClick(); });
    connect(btn_reset, &QPushButton::clicked, this, [this] { btn_resetClick(); });
    connect(btn_log, &QPushButton::clicked, this, [this] { btn_logClick(); });

    timer = new QTimer(this);
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, [this] { Refresh(); });

    resize(480, 560);
    // Samples can arrive from construction onward, but SamplesArrived drops them until the meter
    // is prepared and running.
    Context.Chain.SampleTap->AddListener(this);
    Context.Menu.Bind("SoundLevelMeter1Click", [this] { SoundLevelMeter1Click(); });
}

// The tap belongs to the main window's chain, which goes before the main window's child windows
// do, so it never calls into this window once it is gone, and it is gone here.
TfSoundLevel::~TfSoundLevel() = default;

void TfSoundLevel::SoundLevelMeter1Click()
{
    // The first opening starts measuring; later ones show the measurement as the user left it.
    const bool first = !m_opened;
    m_opened = true;
    // Centres on the main window only on the first opening, and only if the main window is
    // visible. Later openings keep the position the user left.
    if (first && m_ctx.MainWindow && m_ctx.MainWindow->isVisible())
        move(m_ctx.MainWindow->frameGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    // The timer is started on each opening; starting a running QTimer restarts it.
    timer->start();
    // Reloads the selected channel's calibration and unit label whenever the window is opened.
    TakeCalibration();
    if (first)
        btn_startClick();
}

void TfSoundLevel::btn_startClick()
{
    // Running only gates SamplesArrived. While paused, the meter keeps its values and the timer
    // keeps refreshing.
    m_running = true;
    btn_start->setEnabled(false);
    btn_pause->setEnabled(true);
}

void TfSoundLevel::btn_pauseClick()
{
    m_running = false;
    btn_start->setEnabled(true);
    btn_pause->setEnabled(false);
}

void TfSoundLevel::btn_resetClick()
{
    // Ends any log first, so its finished intervals are written before the meter is cleared.
    // Refresh then shows the emptied figures at once.
    StopLog();
    m_meter.Reset();
    Refresh();
}

void TfSoundLevel::btn_logClick()
{
    // The same button both starts and stops the log.
    if (m_log->IsOpen()) {
        StopLog();
        return;
    }
    const QString name = TDialogService::Current().SaveFileName(this, "Log the sound level", QString(), "CSV files (*.csv)", "csv");
    if (name.isEmpty())
        return;
    // The log starts with a fresh measurement, so its intervals line up with its start time.
    Rebuild();
    // The log header records the device, rate, channel and calibration in effect at the start.
    TLevelLogWriter::THeader header;
    header.Device = m_device;
    header.SampleRate = m_rate;
    header.Channel = sp_channel->value();
    header.Calibration = m_calibration ? m_calibration->Describe() : "dBFS (uncalibrated)";
    header.Start = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
    header.IntervalSeconds = sp_interval->value();
    // Receives the weighting combo's index, in the order A, C, Z.
    header.TimeWeighted = cb_weighting->currentIndex();
    // On failure the log stays closed, and the label and button keep their not-logging texts.
    if (!m_log->Open(name.toStdString(), header)) {
        ShowUserMessage(this, QString::fromStdString(m_log->Error()), TMessageKind::Error);
        return;
    }
    lab_log->setText("logging to " + name);
    btn_log->setText("Stop log");
}

void TfSoundLevel::StopLog()
{
    // Writes the finished intervals before closing. If the log is no longer open after WriteLog,
    // nothing is left to close.
    if (!m_log->IsOpen())
        return;
    WriteLog();
    if (!m_log->IsOpen())
        return;
    // A failed close is reported, but the label and button are reset either way.
    if (!m_log->Close())
        ShowUserMessage(this, QString::fromStdString(m_log->Error()), TMessageKind::Error);
    lab_log->setText("not logging");
    btn_log->setText("Log to CSV...");
}

void TfSoundLevel::SamplesStarted(int SampleRate, int Channels)
{
    // Only a new sample rate, or the first start, rebuilds the meter. Stopping and restarting at
    // the same rate therefore continues the measurement, and a changed channel count alone does
    // not rebuild.
    const bool changed = SampleRate != m_rate;
    m_rate = SampleRate;
    m_channels = Channels;
    if (changed || !m_prepared)
        Rebuild();
}

void TfSoundLevel::SamplesArrived(const float* Frames, int FrameCount)
{
    // Converts the 1-based spin value to a 0-based channel. A channel at or beyond the input's
    // count gets no samples.
    const int channel = sp_channel->value() - 1;
    if (!m_running || !m_prepared || channel >= m_channels)
        return;
    // The pointer is offset to the chosen channel within the interleaved frames, and the channel
    // count is passed along with it.
    m_meter.Process(Frames + channel, FrameCount, m_channels);
}

void TfSoundLevel::WriteLog()
{
    // Pops every finished interval even when no log is open, so intervals measured while not
    // logging are dropped rather than kept. The calibration is passed only when it is calibrated;
    // otherwise the writer gets null.
    for (TLevelInterval r; m_meter.PopInterval(r);)
        if (m_log->IsOpen() && !m_log->Write(r, m_calibration && m_calibration->Calibrated ? &*m_calibration : nullptr)) {
            ShowUserMessage(this, QString::fromStdString(m_log->Error()), TMessageKind::Error);
            lab_log->setText("not logging");
            btn_log->setText("Log to CSV...");
        }
}

// Nothing changes when samples stop; the meter keeps its values.
void TfSoundLevel::SamplesStopped() {}

void TfSoundLevel::TakeCalibration()
{
    // Records the device and revision that Refresh compares against to detect a changed
    // calibration.
    m_device = m_store.InputDevice();
    m_revision = m_store.Revision();
    std::string problem;
    // A problem reported by the store is shown, but whatever the store returned, possibly no
    // calibration, is still used. With no calibration the unit label reads dBFS (uncalibrated).
    m_calibration = m_store.Load(m_device, sp_channel->value(), &problem);
    if (!problem.empty())
        ShowUserMessage(this, QString::fromStdString(problem), TMessageKind::Error);
    lab_unit->setText(QString::fromStdString(m_calibration ? m_calibration->Describe() : "dBFS (uncalibrated)"));
    // Ends in Rebuild, so taking a calibration always starts a new measurement once the rate is
    // known.
    Rebuild();
}

void TfSoundLevel::Rebuild()
{
    // Does nothing until SamplesStarted has supplied a rate. Settings changed before samples flow
    // take effect when SamplesStarted rebuilds.
    if (m_rate <= 0)
        return;
    StopLog();
    TSoundLevelMeter::TSetup setup;
    setup.SampleRate = m_rate;
    setup.TimeWeighted = TWeighting(cb_weighting->currentIndex());
    setup.IntervalSeconds = sp_interval->value();
    setup.HistorySeconds = GraphSeconds;
    // Only non-zero periods are passed, in seconds, so the meter's period index counts enabled
    // periods only. Refresh skips off periods the same way to keep the indices aligned. Example:
    // periods 1, 0, 60, 0 give 60 s at index 0 and 3600 s at index 1.
    for (QSpinBox* s : sp_period)
        if (s->value() > 0)
            setup.Periods.push_back(s->value() * 60.0);
    // The correction is sampled at the frequencies of the calibration's response points.
    if (m_calibration && m_calibration->Response)
        for (const TResponsePoint& p : m_calibration->Response->Points()) {
            setup.CorrectionFrequencies.push_back(p.Frequency);
            setup.CorrectionDb.push_back(m_calibration->CorrectionDb(p.Frequency));
        }
    m_meter.Prepare(setup);
    m_prepared = true;
    // The captions follow the weighting: with C, LFmax reads LCFmax and the main caption reads
    // LCF. The Figures keys stay unchanged.
    const QString w = cb_weighting->currentText();
    findChild<QLabel*>("lab_nowCaption")->setText("L" + w + "F");
    for (const char* name : {"Fmax", "Fmin", "Smax", "Smin"})
        findChild<QLabel*>(QString("cap_L") + name)->setText("L" + w + name);
}

double TfSoundLevel::Level(double Dbfs) const
{
    // Converts only when a calibration exists and is marked calibrated; otherwise the dBFS value
    // passes through unchanged.
    return m_calibration && m_calibration->Calibrated ? m_calibration->Level(Dbfs) : Dbfs;
}

double TfSoundLevel::PeakLevel(double Dbfs) const
{
    return m_calibration && m_calibration->Calibrated ? m_calibration->Peak(Dbfs) : Dbfs;
}

void TfSoundLevel::Refresh()
{
    // Writes the intervals before picking up a changed calibration. TakeCalibration rebuilds,
    // which would otherwise lose the intervals the meter has finished.
    WriteLog();
    if (m_store.Revision() != m_revision || m_store.InputDevice() != m_device)
        TakeCalibration();
    lab_now->setText(Figure(Level(m_meter.Level(twFast))));
    // The Leq figures always show the A, C and Z weightings, whatever weighting the combo selects.
    Figures["LAeq"]->setText(Figure(Level(m_meter.Leq(wtA))));
    Figures["LCeq"]->setText(Figure(Level(m_meter.Leq(wtC))));
    Figures["LZeq"]->setText(Figure(Level(m_meter.Leq(wtZ))));
    Figures["LFmax"]->setText(Figure(Level(m_meter.Max(twFast))));
    Figures["LFmin"]->setText(Figure(Level(m_meter.Min(twFast))));
    Figures["LSmax"]->setText(Figure(Level(m_meter.Max(twSlow))));
    Figures["LSmin"]->setText(Figure(Level(m_meter.Min(twSlow))));
    Figures["LCpeak"]->setText(Figure(PeakLevel(m_meter.Peak(wtC))));
    Figures["LZpeak"]->setText(Figure(PeakLevel(m_meter.Peak(wtZ))));
    // Counts only enabled periods, matching the order Rebuild passed them to the meter.
    int index = 0;
    for (int i = 0; i < TSoundLevelMeter::MaxPeriods; ++i) {
        QLabel* l = Figures["Period " + std::to_string(i + 1)];
        if (sp_period[i]->value() == 0) {
            l->setText("off");
            continue;
        }
        l->setText(Figure(Level(m_meter.PeriodLeq(index, wtA))) + " / " + Figure(Level(m_meter.PeriodLeq(index, wtC))) + " / " +
                   Figure(Level(m_meter.PeriodLeq(index, wtZ))));
        ++index;
    }
    // Truncated to whole seconds and shown as h:mm:ss, with hours not wrapped. Example: 3725 s
    // reads 1:02:05, with " paused" appended while paused.
    const long long s = static_cast<long long>(m_meter.Seconds());
    lab_time->setText(QString("%1:%2:%3%4").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0')).arg(m_running ? "" : " paused"));
    graph->update();
}
