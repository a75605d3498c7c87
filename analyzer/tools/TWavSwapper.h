#pragma once
// Swaps the channels of a 16-bit stereo PCM wave file into base + "_Swap" beside it.
// Runs on the calling thread; the target appears only when complete.
#include "analyzer/tools/WavToolSupport.h"

#include <cstdint>
#include <memory>
#include <string>

class TMMWave;

class TWavSwapper {
public:
    TWavSwapper();
    ~TWavSwapper();

    TToolProgress OnProgress;

    static std::string TargetName(const std::string& Source) { return wavtool::SuffixedName(Source, "_Swap"); }

    // Names and checks the source: throws the wave's error, or "This is not a valid input file!"
    // for anything but 16-bit stereo PCM (other layouts would come out scrambled).
    void Load(const std::string& Source);
    void Run();

    TMMWave& SrcFile() { return *m_src; }
    const std::string& Source() const { return m_source; }
    int64_t SourceBytes() const { return m_sourceBytes; }
    int64_t TargetBytes() const { return m_targetBytes; }

private:
    std::unique_ptr<TMMWave> m_src;
    std::string m_source;
    int64_t m_sourceBytes = 0;
    int64_t m_targetBytes = 0;
};
