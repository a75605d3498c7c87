/*
 * Declares the published wave file component, which adds only its own class record to the
 * inherited behaviour.
 */
#pragma once
// The published wave file component.
#include "files/MMCustomWaveFile.h"

class TMMWaveFile : public TMMCustomWaveFile {
public:
    using TMMCustomWaveFile::TMMCustomWaveFile;
    static const TMMFileClass& Class();
    const TMMFileClass& FileClass() const override { return Class(); }
};
