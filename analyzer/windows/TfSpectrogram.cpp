/*
 * Shows level over time and frequency, either from the live stream or from a whole audio file. The
 * sample tap feeds SamplesStarted and SamplesArrived while the window is visible. Reconfigure
 * sizes m_analysis and View for the live stream, and OpenFile sizes them for a file that FileTick
 * then reads a slice at a time. m_analysis.OnFrame forwards each computed frame to View->AddFrame.
 * Every control change is saved to the settings store through SaveSettings, and m_loading keeps
 * the window's own set-up of the controls from saving or reconfiguring.
 */
#include "analyzer/windows/TfSpectrogram.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/app/Registry.h"
#include "analyzer/exports/TSpectrogramFile.h"
#include "analyzer/tools/TTargetFile.h"
#include "analyzer/windows/TSpectrogramView.h"
#include "files/AudioFileReader.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The window's values, in a group of their own in the program's store.
const QString Key = QString::fromUtf8(SonalyxKey);
const QString Caption = QStringLiteral("Spectrogram");

// The most columns a history keeps: more than a wide screen shows, few enough to repaint at once.
constexpr int MaxColumns = 1600;

struct THistoryChoice {
    const char* label;
    double seconds;
};
// Item data of cb_history is the seconds value. It is what HistorySeconds returns and what gets
// saved, so LoadSettings can select an entry only by one of these exact values.
constexpr THistoryChoice Histories[] = {{"10 s", 10}, {"30 s", 30}, {"1 min", 60}, {"5 min", 300}, {"15 min", 900}, {"1 h", 3600}};

struct TOverlapChoice {
    const char* label;
    int divisor; // hop = FFT length / divisor
};
// The divisor is the item data. For example, "75 %" divides an FFT of 4096 by 4, giving a hop of
// 1024 samples. "0 %" gives a hop equal to the FFT length.
constexpr TOverlapChoice Overlaps[] = {{"0 %", 1}, {"50 %", 2}, {"75 %", 4}, {"87.5 %", 8}};

// Offered windows in menu order; each item stores the enum value as an int, so the saved value
// does not depend on the position in this list.
constexpr TMMFFTWindow Windows[] = {fwHanning, fwHamming, fwBlackman, fwGaussian, fwWelch, fwParzen, fwRectangular};

// A plain caption label for one control in the settings row.
QLabel* Caption1(const char* Text, QWidget* Parent)
{
    return new QLabel(QString::fromUtf8(Text), Parent);
}

} // namespace

