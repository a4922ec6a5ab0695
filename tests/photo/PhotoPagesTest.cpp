/*
 * Checks how TIpodPhotoDb lays out album and camera-roll pages as tiles. It covers how many pages
 * an album or roll has, which photos a page shows and in what order, where each tile sits, what
 * picture it carries, and how clicks and SetAllTiles change selection. Pages are shown through a
 * TTileBox. TRecordingTileBox keeps the tiles it is given and writes each state change into Calls,
 * so tests can compare both against the photo lists. Album tests share the TAlbumPages fixture.
 * Camera tests write a roll with WriteCameraRoll, and through TCameraPage they give each file its
 * content by its place in the listing.
 */
#include "PhotoPages.h"
#include "CameraRollWriter.h"
#include "PhotoDbWriter.h"
#include "PhotoTestDevice.h"
#include "iPodPhoto.h"

#include <QFile>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Records what the page logic asks of the photo window's scroll box.
class TRecordingTileBox : public TTileBox {
public:
    // Every tile added since the last RemoveAllTiles, in order.
    std::vector<TTile> Tiles;
    // Records removal, marking, enabling and showing in call order. AddTile is not recorded, so
    // the sequence checks only state changes.
    QStringList Calls;
    void RemoveAllTiles() override {
        Tiles.clear();
        Calls << QStringLiteral("remove");
    }
    void AddTile(const TTile& tile) override { Tiles.push_back(tile); }
    void SetTileSelected(int tile, bool selected) override {
        Tiles[size_t(tile)].Selected = selected;
        Calls << QStringLiteral("mark %1 %2").arg(tile).arg(selected);
    }
    void SetBoxEnabled(bool enabled) override {
        Calls << (enabled ? QStringLiteral("enable") : QStringLiteral("disable"));
    }
    void SetBoxVisible(bool visible) override {
        Calls << (visible ? QStringLiteral("show") : QStringLiteral("hide"));
    }
};

// Display thumbnails of 3011 (80 x 79) in one shade of grey per photo.
QByteArray Grey(const TFixtureFormat& f, int index) {
    // The grey level rises by 8 per photo, so photo index 2 gets 24. Any other format is filled
    // with 0.
    const int v = 8 * (index + 1);
    return Rgb16Fill(f.Width, f.Height, f.FormatId == 3011 ? Rgb565(v, v, v) : 0);
}

struct TAlbumPages : ::testing::Test {
    TPhotoTestDevice T;
    TRecordingTileBox Box;
    std::unique_ptr<TIpodPhotoDb> Db;
    void SetUp() override {
        TFixtureAlbum many;
        many.Name = QStringLiteral("Many");
        // Album Many has 301 entries cycling through ids 100 to 104, one more than the 300 tiles
        // of a page.
        for (int i = 0; i < 301; ++i)
            many.ImageIds.append(100 + quint32(i % 5));
        TFixtureAlbum odd;
        odd.Name = QStringLiteral("Odd");
        // 999 matches no photo, while 102 and 103 are photos 2 and 3.
        odd.ImageIds = {999, 102, 103};
        // Five photos with ids from 100, in copy format 1029 and tile format 3011, plus the two
        // albums.
        WritePhotoLibrary(T.Root, {{1029, 200, 200, 80000, 0}, {3011, 80, 79, 12640, 0}}, 5, Grey, 100,
                          {many, odd});
        Db = std::make_unique<TIpodPhotoDb>(T.Device.get(), false, &Box);
        ASSERT_TRUE(Db->ReadPhotoDatabase());
        ASSERT_EQ(Db->ThumbInfo.FormatId, 3011);
        // The 3011 layout gives 300 tiles per page.
        ASSERT_EQ(Db->AlbumTile.PerPage, 300);
    }
};

} // namespace

