#pragma once
// Swaps the channels of a 16-bit stereo PCM wave file into base + "_Swap" beside it.
// Runs on the calling thread; the target appears only when complete.
#include "analyzer/tools/TStereo16Tool.h"

#include <string>

class TWavSwapper : public TStereo16Tool {
public:
    static std::string TargetName(const std::string& Source) { return wavtool::SuffixedName(Source, "_Swap"); }

    // Writes the file; throws on a write failure or cancel, leaving none behind.
    void Run();
};