// Builds and lays out the controls first, then loads the saved values, then connects the signals.
// That order means loading the controls cannot start saving or reconfiguring.
TfSpectrogram::TfSpectrogram(TMMSampleTap& Tap, QWidget* Parent) : QWidget(Parent, Qt::Window), m_tap(Tap)
{
    setObjectName(QStringLiteral("fSpectrogram"));
    setWindowTitle(Caption);
    resize(980, 600);

    cb_fft = new QComboBox(this);
    // Lengths double from MinFFTLength up to MaxFFTLength, and each item carries its length as
    // data, which FFTLength reads back.
    for (int n = TSpectrogramAnalysis::MinFFTLength; n <= TSpectrogramAnalysis::MaxFFTLength; n *= 2)
        cb_fft->addItem(QString::number(n), n);
    cb_overlap = new QComboBox(this);
    for (const auto& o : Overlaps)
        cb_overlap->addItem(QString::fromUtf8(o.label), o.divisor);
    cb_window = new QComboBox(this);
    for (TMMFFTWindow w : Windows) {
        QString name = QString::fromUtf8(TSpectrogramFile::WindowName(w));
        // Only the first letter of the window name is capitalised for display; the data stays the
        // enum value.
        name[0] = name[0].toUpper();
        cb_window->addItem(name, int(w));
    }
    cb_history = new QComboBox(this);
    for (const auto& h : Histories)
        cb_history->addItem(QString::fromUtf8(h.label), h.seconds);
    cb_scale = new QComboBox(this);
    cb_scale->addItems({QStringLiteral("Log"), QStringLiteral("Linear")});
    cb_colormap = new QComboBox(this);
    for (int p = 0; p < PaletteCount; ++p)
        cb_colormap->addItem(QString::fromUtf8(PaletteName(TSpectrogramPalette(p))), p);
    cb_orientation = new QComboBox(this);
    cb_orientation->addItems({QStringLiteral("Time across"), QStringLiteral("Time down")});
    sp_floor = new QSpinBox(this);
    sp_floor->setRange(-200, 0);
    sp_floor->setSuffix(QStringLiteral(" dBFS"));
    sp_range = new QSpinBox(this);
    sp_range->setRange(10, 200);
    sp_range->setSuffix(QStringLiteral(" dB"));
    btn_freeze = new QPushButton(QStringLiteral("Freeze"), this);
    btn_freeze->setCheckable(true);
    btn_live = new QPushButton(QStringLiteral("Live"), this);
    btn_open = new QPushButton(QStringLiteral("Open file..."), this);
    btn_export = new QPushButton(QStringLiteral("Export PNG..."), this);
    lbl_source = new QLabel(this);
    lbl_readout = new QLabel(this);
    lbl_readout->setMinimumWidth(260);
    View = new TSpectrogramView(this);
    m_fileTimer = new QTimer(this);
    // Each control gets the same object name as its member.
    for (auto [w, name] : std::initializer_list<std::pair<QWidget*, const char*>>{
             {cb_fft, "cb_fft"}, {cb_overlap, "cb_overlap"}, {cb_window, "cb_window"}, {cb_history, "cb_history"},
             {cb_scale, "cb_scale"}, {cb_colormap, "cb_colormap"}, {cb_orientation, "cb_orientation"},
             {sp_floor, "sp_floor"}, {sp_range, "sp_range"}, {btn_freeze, "btn_freeze"}, {btn_live, "btn_live"},
             {btn_open, "btn_open"}, {btn_export, "btn_export"}, {View, "View"}})
        w->setObjectName(QString::fromUtf8(name));

    auto* controls = new QHBoxLayout;
    for (auto [text, w] : std::initializer_list<std::pair<const char*, QWidget*>>{
             {"FFT", cb_fft}, {"Overlap", cb_overlap}, {"Window", cb_window}, {"History", cb_history},
             {"Frequency", cb_scale}, {"Colours", cb_colormap}, {"Floor", sp_floor}, {"Range", sp_range}}) {
        controls->addWidget(Caption1(text, this));
        controls->addWidget(w);
    }
    controls->addStretch();
    auto* actions = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{cb_orientation, btn_freeze, btn_live, btn_open, btn_export})
        actions->addWidget(w);
    actions->addSpacing(12);
    actions->addWidget(lbl_source, 1);
    actions->addWidget(lbl_readout);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(actions);
    layout->addWidget(View, 1);

    // LoadSettings raises m_loading itself. The signals are connected only after it, so the
    // selected values are applied once below rather than once per control.
    LoadSettings();
    View->OnReadout = [this](const QString& Text) { lbl_readout->setText(Text); };
    // These five controls change the analysis or the picture's size, so they go through
    // SettingsChanged, which rebuilds the history or rereads the file. The colours, floor and
    // range only restyle it.
    for (QComboBox* c : {cb_fft, cb_overlap, cb_window, cb_history, cb_scale})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { SettingsChanged(); });
    connect(cb_colormap, &QComboBox::currentIndexChanged, this, [this] { LookChanged(); });
    connect(sp_floor, &QSpinBox::valueChanged, this, [this] { LookChanged(); });
    connect(sp_range, &QSpinBox::valueChanged, this, [this] { LookChanged(); });
    // Orientation is applied to the view directly and saved; the analysis is untouched.
    connect(cb_orientation, &QComboBox::currentIndexChanged, this, [this] {
        View->SetTimeAcross(cb_orientation->currentIndex() == 0);
        SaveSettings();
    });
    connect(btn_freeze, &QPushButton::toggled, this, [this](bool Frozen) { btn_freezeClick(Frozen); });
    connect(btn_open, &QPushButton::clicked, this, [this] { btn_openClick(); });
    connect(btn_live, &QPushButton::clicked, this, [this] { btn_liveClick(); });
    connect(btn_export, &QPushButton::clicked, this, [this] { btn_exportClick(); });
    connect(m_fileTimer, &QTimer::timeout, this, [this] { FileTick(); });
    // The loaded orientation, look and analysis size are applied here once, because the loading
    // above happened while nothing was connected.
    View->SetTimeAcross(cb_orientation->currentIndex() == 0);
    LookChanged();
    Reconfigure();
}

