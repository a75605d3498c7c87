#include "analyzer/exports/TSavFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <charconv>

namespace {

bool Commit(QSaveFile& f, const QByteArray& text, const QString& Path, QString* Error)
{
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
        const auto r = std::to_chars(digits, digits + sizeof digits, Values[k]);
        text.append(digits, r.ptr - digits);
        text.append("\r\n", 2);
    }
    QSaveFile f(Path);
    return Open(f, Path, Error) && Commit(f, text, Path, Error);
}

bool TSavFile::WriteLines(const QString& Path, const QStringList& Lines, QString* Error)
{
    QByteArray text;
    for (const QString& l : Lines) {
        text += l.toLatin1();
        text += "\r\n";
    }
    QSaveFile f(Path);
    return Open(f, Path, Error) && Commit(f, text, Path, Error);
}

TSavFile::TReadResult TSavFile::Read(const QString& Path, std::vector<int64_t>& Values, int MaxCount, QString* Error)
{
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
        if (b != e && *b == '+')
            ++b;
        int64_t v = 0;
        const auto [ptr, ec] = std::from_chars(b, e, v);
        if (b == e || ec != std::errc() || ptr != e) {
            Values.clear();
            if (Error)
                *Error = QString("\"%1\", line %2 is not a number: \"%3\"")
                             .arg(QFileInfo(Path).fileName())
                             .arg(lineNo)
                             .arg(QString::fromLatin1(line.left(40)));
            return rrBadLine;
        }
        if (static_cast<int>(Values.size()) < MaxCount)
            Values.push_back(v);
    }
    return rrOk;
}
