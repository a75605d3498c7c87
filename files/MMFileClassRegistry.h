#pragma once
// The process-wide list of file classes that the audio file source asks, in ascending priority.
#include "files/MMCustomFile.h"

#include <vector>

struct TRegisterRec {
    const TMMFileClass* FileClass;
    int Priority;
};

// Ignored when the class is listed already; ties keep the order of registration.
// Main thread, at start-up.
void RegisterFileClass(const TMMFileClass& FileClass, int Priority);
// The wave file class is registered (priority 5) before the first look.
const std::vector<TRegisterRec>& RegisteredFileClasses();
// The first registered class of a type, or none.
const TMMFileClass* FileClassOfType(TMMAudioFileType Type);
