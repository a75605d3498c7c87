/*
 * Measures the transfer function between two channels of the live stream: the chain's sample tap
 * feeds SamplesArrived, which passes the chosen reference and measurement channels to m_tf. A 250
 * ms timer calls Refresh, which samples m_tf at the plot's fixed frequencies for magnitude, phase
 * and coherence. Refresh also looks for the delay peak and shows the impulse response around it.
 * ApplyAnalysis sets m_tf up again whenever the FFT, window, averages or channels change, keeping
 * the delay compensation. Stored traces are copies of the current curves drawn as overlays, and
 * DeclareSettings saves them with the controls in the project.
 */
#include "analyzer/windows/TfTransfer.h"

#include "analyzer/app/TSettingsRegistry.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/controls/TMMColorButton.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

// Marks an undefined point in the curves and in the stored text, where it is written as an empty
// field.
constexpr double Nan = std::numeric_limits<double>::quiet_NaN();
// Octave fraction per cb_smoothing index: index 0 ("None") gives 0, and "1/12" at index 5 gives
// 12.
const int Fractions[] = {0, 1, 2, 3, 6, 12, 24, 48};
// FFT length per cb_fft index, in the same order as its items.
const int Lengths[] = {4096, 8192, 16384, 32768, 65536};
// Colours offered to new traces, in order; the first one not in use is taken.
const QColor Palette[TfTransfer::MaxTraces] = {QColor(255, 96, 96), QColor(96, 224, 96), QColor(96, 160, 255),
                                               QColor(255, 160, 64), QColor(224, 96, 255), QColor(64, 224, 224)};
const char* const Section = "Transfer Function";
// After every step of the original project layout.
constexpr int SaveStep = 20;
// Save and load each entry at its own step of the project layout, ordered within the step by the
// sequence number DeclareSettings hands out.
constexpr int LoadStep = 30;

// "#rrggbb;magnitude/phase;..." with empty parts where a curve is undefined.
QString Encode(const TTransferTrace& T)
{
    // The colour comes first, then one "magnitude/phase" field per frequency with two decimals.
    // For example, "#ff6060;-3.20/45.00;/" ends with a point where both are undefined.
    QStringList points{T.Color.name()};
    for (size_t i = 0; i < T.MagnitudeDb.size(); ++i) {
        auto text = [](double v) { return std::isnan(v) ? QString() : QString::number(v, 'f', 2); };
        // A missing phase value is written as undefined, so every point keeps both fields.
        points << text(T.MagnitudeDb[i]) + "/" + text(i < T.PhaseDeg.size() ? T.PhaseDeg[i] : Nan);
    }
    return points.join(';');
}

bool Decode(const QString& Text, TTransferTrace& T)
{
    QStringList points = Text.split(';');
    // Accepts only text with exactly one field per plot frequency after a valid colour, so curves
    // saved for a different frequency grid are refused.
    if (points.size() != int(TTransferPlot::Frequencies().size()) + 1 || !QColor::isValidColorName(points[0]))
        return false;
    T.Color = QColor::fromString(points.takeFirst());
    T.MagnitudeDb.clear();
    T.PhaseDeg.clear();
    for (const QString& p : points) {
        const QStringList parts = p.split('/');
        // A malformed point refuses the whole trace; the caller then drops the partly filled T.
        if (parts.size() != 2)
            return false;
        auto value = [](const QString& s) {
            bool ok = false;
            const double v = s.toDouble(&ok);
            // Text that does not parse as a number, including an empty field, becomes NaN.
            // Encode's undefined points therefore come back undefined.
            return ok ? v : Nan;
        };
        T.MagnitudeDb.push_back(value(parts[0]));
        T.PhaseDeg.push_back(value(parts[1]));
    }
    return true;
}

} // namespace

