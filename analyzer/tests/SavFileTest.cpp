/*
 * Checks the plain-text spectrum files and the JPEG export. TSavFile::Write puts one CR LF line
 * per value and Read gives the values back. A bad file is read only up to its first bad line, with
 * a status, a line number and a message. Each test gets a fresh temporary folder from the fixture,
 * and ReadAll and WriteAll move raw bytes so the tests can inspect or plant exact file contents.
 * The JPEG tests write a drawn picture, decode it again and compare pixels within a tolerance.
 */
#include "analyzer/exports/TJpegWriter.h"
#include "analyzer/exports/TSavFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <vector>

namespace {

// A file that cannot be opened gives an empty array, so to the assertions that follow a missing
// file looks the same as an empty one.
QByteArray ReadAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE inside a void helper returns only from this helper, so after a failed open the
// calling test goes on with whatever the file held before.
void WriteAll(const QString& file, const QByteArray& data)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

class SavFile : public ::testing::Test {
protected:
    // Builds a path inside the fixture's temporary folder, which is removed with the fixture, so
    // no test sees another test's files.
    QString Path(const char* name) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

} // namespace

TEST_F(SavFile, WritesOneCrLfLinePerValueAndReadsThemBack)
{
    // k * 7919 % 20000 - 10000 spreads the values over -10000..9999 with both signs; for example k
    // = 5 gives 39595 % 20000 - 10000 = 9595.
    std::vector<int32_t> values(1024);
    for (int k = 0; k < 1024; ++k)
        values[k] = (k * 7919) % 20000 - 10000;
    values[0] = 0;
    values[1] = -1;
    values[2] = 2147483647;
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit in int,
    // so negating it would not give an int32 value.
    values[3] = -2147483647 - 1;
    ASSERT_TRUE(TSavFile::Write(Path("a.sav"), values.data(), 1024));

    const QByteArray text = ReadAll(Path("a.sav"));
    // Both counts are 1024, so every line feed in the file follows a carriage return.
    EXPECT_EQ(text.count("\r\n"), 1024);
    EXPECT_EQ(text.count('\n'), 1024) << "no bare line feeds";
    EXPECT_TRUE(text.startsWith("0\r\n-1\r\n2147483647\r\n-2147483648\r\n"));

    // There is room for 2048 values, pre-filled with 77, so the test can see that Read stops after
    // the file's 1024 values and leaves the rest alone.
    std::vector<int32_t> back(2048, 77);
    const TSavFile::TResult r = TSavFile::Read(Path("a.sav"), back.data(), 2048);
    EXPECT_EQ(r.Status, TSavFile::stRead);
    EXPECT_EQ(r.Count, 1024);
    EXPECT_EQ(std::vector<int32_t>(back.begin(), back.begin() + 1024), values);
    EXPECT_EQ(back[1024], 77) << "entries past the file keep their values";
}

TEST_F(SavFile, BadFilesNeverChangeMoreThanTheirGoodLines)
{
    // Line is 1-based and is 0 when no line is blamed; shown is a fragment that the message must
    // contain.
    struct Case {
        const char* name;
        QByteArray content;
        TSavFile::TStatus status;
        int count;     // values stored
        int line;      // line reported
        const char* shown; // part of the message
    };
    // longLine is one 200000-digit line. many has 100000 lines, far more than the 2048-entry
    // buffer, so Read must stop when the buffer is full and still report stRead.
    const QByteArray longLine(200000, '7');
    QByteArray many;
    for (int i = 0; i < 100000; ++i)
        many += QByteArray::number(i) + "\r\n";
    const Case cases[] = {
        {"short", "5\r\n-6\r\n", TSavFile::stRead, 2, 0, ""},
        {"unix line ends", "5\n6\n7", TSavFile::stRead, 3, 0, ""},
        {"empty", "", TSavFile::stRead, 0, 0, ""},
        {"word", "1\r\n2\r\nabc\r\n4\r\n", TSavFile::stNotANumber, 2, 3, "\"abc\""},
        {"message code", "sp 5039\r\n", TSavFile::stNotANumber, 0, 1, "sp 5039"},
        {"fraction", "1\r\n2.5\r\n", TSavFile::stNotANumber, 1, 2, "\"2.5\""},
        {"out of range", "1\r\n99999999999\r\n", TSavFile::stNotANumber, 1, 2, "99999999999"},
        {"blank line", "1\r\n\r\n3\r\n", TSavFile::stNotANumber, 1, 2, "line 2"},
        {"binary", QByteArray("1\r\n\0\x01\x02\r\n", 8), TSavFile::stNotANumber, 1, 2, "line 2"},
        {"endless line", "4\r\n" + longLine + "\r\n5\r\n", TSavFile::stNotANumber, 1, 2, "..."},
        {"more lines than room", many, TSavFile::stRead, 2048, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("x.sav"), c.content);
        // A fresh buffer for each case, filled with -99, so any entry past Count that got changed
        // would show.
        std::vector<int32_t> v(2048, -99);
        const TSavFile::TResult r = TSavFile::Read(Path("x.sav"), v.data(), 2048);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_EQ(r.Count, c.count);
        EXPECT_EQ(r.Line, c.line);
        EXPECT_EQ(r.Failed(), c.status == TSavFile::stNotANumber);
        if (r.Failed()) {
            // Every failure message starts with the same code and the line number. The
            // 400-character cap holds even for the 200000-digit line, whose text must be cut short
            // with "...".
            EXPECT_TRUE(r.Message.startsWith("sp 5039: line ")) << r.Message.toStdString();
            EXPECT_TRUE(r.Message.contains(c.shown)) << r.Message.toStdString();
            EXPECT_LT(r.Message.size(), 400) << "the message stays readable";
        }
        // Only cases whose content starts with 5 can check the first stored value.
        if (c.count > 0 && c.content.startsWith("5")) {
            EXPECT_EQ(v[0], 5);
        }
        // Skipped when all 2048 entries were filled, because then there is no entry past Count.
        if (c.count < 2048) {
            EXPECT_EQ(v[c.count], -99) << "the first entry not read keeps its value";
        }
    }
}

TEST_F(SavFile, MissingFileReadsAsEmptyAndUnwritableFileIsReported)
{
    // Filled with 3 so the test can show that a missing file leaves the buffer as it was.
    std::vector<int32_t> v(16, 3);
    const TSavFile::TResult r = TSavFile::Read(Path("none.sav"), v.data(), 16);
    // A missing file has a status of its own but does not count as a failure, and it yields zero
    // values.
    EXPECT_EQ(r.Status, TSavFile::stMissing);
    EXPECT_FALSE(r.Failed());
    EXPECT_EQ(r.Count, 0);
    EXPECT_EQ(v, std::vector<int32_t>(16, 3));

    QString error;
    // Writing into a folder that does not exist must fail, put the file name in the error and
    // leave no file behind.
    EXPECT_FALSE(TSavFile::Write(Path("no/such/folder/x.sav"), v.data(), 16, &error));
    EXPECT_TRUE(error.contains("x.sav")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(Path("no/such/folder/x.sav")));
}

TEST(JpegWriter, WritesAJpegThatDecodesToThePicture)
{
    // Flat areas on black. (70,100) lies in the teal rectangle, (250,100) in the red one and
    // (160,10) in black. All three are away from edges, where JPEG blurs colours, so a tolerance
    // of 6 is enough.
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter p(&picture);
        p.fillRect(20, 20, 100, 160, QColor(0, 128, 128));
        p.fillRect(200, 50, 100, 100, Qt::red);
    }
    QTemporaryDir dir;
    const QString file = dir.path() + "/shot.jpg";
    QString error;
    ASSERT_TRUE(TJpegWriter::Write(picture, file, 90, &error)) << error.toStdString();
    const QByteArray data = ReadAll(file);
    ASSERT_GE(data.size(), 4);
    // A JPEG stream starts with the start-of-image marker FF D8 and ends with the end-of-image
    // marker FF D9.
    EXPECT_EQ(data.left(2), QByteArray("\xFF\xD8", 2));
    EXPECT_EQ(data.right(2), QByteArray("\xFF\xD9", 2));

