#pragma once
// One LEQ(m) measurement: every second the mean of the newest reference-time entries of the level
// history, the per-second means, the running LEQ and its highest value. Non-visual; the window
// formats what it computes. Main thread. The store is fixed and allocated once; a second
// allocates nothing.
#include <cstdint>
#include <memory>

class TLeqHistory;

class TLeqMeasurement {
public:
    static constexpr int MaxSeconds = 3601;

    TLeqMeasurement();

    // Reference time in entries (and seconds): Minutes (1..60) x 60.
    static int ReferenceEntries(int Minutes);

    // One second of the measurement with the reference time Minutes. Returns false once the
    // reference time is full: then nothing changes any more until Stop.
    bool Second(const TLeqHistory& History, int Minutes);
    void Start() { LeqMax = 0; }
    // Back to the first second; LeqMax and LevelPeak stay for the report's footer.
    void Stop();

    double MeanLevel = 0;
    int32_t SecondCount = 0;
    double Leq = 0;
    double LeqMax = 0;
    // Highest level seen at the measured seconds of the whole program run; never reset.
    double LevelPeak = 0;
    double SecondMeans(int Index) const { return m_secondMeans[Index]; }

private:
    std::unique_ptr<double[]> m_secondMeans;
};