// The controls start at their defaults before DeclareSettings runs, since each declared setting
// takes the control's current value as its default.
TfTransfer::TfTransfer(TAnalyzerContext& Context) : QWidget(Context.MainWindow, Qt::Window), m_ctx(Context)
{
    setObjectName("fTransfer");
    setWindowTitle("Transfer Function");
    resize(980, 680);

    auto* grid = new QGridLayout;
    auto label = [&](const char* text, int row, int column) { grid->addWidget(new QLabel(text, this), row, column); };
    auto combo = [&](const char* name, const QStringList& items) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        c->addItems(items);
        return c;
    };
    cb_reference = combo("cb_reference", {"Left", "Right"});
    cb_measurement = combo("cb_measurement", {"Left", "Right"});
    // The defaults are Left as reference and Right as measurement, FFT 16384, Hanning window, 16
    // averages, 1/12-octave smoothing and fading below coherence 0.5.
    cb_measurement->setCurrentIndex(1);
    cb_fft = combo("cb_fft", {"4096", "8192", "16384", "32768", "65536"});
    cb_fft->setCurrentIndex(2);
    // The selected index is cast straight to TMMFFTWindow in ApplyAnalysis, so these names follow
    // the enum's order.
    cb_window = combo("cb_window", {"Rectangular", "Hamming", "Hanning", "Blackman", "Gaussian", "Welch", "Parzen"});
    cb_window->setCurrentIndex(fwHanning);
    se_averages = new QSpinBox(this);
    se_averages->setObjectName("se_averages");
    se_averages->setRange(1, 256);
    se_averages->setValue(16);
    cb_smoothing = combo("cb_smoothing", {"None", "1/1", "1/2", "1/3", "1/6", "1/12", "1/24", "1/48"});
    cb_smoothing->setCurrentIndex(5);
    se_fade = new QDoubleSpinBox(this);
    se_fade->setObjectName("se_fade");
    se_fade->setRange(0, 1);
    se_fade->setSingleStep(0.05);
    se_fade->setValue(0.5);
    chk_unwrap = new QCheckBox("Unwrap phase", this);
    chk_unwrap->setObjectName("chk_unwrap");
    btn_reset = new QPushButton("Reset", this);
    btn_reset->setObjectName("btn_reset");

    label("Reference", 0, 0);
    grid->addWidget(cb_reference, 0, 1);
    label("Measurement", 0, 2);
    grid->addWidget(cb_measurement, 0, 3);
    label("FFT length", 0, 4);
    grid->addWidget(cb_fft, 0, 5);
    label("Window", 0, 6);
    grid->addWidget(cb_window, 0, 7);
    label("Averages", 1, 0);
    grid->addWidget(se_averages, 1, 1);
    label("Smoothing (octave)", 1, 2);
    grid->addWidget(cb_smoothing, 1, 3);
    label("Fade below coherence", 1, 4);
    grid->addWidget(se_fade, 1, 5);
    grid->addWidget(chk_unwrap, 1, 6);
    grid->addWidget(btn_reset, 1, 7);

    Plot = new TTransferPlot(this);
    // The plot gets the address of m_traces, so every change to the traces is followed by
    // Plot->update().
    Plot->SetOverlays(&m_traces);
    Impulse = new TImpulsePlot(this);

    lbl_delay = new QLabel("Delay: -", this);
    lbl_delay->setObjectName("lbl_delay");
    btn_compensate = new QPushButton("Compensate delay", this);
    btn_compensate->setObjectName("btn_compensate");
    btn_nocompensation = new QPushButton("No compensation", this);
    btn_nocompensation->setObjectName("btn_nocompensation");
    lbl_compensation = new QLabel(this);
    lbl_compensation->setObjectName("lbl_compensation");
    lbl_delay->setWordWrap(true);
    lbl_compensation->setWordWrap(true);

    ed_tracename = new QLineEdit(this);
    ed_tracename->setObjectName("ed_tracename");
    ed_tracename->setPlaceholderText("Trace name");
    btn_store = new QPushButton("Store trace", this);
    btn_store->setObjectName("btn_store");
    lb_traces = new QListWidget(this);
    lb_traces->setObjectName("lb_traces");
    btn_tracecolor = new TMMColorButton(this, "btn_tracecolor", Palette[0]);
    btn_deletetrace = new QPushButton("Delete trace", this);
    btn_deletetrace->setObjectName("btn_deletetrace");

    auto* side = new QVBoxLayout;
    side->addWidget(lbl_delay);
    side->addWidget(btn_compensate);
    side->addWidget(btn_nocompensation);
    side->addWidget(lbl_compensation);
    side->addWidget(Impulse);
    side->addSpacing(8);
    side->addWidget(new QLabel("Stored traces", this));
    side->addWidget(ed_tracename);
    side->addWidget(btn_store);
    side->addWidget(lb_traces, 1);
    auto* traceRow = new QHBoxLayout;
    traceRow->addWidget(btn_tracecolor);
    traceRow->addWidget(btn_deletetrace);
    side->addLayout(traceRow);

    auto* body = new QHBoxLayout;
    body->addWidget(Plot, 1);
    auto* sideBox = new QWidget(this);
    sideBox->setLayout(side);
    sideBox->setFixedWidth(250);
    body->addWidget(sideBox);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(body, 1);

    // Controls that change the measurement itself set up m_tf again.
    for (QComboBox* c : {cb_reference, cb_measurement, cb_fft, cb_window})
        connect(c, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { ApplyAnalysis(); });
    connect(se_averages, qOverload<int>(&QSpinBox::valueChanged), this, [this] { ApplyAnalysis(); });
    // Display-only controls set m_shownFrames to -1 so Refresh redraws even when no new frames
    // have been averaged.
    connect(cb_smoothing, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] {
        m_shownFrames = -1;
        Refresh();
    });
    connect(se_fade, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this] {
        m_shownFrames = -1;
        Refresh();
    });
    connect(chk_unwrap, &QCheckBox::toggled, this, [this] {
        m_shownFrames = -1;
        Refresh();
    });
    // Reset discards the averages but keeps the delay compensation.
    connect(btn_reset, &QPushButton::clicked, this, [this] {
        m_tf.Reset();
        m_shownFrames = -1;
        Refresh();
    });
    connect(btn_compensate, &QPushButton::clicked, this, [this] { btn_compensateClick(); });
    connect(btn_nocompensation, &QPushButton::clicked, this, [this] { btn_nocompensationClick(); });
    connect(btn_store, &QPushButton::clicked, this, [this] { btn_storeClick(); });
    connect(btn_deletetrace, &QPushButton::clicked, this, [this] { btn_deletetraceClick(); });
    connect(lb_traces, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < int(m_traces.size()))
            btn_tracecolor->SetColor(m_traces[size_t(row)].Color);
    });
    // Renaming in the list updates the trace name with its whitespace simplified. TracesChanged
    // blocks the list's signals while it refills, so this runs only for the user's own edits.
    connect(lb_traces, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = lb_traces->row(item);
        if (row >= 0 && row < int(m_traces.size()) && item->text() != m_traces[size_t(row)].Name) {
            m_traces[size_t(row)].Name = item->text().simplified();
            Plot->update();
        }
    });
    // The colour button recolours the selected trace; with no selection the change applies to
    // nothing.
    btn_tracecolor->OnChange = [this](TMMColorButton* b) {
        const int row = lb_traces->currentRow();
        if (row >= 0 && row < int(m_traces.size())) {
            m_traces[size_t(row)].Color = b->Color();
            TracesChanged();
        }
    };

    // Refresh runs on this timer only while the window is shown.
    m_timer = new QTimer(this);
    m_timer->setInterval(250);
    connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });

    m_ctx.Menu.Bind("TransferFunction1Click", [this] { TransferFunction1Click(); });
    // The first set-up uses 48000 Hz until a stream reports its rate.
    ApplyAnalysis();
    TracesChanged();
    DeclareSettings();
}

