/*
 * Draws known signals into a small TMMSpectrum and checks single pixels, spot geometry, peak
 * markers, the grid, the read-out box, the peak label and the scroll kind. PeakTimerService runs
 * on manual ticks for the whole suite, so held peaks never decay between calls. Each test starts
 * from a 200 × 87 drawing area with a 512-point rectangular FFT on mono 16-bit audio. An integer
 * bin in Sine therefore lands in one bin, and its column is found through ColumnFirstBin.
 * TestSignal supplies continuous stereo blocks for the label, picture and scroll tests.
 */
#include "analysis/MMSpectrum.h"
#include "framework/MMPCMSupport.h"
#include "framework/PeakTimerService.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Stereo 16-bit: a 1 kHz sine at -12 dBFS plus pink noise around -30 dBFS, continuing across calls.
class TestSignal {
public:
    // Phase (m_n), the random engine and the filter states all carry over between calls, so
    // successive blocks join into one signal.
    std::vector<int16_t> Next(int Frames)
    {
        std::vector<int16_t> out(2 * static_cast<size_t>(Frames));
        std::normal_distribution<double> white(0.0, 1.0);
        for (int i = 0; i < Frames; ++i) {
            const double w = white(m_rng);
            // Pink by a fixed set of first-order filters.
            b0 = 0.99886 * b0 + w * 0.0555179;
            b1 = 0.99332 * b1 + w * 0.0750759;
            b2 = 0.96900 * b2 + w * 0.1538520;
            b3 = 0.86650 * b3 + w * 0.3104856;
            b4 = 0.55000 * b4 + w * 0.5329522;
            b5 = -0.7616 * b5 - w * 0.0168980;
            // b6 is read before it is updated, so the pink sum uses the previous sample's b6 term;
            // swapping these lines would change the noise.
            const double pink = (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362) * 0.11;
            b6 = w * 0.115926;
            // A peak of 0.25 is -12 dBFS.
            const double s = 0.25 * std::sin(2 * kPi * 1000.0 * m_n++ / 44100.0) + 0.3 * pink;
            // Clamping before scaling keeps noise peaks from wrapping the int16.
            const auto v = static_cast<int16_t>(std::lround(std::clamp(s, -1.0, 1.0) * 32767));
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
        return out;
    }

private:
    // A fixed seed gives the same noise on every run.
    std::mt19937 m_rng{42};
    long m_n = 0;
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

class SpectrumDrawing : public ::testing::Test {
protected:
    // With manual ticks, peak hold and decay depend on processed blocks, not on wall-clock time.
    static void SetUpTestSuite() { PeakTimerService::UseManualTicks(true); }
    static void TearDownTestSuite() { PeakTimerService::UseManualTicks(false); }

    void SetUp() override
    {
        TWaveFormatEx f;
        BuildPCMFormat(f, 16, 1, 44100);
        spectrum.AssignPCMFormat(&f);
        // The widget is 202 × 89 and its drawing area is 200 × 87.
        spectrum.resize(202, 89); // area 200 × 87
        spectrum.SetFFTLength(512);
        // No window, so a bin-centred sine does not leak into neighbouring bins.
        spectrum.SetWindow(fwRectangular);
        spectrum.show();
    }

    // Bin is the number of cycles per 512 samples, and Amplitude is the fraction of full scale.
    std::vector<int16_t> Sine(double Bin, double Amplitude)
    {
        std::vector<int16_t> b(512);
        for (int i = 0; i < 512; ++i)
            b[i] = static_cast<int16_t>(std::lround(Amplitude * 32767 * std::sin(2 * kPi * Bin * i / 512)));
        return b;
    }

    QRgb At(int x, int y) const { return spectrum.DIBCanvas().Pixel(x, y) & 0xffffff; }
    static QRgb C(const QColor& c) { return c.rgb() & 0xffffff; }

    TMMSpectrum spectrum;
};

} // namespace

TEST_F(SpectrumDrawing, SpotGeometryAndZones)
{
    EXPECT_EQ(spectrum.DrawingArea().height(), 87);
    // With the default spot height, 87 rows hold 44 spots, split into three colour zones at 22 and
    // 37.
    EXPECT_EQ(spectrum.Spots(), 44);
    EXPECT_EQ(spectrum.SpotOffset(), 0);
    EXPECT_EQ(spectrum.ZoneLimit1(), 22);
    EXPECT_EQ(spectrum.ZoneLimit2(), 37);
    spectrum.SetSpotHeight(29);
    EXPECT_EQ(spectrum.SpotHeight(), 29);
    // 29 is a third of 87; 30 exceeds that and leaves the height at 29.
    spectrum.SetSpotHeight(30);
    EXPECT_EQ(spectrum.SpotHeight(), 29) << "more than a third of the height is ignored";
}

TEST_F(SpectrumDrawing, FullBarLightsEveryZoneAndUnlitSpotsShowInactive)
{
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    // 256 bins on 200 columns: find the column of bin 64.
    int x = 0;
    // Advances to the last column whose first bin is not past bin 64.
    while (spectrum.ColumnFirstBin()[x + 1] <= 64)
        ++x;
    const int h = 87;
    EXPECT_EQ(At(x, h - 1), C(spectrum.Colors(scBar1))) << "lowest spot";
    // Spot i (counted from 1) ends at row 87 - 2i + 1, so row 26 is spot 31 and row 0 is spot 44.
    EXPECT_EQ(At(x, h - 2 * 30 - 1), C(spectrum.Colors(scBar2))) << "spot 31";
    EXPECT_EQ(At(x, 0), C(spectrum.Colors(scBar3))) << "the top spot of a full bar";
    // Row 1 is the gap between spots 43 and 44.
    EXPECT_EQ(At(x, 1), C(spectrum.Color())) << "the gap between spots";
    // Forty columns away, the rectangular window leaves no energy, so those spots show in their
    // zone's inactive colour.
    const int quiet = x + 40;
    EXPECT_EQ(At(quiet, 0), C(spectrum.Colors(scInactive3)));
    EXPECT_EQ(At(quiet, h - 2 * 30 - 1), C(spectrum.Colors(scInactive2)));

    spectrum.SetDrawInactive(false);
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    EXPECT_EQ(At(quiet, 0), C(spectrum.Color()));
}

TEST_F(SpectrumDrawing, PeakMarkersHangBelowTheHeldPeak)
{
    spectrum.SetNumPeaks(3);
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    // The silent block drops the bar while the held peak stays at the top spot.
    spectrum.ProcessPCMBlock(std::vector<int16_t>(512, 0).data());
    int x = 0;
    while (spectrum.ColumnFirstBin()[x + 1] <= 64)
        ++x;
    auto spotRow = [](int i) { return 87 - 2 * i + 1; };
    EXPECT_EQ(At(x, spotRow(44)), C(spectrum.Colors(scBar3)));
    EXPECT_EQ(spectrum.ColumnRecords()[x].Peak.load(), 44);
    // Three markers fill spots 44 to 42, and spot 41 below them is unlit.
    EXPECT_EQ(At(x, spotRow(42)), C(spectrum.Colors(scBar3)));
    EXPECT_EQ(At(x, spotRow(41)), C(spectrum.Colors(scInactive3))) << "unlit below three markers";
}

TEST_F(SpectrumDrawing, DrawBarHandlerGetsHeightAsFullBar)
{
    int maxSpots = 0;
    int calls = 0;
    spectrum.SetOnDrawBar([&](TObject*, TMMDIBCanvas&, const QRect&, int nSpots, int) {
        maxSpots = std::max(maxSpots, nSpots);
        ++calls;
    });
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    EXPECT_GT(calls, 100);
    // The handler gets the bar height in pixels (about 87), not the 44 spots of the built-in
    // drawing.
    EXPECT_NEAR(maxSpots, 87, 1) << "a full-scale sine fills nearly all H spots";
}

TEST_F(SpectrumDrawing, LogGridOnFortyPixelsHasFourDivisions)
{
    // The drawing area becomes 200 × 40.
    spectrum.resize(202, 42);
    spectrum.SetLogAmp(true);
    spectrum.SetDrawGrid(true);
    spectrum.SetDrawInactive(false);
    // Silence with inactive spots turned off leaves only the grid in its colour.
    spectrum.ProcessPCMBlock(std::vector<int16_t>(512, 0).data());
    std::vector<int> rows;
    const QRgb grid = C(spectrum.Colors(scGrid));
    for (int y = 0; y < 40; ++y) {
        int n = 0;
        for (int x = 0; x < 200; ++x)
            n += At(x, y) == grid;
        // A row counts as a grid line when more than 60 of its 200 pixels have the grid colour.
        if (n > 60)
            rows.push_back(y);
    }
    // Five lines spaced about 10 rows apart give four divisions.
    EXPECT_EQ(rows, (std::vector<int>{0, 9, 19, 29, 39}));
}

TEST_F(SpectrumDrawing, ReadOutBoxOnlyWhenEnabled)
{
    const QPoint inside = spectrum.DrawingArea().center();
    auto press = [&](QEvent::Type type) {
        QMouseEvent e(type, QPointF(inside), QPointF(spectrum.mapToGlobal(inside)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&spectrum, &e);
    };
    // A press on a disabled control does not open the read-out box.
    spectrum.SetEnabled(false);
    press(QEvent::MouseButtonPress);
    EXPECT_FALSE(spectrum.InfoMode());
    spectrum.SetEnabled(true);
    spectrum.ProcessPCMBlock(std::vector<int16_t>(512, 0).data());
    // A deep copy, so later drawing cannot change the saved picture.
    const QImage before = spectrum.DIBCanvas().Image().copy();
    press(QEvent::MouseButtonPress);
    EXPECT_TRUE(spectrum.InfoMode());
    EXPECT_NE(spectrum.DIBCanvas().Image(), before) << "the box is drawn";
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    EXPECT_NE(spectrum.Values()[64], 1) << "frozen while the box shows";
    // Bin 64 keeps the 0 of the silent frame, because the full-scale sine is ignored while the box
    // is open.
    EXPECT_EQ(spectrum.Values()[64], 0);
    press(QEvent::MouseButtonRelease);
    EXPECT_FALSE(spectrum.InfoMode());
    EXPECT_EQ(spectrum.DIBCanvas().Image(), before) << "the pixels under the box are restored";
}

TEST_F(SpectrumDrawing, PeakLabelNamesTheStrongestColumn)
{
    spectrum.SetDisplayPeak(true);
    spectrum.SetFFTLength(4096);
    spectrum.SetLogAmp(true);
    TWaveFormatEx f;
    BuildPCMFormat(f, 16, 2, 44100);
    // The format switches to stereo after the mono one set in SetUp.
    spectrum.AssignPCMFormat(&f);
    TestSignal sig;
    spectrum.ProcessPCMBlock(sig.Next(4096).data());
    TSpectrumPeakInfo info;
    spectrum.GetPeakInfo(info);
    // The tolerance is 1.5 bins, about 16 Hz.
    EXPECT_NEAR(info.Freq, 1000, 44100.0 / 4096 * 1.5);
    // The label is the peak frequency to one decimal, followed by " Hz".
    EXPECT_EQ(spectrum.PeakText, QString::asprintf("%.1f Hz", info.Freq).toStdString());
    spectrum.SetDisplayPeak(false);
    spectrum.ProcessPCMBlock(sig.Next(4096).data());
    EXPECT_EQ(spectrum.PeakText, "");
    spectrum.SetDisplayPeak(true);
    std::vector<int16_t> tone(2 * 4096);
    for (int i = 0; i < 4096; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * kPi * 3000 * i / 44100)));
    spectrum.ProcessPCMBlock(tone.data());
    spectrum.GetPeakInfo(info);
    EXPECT_NEAR(info.Freq, 3000, 44100.0 / 4096 * 1.5);
    EXPECT_EQ(spectrum.PeakText, QString::asprintf("%.1f Hz", info.Freq).toStdString()) << "another tone, another text";
}

