#pragma once
// Splits a 16-bit stereo PCM wave file into two mono files beside it, base + "_L" and base + "_R".
// Runs on the calling thread; both targets appear only when both are complete.
#include "analyzer/tools/WavToolSupport.h"

#include <cstdint>
#include <memory>
#include <string>

class TMMWave;

class TWavSplitter {
public:
    TWavSplitter();
    ~TWavSplitter();

    TToolProgress OnProgress;

    static std::string LeftName(const std::string& Source) { return wavtool::SuffixedName(Source, "_L"); }
    static std::string RightName(const std::string& Source) { return wavtool::SuffixedName(Source, "_R"); }

    // Names and checks the source: throws the wave's error, or "This is not a valid input file!"
    // for anything but 16-bit stereo PCM.
    void Load(const std::string& Source);
    // Writes both files; throws on a write failure or cancel, leaving neither behind.
    void Run();

    TMMWave& SrcFile() { return *m_src; }
    const std::string& Source() const { return m_source; }
    int64_t SourceBytes() const { return m_sourceBytes; }
    // Data bytes of each written file.
    int64_t TargetBytes() const { return m_targetBytes; }

private:
    std::unique_ptr<TMMWave> m_src;
    std::string m_source;
    int64_t m_sourceBytes = 0;
    int64_t m_targetBytes = 0;
};
