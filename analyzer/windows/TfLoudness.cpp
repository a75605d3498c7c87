/*
 * Loudness window that listens to the chain's sample tap. While running, it feeds the frames to a
 * TLoudnessMeter and, after every 0.1 s of frames, stores the short-term figure in a ring buffer
 * that the graph draws. Listening begins at the first show and goes on while the window is hidden,
 * so a measurement keeps running. A 100 ms timer, active only while the window is visible,
 * rewrites the figures and repaints the graph. The target comes from a preset list or a spin box;
 * each one updates the other with its signals blocked, so neither change loops back.
 */
#include "analyzer/windows/TfLoudness.h"

#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

struct TTargetChoice {
    const char* Caption;
    double Lufs;
};
// The order here is the order of the list; the "Typed" item follows at index std::size(Targets),
// which is 4.
const TTargetChoice Targets[] = {
    {"\u221223 LUFS (EBU R128)", -23.0},
    {"\u221224 LUFS (ATSC A/85)", -24.0},
    {"\u221216 LUFS (streaming)", -16.0},
    {"\u221214 LUFS (streaming)", -14.0},
};
const char* const TypedCaption = "Typed";

QString Figure(double Value, int Decimals = 1)
{
    // The number format comes from the meter's own Text, so the window shows what the meter
    // formats.
    return QString::fromStdString(TLoudnessMeter::Text(Value, Decimals));
}

QLabel* BigFigure(QWidget* Parent, const char* Name)
{
    auto* l = new QLabel(Parent);
    l->setObjectName(Name);
    // A style of its own: the program's style sheet sets every label's font, over setFont.
    l->setStyleSheet("font-size: 18pt; font-weight: bold;");
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(110);
    return l;
}

} // namespace

// The short-term loudness of the last minutes, newest at the right, with the target line.
class TLoudnessGraph : public QWidget {
public:
    explicit TLoudnessGraph(TfLoudness& Window) : QWidget(&Window), m_window(Window)
    {
        setObjectName("graph");
        setMinimumSize(560, 180);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        static constexpr double Top = 0.0, Bottom = -60.0;
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const QRectF plot = QRectF(rect()).adjusted(40, 8, -8, -20);
        // Maps LUFS to a pixel row: 0 at the top of the plot, -60 at the bottom, with values
        // outside clamped. For example, -30 lands halfway down.
        auto y = [&](double Lufs) { return plot.top() + (Top - std::clamp(Lufs, Bottom, Top)) / (Top - Bottom) * plot.height(); };
        p.setPen(QColor(70, 70, 70));
        p.setFont(font());
        for (int db = 0; db >= -60; db -= 10) {
            p.setPen(QColor(70, 70, 70));
            p.drawLine(QPointF(plot.left(), y(db)), QPointF(plot.right(), y(db)));
            p.setPen(QColor(170, 170, 170));
            p.drawText(QRectF(0, y(db) - 8, 36, 16), Qt::AlignRight | Qt::AlignVCenter, Figure(db, 0));
        }
        const int steps = TfLoudness::HistorySteps;
        // Ten history steps per second make 600 per minute, so this is the span of the history in
        // minutes.
        const double minutes = steps / 600.0;
        for (int m = 0; m <= int(minutes); ++m) {
            // The gridline for minute m sits m/minutes of the plot width to the left of the right
            // edge.
            const double x = plot.right() - m / minutes * plot.width();
            p.setPen(QColor(70, 70, 70));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
            p.setPen(QColor(170, 170, 170));
            // "now" ends at the plot's right edge instead of running off it.
            const QRectF box = m == 0 ? QRectF(x - 60, plot.bottom() + 2, 60, 16) : QRectF(x - 30, plot.bottom() + 2, 60, 16);
            p.drawText(box, m == 0 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter,
                       m == 0 ? QString("now") : QString::fromUtf8("\u2212%1 min").arg(m));
        }
        p.setPen(QPen(QColor(255, 80, 80), 1.5, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y(m_window.m_target)), QPointF(plot.right(), y(m_window.m_target)));

        // Gaps where there was no figure (silence, the first 3 s).
        p.setPen(QPen(QColor(0, 230, 0), 1.5));
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        bool drawing = false;
        for (int i = 0; i < m_window.m_historyCount; ++i) {
            const int back = m_window.m_historyCount - 1 - i;
            // The head is the next slot to write, so the newest figure is at head-1, and back
            // counts steps before it. With 10 steps, head 3 and count 5, i=0 reads slot 8 and i=4
            // reads slot 2.
            const int index = (m_window.m_historyHead - 1 - back + steps) % steps;
            const float v = m_window.m_history[size_t(index)];
            // Older figures are placed further left, by back/steps of the plot width.
            const double x = plot.right() - double(back) / steps * plot.width();
            // A non-finite figure, such as the -infinity that fills unwritten slots, ends the
            // line; the next finite figure starts a new piece with moveTo.
            if (!std::isfinite(v)) {
                drawing = false;
                continue;
            }
            if (drawing)
                path.lineTo(x, y(v));
            else
                path.moveTo(x, y(v));
            drawing = true;
        }
        p.drawPath(path);
        p.setPen(QColor(200, 200, 200));
        p.drawText(plot.adjusted(6, 2, -6, -2), Qt::AlignLeft | Qt::AlignTop, "Short-term loudness (LUFS)");
    }

private:
    TfLoudness& m_window;
};

