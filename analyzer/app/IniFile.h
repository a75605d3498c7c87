#pragma once
// Project files: plain INI text ("[Section]", "key=value"), sections and keys matched without
// regard to case. Writes go to memory and reach the disk in UpdateFile, through a temporary
// file renamed into place, so an interrupted save never leaves a half-written project.
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class TIniFile {
public:
    // A missing or unreadable file reads as empty, and so does one larger than MaxFileSize: no
    // project comes near it, and a huge or binary file must not stall the start.
    static constexpr qint64 MaxFileSize = 1 << 20;
    explicit TIniFile(const QString& FileName);

    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    int ReadInteger(const QString& Section, const QString& Key, int Default) const;
    // "0" is false, any other integer true; anything else gives the default.
    bool ReadBool(const QString& Section, const QString& Key, bool Default) const;

    void WriteString(const QString& Section, const QString& Key, const QString& Value);
    void WriteInteger(const QString& Section, const QString& Key, int Value);
    void WriteBool(const QString& Section, const QString& Key, bool Value);

    // Writes the file; false with ErrorText() set when it cannot be written.
    bool UpdateFile();
    const QString& ErrorText() const { return m_error; }
    const QString& FileName() const { return m_fileName; }

private:
    struct Entry {
        QString key;
        QString value;
    };
    struct Section {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, size_t> index; // lower-case key -> entry
    };
    const Entry* Find(const QString& Section, const QString& Key) const;
    Section& SectionFor(const QString& Name);
    static void Put(Section& s, const QString& Key, const QString& Value);

    QString m_fileName;
    std::vector<Section> m_sections;
    QHash<QString, size_t> m_sectionIndex; // lower-case name -> section
    QString m_error;
};
