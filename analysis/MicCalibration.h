#pragma once
// What turns dBFS into dB SPL: a level offset per input device and channel, measured from a
// calibrator or taken from a microphone file's sensitivity, and a microphone (or sound card)
// response that is taken out of every calibrated reading.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A calibration file or calibrator recording that cannot be used; the message says which file,
// which line and why.
class ECalibrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TResponsePoint {
    double Frequency; // Hz
    double GainDb;
};

// A response file: lines of frequency and gain (optionally phase), separated by spaces, tabs,
// commas or semicolons; lines that do not start with a number are skipped, but a "Sens Factor"
// header gives the sensitivity.
class TMicResponse {
public:
    // At most this many points; a longer file is refused rather than read on for ever.
    static constexpr int MaxPoints = 100000;

    // Throws ECalibrationError naming Name and the line.
    static TMicResponse Parse(const std::string& Text, const std::string& Name);
    static TMicResponse Read(const std::string& Path);

    bool Empty() const { return m_points.empty(); }
    const std::vector<TResponsePoint>& Points() const { return m_points; }
    const std::optional<double>& SensitivityDb() const { return m_sensitivity; }
    const std::string& Name() const { return m_name; }

    // Linear in dB over log frequency between points, held beyond the ends.
    double GainDb(double Frequency) const;

private:
    std::vector<TResponsePoint> m_points;
    std::optional<double> m_sensitivity;
    std::string m_name;
};

// The reference of a sensitivity: a file's "Sens Factor" of S dB means that a 94 dB SPL tone at
// 1 kHz reads S dBFS, so the offset is 94 - S.
inline constexpr double SensitivityReferenceSpl = 94.0;

// The level of a calibrator recording: the Z-weighted level in dBFS of at least 3 s of a steady
// tone near 1 kHz. Refuses silence, clipping, level changes of more than 1 dB (between 100 ms
// blocks) and anything but a tone in the 1 kHz third-octave band, with ECalibrationError.
double MeasureCalibratorDbfs(const float* Samples, long long Count, double SampleRate);

// The calibration in use for a channel.
struct TLevelCalibration {
    bool Calibrated = false;      // the offset is known; a response alone leaves readings in dBFS
    double OffsetDb = 0.0;        // dB SPL = dBFS + OffsetDb
    double ReferenceLevel = 94.0; // the calibrator's level, or the sensitivity's reference
    bool FromSensitivity = false; // the offset comes from the mic file, not a calibrator
    std::string Date;             // yyyy-mm-dd of the calibration
    std::string MicFile;          // the response file's name, empty for none
    std::optional<TMicResponse> Response;

    // A level (Leq, time-weighted) and a peak level in dB SPL from their dBFS. A sine's peak
    // sound pressure lies 3.01 dB above its SPL, while in dBFS both read alike.
    double Level(double Dbfs) const { return Dbfs + OffsetDb; }
    double Peak(double Dbfs) const { return Dbfs + OffsetDb + 3.0102999566; }
    // "dB SPL, calibrated 2026-12-14 at 94.0 dB, mic file X", or "dBFS (uncalibrated)".
    std::string Describe() const;
    // The response to take out of readings: relative to 1 kHz when a calibrator set the level
    // there, whole when the file's sensitivity did.
    double CorrectionDb(double Frequency) const;
};
