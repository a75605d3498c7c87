/*
 * Streams one audio file through a spectrogram analysis and turns its frames into a CSV, a
 * picture, or both. Run reads the samples in pieces and pushes them into the analysis. The
 * analysis calls OnFrame once per finished frame. OnFrame updates the loudest bin in the result,
 * writes one CSV line through TCsvLines, and folds the frame into a pixel column through TColumns.
 * After the last read, the final column is flushed and the axes, labels and colour bar are painted
 * around the plot. WindowName and WindowByName both look up the one WindowNames table.
 */
#include "analyzer/exports/TSpectrogramFile.h"
#include "analyzer/exports/TSpectrogramPicture.h"
#include "analysis/SpectrogramAnalysis.h"
#include "analysis/SpectrogramAxis.h"
#include "files/AudioFileReader.h"

#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

struct TWindowName {
    TMMFFTWindow window;
    const char* name;
};
// Both lookups scan this table in order and stop at the first match, so each window and each name
// should appear once.
constexpr TWindowName WindowNames[] = {{fwHanning, "hann"},       {fwHamming, "hamming"}, {fwBlackman, "blackman"},
                                       {fwGaussian, "gaussian"},  {fwWelch, "welch"},     {fwParzen, "parzen"},
                                       {fwRectangular, "rectangular"}};

// A level with two decimals, rounded half away from zero: the CSV's millions of numbers, much
// faster than the general formatter.
char* PutLevel(char* P, float Level)
{
    // Rounds to hundredths, half away from zero, by adding ±0.5 before the cast truncates toward
    // zero: −3.456 becomes −345.6 − 0.5 = −346.1, which truncates to −346 and prints as "-3.46".
    const double scaled = double(Level) * 100.0;
    long long c = static_cast<long long>(scaled + (scaled < 0.0 ? -0.5 : 0.5));
    // The sign is written apart so the digit loop works on a positive count. A value that rounds
    // to zero, such as −0.004, prints "0.00" with no minus.
    if (c < 0) {
        *P++ = '-';
        c = -c;
    }
    char digits[24];
    int n = 0;
    long long whole = c / 100;
    // The whole part's digits come out lowest first and are copied back reversed. The do-while
    // writes "0" when the whole part is 0, so 0.25 gives "0.25".
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0)
        *P++ = digits[--n];
    *P++ = '.';
    *P++ = char('0' + c / 10 % 10);
    *P++ = char('0' + c % 10);
    return P;
}

// Every level from −300.00 to 300.00 dB as text, built once: a table look-up per number is what
// lets the CSV of a long file keep pace with the analysis.
class TLevelTexts {
public:
    // ±30000 hundredths is ±300.00 dB, which makes 60001 slots.
    static constexpr int Limit = 30000; // hundredths of a dB

    // Each slot is 8 bytes: one length byte, then up to 7 characters. The longest text in range,
    // "-300.00", is exactly 7.
    TLevelTexts() : m_text(static_cast<size_t>(2 * Limit + 1) * 8)
    {
        for (int c = -Limit; c <= Limit; ++c) {
            char* slot = &m_text[static_cast<size_t>(c + Limit) * 8];
            char buffer[16];
            // The texts come from PutLevel itself, so a table hit and the fallback outside the
            // range print the same thing.
            const int n = static_cast<int>(PutLevel(buffer, float(c) / 100.0f) - buffer);
            std::memcpy(slot + 1, buffer, n);
            slot[0] = char(n);
        }
    }

    char* Put(char* P, float Level) const
    {
        const double scaled = double(Level) * 100.0;
        // Uses the same rounding as PutLevel, so the slot index is the level in hundredths: −3.456
        // gives c = −346, slot 29654, text "-3.46" of length 5.
        const long long c = static_cast<long long>(scaled + (scaled < 0.0 ? -0.5 : 0.5));
        if (c < -Limit || c > Limit)
            return PutLevel(P, Level);
        const char* slot = &m_text[static_cast<size_t>(c + Limit) * 8];
        // Always copies 7 bytes, a fixed-size copy, but advances only by the text's length. The
        // destination therefore needs 7 bytes of room even for a short level, and the spare bytes
        // are overwritten by the next field.
        std::memcpy(P, slot + 1, 7);
        return P + slot[0];
    }

private:
    std::vector<char> m_text; // per level: its length, then up to 7 characters
};

// Writes the lines of the CSV through one buffer sized for a line, so a frame costs no allocation.
class TCsvLines {
public:
    // 16 bytes per bin hold the comma, the level and Put's fixed 7-byte copy; 64 more hold the
    // time column and the newline. The line is built whole and then written with a single fwrite.
    TCsvLines(std::FILE* File, int Bins) : m_file(File), m_line(static_cast<size_t>(Bins) * 16 + 64) {}

