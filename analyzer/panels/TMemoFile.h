#pragma once
// Peak-data and frequency-data files as the data panel's memo loads them: text in UTF-8 or an
// older single-byte code page, any line ends, cut at a line end when too large.
#include <QString>

class TMemoFile {
public:
    struct TResult {
        bool Ok = false;
        QString Text;  // the memo's text, line ends as "\n", none at the end
        QString Error; // why nothing was loaded ("it is a folder", "it is not a text file", ...)
        bool Cut = false; // only the beginning of a larger file was taken
    };

    static TResult Load(const QString& FileName, qint64 MaxBytes);
};
