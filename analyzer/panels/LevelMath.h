#pragma once
// The level column's arithmetic and its scale pictures, apart from any widget so tests reach them.
#include <QColor>
#include <QString>

#include <cstdint>

class QImage;

// Entries of a meter's peak history that the RMS bar averages.
inline constexpr int RmsHistoryLength = 72;

// Root mean square of the newest 72 converted peaks, as a meter level (1..32768).
int RmsOfPeakHistory(const int32_t* History);

// The RMS bar's level for the true RMS of the samples (16-bit units): the RMS stated in dBFS
// as AES17 has it, 3.01 dB above the plain RMS, so that a sine reads its peak level. 1..32768.
int RmsBarLevel(double SampleRms);

// A held peak (16-bit) as the readout shows it for a meter standard (0..7); the reference flag
// picks the constants of the four scale standards.
QString FormatMeterLevel(int Level, int Standard, bool RefMinus18);

// The scale picture beside the bars for a meter standard: black, with tick lines and labels in
// LineColor (the overload band of the Nordic and DIN scales in red). Ticks scale with the height.
// Standard 4 (full scale) has no picture; the numeric scale stands in for it.
void DrawLevelScalePicture(QImage& Picture, int Standard, const QColor& LineColor);
