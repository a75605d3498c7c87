// Microphone response files: frequency and gain lines in many shapes, refused with a message
// naming the line when malformed; what is read must interpolate without fault.
#include "FuzzSupport.h"
#include "analysis/MicCalibration.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string path = fuzz::InputFile(Data, Size, ".txt");
    try {
        const TMicResponse r = TMicResponse::Read(path);
        for (double f : {1.0, 20.0, 1000.0, 12345.6, 1e9})
            if (!std::isfinite(r.GainDb(f)))
                std::abort();
    } catch (const ECalibrationError&) {
    }
    return 0;
}
