#pragma once
// Checks of a source file before a command reads it, so that a wrong path, a folder, a file the
// system refuses, a file too short to measure or a wave file cut short are named for what they are.
#include <cstdint>
#include <string>

struct TCliContext;

// Why Path cannot be read as a source ("no such file", "is a folder, not an audio file", the
// system's reason it cannot be opened), or empty when it can.
std::string SourceProblem(const std::string& Path);

// A RIFF WAVE file whose data chunk promises more bytes than the file holds (a recording cut
// short): the warning, or empty for any other file. The reader takes what is there.
std::string TruncationWarning(const std::string& Path);

// Reports a source problem and returns false; warns of a wave file cut short and returns true.
bool CheckSource(const TCliContext& C, const std::string& Path);

// CheckSource, and a file too short to give one spectrum of FFTLength samples is refused too.
bool CheckScanSource(const TCliContext& C, const std::string& Path, int FFTLength);