// Renders every kind as the analyzer shows it, for a person to look at.
TEST_F(SpectrumDrawing, PicturesOfEveryKind)
{
    const QString dir = QStringLiteral(SONALYX_PICTURE_DIR);
    QDir().mkpath(dir);
    // Indexed by kind, so this order must match the kind values.
    const char* names[] = {"dots", "lines", "vlines", "bars", "peaks", "scroll"};
    for (auto kind : {skDots, skLines, skVLines, skBars, skPeaks, skScroll}) {
        TMMSpectrum s;
        TWaveFormatEx f;
        BuildPCMFormat(f, 16, 2, 44100);
        s.AssignPCMFormat(&f);
        s.resize(1024, 400);
        s.SetFFTLength(4096);
        s.SetWindow(fwHanning);
        s.SetLogFreq(true);
        s.SetLogAmp(true);
        s.SetDrawAmpScale(true);
        s.SetDrawFreqScale(true);
        s.SetDrawGrid(true);
        s.SetDisplayPeak(true);
        s.SetKind(kind);
        s.SetDecayMode(dmExponential);
        s.SetDecay(3);
        if (kind == skBars || kind == skPeaks) {
            s.SetSpotHeight(2);
            s.SetSpace(1);
        }
        s.show();
        TestSignal sig;
        // Forty blocks give exponential decay and the scroll history time to build up.
        for (int i = 0; i < 40; ++i)
            s.ProcessPCMBlock(sig.Next(4096).data());
        const QImage img = s.RenderControl();
        EXPECT_TRUE(img.save(dir + "/spectrum_" + names[kind] + ".png"));
        TSpectrumPeakInfo info;
        s.GetPeakInfo(info);
        EXPECT_NEAR(info.Freq, 1000, 44100.0 / 4096 * 1.5) << names[kind];
    }
}

