#pragma once
// The one level reference of every display, file and export: dBFS as AES17 defines it. A sine
// whose peak is full scale reads 0 dBFS; an RMS figure is the samples' true RMS plus 3.01 dB,
// so that a sine reads the same on both.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace LevelReference {

// Units of a spectrum's logarithmic values (TMMSpectrum::Values with LogAmp and no decay, and
// what the amplitude scan stores): 8192 per factor 2 in power.
inline constexpr double UnitsPerDb = 2721.3234953317; // 819.2 · log2(10)
// The level of a value of 0: the bottom of the spectrum's 60 dB axis.
inline constexpr double UnitsFloorDb = -60.0;
// 3.01 dB: the RMS of a sine lies this far below its peak.
inline constexpr double SineRmsDb = 3.0102999566;

// dBFS of a logarithmic spectrum value: Units / UnitsPerDb - 60. The spectrum corrects every
// window's coherent gain, so a bin-centred sine at L dBFS stores (L + 60) · UnitsPerDb in any
// window. Only with the display's tilt (Gain above sgNone) does a value mean something else:
// then it holds the level tilted about RefFreq.
inline double SpectrumUnitsToDbfs(double Units) { return Units / UnitsPerDb + UnitsFloorDb; }
inline double DbfsToSpectrumUnits(double Db) { return (Db - UnitsFloorDb) * UnitsPerDb; }

// dBFS of a linear spectrum value (16 × the bin's amplitude, 32768 being full scale), as the
// spectrum holds with a decay mode or on the linear axis. -inf for 0.
inline double SpectrumLinearToDbfs(double Value) { return 20.0 * std::log10(std::max(Value, 0.0) / (16.0 * 32768.0)); }

// dBFS of a 16-bit peak sample value (32767 and 32768 read as 0 dBFS within 0.001 dB).
inline double PeakToDbfs(double Peak) { return 20.0 * std::log10(std::abs(Peak) / 32768.0); }
// dBFS of the true RMS of 16-bit samples, AES17: the RMS of a sine reads its peak level.
inline double RmsToDbfs(double Rms) { return 20.0 * std::log10(Rms / 32768.0) + SineRmsDb; }

} // namespace LevelReference
