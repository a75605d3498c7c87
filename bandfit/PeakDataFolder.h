#pragma once

class QString;

// The "Analyzer Peak Data" folder that the analyzer writes the band files into: beside the program
// when its folder is writable, otherwise under the user's data folder of Sonalyx.
QString PeakDataFolder(const QString& programFolder);
