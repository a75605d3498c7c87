#pragma once
// Helpers of the scan and comparison tests: real audio files made with sox and lame, slot files
// read back, and waiting on the event loop for a condition.
#include "analyzer/exports/TSavFile.h"
#include "platform/testing/PumpUntil.h"

#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace scantest {

template <class Pred> bool PumpUntil(Pred Done, int TimeoutMs = 60000)
{
    return test_support::PumpUntil(Done, TimeoutMs);
}

inline bool Shell(const QString& command)
{
    return std::system(command.toStdString().c_str()) == 0;
}

// A stereo 16-bit 44100 Hz WAV made by sox from its synth options ("sine 1000", "pinknoise").
inline bool SoxWav(const QString& path, const QString& synth, double seconds, const QString& effects = QString())
{
    return Shell(QString("sox -q -R -n -r 44100 -c 2 -b 16 '%1' synth %2 %3 %4").arg(path).arg(seconds).arg(synth, effects));
}

inline bool LameMp3(const QString& wav, const QString& mp3)
{
    return Shell(QString("lame --quiet -b 192 '%1' '%2'").arg(wav, mp3));
}

inline std::vector<int64_t> ReadSav(const QString& path)
{
    std::vector<int64_t> v;
    TSavFile::Read(path, v, 1 << 20, nullptr);
    return v;
}

inline int ArgMax(const std::vector<int64_t>& v, int from = 1)
{
    int best = from;
    for (int i = from; i < static_cast<int>(v.size()); ++i)
        if (v[i] > v[best])
            best = i;
    return best;
}

} // namespace scantest
