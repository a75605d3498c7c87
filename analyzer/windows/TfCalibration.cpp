/*
 * Runs the calibration window for one input device and channel at a time. The constructor builds
 * the controls, registers the window with the chain's sample tap and binds the menu entry;
 * SamplesStarted records the input's rate and channel count, which Calibrate needs before it can
 * start. Calibrate has SamplesArrived collect MeasureSeconds of one channel, then Finish, run
 * later from the event loop, turns the measured dBFS into an offset and saves it. The mic file,
 * sensitivity and clear buttons edit the same stored record, and each ends by showing what is
 * stored.
 */
#include "analyzer/windows/TfCalibration.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/main/TAnalyzerContext.h"
#include "analyzer/main/TMenuTable.h"
#include "analyzer/windows/TCalibrationStore.h"

#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

namespace {
const char* const Caption = "Calibration";
} // namespace

TfCalibration::TfCalibration(TAnalyzerContext& Context, TCalibrationStore& Calibrations, QWidget* Parent)
    : QWidget(Parent, Qt::Window), m_ctx(Context), m_store(Calibrations)
{
    setObjectName("fCalibration");
    setWindowTitle(Caption);
    QFont f("Arial");
    f.setPixelSize(12);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    lab_device = new QLabel(this);
    lab_device->setObjectName("lab_device");
    layout->addWidget(lab_device);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Channel", this), 0, 0);
    sp_channel = new QSpinBox(this);
    sp_channel->setObjectName("sp_channel");
    // Channels are 1-based in the window and in the store; only the index into the sample frames
    // is 0-based.
    sp_channel->setRange(1, 8);
    grid->addWidget(sp_channel, 0, 1);
    grid->addWidget(new QLabel("Calibrator level (dB SPL)", this), 1, 0);
    cb_level = new QComboBox(this);
    cb_level->setObjectName("cb_level");
    // Editable so any calibrator level can be typed; the listed values are presets.
    cb_level->setEditable(true);
    cb_level->addItems({"94.0", "104.0", "114.0"});
    grid->addWidget(cb_level, 1, 1);
    btn_calibrate = new QPushButton("Calibrate", this);
    btn_calibrate->setObjectName("btn_calibrate");
    grid->addWidget(btn_calibrate, 1, 2);
    layout->addLayout(grid);
    layout->addWidget(new QLabel("Play a 1 kHz calibrator into the channel, then press Calibrate: the level is measured for 3 s.", this));

    auto* mic = new QHBoxLayout;
    btn_mic = new QPushButton("Load mic file...", this);
    btn_mic->setObjectName("btn_mic");
    btn_sensitivity = new QPushButton("Use the mic file's sensitivity", this);
    btn_sensitivity->setObjectName("btn_sensitivity");
    btn_clear = new QPushButton("Clear", this);
    btn_clear->setObjectName("btn_clear");
    mic->addWidget(btn_mic);
    mic->addWidget(btn_sensitivity);
    mic->addWidget(btn_clear);
    layout->addLayout(mic);

    lab_status = new QLabel(this);
    lab_status->setObjectName("lab_status");
    lab_status->setWordWrap(true);
    layout->addWidget(lab_status);
    lab_stored = new QLabel(this);
    lab_stored->setObjectName("lab_stored");
    lab_stored->setWordWrap(true);
    layout->addWidget(lab_stored);
    layout->addStretch();

    connect(btn_calibrate, &QPushButton::clicked, this, [this] { btn_calibrateClick(); });
    connect(btn_mic, &QPushButton::clicked, this, [this] { btn_micClick(); });
    connect(btn_sensitivity, &QPushButton::clicked, this, [this] { btn_sensitivityClick(); });
    connect(btn_clear, &QPushButton::clicked, this, [this] { btn_clearClick(); });
    // Changing the channel shows that channel's stored calibration at once.
    connect(sp_channel, qOverload<int>(&QSpinBox::valueChanged), this, [this] { ShowStored(); });

    resize(520, 260);
    // From here on the tap calls SamplesStarted, SamplesArrived and SamplesStopped on this window.
    Context.Chain.SampleTap->AddListener(this);
    Context.Menu.Bind("Calibration1Click", [this] { Calibration1Click(); });
}