    const QImage back(file);
    ASSERT_EQ(back.size(), picture.size());
    for (QPoint at : {QPoint(70, 100), QPoint(250, 100), QPoint(160, 10)}) {
        const QColor a = picture.pixelColor(at), b = back.pixelColor(at);
        EXPECT_NEAR(a.red(), b.red(), 6);
        EXPECT_NEAR(a.green(), b.green(), 6);
        EXPECT_NEAR(a.blue(), b.blue(), 6);
    }
    // Quality 100 must give a larger encoding than quality 10, which shows the quality argument
    // reaches the encoder.
    EXPECT_GT(TJpegWriter::Encode(picture, 100).size(), TJpegWriter::Encode(picture, 10).size())
        << "the quality reaches the encoder";
}

TEST(JpegWriter, FailuresAreReportedAndLeaveNoFile)
{
    QTemporaryDir dir;
    QString error;
    // A null image cannot be encoded, so Write must fail, give a message and create no file.
    EXPECT_FALSE(TJpegWriter::Write(QImage(), dir.path() + "/empty.jpg", 90, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.path() + "/empty.jpg"));

    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::white);
    error.clear();
    // Here the image is fine but the folder does not exist, so the error must name the target
    // file.
    EXPECT_FALSE(TJpegWriter::Write(picture, dir.path() + "/missing/folder/x.jpg", 90, &error));
    EXPECT_TRUE(error.contains("x.jpg")) << error.toStdString();
}
