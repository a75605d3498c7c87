#pragma once
// Splits a 16-bit stereo PCM wave file into two mono files beside it, base + "_L" and base + "_R".
// Runs on the calling thread; both targets appear only when both are complete.
#include "analyzer/tools/TStereo16Tool.h"

#include <string>

class TWavSplitter : public TStereo16Tool {
public:
    static std::string LeftName(const std::string& Source) { return wavtool::SuffixedName(Source, "_L"); }
    static std::string RightName(const std::string& Source) { return wavtool::SuffixedName(Source, "_R"); }

    // Writes both files; throws on a write failure or cancel, leaving neither behind.
    void Run();
};
