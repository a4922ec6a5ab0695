// Pictures loaded for small display: embedded previews and reduced JPEG decoding.
#include "ExifThumb.h"
#include "ImageLib.h"
#include "MemoryStream.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>

namespace {

// No camera picture comes near this; a damaged header must not make us allocate more.
constexpr qint64 MaxPreviewPixels = 200LL * 1000 * 1000;

bool Covers(const QSize& size, const QSize& fitSize) {
    // Either way round: the picture may still be turned by its orientation tag.
    const int side = qMax(fitSize.width(), fitSize.height());
    return size.width() >= side && size.height() >= side;
}

// The picture as the EXIF orientation tag says it is to be seen.
QImage Oriented(const QImage& image, int orientation) {
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.transformed(QTransform().rotate(180));
    case 4:
        return image.mirrored(false, true);
    case 5:
        return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
    case 6:
        return image.transformed(QTransform().rotate(90));
    case 7:
        return image.transformed(QTransform(0, -1, -1, 0, 0, 0));
    case 8:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

QImage ReadJpegPreview(const QByteArray& bytes, const QSize& fitSize) {
    const TExifPreview exif = ReadExifPreview(bytes);
    if (!exif.Jpeg.isEmpty()) {
        QImage small = QImage::fromData(exif.Jpeg, "JPEG");
        if (!small.isNull() && Covers(small.size(), fitSize)) return Oriented(small, exif.Orientation);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "JPEG");
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > MaxPreviewPixels) return {};
    int factor = 1;
    while (factor < 8 && Covers(QSize((size.width() + 2 * factor - 1) / (2 * factor),
                                      (size.height() + 2 * factor - 1) / (2 * factor)),
                                fitSize))
        factor *= 2;
    if (factor > 1) {
        // A quality below one half lets the decoder scale in the DCT and skip the smooth
        // upsampling of the colour planes; the tile is far smaller than what is decoded.
        reader.setQuality(25);
        reader.setScaledSize(
            QSize((size.width() + factor - 1) / factor, (size.height() + factor - 1) / factor));
    }
    return reader.read();
}

} // namespace

void TImagePicture::LoadPreviewFromStream(const TMemoryStream& stream, const QSize& fitSize) {
    LoadPreview(QByteArray::fromRawData(stream.Data(), stream.Size()), fitSize);
}

void TImagePicture::LoadPreview(const QByteArray& bytes, const QSize& fitSize) {
    if (!fitSize.isValid() || fitSize.isEmpty()) {
        LoadFromBytes(bytes);
        return;
    }
    FImage = QImage();
    QImage image;
    if (IsHeifData(bytes)) {
        image = DecodeHeif(bytes, fitSize);
    } else if (bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 &&
               uchar(bytes[2]) == 0xFF) {
        image = ReadJpegPreview(bytes, fitSize);
    } else {
        LoadFromBytes(bytes);
        return;
    }
    if (!image.isNull() && image.width() > 0 && image.height() > 0) FImage = std::move(image);
}
