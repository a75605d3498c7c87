// One level reference: known signals played through the real chain read their level in dBFS on
// the meters, the RMS bars, the read-outs and the band displays of the main window.
#include "PlayerSession.h"
#include "analyzer/bands/TBandLevels.h"
#include "analyzer/controls/TRadioGroup.h"
#include "analyzer/controls/TRadioGroupBox.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/panels/LevelMath.h"
#include "analyzer/panels/TLevelColumn.h"
#include "analyzer/panels/TPanAnalyzer.h"
#include "analyzer/panels/TPanPlayer.h"
#include "analyzer/windows/TfOutfitL.h"
#include "analysis/LevelReference.h"
#include "analysis/MMLevel.h"
#include "analysis/MMLevelScale.h"
#include "analysis/MMSpectrum.h"
#include "files/MMWave.h"
#include "framework/MMPCMSupport.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace playertest;

namespace {

// A stereo 16-bit file at 44.1 kHz of the given samples (full scale 1.0) on both channels.
void WriteSamples(const QString& File, const std::vector<double>& v)
{
    TWaveFormatEx f{};
    BuildPCMFormat(f, 16, 2, 44100);
    TMMWave wave;
    wave.CreateFile(File.toStdString(), &f);
    std::vector<int16_t> samples(v.size() * 2);
    for (size_t i = 0; i < v.size(); ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lrint(std::clamp(v[i] * 32767, -32768.0, 32767.0)));
    wave.WriteData(samples.data(), static_cast<int64_t>(samples.size() * sizeof(int16_t)));
    wave.CloseFile();
}

std::vector<double> Sine(double Hz, double Db, double Seconds)
{
    std::vector<double> v(static_cast<size_t>(Seconds * 44100));
    const double a = std::pow(10.0, Db / 20);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = a * std::sin(2 * std::numbers::pi * Hz * static_cast<double>(i) / 44100);
    return v;
}

class LevelsInDbfs : public PlayerTest {
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        Start("btn_wavPlayer");
        main->Timer2Timer(); // the stored ballistics, at once
        column = dynamic_cast<TLevelColumn*>(main->findChild<QObject*>("LevelColumn"));
        levels = dynamic_cast<TfOutfitL*>(main->findChild<QDialog*>("fOutfitL"));
        ASSERT_TRUE(column && levels);
        levels->rg_Meter->SetItemIndex(msDBFullScale);
    }
    // Plays the samples and runs Action once Ready holds and 1.5 s of them went by, so that the
    // meters' histories hold nothing but the signal.
    void WhilePlaying(const std::vector<double>& Samples, const std::function<bool()>& Ready, const std::function<void()>& Action)
    {
        const QString file = Fixture("signal.wav");
        WriteSamples(file, Samples);
        dialogs.openAnswer = file;
        player->btn_eject->click();
        player->btn_play->click();
        ASSERT_TRUE(When([&] { return player->TrackBar->value() >= 1500 && Ready(); }, [&] {
            Action();
            player->btn_stop->click();
        }));
    }
    const TAnalyzerDisplays& d() const { return main->Displays(); }
    TLevelColumn* column = nullptr;
    TfOutfitL* levels = nullptr;
};

// Where the scale beside the meter reads the level at which the meter's bar ends: between the
// two labels around the bar's end, in proportion.
double ScaleReading(const TMMLevelScale& Scale, const TMMLevel& Meter)
{
    const double end = Meter.BarEnd(Meter.CurrentSpots());
    const QPoint inScale = Scale.mapFrom(Scale.window(), Meter.mapTo(Meter.window(), QPoint(0, static_cast<int>(std::lround(end)))));
    const auto labels = Scale.MeterLabels();
    for (size_t i = 0; i + 1 < labels.size(); ++i) {
        const auto& a = labels[i];
        const auto& b = labels[i + 1];
        if ((inScale.y() - a.Pos) * (inScale.y() - b.Pos) <= 0 && a.Pos != b.Pos)
            return a.Text.toDouble() + (b.Text.toDouble() - a.Text.toDouble()) * (inScale.y() - a.Pos) / (b.Pos - a.Pos);
    }
    return NAN;
}

} // namespace