// A vertical line rises from the bottom to its level, so its top reads that level on the dB
// axis (not a bar centred on the middle, whose top would read a level mirrored about -30 dB).
TEST_F(SpectrumDrawing, VerticalLinesRiseFromTheBottomToTheirLevel)
{
    spectrum.SetLogAmp(true);
    spectrum.SetKind(skVLines);
    spectrum.SetSpace(0);
    const int h = spectrum.DrawingArea().height();
    const QRgb back = C(spectrum.Color());
    for (const double db : {-10.0, -20.0, -45.0}) {
        spectrum.ProcessPCMBlock(Sine(64, std::pow(10.0, db / 20)).data());
        // Bin 64 of 256 on 200 columns is column 50.
        const int x = 64 * 200 / 256; // bin 64 of 256 on 200 columns
        int top = h;
        // Walks up from the bottom row while the pixels are lit; top ends at the highest lit row
        // of that run.
        for (int y = h - 1; y >= 0 && At(x, y) != back; --y)
            top = y;
        EXPECT_EQ(At(x, h - 1) != back, true) << db << " dB: lit from the bottom row";
        // The log axis spans 60 dB over h rows, so row y reads -60·y/h; the tolerance is two rows.
        EXPECT_NEAR(-60.0 * top / h, db, 60.0 * 2 / h) << db << " dB: the top row reads the level";
        for (int y = 0; y < top; ++y)
            ASSERT_EQ(At(x, y), back) << db << " dB: nothing above the top, row " << y;
    }
}

