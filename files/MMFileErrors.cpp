/*
 * Maps the file components' message numbers to fixed English texts and hands every other number to
 * MMString.
 */
#include "files/MMFileErrors.h"

const char* MMFileString(int Id)
{
    switch (Id) {
    case SErrorReadingWaveFile: return "Error reading wave file";
    case SInvalidWaveFile: return "Invalid wave file...";
    case SUnableToSetupIOBuffer: return "Unable to setup file IO buffer";
    case SUnableToOpenWaveFile: return "Unable to open wave file";
    case SUnableToCreateWaveFile: return "Unable to create wave file";
    case SErrorSeekingFile: return "Error seeking file position";
    case SWaveFileFilter: return "Wave Files(*.wav)|*.wav";
    case SNotAValidAudiofile: return "This is not a valid Audiofile";
    case SUnableToConvert: return "Unable to convert to destination format";
    default: return MMString(Id);
    }
}
