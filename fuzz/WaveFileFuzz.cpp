// RIFF WAVE files through the file-class registry: chunk parsing, every format and the codec
// service's decoders, pulled like an output device, with a seek and a second pass.
#include "FuzzSupport.h"
#include "files/MMAudioFile.h"
#include "files/MMFileClassRegistry.h"
#include "framework/MMPCMSupport.h"

#include <exception>
#include <vector>

namespace {

// Enough pulls to decode a fuzzer-sized file; a long file is cut rather than timed out.
constexpr int MaxPulls = 64;

void Pull(TMMAudioFile& File)
{
    std::vector<uint8_t> block(sizeof(TMMWaveHdr) + 4096);
    PWaveHdr h = InitWaveHdr(block.data(), 4096);
    for (int i = 0; i < MaxPulls; ++i) {
        h->dwBufferLength = 4096;
        h->dwBytesRecorded = 0;
        bool more = false;
        File.BufferLoad(h, more);
        if (!more)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::InitQt();
    const std::string& path = fuzz::InputFile(Data, Size, ".wav");
    for (const TRegisterRec& r : RegisteredFileClasses()) {
        TMMFileInfo info;
        if (r.FileClass->FileIsValid)
            r.FileClass->FileIsValid(path);
        if (r.FileClass->GetFileInfo)
            r.FileClass->GetFileInfo(path, info);
    }
    try {
        TMMAudioFile file;
        file.SetFileName(path);
        if (file.IsEmpty())
            return 0;
        file.OpenStream(4096);
        file.StartStream();
        Pull(file);
        file.SetPositionMs(file.TotalTime() / 2);
        Pull(file);
        file.StopStream();
        file.CloseStream();
    } catch (const std::exception&) {
        // A refused file is a message for the user, not a fault.
    }
    return 0;
}
