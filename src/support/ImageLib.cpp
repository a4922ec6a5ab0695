/*
 * Holds a picture as a QImage and loads, copies, paints and encodes it. Loads try HEIF through
 * libheif first and otherwise use Qt's image readers under a pixel limit. A plain picture saves as
 * PNG, and a JPEG one saves through EncodeJpeg, which drives libjpeg with a setjmp-based exit for
 * fatal errors. Each load first empties the picture, so a failed load leaves it empty.
 */
#include "ImageLib.h"

#include "MemoryStream.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace {
// No camera picture comes near this; a damaged header must not make us allocate more.
constexpr qint64 MaxPicturePixels = 200LL * 1000 * 1000;
} // namespace

void TImagePicture::LoadFromStream(const TMemoryStream& stream) {
    LoadFromBytes(QByteArray::fromRawData(stream.Data(), stream.Size()));
}

void TImagePicture::LoadFromBytes(const QByteArray& bytes) {
    FImage = QImage();
    if (bytes.isEmpty()) return;
    QImage image;
    if (IsHeifData(bytes)) {
        image = DecodeHeif(bytes);
    } else {
        // A deep copy for the buffer to read, since the bytes may wrap a stream's memory through
        // fromRawData.
        QByteArray copy(bytes.constData(), bytes.size());
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize size = reader.size();
        // The size comes from the header before any decoding: 20000 by 20000 is 400 million
        // pixels, above the 200 million limit, so the picture stays empty.
        if (size.isValid() && qint64(size.width()) * size.height() > MaxPicturePixels) return;
        image = reader.read();
    }
    if (!image.isNull() && image.width() > 0 && image.height() > 0) FImage = std::move(image);
}

void TImagePicture::DrawOnBitmap(QImage& bitmap) const {
    if (Empty() || bitmap.isNull()) return;
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, bitmap.width(), bitmap.height()), FImage);
}

void TImagePicture::Assign(const QImage& bitmap) {
    FImage = bitmap.copy();
}

void TImagePicture::Assign(const TImagePicture* source) {
    if (!source || source->Empty())
        FImage = QImage();
    else
        FImage = source->FImage.copy();
}

void TImagePicture::SaveToStream(QByteArray& out) const {
    if (Empty()) return;
    QBuffer buffer(&out);
    // Append keeps whatever out already holds, as TJpegImage's override does with +=.
    buffer.open(QIODevice::Append);
    FImage.save(&buffer, "PNG");
}

void TImagePicture::SaveToFile(const QString& fileName) const {
    QByteArray bytes;
    SaveToStream(bytes);
    QSaveFile file(fileName);
    // QSaveFile replaces the target only when commit succeeds, so a failed or short write leaves
    // any existing file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EPictureError(QStringLiteral("Cannot write the picture ") + fileName + QStringLiteral(": ") +
                            file.errorString());
}

void TJpegImage::SaveToStream(QByteArray& out) const {
    if (Empty()) return;
    out += EncodeJpeg(FImage, CompressionQuality);
}

QByteArray EncodeJpegWithQt(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    writer.write(image);
    return out;
}

namespace {

struct TJpegErrorExit {
    jpeg_error_mgr Manager;
    jmp_buf Jump;
};

// libjpeg calls this on a fatal error; it must not return into the library.
[[noreturn]] void JpegFatal(j_common_ptr cinfo) {
    // Returns into EncodeJpeg's setjmp with 1, abandoning the compression in progress.
    longjmp(reinterpret_cast<TJpegErrorExit*>(cinfo->err)->Jump, 1);
}

} // namespace

QByteArray EncodeJpeg(const QImage& source, int quality) {
    if (source.isNull()) return {};
    const QImage image =
        source.format() == QImage::Format_RGB888 ? source : source.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct cinfo{};
    TJpegErrorExit error{};
    cinfo.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = JpegFatal;
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    QByteArray out;
    // Zero on the first pass; after a fatal error, control comes back here with 1 and the partial
    // output is dropped.
    if (setjmp(error.Jump) == 0) {
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &mem, &memSize);
        cinfo.image_width = JDIMENSION(image.width());
        cinfo.image_height = JDIMENSION(image.height());
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        // A quality of 150 is clamped to 100, and -5 to 0.
        jpeg_set_quality(&cinfo, qBound(0, quality, 100), TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_compress(&cinfo);
        out = QByteArray(reinterpret_cast<const char*>(mem), qsizetype(memSize));
    } else {
        out.clear();
    }
    // Reached on both paths, so the compressor and the buffer jpeg_mem_dest allocated are released
    // even after an error.
    jpeg_destroy_compress(&cinfo);
    free(mem);
    return out;
}
