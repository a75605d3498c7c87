/*
 * Turns one band file into 32 integer levels. Each line is read with a byte cap, checked for
 * length and line count, and parsed by ParseLevel. Any failure becomes an EBandFileError whose
 * message names the file and the line; Quoted only shapes the offending text for those messages.
 */
#include "bandfit/BandFile.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Longer than any 32-bit number with blanks around it; a longer line is refused unread.
constexpr qint64 MaxLineBytes = 64;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whole decimal number with blanks allowed around it, as the analyzer writes them (" 0", "-7").
std::optional<int> ParseLevel(std::string_view text)
{
    // Blanks are trimmed at both ends because from_chars stops at the first non-digit and the
    // whole remainder must be consumed; " -7\r\n" becomes "-7" and parses to -7.
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    // from_chars does not accept a leading '+', so one is dropped here: "+5" gives 5.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // Rejects empty text, a value outside int range (errc::result_out_of_range) and trailing
    // characters; "12abc" stops at 'a', so ptr differs from end.
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::string Quoted(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return "\"" + std::string(line) + "\"";
}

} // namespace

TBandLevels ReadBandFile(const QString& path)
{
    const std::string name = QFileInfo(path).fileName().toStdString();
    if (QFileInfo(path).isDir())
        throw EBandFileError(name + " is a folder, not a band file.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EBandFileError(name + " cannot be read: " + file.errorString().toStdString() + ".");

    TBandLevels levels{};
    int count = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(MaxLineBytes);
        // An empty result with an error set is a failed read; an empty result without one goes on
        // and fails as not a whole number.
        if (line.isEmpty() && file.error() != QFileDevice::NoError)
            throw EBandFileError(name + " cannot be read: " + file.errorString().toStdString() + ".");
        ++count;
        // Checked before parsing, so a 33rd line fails whatever it holds, and count - 1 below
        // stays within 0..31.
        if (count > BandFileLines)
            throw EBandFileError(name + " has more than " + std::to_string(BandFileLines)
                                 + " lines; it is not a band file.");
        // A chunk without a newline that is not the file's last means readLine stopped at the byte
        // cap mid-line; only the final line may lack its newline.
        if (!line.endsWith('\n') && !file.atEnd())
            throw EBandFileError(name + ", line " + std::to_string(count) + ": the line is too long.");
        const std::string_view text(line.constData(), static_cast<size_t>(line.size()));
        const std::optional<int> level = ParseLevel(text);
        if (!level)
            throw EBandFileError(name + ", line " + std::to_string(count) + ": " + Quoted(text)
                                 + " is not a whole number.");
        levels[static_cast<size_t>(count - 1)] = *level;
    }
    return levels;
}
