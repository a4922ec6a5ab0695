// Small photo databases shaped so that a reader following chunks past their parents, or
// asking an unindexed table once per album, would spend memory and time out of all
// proportion. What they cost is measured by bench/hostile; here only what is read is
// checked.
#include "HostilePhotos.h"
#include "PhotoDbWriter.h"
#include "PhotoTestDevice.h"
#include "TestSupport.h"
#include "iPodPhoto.h"

#include <gtest/gtest.h>

using namespace PhotoDecode;

TEST(HostilePhotos, ChunksReadOnlyTheirOwnChildren) {
    struct TCase {
        const char* What;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        {"albums sharing one run of names and items", SharedAlbumItemsPhotoDb(200, 50, 400)},
        {"images walking one run of children", WalkingChildrenPhotoDb(200, 400)},
    };
    for (const TCase& c : cases) {
        TPhotoTestDevice t;
        WriteAll(t.Root + QStringLiteral("/Photos/Photo Database"), c.Bytes);
        TIpodPhotoDb db(t.Device.get(), false);
        ASSERT_TRUE(db.LoadPhotos()) << c.What;
        EXPECT_EQ(db.Source, QStringLiteral("Photo Database"));
        ASSERT_EQ(db.Photos.Count(), 1) << c.What;
        EXPECT_EQ(db.Photos[0].ImageId, 1u);
        EXPECT_EQ(db.Albums.Count(), 0) << c.What;
    }
}

TEST(HostilePhotos, AlbumsOfAnUnindexedLibraryInOneReading) {
    TPhotoTestDevice t;
    WriteUnindexedPhotosSqlite(t.Root, 300, 40);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.LoadPhotos());
    EXPECT_EQ(db.Source, QStringLiteral("Photos.sqlite"));
    EXPECT_EQ(db.Photos.Count(), 40);
    ASSERT_EQ(db.Albums.Count(), 301);
    for (int a = 0; a < db.Albums.Count(); ++a) {
        ASSERT_EQ(db.Albums.Items(a).Count, 40) << a;
        EXPECT_EQ(db.Albums.Items(a).ImageIds.last(), 40u) << a;
    }
}

TEST(HostilePhotos, BitmapHeaderOfAPictureSizeNearTwoToTheThirtyFirst) {
    TIpodDevice device(nullptr, nullptr, false);
    TIpodPhotoDb db(&device, false);
    db.CopyInfo = {1024, 0x7FFFFFF0, 320, 240, 1};
    db.BuildBmpHeader(false);
    const auto at = [&](int i) {
        return quint32(db.BmpHeader[i]) | quint32(db.BmpHeader[i + 1]) << 8 |
               quint32(db.BmpHeader[i + 2]) << 16 | quint32(db.BmpHeader[i + 3]) << 24;
    };
    EXPECT_EQ(at(2), 0x7FFFFFF0u + 66u);
    EXPECT_EQ(at(34), 0x7FFFFFF0u);
}

TEST(HostilePhotos, SixteenBitMaskOfAllOnesDecodes) {
    TIpodDevice device(nullptr, nullptr, false);
    TIpodPhotoDb db(&device, false);
    db.CopyInfo = {4711, 8, 2, 2, 1};
    db.BuildBmpHeader(false);
    QByteArray bmp(reinterpret_cast<const char*>(db.BmpHeader), BmpHeaderSize);
    for (int mask : {54, 58, 62})
        for (int i = 0; i < 4; ++i)
            bmp[mask + i] = char(0xFF);
    bmp += QByteArray(8, char(0xFF));
    const QImage image = DecodeBmp16(bmp.constData(), bmp.size());
    ASSERT_EQ(image.size(), QSize(2, 2));
    // Every channel is the whole 32-bit word, whose top byte a 16-bit pixel leaves empty.
    EXPECT_EQ(image.pixel(0, 0), qRgb(0, 0, 0));
}

// An album of ids that match no photo, in a library of many photos: the page shows the
// few that match, after one pass over the album.
TEST(HostilePhotos, AlbumPageOfUnmatchedIds) {
    TPhotoTestDevice t;
    TFixtureAlbum unmatched;
    unmatched.Name = QStringLiteral("Unmatched");
    for (int i = 0; i < 20000; ++i)
        unmatched.ImageIds.append(900000 + quint32(i));
    unmatched.ImageIds += {150, 100};
    WritePhotoLibrary(t.Root, {{1029, 200, 200, 16, 0}, {3011, 80, 79, 12640, 0}}, 300, nullptr, 100,
                      {unmatched});
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.LoadPhotos());
    ASSERT_EQ(db.Albums.Count(), 2);
    EXPECT_EQ(db.ShowAlbumPage(1, 1, 1), 2);
    ASSERT_EQ(db.ShownTiles().size(), 2u);
    EXPECT_EQ(db.ShownTiles()[0].Index, 50);
    EXPECT_EQ(db.ShownTiles()[1].Index, 0);
}