TEST_F(TAlbumPages, PagesOfAnAlbumAndTheirTilePositions) {
    // Album 0 holds the five photos and fits on one page, while Many's 301 entries need two.
    EXPECT_EQ(Db->AlbumPageCount(0), 1);
    EXPECT_EQ(Db->AlbumPageCount(1), 2);
    std::vector<int> loaded;
    Db->OnTileLoaded = [&](int n) { loaded.push_back(n); };
    EXPECT_EQ(Db->ShowAlbumPage(1, 1, 1), 300);
    ASSERT_EQ(Box.Tiles.size(), 300u);
    EXPECT_EQ(loaded.size(), 300u);
    // 75-pixel tiles, 20 apart, six to a row.
    const std::pair<int, int> places[] = {{20, 20}, {115, 20}, {495, 20}, {20, 115}, {115, 115}};
    const int at[] = {0, 1, 5, 6, 7};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(Box.Tiles[size_t(at[k])].Left, places[k].first) << k;
        EXPECT_EQ(Box.Tiles[size_t(at[k])].Top, places[k].second) << k;
        EXPECT_EQ(Box.Tiles[size_t(at[k])].Width, 75);
    }
    // The tile keeps the thumbnail's own size and shows that photo's pixels.
    const QImage& pic = Box.Tiles[2].Picture;
    EXPECT_EQ(pic.size(), QSize(80, 79));
    const int v = 8 * 3;
    // Album entry 2 has id 102, which is photo 2 with grey 24. The expected colour adds the RGB565
    // widening shifts, and since 24 >> 5 and 24 >> 6 are both 0, it is (24, 24, 24).
    EXPECT_EQ(QColor(pic.pixel(40, 40)), QColor(v + (v >> 5), v + (v >> 6), v + (v >> 5)));
    // Page 2 holds only entry 300, id 100, so its one tile is photo 0. Page 3 is past the end and
    // empty.
    EXPECT_EQ(Db->ShowAlbumPage(1, 2, 1), 1);
    EXPECT_EQ(Db->ShownTiles()[0].Index, 0);
    EXPECT_EQ(Db->ShowAlbumPage(1, 3, 1), 0);
}

TEST_F(TAlbumPages, UnknownIdsShowNothingAndDuplicatesShowTwice) {
    // 999 is skipped, leaving photos 2 and 3.
    EXPECT_EQ(Db->ShowAlbumPage(2, 1, 1), 2);
    EXPECT_EQ(Db->ShownTiles()[0].Index, 2);
    Db->Photos[4].ImageId = 103; // two photos with one id
    // Id 103 now matches photos 3 and 4, and each of them gets a tile.
    EXPECT_EQ(Db->ShowAlbumPage(2, 1, 1), 3);
    EXPECT_EQ(Db->ShownTiles()[2].Index, 4);
    EXPECT_EQ(Db->ShowAlbumPage(2, 1, 7), 0); // no thumbnail file 7
}

TEST_F(TAlbumPages, ClicksChangeSelectionAndMarkAllOnlyTouchesTiles) {
    Db->Photos.SelectItem(1);
    Db->Photos.SelectItem(3);
    // Photos 1 and 3 were selected before the page was built, so their tiles come out selected.
    ASSERT_EQ(Db->ShowAlbumPage(0, 1, 1), 5);
    EXPECT_TRUE(Box.Tiles[1].Selected);
    std::vector<std::pair<int, bool>> selects;
    Db->OnSelect = [&](int i, bool s) { selects.emplace_back(i, s); };
    // Two clicks on tile 0 select photo 0 and then deselect it. The count returns to 2, and
    // SelBytes is 2 x 80000, the size of format 1029.
    Db->TileClick(0);
    Db->TileClick(0);
    EXPECT_EQ(Db->Photos.SelCount, 2);
    EXPECT_EQ(Db->Photos.SelBytes, 160000);
    EXPECT_EQ(selects, (std::vector<std::pair<int, bool>>{{0, true}, {0, false}}));
    Box.Calls.clear();
    // SetAllTiles(2) marks tiles 0, 2 and 4 and unmarks 1 and 3, the reverse of the selection,
    // between disabling and enabling the box.
    Db->SetAllTiles(2);
    EXPECT_EQ(Box.Calls,
              (QStringList{QStringLiteral("disable"), QStringLiteral("mark 0 1"), QStringLiteral("mark 1 0"),
                           QStringLiteral("mark 2 1"), QStringLiteral("mark 3 0"), QStringLiteral("mark 4 1"),
                           QStringLiteral("enable")}));
    EXPECT_EQ(Db->Photos.SelCount, 2); // the window updates the lists itself
    Box.Calls.clear();
    Db->SetAllTiles(0);
    EXPECT_EQ(Box.Calls.size(), 4);
    Db->ClearTiles();
    EXPECT_TRUE(Box.Tiles.empty());
}

