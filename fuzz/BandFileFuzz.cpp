// bandfit's band files: a level per line, refused with a message when malformed.
#include "FuzzSupport.h"
#include "bandfit/BandFile.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::InitQt();
    const QString path = QString::fromStdString(fuzz::InputFile(Data, Size, ".txt"));
    try {
        ReadBandFile(path);
    } catch (const EBandFileError&) {
    }
    return 0;
}
