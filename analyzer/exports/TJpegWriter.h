#pragma once
// JPEG files of pictures (screen shots, comparison pictures) through libjpeg.
#include <QByteArray>
#include <QString>

class QImage;

class TJpegWriter {
public:
    static constexpr int DefaultQuality = 90;

    // The picture as JPEG data at Quality (1..100) with the slow, exact DCT and optimised
    // Huffman tables; empty (with Error) when the encoder fails.
    static QByteArray Encode(const QImage& Picture, int Quality = DefaultQuality, QString* Error = nullptr);
    // Encodes and writes through a temporary file, so a failure leaves an old file whole.
    static bool Write(const QImage& Picture, const QString& FileName, int Quality = DefaultQuality, QString* Error = nullptr);
};
