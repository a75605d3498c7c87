/*
 * Builds the wave file component's class record once, as a copy of the base wave record with its
 * own name and factory.
 */
#include "files/MMWaveFile.h"

namespace {

TMMCustomFile* CreateWaveFile(TComponent* AOwner) { return new TMMWaveFile(AOwner); }

} // namespace

const TMMFileClass& TMMWaveFile::Class()
{
    static const TMMFileClass c = [] {
        TMMFileClass k = TMMCustomWaveFile::Class();
        k.ClassName = "TMMWaveFile";
        k.Create = CreateWaveFile;
        return k;
    }();
    return c;
}
