#pragma once

#include "CameraRollWriter.h"
#include "PhotoDbWriter.h"
#include "iPodDev.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

// A disk-mode device tree in a temporary folder with a photo library of count photos
// (display format 1066, 64 x 64, 350 tiles a page, copy format 1024; image ids 100, 101, ...), the given
// albums and camera files named IMG_0000.JPG, IMG_0001.JPG ...
struct TPhotoUiDevice {
    QTemporaryDir Dir;
    QString Root;
    std::unique_ptr<TIpodDevice> Device;

    TPhotoUiDevice() {
        Root = Dir.path() + QStringLiteral("/ipod");
        QDir().mkpath(Root + QStringLiteral("/iPod_Control/iTunes"));
        Device = std::make_unique<TIpodDevice>(nullptr, nullptr, false);
        Device->Root = Root;
        Device->Connected = true;
        Device->IsMobile = false;
    }
    void WriteLibrary(int count, const QVector<TFixtureAlbum>& albums = {}) {
        // The copy format's pictures are never decoded here: a few bytes each.
        WritePhotoLibrary(Root, {{1024, 320, 240, 16, 0}, {1066, 64, 64, 64 * 64 * 2, 0}}, count, &Picture,
                          100, albums);
    }
    void WriteCamera(int count, const QByteArray& bytes = SolidJpeg(40, 30, qRgb(0, 120, 0))) {
        QVector<TFixtureCameraFile> files;
        for (int i = 0; i < count; ++i)
            files.append({QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')), bytes, {}, false});
        WriteCameraRoll(Root, files);
    }
    static QByteArray Picture(const TFixtureFormat& f, int index) {
        return Rgb16Fill(f.Width, f.Height, Rgb565(8 * (index % 30), 100, 50));
    }
};

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
