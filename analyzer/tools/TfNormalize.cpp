/*
 * Lets the user pick a wave file, loads it into a TWavNormalizer, scans it for its peak and, when
 * the normalizer says gain is needed, asks for a target name and applies the gain to write the
 * copy. The normalizer reports progress to the gauge through ShowProgress. Any exception from
 * load, scan or apply resets the gauge and is shown in an error box. The window does not own
 * either file dialog: it holds references returned by OpenMp3Dialog() and RecWavDialog().
 */
#include "analyzer/tools/TfNormalize.h"
#include "analyzer/app/FileDialog.h"
#include "analyzer/tools/TWavNormalizer.h"
#include "analyzer/tools/ToolErrors.h"
#include "analyzer/tools/ToolWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TfNormalize::TfNormalize(QWidget* Parent) : QWidget(Parent), OpenMp3(OpenMp3Dialog()), recWavDlg(RecWavDialog())
{
    setObjectName("fNormalize");
    toolwindow::SetUp(this, "Normalize Wave file");
    auto* grid = new QGridLayout(this);
    labSource = new QLabel(this);
    labdest = new QLabel(this);
    LabGain = new QLabel("0", this);
    Label2 = new QLabel("0", this);
    for (QLabel* l : {labSource, labdest})
        l->setMinimumWidth(220);
    btnFile = new QPushButton("Load wave file", this);
    Gauge = new QProgressBar(this);
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    // The gauge shows the caption followed by " %p%", and GaugeCaption reads back the first word
    // of that format.
    SetCaption("Scanning...");
    grid->addWidget(new QLabel("Wave file :", this), 0, 0);
    grid->addWidget(labSource, 0, 1, 1, 3);
    grid->addWidget(new QLabel("Normalized wave file: ", this), 1, 0);
    grid->addWidget(labdest, 1, 1, 1, 3);
    grid->addWidget(new QLabel("Gain:", this), 2, 0);
    grid->addWidget(LabGain, 2, 1);
    grid->addWidget(new QLabel("Peak:", this), 2, 2);
    grid->addWidget(Label2, 2, 3);
    grid->addWidget(Gauge, 3, 0, 1, 4);
    grid->addWidget(btnFile, 4, 0, 1, 4, Qt::AlignHCenter);
    connect(btnFile, &QPushButton::clicked, this, [this] { btnFileClick(); });
}

TfNormalize::~TfNormalize() = default;

void TfNormalize::Execute()
{
    toolwindow::ShowCentred(this);
}

QString TfNormalize::GaugeCaption() const
{
    // section(' ', 0, 0) keeps the text before the first blank: "Scanning... %p%" gives
    // "Scanning...".
    return Gauge->format().section(' ', 0, 0);
}

void TfNormalize::SetCaption(const QString& Caption)
{
    Gauge->setFormat(Caption + " %p%");
    Gauge->setTextVisible(true);
}

bool TfNormalize::ShowProgress(int Percent)
{
    Gauge->setValue(Percent);
    // The run is synchronous, so the gauge must be repainted here; the event loop would not get a
    // chance to paint it meanwhile.
    Gauge->repaint();
    // Returns true on every call, so this window never asks the normalizer to stop.
    return true;
}

void TfNormalize::btnFileClick()
{
    if (!OpenMp3.Execute(this))
        return;
    labSource->setText(toolwindow::NameOnly(OpenMp3.FileName));
    TWavNormalizer normalizer;
    normalizer.OnProgress = [this](int Percent) { return ShowProgress(Percent); };
    try {
        normalizer.Load(OpenMp3.FileName.toStdString());
        // The hourglass lasts until the try block is left, whether by its end, an early return or
        // an exception.
        toolwindow::TWaitCursor wait;
        Label2->setText(QString::number(normalizer.Scan()));
        Label2->repaint();
        // When no gain is needed, the gain label is left as it was and no file is written.
        if (!normalizer.NeedsGain())
            return;
        LabGain->setText(QString::fromStdString(normalizer.GainText()));
        recWavDlg.Title = "Save Normalized File as";
        const bool confirmed = recWavDlg.ExecuteSave(this);
        // The caption changes whatever the answer to the save dialog, so the next run's scan also
        // shows "Normalize...".
        SetCaption("Normalize...");
        if (!confirmed)
            return;
        labdest->setText(toolwindow::NameOnly(recWavDlg.FileName));
        normalizer.Apply(recWavDlg.FileName.toStdString());
    } catch (...) {
        // Clears the percentage a failed run leaves behind.
        Gauge->setValue(0);
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
    }
}
