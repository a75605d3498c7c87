/*
 * Reads microphone response files into points of rising frequency and gain, interpolates their
 * gain, measures the dBFS level of a calibrator tone, and describes and applies a channel's
 * calibration. Read loads a whole file and passes its text to Parse. Parse keeps the first "Sens
 * Factor" header it meets and throws ECalibrationError, naming the file and line, at the first bad
 * data line. GainDb depends on Parse's strictly rising frequencies. MeasureCalibratorDbfs checks
 * length, clipping, silence, steadiness and tone in that order, so the first check that fails
 * names the error.
 */
#include "analysis/MicCalibration.h"
#include "analysis/FFT.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>

namespace {

// True when position i begins a number: an optional sign, an optional point, then a digit. So
// "-.5" and "3" qualify, but "e5", "Hz" and a lone "-" do not.
bool StartsNumber(const std::string& s, size_t i)
{
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    if (i < s.size() && s[i] == '.')
        ++i;
    return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
}

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == ';';
}

// The whole token as a finite number.
bool ToNumber(const std::string& Token, double& Value)
{
    if (Token.empty() || Token.size() > 64)
        return false;
    const char* begin = Token.c_str();
    char* end = nullptr;
    // strtod only sets errno, so it is cleared first to tell an out-of-range result from a
    // leftover error.
    errno = 0;
    Value = std::strtod(begin, &end);
    // Accepted only when strtod consumed every character, so "12Hz" fails; infinities and NaN that
    // strtod can read are refused too.
    return end == begin + Token.size() && errno != ERANGE && std::isfinite(Value);
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The "Sens Factor =-1.378dB" of a header line, if it has one.
std::optional<double> Sensitivity(const std::string& Line)
{
    // The key is searched without regard to case. tolower keeps the length, so an index found in
    // the lowered copy also points into Line.
    const std::string lower = Lower(Line);
    const size_t at = lower.find("sens factor");
    if (at == std::string::npos)
        return std::nullopt;
    size_t i = at + 11;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '=' || lower[i] == ':' || lower[i] == '\t'))
        ++i;
    if (!StartsNumber(lower, i))
        return std::nullopt;
    // The number is read from the original line at the same index, after the key's 11 characters
    // and any spaces, '=' or ':'. strtod stops at the unit, so "=-1.378dB" gives -1.378.
    const char* begin = Line.c_str() + i;
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::string Fixed(double v, int Decimals)
{
    std::ostringstream s;
    s << std::fixed << std::setprecision(Decimals) << v;
    return s.str();
}

} // namespace

