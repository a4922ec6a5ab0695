// Writes the seed corpora of the fuzz targets, one folder per target below the folder
// given, from the fixture writers: ordinary databases of each kind, their variants, and
// the hostile shapes at a small size.
#include "BinaryPlist.h"
#include "BooksPlistWriter.h"
#include "CameraRollWriter.h"
#include "FuzzPhotoLibrary.h"
#include "HostileMusic.h"
#include "HostilePhotos.h"
#include "ITunesDbWriter.h"
#include "PhotoSqliteWriter.h"
#include "SqliteLibraryWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Set once in main before any Seed call; every seed lands below it.
QString Out;

void Seed(const char* target, const QString& name, const QByteArray& bytes) {
    const QString folder = Out + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(folder);
    QFile f(folder + QLatin1Char('/') + name);
    // Both a failed open and a short write end the program with status 1, so an incomplete corpus
    // never looks like a finished one.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write seed %s/%s\n", target, qPrintable(name));
        std::exit(1);
    }
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // An unreadable file yields an empty array, so the seed becomes empty, or just its prefix
    // byte.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts the selector byte in front that the targets read from data[0]: Prefixed(3, …) reaches
// FuzzMusicSqlite's 3 % 4 == 3 branch and becomes MediaLibrary.sqlitedb, while camera_roll's 0
// (even) becomes a HEIC picture and 1 (odd) a THM preview.
QByteArray Prefixed(char which, const QByteArray& bytes) {
    return QByteArray(1, which) + bytes;
}

void MusicSeeds(const QString& work) {
    const TITunesDbContent small = GeneratedLibrary(12, 3);
    // A copy of the same small library, laid out with playlists first and without the extra
    // chunks, so the reader meets a second order.
    TITunesDbContent reordered = small;
    reordered.PlaylistsFirst = true;
    reordered.OtherChunks = false;
    Seed("itunesdb", QStringLiteral("generated"), WriteITunesDb(small));
    Seed("itunesdb", QStringLiteral("playlists-first"), WriteITunesDb(reordered));
    Seed("itunesdb", QStringLiteral("shared-title"), SharedTitleITunesDb(20, 200));
    Seed("itunesdb", QStringLiteral("shared-objects"), SharedObjectsITunesDb(10, 10));
    Seed("itunesdb", QStringLiteral("shared-entries"), SharedEntriesITunesDb(5, 10));
    Seed("itunescdb", QStringLiteral("generated"), WriteITunesCdb(small));
    Seed("itunescdb", QStringLiteral("shared-entries"), CompressITunesDb(SharedEntriesITunesDb(5, 10)));
    Seed("itunescdb", QStringLiteral("deflate-bomb"), DeflateBombITunesCdb(4 * 1024 * 1024));

    // The SQLite writers produce files rather than bytes, so each library is written into the
    // temporary work folder and read back to become a seed.
    const QString itlp = work + QStringLiteral("/itlp");
    WriteItlpLibrary(itlp, GeneratedSqlLibrary(5, 3));
    Seed("music_sqlite", QStringLiteral("library"),
         Prefixed(0, ReadFile(itlp + QStringLiteral("/Library.itdb"))));
    Seed("music_sqlite", QStringLiteral("locations"),
         Prefixed(1, ReadFile(itlp + QStringLiteral("/Locations.itdb"))));
    Seed("music_sqlite", QStringLiteral("dynamic"),
         Prefixed(2, ReadFile(itlp + QStringLiteral("/Dynamic.itdb"))));
    WriteUnindexedItlp(work + QStringLiteral("/unindexed"), 6, 3);
    Seed("music_sqlite", QStringLiteral("unindexed-library"),
         Prefixed(0, ReadFile(work + QStringLiteral("/unindexed/Library.itdb"))));
    const QString media = work + QStringLiteral("/MediaLibrary.sqlitedb");
    WriteMediaLibrary(media, GeneratedSqlLibrary(5, 3));
    Seed("music_sqlite", QStringLiteral("media-library"), Prefixed(3, ReadFile(media)));

    // The second book has no author and an extra key, so the seeds cover an empty field and an
    // unexpected entry.
    const QList<TFixtureBook> books = {
        {QStringLiteral("A Book"), QStringLiteral("Writer"), QStringLiteral("a.epub"), {}},
        {QStringLiteral("Second"),
         QString(),
         QStringLiteral("b.pdf"),
         {{QStringLiteral("Genre"), QStringLiteral("X")}}},
    };
    Seed("books", QStringLiteral("xml"), BooksPlistXml(books));
    Seed("books", QStringLiteral("xml-without-books-key"), BooksPlistXml(books, false));
    Seed("books", QStringLiteral("binary"), BinaryBooksPlist(books));
}

void PhotoSeeds(const QString& work) {
    const QVector<QByteArray> libraries = WriteFuzzPhotoLibraries(work + QStringLiteral("/photodb"));
    // One seed per library, named format-0, format-1 and so on in the order
    // WriteFuzzPhotoLibraries lists them.
    for (int i = 0; i < libraries.size(); ++i)
        Seed("photodb", QStringLiteral("format-%1").arg(i), libraries[i]);
    Seed("photodb", QStringLiteral("shared-album-items"), SharedAlbumItemsPhotoDb(5, 2, 10));
    Seed("photodb", QStringLiteral("walking-children"), WalkingChildrenPhotoDb(5, 10));

    TPhotoSqliteContent ios;
    // The second album has an empty name.
    ios.Albums = {{1, QStringLiteral("Trip"), 6, 1550, {1, 2}}, {2, QString(), 6, 2, {2}}};
    ios.Assets = {{1, 0, QStringLiteral("DCIM/100APPLE"), QStringLiteral("IMG_0001.JPG"), 12},
                  {2, 1, QStringLiteral("DCIM/100APPLE"), QStringLiteral("IMG_0002.JPG"), 12}};
    ios.KeyZeroAssets = {1};
    Seed("photos_sqlite", QStringLiteral("library"),
         ReadFile(WritePhotoSqlite(work + QStringLiteral("/ios"), ios)));
    WriteUnindexedPhotosSqlite(work + QStringLiteral("/ios-unindexed"), 6, 3);
    Seed("photos_sqlite", QStringLiteral("unindexed"),
         ReadFile(work + QStringLiteral("/ios-unindexed/PhotoData/Photos.sqlite")));

    // Both camera_roll seeds carry the selector byte in front, so each reaches its branch of the
    // target.
    Seed("camera_roll", QStringLiteral("heic"), Prefixed(0, SolidHeic(64, 48, qRgb(200, 30, 30))));
    Seed("camera_roll", QStringLiteral("thm"), Prefixed(1, SolidJpeg(160, 120, qRgb(30, 200, 30))));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED-FOLDER\n", argv[0]);
        return 2;
    }
    Out = QString::fromLocal8Bit(argv[1]);
    // Intermediate files go into a temporary folder that is removed when main returns; only the
    // seeds stay below Out.
    QTemporaryDir work;
    MusicSeeds(work.path());
    PhotoSeeds(work.path());
    return 0;
}
