// Saved spectra: both readers, with a capacity smaller and larger than the file.
#include "FuzzSupport.h"
#include "analyzer/exports/TSavFile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::InitQt();
    const QString path = QString::fromStdString(fuzz::InputFile(Data, Size, ".sav"));
    std::vector<int32_t> values(2048);
    TSavFile::Read(path, values.data(), 3);
    TSavFile::Read(path, values.data(), int(values.size()));
    std::vector<int64_t> wide;
    QString error;
    TSavFile::Read(path, wide, 31, &error);
    return 0;
}
