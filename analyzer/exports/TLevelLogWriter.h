#pragma once
// The sound level meter's interval log as CSV: a header naming the device, rate, calibration,
// unit and start time, then one line per interval. Each line is flushed as it is written, so a
// crash or a lost device keeps what was measured.
#include <cstdio>
#include <string>

struct TLevelInterval;
struct TLevelCalibration;

class TLevelLogWriter {
public:
    struct THeader {
        std::string Device;
        int SampleRate = 0;
        int Channel = 1;             // 1-based
        std::string Calibration;     // "dB SPL, calibrated ..." or "dBFS (uncalibrated)"
        std::string Start;           // "2026-12-14 10:00:00"
        double IntervalSeconds = 1;
        int TimeWeighted = 0;        // the TWeighting of the F columns
    };

    TLevelLogWriter() = default;
    ~TLevelLogWriter();
    TLevelLogWriter(const TLevelLogWriter&) = delete;
    TLevelLogWriter& operator=(const TLevelLogWriter&) = delete;

    // Creates Path (emptied) and writes the header. False when it cannot; Error() says why.
    bool Open(const std::string& Path, const THeader& Header);
    bool IsOpen() const { return m_file != nullptr; }
    // One interval, its levels in dBFS, turned into dB SPL when Calibration is given. False
    // when the line could not be written: the file is closed then and Error() says why.
    bool Write(const TLevelInterval& Interval, const TLevelCalibration* Calibration);
    // False when the last lines could not be written.
    bool Close();
    const std::string& Error() const { return m_error; }

    // The column line of the intervals, for the weighting of the F columns.
    static std::string Columns(int TimeWeighted);

private:
    std::FILE* m_file = nullptr;
    std::string m_path, m_error;
};
