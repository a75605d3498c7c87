#pragma once
// What a slot file holds: the sample rate, FFT length and amplitude units of the scan that wrote
// it, kept in a small record beside the slot files ("File1_scan.ini" for "File1_avg_amp.sav" and
// "File1_hi_amp.sav"), so that the .sav files stay exactly as older versions read and write them.
// Also the one conversion from stored values to dBFS that the exports use.
#include "analysis/FFTWindow.h"

#include <QString>

#include <cstdint>
#include <vector>

class TMMSpectrum;

struct TSlotRecord {
    enum TUnits {
        suLog,   // 2721.3 units per dB, 0 at -60 dB (decay mode "none" with logarithmic amplitude)
        suLinear // 16 x the bin's amplitude, 524288 at full scale (every other setting)
    };
    int SampleRate = 44100;
    int FFTLength = 2048;
    TUnits Units = suLog;
    TMMFFTWindow Window = fwRectangular;
    int DecayMode = 0; // the spectrum's TMMDecayMode
    bool LogAmp = true;
    // What the stored values still lack to read dBFS: minus the window's coherent gain when the
    // spectrum that made them left it in, 0 when it took it out itself. The scan measures it.
    double LevelOffsetDb = 0;
    bool Recorded = false; // false: an older slot file without a record, taken at the defaults

    // The record of what Display's analysis writes into a slot.
    static TSlotRecord Of(const TMMSpectrum& Analysis);

    // The record file of a slot file: "FileN_scan.ini" for both files of slot N, otherwise the
    // file's base name with "_scan.ini".
    static QString FileFor(const QString& SavFile);
    bool Write(const QString& SavFile, QString* Error) const;
    // A missing record gives the defaults (44100 Hz, Lines x 2, logarithmic units) with Recorded
    // false; a record that cannot be read, or whose FFT length does not match the Lines of its
    // slot file, gives false with Error naming the file.
    static bool Read(const QString& SavFile, int Lines, TSlotRecord& Record, QString* Error);

    // The level in dBFS of a stored value: log units v give v / 2721.3 - 60 dB, linear values
    // 20 log10(v / 16 / 32768) dB; both plus LevelOffsetDb, so that a bin-centred sine of peak
    // level L reads L in any window. Values at or below the bottom read BottomDb.
    double ToDb(int64_t Value) const;
    // The window's coherent gain in dB (its mean weight: 0 dB rectangular, -6.02 dB Hanning).
    static double CoherentGainDb(TMMFFTWindow Window, int Length);
    // The window's equivalent noise bandwidth in lines, in dB (1.76 dB for Hanning): a power sum
    // over lines less this is the power of what lies in them, tone or noise.
    double NoiseBandwidthDb() const;
    // The bottom of the stored range: digital silence in a bin.
    static constexpr double BottomDb = -150.0;
    // Log units of a level, truncated as the spectrum does.
    static int64_t LogUnits(double Db);
    static double UnitsPerDb();
};

// A slot curve and its record, read together.
struct TSlotCurve {
    std::vector<int64_t> Values;
    TSlotRecord Record;
};

namespace SlotFiles {

enum TReadResult { rrOk, rrMissing, rrBad };

// Reads a slot file and its record. rrMissing: no slot file (no values); rrBad: the slot file or
// its record is garbled or they contradict each other, with Error naming the file.
TReadResult Read(const QString& SavFile, TSlotCurve& Curve, QString* Error);

// False with a message naming both slots when A and B were scanned at different sample rates,
// FFT lengths or amplitude units, which cannot be compared line by line.
bool Comparable(const QString& NameA, const TSlotRecord& A, const QString& NameB, const TSlotRecord& B,
                QString* Error);

} // namespace SlotFiles