TfLoudness::TfLoudness(TAnalyzerContext& Context, QWidget* Parent) : QDialog(Parent), m_ctx(Context)
{
    setObjectName("fLoudness");
    setWindowTitle("Loudness");
    // Every slot starts at -infinity, so slots not yet written draw as a gap.
    m_history.fill(-INFINITY);

    auto* figures = new QGridLayout;
    auto caption = [&](const QString& Text, int Row, int Column) {
        auto* l = new QLabel(Text, this);
        figures->addWidget(l, Row, Column);
    };
    lbl_momentary = BigFigure(this, "lbl_momentary");
    lbl_shortTerm = BigFigure(this, "lbl_shortTerm");
    lbl_integrated = BigFigure(this, "lbl_integrated");
    lbl_range = BigFigure(this, "lbl_range");
    lbl_truePeak = BigFigure(this, "lbl_truePeak");
    lbl_deviation = BigFigure(this, "lbl_deviation");
    caption("Momentary (400 ms)", 0, 0);
    figures->addWidget(lbl_momentary, 1, 0);
    caption("Short-term (3 s)", 0, 1);
    figures->addWidget(lbl_shortTerm, 1, 1);
    caption("Integrated", 0, 2);
    figures->addWidget(lbl_integrated, 1, 2);
    caption("Loudness range", 2, 0);
    figures->addWidget(lbl_range, 3, 0);
    caption("True peak (max)", 2, 1);
    figures->addWidget(lbl_truePeak, 3, 1);
    caption("Deviation from target", 2, 2);
    figures->addWidget(lbl_deviation, 3, 2);

    auto* peaks = new QHBoxLayout;
    peaks->addWidget(new QLabel("True peak per channel:", this));
    // There is one label per possible channel; Refresh hides the ones beyond the meter's channel
    // count.
    for (int c = 0; c < MaxChannels; ++c) {
        lbl_channelPeaks[size_t(c)] = new QLabel(this);
        lbl_channelPeaks[size_t(c)]->setObjectName(QString("lbl_channelPeak%1").arg(c + 1));
        peaks->addWidget(lbl_channelPeaks[size_t(c)]);
    }
    peaks->addStretch();
    lbl_maxima = new QLabel(this);
    lbl_maxima->setObjectName("lbl_maxima");

    graph = new TLoudnessGraph(*this);

    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel("Target:", this));
    cb_target = new QComboBox(this);
    cb_target->setObjectName("cb_target");
    for (const TTargetChoice& t : Targets)
        cb_target->addItem(QString::fromUtf8(t.Caption));
    cb_target->addItem(TypedCaption);
    controls->addWidget(cb_target);
    ed_target = new QDoubleSpinBox(this);
    ed_target->setObjectName("ed_target");
    ed_target->setRange(-70.0, 0.0);
    ed_target->setDecimals(1);
    ed_target->setSingleStep(0.5);
    ed_target->setSuffix(" LUFS");
    // The value is set before the connections below are made, so it triggers no change handler.
    ed_target->setValue(m_target);
    controls->addWidget(ed_target);
    controls->addStretch();
    btn_start = new QPushButton("Start", this);
    btn_start->setObjectName("btn_start");
    btn_pause = new QPushButton("Pause", this);
    btn_pause->setObjectName("btn_pause");
    btn_reset = new QPushButton("Reset", this);
    btn_reset->setObjectName("btn_reset");
    controls->addWidget(btn_start);
    controls->addWidget(btn_pause);
    controls->addWidget(btn_reset);

    lbl_status = new QLabel(this);
    lbl_status->setObjectName("lbl_status");

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(figures);
    layout->addLayout(peaks);
    layout->addWidget(lbl_maxima);
    layout->addWidget(graph, 1);
    layout->addLayout(controls);
    layout->addWidget(lbl_status);
    resize(640, 480);

    connect(btn_start, &QPushButton::clicked, this, [this] { btn_startClick(); });
    connect(btn_pause, &QPushButton::clicked, this, [this] { btn_pauseClick(); });
    connect(btn_reset, &QPushButton::clicked, this, [this] { btn_resetClick(); });
    connect(cb_target, &QComboBox::currentIndexChanged, this, [this] { cb_targetChange(); });
    connect(ed_target, &QDoubleSpinBox::valueChanged, this, [this] { ed_targetChange(); });

    m_refresh = new QTimer(this);
    // Refresh runs ten times a second, but only while the timer is started in showEvent.
    m_refresh->setInterval(100);
    connect(m_refresh, &QTimer::timeout, this, [this] { Refresh(); });

    Context.Menu.Bind("Loudness1Click", [this] { Loudness1Click(); });
    Refresh();
}

