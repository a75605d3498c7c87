#pragma once
// Saving and loading a project: the project file and the registry values travel together, run
// over what the panels and windows declared.
#include <QString>

class TSettingsRegistry;

// Writes the project file and then the registry values. False, with Error set, when the file
// cannot be written; the registry values are then not written.
bool SaveProject(const TSettingsRegistry& Settings, const QString& FileName, QString& Error);
// Reads both and applies them in load order; a missing file reads as empty (every default).
void LoadProject(const TSettingsRegistry& Settings, const QString& FileName);
