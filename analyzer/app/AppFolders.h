#pragma once
// The data folders beside the program ("Analyzer Peak Data", "Analyzer Projects", ...), or under
// the user's data folder when the program's folder is not writable (an installed copy).
#include <QString>

namespace AppFolders {

inline const char* const PeakData = "Analyzer Peak Data";
inline const char* const Projects = "Analyzer Projects";
inline const char* const ExcelExport = "Analyzer Excel export";
inline const char* const Tones = "Tones";
inline const char* const Skins = "skins";
inline const char* const Manual = "manual";
// The project a first start loads, shipped with the program.
inline const char* const Defaults = "defaults";
inline const char* const DefaultProject = "Default.prj";

// The folder the program lies in.
QString ProgramFolder();
// The base the data folders hang off: the program's folder when writable and not an installed
// copy (one with <prefix>/share/sonalyx), else the user's "Sonalyx" data folder (the same one
// bandfit reads).
QString DataRoot();
// Full path of one data folder, created when missing.
QString DataFolder(const char* Name);
// A folder of data shipped with the program ("Tones", "skins", "manual"): beside the program, or
// under <prefix>/share/sonalyx for an installed copy. Empty when neither exists.
QString ShippedFolder(const char* Name);
// Creates every writable data folder that is missing and, when the user has no default project
// yet, copies the shipped one into "Analyzer Projects"; returns false when a folder cannot be made.
bool EnsureDataFolders();

// For tests: use this base instead of the program's folder (empty = back to normal).
void OverrideProgramFolder(const QString& Folder);

} // namespace AppFolders