// The window belongs to the main window, whose chain (and tap) is gone before its child windows
// are: the tap must not be touched here.
TfSpectrogram::~TfSpectrogram() = default;

void TfSpectrogram::Execute()
{
    show();
    raise();
    activateWindow();
}

void TfSpectrogram::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // m_listening keeps a second show from adding the window to the tap twice.
    if (!m_listening) {
        m_listening = true;
        m_tap.AddListener(this);
    }
}

void TfSpectrogram::hideEvent(QHideEvent* Event)
{
    QWidget::hideEvent(Event);
    // Nobody looks: the live input costs nothing while the window is closed.
    if (m_listening && !isVisible()) {
        m_listening = false;
        m_tap.RemoveListener(this);
    }
}

int TfSpectrogram::FFTLength() const
{
    return cb_fft->currentData().toInt();
}

int TfSpectrogram::Hop() const
{
    // FFT length over the overlap divisor, never below 1. For example, 4096 with divisor 8 gives
    // 512.
    return std::max(1, FFTLength() / std::max(1, cb_overlap->currentData().toInt()));
}

double TfSpectrogram::HistorySeconds() const
{
    return cb_history->currentData().toDouble();
}

bool TfSpectrogram::FileRunning() const
{
    return m_fileTimer->isActive();
}

