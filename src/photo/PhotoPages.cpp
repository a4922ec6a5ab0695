// Pages of thumbnail tiles: page counts, tile positions, which photo each tile shows,
// and the selection changes of tile clicks.
#include "PhotoPages.h"

#include "CameraTileDecoder.h"
#include "ImageLib.h"
#include "MemoryStream.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QHash>

namespace {

int PagesFor(int items, int perPage) {
    // A layout that was never set has no pages.
    if (perPage <= 0 || items <= 0) return 0;
    // Ceiling division: 25 items at 10 per page gives 2 + 1 = 3 pages.
    return items / perPage + (items % perPage ? 1 : 0);
}

} // namespace

int TIpodPhotoDb::AlbumPageCount(int albumIndex) const {
    if (albumIndex < 0 || albumIndex >= Albums.Count()) return 0;
    // Album 0 is counted as every photo, not by its own Count.
    const int n = albumIndex == 0 ? Photos.Count() : Albums.Items(albumIndex).Count;
    return PagesFor(n, AlbumTile.PerPage);
}

int TIpodPhotoDb::CameraPageCount() const {
    return CamPhotos ? PagesFor(CamPhotos->Count(), CamTile.PerPage) : 0;
}

void TIpodPhotoDb::AddShownTile(int index, bool camera, const QImage& picture, int& x, int& y,
                                const TTileLayout& layout) {
    const bool selected = camera ? CamPhotos->Items(index).Selected : Photos[index].Selected;
    FShownTiles.push_back({index, camera, selected});
    if (TileBox) TileBox->AddTile({x, y, layout.Width, layout.Height, picture, selected});
    // Each tile moves x one tile and one gap to the right. With Width 100, Spacing 10 and PerRow
    // 3, the third tile leaves x = 340, which exceeds 330, so the next tile starts a new row at x
    // = 10.
    x += layout.Spacing + layout.Width;
    if ((layout.Width + layout.Spacing) * layout.PerRow < x) {
        x = layout.Spacing;
        y += layout.Spacing + layout.Height;
    }
}

int TIpodPhotoDb::ShowAlbumPage(int albumIndex, int page, int fileNumber) {
    FShownTiles.clear();
    // Tiles are cleared before the request is checked, so an invalid request leaves an empty page.
    if (TileBox) TileBox->RemoveAllTiles();
    int shown = 0;
    if (albumIndex < 0 || albumIndex >= Albums.Count() || page < 1 || AlbumTile.PerPage <= 0) return 0;
    const TPhotoAlbumItem& album = Albums.Items(albumIndex);
    if (album.Count == 0) return 0;
    int x = AlbumTile.Spacing;
    int y = AlbumTile.Spacing;
    // The start is computed in 64 bits, so a large page number cannot overflow the product.
    const qint64 start = qint64(AlbumTile.PerPage) * (page - 1);
    // Bounding by both the album's Count and ImageIds keeps every index inside the vector.
    const int entries = qMin(album.Count, int(album.ImageIds.size()));
    // The photos of each image id, in list order: an album of ids that match no photo
    // then costs one pass over the album, not a pass over every photo per id.
    QHash<quint32, QList<int>> photosById;
    photosById.reserve(Photos.Count());
    for (int i = 0; i < Photos.Count(); ++i)
        photosById[Photos[i].ImageId].append(i);
    if (ThumbInfo.FormatId == 0 && !ThumbInfo.ByName) {
        // A library without thumbnail pictures: its photos get blank tiles.
        QImage blank(AlbumTile.Width, AlbumTile.Height, QImage::Format_RGB888);
        blank.fill(Qt::white);
        // start and the loop count album entries. An id that matches several photos adds a tile
        // for each of them.
        for (qint64 k = start; k < entries && shown < AlbumTile.PerPage; ++k)
            for (const int i : photosById.value(album.ImageIds[int(k)])) {
                AddShownTile(i, false, blank, x, y, AlbumTile);
                ++shown;
                if (OnTileLoaded) OnTileLoaded(shown);
            }
        return shown;
    }
    // Each read is prefixed with this header, so DecodeBmp16 receives a complete bitmap file.
    BuildBmpHeader(true);
    const QString name = ThumbInfo.ByName ? ThumbInfo.FileName
                                          : QStringLiteral("F") + QString::number(ThumbInfo.FormatId) +
                                                QLatin1Char('_') + QString::number(fileNumber);
    const int readSize = int(qBound(qint64(0), qint64(ThumbInfo.ImageSize), MaxPictureRead));
    // If the thumbnail file cannot be opened, the already cleared page stays empty.
    if (!Device->OpenThumbFile(name, readSize)) return 0;
    for (qint64 k = start; k < entries && shown < AlbumTile.PerPage; ++k) {
        const auto found = photosById.constFind(album.ImageIds[int(k)]);
        if (found == photosById.constEnd()) continue;
        for (const int i : found.value()) {
            EmptyBuffer();
            Buffer.Write(BmpHeader, BmpHeaderSize);
            // A failed read adds no tile, but OnTileLoaded is still called with the unchanged
            // count.
            if (Device->ReadThumb(readSize, Buffer, Photos[i].ThumbOffset)) {
                AddShownTile(i, false, PhotoDecode::DecodeBmp16(Buffer.Data(), Buffer.Size()), x, y,
                             AlbumTile);
                ++shown;
            }
            EmptyBuffer();
            if (OnTileLoaded) OnTileLoaded(shown);
        }
    }
    Device->CloseThumbFile();
    return shown;
}

