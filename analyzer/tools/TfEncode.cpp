/*
 * Runs the wave to MP3 encoding from a window. On a click it restores and saves the last folder
 * and bit rate in the user's registry, applies the bit rate and the two flags from the radio
 * buttons to the encoder, names the source and starts encoding into the source's name ending in
 * "Mp3". OnStart and OnDone lock and unlock the buttons and start and stop a 500 ms timer that
 * copies the percent to the gauge. Cancel and closing the window both cancel the run; the encoder
 * keeps the shorter file a cancel leaves.
 */
#include "analyzer/tools/TfEncode.h"
#include "analyzer/app/FileDialog.h"
#include "analyzer/app/Registry.h"
#include "analyzer/tools/TWavMp3Encoder.h"
#include "analyzer/tools/ToolErrors.h"
#include "analyzer/tools/ToolWindow.h"
#include "files/MMMP3Encoder.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace {

// Index for index the same as the combo box items, so a selected item maps directly to its rate.
const int BitRates[] = {320, 256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48, 40, 32};
// Item 5 is 128 kb.
constexpr int DefaultBitRateItem = 5;

// "name   123 kb": three blanks, the size in bytes div 1024; a size that cannot be read is 0.
QString Report(const QString& FileName)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(FileName.toStdString(), ec);
    // Example: 5000000 bytes show as "name   4882 kb".
    return QFileInfo(FileName).fileName() + "   " + QString::number(ec ? 0 : size / 1024) + " kb";
}

} // namespace

int TfEncode::BitRateOfItem(int Index)
{
    // An index outside the table gives 0.
    return Index >= 0 && Index < int(std::size(BitRates)) ? BitRates[Index] : 0;
}

TfEncode::TfEncode(QWidget* Parent)
    : QWidget(Parent), OpenDialog(std::make_unique<TFileDialog>("Open Wave File", "Wave-Files(*.wav)|*.wav")),
      m_encoder(std::make_unique<TWavMp3Encoder>())
{
    setObjectName("fEncode");
    toolwindow::SetUp(this, "Wave to Mp3 file ", true);
    QFont bold = font();
    bold.setBold(true);
    Label4 = new QLabel("Convert Wave file:", this);
    labSource = new QLabel(this);
    Label3 = new QLabel("Mp3 File:", this);
    labDec = new QLabel(this);
    for (QLabel* l : {labSource, labDec}) {
        l->setFont(bold);
        l->setMinimumWidth(240);
    }
    Label2 = new QLabel("Filename", this);
    edName = new QLineEdit(this);
    edName->setReadOnly(true);
    Label1 = new QLabel("Bit Rate", this);
    cbBitRate = new QComboBox(this);
    // Same order as BitRates.
    cbBitRate->addItems({"320 ", "256", "224", "192", "160", "128", "112", "96", "80", "64", "56", "48", "40", "32"});
    rgPrivat = new QRadioButton("Privat", this);
    rgOriginal = new QRadioButton("Original", this);
    // The group makes the two buttons exclusive, so exactly one of the encoder's two flags is set.
    auto* flags = new QButtonGroup(this);
    flags->addButton(rgPrivat);
    flags->addButton(rgOriginal);
    rgOriginal->setChecked(true);
    Gauge = new QProgressBar(this);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Label5 = new QLabel("Please select only wav's with 44.1khz and 16 Bit", this);
    btnEncode = new QPushButton("Select Wavfile", this);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setEnabled(false);
    Timer = new QTimer(this);
    Timer->setInterval(500);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label4, 0, 0);
    grid->addWidget(labSource, 0, 1, 1, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(labDec, 1, 1, 1, 2);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(edName, 2, 1, 1, 2);
    grid->addWidget(Label1, 3, 0);
    grid->addWidget(cbBitRate, 3, 1);
    auto* radios = new QHBoxLayout;
    radios->addWidget(rgPrivat);
    radios->addWidget(rgOriginal);
    grid->addLayout(radios, 3, 2);
    grid->addWidget(Gauge, 4, 0, 1, 3);
    grid->addWidget(Label5, 5, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnEncode);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 6, 0, 1, 3);

    connect(btnEncode, &QPushButton::clicked, this, [this] { btnEncodeClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });
    m_encoder->OnStart = [this] { TriggerStart(); };
    m_encoder->OnDone = [this](const std::string& Error) { TriggerStop(Error); };
}

