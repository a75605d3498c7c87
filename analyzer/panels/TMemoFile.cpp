/*
 * Loads a memo file as text. It rejects folders, unreadable files and binary content, reads at
 * most MaxBytes, cuts a truncated read back to its last whole line, and decodes as UTF-8 or else
 * Latin-1. Line ends become single "\n" and one trailing one is dropped.
 */
#include "analyzer/panels/TMemoFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Text that a memo can take: no NUL bytes and hardly any other control characters.
bool LooksLikeText(const QByteArray& Bytes)
{
    // Up to 1% control characters pass. Example: 1000 bytes allow 10. An empty file passes and
    // loads as empty text.
    qsizetype controls = 0;
    for (char ch : Bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0)
            return false;
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f')
            ++controls;
    }
    return controls * 100 <= Bytes.size();
}

} // namespace

TMemoFile::TResult TMemoFile::Load(const QString& FileName, qint64 MaxBytes)
{
    TResult r;
    QFile in(FileName);
    if (!QFileInfo(FileName).isFile() || !in.open(QIODevice::ReadOnly)) {
        r.Error = QFileInfo(FileName).isDir() ? "it is a folder" : in.errorString();
        return r;
    }
    // Cut is decided from the file size before reading, and read takes at most MaxBytes.
    r.Cut = in.size() > MaxBytes;
    QByteArray bytes = in.read(MaxBytes);
    if (in.error() != QFileDevice::NoError) {
        r.Error = in.errorString();
        return r;
    }
    if (!LooksLikeText(bytes)) {
        r.Error = "it is not a text file";
        return r;
    }
    if (r.Cut) {
        // The newline is removed along with the partial line after it. A cut read with no newline
        // at all is kept whole.
        const qsizetype end = bytes.lastIndexOf('\n');
        if (end >= 0)
            bytes.truncate(end);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes); // older files in a single-byte code page
    // CRLF is replaced before lone CR, so a Windows line end becomes one "\n" and not two.
    text.replace("\r\n", "\n");
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    r.Text = text;
    r.Ok = true;
    return r;
}
