/*
 * Helpers for bandfit's tests: Lines turns levels into band-file text, WriteBandFile puts that
 * text into a folder or removes the file, and two fixed 31-band level sets serve as measured and
 * reference data.
 */
#include "BandFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// For example {7, -3} gives "7\n-3\n". An empty vector gives an empty string.
std::string Lines(const std::vector<int>& levels)
{
    std::string text;
    for (int level : levels)
        text += std::to_string(level) + "\n";
    return text;
}

void WriteBandFile(const QString& folder, const QString& name, const std::optional<std::string>& text)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(name);
    // Removing the file first is what makes nullopt mean "no file". It also lets a test turn an
    // existing file into a missing one.
    QFile::remove(path);
    if (!text)
        return;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // A failing ASSERT here only returns from WriteBandFile. The calling test goes on, but it is
    // already marked as failed.
    ASSERT_EQ(file.write(text->data(), static_cast<qint64>(text->size())), static_cast<qint64>(text->size()));
}

std::vector<int> MeasuredLevels()
{
    return {-38, -31, -27, -22, -20, -19, -21, -24, -26, -27, -27, -28, -28, -27, -27, -28,
            -28, -28, -29, -30, -33, -38, -36, -31, -29, -30, -32, -35, -39, -44, -62};
}

std::vector<int> ReferenceLevels()
{
    return {-36, -34, -32, -30, -29, -28, -28, -28, -28, -28, -28, -28, -28, -28, -28, -28,
            -28, -28, -28, -28, -29, -29, -30, -30, -31, -31, -32, -33, -34, -36, -40};
}
