// quenlor-cli copy with the hand-over: a fixture device whose songs carry tags, copied
// into the music folder of a real daemon, twice.
#include "FixtureDevice.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// Runs the command-line program whose path the QUENLOR_CLI macro gives at build time and returns
// its exit code and output.
TProgramRun RunCli(const QStringList& args) {
    return RunProgram(QStringLiteral(QUENLOR_CLI), args);
}

} // namespace

// Each test writes its own fixture device under Temp and runs copy with --json, so every result is
// read from the JSON object the program prints.
class LibraryCliTest : public TLibraryTest {
protected:
    // A device with two songs (rated and played) and one playlist.
    void WriteDevice() {
        Device = Temp.path() + QStringLiteral("/ipod");
        TFixtureDevice device(Device);
        TITunesDbContent content;
        const char* titles[] = {"First", "Second"};
        // Two tracks with ids 1 and 2: First gets rating 60 and 5 plays, Second gets rating 80 and
        // 6 plays (20*(i+3) and 5+i).
        for (quint32 i = 0; i < 2; ++i) {
            TFixtureTrack t;
            t.Id = 1 + i;
            t.Title = QString::fromLatin1(titles[i]);
            t.Artist = QStringLiteral("Band");
            t.Location = QStringLiteral(":iPod_Control:Music:F00:S%1.mp3").arg(i);
            // The song is written and tagged in a staging file first so its size can go into the
            // database entry, then its bytes are placed at the device location and the staging
            // file is removed.
            const QString staging = Temp.path() + QStringLiteral("/staging%1.mp3").arg(i);
            t.Size = quint32(WriteSong(staging, t.Title, t.Artist));
            t.Rating = quint8(20 * (i + 3));
            t.PlayCount = 5 + i;
            t.DurationMs = 1500;
            device.WriteFile(t.Location, ReadAll(staging));
            QFile::remove(staging);
            content.Tracks.append(t);
        }
        TFixturePlaylist master;
        master.Name = QStringLiteral("Fixture iPod");
        master.TrackIds = {1, 2};
        TFixturePlaylist list;
        list.Name = QStringLiteral("Favourites");
        // Favourites holds track 2 twice; the m3u8 file keeps all three entries while the daemon's
        // stored playlist ends up with two.
        list.TrackIds = {2, 1, 2};
        content.Playlists = {master, list};
        device.WriteITunesDb(content);
    }
    // A nonzero exit fails the check and shows the program's error output; output that is not a
    // JSON object gives an empty object.
    QJsonObject Copy(const QString& to, const QString& option) {
        const TProgramRun run = RunCli({QStringLiteral("copy"), QStringLiteral("--device"), Device,
                                        QStringLiteral("--to"), to, option, QStringLiteral("--json")});
        EXPECT_EQ(run.ExitCode, 0) << run.Err.constData();
        return QJsonDocument::fromJson(run.Out).object();
    }
    QString Device;
};