TfTransfer::~TfTransfer()
{
    // The window is still registered with the tap if it is destroyed while shown.
    if (m_listening)
        m_ctx.Chain.SampleTap->RemoveListener(this);
}

void TfTransfer::TransferFunction1Click()
{
    show();
    raise();
    activateWindow();
}

void TfTransfer::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // m_listening keeps a repeated show from adding the window to the tap twice.
    if (!m_listening) {
        m_listening = true;
        m_ctx.Chain.SampleTap->AddListener(this);
    }
    m_timer->start();
}

void TfTransfer::hideEvent(QHideEvent* e)
{
    // Nothing is measured while the window is closed.
    if (m_listening) {
        m_listening = false;
        m_ctx.Chain.SampleTap->RemoveListener(this);
    }
    m_timer->stop();
    QWidget::hideEvent(e);
}

void TfTransfer::SamplesStarted(int SampleRate, int Channels)
{
    // A change of rate needs a new set-up. The same rate only clears the averages, since they
    // describe the previous stream.
    m_channels = Channels;
    if (SampleRate != m_rate) {
        m_rate = SampleRate;
        ApplyAnalysis();
    } else {
        // A new stream: what was averaged belongs to the old one.
        m_tf.Reset();
    }
}

void TfTransfer::SamplesArrived(const float* Frames, int FrameCount)
{
    // No samples are used before a stream has reported its channel count.
    if (m_channels <= 0)
        return;
    // Channel choices beyond the stream are clamped to its last channel, so on a mono stream both
    // reference and measurement read channel 0.
    m_tf.Process(Frames, FrameCount, m_channels, std::min(cb_reference->currentIndex(), m_channels - 1),
                 std::min(cb_measurement->currentIndex(), m_channels - 1));
}