    // The header names the columns: "time_s", then each bin's centre frequency in Hz with two
    // decimals.
    void Header(const TSpectrogramAnalysis& A)
    {
        char* p = m_line.data();
        std::memcpy(p, "time_s", 6);
        p += 6;
        for (int k = 0; k < A.Bins(); ++k) {
            *p++ = ',';
            p = std::to_chars(p, m_line.data() + m_line.size(), A.BinFrequency(k), std::chars_format::fixed, 2).ptr;
        }
        *p++ = '\n';
        Write(p);
    }

    // One frame's line: its centre time in seconds with six decimals, then one level per bin.
    void Frame(double Centre, const float* Levels, int Bins)
    {
        char* p = m_line.data();
        p = std::to_chars(p, m_line.data() + m_line.size(), Centre, std::chars_format::fixed, 6).ptr;
        for (int k = 0; k < Bins; ++k) {
            *p++ = ',';
            p = m_texts.Put(p, Levels[k]);
        }
        *p++ = '\n';
        Write(p);
    }

private:
    void Write(const char* End)
    {
        const size_t n = static_cast<size_t>(End - m_line.data());
        // A short write becomes a runtime_error carrying errno's text. It leaves Run, so a full
        // disk ends the whole export.
        if (std::fwrite(m_line.data(), 1, n, m_file) != n)
            throw std::runtime_error(std::string("the CSV file cannot be written: ") + std::strerror(errno));
    }

    std::FILE* m_file;
    std::vector<char> m_line;
    TLevelTexts m_texts;
};

// Frames to the picture's columns: with more frames than columns a column shows the loudest of
// its frames; with fewer, a frame fills the columns up to the next one.
class TColumns {
public:
    // The expected frame count is held at least 1, so Add never divides by zero when the declared
    // duration gives no frames. m_gather holds one level per plot row.
    TColumns(QImage& Image, QRect Plot, const TSpectrogramFileSettings& S, int64_t ExpectedFrames)
        : m_image(Image), m_plot(Plot), m_settings(S), m_expected(std::max<int64_t>(ExpectedFrames, 1)),
          m_gather(Plot.height()), m_table(PaletteTable(S.Palette))
    {
    }

    void Add(int64_t Frame, const float* Rows)
    {
        const int64_t w = m_plot.width();
        // Example with a 1066-pixel plot and 250 expected frames: frame 10 covers columns
        // 10·1066/250 = 42 through 11·1066/250 − 1 = 45. With 4000 expected frames, frame 10 gets
        // first 2 and a computed last of 1, which the clamp raises to 2. Frames past the expected
        // count stay in the last column.
        const int first = static_cast<int>(std::min<int64_t>(Frame * w / m_expected, w - 1));
        const int last = static_cast<int>(std::clamp<int64_t>((Frame + 1) * w / m_expected - 1, first, w - 1));
        // A frame that starts a new column first paints the gathered one. Frames that land on the
        // same column keep the loudest level per row.
        if (first != m_column) {
            Flush();
            m_column = first;
            std::copy(Rows, Rows + m_gather.size(), m_gather.begin());
        } else {
            for (size_t r = 0; r < m_gather.size(); ++r)
                m_gather[r] = std::max(m_gather[r], Rows[r]);
        }
        // m_last remembers the furthest column the gathered levels must fill, for frames that span
        // several columns.
        m_last = std::max(m_last, last);
    }

    void Flush()
    {
        if (m_column < 0)
            return;
        const int rows = static_cast<int>(m_gather.size());
        // Writes RGB32 pixels straight into the scan lines. Row 0 is the plot's bottom pixel row,
        // so the rows rise with frequency.
        for (int x = m_column; x <= std::max(m_column, m_last); ++x) {
            for (int r = 0; r < rows; ++r) {
                auto* line = reinterpret_cast<uint32_t*>(m_image.scanLine(m_plot.bottom() - r));
                line[m_plot.left() + x] = m_table[PaletteIndex(m_gather[r], m_settings.Floor, m_settings.Range)];
            }
        }
        // The reset makes a second Flush do nothing. Run calls Flush once after the read to paint
        // the last column.
        m_column = -1;
        m_last = -1;
    }

private:
    QImage& m_image;
    QRect m_plot;
    const TSpectrogramFileSettings& m_settings;
    int64_t m_expected;
    std::vector<float> m_gather;
    const uint32_t* m_table;
    int m_column = -1;
    int m_last = -1;
};

} // namespace

const char* TSpectrogramFile::WindowName(TMMFFTWindow Window)
{
    for (const auto& w : WindowNames)
        if (w.window == Window)
            return w.name;
    // A window missing from the table is named "rectangular".
    return "rectangular";
}

bool TSpectrogramFile::WindowByName(const std::string& Name, TMMFFTWindow& Window)
{
    std::string n(Name);
    // Matching ignores case, and "hanning" is accepted for "hann". On no match, false is returned
    // and Window is left as it was.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (n == "hanning")
        n = "hann";
    for (const auto& w : WindowNames)
        if (n == w.name) {
            Window = w.window;
            return true;
        }
    return false;
}

