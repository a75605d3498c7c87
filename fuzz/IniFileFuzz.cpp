// Project files: any text read as INI, queried, changed and written back, then read again.
#include "FuzzSupport.h"
#include "analyzer/app/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    fuzz::InitQt();
    const QString path = QString::fromStdString(fuzz::InputFile(Data, Size, ".ini"));
    TIniFile ini(path);
    ini.ReadString("Analyzer", "FFTLength", "x");
    ini.ReadInteger("analyzer", "fftlength", 7);
    ini.ReadBool("Main", "Freeze", true);
    ini.ReadString("", "", "");
    ini.WriteString("Main", "Key", "value");
    ini.WriteInteger("New Section", "Count", -3);
    if (ini.UpdateFile()) {
        TIniFile again(path);
        if (again.ReadString("Main", "Key", "") != "value" || again.ReadInteger("New Section", "Count", 0) != -3)
            __builtin_trap(); // written values must survive a round trip
    }
    return 0;
}