void TfTransfer::ApplyAnalysis()
{
    // The compensation is read before Setup and restored after it, so changing the FFT or the rate
    // keeps the chosen delay.
    const int delay = m_tf.Delay();
    // An index of -1, with no item selected, is treated as the first item.
    m_tf.Setup(Lengths[std::max(0, cb_fft->currentIndex())], TMMFFTWindow(std::max(0, cb_window->currentIndex())),
               se_averages->value(), m_rate > 0 ? m_rate : 48000);
    m_tf.SetDelay(delay);
    // The old peak is forgotten, so "Compensate delay" does nothing until a new one is found.
    m_found = {false, 0, 0, false};
    m_shownFrames = -1;
    Refresh();
}

int TfTransfer::SmoothingFraction() const
{
    // The index is clamped into the table, so an out-of-range selection still yields a fraction.
    return Fractions[std::clamp(cb_smoothing->currentIndex(), 0, int(std::size(Fractions)) - 1)];
}

void TfTransfer::Refresh()
{
    // The compensation line is updated on every tick, before the check for new frames.
    const int compensation = m_tf.Delay();
    lbl_compensation->setText(QString("Compensation: %1 ms (%2 samples)")
                                  .arg(compensation * 1000.0 / m_tf.SampleRate(), 0, 'f', 2)
                                  .arg(compensation));
    // The curves and the delay are recomputed only when the averaged frame count has changed, or
    // when m_shownFrames is -1.
    if (m_tf.FramesAveraged() == m_shownFrames)
        return;
    m_shownFrames = m_tf.FramesAveraged();
    const auto& f = TTransferPlot::Frequencies();
    m_magnitude.assign(f.size(), Nan);
    m_phase.assign(f.size(), Nan);
    m_coherence.assign(f.size(), Nan);
    const double nyquist = m_tf.SampleRate() / 2;
    const int fraction = SmoothingFraction();
    for (size_t i = 0; i < f.size(); ++i) {
        // Frequencies at or above Nyquist stay NaN, so at a low sample rate the curves end early.
        if (f[i] >= nyquist)
            break;
        // Each plot frequency uses its nearest bin: 1000 Hz at 48000/16384, about 2.93 Hz per bin,
        // gives bin 341.
        const TMMTransferFunction::TPoint p = m_tf.AtBin(int(std::lround(f[i] / m_tf.BinHz())), fraction);
        m_magnitude[i] = p.MagnitudeDb;
        m_phase[i] = p.PhaseDeg;
        // Coherence stays undefined until at least one frame has been averaged.
        m_coherence[i] = m_tf.FramesAveraged() > 0 ? p.Coherence : Nan;
    }
    if (chk_unwrap->isChecked())
        TMMTransferFunction::UnwrapPhase(m_phase.data(), int(m_phase.size()));
    Plot->SetLive(m_magnitude, m_phase, m_coherence, se_fade->value(), chk_unwrap->isChecked());

    // The delay search runs on each new set of frames, and its result is what btn_compensateClick
    // uses.
    m_found = m_tf.FindDelay();
    if (!m_found.Found) {
        // The message tells apart no data yet, a silent reference, and a reference the measurement
        // does not follow.
        lbl_delay->setText(m_tf.FramesAveraged() == 0 ? "Delay: waiting for signal"
                           : m_tf.ReferenceSilent()   ? "Delay: no reference signal"
                                                      : "Delay: no clear peak; the measurement does not follow the reference");
        Impulse->SetResponse({}, 0, 0, m_tf.SampleRate());
        return;
    }
    lbl_delay->setText(QString("Delay: %1 ms (%2 samples), %3")
                           .arg(m_found.Ms, 0, 'f', 2)
                           .arg(m_found.Samples)
                           .arg(m_found.Inverted ? "inverted" : "normal"));
    // 2 ms before the peak to 8 ms after it, at the lags of the response measured now.
    const float* ir = m_tf.ImpulseResponse();
    const int n = m_tf.FFTLength();
    // The response already includes the compensation, so the peak sits at the found lag minus the
    // compensation.
    const int peak = m_found.Samples - compensation;
    // At 48000 Hz this is 96 samples before the peak and 384 after it, 480 in all.
    const int before = int(m_tf.SampleRate() * 0.002), after = int(m_tf.SampleRate() * 0.008);
    m_impulse.resize(size_t(before + after));
    for (int i = 0; i < before + after; ++i)
        m_impulse[size_t(i)] = ir[((peak - before + i) % n + n) % n];
    // The plot's time axis starts at the found lag minus the samples before it, with the peak
    // marked at the found lag.
    Impulse->SetResponse(m_impulse, m_found.Samples - before, m_found.Samples, m_tf.SampleRate());
}