// The tap belongs to the main window's chain, which goes before the main window's child windows
// do, so it never calls into this window once it is gone, and it is gone here.
TfCalibration::~TfCalibration() = default;

void TfCalibration::Calibration1Click()
{
    ShowStored();
    // Centred on the main window only until the user has moved this window.
    if (!testAttribute(Qt::WA_Moved) && m_ctx.MainWindow && m_ctx.MainWindow->isVisible())
        move(m_ctx.MainWindow->frameGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

void TfCalibration::ShowStored()
{
    const std::string device = m_store.InputDevice();
    lab_device->setText(QString("Input: %1").arg(QString::fromStdString(device)));
    std::string problem;
    // problem carries a note from loading, shown under the stored record.
    const auto c = m_store.Load(device, sp_channel->value(), &problem);
    if (!c) {
        lab_stored->setText(QString("Stored for channel %1: nothing; readings are in dBFS (uncalibrated).").arg(sp_channel->value()));
        return;
    }
    QString text = QString("Stored for channel %1: %2").arg(sp_channel->value()).arg(QString::fromStdString(c->Describe()));
    if (c->Calibrated)
        text += QString(" (offset %1 dB)").arg(c->OffsetDb, 0, 'f', 2);
    if (c->Response && c->Response->SensitivityDb())
        text += QString("; the mic file's sensitivity is %1 dB").arg(*c->Response->SensitivityDb(), 0, 'f', 3);
    if (!problem.empty())
        text += "\n" + QString::fromStdString(problem);
    lab_stored->setText(text);
}

void TfCalibration::btn_calibrateClick()
{
    bool ok = false;
    const double level = cb_level->currentText().trimmed().toDouble(&ok);
    // Rejects text that is not a number as well as levels outside 0..200.
    if (!ok || level < 0 || level > 200) {
        lab_status->setText("The calibrator's level must be a number of 0 to 200 dB SPL.");
        return;
    }
    // m_rate is set by SamplesStarted; 0 or less means there is no input to measure.
    if (m_rate <= 0) {
        lab_status->setText("No input runs: start the analyzer, then calibrate.");
        return;
    }
    if (sp_channel->value() > m_channels) {
        lab_status->setText(QString("The input has no channel %1.").arg(sp_channel->value()));
        return;
    }
    m_level = level;
    m_channel = sp_channel->value() - 1;
    // At 48000 Hz a 3 s measurement wants 144000 samples; reserving here keeps SamplesArrived from
    // growing the buffer.
    m_wanted = size_t(MeasureSeconds * m_rate);
    m_samples.clear();
    m_samples.reserve(m_wanted);
    m_measuring = true;
    btn_calibrate->setEnabled(false);
    lab_status->setText("Measuring the calibrator for 3 s...");
}

void TfCalibration::SamplesStarted(int SampleRate, int Channels)
{
    // A new rate or channel count ends a running measurement, as its samples would no longer match
    // the request; the new format is recorded either way.
    if (m_measuring && (SampleRate != m_rate || Channels != m_channels)) {
        m_measuring = false;
        btn_calibrate->setEnabled(true);
        lab_status->setText("The input changed while measuring; calibrate again.");
    }
    m_rate = SampleRate;
    m_channels = Channels;
}

void TfCalibration::SamplesArrived(const float* Frames, int FrameCount)
{
    if (!m_measuring)
        return;
    for (int i = 0; i < FrameCount && m_samples.size() < m_wanted; ++i)
        m_samples.push_back(Frames[size_t(i) * size_t(m_channels) + size_t(m_channel)]);
    // Samples past the wanted count are dropped, and m_measuring is cleared at once so later
    // buffers are ignored before Finish runs.
    if (m_samples.size() >= m_wanted) {
        m_measuring = false;
        // Judged outside the buffer path.
        QTimer::singleShot(0, this, [this] { Finish(); });
    }
}

void TfCalibration::SamplesStopped()
{
    if (m_measuring) {
        m_measuring = false;
        btn_calibrate->setEnabled(true);
        lab_status->setText("The input stopped while measuring; the previous calibration is kept.");
    }
}

void TfCalibration::Finish()
{
    btn_calibrate->setEnabled(true);
    const std::string device = m_store.InputDevice();
    // The store is addressed by 1-based channel; m_channel is the 0-based index into the frames.
    const int channel = m_channel + 1;
    try {
        // MeasureCalibratorDbfs can throw ECalibrationError; then nothing below is saved and the
        // stored record stays as it was.
        const double measured = MeasureCalibratorDbfs(m_samples.data(), (long long)m_samples.size(), m_rate);
        // Starts from the stored record so its mic response and file are kept.
        TLevelCalibration c = m_store.Load(device, channel).value_or(TLevelCalibration{});
        c.Calibrated = true;
        c.FromSensitivity = false;
        // Offset = calibrator level − measured: a 94 dB SPL calibrator reading −20 dBFS stores 114
        // dB.
        c.OffsetDb = m_level - measured;
        c.ReferenceLevel = m_level;
        c.Date = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
        // Passes the store's MicPath for this device and channel so the record keeps its mic file
        // link.
        m_store.Save(device, channel, c, m_store.MicPath(device, channel));
        lab_status->setText(QString("The calibrator reads %1 dBFS: offset %2 dB stored for channel %3.")
                                .arg(measured, 0, 'f', 2)
                                .arg(c.OffsetDb, 0, 'f', 2)
                                .arg(channel));
    } catch (const ECalibrationError& e) {
        lab_status->setText(QString::fromStdString(std::string("Refused: ") + e.what() + ". The previous calibration is kept."));
    }
    m_samples.clear();
    // The buffer's memory is released until the next calibration.
    m_samples.shrink_to_fit();
    ShowStored();
}

void TfCalibration::btn_micClick()
{
    const QString name = TDialogService::Current().OpenFileName(this, "Microphone response file", QString(),
                                                                  "Response files (*.txt *.frd *.cal *.csv);;All files (*)");
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    const std::string device = m_store.InputDevice();
    const int channel = sp_channel->value();
    try {
        // Read throws ECalibrationError for a file it refuses; the stored record is then left as
        // it was.
        const TMicResponse response = TMicResponse::Read(name.toStdString());
        TLevelCalibration c = m_store.Load(device, channel).value_or(TLevelCalibration{});
        c.Response = response;
        // Only the file name goes into the record; the full path goes to Save.
        c.MicFile = std::filesystem::path(name.toStdString()).filename().string();
        // An existing date is kept; only a record without one gets today's.
        if (c.Date.empty())
            c.Date = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
        m_store.Save(device, channel, c, name.toStdString());
        lab_status->setText(QString("Mic file %1 loaded: %2 points.").arg(QString::fromStdString(c.MicFile)).arg(response.Points().size()));
    } catch (const ECalibrationError& e) {
        ShowUserMessage(this, QString::fromStdString(std::string(e.what()) + "\nThe previous calibration is kept."), TMessageKind::Error);
        lab_status->setText(QString::fromStdString(std::string("Refused: ") + e.what()));
    }
    ShowStored();
}

void TfCalibration::btn_sensitivityClick()
{
    const std::string device = m_store.InputDevice();
    const int channel = sp_channel->value();
    auto c = m_store.Load(device, channel);
    // Needs a stored response with a sensitivity; a record without one cannot give an offset.
    if (!c || !c->Response || !c->Response->SensitivityDb()) {
        lab_status->setText("Load a mic file with a \"Sens Factor\" line first.");
        return;
    }
    c->Calibrated = true;
    c->FromSensitivity = true;
    c->ReferenceLevel = SensitivityReferenceSpl;
    // The offset is SensitivityReferenceSpl minus the file's sensitivity in dB, and
    // FromSensitivity marks where it came from.
    c->OffsetDb = SensitivityReferenceSpl - *c->Response->SensitivityDb();
    c->Date = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    m_store.Save(device, channel, *c, m_store.MicPath(device, channel));
    lab_status->setText(QString("The mic file's sensitivity gives an offset of %1 dB.").arg(c->OffsetDb, 0, 'f', 2));
    ShowStored();
}

void TfCalibration::btn_clearClick()
{
    // Clears only the selected channel of the current input device.
    m_store.Clear(m_store.InputDevice(), sp_channel->value());
    lab_status->setText("The calibration of this channel is cleared.");
    ShowStored();
}
