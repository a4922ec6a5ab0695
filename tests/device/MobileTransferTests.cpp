// The whole mobile path ending in a transfer: the device's notification, the session,
// loading its library and books list, and copying songs and books, a book kept as a
// folder packed into one file, with names from the device kept inside the target.
#include "BinaryPlist.h"
#include "MobileTestSupport.h"
#include "SqliteLibraryWriter.h"
#include "TestSupport.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <zip.h>

namespace {

// Returns the archive's entry names sorted. If the archive cannot be opened the list is empty, so
// a missing archive fails the comparison.
QStringList ZipEntries(const QString& fileName) {
    QStringList names;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!z) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    zip_close(z);
    names.sort();
    return names;
}

// Lists every file below the folder, hidden ones and those in subfolders included, as sorted
// relative paths.
QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

TEST(MobileTransfer, FromNotificationToCopiedSongsAndPackedBooks) {
    TFakeDevice fake;
    // A folder that is never created as the disk root leaves the fake mobile device as the only
    // device.
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(fake.Work() + QStringLiteral("/none")));
    TSqlLibraryContent content;
    content.BaseLocations = {{1, QStringLiteral("iTunes_Control/Music/F00")}};
    content.MasterPid = 1;
    for (int i = 0; i < 2; ++i) {
        TSqlTrack t;
        t.Pid = 100 + i;
        // The first title contains '/', ':' and '?', and the expected file name "AC_DC_ Live_.mp3"
        // shows each one replaced by '_'.
        t.Title = i == 0 ? QStringLiteral("AC/DC: Live?") : QStringLiteral("Second");
        t.Artist = QStringLiteral("Band");
        t.Album = QStringLiteral("Album");
        t.Location = QStringLiteral("S%1.mp3").arg(i);
        // Each song is just over 4 MiB, so the copies span several reads, and the two sizes differ
        // by one byte.
        t.FileSize = 4 * 1048576 + i;
        content.Tracks.append(t);
        fake.AddFile(QStringLiteral("iTunes_Control/Music/F00/S%1.mp3").arg(i), Pattern(t.FileSize, i));
    }
    content.Playlists.append({1, QStringLiteral("Library"), false, false, {100, 101}, 0});
    QDir().mkpath(fake.Root() + QStringLiteral("/iTunes_Control/iTunes"));
    ::WriteMediaLibrary(fake.Root() + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"), content,
                        1);
    // The epub is a folder of three files on the device, and it must arrive as a single archive
    // holding those three entries.
    fake.AddFile(QStringLiteral("Books/Kept.epub/mimetype"), "application/epub+zip");
    fake.AddFile(QStringLiteral("Books/Kept.epub/META-INF/container.xml"), "<container/>");
    fake.AddFile(QStringLiteral("Books/Kept.epub/OEBPS/content.opf"), "<package/>");
    fake.AddFile(QStringLiteral("Books/flat.pdf"), "%PDF-1.4 flat");
    // This file sits outside the books folder. The third list entry reaches for it through "../",
    // and its title also climbs.
    fake.AddFile(QStringLiteral("escape.pdf"), "outside the books folder");
    fake.AddFile(
        QStringLiteral("Books/Books.plist"),
        BinaryBooksPlist(
            {{QStringLiteral("Kept Book"), QStringLiteral("Writer"), QStringLiteral("Kept.epub")},
             {QStringLiteral("Flat Book"), QStringLiteral("Writer"), QStringLiteral("flat.pdf")},
             {QStringLiteral("../../Climber"), QStringLiteral("Writer"), QStringLiteral("../escape.pdf")}}));
    // Listings of the book folder also name entries that are not plain names.
    fake.Set("QUENLOR_FAKE_EXTRA_NAMES", "..|../../outside.txt|.");

    std::vector<std::pair<bool, bool>> changes;
    TIpodDevice session([&](bool c, bool m) { changes.push_back({c, m}); }, nullptr, false);
    session.ScanDrives();
    ASSERT_TRUE(WaitFor([&] { return !changes.empty(); }));
    ASSERT_EQ(changes.front(), (std::pair{true, true}));

    TIpodMusicDb db(&session);
    MusicDb = &db;
    ASSERT_TRUE(db.Load(true)) << db.Log.toStdString();
    // Five tracks are the two songs plus the three entries in the books list.
    ASSERT_EQ(db.Tracks.Count(), 5);
    for (int i = 0; i < db.Tracks.Count(); ++i)
        if (!db.Tracks[i].Checked) db.Tracks.CheckItem(i);
    const QString outer = fake.Work() + QStringLiteral("/out");
    // The target is a subfolder of outer, so any file written beside it or above it can be
    // detected.
    const QString dest = outer + QStringLiteral("/Music/");
    QDir().mkpath(dest);
    db.DestDir = dest;
    db.SaveType = 1;
    const int copied = db.CopySelected();
    MusicDb = nullptr;

    // The book whose path climbs out of the books folder is not found there.
    EXPECT_EQ(copied, 4) << db.Log.toStdString() << session.Log.toStdString();
    EXPECT_TRUE(db.Log.contains(QStringLiteral("../../Climber: Error 2")));
    EXPECT_EQ(ReadAll(dest + QStringLiteral("AC_DC_ Live_.mp3")), Pattern(4 * 1048576, 0));
    EXPECT_EQ(ReadAll(dest + QStringLiteral("Second.mp3")), Pattern(4 * 1048576 + 1, 1));
    EXPECT_EQ(ReadAll(dest + QStringLiteral("Flat Book.pdf")), QByteArray("%PDF-1.4 flat"));
    EXPECT_EQ(ZipEntries(dest + QStringLiteral("Kept Book.epub")),
              (QStringList{QStringLiteral("META-INF/container.xml"), QStringLiteral("OEBPS/content.opf"),
                           QStringLiteral("mimetype")}));
    // Nothing was written outside the target folder, and the book's work folder is gone.
    EXPECT_EQ(FilesBelow(outer).filter(QStringLiteral("Music/"), Qt::CaseSensitive).size(),
              FilesBelow(outer).size());
    // No unpacked work folder named after the book is left in the target.
    EXPECT_FALSE(QFileInfo::exists(dest + QStringLiteral("Kept Book")));
    EXPECT_EQ(fake.Counter("write_attempts"), 0);
    qunsetenv("QUENLOR_DEVICE_ROOTS");
}

