#pragma once
// The exports of a comparison pair that are plain files: the CSV table of the two curves and the
// two 31-band level files that bandfit reads.
#include <QString>
#include <QStringList>

class QImage;

#include <cstdint>
#include <vector>

class TCompareExport {
public:
    static constexpr int Bands = 31;

    // Lines "a;b;" for bins 0 .. Lines-1 (values past a curve's end are 0), CR LF after each.
    static QStringList CsvLines(const std::vector<int64_t>& A, const std::vector<int64_t>& B, int Lines);
    static bool WriteCsv(const QString& Path, const std::vector<int64_t>& A, const std::vector<int64_t>& B, int Lines,
                         QString* Error);

    // Whole decibels of a stored value against 131072, right-aligned in two characters
    // (" 0", "-7"); a value of 0 gives "0".
    static QString LevelText(int64_t Value);
    // The stored value of each third-octave band from 20 Hz: the quadratic mean of the lines
    // between the band's edges, for a curve of FFTLength/2 lines at SampleRate.
    static std::vector<int64_t> BandValues(const std::vector<int64_t>& Values, int FFTLength, int SampleRate);
    static QStringList BandLines(const std::vector<int64_t>& Values, int FFTLength, int SampleRate);
    static bool WriteBandFile(const QString& Path, const std::vector<int64_t>& Values, int FFTLength, int SampleRate,
                              QString* Error);

    // "bandfit_q.sav" (Reference) or "bandfit_n.sav" in the peak-data folder.
    static QString BandFileName(bool Reference);
    // Both band files of a pair; each curve at its own FFT length (twice its lines), an empty
    // one at DisplayFFT. Stops at the first file that cannot be written.
    static bool WriteBandFiles(const std::vector<int64_t>& A, const std::vector<int64_t>& B, int DisplayFFT,
                               int SampleRate, QString* Error);
    // The pair picture as the work file "analyzer.bmp" in the program's folder, overwritten by
    // every picture export; the JPEG the user names is written from the same picture.
    static void SaveWorkPicture(const QImage& Picture);
};
