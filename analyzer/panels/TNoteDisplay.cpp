/*
 * Names the musical note nearest the loudest spectrum bin. A table of 96 equal-tempered notes
 * (eight octaves of twelve) is built once with whole-Hz frequencies. UpdateNoteDisplay runs on
 * every trigger but acts only on every 55th. It takes the bin with the largest max-hold value,
 * multiplies its index by the bin width, and looks up a note within 1 Hz.
 */
#include "analyzer/panels/TNoteDisplay.h"

#include "analysis/MMPeakDetect.h"

#include <QLabel>

#include <cmath>

namespace {

constexpr int Octaves = 8;
constexpr int Semitones = 12;

struct TNoteTable {
    int Frequency[Octaves * Semitones];
    QString Name[Octaves * Semitones];
    QString Empty;

    TNoteTable()
    {
        static const char* const names[Semitones] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
        for (int o = 1; o <= Octaves; ++o)
            for (int s = 1; s <= Semitones; ++s) {
                const int i = (o - 1) * Semitones + (s - 1);
                // Semitone 10 of octave 4 is 440 Hz. Example: o=4, s=10 gives index 45, 440 Hz,
                // "A4". The value is truncated, so C1 (about 32.7 Hz) is stored as 32.
                Frequency[i] = static_cast<int>(440.0 * std::pow(2.0, (o - 4) + (s - 10) / 12.0));
                Name[i] = QString::fromLatin1(names[s - 1]) + QString::number(o);
            }
    }
};

// Built once; the names are shared, so a label update copies no text.
const TNoteTable& Table()
{
    static const TNoteTable table;
    return table;
}

} // namespace

TNoteDisplay::TNoteDisplay(QLabel* Label, const TMMPeakDetect& Detector) : m_label(Label), m_detector(Detector)
{
    // Builds the table at construction, so the first label update does not pay for it.
    Table();
}

const QString& TNoteDisplay::NoteName(int Frequency)
{
    const TNoteTable& t = Table();
    const QString* found = &t.Empty;
    for (int i = 0; i < Octaves * Semitones; ++i) {
        const int nf = t.Frequency[i];
        // Every entry is checked without stopping, so a later (higher) match replaces an earlier
        // one.
        if (nf - 1 == Frequency || Frequency == nf + 1 || nf == Frequency)
            found = &t.Name[i];
    }
    return *found;
}

int TNoteDisplay::StrongestBin(const TMMPeakDetect& Detector)
{
    int best = 0;
    int k = 0;
    const int bins = Detector.BinCount();
    for (int i = 0; i < bins; ++i) {
        const int v = Detector.GetMaxHold(i);
        // Strict greater-than keeps the first of equal maxima. Values of 0 or less never win,
        // which gives bin 0.
        if (v > best) {
            best = v;
            k = i;
        }
    }
    return k;
}

void TNoteDisplay::UpdateNoteDisplay()
{
    // The counter is shared with AdvanceCounter, so steps counted elsewhere move the next update
    // closer.
    ++NoteCounter;
    if (NoteCounter % UpdateEvery != 0)
        return;
    NoteCounter = 0;
    const int k = StrongestBin(m_detector);
    // The bin index times the bin width, truncated to whole Hz, is what NoteName matches against.
    const int f = static_cast<int>(m_detector.BinWidth() * k);
    const QString& name = NoteName(f);
    if (m_label && m_label->text() != name)
        m_label->setText(name);
}
