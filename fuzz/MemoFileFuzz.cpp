// Peak-data and frequency-data memo files, as the data panel loads them.
#include "FuzzSupport.h"
#include "analyzer/panels/TMemoFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::InitQt();
    const QString path = QString::fromStdString(fuzz::InputFile(Data, Size, ".txt"));
    TMemoFile::Load(path, 8 * 1024 * 1024);
    TMemoFile::Load(path, 64); // the cut at a line end
    return 0;
}
