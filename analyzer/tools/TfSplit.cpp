/*
 * Lets the user pick a stereo wave file, splits it with TWavSplitter and reports the source and
 * the two mono targets with their sizes. Load errors and run errors are caught separately, and
 * each ends the click, so the labels change only after the step they report has succeeded. The
 * open dialog is a function-local static that the swap window also uses, so both windows work from
 * the same dialog object.
 */
#include "analyzer/tools/TfSplit.h"
#include "analyzer/app/FileDialog.h"
#include "analyzer/tools/TWavSplitter.h"
#include "analyzer/tools/ToolErrors.h"
#include "analyzer/tools/ToolWindow.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace {

// Lets the labels repaint between the steps of a run.
void Pause()
{
    // Handles pending events, paint events included, for at most 10 ms, so a label set during the
    // click appears before the next blocking step.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TFileDialog& TfSplit::SharedOpenDialog()
{
    // Constructed on the first call and kept until the program ends; every TfSplit and TfSwap gets
    // this same object.
    static TFileDialog dialog("Open Wave File", "Wave-Files(*.wav)|*.wav");
    return dialog;
}

TfSplit::TfSplit(QWidget* Parent) : QWidget(Parent), OpenDialog(SharedOpenDialog())
{
    setObjectName("fSplit");
    toolwindow::SetUp(this, "Split Stereo Wave file in two Mono files");
    auto* grid = new QGridLayout(this);
    labSource = new QLabel(this);
    labdest = new QLabel(this);
    Label2 = new QLabel(this);
    for (QLabel* l : {labSource, labdest, Label2})
        l->setMinimumWidth(220);
    Button1 = new QPushButton("Load and Split wave file", this);
    grid->addWidget(new QLabel("Stereo Wave file :", this), 0, 0);
    grid->addWidget(labSource, 0, 1);
    grid->addWidget(new QLabel("Splited Wave file L: ", this), 1, 0);
    grid->addWidget(labdest, 1, 1);
    grid->addWidget(new QLabel("Splited Wave file R: ", this), 2, 0);
    grid->addWidget(Label2, 2, 1);
    grid->addWidget(Button1, 3, 0, 1, 2, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TfSplit::~TfSplit() = default;

void TfSplit::Execute()
{
    toolwindow::ShowCentred(this);
}

void TfSplit::Button1Click()
{
    if (!OpenDialog.Execute(this))
        return;
    TWavSplitter splitter;
    try {
        splitter.Load(OpenDialog.FileName.toStdString());
    } catch (...) {
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
        return;
    }
    // The size appears as bytes div 1024, for example 2047 bytes shows "1 kb".
    labSource->setText(QString::fromStdString(wavtool::ReportText(splitter.Source(), splitter.SourceBytes())));
    Pause();
    try {
        // The hourglass covers only Run; it is released by the time an error box appears.
        toolwindow::TWaitCursor wait;
        splitter.Run();
    } catch (...) {
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
        return;
    }
    Pause();
    const std::string left = TWavSplitter::LeftName(splitter.Source());
    const std::string right = TWavSplitter::RightName(splitter.Source());
    // Both target labels show TargetBytes, a single figure used for each mono file.
    labdest->setText(QString::fromStdString(wavtool::ReportText(left, splitter.TargetBytes())));
    Pause();
    Label2->setText(QString::fromStdString(wavtool::ReportText(right, splitter.TargetBytes())));
    Pause();
}