TEST(PhotoPages, NeverSetLayoutHasNoPagesAndImageLeftFor1015) {
    // Without a device and before any database is read the tile layout is unset, so even an album
    // holding a photo has no pages.
    TIpodPhotoDb db(nullptr, true);
    db.Albums.Add().AddImageId(1);
    db.Photos.Add();
    EXPECT_EQ(db.AlbumPageCount(0), 0);
    EXPECT_EQ(db.ShowAlbumPage(0, 1, 1), 0);
    db.ThumbInfo.FormatId = 1015;
    // SetTileLayout sets the shared TileImageLeft from ThumbInfo.FormatId, giving -5 for 1015.
    db.SetTileLayout(false);
    EXPECT_EQ(TileImageLeft, -5);
}

TEST(PhotoPages, CameraPagesStretchPreviewsOverTheTile) {
    TPhotoTestDevice t;
    QVector<TFixtureCameraFile> files;
    // 250 files, of which only IMG_0000 is a real picture and the others hold one byte.
    for (int i = 0; i < 250; ++i)
        files.append({QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')),
                      i == 0 ? SolidJpeg(64, 48, qRgb(200, 0, 0)) : "x",
                      {},
                      false});
    WriteCameraRoll(t.Root, files);
    TRecordingTileBox box;
    TIpodPhotoDb db(t.Device.get(), true, &box);
    ASSERT_EQ(db.LoadCameraRoll(), 250);
    // At 100 tiles a page, 250 files give pages of 100, 100 and 50.
    EXPECT_EQ(db.CameraPageCount(), 3);
    EXPECT_EQ(db.ShowCameraPage(3), 50);
    EXPECT_EQ(db.ShowCameraPage(2), 100);
    EXPECT_EQ(db.ShowCameraPage(1), 100);
    int first = -1;
    // The listing order decides which page holds IMG_0000, so pages are searched until it is
    // found.
    for (int page = 1; page <= 3 && first < 0; ++page) {
        db.ShowCameraPage(page);
        for (size_t k = 0; k < db.ShownTiles().size(); ++k)
            if (db.CamPhotos->Items(db.ShownTiles()[k].Index).FileName == QStringLiteral("IMG_0000.JPG"))
                first = int(k);
    }
    ASSERT_GE(first, 0);
    const QImage& pic = box.Tiles[size_t(first)].Picture;
    // A camera preview is stretched over the full 75 x 75 tile, so the corners and the top edge
    // all show the red picture.
    EXPECT_EQ(pic.size(), QSize(75, 75));
    for (const QPoint p : {QPoint(0, 0), QPoint(74, 74), QPoint(37, 0)})
        EXPECT_LE(qAbs(qRed(pic.pixel(p)) - 200), 8) << p.x() << "," << p.y();
    db.TileClick(first);
    // A click on a camera page selects in CamPhotos rather than in Photos.
    EXPECT_EQ(db.CamPhotos->SelCount, 1);
}

