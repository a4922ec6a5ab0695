/*
 * Writes a set of small photo libraries below one root and returns each library's database in list
 * order. Each library pairs one main picture format with a thumbnail format. Picture is passed to
 * WritePhotoLibrary as the callback that supplies the pixel data for a format and photo index: a
 * switch on the format id picks the fill, with a plain 16-bit fill for any id not listed.
 */
#include "FuzzPhotoLibrary.h"

#include "CameraRollWriter.h"
#include "PhotoDbWriter.h"

namespace {

// index shifts one colour component, so photos of the same format differ; for the 1019 case, index
// 1 gives 81 + 40 = 121.
QByteArray Picture(const TFixtureFormat& f, int index) {
    switch (f.FormatId) {
    case 1019:
        return UyvyFill(quint8(81 + index * 40), 90, 240);
    case 1067:
        return YuvFill(quint8(100 + index), 128, 128);
    case 1023:
        return Rgb16Fill(f.Width, f.Height, Rgb565(255, index * 60, 0), true);
    case 1081:
        return SolidJpeg(64, 48, qRgb(0, 0, 255 - index));
    default:
        return Rgb16Fill(f.Width, f.Height, Rgb565(index * 50, 255, 0));
    }
}

} // namespace

QVector<QByteArray> WriteFuzzPhotoLibraries(const QString& root) {
    // The byte size for the JPEG format is measured from a solid 64×48 JPEG, the same dimensions
    // Picture writes for that format.
    const quint32 jpegSize = quint32(SolidJpeg(64, 48, qRgb(0, 0, 255)).size());
    const TFixtureFormat thumb{1009, 42, 30, 2520, 0};
    const QVector<QVector<TFixtureFormat>> libraries = {
        {{1024, 320, 240, 153600, 0}, thumb},
        {{1019, 720, 480, 691200, 0}, thumb},
        {{1023, 176, 132, 46464, 0}, thumb},
        {{1067, 720, 480, 691200, 0}, thumb},
        {{1081, 640, 480, jpegSize, 0}, thumb},
        {{1013, 220, 176, 77440, 1}, {1032, 42, 37, 3108, 0}},
        {{4005, 0, 0, 0, 0}, thumb},
    };
    QVector<QByteArray> databases;
    for (const QVector<TFixtureFormat>& formats : libraries)
        databases.append(
            WritePhotoLibrary(root, formats, 2, Picture, 100, {{QStringLiteral("Album"), false, {101}}}));
    return databases;
}
