// Reading the music off a device from the media files' own tags: no database, a damaged
// one, and one that lists only some of the files.
#include "MusicTestDevice.h"
#include "RescueTree.h"

#include "MusicFileTags.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Fixture for the rescue reader. Before each test it fills the device tree through WriteRescueTree
// and keeps the returned list, so a test can compare each track with the location and tags that
// were written.
class RescueReaderTest : public ::testing::Test {
protected:
    // Runs before each test body, so Files is already filled when a test calls Start. Tests that
    // add a database write it after this, on top of the rescue tree.
    void SetUp() override { Files = WriteRescueTree(Device.Tree); }

    // Starts the session on the tree; the normal load's result is returned.
    bool Start() { return Device.Load(true); }
    // Dereferences Device.Db with no check. Where a load may not have created it, the test asserts
    // Device.Db first, as the damaged-database test does.
    TIpodMusicDb& Db() { return *Device.Db; }

    // Linear search that compares Location exactly, case included. It returns the first match or
    // nullptr, so callers ASSERT_NE on the result before using it.
    const TTrackItem* TrackAt(const QString& location) {
        for (int i = 0; i < Db().Tracks.Count(); ++i)
            if (Db().Tracks[i].Location == location) return &Db().Tracks[i];
        return nullptr;
    }

    // Every file below folder, relative to it.
    static QStringList FilesBelow(const QString& folder) {
        QStringList out;
        // Hidden files are included, so a stray dot-file written into the target is counted.
        // Sorting gives a stable list for comparisons and failure messages.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out.append(QDir(folder).relativeFilePath(it.next()));
        out.sort();
        return out;
    }

    TMusicTestDevice Device;
    QList<TRescueFile> Files;
};

// With no database on the device, Load fails and ReadMusicFiles builds every track from file tags
// alone, marking the result Rescued. Each fixture is checked field by field: books are unticked,
// CopyState and ITunesSourceId start at -1, and Size equals the file's size on disk. The device
// tree must be unchanged at the end.
TEST_F(RescueReaderTest, WithoutDatabaseEveryFileBecomesATrackFromItsTags) {
    const auto before = TreeSnapshot(Device.Tree.Root);
    EXPECT_FALSE(Start());
    ASSERT_TRUE(Db().ReadMusicFiles());
    EXPECT_TRUE(Db().Rescued);
    ASSERT_EQ(Db().Tracks.Count(), Files.size());

    qint64 total = 0;
    int ticked = 0;
    for (const TRescueFile& f : Files) {
        SCOPED_TRACE(f.Location.toStdString());
        const TTrackItem* t = TrackAt(f.Location);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Title, CleanTagText(f.Title));
        EXPECT_EQ(t->Artist, f.Artist);
        EXPECT_EQ(t->Album, f.Album);
        EXPECT_EQ(t->MediaKind, f.MediaKind);
        EXPECT_EQ(t->Checked, f.MediaKind != MediaBooks);
        EXPECT_EQ(t->Rating, f.Rating);
        EXPECT_EQ(t->PlayCount, f.PlayCount);
        EXPECT_EQ(qint64(t->Size), QFileInfo(Device.Tree.PathOf(f.Location)).size());
        // Duration is positive exactly for the fixtures marked HasDuration; every other file must
        // read as zero or less.
        EXPECT_EQ(t->Duration > 0, f.HasDuration);
        EXPECT_EQ(t->CopyState, -1);
        EXPECT_EQ(t->ITunesSourceId, -1);
        EXPECT_FALSE(t->SizeText.isEmpty());
        total += t->Size;
        ticked += t->Checked ? 1 : 0;
    }
    // Both totals are summed from the tracks checked above. This confirms that TotalBytes and
    // CheckedCount agree with the track list.
    EXPECT_EQ(Db().TotalBytes, total);
    EXPECT_EQ(Db().Tracks.CheckedCount, ticked);
    // The MP4 and MP3 durations are those written.
    EXPECT_NEAR(TrackAt(QStringLiteral(":iPod_Control:Music:F02:EEEE.m4a"))->Duration, 3000, 50);
    // The MP3 duration gets a wider tolerance (100) than the MP4 ones (50).
    EXPECT_NEAR(TrackAt(QStringLiteral(":iPod_Control:Music:F03:FFFF.m4a"))->Duration, 4000, 50);
    EXPECT_NEAR(TrackAt(QStringLiteral(":iPod_Control:Music:F00:AAAA.mp3"))->Duration, 2000, 100);
    // An album reads in its order: track 1 before track 2, whatever the file names.
    int first = -1, second = -1;
    for (int i = 0; i < Db().Tracks.Count(); ++i) {
        if (Db().Tracks[i].Title == QLatin1String("First Track")) first = i;
        if (Db().Tracks[i].Title == QLatin1String("Second Track")) second = i;
    }
    EXPECT_LT(first, second);
    // One master playlist (the device), listing every track; no other playlists.
    ASSERT_EQ(Db().Playlists.Count(), 1);
    EXPECT_EQ(Db().Playlists.Items(0).Name, QStringLiteral("ipod"));
    EXPECT_EQ(Db().Playlists.Items(0).Count, Files.size());
    // Reading the files must leave the device byte-for-byte as it was.
    EXPECT_EQ(TreeSnapshot(Device.Tree.Root), before);
}

