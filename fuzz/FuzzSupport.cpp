/*
 * Turns a fuzzer's bytes into a file that the file readers can open, and supplies the single Qt
 * core application object that the Qt-based readers need.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace fuzz {

const std::string& InputFile(const uint8_t* Data, size_t Size, const char* Extension)
{
    // One path per extension is built once and rewritten for every input, so a run does not fill
    // the temporary directory; the process id keeps parallel fuzzing processes apart.
    static std::map<std::string, std::string> paths;
    std::string& path = paths[Extension];
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                ("sonalyx_fuzz_" + std::to_string(::getpid()) + Extension))
                   .string();
    }
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (Size)
            std::fwrite(Data, 1, Size, f);
        std::fclose(f);
    }
    return path;
}

void InitQt()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

} // namespace fuzz