void TfTransfer::btn_compensateClick()
{
    if (!m_found.Found)
        return;
    // Sets the compensation to the delay found, measured from zero compensation.
    m_tf.SetDelay(m_found.Samples);
    m_shownFrames = -1;
    Refresh();
}

void TfTransfer::btn_nocompensationClick()
{
    m_tf.SetDelay(0);
    m_shownFrames = -1;
    Refresh();
}

void TfTransfer::btn_storeClick()
{
    // Storing is refused when all trace slots are used or no curve has been computed yet.
    if (int(m_traces.size()) >= MaxTraces || m_magnitude.empty())
        return;
    TTransferTrace t;
    t.Name = ed_tracename->text().simplified();
    if (t.Name.isEmpty())
        t.Name = QString("Trace %1").arg(m_traces.size() + 1);
    // The first colour of the palette that no stored trace has.
    t.Color = Palette[0];
    for (const QColor& c : Palette)
        if (std::none_of(m_traces.begin(), m_traces.end(), [&](const TTransferTrace& s) { return s.Color == c; })) {
            t.Color = c;
            break;
        }
    t.MagnitudeDb = m_magnitude;
    t.PhaseDeg = m_phase;
    // An unwrapped phase is folded into -180..180 degrees, for example 400 to 40 and -300 to 60,
    // while undefined points stay NaN.
    if (chk_unwrap->isChecked()) // overlays are kept wrapped, as the phase axis starts
        for (double& p : t.PhaseDeg)
            if (!std::isnan(p))
                p = std::remainder(p, 360.0);
    m_traces.push_back(std::move(t));
    ed_tracename->clear();
    TracesChanged();
    // The new trace is selected, so the colour button shows its colour.
    lb_traces->setCurrentRow(int(m_traces.size()) - 1);
}

void TfTransfer::btn_deletetraceClick()
{
    const int row = lb_traces->currentRow();
    if (row < 0 || row >= int(m_traces.size()))
        return;
    // Deleting leaves the selection on the same row, clamped by TracesChanged, so the next trace
    // moves into it.
    m_traces.erase(m_traces.begin() + row);
    TracesChanged();
}

