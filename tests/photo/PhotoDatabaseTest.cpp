/*
 * Checks how TIpodPhotoDb::ReadPhotoDatabase turns a Photos/Photo Database file into CopyInfo,
 * ThumbInfo, Photos, Albums and AlbumTile, and which lines it leaves in Log when the file is
 * absent or damaged. Each test fills a TPhotoDbContent through the Pic and Image helpers and
 * writes it with WriteDb under the root of a fresh TPhotoTestDevice. Only then does it construct
 * the reader on that device, so every read sees a finished file. Two tests link in a real database
 * from the test data and are skipped when it is not present. The last tests go on from the read to
 * ShowAlbumPage and CopySelected for libraries whose photos name only full-size files.
 */
#include "PhotoDbWriter.h"
#include "PhotoTestDevice.h"
#include "TestSupport.h"
#include "iPodPhoto.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Builds one picture entry of an image: its format id, its byte offset and size inside the named
// file, its pixel size and its device name. FullSize keeps the TFixturePicture default and is set
// by the callers that need it.
TFixturePicture Pic(quint32 format, quint32 offset, quint32 size, quint16 w, quint16 h, const QString& name) {
    TFixturePicture p;
    p.FormatId = format;
    p.Offset = offset;
    p.Size = size;
    p.Width = w;
    p.Height = h;
    p.Name = name;
    return p;
}

// Writes the serialised content to the one path under the device root that the reader opens.
void WriteDb(const QString& root, const TPhotoDbContent& c) {
    WriteAll(root + QStringLiteral("/Photos/Photo Database"), BuildPhotoDatabase(c));
}

TFixtureImage Image(quint32 id, const QVector<TFixturePicture>& pictures) {
    TFixtureImage i;
    i.ImageId = id;
    i.Pictures = pictures;
    return i;
}

} // namespace

// Image 7 carries three formats. The copy format is the widest, 1024 at 320 pixels, and the tile
// format is the smallest, 1009 at 42 x 30. Image 10 has no 1009 picture and is left out, so three
// photos remain, in the order written.
TEST(PhotoDatabase, ChoosesWidestForCopyAndSmallestForTilesAndLocatesPictures) {
    TPhotoTestDevice t;
    TPhotoDbContent c;
    c.UpperCaseTags = true;
    c.Images = {
        Image(7, {Pic(1009, 0, 2520, 42, 30, QStringLiteral(":Thumbs:F1009_1.ithmb")),
                  Pic(1024, 0, 153600, 320, 240, QStringLiteral(":Thumbs:F1024_1.ithmb")),
                  Pic(1015, 0, 22880, 130, 88, QStringLiteral(":Thumbs:F1015_1.ithmb"))}),
        Image(8, {Pic(1024, 153600, 153600, 320, 240, QStringLiteral(":Thumbs:F1024_3.ithmb")),
                  Pic(1009, 2520, 2520, 42, 30, QStringLiteral(":Thumbs:F1009_1.ithmb"))}),
        Image(9, {Pic(1024, 0, 153600, 320, 240, QStringLiteral(":Thumbs:Fnonumber.ithmb")),
                  Pic(1009, 5040, 2520, 42, 30, QStringLiteral(":Thumbs:F1009_1.ithmb"))}),
        // no display thumbnail: dropped
        Image(10, {Pic(1024, 0, 153600, 320, 240, QStringLiteral(":Thumbs:F1024_1.ithmb"))}),
    };
    // The second album mixes an image id with 42, which no image has, and the read keeps both ids
    // as written. The first album counts its three known images.
    c.Albums = {{QStringLiteral("Library"), false, {7, 8, 9}},
                {QStringLiteral("Ferien \u00e9t\u00e9"), true, {9, 42}}};
    WriteDb(t.Root, c);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase()) << db.Log.toStdString();
    EXPECT_FALSE(db.CopyByPath);
    EXPECT_EQ(db.CopyInfo.FormatId, 1024);
    // 153600 bytes equals 320 x 240 x 2, the size each 1024 picture is given above.
    EXPECT_EQ(db.CopyInfo.ImageSize, 153600);
    EXPECT_EQ(db.CopyInfo.Width, 320);
    EXPECT_EQ(db.CopyInfo.Height, 240);
    // FileCount 3 matches the highest number among the F1024_ names, F1024_3.
    EXPECT_EQ(db.CopyInfo.FileCount, 3);
    EXPECT_EQ(db.ThumbInfo.FormatId, 1009);
    EXPECT_EQ(db.ThumbInfo.ImageSize, 2520);
    EXPECT_EQ(db.ThumbInfo.FileCount, 1);
    ASSERT_EQ(db.Photos.Count(), 3);
    EXPECT_EQ(db.Photos[0].ImageId, 7u);
    EXPECT_EQ(db.Photos[0].FileIndex, 1);
    // Image 8's copy picture lies in F1024_3 at offset 153600, and its thumbnail lies at offset
    // 2520 of F1009_1.
    EXPECT_EQ(db.Photos[1].FileIndex, 3);
    EXPECT_EQ(db.Photos[1].Offset, 153600u);
    EXPECT_EQ(db.Photos[1].Size, 153600u);
    EXPECT_EQ(db.Photos[1].ThumbOffset, 2520u);
    EXPECT_EQ(db.Photos[2].FileIndex, 1);
    // Image 9's thumbnail sits at 5040, the third 2520-byte slot of F1009_1.
    EXPECT_EQ(db.Photos[2].ThumbOffset, 5040u);
    ASSERT_EQ(db.Albums.Count(), 2);
    EXPECT_EQ(db.Albums.Items(0).Name, QStringLiteral("Library"));
    EXPECT_EQ(db.Albums.Items(0).Count, 3);
    EXPECT_EQ(db.Albums.Items(1).Name, QStringLiteral("Ferien \u00e9t\u00e9"));
    EXPECT_EQ(db.Albums.Items(1).ImageIds, (QVector<quint32>{9, 42}));
    EXPECT_EQ(db.AlbumTile.PerPage, 350); // layout applied for 1009
}