void TfSpectrogram::LoadSettings()
{
    m_loading = true;
    // Selects the item whose data equals Value. An unknown saved value leaves the current item
    // unchanged.
    auto select = [](QComboBox* Box, const QVariant& Value) {
        const int i = Box->findData(Value);
        if (i >= 0)
            Box->setCurrentIndex(i);
    };
    select(cb_fft, RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/FFTLength"), 4096));
    select(cb_overlap, RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/OverlapDivisor"), 4));
    select(cb_window, RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Window"), int(fwHanning)));
    select(cb_history, RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/HistorySeconds"), 30.0));
    // Log scale is index 0, so a stored true selects "Log".
    cb_scale->setCurrentIndex(RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/LogFrequency"), true) ? 0 : 1);
    select(cb_colormap, RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Colours"), int(spViridis)));
    cb_orientation->setCurrentIndex(RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/TimeAcross"), true) ? 0 : 1);
    sp_floor->setValue(RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Floor"), -120));
    sp_range->setValue(RegReadValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Range"), 100));
    m_loading = false;
}

void TfSpectrogram::SaveSettings() const
{
    // Nothing is written while LoadSettings is filling the controls, so the stored values cannot
    // be overwritten by the partial state in between.
    if (m_loading)
        return;
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/FFTLength"), FFTLength());
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/OverlapDivisor"), cb_overlap->currentData().toInt());
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Window"), cb_window->currentData().toInt());
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/HistorySeconds"), HistorySeconds());
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/LogFrequency"), cb_scale->currentIndex() == 0);
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Colours"), cb_colormap->currentData().toInt());
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/TimeAcross"), cb_orientation->currentIndex() == 0);
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Floor"), sp_floor->value());
    RegWriteValue(HKEY_CURRENT_USER, Key, QStringLiteral("Spectrogram/Range"), sp_range->value());
}

void TfSpectrogram::LookChanged()
{
    if (m_loading)
        return;
    // Only the view's look changes; the history and any file being read stay as they are.
    View->SetLook(TSpectrogramPalette(cb_colormap->currentData().toInt()), float(sp_floor->value()), float(sp_range->value()));
    SaveSettings();
}

void TfSpectrogram::SettingsChanged()
{
    if (m_loading)
        return;
    SaveSettings();
    // Live mode starts the history afresh with the new sizes. A shown file is opened again and
    // read from the start with the new analysis. With neither, only the saved values change.
    if (m_live)
        Reconfigure();
    else if (!m_fileName.isEmpty())
        OpenFile(m_fileName);
}

// Sizes the analysis and the picture for the live stream; the history starts afresh.
void TfSpectrogram::Reconfigure()
{
    // Without a known rate, 48000 Hz is used to size the picture. For example, with a hop of 1024
    // that is 46.875 frames per second, and 300 s gives 14063 frames. perColumn is then
    // ceil(14063/1600) = 9, and capacity is ceil(14063/9) = 1563 columns.
    const int rate = m_rate > 0 ? m_rate : 48000;
    const double framesPerSecond = double(rate) / Hop();
    const double frames = std::max(1.0, std::ceil(HistorySeconds() * framesPerSecond));
    const int perColumn = std::max(1, static_cast<int>(std::ceil(frames / MaxColumns)));
    const int capacity = std::max(1, static_cast<int>(std::ceil(frames / perColumn)));
    // Passes half the FFT length as the bin count and rate/FFT length as the bin width (48000/4096
    // is about 11.7 Hz). The last argument is the history length in seconds.
    View->Configure(FFTLength() / 2, double(rate) / FFTLength(), cb_scale->currentIndex() == 0, capacity, perColumn, true,
                    HistorySeconds());
    // The analysis and its OnFrame link are set only once the stream's format is known. Until then
    // the picture is sized but receives no frames.
    if (m_rate > 0 && m_channels > 0) {
        m_analysis.Configure(m_rate, m_channels, FFTLength(), Hop(), TMMFFTWindow(cb_window->currentData().toInt()));
        m_analysis.OnFrame = [this](const float* Levels, double Centre) { View->AddFrame(Levels, Centre); };
        lbl_source->setText(QStringLiteral("Live input, %1 Hz").arg(m_rate));
    } else {
        lbl_source->setText(QStringLiteral("Live input: waiting for a signal"));
    }
}

void TfSpectrogram::SamplesStarted(int SampleRate, int Channels)
{
    // A repeated start with the same format keeps the running analysis and its history.
    if (SampleRate == m_rate && Channels == m_channels && m_analysis.Configured())
        return;
    // The format is stored even in file mode, so a later Reconfigure for live input uses it. The
    // file's own analysis is left alone.
    m_rate = SampleRate;
    m_channels = Channels;
    if (m_live)
        Reconfigure();
}

void TfSpectrogram::SamplesArrived(const float* Frames, int FrameCount)
{
    // While frozen, or while a file is shown, incoming samples are dropped rather than queued, so
    // unfreezing resumes from the current input.
    if (!m_live || btn_freeze->isChecked() || !m_analysis.Configured())
        return;
    m_analysis.Push(Frames, FrameCount);
}

void TfSpectrogram::btn_freezeClick(bool Frozen)
{
    // The label changes only for live input with a configured analysis; the frozen state itself is
    // read from the button in SamplesArrived.
    if (m_live && m_analysis.Configured())
        lbl_source->setText(Frozen ? QStringLiteral("Live input, %1 Hz: frozen").arg(m_rate)
                                   : QStringLiteral("Live input, %1 Hz").arg(m_rate));
}

void TfSpectrogram::btn_liveClick()
{
    m_fileTimer->stop();
    m_file.reset();
    m_fileName.clear();
    m_live = true;
    // OnFrame is cleared before Reconfigure, which sets it again only when the live format is
    // known. Until then no frames from the file's analysis can reach the view.
    m_analysis.OnFrame = nullptr;
    Reconfigure();
}

void TfSpectrogram::btn_openClick()
{
    const QString file = TDialogService::Current().OpenFileName(
        this, QStringLiteral("Open a file for its spectrogram"), QString(),
        QStringLiteral("Audio files|*.wav;*.mp3|All files|*.*"));
    if (!file.isEmpty())
        OpenFile(file);
}

bool TfSpectrogram::OpenFile(const QString& FileName)
{
    m_fileTimer->stop();
    auto reader = std::make_unique<TAudioFileReader>();
    try {
        reader->Open(FileName.toStdString());
        // The sample count the reader declares, from duration times rate. It is used for the frame
        // count, the picture size and the progress percentage.
        const int64_t declared = std::llround(reader->DurationSeconds() * reader->SampleRate());
        m_analysis.Configure(reader->SampleRate(), reader->Channels(), FFTLength(), Hop(),
                             TMMFFTWindow(cb_window->currentData().toInt()));
        // Fails like a read error when the declared length cannot fill even one FFT frame.
        if (m_analysis.FramesFor(declared) == 0)
            throw std::runtime_error("it is too short for one frame of " + std::to_string(FFTLength()) + " samples");
        m_fileExpected = declared;
    } catch (const std::exception& e) {
        // The analysis may already have been reconfigured for the file here, which is why live
        // mode is reconfigured before returning.
        ShowUserMessage(this, QFileInfo(FileName).fileName() + QStringLiteral(": ") +
                                                               QString::fromStdString(e.what()), TMessageKind::Error);
        // The live picture goes on if it was shown.
        if (m_live)
            Reconfigure();
        return false;
    }
    // The window switches to file mode only after the file has been opened and checked.
    m_live = false;
    m_file = std::move(reader);
    m_fileName = FileName;
    const int64_t frames = m_analysis.FramesFor(m_fileExpected);
    // One column per frame up to 1600 frames; beyond that, ceil(frames/1600) frames share a
    // column. For example, 5000 frames gives 4 per column and 1250 columns.
    const int perColumn = static_cast<int>(std::max<int64_t>(1, (frames + MaxColumns - 1) / MaxColumns));
    const int capacity = static_cast<int>((frames + perColumn - 1) / perColumn);
    // The span in seconds is the frames' total hop length, not the file's declared duration.
    const double span = double(frames * m_analysis.Hop()) / m_analysis.SampleRate();
    View->Configure(m_analysis.Bins(), m_analysis.BinHz(), cb_scale->currentIndex() == 0, capacity, perColumn, false, span);
    m_analysis.OnFrame = [this](const float* Levels, double Centre) { View->AddFrame(Levels, Centre); };
    // Room for 16384 frames of all channels, which is the frame count each Read asks for.
    m_fileBuffer.resize(static_cast<size_t>(16384) * m_file->Channels());
    lbl_source->setText(QFileInfo(FileName).fileName() + QStringLiteral(": reading"));
    // A zero interval runs FileTick whenever the event loop is idle.
    m_fileTimer->start(0);
    return true;
}

// A slice of the file per tick, so the window stays responsive and the picture grows as it goes.
void TfSpectrogram::FileTick()
{
    QElapsedTimer slice;
    slice.start();
    try {
        // Reads for at most about 40 ms per tick. One read can run over that limit, since the
        // check comes before each read.
        while (slice.elapsed() < 40) {
            const int n = m_file->Read(m_fileBuffer.data(), 16384);
            // A read of zero frames ends the file. The label then shows the seconds actually read
            // and the frames analysed, which may differ from the declared length.
            if (n == 0) {
                m_fileTimer->stop();
                lbl_source->setText(QStringLiteral("%1: %2 s, %3 frames")
                                        .arg(QFileInfo(m_fileName).fileName())
                                        .arg(double(m_file->FramesRead()) / m_file->SampleRate(), 0, 'f', 2)
                                        .arg(m_analysis.FrameCount()));
                return;
            }
            m_analysis.Push(m_fileBuffer.data(), n);
        }
        // Progress is samples read against the declared count, capped at 100 and 0 when nothing
        // was declared. For example, 1.2 million read of 2.4 million gives 50 %.
        const int percent = m_fileExpected > 0 ? int(std::min<int64_t>(100, m_file->FramesRead() * 100 / m_fileExpected)) : 0;
        lbl_source->setText(QStringLiteral("%1: reading, %2 %").arg(QFileInfo(m_fileName).fileName()).arg(percent));
    } catch (const std::exception& e) {
        // A read or analysis error stops the reading and reports it; the columns drawn so far stay
        // in the picture.
        m_fileTimer->stop();
        ShowUserMessage(this, QFileInfo(m_fileName).fileName() + QStringLiteral(": ") +
                                                               QString::fromStdString(e.what()), TMessageKind::Error);
    }
}

void TfSpectrogram::btn_exportClick()
{
    const QString file = TDialogService::Current().SaveFileName(this, QStringLiteral("Export the spectrogram"), QString(),
                                                                QStringLiteral("PNG pictures|*.png"), QStringLiteral("png"));
    if (!file.isEmpty())
        ExportPicture(file);
}

bool TfSpectrogram::ExportPicture(const QString& FileName)
{
    // Exports what the view shows right now, at its on-screen size.
    const QImage picture = View->grab().toImage();
    QString error;
    try {
        // The PNG goes to the target's temporary name, and Commit is called only after a
        // successful write. On failure, the writer's or the exception's reason is shown instead.
        TTargetFile target(FileName.toStdString());
        QImageWriter writer(QString::fromStdString(target.TempName()), "png");
        if (writer.write(picture)) {
            target.Commit();
            return true;
        }
        error = writer.errorString();
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    ShowUserMessage(this, FileName + QStringLiteral(": cannot be written: ") + error, TMessageKind::Error);
    return false;
}