namespace {

// A camera roll whose files get their content by their place in the listing, so a test
// knows what page order it builds whatever order the folder lists them in.
struct TCameraPage {
    TPhotoTestDevice T;
    TRecordingTileBox Box;
    std::unique_ptr<TIpodPhotoDb> Db;
    QString Folder;
    explicit TCameraPage(const QStringList& names) {
        QVector<TFixtureCameraFile> files;
        for (const QString& n : names)
            files.append({n, "placeholder", {}, false});
        WriteCameraRoll(T.Root, files);
        Db = std::make_unique<TIpodPhotoDb>(T.Device.get(), true, &Box);
        Db->LoadCameraRoll();
        Folder = T.Root + QStringLiteral("/DCIM/100APPLE/");
    }
    QString Name(int k) const { return Db->CamPhotos->Items(k).FileName; }
    // Overwrites file k of the loaded listing, so content follows the listing order and not the
    // order in which names were given.
    void Put(int k, const QByteArray& bytes) const {
        QFile f(Folder + Name(k));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

QRgb Middle(const QImage& tile) {
    return tile.pixel(tile.width() / 2, tile.height() / 2);
}

} // namespace

// Large and small files, a damaged one, a movie and a file gone since the listing: the
// page keeps the listing's order, every file read gets its tile (a blank one when it
// cannot be shown), and the counter goes up one tile at a time.
TEST(PhotoPages, CameraPageKeepsItsOrderWithDamagedAndSlowFiles) {
    QStringList names;
    for (int i = 0; i < 10; ++i)
        names << QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    names << QStringLiteral("IMG_0100.MOV");
    TCameraPage c(names);
    ASSERT_EQ(c.Db->CamPhotos->Count(), 11);
    const QByteArray good = SolidJpeg(90, 90, qRgb(0, 180, 0));
    const QByteArray slow = CameraJpeg(2400, 1800, qRgb(170, 20, 20));
    // The movie, wherever the folder lists it, gets an empty preview and a blank tile.
    std::vector<QRgb> expected;
    int gone = -1;
    for (int k = 0; k < 11; ++k) {
        if (c.Name(k).endsWith(QLatin1String(".MOV"))) {
            expected.push_back(qRgb(255, 255, 255));
            continue;
        }
        // Content follows the number of tiles so far, mod 5: a large slow picture, then damaged
        // bytes, then the one deleted file, then good pictures. Any later 2 falls through to a
        // good picture.
        switch (int(expected.size()) % 5) {
        case 0:
            c.Put(k, slow);
            expected.push_back(qRgb(194, 44, 44));
            break;
        case 1:
            c.Put(k, QByteArray("\xFF\xD8\xFF\xDB damaged", 12));
            expected.push_back(qRgb(255, 255, 255));
            break;
        case 2:
            if (gone < 0) {
                // The deleted file gets no expected entry because it shows no tile.
                gone = k;
                QFile::remove(c.Folder + c.Name(k));
                break;
            }
            [[fallthrough]];
        default:
            c.Put(k, good);
            expected.push_back(qRgb(0, 180, 0));
        }
    }
    ASSERT_GE(gone, 0);
    QList<int> counts;
    c.Db->OnTileLoaded = [&](int n) { counts << n; };
    ASSERT_EQ(c.Db->ShowCameraPage(1), 10);
    ASSERT_EQ(c.Box.Tiles.size(), size_t(10));
    // The counter passed to OnTileLoaded rises by one per tile, from 1 to 10.
    EXPECT_EQ(counts, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    std::vector<int> indexes;
    for (const auto& shown : c.Db->ShownTiles())
        indexes.push_back(shown.Index);
    std::vector<int> listed;
    for (int k = 0; k < 11; ++k)
        if (k != gone) listed.push_back(k);
    // Tiles follow the listing order, minus only the deleted file.
    EXPECT_EQ(indexes, listed);
    for (size_t t = 0; t < c.Box.Tiles.size(); ++t) {
        const QRgb got = Middle(c.Box.Tiles[t].Picture);
        EXPECT_LE(qAbs(qRed(got) - qRed(expected[t])) + qAbs(qGreen(got) - qGreen(expected[t])) +
                      qAbs(qBlue(got) - qBlue(expected[t])),
                  60)
            << "tile " << t << " (" << c.Name(indexes[t]).toStdString() << ")";
    }
    // The deleted file leaves a Not found line with its full path in the device log.
    EXPECT_TRUE(c.Db->Device->Log.contains(QStringLiteral("Not found: ") + c.Folder + c.Name(gone)));
}

// A failure while the page is built (here from the counter) ends the page there: the
// tiles shown so far stay, and the next page is built in full.
TEST(PhotoPages, CameraPageStoppedMidwayKeepsItsTilesAndTheNextPageIsWhole) {
    QStringList names;
    for (int i = 0; i < 12; ++i)
        names << QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    TCameraPage c(names);
    // File k gets red 20 x k, so each tile's centre shows which file it came from.
    for (int k = 0; k < 12; ++k)
        c.Put(k, CameraJpeg(1600, 1200, qRgb(20 * k, 60, 60)));
    // Throws when the third tile is reported.
    c.Db->OnTileLoaded = [](int n) {
        if (n == 3) throw std::runtime_error("stopped");
    };
    EXPECT_THROW(c.Db->ShowCameraPage(1), std::runtime_error);
    // The three tiles shown before the throw remain, both in the box and in ShownTiles.
    EXPECT_EQ(c.Box.Tiles.size(), size_t(3));
    EXPECT_EQ(c.Db->ShownTiles().size(), size_t(3));
    c.Db->OnTileLoaded = nullptr;
    // With the callback removed, showing page 1 again rebuilds all 12 tiles.
    EXPECT_EQ(c.Db->ShowCameraPage(1), 12);
    ASSERT_EQ(c.Box.Tiles.size(), size_t(12));
    for (int k = 0; k < 12; ++k)
        EXPECT_LE(qAbs(qRed(Middle(c.Box.Tiles[size_t(k)].Picture)) - (20 * k + 24)), 20) << k;
}
