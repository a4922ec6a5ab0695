// The iOS photo library "Photos.sqlite" with its 79x79 thumbnail file.
#include "iPodPhoto.h"

#include "SQLiteKeyedRows.h"
#include "SQLiteWrap.h"
#include "iPodDev.h"

// ThumbInfo is always looked up by name; its file name stays empty when the 79x79 thumbnail file
// is not on the device, and the result reports whether it was found.
bool TIpodPhotoDb::FindIosThumbs() {
    const bool exists = Device->FileExistsOnDevice(QStringLiteral("PhotoData/Thumbnails/79x79.ithmb"));
    ThumbInfo.ByName = true;
    ThumbInfo.FileName = exists ? QStringLiteral("79x79.ithmb") : QString();
    LookupFormat(ThumbInfo);
    return exists;
}

bool TIpodPhotoDb::ReadIosLibrary(const QString& fileName) {
    CopyByPath = true;
    // A copy the session fetched may be opened in place; the device's own file is
    // opened so that nothing is written beside it.
    TSQLiteDatabase db(fileName, Device->IsMobile);
    // The tile layout is chosen only when there is no thumbnail file to read.
    SetTileLayout(!FindIosThumbs());

    // The first album, keyed 0, collects every photo below; rows keyed 0 are skipped in the loop
    // so that no listed album shares its key.
    TPhotoAlbumItem& pictures = Albums.Add();
    pictures.Name = QStringLiteral("Pictures");
    pictures.Key = 0;

    int untitled = 0;
    {
        auto table = db.Query(
            QStringLiteral("SELECT Z_PK,ZTITLE FROM ZGENERICALBUM WHERE Z_ENT=6 AND ZKIND=1550 OR ZKIND=2"));
        for (; !table->AtEnd; table->Advance()) {
            // The key is cut to its low 32 bits before it becomes an int.
            const int key = int(quint32(table->ColumnAsInt64(0)));
            if (key == 0) continue;
            TPhotoAlbumItem& album = Albums.Add();
            album.Key = key;
            album.Name = table->ColumnAsText(1);
            // Untitled albums are numbered in query order: "Photo Album 1", "Photo Album 2" and so
            // on.
            if (album.Name.isEmpty())
                album.Name = QStringLiteral("Photo Album ") + QString::number(++untitled);
        }
    }
    {
        auto table = db.Query(QStringLiteral(
            "SELECT Z_PK,ZTHUMBNAILINDEX,ZDIRECTORY,ZFILENAME FROM ZGENERICASSET WHERE Z_ENT=12"));
        for (; !table->AtEnd; table->Advance()) {
            TPhotoItem& item = Photos.Add();
            item.ImageId = quint32(table->ColumnAsInt64(0));
            // The offset is the thumbnail index times the size of one thumbnail, taken in 32 bits:
            // index 3 with 1000-byte thumbnails gives 3000.
            item.ThumbOffset = quint32(table->ColumnAsInt64(1)) * quint32(ThumbInfo.ImageSize);
            item.Path = table->ColumnAsText(2) + QLatin1Char('/') + table->ColumnAsText(3);
        }
    }
    TPhotoAlbumItem& all = Albums.Items(0);
    for (int i = 0; i < Photos.Count(); ++i)
        all.AddImageId(Photos[i].ImageId);
    // The keys are listed in the order of Albums, since the callback uses each position as an
    // index into Albums.
    QList<qint64> keys;
    for (int a = 0; a < Albums.Count(); ++a)
        keys.append(Albums.Items(a).Key);
    ForEachKeyedRow(db, QStringLiteral("Z_6ASSETS"), QStringLiteral("Z_6ALBUMS"), QStringLiteral("Z_11ASSETS"), keys,
                    [this](int position, qint64 asset) { Albums.Items(position).AddImageId(quint32(asset)); });
    return true;
}
