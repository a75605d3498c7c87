/*
 * Keeps one ordered list of file classes and fills it with the built-in wave and MPEG classes on
 * first use. At static start-up it also hands the audio file source a factory for its PCM
 * converter stage.
 */
#include "files/MMFileClassRegistry.h"
#include "files/MMCustomAudioFile.h"
#include "files/MMMPEGFile.h"
#include "files/MMPCMConverter.h"
#include "files/MMWaveFile.h"

#include <algorithm>

namespace {

// A function-local static, so the list exists even when another file's static initialiser
// registers a class.
std::vector<TRegisterRec>& List()
{
    static std::vector<TRegisterRec> list;
    return list;
}

void Insert(const TMMFileClass& FileClass, int Priority)
{
    auto& list = List();
    for (const TRegisterRec& r : list)
        if (r.FileClass == &FileClass)
            return;
    // Inserts before the first strictly higher priority, so into [1, 5] a new 5 lands after the
    // old 5.
    auto at = std::find_if(list.begin(), list.end(), [&](const TRegisterRec& r) { return r.Priority > Priority; });
    list.insert(at, TRegisterRec{&FileClass, Priority});
}

void RegisterBuiltIn()
{
    // The MPEG class comes in at 1 and so is asked before the wave class.
    static const bool done = (Insert(TMMWaveFile::Class(), 5), Insert(TMMMPEGFile::Class(), 1), true);
    (void)done;
}

// The audio file source decodes through a PCM converter on the conversion service.
const bool g_pcmStage = (TMMCustomAudioFile::SetCodecStageFactory(
                             [](TComponent* Owner) { return std::make_unique<TMMPCMConverter>(Owner); }),
                         true);

} // namespace

void RegisterFileClass(const TMMFileClass& FileClass, int Priority)
{
    // Built-ins go in first, so a class registered at the same priority comes after them.
    RegisterBuiltIn();
    Insert(FileClass, Priority);
}

const std::vector<TRegisterRec>& RegisteredFileClasses()
{
    RegisterBuiltIn();
    return List();
}

const TMMFileClass* FileClassOfType(TMMAudioFileType Type)
{
    for (const TRegisterRec& r : RegisteredFileClasses())
        if (r.FileClass->FileType == Type)
            return r.FileClass;
    return nullptr;
}
