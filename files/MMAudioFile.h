#pragma once
// The published audio file source.
#include "files/MMCustomAudioFile.h"

class TMMAudioFile : public TMMCustomAudioFile {
public:
    using TMMCustomAudioFile::TMMCustomAudioFile;
};