// The hostile MP3 must come out with a title no longer than MaxTagTextLength and with no character
// below 0x20. Every copy, under each naming scheme, must land inside the chosen target.
TEST_F(RescueReaderTest, HostileTagsStayBoundedAndCopiesStayInTheTarget) {
    Start();
    ASSERT_TRUE(Db().ReadMusicFiles());
    const TTrackItem* hostile = TrackAt(QStringLiteral(":iPod_Control:Music:F02:DDDD.mp3"));
    ASSERT_NE(hostile, nullptr);
    EXPECT_LE(hostile->Title.size(), MaxTagTextLength);
    for (QChar c : hostile->Title)
        EXPECT_GE(c.unicode(), 0x20);

    const auto before = TreeSnapshot(Device.Tree.Root);
    // SaveType 0 to 6 each pick a naming scheme. The table below gives the name expected for
    // "Second Track" by "Alpha" on "First Album". For example, type 2 gives "Alpha - Second
    // Track.mp3".
    for (int saveType = 0; saveType <= 6; ++saveType) {
        SCOPED_TRACE(saveType);
        // A new temporary folder is made for each pass. The "out" subfolder does not exist yet,
        // and CheckDestDir must accept it.
        QTemporaryDir dest;
        QString folder = dest.path() + QStringLiteral("/out");
        ASSERT_TRUE(Db().CheckDestDir(folder));
        Db().SaveType = quint8(saveType);
        // Every CopyState is reset to -1, the value the rescue reader gives, so each pass starts
        // from the same state as the first.
        for (int i = 0; i < Db().Tracks.Count(); ++i)
            Db().Tracks[i].CopyState = -1;
        const int copied = Db().CopySelected();
        EXPECT_EQ(copied, Db().Tracks.CheckedCount);
        // Everything inside the target folder, one file per ticked track.
        EXPECT_EQ(FilesBelow(dest.path()).size(), Db().Tracks.CheckedCount);
        // Every path must begin with "out/". A copy placed beside the target, or above it through
        // a crafted name, would fail here.
        for (const QString& f : FilesBelow(dest.path()))
            EXPECT_TRUE(f.startsWith(QLatin1String("out/"))) << f.toStdString();
        const QStringList names = FilesBelow(folder);
        const QString song = saveType == 0   ? QStringLiteral("Alpha/First Album/Second Track.mp3")
                             : saveType == 1 ? QStringLiteral("Second Track.mp3")
                             : saveType == 2 ? QStringLiteral("Alpha - Second Track.mp3")
                             : saveType == 3 ? QStringLiteral("Second Track - Alpha.mp3")
                             : saveType == 4 ? QStringLiteral("Alpha - First Album - Second Track.mp3")
                             : saveType == 5 ? QStringLiteral("Second Track - First Album - Alpha.mp3")
                                             : QStringLiteral("Second Track - Alpha - First Album.mp3");
        EXPECT_TRUE(names.contains(song)) << names.join(QLatin1Char('|')).toStdString();
        // A file known only by its name is copied under that name.
        EXPECT_TRUE(names.filter(QStringLiteral("KKKK")).size() == 1)
            << names.join(QLatin1Char('|')).toStdString();
        // Books are not ticked, so not copied.
        EXPECT_TRUE(names.filter(QStringLiteral(".epub")).isEmpty());
    }
    EXPECT_EQ(TreeSnapshot(Device.Tree.Root), before);
}

