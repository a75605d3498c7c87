/*
 * Encodes a QImage to JPEG in memory with libjpeg, and writes those bytes to a file through
 * QSaveFile. libjpeg reports fatal errors by calling error_exit. ErrorExit formats the message
 * into the TErrorManager and longjmps back to the setjmp in Encode. That branch destroys the
 * compressor, frees the output buffer and returns empty data. Write treats empty data as failure
 * and commits the file only after every byte is written.
 */
#include "analyzer/exports/TJpegWriter.h"

#include <QDir>
#include <QImage>
#include <QSaveFile>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

// libjpeg's default error handler ends the process; ours jumps back with the text.
struct TErrorManager {
    // Must stay the first member: libjpeg hands back a pointer to it, and ErrorExit casts that
    // pointer to the whole TErrorManager.
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Text[JMSG_LENGTH_MAX];
    // The encoder's output, here so that a jump leaves them intact.
    unsigned char* Buffer;
    unsigned long Size;
};

void ErrorExit(j_common_ptr Info)
{
    auto* err = reinterpret_cast<TErrorManager*>(Info->err);
    (*Info->err->format_message)(Info, err->Text);
    std::longjmp(err->Jump, 1);
}

// Drops warnings and trace messages instead of printing them to stderr.
void NoOutput(j_common_ptr) {}

} // namespace

QByteArray TJpegWriter::Encode(const QImage& Picture, int Quality, QString* Error)
{
    if (Picture.isNull() || Picture.width() > JPEG_MAX_DIMENSION || Picture.height() > JPEG_MAX_DIMENSION) {
        if (Error)
            *Error = "There is no picture to write.";
        return {};
    }
    // RGB888 rows hold three bytes per pixel in R, G, B order, which matches input_components = 3
    // and JCS_RGB, so each scan line can be handed to libjpeg as it is.
    const QImage rgb = Picture.convertToFormat(QImage::Format_RGB888);
    // Everything the jump may skip lives outside the guarded block.
    jpeg_compress_struct info{};
    // Value-initialised, so Buffer is null and Size zero. jpeg_mem_dest then allocates the buffer
    // itself, and free on a still-null Buffer does nothing.
    TErrorManager err{};
    info.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = ErrorExit;
    err.Base.output_message = NoOutput;
    // setjmp returns nonzero only when ErrorExit jumps back. Every libjpeg call below comes after
    // it, so a failure in any of them lands here.
    if (setjmp(err.Jump)) {
        jpeg_destroy_compress(&info);
        std::free(err.Buffer);
        if (Error)
            *Error = QString("The JPEG encoder failed: %1").arg(QString::fromLocal8Bit(err.Text));
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &err.Buffer, &err.Size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Out-of-range quality is clamped: 0 becomes 1 and 150 becomes 100. TRUE forces
    // baseline-compatible quantisation tables.
    jpeg_set_quality(&info, std::clamp(Quality, 1, 100), TRUE);
    info.dct_method = JDCT_ISLOW;
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied into the QByteArray before the libjpeg buffer is freed.
    QByteArray data(reinterpret_cast<const char*>(err.Buffer), qsizetype(err.Size));
    jpeg_destroy_compress(&info);
    std::free(err.Buffer);
    return data;
}

bool TJpegWriter::Write(const QImage& Picture, const QString& FileName, int Quality, QString* Error)
{
    const QByteArray data = Encode(Picture, Quality, Error);
    if (data.isEmpty())
        return false;
    QSaveFile f(FileName);
    // A short write or a failed commit leaves the target untouched, because QSaveFile discards an
    // uncommitted temporary file.
    if (f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit())
        return true;
    if (Error)
        *Error = QString("Cannot write the picture \"%1\": %2").arg(QDir::toNativeSeparators(FileName), f.errorString());
    return false;
}