TfLoudness::~TfLoudness() = default;

void TfLoudness::Loudness1Click()
{
    show();
    raise();
    activateWindow();
}

void TfLoudness::showEvent(QShowEvent* Event)
{
    // Listening begins with the first opening and then goes on, so that a measurement runs on
    // while the window is closed.
    if (!m_listening) {
        m_listening = true;
        // m_listening makes sure the listener is added only once, however often the window is
        // shown.
        m_ctx.Chain.SampleTap->AddListener(this);
    }
    m_refresh->start();
    Refresh();
    QDialog::showEvent(Event);
}

void TfLoudness::hideEvent(QHideEvent* Event)
{
    // Only the display stops; SamplesArrived keeps measuring while the window is hidden.
    m_refresh->stop();
    QDialog::hideEvent(Event);
}

void TfLoudness::SamplesStarted(int SampleRate, int Channels)
{
    // The same stream again (a restart of the input) goes on with the same measurement.
    if (m_meter.IsStarted() && m_meter.SampleRate() == SampleRate && m_meter.Channels() == Channels)
        return;
    // A problem from an earlier start is cleared before trying again.
    m_problem.clear();
    try {
        m_meter.Start(SampleRate, Channels);
    } catch (const std::exception& e) {
        // After a failure the message shows in the status line, and SamplesArrived drops frames
        // until a later start succeeds.
        m_problem = QString::fromStdString(e.what());
        return;
    }
    // Frames per 0.1 s step, rounded to the nearest frame: 48000 gives 4800, and 44105 gives 4411.
    m_stepFrames = (SampleRate + 5) / 10;
    m_stepFill = 0;
    ClearHistory();
}

void TfLoudness::SamplesArrived(const float* Frames, int FrameCount)
{
    // Counts every frame, including those that arrive while paused or before the meter has
    // started.
    m_heard += FrameCount;
    if (!m_running || !m_meter.IsStarted() || !m_problem.isEmpty())
        return;
    const int channels = m_meter.Channels();
    while (FrameCount > 0) {
        // Blocks are split at step boundaries so each history point follows exactly m_stepFrames
        // frames. For example, with a 4800-frame step, 4000 already filled and 1024 arriving, the
        // pieces are 800 and then 224.
        const int n = std::min(FrameCount, m_stepFrames - m_stepFill);
        m_meter.AddFrames(Frames, n);
        // The frames are interleaved, so the pointer moves on by n times the channel count of
        // floats.
        Frames += size_t(n) * size_t(channels);
        FrameCount -= n;
        m_stepFill += n;
        if (m_stepFill == m_stepFrames) {
            m_stepFill = 0;
            m_history[size_t(m_historyHead)] = float(m_meter.ShortTerm());
            // The head wraps around, and the count stops at HistorySteps, once the oldest slots
            // are being overwritten.
            m_historyHead = (m_historyHead + 1) % HistorySteps;
            m_historyCount = std::min(m_historyCount + 1, HistorySteps);
        }
    }
}

void TfLoudness::SamplesStopped() {}

void TfLoudness::ClearHistory()
{
    m_history.fill(-INFINITY);
    m_historyCount = 0;
    m_historyHead = 0;
}

