#pragma once
// Saved-spectrum files ("*.sav"): one decimal integer per line, one line per display bin. The
// comparison slots and the band files are written through here. Writes go to a temporary file
// that is renamed into place, so a failed write never leaves a half-written file behind.
#include <QString>

#include <cstdint>
#include <vector>

class TSavFile {
public:
    enum TReadResult { rrOk, rrMissing, rrBadLine };

    // Count values as unsigned decimals, CR LF after each. False with Error set when the file
    // could not be written completely (the old file, if any, is then left as it was).
    static bool WriteUnsigned(const QString& Path, const uint32_t* Values, int Count, QString* Error);
    // Lines of text as they are, CR LF after each; same guarantees.
    static bool WriteLines(const QString& Path, const QStringList& Lines, QString* Error);
    // Reads at most MaxCount values (further lines are checked, not kept). A missing file gives
    // rrMissing and no values; a line that is not an integer gives rrBadLine with Error naming the
    // file and line, and no values.
    static TReadResult Read(const QString& Path, std::vector<int64_t>& Values, int MaxCount, QString* Error);
};
