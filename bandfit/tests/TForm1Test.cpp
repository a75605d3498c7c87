/*
 * Runs TForm1 against band files written into a temporary program folder and checks the window
 * through its children, found by object name. Parameterised result cases check that each slider
 * and label show half the difference of the two files, stopping at ±12. Failure cases check the
 * "Can't load the files!" box and that every slider stays at 0. Other tests cover the layout,
 * slider input that writes nothing, the single read at first show, the fallback folder and a
 * screenshot.
 */
#include "BandFiles.h"

#include "bandfit/TFaderSlider.h"
#include "bandfit/Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>

namespace {

constexpr int Bands = 31;

class TForm1Test : public ::testing::Test
{
protected:
    // This is where PeakDataFolderTest shows the data going when the program folder is writable,
    // and a temporary folder is writable.
    QString DataFolder() const { return QDir(FProgramFolder.path()).filePath("Analyzer Peak Data"); }

    void WriteFiles(const std::optional<std::string>& q, const std::optional<std::string>& n)
    {
        WriteBandFile(DataFolder(), "bandfit_q.sav", q);
        WriteBandFile(DataFolder(), "bandfit_n.sav", n);
    }

    std::unique_ptr<TForm1> ShowForm(const QString& programFolder = {})
    {
        auto form = std::make_unique<TForm1>(programFolder.isEmpty() ? FProgramFolder.path() : programFolder);
        form->show();
        // The failure box opens during this event pass, so FailureBox would not see it without it.
        QCoreApplication::processEvents(); // lets a failure message open
        return form;
    }

    static TFaderSlider* Slider(const TForm1& form, int band)
    {
        // Sliders are named s1..s31 and value labels Labe1..Labe31. A wrong name returns null.
        return form.findChild<TFaderSlider*>(QStringLiteral("s%1").arg(band));
    }
    static QLabel* ValueLabel(const TForm1& form, int band)
    {
        return form.findChild<QLabel*>(QStringLiteral("Labe%1").arg(band));
    }
    static QMessageBox* FailureBox(const TForm1& form)
    {
        auto* box = form.findChild<QMessageBox*>("LoadFailure");
        // Only a visible box counts, so a box that was closed but is still a child of the form
        // reads as none.
        return box && box->isVisible() ? box : nullptr;
    }

    // Every slider at its expected position and its label showing exactly that.
    static void ExpectBands(const TForm1& form, const std::map<int, int>& nonZero)
    {
        for (int band = 1; band <= Bands; ++band) {
            // Bands missing from nonZero must show 0. Each label must read exactly QString::number
            // of its slider's value.
            const int expected = nonZero.count(band) ? nonZero.at(band) : 0;
            ASSERT_NE(Slider(form, band), nullptr);
            EXPECT_EQ(Slider(form, band)->value(), expected) << "band " << band;
            EXPECT_EQ(ValueLabel(form, band)->text(), QString::number(expected)) << "band " << band;
        }
    }

