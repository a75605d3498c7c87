/*
 * Reads an INI file into memory once, in the constructor, keeping sections and keys in file order
 * with lower-case hash indexes for lookup without regard to case. Reads and writes touch only that
 * memory. UpdateFile rewrites the whole file from memory through QSaveFile, which replaces the old
 * file only when every write succeeded. Sections and keys keep the spelling they were first seen
 * with, and a repeated key keeps its first position but takes the last value.
 */
#include "analyzer/app/IniFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

TIniFile::TIniFile(const QString& FileName) : m_fileName(FileName)
{
    QFile f(FileName);
    // A file that cannot be opened or is too large leaves the object empty: every read returns its
    // default, and a later UpdateFile writes the file afresh.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > MaxFileSize)
        return;
    Section* current = nullptr;
    while (!f.atEnd()) {
        // Trimming makes indentation and trailing spaces irrelevant; lines beginning with ';' are
        // comments.
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            // The brackets are cut off and the name is trimmed, so "[ Level ]" opens "Level"; a
            // repeated header continues the earlier section.
            current = &SectionFor(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        const int eq = line.indexOf('=');
        // eq <= 0 drops lines without '=' and lines with an empty key such as "=5"; pairs before
        // the first header are dropped as well.
        if (eq <= 0 || !current)
            continue; // garbage lines are skipped, as the platform's reader does
        // Only the first '=' splits, so "a=b=c" stores key "a" with value "b=c".
        Put(*current, line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

TIniFile::Section& TIniFile::SectionFor(const QString& Name)
{
    const QString lower = Name.toLower();
    if (auto it = m_sectionIndex.constFind(lower); it != m_sectionIndex.constEnd())
        return m_sections[*it];
    // The new index equals size() before the push_back. A returned reference points into
    // m_sections and stays valid only until the next new section is added.
    m_sectionIndex.insert(lower, m_sections.size());
    m_sections.push_back({Name, {}, {}});
    return m_sections.back();
}

void TIniFile::Put(Section& s, const QString& Key, const QString& Value)
{
    const QString lower = Key.toLower();
    // An existing key, matched in any case, is overwritten in place and keeps its first spelling
    // and position.
    if (auto it = s.index.constFind(lower); it != s.index.constEnd()) {
        s.entries[*it].value = Value;
        return;
    }
    s.index.insert(lower, s.entries.size());
    s.entries.push_back({Key, Value});
}

const TIniFile::Entry* TIniFile::Find(const QString& SectionName, const QString& Key) const
{
    const auto sit = m_sectionIndex.constFind(SectionName.toLower());
    if (sit == m_sectionIndex.constEnd())
        return nullptr;
    const Section& s = m_sections[*sit];
    const auto eit = s.index.constFind(Key.toLower());
    return eit == s.index.constEnd() ? nullptr : &s.entries[*eit];
}

QString TIniFile::ReadString(const QString& SectionName, const QString& Key, const QString& Default) const
{
    const Entry* e = Find(SectionName, Key);
    return e ? e->value : Default;
}

int TIniFile::ReadInteger(const QString& SectionName, const QString& Key, int Default) const
{
    const Entry* e = Find(SectionName, Key);
    if (!e)
        return Default;
    bool ok = false;
    QString v = e->value;
    int result;
    // Hex is accepted with a "0x" or "$" prefix and read as unsigned, so "$FFFFFFFF" gives -1;
    // anything that does not parse yields Default.
    if (v.startsWith("0x", Qt::CaseInsensitive) || v.startsWith('$'))
        result = static_cast<int>(v.mid(v.startsWith('$') ? 1 : 2).toUInt(&ok, 16));
    else
        result = v.toInt(&ok);
    return ok ? result : Default;
}

bool TIniFile::ReadBool(const QString& SectionName, const QString& Key, bool Default) const
{
    const Entry* e = Find(SectionName, Key);
    if (!e)
        return Default;
    bool ok = false;
    // Only integers count: "true" yields Default, and "2" yields true.
    const int v = e->value.toInt(&ok);
    return ok ? v != 0 : Default;
}

void TIniFile::WriteString(const QString& SectionName, const QString& Key, const QString& Value)
{
    Put(SectionFor(SectionName), Key, Value);
}

void TIniFile::WriteInteger(const QString& SectionName, const QString& Key, int Value)
{
    WriteString(SectionName, Key, QString::number(Value));
}

void TIniFile::WriteBool(const QString& SectionName, const QString& Key, bool Value)
{
    WriteString(SectionName, Key, Value ? "1" : "0");
}

bool TIniFile::UpdateFile()
{
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text)) {
        m_error = QString("Cannot create file \"%1\". %2").arg(m_fileName, f.errorString());
        return false;
    }
    QTextStream out(&f);
    // A blank line goes between sections, but none before the first section or after the last.
    bool first = true;
    for (const auto& s : m_sections) {
        if (!first)
            out << "\n";
        first = false;
        out << "[" << s.name << "]\n";
        for (const auto& e : s.entries)
            out << e.key << "=" << e.value << "\n";
    }
    out.flush();
    // commit() moves the temporary file into place; after any earlier write error it discards the
    // temporary file and leaves the old file untouched.
    if (!f.commit()) {
        m_error = QString("Cannot write file \"%1\". %2").arg(m_fileName, f.errorString());
        return false;
    }
    // A successful write clears an error left by an earlier failed attempt.
    m_error.clear();
    return true;
}
