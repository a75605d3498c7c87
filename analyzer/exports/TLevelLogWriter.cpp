/*
 * Writes the sound level meter's interval log as CSV through a C FILE. Open creates the file and
 * writes the header block and column line. Write appends one line per interval, turning dBFS into
 * calibrated levels when a calibration is given, and Close ends the log. Every write is followed
 * by fflush. A failed write closes the file and records why in m_error, and Write then returns
 * false until Open is called again.
 */
#include "analyzer/exports/TLevelLogWriter.h"
#include "analysis/MicCalibration.h"
#include "analysis/SoundLevelMeter.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

std::string Quoted(const std::string& Text)
{
    std::string s = "\"";
    for (char c : Text) {
        // Embedded quotes are doubled and line breaks become spaces, so a name like a"b stays one
        // field on one line as "a""b".
        if (c == '"')
            s += '"';
        s += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return s + "\"";
}

// Two decimals; empty for a figure that is not known, "-inf" for digital silence.
std::string Number(double v)
{
    if (std::isnan(v))
        return {};
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char text[64];
    // Rounded to two decimals: -23.456 becomes "-23.46".
    std::snprintf(text, sizeof text, "%.2f", v);
    return text;
}

} // namespace

TLevelLogWriter::~TLevelLogWriter()
{
    Close();
}

std::string TLevelLogWriter::Columns(int TimeWeighted)
{
    // The F columns take their letter from the weighting's name; for example, a name "A" gives
    // LAFmax and LAFmin.
    const std::string w = WeightingName(TWeighting(TimeWeighted));
    return "Time (s),LAeq,L" + w + "Fmax,L" + w + "Fmin,LCpeak,LZeq";
}

bool TLevelLogWriter::Open(const std::string& Path, const THeader& Header)
{
    // Closes any log still open before the new file replaces m_file, and forgets the old error.
    Close();
    m_error.clear();
    m_path = Path;
    m_file = std::fopen(Path.c_str(), "wb");
    if (!m_file) {
        m_error = Path + ": cannot be created: " + std::strerror(errno);
        return false;
    }
    std::string head = "Device," + Quoted(Header.Device) + "\r\n";
    head += "Channel," + std::to_string(Header.Channel) + "\r\n";
    head += "Sample rate (Hz)," + std::to_string(Header.SampleRate) + "\r\n";
    head += "Calibration," + Quoted(Header.Calibration) + "\r\n";
    head += "Start," + Header.Start + "\r\n";
    head += "Interval (s)," + Number(Header.IntervalSeconds) + "\r\n";
    head += Columns(Header.TimeWeighted) + "\r\n";
    // If the header cannot be written, the file is closed and forgotten, so IsOpen reports false.
    if (std::fputs(head.c_str(), m_file) < 0 || std::fflush(m_file) != 0) {
        m_error = Path + ": cannot be written: " + std::strerror(errno);
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool TLevelLogWriter::Write(const TLevelInterval& I, const TLevelCalibration* Calibration)
{
    if (!m_file)
        return false;
    // Without a calibration the dBFS figures pass through unchanged.
    auto level = [&](double Dbfs) { return Calibration ? Calibration->Level(Dbfs) : Dbfs; };
    // Fields follow the order of Columns: start time, A-weighted Leq, fast max, fast min, C peak
    // (through Peak, not Level) and Z-weighted Leq.
    const std::string line = Number(I.StartSeconds) + "," + Number(level(I.Leq[wtA])) + "," + Number(level(I.FastMax)) + "," +
                             Number(level(I.FastMin)) + "," + Number(Calibration ? Calibration->Peak(I.PeakC) : I.PeakC) + "," +
                             Number(level(I.Leq[wtZ])) + "\r\n";
    if (std::fputs(line.c_str(), m_file) < 0 || std::fflush(m_file) != 0) {
        m_error = m_path + ": cannot be written: " + std::strerror(errno);
        std::fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool TLevelLogWriter::Close()
{
    // Already closed: this counts as success unless an earlier open or write failed and set
    // m_error.
    if (!m_file)
        return m_error.empty();
    const bool ok = std::fclose(m_file) == 0;
    m_file = nullptr;
    // The first error is kept; a failed close records one only when none is set yet.
    if (!ok && m_error.empty())
        m_error = m_path + ": cannot be written: " + std::strerror(errno);
    return ok;
}
