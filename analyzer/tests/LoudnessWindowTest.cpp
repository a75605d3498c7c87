// The loudness window on the live input of the real main window (the built-in test signal).
#include "MainWindowSession.h"
#include "analyzer/main/TFrmMain.h"
#include "analyzer/windows/TfLoudness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <cmath>

namespace {

using LoudnessWindow = MainWindowFixture;

// Formats through the meter's own formatter, so the label checks follow its rounding and minus
// sign.
QString Text(double Value)
{
    return QString::fromStdString(TLoudnessMeter::Text(Value));
}

TEST_F(LoudnessWindow, MeasuresTheLiveInputFromTheMeasureMenu)
{
    MainWindowSession s(folder.path());
    QAction* item = s.main->Action("Loudness1Click");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), QString::fromUtf8("&Loudness\u2026"));
    ASSERT_FALSE(item->associatedObjects().isEmpty());
    auto* menu = qobject_cast<QMenu*>(item->associatedObjects().first());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Mea&sure");
    ASSERT_TRUE(item->isEnabled());
    item->trigger();

    auto* w = s.main->findChild<TfLoudness*>("fLoudness");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    const TLoudnessMeter& m = w->Meter();
    // The test signal is pumped for up to 60 s, until both the short-term loudness and the
    // loudness range are finite.
    ASSERT_TRUE(session::PumpUntil([&] { return std::isfinite(m.ShortTerm()) && std::isfinite(m.Range()); }, 60000))
        << "three seconds of the test signal give every figure";
    EXPECT_EQ(m.Channels(), 2);
    // Refresh brings the labels up to the meter's current figures before the label text is
    // compared with them.
    w->Refresh();
    EXPECT_GT(m.Integrated(), -60.0);
    EXPECT_LT(m.Integrated(), 0.0);
    // The sample peak may exceed the true peak only by 0.01 dB.
    EXPECT_LE(m.MaxSamplePeak(), m.MaxTruePeak() + 0.01);
    EXPECT_EQ(w->lbl_integrated->text(), Text(m.Integrated()) + " LUFS");
    EXPECT_EQ(w->lbl_truePeak->text(), Text(m.MaxTruePeak()) + " dBTP");
    for (QLabel* l : {w->lbl_momentary, w->lbl_shortTerm, w->lbl_integrated, w->lbl_range, w->lbl_truePeak})
        EXPECT_FALSE(l->text().contains("inf")) << l->objectName().toStdString() << ": " << l->text().toStdString();
    // A stereo input shows the first two channel peak labels, the second prefixed "R ", and hides
    // the third.
    EXPECT_TRUE(w->lbl_channelPeaks[0]->isVisible());
    EXPECT_TRUE(w->lbl_channelPeaks[1]->text().startsWith("R "));
    EXPECT_FALSE(w->lbl_channelPeaks[2]->isVisible());

    // A preset target and a typed one, and the deviation from each.
    struct {
        // A Preset of −1 means the value is typed into ed_target. A typed −24 equals a preset, so
        // the combo box shows that preset's name, while −18.5 shows "Typed".
        int Preset;       // -1: typed
        double Typed, Target;
        QString Choice;
    } targets[] = {
        {3, 0, -14.0, QString::fromUtf8("\u221214 LUFS (streaming)")},
        {-1, -18.5, -18.5, "Typed"},
        {-1, -24.0, -24.0, QString::fromUtf8("\u221224 LUFS (ATSC A/85)")},
    };
    for (const auto& t : targets) {
        if (t.Preset >= 0)
            w->cb_target->setCurrentIndex(t.Preset);
        else
            w->ed_target->setValue(t.Typed);
        EXPECT_EQ(w->Target(), t.Target);
        EXPECT_EQ(w->cb_target->currentText(), t.Choice);
        EXPECT_DOUBLE_EQ(w->ed_target->value(), t.Target);
        // Pausing freezes Integrated, so the deviation label and d describe the same figure. Start
        // resumes the measurement for the next target.
        w->btn_pause->click();
        const double d = m.Integrated() - t.Target;
        // A "+" is added only when the deviation is above 0.05 LU.
        EXPECT_EQ(w->lbl_deviation->text(), (d > 0.05 ? "+" : "") + Text(d) + " LU");
        w->btn_start->click();
    }
    w->grab().save(session::ScreenshotDir() + "/loudness-window.png");

    // Paused, the window hears the input and measures none of it.
    w->btn_pause->click();
    // While paused, the pause button is disabled.
    EXPECT_FALSE(w->btn_pause->isEnabled());
    const double measured = m.Duration();
    const int64_t heard = w->FramesHeard();
    // At least one second of input frames must be heard while paused, yet the measured duration
    // must stay the same.
    ASSERT_TRUE(session::PumpUntil([&] { return w->FramesHeard() > heard + m.SampleRate(); }, 30000));
    EXPECT_EQ(m.Duration(), measured);

    w->btn_reset->click();
    // After reset the labels show −inf with the Unicode minus sign U+2212, and the measured
    // duration returns to 0.
    EXPECT_EQ(w->lbl_integrated->text(), QString::fromUtf8("\u2212inf LUFS"));
    EXPECT_EQ(w->lbl_momentary->text(), QString::fromUtf8("\u2212inf LUFS"));
    EXPECT_EQ(m.Duration(), 0.0);
    w->btn_start->click();
    ASSERT_TRUE(session::PumpUntil([&] { return std::isfinite(m.Momentary()); }, 30000));
    w->close();
}

} // namespace