// Three kinds of bad database are tried in turn. The load may return false or throw, and either
// counts as a failure. After it, ReadMusicFiles must still return one track per file.
TEST_F(RescueReaderTest, DamagedDatabaseFailsTheLoadAndTheFilesAreStillRead) {
    const struct {
        const char* Label;
        QString Name;
        QByteArray Bytes;
    } cases[] = {
        {"not a database", QStringLiteral("iTunesDB"), QByteArray(4096, '\x33')},
        {"cut header", QStringLiteral("iTunesDB"), QByteArray("mhbd\x10\0\0\0", 8)},
        {"compressed garbage", QStringLiteral("iTunesCDB"), QByteArray("mhbd\x0c\0\0\0\0\0\0\0garbage", 19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        // Clearing the folder removes the previous case's file. The third case uses a different
        // file name, so without this an earlier iTunesDB would still be present.
        QDir(Device.Tree.ITunesFolder()).removeRecursively();
        Device.Tree.WriteFile(QStringLiteral(":iPod_Control:iTunes:") + c.Name, c.Bytes);
        bool loaded = true;
        try {
            loaded = Start();
        } catch (const std::exception&) {
            loaded = false;
        }
        EXPECT_FALSE(loaded);
        ASSERT_TRUE(Device.Db);
        ASSERT_TRUE(Db().ReadMusicFiles());
        EXPECT_EQ(Db().Tracks.Count(), Files.size());
    }
}

// Files at even indices are listed in a database and files at odd indices are left out. Location 0
// is upper-cased in the listing, so matching must ignore case; otherwise file 0 would also count
// as an orphan and every count below would be off by one.
TEST_F(RescueReaderTest, OrphansAreTheFilesTheDatabaseDoesNotList) {
    QList<TRescueFile> listed;
    QStringList orphans;
    for (int i = 0; i < Files.size(); ++i) {
        if (i % 2 == 0) {
            listed.append(Files[i]);
            // The database may spell a location in another case than the file system.
            if (i == 0) listed.last().Location = listed.last().Location.toUpper();
        } else {
            orphans.append(Files[i].Location);
        }
    }
    TITunesDbContent content = DatabaseListing(listed);
    Device.Tree.WriteITunesDb(content);
    ASSERT_TRUE(Start());
    ASSERT_EQ(Db().Tracks.Count(), listed.size());
    EXPECT_FALSE(Db().Rescued);
    // FindOrphans only counts. AddOrphans then appends the orphans after the listed tracks, from
    // index `before` on.
    EXPECT_EQ(Db().FindOrphans(), orphans.size());
    const int before = Db().Tracks.Count();
    const int checkedBefore = Db().Tracks.CheckedCount;
    EXPECT_EQ(Db().AddOrphans(), orphans.size());
    ASSERT_EQ(Db().Tracks.Count(), before + orphans.size());
    int orphanBooks = 0;
    QSet<qint64> ids;
    for (int i = 0; i < Db().Tracks.Count(); ++i)
        ids.insert(Db().Tracks[i].Id);
    // Every track id, old or new, must be unique.
    EXPECT_EQ(ids.size(), Db().Tracks.Count());
    for (int i = before; i < Db().Tracks.Count(); ++i) {
        const TTrackItem& t = Db().Tracks[i];
        EXPECT_TRUE(orphans.contains(t.Location)) << t.Location.toStdString();
        EXPECT_FALSE(t.Title.startsWith(QLatin1String("Listed ")));
        orphanBooks += t.MediaKind == MediaBooks ? 1 : 0;
    }
    // New non-book orphans are ticked. For example, 5 orphans of which 1 is a book raise
    // CheckedCount by 4.
    EXPECT_EQ(Db().Tracks.CheckedCount, checkedBefore + orphans.size() - orphanBooks);
    // Once added they are no longer orphans.
    EXPECT_EQ(Db().FindOrphans(), 0);
    EXPECT_EQ(Db().AddOrphans(), 0);
}

// On an empty device, ReadMusicFiles fails, logs "No music folder", and FindOrphans reports none.
TEST(RescueReaderLimits, NoMusicFolderFailsWithALogLine) {
    TMusicTestDevice device;
    device.Load(true);
    ASSERT_TRUE(device.Db);
    EXPECT_FALSE(device.Db->ReadMusicFiles());
    EXPECT_TRUE(device.Db->Log.contains(QLatin1String("No music folder"))) << device.Db->Log.toStdString();
    EXPECT_EQ(device.Db->FindOrphans(), 0);
}

// Only a regular, non-hidden file directly inside an F folder becomes a track. Nested, loose,
// hidden and non-F files are skipped, and so are symbolic links to a file or to a folder outside
// the device. The single file holds no tags, so its title comes from its name.
TEST(RescueReaderLimits, OnlyFilesInFFoldersAreTaken) {
    TMusicTestDevice device;
    const QString m = QStringLiteral(":iPod_Control:Music:");
    device.Tree.WriteFile(m + QStringLiteral("F00:good.mp3"), QByteArray(10, 'a'));
    device.Tree.WriteFile(m + QStringLiteral("F00:deeper:nested.mp3"), QByteArray(10, 'a'));
    device.Tree.WriteFile(m + QStringLiteral("Other:skip.mp3"), QByteArray(10, 'a'));
    device.Tree.WriteFile(m + QStringLiteral("loose.mp3"), QByteArray(10, 'a'));
    device.Tree.WriteFile(m + QStringLiteral("F01:.hidden"), QByteArray(10, 'a'));
    // A link must not lead the walk out of the device.
    QTemporaryDir outside;
    WriteAll(outside.filePath(QStringLiteral("secret.mp3")), "secret");
    QFile::link(outside.filePath(QStringLiteral("secret.mp3")),
                device.Tree.PathOf(m + QStringLiteral("F01:link.mp3")));
    QFile::link(outside.path(), device.Tree.PathOf(m + QStringLiteral("F02")));
    device.Load(true);
    ASSERT_TRUE(device.Db->ReadMusicFiles());
    ASSERT_EQ(device.Db->Tracks.Count(), 1);
    EXPECT_EQ(device.Db->Tracks[0].Location, m + QStringLiteral("F00:good.mp3"));
    EXPECT_EQ(device.Db->Tracks[0].Title, QStringLiteral("good"));
}

} // namespace
