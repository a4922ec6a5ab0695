#include "CameraTileDecoder.h"
#include "CameraRollWriter.h"
#include "MemoryStream.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<TMemoryStream> Stream(const QByteArray& bytes) {
    auto s = std::make_unique<TMemoryStream>();
    s->Assign(bytes);
    return s;
}

// Whether the middle of a tile shows roughly the expected colour.
::testing::AssertionResult Shows(const QImage& tile, QRgb expected) {
    if (tile.isNull()) return ::testing::AssertionFailure() << "no picture";
    const QRgb got = tile.pixel(tile.width() / 2, tile.height() / 2);
    if (qAbs(qRed(got) - qRed(expected)) <= 40 && qAbs(qGreen(got) - qGreen(expected)) <= 40 &&
        qAbs(qBlue(got) - qBlue(expected)) <= 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "shows " << qRed(got) << "," << qGreen(got) << "," << qBlue(got) << " instead of "
           << qRed(expected) << "," << qGreen(expected) << "," << qBlue(expected);
}

} // namespace

// Large files take far longer than small ones; each picture still comes back with its
// own tag, in the order given, whatever finished first; and so without workers.
TEST(CameraTileDecoder, PicturesComeBackInTheOrderGivenWhateverTheirDecodingTime) {
    const QRgb white = qRgb(255, 255, 255);
    // CameraJpeg shades its colour by about +24 in the middle.
    const struct {
        QByteArray Bytes;
        QRgb Expected;
    } files[] = {
        {CameraJpeg(2400, 1800, qRgb(180, 20, 20)), qRgb(204, 44, 44)},
        {SolidJpeg(80, 80, qRgb(0, 200, 0)), qRgb(0, 200, 0)},
        {QByteArray("\xFF\xD8\xFF\xE0 not a picture after all", 28), white},
        {QByteArray(), white},
        {SolidJpeg(80, 80, qRgb(0, 0, 200)), qRgb(0, 0, 200)},
        {CameraJpeg(2400, 1800, qRgb(180, 180, 20)), qRgb(204, 204, 44)},
        {SolidJpeg(80, 80, qRgb(0, 200, 200)), qRgb(0, 200, 200)},
        {SolidJpeg(80, 80, qRgb(200, 0, 200)), qRgb(200, 0, 200)},
    };
    for (const int workers : {2, 3, 0}) {
        TCameraTileDecoder decoder(QSize(75, 75), workers);
        ASSERT_EQ(decoder.Workers(), workers);
        int next = 0;
        const auto takeOne = [&] {
            int tag = -1;
            QImage picture;
            ASSERT_TRUE(decoder.Take(tag, picture, true));
            ASSERT_EQ(tag, 100 + next);
            EXPECT_EQ(picture.size(), QSize(75, 75));
            EXPECT_TRUE(Shows(picture, files[next].Expected))
                << "file " << next << ", " << workers << " workers";
            ++next;
        };
        for (int i = 0; i < int(std::size(files)); ++i) {
            while (!decoder.HasRoom())
                takeOne();
            decoder.Give(100 + i, Stream(files[i].Bytes));
        }
        while (next < int(std::size(files)))
            takeOne();
        int tag = -1;
        QImage picture;
        EXPECT_FALSE(decoder.Take(tag, picture, true)) << "nothing is left to wait for";
    }
}

// The previews held at once stay bounded, and a decoder dropped with work left returns
// without waiting for what was never started.
TEST(CameraTileDecoder, HoldsAFewPreviewsPerWorkerAndStopsWithWorkLeft) {
    const QByteArray big = CameraJpeg(2400, 1800, qRgb(90, 90, 90));
    TCameraTileDecoder decoder(QSize(75, 75), 2);
    const int bound = 2 * TCameraTileDecoder::PerWorker;
    for (int i = 0; i < bound; ++i) {
        ASSERT_TRUE(decoder.HasRoom()) << i;
        decoder.Give(i, Stream(big));
    }
    EXPECT_FALSE(decoder.HasRoom());
    int tag = -1;
    QImage picture;
    ASSERT_TRUE(decoder.Take(tag, picture, true));
    EXPECT_EQ(tag, 0);
    EXPECT_TRUE(decoder.HasRoom());
    decoder.Give(bound, Stream(big));
    EXPECT_FALSE(decoder.HasRoom());
}
