#pragma once
// The note display: every 55th trigger it names the equal-tempered note (A4 = 440 Hz) that lies
// within 1 Hz of the strongest bin of the first peak detector.
#include <QString>

#include <cstdint>

class QLabel;
class TMMPeakDetect;

class TNoteDisplay {
public:
    static constexpr int UpdateEvery = 55;

    TNoteDisplay(QLabel* Label, const TMMPeakDetect& Detector);

    // The name of the note at a whole frequency, "" when none is within 1 Hz; of two matching
    // notes the higher one.
    static const QString& NoteName(int Frequency);
    // The first bin of the largest max-hold value; 0 when all are 0.
    static int StrongestBin(const TMMPeakDetect& Detector);

    // One trigger of the second connector. Main thread; allocates nothing.
    void UpdateNoteDisplay();
    // The LEQ collection counts its own step too.
    void AdvanceCounter() { ++NoteCounter; }

    int32_t NoteCounter = 0;

private:
    QLabel* m_label;
    const TMMPeakDetect& m_detector;
};