    QTemporaryDir FProgramFolder;
};

std::map<int, int> AllBands(int from, int to, int value)
{
    std::map<int, int> bands;
    for (int band = from; band <= to; ++band)
        bands[band] = value;
    return bands;
}

struct TResultCase
{
    const char* name;
    std::optional<std::string> q;
    std::optional<std::string> n;
    std::map<int, int> shown; // bands not listed show 0
};

std::string ThirtyTwoLines(int first31, int line32)
{
    std::vector<int> levels(31, first31);
    levels.push_back(line32);
    return Lines(levels);
}

// Each band shows (q - n) / 2 rounded toward zero and stopped at ±12. For example 7 - 0 gives 3,
// -7 gives -3 (not -4), 30 gives 15 and so 12, and -31 gives -12. Surrounding blanks and "-0" read
// as numbers. A 32nd line is read but not shown: 10 - 0 gives 5 in every band. Missing lines count
// as 0, so "4\n4\n" against 31 twos gives 1, 1, then -1. CR line ends and a missing final newline
// are accepted. The extreme case expects ±12, so the difference must not wrap in a 32-bit int.
const TResultCase ResultCases[] = {
    {"SevenGivesThree", "7\n", "0\n", {{1, 3}}},
    {"MinusSevenGivesMinusThree", "-7\n0\n", "0\n7\n", {{1, -3}, {2, -3}}},
    {"OneAndMinusOneGiveZero", "1\n-1\n0\n0\n", "0\n0\n1\n-1\n", {}},
    {"ThirtyStopsAtTop", "30\n25\n", "0\n0\n", {{1, 12}, {2, 12}}},
    {"MinusThirtyOneStopsAtBottom", "-31\n", "0\n", {{1, -12}}},
    {"BlankZeroAndMinusZeroReadAsZero", " 0\n-0\n 6\n", "-0\n 0\n-6\n", {{3, 6}}},
    {"IdenticalFilesShowZero", Lines(MeasuredLevels()), Lines(MeasuredLevels()), {}},
    {"ThirtySecondLineIsReadButNotShown", ThirtyTwoLines(10, 40), ThirtyTwoLines(0, -40), AllBands(1, 31, 5)},
    {"FewerThan31LinesLeaveTheRestZero", "4\n4\n", Lines(std::vector<int>(31, 2)),
     [] { auto b = AllBands(3, 31, -1); b[1] = b[2] = 1; return b; }()},
    {"WindowsLineEndsAndNoFinalNewline", "8\r\n-8\r\n4", "", {{1, 4}, {2, -4}, {3, 2}}},
    {"EmptyFilesShowZero", "", "", {}},
    {"ExtremeLevelsDoNotOverflow", "2147483647\n-2147483648\n", "-2147483648\n2147483647\n", {{1, 12}, {2, -12}}},
};

// Gives gtest the case's name instead of a byte dump when it prints a failing parameter.
void PrintTo(const TResultCase& c, std::ostream* os) { *os << c.name; }

class TForm1ResultTest : public TForm1Test, public ::testing::WithParamInterface<TResultCase>
{
};

TEST_P(TForm1ResultTest, SlidersAndLabelsShowHalfTheDifference)
{
    WriteFiles(GetParam().q, GetParam().n);
    const auto form = ShowForm();
    EXPECT_EQ(FailureBox(*form), nullptr);
    ExpectBands(*form, GetParam().shown);
}

// Test names come from each case's name field, so the names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, TForm1ResultTest, ::testing::ValuesIn(ResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TFailureCase
{
    const char* name;
    std::optional<std::string> q;
    std::optional<std::string> n;
    const char* detail; // part of the explanation under the message
};

// The file not under test holds 31 valid lines, so the reported failure can only come from the
// other file.
const std::string GoodLevels = Lines(std::vector<int>(31, 10));

// Each detail names the file and line, or the reason for the failure. When both files are missing
// only bandfit_q.sav is expected to be named, so that file is checked first.
const TFailureCase FailureCases[] = {
    {"LetterLine", "1\nabc\n3\n", GoodLevels, "bandfit_q.sav, line 2: \"abc\" is not a whole number"},
    {"EmptyLine", "1\n\n3\n", GoodLevels, "bandfit_q.sav, line 2"},
    {"EmptyLineInSecondFile", GoodLevels, "1\n\n", "bandfit_n.sav, line 2"},
    {"NumberWithUnit", GoodLevels, "12dB\n", "bandfit_n.sav, line 1"},
    {"DecimalFraction", "1.5\n", GoodLevels, "bandfit_q.sav, line 1"},
    {"BeyondIntegerRange", "99999999999\n", GoodLevels, "bandfit_q.sav, line 1"},
    {"MoreThan32Lines", Lines(std::vector<int>(33, 10)), GoodLevels, "more than 32 lines"},
    {"OverlongLine", std::string(200, '1') + "\n", GoodLevels, "line 1: the line is too long"},
    {"FirstFileMissing", std::nullopt, GoodLevels, "bandfit_q.sav cannot be read"},
    {"SecondFileMissing", GoodLevels, std::nullopt, "bandfit_n.sav cannot be read"},
    {"BothFilesMissing", std::nullopt, std::nullopt, "bandfit_q.sav cannot be read"},
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

class TForm1FailureTest : public TForm1Test, public ::testing::WithParamInterface<TFailureCase>
{
};

TEST_P(TForm1FailureTest, ShowsMessageAndLeavesEverySliderAtZero)
{
    WriteFiles(GetParam().q, GetParam().n);
    const auto form = ShowForm();
    QMessageBox* box = FailureBox(*form);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Can't load the files!");
    EXPECT_TRUE(box->informativeText().contains(GetParam().detail)) << box->informativeText().toStdString();
    ExpectBands(*form, {});
    // Confirming the box must close it and leave the window open, with every slider still at 0.
    box->button(QMessageBox::Ok)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(FailureBox(*form), nullptr);
    EXPECT_TRUE(form->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, TForm1FailureTest, ::testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TForm1Test, FolderInPlaceOfBandFileIsReported)
{
    WriteFiles(std::nullopt, GoodLevels);
    // A folder with the band file's name must be reported as a folder, not as an unreadable file.
    ASSERT_TRUE(QDir(DataFolder()).mkdir("bandfit_q.sav"));
    const auto form = ShowForm();
    ASSERT_NE(FailureBox(*form), nullptr);
    EXPECT_TRUE(FailureBox(*form)->informativeText().contains("bandfit_q.sav is a folder"));
    ExpectBands(*form, {});
}

TEST_F(TForm1Test, WindowAsLaidOut)
{
    WriteFiles("", "");
    const auto form = ShowForm();
    EXPECT_EQ(form->windowTitle(), "bandfit- Result");
    // 921 by 332 with equal minimum and maximum sizes makes the window a fixed size. It must also
    // stay on top and have no maximise button.
    EXPECT_EQ(form->size(), QSize(921, 332));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "a fixed layout must not be resized";
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Centred on the available screen area, with 2 pixels of slack for rounding when the sizes are
    // odd.
    EXPECT_LE((form->frameGeometry().center() - screenCentre).manhattanLength(), 2) << "rounding of odd sizes only";

    const QImage image = form->grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black)) << "the black panel fills the window";
    EXPECT_EQ(image.pixelColor(918, 329), QColor(Qt::black));

    const char* captions[Bands] = {"20",   "25",   "31",   "40",   "50",    "63",    "80",    "100",
                                   "125",  "160",  "200",  "250",  "315",   "400",   "500",   "630",
                                   "800",  "1000", "1250", "1600", "2000",  "2500",  "3150",  "4000",
                                   "5000", "6300", "8000", "10000", "12500", "16000", "20000"};
    int previousX = -1;
    for (int band = 1; band <= Bands; ++band) {
        SCOPED_TRACE("band " + std::to_string(band));
        TFaderSlider* slider = Slider(*form, band);
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->orientation(), Qt::Vertical);
        EXPECT_EQ(slider->minimum(), -12);
        EXPECT_EQ(slider->maximum(), 12);
        // Tag is the zero-based band index, so band 1 has Tag 0.
        EXPECT_EQ(slider->Tag(), band - 1);
        EXPECT_GT(slider->x(), previousX) << "low bands on the left";
        previousX = slider->x();

        // The first caption is named "lab1" and the others "Lab2" to "Lab31".
        const QString captionName = band == 1 ? "lab1" : QStringLiteral("Lab%1").arg(band);
        QLabel* caption = form->findChild<QLabel*>(captionName);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->text(), captions[band - 1]);
        EXPECT_LT(caption->geometry().bottom(), slider->geometry().top()) << "caption above";
        EXPECT_EQ(caption->font().pixelSize(), 9);
        EXPECT_EQ(QFontInfo(caption->font()).family(), QFontInfo(QFont("Arial")).family());
        EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()))
            << "caption fits its column";

        QLabel* value = ValueLabel(*form, band);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->text(), "0");
        EXPECT_GT(value->geometry().top(), slider->geometry().bottom()) << "value below";
        EXPECT_EQ(value->font().pixelSize(), 11);
        EXPECT_EQ(value->palette().color(QPalette::WindowText), QColor(192, 192, 192));
        // The label must be wide enough for "-12", its widest possible text.
        EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance("-12"));
    }

    // The decorative end pieces frame the row and take no input.
    int ends = 0;
    // Sliders whose Scale is not None are the end pieces. Exactly two must exist, both disabled
    // and outside the row of band sliders.
    for (const TFaderSlider* slider : form->findChildren<TFaderSlider*>()) {
        if (slider->Scale() == TFaderSlider::TScale::None)
            continue;
        ++ends;
        EXPECT_FALSE(slider->isEnabled());
        EXPECT_TRUE(slider->x() < Slider(*form, 1)->x() || slider->x() > Slider(*form, Bands)->x());
    }
    EXPECT_EQ(ends, 2);
}

