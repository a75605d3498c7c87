#include "analyzer/exports/TCompareExport.h"

#include "analyzer/app/AppFolders.h"
#include "analyzer/exports/TSavFile.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>

QStringList TCompareExport::CsvLines(const TSlotCurve& A, const TSlotCurve& B, int Lines)
{
    auto at = [](const std::vector<int64_t>& v, int k) { return k < static_cast<int>(v.size()) ? v[k] : 0; };
    const TSlotRecord& r = A.Record;
    QStringList out;
    for (int k = 0; k < Lines; ++k) {
        const int64_t a = at(A.Values, k), b = at(B.Values, k);
        out << QString("%1;%2;%3;%4;%5;")
                   .arg(a)
                   .arg(b)
                   .arg(static_cast<double>(k) * r.SampleRate / r.FFTLength, 0, 'f', 2)
                   .arg(A.Record.ToDb(a), 0, 'f', 2)
                   .arg(B.Record.ToDb(b), 0, 'f', 2);
    }
    return out;
}

bool TCompareExport::WriteCsv(const QString& Path, const TSlotCurve& A, const TSlotCurve& B, int Lines, QString* Error)
{
    return TSavFile::WriteLines(Path, CsvLines(A, B, Lines), Error);
}

QString TCompareExport::LevelText(double Db)
{
    if (std::isnan(Db))
        return "0";
    // Halves go to the even neighbour; a level that rounds to zero is " 0", never "-0".
    double r = std::nearbyint(Db);
    if (r == 0)
        r = 0;
    return QString("%1").arg(static_cast<long long>(r), 2);
}

double TCompareExport::BandCentre(int Band)
{
    // Base-ten third octaves: 1000 Hz x 10^(n/10), n = -17 .. 13.
    return 1000.0 * std::pow(10.0, (Band - 17) / 10.0);
}

std::vector<double> TCompareExport::BandLevels(const TSlotCurve& Curve)
{
    std::vector<double> levels(Bands, std::nan(""));
    const TSlotRecord& r = Curve.Record;
    const int lines = std::min<int>(r.FFTLength / 2, static_cast<int>(Curve.Values.size()));
    if (lines < 2 || r.SampleRate <= 0)
        return levels;
    const double step = static_cast<double>(r.SampleRate) / r.FFTLength; // Hz per line
    const double edge = std::pow(10.0, 0.05);
    const double bandwidth = r.NoiseBandwidthDb();
    for (int k = 0; k < Bands; ++k) {
        const double centre = BandCentre(k);
        const double lo = centre / edge, hi = centre * edge;
        if (lo >= lines * step)
            continue; // above the last line: nothing of the band was scanned
        // Lines whose frequency lies in [lo, hi); DC (line 0) belongs to no band.
        int from = std::max(1, static_cast<int>(std::ceil(lo / step)));
        int to = std::min(lines, static_cast<int>(std::ceil(hi / step)));
        if (from >= to) {
            // Narrower than a line: the line nearest to the centre stands for the band.
            from = std::clamp(static_cast<int>(std::lround(centre / step)), 1, lines - 1);
            to = from + 1;
        }
        double power = 0;
        for (int i = from; i < to; ++i)
            power += std::pow(10.0, r.ToDb(Curve.Values[static_cast<size_t>(i)]) / 10.0);
        levels[static_cast<size_t>(k)] = 10.0 * std::log10(power) - bandwidth;
    }
    return levels;
}

QStringList TCompareExport::BandLines(const TSlotCurve& Curve)
{
    QStringList out;
    for (double db : BandLevels(Curve))
        out << LevelText(db);
    return out;
}

QString TCompareExport::BandFileName(bool Reference)
{
    return QDir(AppFolders::DataFolder(AppFolders::PeakData)).filePath(Reference ? "bandfit_q.sav" : "bandfit_n.sav");
}

bool TCompareExport::WriteBandFiles(const TSlotCurve& A, const TSlotCurve& B, QString* Error)
{
    std::vector<double> a = BandLevels(A), b = BandLevels(B);
    for (int k = 0; k < Bands; ++k)
        if (std::isnan(a[k]) || std::isnan(b[k]))
            a[k] = b[k] = std::nan("");
    QStringList qa, qb;
    for (int k = 0; k < Bands; ++k) {
        qa << LevelText(a[k]);
        qb << LevelText(b[k]);
    }
    return TSavFile::WriteLines(BandFileName(true), qa, Error) && TSavFile::WriteLines(BandFileName(false), qb, Error);
}

void TCompareExport::SaveWorkPicture(const QImage& Picture)
{
    // A by-product: a failure here must not keep the JPEG from being written.
    Picture.save(QDir(AppFolders::DataRoot()).filePath("analyzer.bmp"), "BMP");
}