// A 1 kHz sine at -20 dBFS: the dBFS meter's bar and the scale beside it, its read-out and the
// RMS bar read -20; the scale spans what the meter spans.
TEST_F(LevelsInDbfs, ASineReadsItsLevelOnTheMeterItsScaleItsReadoutAndTheRmsBar)
{
    double bar = NAN, scale = NAN, rmsBar = NAN, scaleTop = NAN, scaleBottom = NAN;
    QString readout;
    WhilePlaying(
        Sine(1000, -20, 4), [&] { return d().MMLevel1->CurrentSpots() > 0 && d().MMLevel5->CurrentSpots() > 0 && column->Label17->text() != "-inf"; },
        [&] {
            bar = d().MMLevel1->ShownDb();
            scale = ScaleReading(*d().MMLevelScale1, *d().MMLevel1);
            rmsBar = d().MMLevel5->ShownDb();
            readout = column->Label17->text();
            const auto labels = d().MMLevelScale1->MeterLabels();
            ASSERT_FALSE(labels.empty());
            scaleTop = labels.front().Text.toDouble();
            scaleBottom = labels.back().Text.toDouble();
        });
    EXPECT_NEAR(bar, -20, 1) << "the bar";
    EXPECT_NEAR(scale, -20, 1) << "the scale at the bar's end";
    EXPECT_NEAR(readout.toDouble(), -20, 1) << readout.toStdString();
    EXPECT_NEAR(rmsBar, -20, 0.5) << "the RMS bar: a sine reads its own level";
    EXPECT_EQ(scaleTop, 0);
    EXPECT_EQ(scaleBottom, d().MMLevel1->Sensitivy()) << "the printed scale spans what the meter spans";
}

// White noise whose samples have an RMS of -30 dB re full scale reads -26.99 dBFS on the RMS bar.
TEST_F(LevelsInDbfs, NoiseReadsItsRmsPlus3DbOnTheRmsBar)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> v(4 * 44100);
    double sum = 0;
    for (double& x : v) {
        x = white(rng);
        sum += x * x;
    }
    const double scale = std::pow(10.0, -30.0 / 20) / std::sqrt(sum / static_cast<double>(v.size()));
    for (double& x : v)
        x *= scale;
    double rmsBar = NAN;
    WhilePlaying(v, [&] { return d().MMLevel5->CurrentSpots() > 0; }, [&] {
        rmsBar = d().MMLevel5->ShownDb();
    });
    EXPECT_NEAR(rmsBar, -26.99, 0.5);
}

// A 1 kHz sine at -20 dBFS lifts its band to -20 dBFS in every octave band mode of the main window.
TEST_F(LevelsInDbfs, ASineReadsItsLevelInEveryBandModeOfTheMainWindow)
{
    auto* analyzer = dynamic_cast<TPanAnalyzer*>(main->Region("pan_analyzer"));
    ASSERT_TRUE(analyzer);
    TMMSpectrum& s = *d().MMSpectrum1;
    for (const int item : {0, 1, 2, 3}) {
        analyzer->rg_octave->SetItemIndex(item);
        ASSERT_EQ(analyzer->rg_octave->ItemIndex(), item);
        const int bands = s.FFTLength() / 2;
        double shown = NAN;
        WhilePlaying(
            Sine(1000, -20, 3), [&] { return s.Values()[bands * 17 / 32] > 0; },
            [&] {
                int t = 0;
                for (int j = 0; j < bands; ++j)
                    if (s.Values()[j] > s.Values()[t])
                        t = j;
                const int32_t v = s.Values()[t];
                shown = s.LogAmp() && s.DecayMode() == dmNone ? LevelReference::SpectrumUnitsToDbfs(v) : LevelReference::SpectrumLinearToDbfs(v);
            });
        EXPECT_NEAR(shown, -20, 1) << "item " << item;
    }
}

// In "FFT> 2048 Bars" at 44.1 kHz the peak label names the tone's frequency to a tenth of a line.
TEST_F(LevelsInDbfs, ThePeakLabelNamesTheTonesFrequencyInFft2048Bars)
{
    auto* analyzer = dynamic_cast<TPanAnalyzer*>(main->Region("pan_analyzer"));
    ASSERT_TRUE(analyzer);
    analyzer->rg_octave->SetItemIndex(4);
    TMMSpectrum& s = *d().MMSpectrum1;
    ASSERT_EQ(s.FFTLength(), 2048);
    if (!analyzer->CheckBox5->isChecked())
        analyzer->CheckBox5->click();
    ASSERT_TRUE(s.DisplayPeak());
    const double tenth = 44100.0 / 2048 / 10;
    for (const double hz : {1000.0, 440.0}) {
        double shown = NAN;
        WhilePlaying(
            Sine(hz, -12, 3), [&] { return std::abs(std::atof(s.PeakText.c_str()) - hz) < 50; },
            [&] { shown = std::atof(s.PeakText.c_str()); });
        EXPECT_NEAR(shown, hz, tenth) << s.PeakText;
    }
}