void TfTransfer::TracesChanged()
{
    // Signals are blocked while the list is rebuilt, so clearing and refilling it does not set the
    // colour button or rename traces.
    const QSignalBlocker block(lb_traces);
    const int row = lb_traces->currentRow();
    lb_traces->clear();
    for (const TTransferTrace& t : m_traces) {
        auto* item = new QListWidgetItem(t.Name, lb_traces);
        item->setForeground(t.Color);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // The previous row is kept where it still exists; after deleting the last trace the row
    // becomes the new last one, and with an empty list it is -1.
    lb_traces->setCurrentRow(std::min(row, int(m_traces.size()) - 1));
    // Storing is offered only while a slot is free, and deleting only while a trace exists.
    btn_store->setEnabled(int(m_traces.size()) < MaxTraces);
    btn_deletetrace->setEnabled(!m_traces.empty());
    Plot->update();
}

void TfTransfer::DeclareSettings()
{
    TSettingsRegistry& s = m_ctx.Settings;
    int seq = 0;
    // Each setting gets the next sequence number in both the save and the load step, so values are
    // loaded in the order they were declared.
    auto value = [&](const char* key, int def, std::function<int()> get, std::function<void(int)> set) {
        ++seq;
        s.AddProjectValue({{SaveStep, seq}, {LoadStep, seq}, Section, key, def, std::move(get), std::move(set)});
    };
    auto comboValue = [&](const char* key, QComboBox* c) {
        const int def = c->currentIndex();
        // A loaded combo index is clamped to the items present, so a bad saved value still selects
        // an item.
        value(key, def, [c] { return c->currentIndex(); },
              [c](int v) { c->setCurrentIndex(std::clamp(v, 0, c->count() - 1)); });
    };
    comboValue("Reference", cb_reference);
    comboValue("Measurement", cb_measurement);
    comboValue("FFTLength", cb_fft);
    comboValue("Window", cb_window);
    comboValue("Smoothing", cb_smoothing);
    value("Averages", se_averages->value(), [this] { return se_averages->value(); },
          [this](int v) { se_averages->setValue(v); });
    // The fade is kept as a whole percentage, so 0.5 is saved as 50.
    value("CoherenceFade", 50, [this] { return int(std::lround(se_fade->value() * 100)); },
          [this](int v) { se_fade->setValue(std::clamp(v, 0, 100) / 100.0); });
    value("Unwrap", 0, [this] { return chk_unwrap->isChecked() ? 1 : 0; }, [this](int v) { chk_unwrap->setChecked(v != 0); });
    // Loading a delay also sets m_shownFrames to -1, so the next Refresh recomputes with it.
    value("Delay", 0, [this] { return m_tf.Delay(); }, [this](int v) {
        m_tf.SetDelay(v);
        m_shownFrames = -1;
    });
    // Each stored trace: its name, and its colour and curve; an empty name is no trace.
    for (int i = 0; i < MaxTraces; ++i) {
        const QString n = QString::number(i + 1);
        // Slots beyond the stored traces give no trace, and their name and data are saved as empty
        // text.
        auto stored = [this, i]() -> const TTransferTrace* { return i < int(m_traces.size()) ? &m_traces[size_t(i)] : nullptr; };
        ++seq;
        // Loaded names and data go into m_loading first, because a trace can be rebuilt only once
        // both of its parts have been read.
        s.AddProjectText({{SaveStep, seq}, {LoadStep, seq}, Section, "Trace" + n + "Name", "",
                          [stored] { return stored() ? stored()->Name : QString(); },
                          [this, i](const QString& v) { m_loading[i].name = v.simplified(); }});
        ++seq;
        s.AddProjectText({{SaveStep, seq}, {LoadStep, seq}, Section, "Trace" + n + "Data", "",
                          [stored] { return stored() ? Encode(*stored()) : QString(); },
                          [this, i](const QString& v) { m_loading[i].data = v; }});
    }
    // Runs after every trace entry of the load step and rebuilds the list. A slot with an empty
    // name or data that does not decode is skipped, so the remaining traces close up in order.
    s.AddLoadAction({{LoadStep, ++seq}, [this] {
                         m_traces.clear();
                         for (const TStored& st : m_loading) {
                             TTransferTrace t;
                             t.Name = st.name;
                             if (!t.Name.isEmpty() && Decode(st.data, t))
                                 m_traces.push_back(std::move(t));
                         }
                         TracesChanged();
                     }});
}
