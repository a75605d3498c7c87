#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

// One decimal number per line, each line ended by a newline, as the comparison export writes them.
std::string Lines(const std::vector<int>& levels);

// Writes (or, for nullopt, removes) a band file in folder.
void WriteBandFile(const QString& folder, const QString& name, const std::optional<std::string>& text);

// Levels in whole decibels as the comparison export measures them: a loudspeaker with a bass bump,
// a dip around 2.5 kHz and a treble roll-off (Q), against the reference recording (N).
std::vector<int> MeasuredLevels();
std::vector<int> ReferenceLevels();