TEST_F(LibraryCliTest, AddToLibraryTwiceFindsTheTaggedCopiesTheSecondTime) {
    WriteDevice();
    QString why;
    if (!StartMpd(why)) GTEST_SKIP() << qPrintable(why);
    // The copies go under Temp/music, the daemon's music folder, so the daemon knows them as
    // Copies/First.mp3 and Copies/Second.mp3.
    const QString to = Temp.path() + QStringLiteral("/music/Copies");
    const QString playlist = to + QStringLiteral("/Playlists/Favourites.m3u8");

    const QJsonObject first = Copy(to, QStringLiteral("--add-to-library"));
    const QJsonObject library = first.value(QStringLiteral("library")).toObject();
    EXPECT_EQ(first.value(QStringLiteral("copied")).toInt(), 2);
    EXPECT_EQ(library.value(QStringLiteral("inLibrary")).toInt(), 2)
        << qPrintable(first.value(QStringLiteral("log")).toString());
    EXPECT_EQ(library.value(QStringLiteral("added")).toInt(), 2);
    EXPECT_EQ(library.value(QStringLiteral("found")).toInt(), 0);
    EXPECT_EQ(library.value(QStringLiteral("playlists")).toInt(), 1);
    EXPECT_EQ(library.value(QStringLiteral("tagged")).toInt(), 2);
    EXPECT_EQ(library.value(QStringLiteral("playlistFiles")).toArray(), QJsonArray({playlist}));
    const QString log = first.value(QStringLiteral("log")).toString();
    // Log lines may end in CR, LF or both, so the split takes any run of them; one line must be
    // exactly Sync: 2.
    EXPECT_TRUE(log.split(QRegularExpression(QStringLiteral("[\r\n]+"))).contains(QStringLiteral("Sync: 2")))
        << qPrintable(log);
    for (const QJsonValue& t : first.value(QStringLiteral("tracks")).toArray())
        EXPECT_EQ(t.toObject().value(QStringLiteral("copyState")).toInt(), 1);
    // Stored once per song, in order of first appearance: Second, then First.
    EXPECT_EQ(StoredPlaylist(QStringLiteral("Favourites")),
              QStringList({QStringLiteral("Copies/Second.mp3"), QStringLiteral("Copies/First.mp3")}));
    // Second's rating of 80 is held by the daemon as the sticker 8.
    EXPECT_EQ(Sticker(QStringLiteral("Copies/Second.mp3"), QStringLiteral("rating")), QStringLiteral("8"));
    // Taken after the first run so the rerun can be shown to change no file under the destination.
    const auto after = TreeSnapshot(to);

    // The copies are tagged now, so their size differs from the device's; still the
    // rerun copies nothing, tags nothing and writes no playlist file.
    const QJsonObject second = Copy(to, QStringLiteral("--add-to-library"));
    const QJsonObject again = second.value(QStringLiteral("library")).toObject();
    EXPECT_EQ(again.value(QStringLiteral("inLibrary")).toInt(), 2)
        << qPrintable(second.value(QStringLiteral("log")).toString());
    EXPECT_EQ(again.value(QStringLiteral("found")).toInt(), 2);
    EXPECT_EQ(again.value(QStringLiteral("added")).toInt(), 0);
    EXPECT_EQ(again.value(QStringLiteral("tagged")).toInt(), 0);
    EXPECT_EQ(again.value(QStringLiteral("playlistFiles")).toArray(), QJsonArray({playlist}));
    EXPECT_EQ(TreeSnapshot(to), after);
    // Still two entries: the rerun appends nothing to the stored playlist.
    EXPECT_EQ(StoredPlaylist(QStringLiteral("Favourites")).size(), 2);
}

// --playlists writes the files alone: no daemon is asked, no copy is tagged.
TEST_F(LibraryCliTest, PlaylistsAloneWritesOnlyTheFiles) {
    WriteDevice();
    const QString to = Temp.path() + QStringLiteral("/plain");
    const QJsonObject result = Copy(to, QStringLiteral("--playlists"));
    const QJsonObject library = result.value(QStringLiteral("library")).toObject();
    EXPECT_EQ(library.value(QStringLiteral("tagged")).toInt(), 0);
    EXPECT_EQ(library.value(QStringLiteral("inLibrary")).toInt(), 0);
    EXPECT_FALSE(library.contains(QStringLiteral("error")));
    EXPECT_FALSE(result.value(QStringLiteral("log")).toString().contains(QStringLiteral("Library error")));
    const QString file = to + QStringLiteral("/Playlists/Favourites.m3u8");
    EXPECT_EQ(library.value(QStringLiteral("playlistFiles")).toArray(), QJsonArray({file}));
    // Each entry is a path relative to the Playlists folder after a #EXTINF line; 1500 ms shows as
    // 2 seconds and the repeated Second is kept.
    EXPECT_EQ(ReadAll(file),
              QByteArray("#EXTM3U\n#EXTINF:2,Band - Second\n../Second.mp3\n"
                         "#EXTINF:2,Band - First\n../First.mp3\n#EXTINF:2,Band - Second\n../Second.mp3\n"));
    // No tag is written here, so the copy keeps the device file's size.
    EXPECT_EQ(QFileInfo(to + QStringLiteral("/First.mp3")).size(),
              QFileInfo(Device + QStringLiteral("/iPod_Control/Music/F00/S0.mp3")).size());
}
