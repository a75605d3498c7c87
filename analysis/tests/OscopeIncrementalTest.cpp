// A shown scope takes its last trace away and draws the new one instead of clearing its whole
// canvas for every block; the canvas must stay exactly what a full redraw of the same block paints.
#include "CanvasCompare.h"
#include "analysis/MMOscope.h"
#include "framework/MMPCMSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

class OscopeIncremental : public ::testing::Test {
protected:
    void SetUp() override
    {
        scope.resize(200, 120);
        scope.show();
        TWaveFormatEx f{};
        BuildPCMFormat(f, 16, 1, 44100);
        scope.AssignPCMFormat(&f);
    }

    // A block of a few sines of random size, now and then driven past full scale or silent.
    std::vector<int16_t> RandomBlock()
    {
        std::vector<int16_t> b(static_cast<size_t>(scope.BlockBytes()) / 2);
        const double amp = std::uniform_real_distribution<double>(0, 45000)(rng);
        const double f1 = std::uniform_real_distribution<double>(0.01, 0.6)(rng);
        const double f2 = std::uniform_real_distribution<double>(0.01, 0.3)(rng);
        const bool silent = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
        for (size_t i = 0; i < b.size(); ++i) {
            const double v = silent ? 0 : amp * (0.7 * std::sin(f1 * i) + 0.3 * std::sin(f2 * i + 1));
            b[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
        return b;
    }

    // Blocks with Change applied before some of them, every few blocks compared with a full pass.
    void FeedAndCompare(int Blocks, const std::function<void(int)>& Change = {})
    {
        for (int n = 0; n < Blocks; ++n) {
            if (Change)
                Change(n);
            const std::vector<int16_t> block = RandomBlock();
            scope.ProcessPCMBlock(block.data());
            if (n % 4 == 3 || n % 11 == 10 || n == Blocks - 1) {
                const std::string diff = DifferenceFromFullRedraw(scope.DIBCanvas().Image(), [&] { scope.DrawPass(); });
                ASSERT_TRUE(diff.empty()) << "after block " << n << ": " << diff;
            }
        }
    }

    std::mt19937 rng{5};
    TMMOscope scope;
};

struct TraceCase {
    const char* Name;
    TMMOscopeKind Kind;
    int Steps, Gain;
    TMMOscopeEffect Effect;
    bool MidLine, Grid;
};

const TraceCase kTraceCases[] = {
    {"dots", okDots, 1, 0, efNone, false, false},
    {"dots, steps, grid", okDots, 3, 4, efPeak, false, true},
    {"connected lines", okConLines, 1, 0, efNone, true, true},
    {"connected lines, steps, over full scale", okConLines, 4, 24, efSplit, false, true},
    {"vertical lines", okVertLines, 1, 8, efPeak, true, false},
    {"mirrored lines", okMirLines, 2, 0, efPeak, false, true},
    {"spikes", okSpikes, 1, 12, efSplit, true, true},
};

} // namespace

TEST_F(OscopeIncremental, TracesMatchAFullRedrawBitForBit)
{
    for (const TraceCase& c : kTraceCases) {
        SCOPED_TRACE(c.Name);
        scope.SetKind(c.Kind);
        scope.SetSteps(c.Steps);
        scope.SetGain(c.Gain);
        scope.SetEffect(c.Effect);
        scope.SetDrawMidLine(c.MidLine);
        scope.SetDrawGrid(c.Grid);
        FeedAndCompare(40);
        if (HasFatalFailure())
            return;
    }
}

// Whatever lies under the trace may change between two blocks without a repaint in between.
TEST_F(OscopeIncremental, ChangesUnderTheTraceBetweenBlocksAreDrawn)
{
    scope.SetKind(okConLines);
    const QImage picture(50, 30, QImage::Format_RGB32);
    const std::function<void(int)> changes[] = {
        [&](int n) { scope.SetDrawGrid(n % 6 < 3); },
        [&](int n) { scope.SetDrawMidLine(n % 5 < 2); },
        [&](int n) { scope.SetByIndex(ocGrid, n % 2 ? Qt::green : Qt::gray); },
        [&](int n) { scope.SetColor(n % 3 ? Qt::black : Qt::darkBlue); },
        [&](int n) { scope.SetSelection(n % 4 == 1 ? 20 : -1, n % 4 == 1 ? 60 : -1); },
        [&](int n) { scope.SetLocator(n % 3 == 2 ? 70 : -1); },
        [&](int n) { scope.SetEnabled(n % 5 != 4); },
        [&](int n) { scope.SetKind(n % 2 ? okConLines : okSpikes); },
        [&](int n) {
            QImage p = picture;
            p.fill(n % 2 ? Qt::darkRed : Qt::darkGreen);
            scope.SetBackGroundDIB(p);
            scope.SetUseBackGroundDIB(n % 3 != 0);
        },
        [&](int n) { scope.resize(200, n % 7 < 3 ? 120 : 90); },
        [&](int n) {
            if (n % 5 == 1)
                scope.OnDrawLine = [](TObject*, TMMDIBCanvas& dib, const QRect&, const int16_t*) {
                    dib.SetColor(qRgb(200, 0, 0));
                    dib.Fill();
                };
            else
                scope.OnDrawLine = nullptr;
        },
        [&](int n) {
            // A recorder that restarts, then the plain scope again before any recorder block.
            scope.SetDrawGrid(true);
            if (n % 4 == 1) {
                scope.SetScroll(true);
                scope.ResetView();
                scope.SetScroll(false);
            }
        },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE("change " + std::to_string(i));
        FeedAndCompare(24, changes[i]);
        if (HasFatalFailure())
            return;
    }
}