// Lines end at CR, LF or CRLF and are numbered from 1 for the messages. A data line needs a
// frequency and a gain. A third field is only checked to be a number, and any later fields are
// ignored.
TMicResponse TMicResponse::Parse(const std::string& Text, const std::string& Name)
{
    TMicResponse r;
    r.m_name = Name;
    long long lineNumber = 0;
    size_t pos = 0;
    // Captures lineNumber by reference, so each message names the line being read when it throws.
    auto fail = [&](const std::string& Why) {
        throw ECalibrationError(Name + ": line " + std::to_string(lineNumber) + ": " + Why);
    };
    while (pos < Text.size()) {
        size_t end = Text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(pos, end - pos);
        pos = end;
        // A CR followed by an LF ends one line, not two.
        if (pos < Text.size() && Text[pos] == '\r')
            ++pos;
        if (pos < Text.size() && Text[pos] == '\n')
            ++pos;
        ++lineNumber;
        // A UTF-8 byte order mark is stripped from the first line only, so a data line right after
        // it still starts with a digit.
        if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        if (!StartsNumber(line, start)) {
            if (!r.m_sensitivity)
                r.m_sensitivity = Sensitivity(line);
            continue;
        }
        std::vector<std::string> fields;
        size_t i = start;
        // A run of separators counts as one, so "100 , 0.5" gives two fields.
        while (i < line.size() && fields.size() < 3) {
            size_t j = i;
            while (j < line.size() && !IsSeparator(line[j]))
                ++j;
            fields.push_back(line.substr(i, j - i));
            while (j < line.size() && IsSeparator(line[j]))
                ++j;
            i = j;
        }
        if (fields.size() < 2)
            fail("a frequency without a gain");
        double frequency = 0, gain = 0, phase = 0;
        for (size_t k = 0; k < fields.size(); ++k) {
            double& target = k == 0 ? frequency : k == 1 ? gain : phase;
            if (!ToNumber(fields[k], target))
                fail("\"" + fields[k].substr(0, 40) + "\" is not a number");
        }
        if (frequency <= 0)
            fail("the frequency must be above 0 Hz");
        if (std::abs(gain) > 200)
            fail("a gain of " + fields[1] + " dB is out of range");
        // GainDb searches with upper_bound and divides by the log of neighbouring frequency
        // ratios, which a repeated frequency would make zero.
        if (!r.m_points.empty() && frequency <= r.m_points.back().Frequency)
            fail("the frequencies must rise (" + fields[0] + " Hz after " + Fixed(r.m_points.back().Frequency, 2) + " Hz)");
        // Checked before the push, so exactly MaxPoints points are accepted.
        if (int(r.m_points.size()) >= MaxPoints)
            fail("more than " + std::to_string(MaxPoints) + " points");
        r.m_points.push_back({frequency, gain});
    }
    if (r.m_points.empty())
        throw ECalibrationError(Name + ": no line of frequency and gain (" + std::to_string(lineNumber) + " lines read)");
    return r;
}

TMicResponse TMicResponse::Read(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw ECalibrationError(Path + ": cannot be opened: " + std::strerror(errno));
    // A response has at most a few thousand lines; far beyond that is not a response file.
    constexpr std::streamoff Limit = 16 << 20;
    // tellg gives -1 when seeking fails, as it can for a folder.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw ECalibrationError(Path + ": cannot be read (a folder?)");
    if (size > Limit)
        throw ECalibrationError(Path + ": too large for a response file (" + std::to_string(size >> 20) + " MB)");
    in.seekg(0);
    std::string text(size_t(size), '\0');
    in.read(text.data(), size);
    if (!in)
        throw ECalibrationError(Path + ": cannot be read");
    return Parse(text, Path);
}

// Between the ends, upper_bound finds the first point above Frequency, and that point has one
// below it. With 100 Hz at 0 dB and 1000 Hz at 10 dB, 316.2 Hz gives t = log(3.162)/log(10) = 0.5,
// so 5 dB. An empty response gives 0 dB.
double TMicResponse::GainDb(double Frequency) const
{
    if (m_points.empty())
        return 0.0;
    if (Frequency <= m_points.front().Frequency)
        return m_points.front().GainDb;
    if (Frequency >= m_points.back().Frequency)
        return m_points.back().GainDb;
    const auto next = std::upper_bound(m_points.begin(), m_points.end(), Frequency,
                                       [](double f, const TResponsePoint& p) { return f < p.Frequency; });
    const TResponsePoint& hi = *next;
    const TResponsePoint& lo = *(next - 1);
    const double t = std::log(Frequency / lo.Frequency) / std::log(hi.Frequency / lo.Frequency);
    return lo.GainDb + t * (hi.GainDb - lo.GainDb);
}