// The scroll kind draws each new trace in the top third, scaled to it, and slides the older ones
// down; an older trace in front hides what of a newer one lies behind it.
TEST_F(SpectrumDrawing, ScrollTracesStayInTheTopThirdAndHideWhatLiesBehindThem)
{
    spectrum.SetLogAmp(true);
    spectrum.SetKind(skScroll);
    spectrum.repaint();
    // This equals h / 3, which is 29 for 87 rows.
    const int h = spectrum.DrawingArea().height(), third = h - (h - h / 3);
    const QRgb back = C(spectrum.Color());
    const int x = 64 * 200 / 256;
    auto topAt = [&](int col) {
        for (int y = 0; y < h; ++y)
            if (At(col, y) != back)
                return y;
        return h;
    };
    // A -20 dBFS tone: two thirds of the axis, two thirds of the third.
    spectrum.ProcessPCMBlock(Sine(64, 0.1).data());
    // -20 dBFS is two thirds up the 60 dB axis: 29 - 19 = row 10.
    EXPECT_NEAR(topAt(x), third - third * 2 / 3, 1) << "scaled into the top third, not pinned to the top row";
    // Column 150 is far from the tone, so it sits at the bottom of the third.
    EXPECT_GE(topAt(150), third - 1) << "silence sits at the bottom of the third";
    // A quieter frame: its trace lies behind the louder one, which moved 2 rows down.
    const int loud = topAt(x);
    spectrum.ProcessPCMBlock(Sine(64, 0.01).data());
    // Each new frame moves the older traces down two rows.
    EXPECT_EQ(topAt(x), loud + 2) << "the older, louder trace stays in front";
    int lit = 0;
    for (int y = 0; y < loud + 2; ++y)
        lit += At(x, y) != back;
    EXPECT_EQ(lit, 0) << "no part of the newer trace shows above the older one at the tone";
    // A louder frame rises above the older traces again.
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    // A full-scale frame reaches row 0 again.
    EXPECT_NEAR(topAt(x), 0, 1);
}

// Switching to the scroll kind starts the relief on a clean picture: nothing of the bars drawn
// before slides down through it.
TEST_F(SpectrumDrawing, ScrollStartsOnACleanPicture)
{
    spectrum.SetLogAmp(true);
    spectrum.SetKind(skBars);
    // A light background for the bars, so any leftover pixels differ from the black used
    // afterwards.
    spectrum.SetColor(QColor(200, 200, 180));
    spectrum.ProcessPCMBlock(Sine(64, 1.0).data());
    spectrum.SetColor(Qt::black);
    spectrum.SetKind(skScroll);
    spectrum.ProcessPCMBlock(Sine(64, 0.1).data());
    const int h = spectrum.DrawingArea().height(), w = spectrum.DrawingArea().width();
    int left = 0;
    // Everything below the top third could only come from older pictures, and after one scroll
    // frame there should be none.
    for (int y = h / 3 + 1; y < h; ++y)
        for (int x = 0; x < w; ++x)
            left += At(x, y) != 0;
    EXPECT_EQ(left, 0) << "pixels of the old picture below the new trace";
}