TEST(PhotoDatabase, PreferredDisplayFormatWinsAndTiesGoToTheFirst) {
    TPhotoTestDevice t;
    TPhotoDbContent c;
    // 1009 is listed first and is smaller, but 1036 is taken for tiles. 1024 and 1064 have the
    // same size and pixels, and 1024, listed first, is taken for copying.
    c.Images = {Image(1, {Pic(1009, 0, 2520, 42, 30, QStringLiteral("F1009_1.ithmb")),
                          Pic(1036, 0, 4100, 50, 41, QStringLiteral("F1036_1.ithmb")),
                          Pic(1024, 0, 153600, 320, 240, QStringLiteral("F1024_1.ithmb")),
                          Pic(1064, 0, 153600, 320, 240, QStringLiteral("F1064_1.ithmb"))})};
    WriteDb(t.Root, c);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase());
    EXPECT_EQ(db.ThumbInfo.FormatId, 1036);
    EXPECT_EQ(db.ThumbInfo.Width, 50);
    EXPECT_EQ(db.CopyInfo.FormatId, 1024);
    // The tile layout now follows 1036, with eight tiles to a row.
    EXPECT_EQ(db.AlbumTile.PerRow, 8);
}

// With 1024 as the only format, the copy and tile format are the same and no image has a second
// picture for its tile. Every image is dropped, and ReadPhotoDatabase still returns true.
TEST(PhotoDatabase, SingleFormatDropsEveryImageButStillSucceeds) {
    TPhotoTestDevice t;
    TPhotoDbContent c;
    c.Images = {Image(1, {Pic(1024, 0, 153600, 320, 240, QStringLiteral("F1024_1.ithmb"))}),
                Image(2, {Pic(1024, 153600, 153600, 320, 240, QStringLiteral("F1024_1.ithmb"))})};
    WriteDb(t.Root, c);
    TIpodPhotoDb db(t.Device.get(), false);
    EXPECT_TRUE(db.ReadPhotoDatabase());
    EXPECT_EQ(db.Photos.Count(), 0);
    EXPECT_EQ(db.CopyInfo.FormatId, 1024);
    EXPECT_EQ(db.ThumbInfo.FormatId, 1024);
}