TEST_F(TForm1Test, MovingASliderUpdatesOnlyItsLabelAndWritesNothing)
{
    WriteFiles(Lines(MeasuredLevels()), Lines(ReferenceLevels()));
    const auto form = ShowForm();
    const QStringList filesBefore = QDir(DataFolder()).entryList(QDir::Files);
    const auto modifiedBefore = QFileInfo(QDir(DataFolder()).filePath("bandfit_q.sav")).lastModified();

    TFaderSlider* s10 = Slider(*form, 10);
    const int s9 = Slider(*form, 9)->value();
    const int before = s10->value();
    s10->setFocus();
    // Key Up raises the value by 1, and Home goes to the minimum of -12. The label follows each
    // change.
    QTest::keyClick(s10, Qt::Key_Up);
    EXPECT_EQ(s10->value(), before + 1);
    EXPECT_EQ(ValueLabel(*form, 10)->text(), QString::number(before + 1));
    QTest::keyClick(s10, Qt::Key_Home);
    EXPECT_EQ(ValueLabel(*form, 10)->text(), "-12");

    // Drag the cap of band 20 up to the top of its travel.
    TFaderSlider* s20 = Slider(*form, 20);
    // The press starts on the cap's centre at its current value, and dragging to row 0 must leave
    // the value at the maximum of 12.
    const QPoint grip = s20->ThumbRect(s20->value()).center();
    QTest::mousePress(s20, Qt::LeftButton, {}, grip);
    QTest::mouseMove(s20, QPoint(grip.x(), 0));
    QTest::mouseRelease(s20, Qt::LeftButton, {}, QPoint(grip.x(), 0));
    EXPECT_EQ(s20->value(), 12);
    EXPECT_EQ(ValueLabel(*form, 20)->text(), "12");

    // The neighbouring band must not move. The file list and the modification time of
    // bandfit_q.sav must not change, so nothing is written.
    EXPECT_EQ(Slider(*form, 9)->value(), s9);
    EXPECT_EQ(ValueLabel(*form, 9)->text(), QString::number(s9));
    EXPECT_EQ(QDir(DataFolder()).entryList(QDir::Files), filesBefore);
    EXPECT_EQ(QFileInfo(QDir(DataFolder()).filePath("bandfit_q.sav")).lastModified(), modifiedBefore);
}