int TIpodPhotoDb::ShowCameraPage(int page) {
    FShownTiles.clear();
    if (TileBox) TileBox->RemoveAllTiles();
    int shown = 0;
    if (!CamPhotos || CamPhotos->Count() == 0 || page < 1 || CamTile.PerPage <= 0) return 0;
    int x = CamTile.Spacing;
    int y = CamTile.Spacing;
    const qint64 start = qint64(CamTile.PerPage) * (page - 1);
    // The device is read here, in page order (its connection is not shared between
    // threads); the pictures are decoded on workers and come back in the same order.
    TCameraTileDecoder decoder(QSize(CamTile.Width, CamTile.Height), TCameraTileDecoder::DefaultWorkers());
    // The tag passed back by Take is the camera index given with the preview, so it becomes the
    // tile's index.
    const auto showNext = [&](bool wait) {
        int k = 0;
        QImage bitmap;
        if (!decoder.Take(k, bitmap, wait)) return false;
        AddShownTile(k, true, bitmap, x, y, CamTile);
        ++shown;
        if (OnTileLoaded) OnTileLoaded(shown);
        return true;
    };
    for (qint64 k = start; k < CamPhotos->Count() && k < start + CamTile.PerPage; ++k) {
        auto preview = std::make_unique<TMemoryStream>();
        QString ext;
        bool fetched = false;
        try {
            fetched = Device->FetchCameraPreview(CamPhotos->Folder, CamPhotos->Items(int(k)).FileName,
                                                 *preview, ext);
        } catch (...) {
            // What was read before the failure still gets its tiles.
            while (showNext(true)) {
            }
            throw;
        }
        if (!fetched) continue;
        // Blocking on the oldest picture here keeps at most PerWorker previews per worker in
        // memory.
        while (!decoder.HasRoom())
            showNext(true);
        decoder.Give(int(k), std::move(preview));
        // Whatever is ready at the front is shown without waiting, so tiles appear while later
        // files are still being fetched.
        while (showNext(false)) {
        }
    }
    // After the last fetch, every outstanding picture is taken in order.
    while (showNext(true)) {
    }
    return shown;
}

void TIpodPhotoDb::SetAllTiles(int mode) {
    // The box is disabled for the batch and re-enabled after the last change.
    if (TileBox) TileBox->SetBoxEnabled(false);
    for (size_t t = 0; t < FShownTiles.size(); ++t) {
        TShownTile& tile = FShownTiles[t];
        // Mode 0 selects every tile, mode 1 deselects every tile, and any other value inverts each
        // tile; only tiles whose state changes are redrawn.
        const bool now = mode == 0 ? true : mode == 1 ? false : !tile.Selected;
        if (now == tile.Selected) continue;
        tile.Selected = now;
        if (TileBox) TileBox->SetTileSelected(int(t), now);
    }
    if (TileBox) TileBox->SetBoxEnabled(true);
}

void TIpodPhotoDb::ClearTiles() {
    FShownTiles.clear();
    if (!TileBox) return;
    // The box is hidden while its tiles are removed and shown again afterwards.
    TileBox->SetBoxVisible(false);
    TileBox->RemoveAllTiles();
    TileBox->SetBoxVisible(true);
}

void TIpodPhotoDb::TileClick(int tileNumber) {
    if (tileNumber < 0 || size_t(tileNumber) >= FShownTiles.size()) return;
    TShownTile& tile = FShownTiles[size_t(tileNumber)];
    // The tile flag and the list selection change together, so SelectItem and DeselectItem keep
    // the list's totals in step with the page.
    tile.Selected = !tile.Selected;
    if (tile.Camera) {
        if (tile.Selected)
            CamPhotos->SelectItem(tile.Index);
        else
            CamPhotos->DeselectItem(tile.Index);
    } else {
        if (tile.Selected)
            Photos.SelectItem(tile.Index);
        else
            Photos.DeselectItem(tile.Index);
    }
    if (TileBox) TileBox->SetTileSelected(tileNumber, tile.Selected);
    if (OnSelect) OnSelect(tile.Index, tile.Selected);
}