void TfLoudness::btn_startClick()
{
    m_running = true;
    Refresh();
}

void TfLoudness::btn_pauseClick()
{
    m_running = false;
    Refresh();
}

void TfLoudness::btn_resetClick()
{
    m_meter.Reset();
    // Dropping the partial step means the first new history point comes a full step after the
    // reset.
    m_stepFill = 0;
    ClearHistory();
    Refresh();
}

void TfLoudness::cb_targetChange()
{
    const int i = cb_target->currentIndex();
    // For the "Typed" item the spin box keeps its value, and m_target does not change.
    if (i < 0 || i >= int(std::size(Targets)))
        return; // typed: the field holds it
    // The blocker keeps ed_targetChange from running on setValue, where it would set the list
    // again.
    const QSignalBlocker block(ed_target);
    ed_target->setValue(Targets[i].Lufs);
    m_target = Targets[i].Lufs;
    Refresh();
}

void TfLoudness::ed_targetChange()
{
    m_target = ed_target->value();
    // The default is the "Typed" item. The 0.05 tolerance matches -23.0 to the first preset, while
    // -23.5 stays "Typed".
    int match = int(std::size(Targets));
    for (int i = 0; i < int(std::size(Targets)); ++i)
        if (std::abs(Targets[i].Lufs - m_target) < 0.05)
            match = i;
    // Blocking the list keeps cb_targetChange from running in return.
    const QSignalBlocker block(cb_target);
    cb_target->setCurrentIndex(match);
    Refresh();
}

void TfLoudness::Refresh()
{
    const TLoudnessMeter& m = m_meter;
    lbl_momentary->setText(Figure(m.Momentary()) + " LUFS");
    lbl_shortTerm->setText(Figure(m.ShortTerm()) + " LUFS");
    const double integrated = m.Integrated();
    lbl_integrated->setText(Figure(integrated) + " LUFS");
    lbl_range->setText(Figure(m.Range()) + " LU");
    lbl_truePeak->setText(Figure(m.MaxTruePeak()) + " dBTP");
    // A non-finite integrated figure shows a dash instead of a deviation.
    if (std::isfinite(integrated)) {
        const double d = integrated - m_target;
        // The "+" is added only above 0.05, so a value that rounds to 0.0 carries no sign, and
        // negative values get their minus from Figure. For example, -20.0 against a target of -23
        // shows "+3.0 LU".
        lbl_deviation->setText((d > 0.05 ? "+" : "") + Figure(d) + " LU");
    } else {
        lbl_deviation->setText(QString::fromUtf8("\u2014"));
    }
    static const char* const Names5[] = {"L", "R", "C", "Ls", "Rs"};
    static const char* const Names6[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    for (int c = 0; c < MaxChannels; ++c) {
        QLabel* l = lbl_channelPeaks[size_t(c)];
        if (c >= m.Channels()) {
            l->hide();
            continue;
        }
        // One channel is named "M"; two channels take L and R from Names5; five channels use
        // Names5; any other count uses Names6, which includes LFE.
        const char* name = m.Channels() == 1   ? "M"
                           : m.Channels() == 2 ? Names5[c]
                           : m.Channels() == 5 ? Names5[c]
                                               : Names6[c];
        l->setText(QString("%1 %2 dBTP").arg(name, Figure(m.TruePeak(c))));
        l->show();
    }
    lbl_maxima->setText(QString("Max momentary %1 LUFS   max short-term %2 LUFS   measured %3")
                            .arg(Figure(m.MaxMomentary()), Figure(m.MaxShortTerm()))
                            .arg(QString("%1:%2").arg(int(m.Duration()) / 60).arg(int(m.Duration()) % 60, 2, 10, QChar('0'))));
    QString status;
    // The status line shows a problem first, then waiting for input, then whether the meter is
    // measuring or paused.
    if (!m_problem.isEmpty())
        status = m_problem;
    else if (!m.IsStarted())
        status = "Waiting for the input";
    else
        status = QString("%1 \u2014 %2 Hz, %3").arg(QString(m_running ? "Measuring" : "Paused")).arg(m.SampleRate())
                     .arg(m.Channels() == 1 ? QString("mono") : m.Channels() == 2 ? QString("stereo") : QString("%1 channels").arg(m.Channels()));
    lbl_status->setText(status);
    // Start is enabled only while paused, and Pause only while running.
    btn_start->setEnabled(!m_running);
    btn_pause->setEnabled(m_running);
    graph->update();
}
