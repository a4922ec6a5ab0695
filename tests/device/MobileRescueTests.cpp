// Rescue reading through the mobile device bridge: the media files below the device's
// music folders read from their own tags, nothing written to the device.
#include "MobileTestSupport.h"
#include "MusicFileTags.h"
#include "RescueTree.h"
#include "TestSupport.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Setting the disk roots to a folder the test never creates means no disk drive is found, so the
// fake mobile device is the only thing the scan can discover.
TEST(MobileRescue, MusicFilesAreReadThroughTheBridgeWithoutADatabase) {
    TFakeDevice fake;
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(fake.Work() + QStringLiteral("/none")));
    TFixtureDevice tree(fake.Root());
    // The rescue tree is written in the disk layout and then moved below, because its files and
    // expected locations start under the disk music folder.
    QList<TRescueFile> files = WriteRescueTree(tree);
    // A mobile device keeps its music below iTunes_Control.
    QDir().mkpath(fake.Root() + QStringLiteral("/iTunes_Control"));
    ASSERT_TRUE(QDir().rename(fake.Root() + QStringLiteral("/iPod_Control/Music"),
                              fake.Root() + QStringLiteral("/iTunes_Control/Music")));
    // Expected locations use ':' as the separator, so swapping the folder segment makes them match
    // what the session reports for the moved files.
    for (TRescueFile& f : files)
        f.Location.replace(QStringLiteral(":iPod_Control:"), QStringLiteral(":iTunes_Control:"));
    // The snapshot is taken after all setup, so the comparison at the end catches only changes the
    // session itself makes.
    const auto before = TreeSnapshot(fake.Root());

    std::vector<std::pair<bool, bool>> changes;
    // Each notification is recorded as a (connected, mobile) pair, and waiting for the first one
    // means discovery has finished before the device is used.
    TIpodDevice session([&](bool c, bool m) { changes.push_back({c, m}); }, nullptr, false);
    session.ScanDrives();
    ASSERT_TRUE(WaitFor([&] { return !changes.empty(); }));
    ASSERT_TRUE(session.IsMobile);

    TIpodMusicDb db(&session);
    // The global points at this database only while it is in use, and it is cleared again once the
    // copy is done.
    MusicDb = &db;
    // No library file was written, so loading fails and reading the files' own tags is the only
    // way to get tracks.
    EXPECT_FALSE(db.Load(true));
    ASSERT_TRUE(db.ReadMusicFiles()) << db.Log.toStdString();
    ASSERT_EQ(db.Tracks.Count(), files.size());
    for (const TRescueFile& f : files) {
        SCOPED_TRACE(f.Location.toStdString());
        const TTrackItem* found = nullptr;
        // This is a linear search by location, and if two tracks share a location the last one
        // wins.
        for (int i = 0; i < db.Tracks.Count(); ++i)
            if (db.Tracks[i].Location == f.Location) found = &db.Tracks[i];
        ASSERT_NE(found, nullptr);
        // Titles are compared after CleanTagText, so raw tag text that the reader cleans still
        // matches.
        EXPECT_EQ(found->Title, CleanTagText(f.Title));
        EXPECT_EQ(found->MediaKind, f.MediaKind);
        EXPECT_EQ(found->Rating, f.Rating);
        EXPECT_EQ(found->Duration > 0, f.HasDuration);
        // The size must come from the file on the device and not from the tags.
        EXPECT_EQ(qint64(found->Size), QFileInfo(tree.PathOf(f.Location)).size());
    }
    {
        // With nothing loaded every file is an orphan; sizes come when they are added.
        TIpodMusicDb bare(&session);
        // A fresh database has no tracks, so every file found is an orphan, and each orphan is
        // added once.
        EXPECT_EQ(bare.FindOrphans(), files.size());
        EXPECT_EQ(bare.AddOrphans(), files.size());
        qint64 total = 0;
        for (int i = 0; i < bare.Tracks.Count(); ++i) {
            EXPECT_EQ(qint64(bare.Tracks[i].Size), QFileInfo(tree.PathOf(bare.Tracks[i].Location)).size());
            total += bare.Tracks[i].Size;
        }
        EXPECT_EQ(bare.TotalBytes, total);
    }
    // The work file that carried the files across is gone.
    EXPECT_FALSE(QFileInfo::exists(session.WorkFile));

    const QString dest = fake.Work() + QStringLiteral("/out/");
    QDir().mkpath(dest);
    db.DestDir = dest;
    db.SaveType = 2;
    // The return value must equal the checked count, which means every checked track was copied.
    EXPECT_EQ(db.CopySelected(), db.Tracks.CheckedCount) << db.Log.toStdString();
    MusicDb = nullptr;
    // The copied file must match the device file byte for byte.
    EXPECT_EQ(ReadAll(dest + QStringLiteral("Delta - Lossless Song.m4a")),
              ReadAll(fake.Root() + QStringLiteral("/iTunes_Control/Music/F03/FFFF.m4a")));
    // Zero write attempts on the fake, together with an unchanged snapshot, means the rescue read
    // the device and never modified it.
    EXPECT_EQ(fake.Counter("write_attempts"), 0);
    EXPECT_EQ(TreeSnapshot(fake.Root()), before);
    qunsetenv("QUENLOR_DEVICE_ROOTS");
}

} // namespace
