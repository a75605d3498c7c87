#pragma once
// A wave tool that reads a 16-bit stereo PCM source: it loads and checks the source and keeps the
// sizes that the tool windows and the command line report.
#include "analyzer/tools/WavToolSupport.h"

#include <cstdint>
#include <memory>
#include <string>

class TMMWave;

class TStereo16Tool {
public:
    TToolProgress OnProgress;

    // Names and checks the source: throws the wave's error, or "This is not a valid input file!"
    // for anything but 16-bit stereo PCM (other layouts would come out scrambled).
    void Load(const std::string& Source);

    TMMWave& SrcFile() { return *m_src; }
    const std::string& Source() const { return m_source; }
    int64_t SourceBytes() const { return m_sourceBytes; }
    // Data bytes of each written file.
    int64_t TargetBytes() const { return m_targetBytes; }

protected:
    TStereo16Tool();
    ~TStereo16Tool();

    static constexpr int64_t BlockBytes = 16384;

    std::unique_ptr<TMMWave> m_src;
    std::string m_source;
    int64_t m_sourceBytes = 0;
    int64_t m_targetBytes = 0;
};
