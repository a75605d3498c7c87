#pragma once
// The saved-spectrum file ("*.sav"): one decimal integer per line, CR LF ended, value of bin 0
// first, no header. Displays, the comparison slots and their exports all read and write it here.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class TMMSpectrum;

class TSavFile {
public:
    enum TStatus {
        stRead,      // every line read (or Capacity reached)
        stMissing,   // no file or not readable: reads as empty, nothing changed
        stNotANumber // a line is not a whole number in range; the values before it are stored
    };
    struct TResult {
        TStatus Status = stRead;
        int Count = 0;    // values stored
        int Line = 0;     // 1-based line that is not a number
        QString Message;  // for a message box when Status is stNotANumber
        bool Failed() const { return Status == stNotANumber; }
    };

    // Longest line taken as a number; anything longer cannot be one and is refused unread.
    static constexpr int MaxLineLength = 40;

    // Stores line k into Values[k] for k < Capacity; the rest of the file is not read, so a huge
    // file costs no more than Capacity lines. Values past the last line read keep what they had.
    static TResult Read(const QString& FileName, int32_t* Values, int Capacity);
    // Writes Count lines through a temporary file, so a failed write leaves the old file whole.
    // False (with Error) when the file cannot be written.
    static bool Write(const QString& FileName, const int32_t* Values, int Count, QString* Error = nullptr);

    // The display's values: FFTLength div 2 lines written; loading stores at most the display's
    // 2048 entries and repaints it.
    static bool Save(const TMMSpectrum& Display, const QString& FileName, QString* Error = nullptr);
    static TResult Load(TMMSpectrum& Display, const QString& FileName);

    // For the comparison slots and band files.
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
