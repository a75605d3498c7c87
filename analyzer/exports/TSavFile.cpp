/*
 * Reads and writes saved-spectrum files that hold one decimal integer per line. The int32 Read and
 * Write serve the display spectra through Save and Load. The int64 Read, WriteUnsigned and
 * WriteLines serve the comparison slots and band files, using the slotfiles helpers to open a
 * QSaveFile and then commit or cancel it. Every writer builds the full text in memory before
 * writing it through QSaveFile, so a failed write leaves any earlier file as it was. Both readers
 * stop at the first line that is not a whole number and report which line it is.
 */
#include "analyzer/exports/TSavFile.h"
#include "analysis/MMSpectrum.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <charconv>
#include <string>

namespace {

QString Shown(const QByteArray& Text)
{
    // Shows at most MaxLineLength characters of a bad line, adding "..." when it is cut, so a long
    // line cannot flood the message.
    QString s = QString::fromLatin1(Text.left(TSavFile::MaxLineLength));
    if (Text.size() > TSavFile::MaxLineLength)
        s += "...";
    return s;
}

} // namespace

TSavFile::TResult TSavFile::Read(const QString& FileName, int32_t* Values, int Capacity)
{
    TResult r;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        r.Status = stMissing;
        return r;
    }
    // readLine stores at most sizeof buf - 1 bytes, so a line that does not fit arrives without
    // its '\n'.
    char buf[MaxLineLength + 2];
    while (r.Count < Capacity && !f.atEnd()) {
        const qint64 n = f.readLine(buf, sizeof buf);
        if (n < 0)
            break; // a read error ends the file like its end
        QByteArray line(buf, int(n));
        // A last line with no line break still counts as whole when the file ends right after it.
        const bool whole = line.endsWith('\n') || f.atEnd();
        if (!whole) {
            // Far too long for a number: keep a little of it for the message, skip the rest.
            line += f.read(8);
        }
        QByteArray text = line;
        while (!text.isEmpty() && (text.endsWith('\n') || text.endsWith('\r')))
            text.chop(1);
        const QByteArray trimmed = text.trimmed();
        const char* b = trimmed.constData();
        const char* e = b + trimmed.size();
        int32_t v = 0;
        const auto [ptr, ec] = std::from_chars(b, e, v);
        // Refused lines include over-long and empty ones, values outside the int32 range, and text
        // with trailing characters such as "12a" or "1.5". Values stored before the bad line are
        // kept.
        if (!whole || b == e || ec != std::errc() || ptr != e) {
            r.Status = stNotANumber;
            r.Line = r.Count + 1;
            r.Message = QString("sp 5039: line %1 of \"%2\" is not a whole number: \"%3\"")
                            .arg(r.Line)
                            .arg(QDir::toNativeSeparators(FileName), Shown(text.trimmed()));
            return r;
        }
        Values[r.Count++] = v;
    }
    return r;
}

bool TSavFile::Write(const QString& FileName, const int32_t* Values, int Count, QString* Error)
{
    std::string text;
    // Reserves about eight characters per value; a negative Count writes an empty file.
    text.reserve(size_t(std::max(Count, 0)) * 8);
    for (int k = 0; k < Count; ++k) {
        text += std::to_string(Values[k]);
        text += "\r\n";
    }
    QSaveFile f(FileName);
    if (f.open(QIODevice::WriteOnly) && f.write(text.data(), qint64(text.size())) == qint64(text.size()) && f.commit())
        return true;
    if (Error)
        *Error = QString("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(FileName), f.errorString());
    return false;
}

bool TSavFile::Save(const TMMSpectrum& Display, const QString& FileName, QString* Error)
{
    // Writes half the FFT length: an FFT length of 4096 gives 2048 lines.
    return Write(FileName, Display.Values(), Display.FFTLength() / 2, Error);
}

TSavFile::TResult TSavFile::Load(TMMSpectrum& Display, const QString& FileName)
{
    // Reads up to MaxBins values straight into the display's array and repaints even when the file
    // is missing or bad, so the display shows whatever was stored.
    const TResult r = Read(FileName, Display.Values(), TMMSpectrum::MaxBins);
    Display.update();
    return r;
}

namespace slotfiles {

bool Commit(QSaveFile& f, const QByteArray& text, const QString& Path, QString* Error)
{
    // On failure the temporary file is discarded, so nothing replaces Path. The message names only
    // the file, not its folder.
    if (f.write(text) != text.size() || !f.commit()) {
        if (Error)
            *Error = QString("Could not write \"%1\": %2").arg(QFileInfo(Path).fileName(), f.errorString());
        f.cancelWriting();
        return false;
    }
    return true;
}

bool Open(QSaveFile& f, const QString& Path, QString* Error)
{
    if (f.open(QIODevice::WriteOnly))
        return true;
    if (Error)
        *Error = QString("Could not create \"%1\": %2").arg(Path, f.errorString());
    return false;
}

} // namespace

bool TSavFile::WriteUnsigned(const QString& Path, const uint32_t* Values, int Count, QString* Error)
{
    QByteArray text;
    text.reserve(Count * 8);
    char digits[16];
    for (int k = 0; k < Count; ++k) {
        // A uint32 has at most ten digits, so it always fits the 16-byte buffer.
        const auto r = std::to_chars(digits, digits + sizeof digits, Values[k]);
        text.append(digits, r.ptr - digits);
        text.append("\r\n", 2);
    }
    QSaveFile f(Path);
    return slotfiles::Open(f, Path, Error) && slotfiles::Commit(f, text, Path, Error);
}

bool TSavFile::WriteLines(const QString& Path, const QStringList& Lines, QString* Error)
{
    QByteArray text;
    for (const QString& l : Lines) {
        // toLatin1 turns characters outside Latin-1 into '?'.
        text += l.toLatin1();
        text += "\r\n";
    }
    QSaveFile f(Path);
    return slotfiles::Open(f, Path, Error) && slotfiles::Commit(f, text, Path, Error);
}

TSavFile::TReadResult TSavFile::Read(const QString& Path, std::vector<int64_t>& Values, int MaxCount, QString* Error)
{
    // Cleared first, so a missing file leaves no values.
    Values.clear();
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return rrMissing;
    int lineNo = 0;
    while (!f.atEnd()) {
        QByteArray line = f.readLine().trimmed();
        ++lineNo;
        const char* b = line.constData();
        const char* e = b + line.size();
        // A leading '+' is skipped because from_chars accepts only '-', so "+12" reads as 12.
        if (b != e && *b == '+')
            ++b;
        int64_t v = 0;
        const auto [ptr, ec] = std::from_chars(b, e, v);
        // A bad line anywhere, even past MaxCount, clears every value read so far.
        if (b == e || ec != std::errc() || ptr != e) {
            Values.clear();
            if (Error)
                *Error = QString("\"%1\", line %2 is not a number: \"%3\"")
                             .arg(QFileInfo(Path).fileName())
                             .arg(lineNo)
                             .arg(QString::fromLatin1(line.left(40)));
            return rrBadLine;
        }
        // Lines beyond MaxCount are still parsed, so the whole file gets checked, but their values
        // are dropped.
        if (static_cast<int>(Values.size()) < MaxCount)
            Values.push_back(v);
    }
    return rrOk;
}