// On a mobile device too: a file of the track's size but other bytes is no copy of it,
// a file the device lacks is passed over, and a full target stops at once.
TEST(MobileTransfer, SameSizeOtherBytesMissingFilesAndAFullTarget) {
    TFakeDevice fake;
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(fake.Work() + QStringLiteral("/none")));
    TSqlLibraryContent content;
    content.BaseLocations = {{1, QStringLiteral("iTunes_Control/Music/F00")}};
    content.MasterPid = 1;
    const QStringList titles = {QStringLiteral("Same"), QStringLiteral("Other"), QStringLiteral("Gone"),
                                QStringLiteral("Big"), QStringLiteral("After")};
    // Same and Other are 200 KiB each, Gone has no file on the device, Big is 600 KiB, and After
    // is 1000 bytes.
    const qint64 sizes[] = {200 * 1024, 200 * 1024, 1000, 600 * 1024, 1000};
    for (int i = 0; i < titles.size(); ++i) {
        TSqlTrack t;
        t.Pid = 100 + i;
        t.Title = titles[i];
        t.Location = QStringLiteral("T%1.mp3").arg(i);
        t.FileSize = sizes[i];
        content.Tracks.append(t);
        if (titles[i] != QLatin1String("Gone"))
            fake.AddFile(QStringLiteral("iTunes_Control/Music/F00/T%1.mp3").arg(i), Pattern(sizes[i], i));
    }
    content.Playlists.append({1, QStringLiteral("Library"), false, false, {100, 101, 102, 103, 104}, 0});
    QDir().mkpath(fake.Root() + QStringLiteral("/iTunes_Control/iTunes"));
    ::WriteMediaLibrary(fake.Root() + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"), content,
                        1);
    std::vector<std::pair<bool, bool>> changes;
    TIpodDevice session([&](bool c, bool m) { changes.push_back({c, m}); }, nullptr, false);
    session.ScanDrives();
    ASSERT_TRUE(WaitFor([&] { return !changes.empty(); }));
    TIpodMusicDb db(&session);
    ASSERT_TRUE(db.Load(true)) << db.Log.toStdString();
    ASSERT_EQ(db.Tracks.Count(), 5);
    for (int i = 0; i < db.Tracks.Count(); ++i)
        if (!db.Tracks[i].Checked) db.Tracks.CheckItem(i);
    const QString dest = fake.Work() + QStringLiteral("/out/");
    QDir().mkpath(dest);
    db.DestDir = dest;
    // Same.mp3 already holds the identical bytes. Other.mp3 has the right size, but its last byte
    // is inverted.
    WriteAll(dest + QStringLiteral("Same.mp3"), Pattern(200 * 1024, 0));
    QByteArray other = Pattern(200 * 1024, 1);
    other[other.size() - 1] = char(~other[other.size() - 1]);
    WriteAll(dest + QStringLiteral("Other.mp3"), other);

    // Four counts Same (the existing file is reused), Other, Big and After. Gone is logged and
    // skipped.
    EXPECT_EQ(db.CopySelected(), 4) << db.Log.toStdString();
    EXPECT_EQ(db.Log, QStringLiteral("\r\nGone: Error 2, not on the device: ") + db.Tracks[2].Location);
    EXPECT_EQ(db.Tracks[0].DestPath, dest + QStringLiteral("Same.mp3"));
    // The differing file is kept, and the real copy takes the next free name with a 1 appended.
    EXPECT_EQ(db.Tracks[1].DestPath, dest + QStringLiteral("Other1.mp3"));
    EXPECT_EQ(ReadAll(dest + QStringLiteral("Other1.mp3")), Pattern(200 * 1024, 1));
    EXPECT_EQ(ReadAll(dest + QStringLiteral("Other.mp3")), other);

    // A target with room for the two small tracks only: one line, nothing after it tried.
    const QString small = fake.Work() + QStringLiteral("/small/");
    QDir().mkpath(small);
    // A 512 KiB tmpfs needs mount privileges. Without them the test skips and resets the env
    // first, because the skip returns at once.
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") !=
        0) {
        qunsetenv("QUENLOR_DEVICE_ROOTS");
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    }
    // Detaches the mount on every exit from the rest of the test.
    struct TUnmount {
        QByteArray Folder;
        ~TUnmount() { ::umount2(Folder.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(small)};
    db.DestDir = small;
    db.Log.clear();
    // Same and Other (400 KiB together) fit. Big (600 KiB) does not, so the copy stops there and
    // After is never tried.
    EXPECT_EQ(db.CopySelected(), 2);
    EXPECT_EQ(db.Log, QStringLiteral("\r\nGone: Error 2, not on the device: ") + db.Tracks[2].Location +
                          QStringLiteral("\r\n[X] Copy stopped at: Big: Error 28, the target disk is full."));
    // A state of 0 on Big shows its failed copy was not marked as done.
    EXPECT_EQ(db.Tracks[3].CopyState, 0);
    EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({QStringLiteral("Other.mp3"), QStringLiteral("Same.mp3")}));
    EXPECT_EQ(fake.Counter("write_attempts"), 0);
    qunsetenv("QUENLOR_DEVICE_ROOTS");
}

} // namespace
