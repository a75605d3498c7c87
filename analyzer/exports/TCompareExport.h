#pragma once
// The exports of a comparison pair that are plain files: the CSV table of the two curves and the
// two 31-band level files that bandfit reads.
#include "analyzer/scan/TSlotRecord.h"

#include <QString>
#include <QStringList>

class QImage;

#include <cstdint>
#include <vector>

class TCompareExport {
public:
    static constexpr int Bands = 31;

    // Lines "a;b;f;La;Lb;" for lines 0 .. Lines-1: the two stored values as integers (0 past a
    // curve's end), then the line's frequency in Hz and the two levels in dBFS (two decimals),
    // CR LF after each. Both curves have the Record's rate, FFT length and units.
    static QStringList CsvLines(const TSlotCurve& A, const TSlotCurve& B, int Lines);
    static bool WriteCsv(const QString& Path, const TSlotCurve& A, const TSlotCurve& B, int Lines, QString* Error);

    // A band level in whole decibels, right-aligned in two characters (" 0", "-7"); a band
    // without content (NaN) gives "0".
    static QString LevelText(double Db);
    // The centre of band k (0 .. 30): the third-octave mid-band frequencies 20 Hz .. 20 kHz of
    // the equalizer's sliders.
    static double BandCentre(int Band);
    // The level in dBFS of each band: the power sum of the lines whose frequency lies between the
    // band's edges (the nearest line when none does) less the window's noise bandwidth, so that a
    // sine in the band reads its own level; NaN for a band above the curve's last line.
    static std::vector<double> BandLevels(const TSlotCurve& Curve);
    static QStringList BandLines(const TSlotCurve& Curve);

    // "bandfit_q.sav" (Reference) or "bandfit_n.sav" in the peak-data folder.
    static QString BandFileName(bool Reference);
    // Both band files of a pair. A band that one curve has no content for is "0" in both, so
    // that the equalizer shows no correction there. Stops at the first file that cannot be
    // written.
    static bool WriteBandFiles(const TSlotCurve& A, const TSlotCurve& B, QString* Error);
    // The pair picture as the work file "analyzer.bmp" in the program's folder, overwritten by
    // every picture export; the JPEG the user names is written from the same picture.
    static void SaveWorkPicture(const QImage& Picture);
};
