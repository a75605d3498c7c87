/*
 * Runs the MP3 to wave conversion from a window. A click picks the source, loads it into the
 * converter, asks for a target and starts the run. The converter's OnStart and OnDone hooks lock
 * and unlock the button and start and stop a 100 ms timer that copies the converter's percent to
 * the gauge. On the end, an error is shown, or else any warning about the decoded source.
 */
#include "analyzer/tools/TfConvert.h"
#include "analyzer/app/DialogService.h"
#include "analyzer/app/FileDialog.h"
#include "analyzer/app/UserMessage.h"
#include "analyzer/tools/TMp3WavConverter.h"
#include "analyzer/tools/ToolErrors.h"
#include "analyzer/tools/ToolWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

TfConvert::TfConvert(QWidget* Parent)
    : QWidget(Parent), OpenMp3(OpenMp3Dialog()), recWavDlg(RecWavDialog()), m_converter(std::make_unique<TMp3WavConverter>())
{
    setObjectName("fConvert");
    toolwindow::SetUp(this, "MP3 To Wave file");
    auto* grid = new QGridLayout(this);
    Label3 = new QLabel("Mp3 File:", this);
    labSource = new QLabel(this);
    Label4 = new QLabel("Convert Wave file:", this);
    labDec = new QLabel(this);
    btnConvert = new QPushButton("Select Mp3 file", this);
    Gauge = new QProgressBar(this);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    for (QLabel* l : {labSource, labDec})
        l->setMinimumWidth(220);
    grid->addWidget(Label3, 0, 0);
    grid->addWidget(labSource, 0, 1);
    grid->addWidget(Label4, 1, 0);
    grid->addWidget(labDec, 1, 1);
    grid->addWidget(Gauge, 2, 0, 1, 2);
    grid->addWidget(btnConvert, 3, 0, 1, 2, Qt::AlignHCenter);
    connect(btnConvert, &QPushButton::clicked, this, [this] { btnConvertClick(); });

    m_progress = new QTimer(this);
    m_progress->setInterval(100);
    // The gauge polls the percent rather than being told, since the percent is set on the worker.
    connect(m_progress, &QTimer::timeout, this, [this] { Gauge->setValue(m_converter->Percent()); });
    m_converter->OnStart = [this] { TriggerStart(); };
    m_converter->OnDone = [this](const std::string& Error) { TriggerStop(Error); };
}

TfConvert::~TfConvert()
{
    // The converter is destroyed after this body, and its end must not call TriggerStop on a
    // window being torn down.
    m_converter->OnDone = nullptr;
}

void TfConvert::Execute()
{
    toolwindow::ShowCentred(this);
}

void TfConvert::btnConvertClick()
{
    if (!OpenMp3.Execute(this))
        return;
    try {
        m_converter->SetSource(OpenMp3.FileName.toStdString());
    } catch (...) {
        // A rejected source clears the label and stops before the target is asked for.
        labSource->clear();
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
        return;
    }
    labSource->setText(toolwindow::NameOnly(QString::fromStdString(m_converter->SourceName())));
    // Cancelling the save dialog leaves the source loaded and shown, with no run started.
    if (!recWavDlg.ExecuteSave(this))
        return;
    labDec->setText(toolwindow::NameOnly(recWavDlg.FileName));
    try {
        m_converter->Start(recWavDlg.FileName.toStdString());
    } catch (...) {
        // The button stays enabled here: only OnStart disables it, and on a failed start that hook
        // is not reached.
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
    }
}

void TfConvert::TriggerStart()
{
    btnConvert->setEnabled(false);
    m_progress->start();
}

void TfConvert::TriggerStop(const std::string& Error)
{
    m_progress->stop();
    btnConvert->setEnabled(true);
    Gauge->setValue(0);
    // An error is shown instead of the warning, never both.
    if (!Error.empty())
        toolwindow::ShowError(this, Error);
    else if (!m_converter->Warning().empty())
        ShowUserMessage(this, labSource->text() + ": " + QString::fromStdString(m_converter->Warning()));
}
