#include "analyzer/exports/TCompareExport.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/exports/TSavFile.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>

QStringList TCompareExport::CsvLines(const std::vector<int64_t>& A, const std::vector<int64_t>& B, int Lines)
{
    auto at = [](const std::vector<int64_t>& v, int k) { return k < static_cast<int>(v.size()) ? v[k] : 0; };
    QStringList out;
    for (int k = 0; k < Lines; ++k)
        out << QString("%1;%2;").arg(at(A, k)).arg(at(B, k));
    return out;
}

bool TCompareExport::WriteCsv(const QString& Path, const std::vector<int64_t>& A, const std::vector<int64_t>& B,
                              int Lines, QString* Error)
{
    return TSavFile::WriteLines(Path, CsvLines(A, B, Lines), Error);
}

QString TCompareExport::LevelText(int64_t Value)
{
    if (Value == 0)
        return "0";
    const double db = 20.0 * std::log10(std::abs(static_cast<double>(Value)) / 131072.0);
    // Halves go to the even neighbour; a level that rounds to zero is " 0", never "-0".
    double r = std::nearbyint(db);
    if (r == 0)
        r = 0;
    return QString("%1").arg(static_cast<long long>(r), 2);
}

std::vector<int64_t> TCompareExport::BandValues(const std::vector<int64_t>& Values, int FFTLength, int SampleRate)
{
    std::vector<int64_t> bands(Bands, 0);
    if (FFTLength < 2 || SampleRate <= 0 || Values.empty())
        return bands;
    // Band centres f_k = 20 r^k with f_31 at half the sample rate, as the octave band table has them.
    const double r = std::pow(2.0, std::log2(SampleRate / 2.0 / 20.0) / 31.0);
    const int lines = std::min<int>(FFTLength / 2, static_cast<int>(Values.size()));
    auto line = [&](double f) { return std::min(static_cast<int>(f * FFTLength / SampleRate), FFTLength / 2); };
    for (int k = 0; k < Bands; ++k) {
        const double centre = std::trunc(20.0 * std::pow(r, k));
        int from = line(centre / std::sqrt(r));
        int to = std::max(line(centre * std::sqrt(r)), from + 1);
        from = std::min(from, lines - 1);
        to = std::min(to, lines);
        double power = 0;
        for (int i = from; i < to; ++i)
            power += static_cast<double>(Values[i]) * static_cast<double>(Values[i]);
        bands[k] = static_cast<int64_t>(std::llround(std::sqrt(power / std::max(to - from, 1))));
    }
    return bands;
}

QStringList TCompareExport::BandLines(const std::vector<int64_t>& Values, int FFTLength, int SampleRate)
{
    QStringList out;
    for (int64_t v : BandValues(Values, FFTLength, SampleRate))
        out << LevelText(v);
    return out;
}

bool TCompareExport::WriteBandFile(const QString& Path, const std::vector<int64_t>& Values, int FFTLength,
                                   int SampleRate, QString* Error)
{
    return TSavFile::WriteLines(Path, BandLines(Values, FFTLength, SampleRate), Error);
}

QString TCompareExport::BandFileName(bool Reference)
{
    return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(Reference ? "bandfit_q.sav" : "bandfit_n.sav");
}

bool TCompareExport::WriteBandFiles(const std::vector<int64_t>& A, const std::vector<int64_t>& B, int DisplayFFT,
                                    int SampleRate, QString* Error)
{
    // A stored curve has FFTLength/2 lines of the scan that made it.
    auto fft = [&](const std::vector<int64_t>& v) { return v.empty() ? DisplayFFT : static_cast<int>(v.size()) * 2; };
    return WriteBandFile(BandFileName(true), A, fft(A), SampleRate, Error) &&
           WriteBandFile(BandFileName(false), B, fft(B), SampleRate, Error);
}

void TCompareExport::SaveWorkPicture(const QImage& Picture)
{
    // A by-product: a failure here must not keep the JPEG from being written.
    Picture.save(QDir(AppFolders::DataRoot()).filePath("analyzer.bmp"), "BMP");
}
