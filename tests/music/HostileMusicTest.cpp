// Small music databases shaped so that a reader following chunks past their parents
// would spend memory and time out of all proportion: each is read by its own bytes only.
// What they cost is measured by bench/hostile; here only what is read is checked.
#include "HostileMusic.h"
#include "MusicTestDevice.h"
#include "QuenlorError.h"
#include "SQLiteWrap.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

void WriteDatabase(TMusicTestDevice& d, const QString& name, const QByteArray& bytes) {
    QDir().mkpath(d.Tree.ITunesFolder());
    QFile f(d.Tree.ITunesFolder() + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(HostileMusic, TracksReadOnlyTheirOwnDataObjects) {
    struct TCase {
        const char* What;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        {"one title shared by every track", SharedTitleITunesDb(300, 20000)},
        {"one chain of objects walked by every track", SharedObjectsITunesDb(300, 300)},
    };
    for (const TCase& c : cases) {
        TMusicTestDevice d;
        WriteDatabase(d, QStringLiteral("iTunesDB"), c.Bytes);
        ASSERT_TRUE(d.Load(false)) << c.What;
        EXPECT_EQ(d.Db->Source, QStringLiteral("iTunesDB"));
        ASSERT_EQ(d.Db->Tracks.Count(), 300) << c.What;
        for (int i = 0; i < d.Db->Tracks.Count(); ++i) {
            EXPECT_EQ(d.Db->Tracks[i].Id, i + 1);
            EXPECT_TRUE(d.Db->Tracks[i].Title.isEmpty()) << c.What << " " << i;
        }
        EXPECT_EQ(d.Db->Playlists.Count(), 1);
    }
}

TEST(HostileMusic, PlaylistsReadOnlyTheirOwnEntries) {
    TMusicTestDevice d;
    WriteDatabase(d, QStringLiteral("iTunesDB"), SharedEntriesITunesDb(200, 500));
    ASSERT_TRUE(d.Load(false));
    ASSERT_EQ(d.Db->Tracks.Count(), 1);
    EXPECT_EQ(d.Db->Tracks[0].Title, QStringLiteral("Tr"));
    ASSERT_EQ(d.Db->Playlists.Count(), 200);
    for (int i = 0; i < d.Db->Playlists.Count(); ++i)
        EXPECT_EQ(d.Db->Playlists.Items(i).Count, 0) << i;
}

TEST(HostileMusic, CompressedDatabaseInflatesToAtMostAHundredTimesPlusAMegabyte) {
    struct TCase {
        qint64 Inflated;
        bool Refused;
    };
    // Zeros compress about a thousand times: 512 KB stays under the megabyte allowed
    // to any file; 64 MB from about 64 KB is far beyond a hundred times.
    const TCase cases[] = {{512 * 1024, false}, {64 * 1024 * 1024, true}};
    for (const TCase& c : cases) {
        TMusicTestDevice d;
        WriteDatabase(d, QStringLiteral("iTunesCDB"), DeflateBombITunesCdb(c.Inflated));
        if (c.Refused) {
            try {
                d.Load(false);
                ADD_FAILURE() << "inflated " << c.Inflated;
            } catch (const EZlibError& e) {
                EXPECT_EQ(e.Message(),
                          QStringLiteral("Error inflating iTunesCDB: the compressed data is damaged"));
            }
        } else {
            ASSERT_TRUE(d.Load(false));
            EXPECT_EQ(d.Db->Source, QStringLiteral("iTunesCDB"));
            EXPECT_EQ(d.Db->Tracks.Count(), 1);
        }
    }
}

TEST(HostileMusic, PlaylistEntriesOfAnUnindexedLibraryInOneReading) {
    TMusicTestDevice d;
    WriteUnindexedItlp(d.Tree.LibraryFolder(), 300, 40);
    ASSERT_TRUE(d.Load(true));
    EXPECT_EQ(d.Db->Source, QStringLiteral("Library.itdb"));
    ASSERT_EQ(d.Db->Playlists.Count(), 300);
    EXPECT_EQ(d.Db->Playlists.Items(0).Count, 0);
    for (int i = 1; i < d.Db->Playlists.Count(); ++i)
        EXPECT_EQ(d.Db->Playlists.Items(i).Count, 40) << i;
}

// Each playlist's entries come in the order the lookup by playlist gives them, whether
// the device's schema has an index for it (index order) or not (row order).
TEST(HostileMusic, PlaylistEntryOrderIsTheLookupsWithAndWithoutIndex) {
    struct TCase {
        const char* Index;
        QList<qint64> First, Second;
    };
    const TCase cases[] = {
        {"", {3, 1, 2, 9}, {5, 4}},
        {"CREATE INDEX by_container ON item_to_container (container_pid, item_pid);", {1, 2, 3, 9}, {4, 5}},
    };
    for (const TCase& c : cases) {
        TMusicTestDevice d;
        TSqlLibraryContent content;
        for (qint64 pid : {1, 2, 3, 4, 5, 9})
            content.Tracks.append({pid, QStringLiteral("T%1").arg(pid)});
        content.MasterPid = 100;
        content.Playlists = {{100, QStringLiteral("Master")},
                             {101, QStringLiteral("First"), false, false, {3, 1, 2}},
                             {102, QStringLiteral("Second"), false, false, {5, 4}}};
        WriteItlpLibrary(d.Tree.LibraryFolder(), content);
        // A row added later for the first playlist, and one whose key is text.
        ExecSql(d.Tree.LibraryFolder() + QStringLiteral("/Library.itdb"),
                QStringLiteral("INSERT INTO item_to_container VALUES (9, 101, 3);"
                               "INSERT INTO item_to_container VALUES (7, 'x101', 4);") +
                    QLatin1String(c.Index));
        ASSERT_TRUE(d.Load(true)) << c.Index;
        ASSERT_EQ(d.Db->Playlists.Count(), 3);
        EXPECT_EQ(d.Db->Playlists.Items(1).TrackIds, c.First) << c.Index;
        EXPECT_EQ(d.Db->Playlists.Items(2).TrackIds, c.Second) << c.Index;
    }
}
