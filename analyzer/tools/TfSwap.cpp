/*
 * Lets the user pick a stereo wave file, swaps its channels with TWavSwapper and reports the
 * source and the target with their sizes. It borrows TfSplit's shared open dialog. Load and run
 * share one try block, so an error from either shows a box and leaves the target label unchanged.
 */
#include "analyzer/tools/TfSwap.h"
#include "analyzer/app/FileDialog.h"
#include "analyzer/tools/TWavSwapper.h"
#include "analyzer/tools/TfSplit.h"
#include "analyzer/tools/ToolErrors.h"
#include "analyzer/tools/ToolWindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

TfSwap::TfSwap(QWidget* Parent) : QWidget(Parent), OpenDialog(TfSplit::SharedOpenDialog())
{
    setObjectName("fSwap");
    toolwindow::SetUp(this, "Swap channels in a wave file");
    auto* grid = new QGridLayout(this);
    labSource = new QLabel(this);
    labdest = new QLabel(this);
    for (QLabel* l : {labSource, labdest})
        l->setMinimumWidth(220);
    Button1 = new QPushButton("Load and swap left and right channel", this);
    grid->addWidget(new QLabel("Stereo Wave file :", this), 0, 0);
    grid->addWidget(labSource, 0, 1);
    grid->addWidget(new QLabel("Splited Wave file L: ", this), 1, 0);
    grid->addWidget(labdest, 1, 1);
    grid->addWidget(Button1, 2, 0, 1, 2, Qt::AlignHCenter);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TfSwap::~TfSwap() = default;

void TfSwap::Execute()
{
    toolwindow::ShowCentred(this);
}

void TfSwap::Button1Click()
{
    if (!OpenDialog.Execute(this))
        return;
    TWavSwapper swapper;
    try {
        swapper.Load(OpenDialog.FileName.toStdString());
        labSource->setText(QString::fromStdString(wavtool::ReportText(swapper.Source(), swapper.SourceBytes())));
        // Repainted now because Run blocks the event loop that would otherwise draw the new text.
        labSource->repaint();
        toolwindow::TWaitCursor wait;
        swapper.Run();
    } catch (...) {
        toolwindow::ShowError(this, ToolErrorText(std::current_exception()));
        return;
    }
    // TWavSwapper::TargetName derives the target's path from the source path; the size shown is
    // the swapper's TargetBytes.
    labdest->setText(QString::fromStdString(wavtool::ReportText(TWavSwapper::TargetName(swapper.Source()), swapper.TargetBytes())));
}