TfEncode::~TfEncode()
{
    // The encoder is destroyed after this body; clearing OnDone keeps its end from reaching this
    // window.
    m_encoder->OnDone = nullptr;
}

void TfEncode::Execute()
{
    toolwindow::ShowCentred(this);
}

void TfEncode::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FormShow();
}

void TfEncode::closeEvent(QCloseEvent* e)
{
    FormClose();
    QWidget::closeEvent(e);
}

void TfEncode::FormShow()
{
    cbBitRate->setCurrentIndex(DefaultBitRateItem);
    const int stored = RegReadValue(HKEY_CURRENT_USER, EncoderKey, "Mp3 Encode BitRate", DefaultBitRateItem);
    // A stored index outside the list falls back to the default, e.g. a stored 20 gives item 5.
    cbBitRate->setCurrentIndex(stored >= 0 && stored < cbBitRate->count() ? stored : DefaultBitRateItem);
}

void TfEncode::btnEncodeClick()
{
    // The last folder used, with the dialog's current folder as the default.
    OpenDialog->InitialDir = RegReadValue(HKEY_CURRENT_USER, EncoderKey, "Mp3 Encode", OpenDialog->InitialDir);
    if (!OpenDialog->Execute(this))
        return;
    const QString file = OpenDialog->FileName;
    OpenDialog->InitialDir = QFileInfo(file).absolutePath();
    // The folder is saved as soon as a file is picked, before the source is checked.
    RegWriteValue(HKEY_CURRENT_USER, EncoderKey, "Mp3 Encode", OpenDialog->InitialDir);
    TMMMP3Encoder& encoder = m_encoder->MP3Encoder();
    // currentIndex is -1 on an empty box; then the encoder keeps its rate and nothing is stored.
    if (const int item = cbBitRate->currentIndex(); item >= 0) {
        // The bit rate is applied and stored before the source is named, so it is kept even if the
        // source is rejected.
        encoder.SetBitrate(BitRateOfItem(item));
        RegWriteValue(HKEY_CURRENT_USER, EncoderKey, "Mp3 Encode BitRate", item);
    }
    try {
        m_encoder->SetSource(file.toStdString());
    } catch (...) {
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
        return;
    }
    labSource->setText(Report(file));
    edName->setText(QFileInfo(file).fileName());
    // Set just before the start, so the run always uses the radio buttons' current state.
    encoder.SetPrivat(rgPrivat->isChecked());
    encoder.SetOriginal(rgOriginal->isChecked());
    try {
        m_encoder->Start(TWavMp3Encoder::TargetName(file.toStdString()));
    } catch (...) {
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
    }
}

void TfEncode::TriggerStart()
{
    btnEncode->setEnabled(false);
    btnCancel->setEnabled(true);
    Timer->start();
}

void TfEncode::TimerTimer()
{
    Gauge->setValue(m_encoder->Percent());
}

void TfEncode::TriggerStop(const std::string& Error)
{
    btnEncode->setEnabled(true);
    btnCancel->setEnabled(false);
    Gauge->setValue(0);
    Timer->stop();
    // The target name is derived again from the last picked file, in the same way the start
    // derived it.
    const QString target = QString::fromStdString(TWavMp3Encoder::TargetName(OpenDialog->FileName.toStdString()));
    // On success the label shows the written file's size; after an error it is cleared.
    labDec->setText(Error.empty() ? Report(target) : QString());
    if (!Error.empty())
        toolwindow::ShowError(this, Error);
}

void TfEncode::btnCancelClick()
{
    m_encoder->Cancel();
}

void TfEncode::FormClose()
{
    // Closing the window stops a running encode, which then ends as on the Cancel button.
    m_encoder->Cancel();
}