// The level is taken over the whole recording. The FFT test uses only its middle, up to 2^16
// samples.
double MeasureCalibratorDbfs(const float* Samples, long long Count, double SampleRate)
{
    if (Count < static_cast<long long>(3.0 * SampleRate))
        throw ECalibrationError("the calibrator recording is shorter than 3 s");
    double sum = 0;
    int run = 0;
    for (long long i = 0; i < Count; ++i) {
        const double x = Samples[i];
        sum += x * x;
        // Three samples in a row at full scale: a sine near 1 kHz never holds its peak that long.
        run = std::abs(x) >= 0.999 ? run + 1 : 0;
        if (run >= 3)
            throw ECalibrationError("the calibrator recording is clipped: lower the input gain");
    }
    const double meanSquare = sum / double(Count);
    // Twice the mean square, so a full-scale sine (mean square 0.5) gives 0 dBFS. The floor of
    // 1e-30 keeps log10 away from zero.
    const double level = 10.0 * std::log10(std::max(2.0 * meanSquare, 1e-30));
    if (level < -80.0)
        throw ECalibrationError("the calibrator recording is silent (" + Fixed(std::max(level, -999.0), 1) + " dBFS)");

    const long long block = std::max<long long>(1, static_cast<long long>(SampleRate / 10));
    double low = 1e300, high = -1e300;
    for (long long b = 0; b + block <= Count; b += block) {
        double s = 0;
        for (long long i = b; i < b + block; ++i)
            s += double(Samples[i]) * Samples[i];
        const double l = 10.0 * std::log10(std::max(2.0 * s / double(block), 1e-30));
        low = std::min(low, l);
        high = std::max(high, l);
    }
    if (high - low > 1.0)
        throw ECalibrationError("the calibrator's level is not steady (it varies by " + Fixed(high - low, 1) +
                                " dB): hold the calibrator still and measure again");

    // The power of the 1 kHz third-octave band against the whole, from a Hann-windowed FFT of
    // the middle of the recording.
    int order = 10;
    // The largest power of two not above Count, from 2^10 to 2^16. For example, 3 s at 48 kHz is
    // 144000 samples and gives 65536.
    while (order < 16 && (1LL << (order + 1)) <= Count)
        ++order;
    const long long n = 1LL << order;
    std::unique_ptr<TRealFFTTables, void (*)(TRealFFTTables*)> tables(InitRealFFT(order), [](TRealFFTTables* t) { DoneRealFFT(t); });
    std::vector<float> data(size_t(n + 2), 0.0f);
    const long long first = (Count - n) / 2;
    for (long long i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * double(i) / double(n));
        data[size_t(i)] = float(Samples[first + i] * w);
    }
    DoRealFFT(tables.get(), data.data(), 1);
    double total = 0, band = 0;
    // About 891 and 1122 Hz. Only bins 1 to n/2 - 1 are summed, so DC and the top bin are left
    // out.
    const double lowEdge = 1000.0 * std::pow(2.0, -1.0 / 6.0), highEdge = 1000.0 * std::pow(2.0, 1.0 / 6.0);
    for (long long k = 1; k < n / 2; ++k) {
        const double p = double(data[size_t(2 * k)]) * data[size_t(2 * k)] + double(data[size_t(2 * k + 1)]) * data[size_t(2 * k + 1)];
        const double f = double(k) * SampleRate / double(n);
        total += p;
        if (f >= lowEdge && f <= highEdge)
            band += p;
    }
    // At least 90 % of the summed power must lie in the band. An all-zero spectrum fails too.
    if (total <= 0 || band < 0.9 * total)
        throw ECalibrationError("the calibrator recording is not a tone near 1 kHz (" + Fixed(100.0 * band / std::max(total, 1e-300), 0) +
                                " % of its power lies in the 1 kHz band)");
    return level;
}

std::string TLevelCalibration::Describe() const
{
    if (!Calibrated)
        return "dBFS (uncalibrated)" + (MicFile.empty() ? std::string() : ", mic file " + MicFile);
    std::string s = "dB SPL, calibrated " + Date + (FromSensitivity ? " from the mic file's sensitivity" : " at " + Fixed(ReferenceLevel, 1) + " dB");
    if (!MicFile.empty())
        s += ", mic file " + MicFile;
    return s;
}

double TLevelCalibration::CorrectionDb(double Frequency) const
{
    if (!Response)
        return 0.0;
    // With a calibrator, the 1 kHz level already includes the microphone's gain there, so only the
    // response relative to 1 kHz is taken out.
    return FromSensitivity ? Response->GainDb(Frequency) : Response->GainDb(Frequency) - Response->GainDb(1000.0);
}
