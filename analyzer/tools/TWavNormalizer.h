#pragma once
// Normalizes an 8- or 16-bit PCM wave file: a scan pass finds the sample farthest from silence,
// a gain pass scales every sample so that it reaches full scale. Runs on the calling thread.
#include "analyzer/tools/WavToolSupport.h"

#include <cstdint>
#include <memory>
#include <string>

class TMMWave;

class TWavNormalizer {
public:
    TWavNormalizer();
    ~TWavNormalizer();

    TToolProgress OnProgress;

    // Names the source: throws the wave's error, or "This is not a valid input file!" for
    // anything but 8- or 16-bit PCM.
    void Load(const std::string& Source);
    // The scan pass; returns the peak as stored: the signed 16-bit sample, or the 8-bit byte.
    int Scan();
    int Peak() const { return m_peak; }
    // 127 for 8-bit data, else 32767.
    int Reference() const;
    // Distance of the peak from silence.
    int PeakMagnitude() const;
    // False when the peak already reaches the reference, or the file is silent.
    bool NeedsGain() const;
    // Reference / peak magnitude; 1 when no gain is needed.
    double Gain() const;
    // The gain as the window shows it: "%7.4f" and " db".
    std::string GainText() const;
    // The gain pass into Target (replaced when it exists): the source's data scaled by Gain(),
    // or copied unchanged when no gain is needed. Throws on failure or cancel, leaving no target.
    void Apply(const std::string& Target);

    TMMWave& SrcFile() { return *m_src; }
    const std::string& Source() const { return m_source; }
    int64_t SourceBytes() const { return m_sourceBytes; }

private:
    std::unique_ptr<TMMWave> m_src;
    std::string m_source;
    int64_t m_sourceBytes = 0;
    bool m_eightBit = false;
    int m_channels = 1;
    int m_peak = 0;
    bool m_scanned = false;
};