TEST(PhotoDatabase, FullSizeChildOrPathFormatSwitchesToCopyByPath) {
    // There are two ways of marking the full-size file: format 1 with FullSize set, or format 4005
    // without it. Both must switch the reader to copying by path.
    for (const bool typeFive : {true, false}) {
        TPhotoTestDevice t;
        TPhotoDbContent c;
        for (quint32 id : {5u, 6u}) {
            TFixturePicture full =
                Pic(typeFive ? 1 : 4005, 0, 0, 0, 0, QStringLiteral(":F00:IMG_%1.JPG").arg(id));
            full.FullSize = typeFive;
            c.Images.append(
                Image(id, {Pic(3004, id * 100, 8176, 56, 73, QStringLiteral("F3004_1.ithmb")), full}));
        }
        WriteDb(t.Root, c);
        TIpodPhotoDb db(t.Device.get(), false);
        ASSERT_TRUE(db.ReadPhotoDatabase()) << db.Log.toStdString();
        EXPECT_TRUE(db.CopyByPath);
        // For the FullSize picture CopyInfo keeps format 0, and otherwise it takes 4005. In both
        // cases ImageSize stays 0.
        EXPECT_EQ(db.CopyInfo.FormatId, typeFive ? 0 : 4005);
        EXPECT_EQ(db.CopyInfo.ImageSize, 0);
        ASSERT_EQ(db.Photos.Count(), 2) << typeFive;
        EXPECT_EQ(db.Photos[1].Path, QStringLiteral(":F00:IMG_6.JPG"));
        EXPECT_EQ(db.Photos[1].ThumbOffset, 600u);
        EXPECT_EQ(db.Photos[1].Size, 0u);
    }
}

// A database with no image list and one with an empty image list both fail the read, and neither
// adds anything to Log.
TEST(PhotoDatabase, MissingOrEmptyImageListIsNotRead) {
    struct TCase {
        bool WithImages;
        int ImageCount;
        const char* Log;
    };
    for (const TCase& k : {TCase{false, 0, ""}, TCase{true, 0, ""}}) {
        TPhotoTestDevice t;
        TPhotoDbContent c;
        c.WithImageList = k.WithImages;
        WriteDb(t.Root, c);
        TIpodPhotoDb db(t.Device.get(), false);
        EXPECT_FALSE(db.ReadPhotoDatabase());
        EXPECT_EQ(db.Log, QString::fromLatin1(k.Log));
    }
}

// The test runs first with no database file at all, then with a file of four tag bytes followed by
// 40 zero bytes. Each block constructs its own reader, so its Log starts empty.
TEST(PhotoDatabase, FailureLinesAsTheReaderWritesThem) {
    TPhotoTestDevice t;
    {
        TIpodPhotoDb db(t.Device.get(), false);
        EXPECT_FALSE(db.ReadPhotoDatabase());
        EXPECT_TRUE(db.Log.startsWith(QStringLiteral("\r\nRead DB fail: "))) << db.Log.toStdString();
        EXPECT_TRUE(db.Log.contains(QStringLiteral("\r\nNot found: "))) << db.Log.toStdString();
    }
    WriteAll(t.Root + QStringLiteral("/Photos/Photo Database"), QByteArray("mhbd") + QByteArray(40, '\0'));
    {
        TIpodPhotoDb db(t.Device.get(), false);
        EXPECT_FALSE(db.ReadPhotoDatabase());
        // For the damaged header the log is exactly this single line, with no read-failure line
        // before it.
        EXPECT_EQ(db.Log, QStringLiteral("\r\nMHFD Err"));
    }
}

// Only the album list is damaged. The read still succeeds, keeps its photo, logs one line and
// leaves the tile layout unset.
TEST(PhotoDatabase, DamagedAlbumListKeepsImagesWithoutLayout) {
    TPhotoTestDevice t;
    TPhotoDbContent c;
    c.Images = {Image(1, {Pic(1024, 0, 153600, 320, 240, QStringLiteral("F1024_1.ithmb")),
                          Pic(1009, 0, 2520, 42, 30, QStringLiteral("F1009_1.ithmb"))})};
    c.Albums = {{QStringLiteral("A"), false, {1}}};
    QByteArray bytes = BuildPhotoDatabase(c);
    const qsizetype mhla = bytes.indexOf("mhla");
    // Guards the replace below, since indexOf gives -1 when the tag is absent.
    ASSERT_GT(mhla, 0);
    // Overwrites the four tag bytes in place, so the file's length and every other offset stay the
    // same.
    bytes.replace(mhla, 4, "xxxx");
    WriteAll(t.Root + QStringLiteral("/Photos/Photo Database"), bytes);
    TIpodPhotoDb db(t.Device.get(), false);
    EXPECT_TRUE(db.ReadPhotoDatabase());
    EXPECT_EQ(db.Log, QStringLiteral("\r\nMHLA Err"));
    EXPECT_EQ(db.Photos.Count(), 1);
    // With PerPage at 0 no album has a page, so AlbumPageCount reports 0 even for the album that
    // holds the photo.
    EXPECT_EQ(db.AlbumTile.PerPage, 0);
    EXPECT_EQ(db.AlbumPageCount(0), 0);
}

