#include "ImageLib.h"
#include "CameraRollWriter.h"
#include "MemoryStream.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ImageLib, UndecodableInputGivesAnEmptyPictureThatDrawsNothing) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a picture at all"),
                                    QByteArray("\0\0\0\x18"
                                               "ftypheic",
                                               12)}) {
        TImagePicture p;
        TMemoryStream s;
        s.Write(bytes);
        p.LoadFromStream(s);
        EXPECT_TRUE(p.Empty());
        EXPECT_EQ(p.Width(), 0);
        QImage tile(10, 10, QImage::Format_RGB888);
        tile.fill(Qt::blue);
        p.DrawOnBitmap(tile);
        EXPECT_EQ(tile.pixel(5, 5), qRgb(0, 0, 255));
    }
}

TEST(ImageLib, LoadsJpegAndHeicFromTheStreamStartAndStretchesOverTiles) {
    for (const QByteArray& bytes : {SolidJpeg(64, 48, qRgb(0, 200, 0)), SolidHeic(64, 48, qRgb(0, 200, 0))}) {
        ASSERT_FALSE(bytes.isEmpty());
        TMemoryStream s;
        s.Write(bytes);
        EXPECT_EQ(s.Position, bytes.size());
        TImagePicture p;
        p.LoadFromStream(s);
        ASSERT_FALSE(p.Empty());
        EXPECT_EQ(p.Width(), 64);
        EXPECT_EQ(p.Height(), 48);
        QImage tile(75, 75, QImage::Format_RGB888);
        tile.fill(Qt::white);
        p.DrawOnBitmap(tile);
        for (const QPoint pt : {QPoint(0, 0), QPoint(74, 74), QPoint(37, 74)})
            EXPECT_LE(qAbs(qGreen(tile.pixel(pt)) - 200) + qRed(tile.pixel(pt)), 16)
                << pt.x() << "," << pt.y();
    }
}

TEST(ImageLib, JpegOfAnAssignedBitmapAndAssignOfNothing) {
    QTemporaryDir dir;
    QImage bitmap(33, 17, QImage::Format_RGB888);
    bitmap.fill(qRgb(250, 10, 10));
    TJpegImage jpeg;
    EXPECT_EQ(jpeg.CompressionQuality, 80);
    jpeg.Assign(bitmap);
    bitmap.fill(Qt::black); // the picture holds its own copy
    const QString file = dir.path() + QStringLiteral("/a.jpg");
    jpeg.SaveToFile(file);
    QImage back(file);
    ASSERT_EQ(back.size(), QSize(33, 17));
    EXPECT_LE(qAbs(qRed(back.pixel(16, 8)) - 250), 8);
    // Same quality as Qt's own writer at 80 gives a file of about the same size.
    const QByteArray ours = EncodeJpeg(back, 80), qt = EncodeJpegWithQt(back, 80);
    EXPECT_NEAR(double(ours.size()), double(qt.size()), qt.size() * 0.1);

    TImagePicture empty;
    jpeg.Assign(&empty);
    EXPECT_TRUE(jpeg.Empty());
    jpeg.SaveToFile(file);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST(ImageLib, PreviewsComeFromTheExifPreviewOrAReducedDecode) {
    const QSize tile(75, 75);
    const QRgb red = qRgb(200, 30, 30), blue = qRgb(20, 40, 220);
    struct {
        const char* Case;
        QByteArray Bytes;
        QSize Size;
        QRgb Centre;
    } cases[] = {
        // A preview that covers the tile is shown; its orientation is the picture's.
        {"exif preview", CameraJpeg(1600, 1200, red, QSize(160, 120), blue), QSize(160, 120), blue},
        {"turned preview", CameraJpeg(1600, 1200, red, QSize(160, 120), blue, 6), QSize(120, 160), blue},
        // Too small a preview: the picture itself at an eighth of its size.
        {"small preview", CameraJpeg(1600, 1200, red, QSize(60, 45), blue), QSize(200, 150), red},
        {"no preview", CameraJpeg(1600, 1200, red), QSize(200, 150), red},
        // Reduced no further than the tile allows.
        {"just a quarter", CameraJpeg(400, 300, red), QSize(100, 75), red},
        {"smaller than the tile", CameraJpeg(60, 40, red), QSize(60, 40), red},
    };
    for (const auto& c : cases) {
        TImagePicture p;
        p.LoadPreview(c.Bytes, tile);
        ASSERT_FALSE(p.Empty()) << c.Case;
        EXPECT_EQ(QSize(p.Width(), p.Height()), c.Size) << c.Case;
        const QRgb centre = p.Image().pixel(p.Width() / 2, p.Height() / 2);
        EXPECT_LE(qAbs(qBlue(centre) - qBlue(c.Centre)), 40) << c.Case;
    }
    // HEIC: its thumbnail when that covers the tile, else the picture itself.
    const struct {
        const char* Case;
        QByteArray Bytes;
        QSize Size;
        QRgb Centre;
    } heics[] = {
        {"no thumbnail", SolidHeic(64, 48, blue), QSize(64, 48), blue},
        {"thumbnail", SolidHeic(640, 480, blue, 160, red), QSize(160, 120), red},
        {"small thumbnail", SolidHeic(640, 480, blue, 40, red), QSize(640, 480), blue},
    };
    for (const auto& c : heics) {
        ASSERT_FALSE(c.Bytes.isEmpty()) << c.Case;
        TImagePicture p;
        p.LoadPreview(c.Bytes, tile);
        EXPECT_EQ(QSize(p.Width(), p.Height()), c.Size) << c.Case;
        const QRgb centre = p.Empty() ? 0 : p.Image().pixel(p.Width() / 2, p.Height() / 2);
        EXPECT_LE(qAbs(qRed(centre) - qRed(c.Centre)) + qAbs(qBlue(centre) - qBlue(c.Centre)), 40) << c.Case;
    }
}

TEST(ImageLib, DamagedExifBlocksFallBackToThePicture) {
    const QByteArray good = CameraJpeg(800, 600, qRgb(10, 200, 10), QSize(160, 120), qRgb(0, 0, 255));
    // The EXIF block starts right after the start-of-image marker; its TIFF header at 12.
    auto with = [&](int at, const QByteArray& bytes) {
        QByteArray b = good;
        b.replace(at, bytes.size(), bytes);
        return b;
    };
    const QByteArray cases[] = {
        with(12 + 4, QByteArray("\x7f\xff\xff\xff", 4)), // IFD0 far outside
        with(12 + 8, QByteArray("\xff\xff", 2)),         // an entry count past the end
        with(12 + 22, QByteArray("\0\0\0\x08", 4)),      // IFD1 pointing back at IFD0
        with(12 + 48, QByteArray("\x7f\0\0\0", 4)),      // preview offset outside
        with(12 + 60, QByteArray("\x7f\0\0\0", 4)),      // preview length outside
        with(12 + 68, QByteArray("\0\0", 2)),            // preview without its JPEG marker
        good.left(300),                                  // the segment runs past the end
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TImagePicture p;
        p.LoadPreview(cases[i], QSize(75, 75));
        if (p.Empty()) continue; // a cut file may not decode at all; it must not crash
        EXPECT_GE(p.Width(), 75) << i;
        EXPECT_NE(QSize(p.Width(), p.Height()), QSize(160, 120)) << i;
    }
}
