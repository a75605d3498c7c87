// The transfer function window in the real main window: opened from the Measure menu, fed by the
// chain's sample tap from the built-in test signal, its delay finder and its stored traces.
#include "MainWindowSession.h"
#include "analyzer/chain/TAnalyzerChain.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/main/TProjectFiles.h"
#include "analyzer/windows/TfTransfer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <random>

namespace {

using session::PumpUntil;

class TransferWindow : public MainWindowFixture {};

TfTransfer* OpenFromMenu(TFrmMain& Main)
{
    QAction* action = Main.Action("TransferFunction1Click");
    EXPECT_TRUE(action);
    if (!action)
        return nullptr;
    EXPECT_EQ(action->text(), QString::fromUtf8("&Transfer Function…"));
    bool inMeasure = false;
    for (QMenu* m : Main.findChildren<QMenu*>())
        if (m->title() == "Mea&sure" && m->actions().contains(action))
            inMeasure = true;
    EXPECT_TRUE(inMeasure);
    action->trigger();
    auto* w = dynamic_cast<TfTransfer*>(Main.findChild<QWidget*>("fTransfer"));
    EXPECT_TRUE(w && w->isVisible());
    return w;
}

size_t PlotIndex(double Hz)
{
    const auto& f = TTransferPlot::Frequencies();
    size_t best = 0;
    for (size_t i = 0; i < f.size(); ++i)
        if (std::fabs(std::log(f[i] / Hz)) < std::fabs(std::log(f[best] / Hz)))
            best = i;
    return best;
}

TEST_F(TransferWindow, MeasuresTheLiveInputOnTheChannelsChosen)
{
    MainWindowSession s(folder.path());
    TfTransfer* w = OpenFromMenu(*s.main);
    ASSERT_TRUE(w);
    w->cb_fft->setCurrentIndex(0); // 4096
    w->cb_smoothing->setCurrentIndex(0);

    // The left channel against itself: a system that changes nothing.
    w->cb_reference->setCurrentIndex(0);
    w->cb_measurement->setCurrentIndex(0);
    ASSERT_TRUE(PumpUntil([&] { return w->Analysis().FramesAveraged() >= 8; }, 30000));
    w->Refresh();
    const size_t k1 = PlotIndex(1000);
    EXPECT_NEAR(w->MagnitudeDb()[k1], 0.0, 0.01);
    EXPECT_GT(w->Coherence()[k1], 0.999);
    const auto d = w->FoundDelay();
    EXPECT_TRUE(d.Found);
    EXPECT_EQ(d.Samples, 0);
    EXPECT_FALSE(d.Inverted);
    EXPECT_TRUE(w->lbl_delay->text().startsWith("Delay: 0.00 ms (0 samples), normal")) << w->lbl_delay->text().toStdString();

    // Left against right: the test signal's left tone (1 kHz) is missing on the right, and the
    // right one (440 Hz) on the left, so the system seems to take out 1 kHz and make 440 Hz.
    w->cb_measurement->setCurrentIndex(1);
    EXPECT_EQ(w->Analysis().FramesAveraged(), 0);
    ASSERT_TRUE(PumpUntil([&] { return w->Analysis().FramesAveraged() >= 16; }, 30000));
    w->Refresh();
    const TMMTransferFunction& t = w->Analysis();
    EXPECT_LT(t.AtBin(int(std::lround(1000 / t.BinHz()))).MagnitudeDb, -20);
    EXPECT_GT(t.AtBin(int(std::lround(440 / t.BinHz()))).MagnitudeDb, 20);
    w->grab().save(QDir(session::ScreenshotDir()).filePath("transfer_function_live.png"));

    // Closed, the window no longer listens: the tap goes on delivering, the averages stay.
    w->close();
    const int64_t frames = w->Analysis().FramesAveraged();
    struct : ISampleListener {
        int64_t frames = 0;
        void SamplesStarted(int, int) override {}
        void SamplesArrived(const float*, int FrameCount) override { frames += FrameCount; }
    } probe;
    TMMSampleTap& tap = *s.main->Chain().SampleTap;
    tap.AddListener(&probe);
    ASSERT_TRUE(PumpUntil([&] { return probe.frames >= 3 * 4096; }, 30000));
    tap.RemoveListener(&probe);
    EXPECT_EQ(w->Analysis().FramesAveraged(), frames);
}

// A system of its own through the window's listener: 100 samples late, inverted and gently
// low-passed (0.6 of the sample and 0.4 of the one before).
void FeedDelayedSystem(TfTransfer& W, int Frames, unsigned Seed)
{
    std::mt19937 gen(Seed);
    std::normal_distribution<float> noise(0, 0.1f);
    std::vector<float> x(size_t(Frames) + 101), frames(2 * size_t(Frames));
    for (float& v : x)
        v = noise(gen);
    for (int i = 0; i < Frames; ++i) {
        frames[2 * size_t(i)] = x[size_t(i) + 101];
        frames[2 * size_t(i) + 1] = -(0.6f * x[size_t(i) + 1] + 0.4f * x[size_t(i)]);
    }
    for (int at = 0; at < Frames; at += 4096)
        W.SamplesArrived(frames.data() + 2 * size_t(at), std::min(4096, Frames - at));
}

TEST_F(TransferWindow, CompensatesTheDelayFoundWithOneClickAndKeepsTraces)
{
    MainWindowSession s(folder.path());
    TfTransfer* w = OpenFromMenu(*s.main);
    ASSERT_TRUE(w);
    w->hide(); // the test signal stays out of it
    w->cb_fft->setCurrentIndex(1); // 8192
    w->cb_smoothing->setCurrentIndex(0);
    w->SamplesStarted(48000, 2);
    FeedDelayedSystem(*w, 48000 * 3, 1);
    w->Refresh();
    EXPECT_TRUE(w->lbl_delay->text().startsWith("Delay: 2.08 ms (100 samples), inverted")) << w->lbl_delay->text().toStdString();
    w->btn_compensate->click();
    EXPECT_EQ(w->Analysis().Delay(), 100);
    EXPECT_EQ(w->lbl_compensation->text(), "Compensation: 2.08 ms (100 samples)");
    FeedDelayedSystem(*w, 48000 * 3, 2);
    w->Refresh();
    const auto d = w->FoundDelay();
    EXPECT_EQ(d.Samples, 100);
    EXPECT_GT(w->Coherence()[PlotIndex(1000)], 0.99);
    // |0.6 + 0.4·e^(-jw)|² = 0.52 + 0.48·cos w: -2.84 dB at 12 kHz.
    const double f12 = TTransferPlot::Frequencies()[PlotIndex(12000)];
    EXPECT_NEAR(w->MagnitudeDb()[PlotIndex(12000)], 10 * std::log10(0.52 + 0.48 * std::cos(2 * 3.14159265358979 * f12 / 48000)), 0.1);

    // Six traces at most, with names and colours of their own.
    for (int i = 0; i < TfTransfer::MaxTraces; ++i) {
        w->ed_tracename->setText(i == 0 ? "Main left" : "");
        w->btn_store->click();
    }
    ASSERT_EQ(w->Traces().size(), size_t(TfTransfer::MaxTraces));
    EXPECT_FALSE(w->btn_store->isEnabled());
    EXPECT_EQ(w->Traces()[0].Name, "Main left");
    EXPECT_EQ(w->Traces()[1].Name, "Trace 2");
    EXPECT_NE(w->Traces()[0].Color, w->Traces()[1].Color);
    w->grab().save(QDir(session::ScreenshotDir()).filePath("transfer_function.png"));

    // Saved with the project and back.
    const QString file = folder.path() + "/Analyzer Projects/transfer.prj";
    const std::vector<TTransferTrace> stored = w->Traces();
    dialogs.saveAnswer = file;
    s.main->Projects().SaveProject1Click();
    w->lb_traces->setCurrentRow(0);
    w->btn_deletetrace->click();
    EXPECT_EQ(w->Traces().size(), size_t(TfTransfer::MaxTraces - 1));
    EXPECT_TRUE(w->btn_store->isEnabled());
    w->cb_fft->setCurrentIndex(4);
    dialogs.openAnswer = file;
    s.main->Projects().LoadPrject1Click();
    ASSERT_EQ(w->Traces().size(), stored.size());
    EXPECT_EQ(w->cb_fft->currentIndex(), 1);
    EXPECT_EQ(w->Analysis().Delay(), 100);
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w->Traces()[i].Name, stored[i].Name);
        EXPECT_EQ(w->Traces()[i].Color, stored[i].Color);
        ASSERT_EQ(w->Traces()[i].MagnitudeDb.size(), stored[i].MagnitudeDb.size());
        for (size_t k = 0; k < stored[i].MagnitudeDb.size(); ++k) {
            if (std::isnan(stored[i].MagnitudeDb[k]))
                EXPECT_TRUE(std::isnan(w->Traces()[i].MagnitudeDb[k]));
            else
                EXPECT_NEAR(w->Traces()[i].MagnitudeDb[k], stored[i].MagnitudeDb[k], 0.006);
        }
    }
}

} // namespace