TEST(PhotoDatabase, RealDatabaseIsReadWithoutError) {
    // The file comes from the test data. When it is absent the test is skipped rather than failed.
    const QString file = RealData(QStringLiteral("photodb/Photo Database"));
    if (file.isEmpty()) GTEST_SKIP() << RealDataMissing(QStringLiteral("photodb/Photo Database"));
    TPhotoTestDevice t;
    QDir().mkpath(t.Root + QStringLiteral("/Photos"));
    // A symbolic link puts the real file where the reader looks, without copying it.
    ASSERT_TRUE(QFile::link(file, t.Root + QStringLiteral("/Photos/Photo Database")));
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase()) << db.Log.toStdString();
    EXPECT_EQ(db.Log, QString());
    // Its photos carry their full-size files: copy by path, tiles from 3004.
    EXPECT_TRUE(db.CopyByPath);
    EXPECT_EQ(db.ThumbInfo.FormatId, 3004);
    EXPECT_EQ(db.ThumbInfo.ImageSize, 6160);
    EXPECT_EQ(db.ThumbInfo.Width, 56);
    ASSERT_GT(db.Photos.Count(), 5);
    EXPECT_GT(db.Albums.Count(), 0);
    for (int i = 0; i < db.Photos.Count(); ++i) {
        EXPECT_TRUE(db.Photos[i].Path.endsWith(QStringLiteral(".JPG"), Qt::CaseInsensitive)) << i;
        // With copying by path, every ThumbOffset read from this file is 0.
        EXPECT_EQ(db.Photos[i].ThumbOffset, 0u) << i;
    }
    EXPECT_EQ(db.Photos[0].ImageId, 101u);
    // SafeFileName with the separators ":\/" leaves the last part of the device path as the file
    // name.
    EXPECT_EQ(SafeFileName(db.Photos[0].Path, QStringLiteral(":\\/")), QStringLiteral("Carl.JPG"));
}