TEST_F(TForm1Test, FilesAreReadOnlyAtTheFirstShow)
{
    WriteFiles("8\n", "0\n");
    const auto form = ShowForm();
    ExpectBands(*form, {{1, 4}});
    form->hide();
    WriteFiles("-8\n", "0\n");
    form->show();
    QCoreApplication::processEvents();
    // The files are changed while the window is hidden, yet band 1 still shows 4. The files are
    // read only at the first show.
    ExpectBands(*form, {{1, 4}});
}

TEST_F(TForm1Test, ReadsTheUserDataFolderWhenTheProgramFolderIsNotWritable)
{
    if (!QDir("/proc/self").exists())
        GTEST_SKIP() << "needs a folder that nobody can write to";
    QTemporaryDir dataHome;
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    const QString fallback = QDir(dataHome.path()).filePath("Sonalyx/Analyzer Peak Data");
    WriteBandFile(fallback, "bandfit_q.sav", "6\n");
    WriteBandFile(fallback, "bandfit_n.sav", "-6\n");

    const auto form = ShowForm("/proc/self");
    // The environment is restored only after ShowForm, because the files are read while the form
    // is first shown. 6 - (-6) = 12 halves to 6.
    qputenv("XDG_DATA_HOME", savedDataHome);
    EXPECT_EQ(FailureBox(*form), nullptr);
    ExpectBands(*form, {{1, 6}});
}

TEST_F(TForm1Test, ScreenshotOfAMeasuredResult)
{
    WriteFiles(Lines(MeasuredLevels()), Lines(ReferenceLevels()));
    const auto form = ShowForm();
    ASSERT_EQ(FailureBox(*form), nullptr);
    // From the fixed levels: band 1 gives (-38 + 36) / 2 = -1, band 6 gives (-19 + 28) / 2 = 4
    // (4.5 rounded toward zero), band 22 gives (-38 + 29) / 2 = -4, and band 31 gives (-62 + 40) /
    // 2 = -11.
    EXPECT_EQ(Slider(*form, 1)->value(), -1);
    EXPECT_EQ(Slider(*form, 6)->value(), 4);
    EXPECT_EQ(Slider(*form, 22)->value(), -4);
    EXPECT_EQ(Slider(*form, 31)->value(), -11);

    const QImage image = form->grab().toImage();
    const QString path = QDir(BANDFIT_SCREENSHOT_DIR).filePath("bandfit-result.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    std::cout << "screenshot: " << path.toStdString() << "\n";
}

} // namespace