TSpectrogramFileResult TSpectrogramFile::Run(const std::string& Path, const TSpectrogramFileSettings& S, std::FILE* Csv,
                                             QImage* Picture, const std::function<bool(int)>& Progress)
{
    TAudioFileReader reader;
    reader.Open(Path);
    TSpectrogramAnalysis analysis;
    analysis.Configure(reader.SampleRate(), reader.Channels(), S.FFTLength, S.Hop, S.Window);
    TSpectrogramFileResult result;
    result.SampleRate = reader.SampleRate();
    result.Channels = reader.Channels();
    // The declared sample count, taken from the reported duration. It drives the progress
    // percentage and the expected frame count, and the real count may differ.
    const int64_t declared = std::llround(reader.DurationSeconds() * reader.SampleRate());

    std::unique_ptr<TCsvLines> csv;
    if (Csv) {
        csv = std::make_unique<TCsvLines>(Csv, analysis.Bins());
        csv->Header(analysis);
    }
    TSpectrogramAxis axis;
    SpectrogramPicture::TLayout layout;
    std::unique_ptr<TColumns> columns;
    std::vector<float> rows;
    if (Picture) {
        *Picture = QImage(S.Width, S.Height, QImage::Format_RGB32);
        if (Picture->isNull())
            throw std::runtime_error("there is not enough memory for a picture of " + std::to_string(S.Width) + "x" +
                                     std::to_string(S.Height));
        layout = SpectrogramPicture::Layout(Picture->size());
        axis.Configure(analysis.Bins(), analysis.BinHz(), layout.Plot.height(), S.LogFrequency);
        rows.resize(axis.Rows());
        Picture->fill(QColor(0, 0, 0));
        columns = std::make_unique<TColumns>(*Picture, layout.Plot, S, analysis.FramesFor(declared));
    }

    // The analysis calls this during Push, after FrameCount already counts the new frame, hence
    // the −1. The strict comparison keeps the earliest of equal peaks, and levels at or below the
    // initial −200 dB never register as the peak.
    analysis.OnFrame = [&](const float* Levels, double Centre) {
        const int64_t index = analysis.FrameCount() - 1;
        if (index == 0)
            result.FirstCentre = Centre;
        result.LastCentre = Centre;
        for (int k = 0; k < analysis.Bins(); ++k)
            if (Levels[k] > result.PeakDb) {
                result.PeakDb = Levels[k];
                result.PeakHz = analysis.BinFrequency(k);
                result.PeakSeconds = Centre;
            }
        if (csv)
            csv->Frame(Centre, Levels, analysis.Bins());
        if (columns) {
            axis.Reduce(Levels, rows.data());
            columns->Add(index, rows.data());
        }
    };

    constexpr int Piece = 16384;
    std::vector<float> buffer(static_cast<size_t>(Piece) * reader.Channels());
    int lastPercent = -1;
    // Reads up to 16384 sample frames of interleaved channels per piece; a read of 0 ends the
    // loop. Progress is called only when the percentage changes. It is capped at 100 if the file
    // runs past its declared length and stays 0 when that length is 0. A false return from
    // Progress aborts the run with "stopped".
    while (const int n = reader.Read(buffer.data(), Piece)) {
        analysis.Push(buffer.data(), n);
        result.Samples += n;
        const int percent = declared > 0 ? static_cast<int>(std::min<int64_t>(100, result.Samples * 100 / declared)) : 0;
        if (Progress && percent != lastPercent) {
            lastPercent = percent;
            if (!Progress(percent))
                throw std::runtime_error("stopped");
        }
    }
    result.Frames = analysis.FrameCount();
    // The CSV header may already be written when this throws.
    if (result.Frames == 0)
        throw std::runtime_error("too short for one frame: it holds " + std::to_string(result.Samples) +
                                 " samples, and one frame takes " + std::to_string(S.FFTLength));
    if (Picture) {
        columns->Flush();
        QPainter painter(Picture);
        SpectrogramPicture::TFrame frame;
        // The time axis spans the frames' centres as the columns do.
        const double hopSeconds = double(S.Hop) / result.SampleRate;
        // The axis begins half a hop before the first centre and spans the expected frames,
        // matching the columns' share of the width. For example, hop 1024 at 48000 Hz over 1000
        // frames spans 21.33 s. The actual frame count is used when the duration gave none.
        frame.T0 = result.FirstCentre - hopSeconds / 2;
        const int64_t expected = analysis.FramesFor(declared);
        frame.T1 = frame.T0 + double(expected > 0 ? expected : result.Frames) * hopSeconds;
        frame.Palette = S.Palette;
        frame.Floor = S.Floor;
        frame.Range = S.Range;
        SpectrogramPicture::DrawFrame(painter, Picture->size(), layout, axis, frame);
    }
    return result;
}