// A library whose photos carry only their full-size files and no thumbnail picture is
// listed (tiles blank); when those files are not on the device either, one line says so.
TEST(PhotoDatabase, LibraryWithoutThumbnailsIsListed) {
    // There are two cases. In one, the full-size paths are on a computer drive the device never
    // holds. In the other, the paths are under :Full Resolution: and their files are written into
    // the device's Photos folder below.
    const struct {
        const char* Label;
        QString Folder;
        bool FilesOnDevice;
    } cases[] = {
        {"pictures left on the computer", QStringLiteral("E::DCIM:100CANON:"), false},
        {"full-size files on the device", QStringLiteral(":Full Resolution:2009:"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TPhotoTestDevice t;
        TPhotoDbContent content;
        for (quint32 id : {100u, 101u, 102u}) {
            TFixturePicture full = Pic(1, 0, 5000, 0, 0, c.Folder + QStringLiteral("IMG_%1.JPG").arg(id));
            full.FullSize = true;
            content.Images.append(Image(id, {full}));
            // The device path :Full Resolution:2009:IMG_n.JPG maps onto Photos/Full
            // Resolution/2009/IMG_n.JPG under the root.
            if (c.FilesOnDevice)
                WriteAll(t.Root + QStringLiteral("/Photos/Full Resolution/2009/IMG_%1.JPG").arg(id), "jpeg");
        }
        content.Albums = {{QStringLiteral("Library"), false, {100, 101, 102}},
                          {QStringLiteral("Trip"), false, {101}}};
        WriteDb(t.Root, content);
        TIpodPhotoDb db(t.Device.get(), false);
        ASSERT_TRUE(db.ReadPhotoDatabase()) << db.Log.toStdString();
        EXPECT_TRUE(db.CopyByPath);
        // No picture serves as a thumbnail, so the tile format stays 0 while the photos are still
        // listed.
        EXPECT_EQ(db.ThumbInfo.FormatId, 0);
        ASSERT_EQ(db.Photos.Count(), 3);
        EXPECT_EQ(db.Photos[2].Path, c.Folder + QStringLiteral("IMG_102.JPG"));
        ASSERT_EQ(db.Albums.Count(), 2);
        EXPECT_EQ(db.Albums.Items(1).ImageIds, QVector<quint32>({101}));
        // The missing-files line counts the photos, 3, and shows the folder with its separating
        // colons as backslashes, so E::DCIM:100CANON: appears as E:\DCIM\100CANON\.
        if (c.FilesOnDevice)
            EXPECT_EQ(db.Log, QString());
        else
            EXPECT_EQ(db.Log, QStringLiteral(
                                  "\r\n[!] The pictures of these 3 photos were never put on the device: the "
                                  "database names only their original files on the computer they were "
                                  "synced from (E:\\DCIM\\100CANON\\)."));
        // Every photo of an album page gets a tile, blank.
        EXPECT_EQ(db.ShowAlbumPage(0, 1, 1), 3);
        for (int i = 0; i < 3; ++i)
            db.Photos.SelectItem(i);
        db.DestDir = t.Target;
        // Clearing the log first makes the count below cover only lines written by the copy.
        db.Log.clear();
        EXPECT_EQ(db.CopySelected(), c.FilesOnDevice ? 3 : 0);
        // Each absent photo costs exactly one line.
        EXPECT_EQ(db.Log.count(QStringLiteral(": Error 2, not on the device")), c.FilesOnDevice ? 0 : 3);
    }
}

TEST(PhotoDatabase, Real2009LibraryWithoutPicturesIsListed) {
    const QString file = RealData(QStringLiteral("photodb-2009/Photo Database"));
    if (file.isEmpty()) GTEST_SKIP() << RealDataMissing(QStringLiteral("photodb-2009/Photo Database"));
    TPhotoTestDevice t;
    QDir().mkpath(t.Root + QStringLiteral("/Photos"));
    ASSERT_TRUE(QFile::link(file, t.Root + QStringLiteral("/Photos/Photo Database")));
    TIpodPhotoDb db(t.Device.get(), false);
    // LoadPhotos is used here instead of ReadPhotoDatabase, and Source records which database file
    // it read.
    ASSERT_TRUE(db.LoadPhotos()) << db.Log.toStdString();
    EXPECT_EQ(db.Source, QStringLiteral("Photo Database"));
    EXPECT_EQ(db.Photos.Count(), 883);
    EXPECT_EQ(db.Albums.Count(), 17);
    EXPECT_EQ(db.Photos[0].Path, QStringLiteral("E::DCIM:112CANON:IMG_1100.JPG"));
    // One line says what is true, and where the pictures came from.
    EXPECT_EQ(db.Log.count(QStringLiteral("\r\n")), 1);
    EXPECT_TRUE(db.Log.startsWith(
        QStringLiteral("\r\n[!] The pictures of these 883 photos were never put on the device")));
    EXPECT_TRUE(db.Log.contains(QStringLiteral("E:\\DCIM\\112CANON\\"))) << db.Log.toStdString();
    // The copy reports every photo as absent and does not stop.
    for (int i = 0; i < db.Photos.Count(); ++i)
        db.Photos.SelectItem(i);
    db.DestDir = t.Target;
    db.Log.clear();
    int reported = 0;
    db.OnFile = [&](const QString&) { ++reported; };
    EXPECT_EQ(db.CopySelected(), 0);
    EXPECT_EQ(reported, 883);
    EXPECT_EQ(db.Log.count(QStringLiteral(": Error 2, not on the device")), 883);
    // Absent files do not count toward the error limit that ends a copy with this line, so all 883
    // are tried and reported.
    EXPECT_FALSE(db.Log.contains(QStringLiteral("Too many error")));
}
