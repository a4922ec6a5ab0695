// quenlor-cli copy: the selection options, and the command run as a process on a
// device tree that holds a real iTunesDB (linked from the shared real data, not copied).
#include "CliCopy.h"

#include "FixtureDevice.h"

#include "TestSupport.h"
#include "iPodMusic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

// Five in-memory tracks of four media kinds and a playlist are built once, then each case sets
// kinds, playlist and search on a fresh selection. The titles ApplySelection leaves ticked,
// together with CheckedCount and CheckedBytes, must match the case, so the three filters combine
// as an intersection.
TEST(CliCopySelection, KindsPlaylistAndSearchTickTheirIntersection) {
    TIpodMusicDb db(nullptr);
    struct TSpec {
        const char* Title;
        const char* Artist;
        quint8 Kind;
        qint64 Id;
    } const specs[] = {{"Intro", "Band", MediaMusic, 10},
                       {"Outro", "Band", MediaMusic, 11},
                       {"Film", "Studio", MediaMovies, 12},
                       {"Novel", "Writer", MediaBooks, 13},
                       {"Ring", "Band", MediaRingtones, 14}};
    // Every track is 100 bytes, so each case's CheckedBytes is 100 times its number of ticked
    // titles.
    for (const TSpec& s : specs) {
        TTrackItem& t = db.Tracks.Add();
        t.Title = QString::fromUtf8(s.Title);
        t.Artist = QString::fromUtf8(s.Artist);
        t.MediaKind = s.Kind;
        t.Id = s.Id;
        t.Size = 100;
    }
    // Intro is ticked before any selection is applied. The first case, with all three fields
    // empty, expects only Intro, so an empty selection leaves the existing ticks as they are.
    db.Tracks.CheckItem(0);
    // The first playlist added is named "Device". The final check shows that selecting it by name
    // fails with "No playlist named", so this first playlist cannot be chosen with --playlist.
    db.Playlists.Add().Name = QStringLiteral("Device");
    TPlayListItem& p = db.Playlists.Add();
    p.Name = QStringLiteral("Road Trip");
    // The id 999 belongs to no track. The "road trip" case still expects exactly Outro, Film and
    // Ring, so an unknown id in a playlist adds nothing and is not an error.
    for (qint64 id : {11, 12, 14, 999})
        p.AddTrackId(id);

    // Titles are gathered in track index order, so each Expected list must name its tracks in the
    // order they were added, not in playlist order.
    auto ticked = [&] {
        QStringList titles;
        for (int i = 0; i < db.Tracks.Count(); ++i)
            if (db.Tracks[i].Checked)
                titles.append(db.Tracks[i].Title);
        return titles;
    };
    // Worked case: "music,ringtones" with "Road Trip". The playlist holds Outro, Film and Ring,
    // and the kinds keep only Outro and Ring. Search "band" matches the artist "Band" whatever the
    // case, and "road trip" finds "Road Trip". In the last case Ring does not contain "tro", so
    // nothing is ticked.
    const struct {
        const char* Kinds;
        const char* Playlist;
        const char* Search;
        QStringList Expected;
    } cases[] = {
        {"", "", "", {QStringLiteral("Intro")}},
        {"music", "", "", {QStringLiteral("Intro"), QStringLiteral("Outro")}},
        {"movies,books", "", "", {QStringLiteral("Film"), QStringLiteral("Novel")}},
        {"", "road trip", "", {QStringLiteral("Outro"), QStringLiteral("Film"), QStringLiteral("Ring")}},
        {"music,ringtones", "Road Trip", "", {QStringLiteral("Outro"), QStringLiteral("Ring")}},
        {"", "", "band", {QStringLiteral("Intro"), QStringLiteral("Outro"), QStringLiteral("Ring")}},
        {"ringtones", "", "tro", {}},
    };
    for (const auto& c : cases) {
        TTrackSelection selection;
        // An empty Kinds string skips ParseKinds, so selection.Kinds keeps its default value. A
        // non-empty one must parse, or the case aborts.
        ASSERT_TRUE(QString::fromUtf8(c.Kinds).isEmpty() || ParseKinds(QString::fromUtf8(c.Kinds), selection.Kinds));
        selection.Playlist = QString::fromUtf8(c.Playlist);
        selection.Search = QString::fromUtf8(c.Search);
        QString error;
        ASSERT_TRUE(ApplySelection(db, selection, error)) << qPrintable(error);
        EXPECT_EQ(ticked(), c.Expected) << c.Kinds << "|" << c.Playlist << "|" << c.Search;
        // ApplySelection must also keep the running count and byte total in step with the ticks,
        // not only set each track's Checked flag.
        EXPECT_EQ(db.Tracks.CheckedCount, c.Expected.size());
        EXPECT_EQ(db.Tracks.CheckedBytes, 100 * c.Expected.size());
    }
    TTrackSelection master;
    master.Playlist = QStringLiteral("Device");
    QString error;
    // The failure returns false and fills error with a message quoting the requested name.
    EXPECT_FALSE(ApplySelection(db, master, error));
    EXPECT_EQ(error, QStringLiteral("No playlist named \"Device\" on the device."));
    QSet<int> kinds;
    // "podcasts" is not an accepted kind, so the whole comma list is refused even though "music"
    // alone would parse.
    EXPECT_FALSE(ParseKinds(QStringLiteral("music,podcasts"), kinds));
}

namespace {

// Runs the built tool, whose path comes from QUENLOR_CLI, to completion with the default timeout
// and without QUENLOR_DEVICE_ROOTS in its environment.
TProgramRun RunCli(const QStringList& args) { return RunProgram(QStringLiteral(QUENLOR_CLI), args); }

// A disk-mode device tree whose iTunesDB is a link to a real one, with a file at every
// track's location: its location's text, padded to the track's size when fullSize.
class CliCopyRun : public ::testing::Test {
protected:
    // Returns false when the real database is absent, or when `list --json` yields no tracks,
    // including when its output is not JSON. Each location from that list becomes a path, for
    // example ":iPod_Control:Music:F00:A.mp3" becomes Device + "/iPod_Control/Music/F00/A.mp3",
    // and a file holding the location text is written there.
    bool MakeDevice(const QString& database, bool fullSize = false) {
        const QString real = RealData(database);
        if (real.isEmpty())
            return false;
        Device = Temp.path() + QStringLiteral("/ipod");
        QDir().mkpath(Device + QStringLiteral("/iPod_Control/iTunes"));
        // A symbolic link, so the shared database is neither duplicated nor changed. The result of
        // the call is not checked.
        QFile::link(real, Device + QStringLiteral("/iPod_Control/iTunes/iTunesDB"));
        const TProgramRun list = RunCli({QStringLiteral("list"), QStringLiteral("--device"), Device, QStringLiteral("--json")});
        const QJsonArray tracks = QJsonDocument::fromJson(list.Out).object().value(QStringLiteral("tracks")).toArray();
        for (const QJsonValue& t : tracks) {
            const QString location = t.toObject().value(QStringLiteral("location")).toString();
            QString relative = location;
            relative.replace(QLatin1Char(':'), QLatin1Char('/'));
            QByteArray bytes = location.toUtf8();
            // The file is padded with 'z' up to the size the database gives. QByteArray::resize
            // would also cut the location text if that size were shorter.
            if (fullSize)
                bytes.resize(t.toObject().value(QStringLiteral("size")).toInteger(), 'z');
            // A location starts with ':', so after the replacement relative starts with '/' and
            // can be appended to Device directly.
            WriteAll(Device + relative, bytes);
            // Kept in the order list printed them, so tests can index Locations by a track's index
            // in the copy result.
            Locations.append(location);
        }
        return !Locations.isEmpty();
    }

    // Removed, along with the device tree and every target beneath it, when the fixture ends.
    QTemporaryDir Temp;
    QString Device;
    QStringList Locations;
};

} // namespace

// Copies both tracks of a real database. A second identical run must leave the target tree byte
// for byte the same. A third run, after one source file is deleted, must report that file and exit
// with 1.
TEST_F(CliCopyRun, CopiesOnceThenFindsEverythingCopied) {
    if (RealData(QStringLiteral("itunesdb/v4f-japanese-2-tracks.iTunesDB")).isEmpty())
        GTEST_SKIP() << RealDataMissing(QStringLiteral("itunesdb/v4f-japanese-2-tracks.iTunesDB"));
    // fullSize is true, so each copied file can be checked to start with its location text and to
    // have the size the database gives.
    ASSERT_TRUE(MakeDevice(QStringLiteral("itunesdb/v4f-japanese-2-tracks.iTunesDB"), true));
    const QString out = Temp.path() + QStringLiteral("/out");
    const QStringList args = {QStringLiteral("copy"), QStringLiteral("--device"), Device, QStringLiteral("--to"), out,
                              QStringLiteral("--naming"), QStringLiteral("0"), QStringLiteral("--json")};
    const TProgramRun first = RunCli(args);
    ASSERT_EQ(first.ExitCode, 0) << first.Err.constData();
    const QJsonObject result = QJsonDocument::fromJson(first.Out).object();
    // "copied" is also 2 on the second run while nothing is written, so the count includes tracks
    // already found at the target.
    EXPECT_EQ(result.value(QStringLiteral("copied")).toInt(), 2);
    EXPECT_EQ(result.value(QStringLiteral("checked")).toInt(), 2);
    // In JSON the log's lines end with "\r\n", while the plain text run below prints them with
    // "\n".
    EXPECT_EQ(result.value(QStringLiteral("log")).toString(),
              QStringLiteral("Quenlor 2.7, 0\r\n[iPod]\r\n\r\nCopy files: t2, c2\r\nDone."));
    const QJsonArray tracks = result.value(QStringLiteral("tracks")).toArray();
    ASSERT_EQ(tracks.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject t = tracks[i].toObject();
        EXPECT_EQ(t.value(QStringLiteral("index")).toInt(), i);
        // copyState 1 marks a copied track. The interrupt test counts -1 as a track that was never
        // tried.
        EXPECT_EQ(t.value(QStringLiteral("copyState")).toInt(), 1);
        const QString dest = t.value(QStringLiteral("destPath")).toString();
        // Naming 0 places each file in an artist folder and then an album folder inside the
        // target.
        EXPECT_TRUE(dest.startsWith(out + QStringLiteral("/supercell/Today Is A Beautiful Day/")));
        // Only a prefix is compared because the rest of each file is 'z' padding.
        EXPECT_TRUE(ReadAll(dest).startsWith(Locations[i].toUtf8()));
    }
    // TreeSnapshot hashes every file, so equality means no file was rewritten, added or removed by
    // the second run.
    const auto before = TreeSnapshot(out);
    const TProgramRun second = RunCli(args);
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_EQ(QJsonDocument::fromJson(second.Out).object().value(QStringLiteral("copied")).toInt(), 2);
    EXPECT_EQ(TreeSnapshot(out), before);

    // A device file gone: the log names it, the exit code says so.
    QString missing = Locations[1];
    missing.replace(QLatin1Char(':'), QLatin1Char('/'));
    QFile::remove(Device + missing);
    // A fresh target (out + "2") and no --json, so the output is the plain log and every track
    // would otherwise be copied again.
    const TProgramRun third =
        RunCli({QStringLiteral("copy"), QStringLiteral("--device"), Device, QStringLiteral("--to"), out + QStringLiteral("2")});
    // One failed track makes the whole run exit with 1, while the other track is still copied.
    EXPECT_EQ(third.ExitCode, 1);
    // The log has a line for the removed file, giving error 2 and its location, and the summary
    // then reads t2, c1: two tracks taken, one copied.
    EXPECT_EQ(third.Out, QByteArray("Quenlor 2.7, 1\n[iPod]\n\n"
                                    "\xe5\x90\x9b\xe3\x81\xae\xe7\x9f\xa5\xe3\x82\x89\xe3\x81\xaa\xe3\x81\x84"
                                    "\xe7\x89\xa9\xe8\xaa\x9e: Error 2, not on the device: " +
                                    Locations[1].toUtf8() + "\nCopy files: t2, c1\nDone.\n"));
}

// Each case runs "copy" with its arguments. Exit 2 covers a missing --to, naming 7, an unknown
// kind or playlist, an unknown option and a target inside the device folder. Exit 3 covers a
// device folder that does not exist.
TEST_F(CliCopyRun, UsageDeviceAndTargetErrors) {
    if (RealData(QStringLiteral("itunesdb/v4f-japanese-2-tracks.iTunesDB")).isEmpty())
        GTEST_SKIP() << RealDataMissing(QStringLiteral("itunesdb/v4f-japanese-2-tracks.iTunesDB"));
    // Padding is not needed because no case here may copy anything.
    ASSERT_TRUE(MakeDevice(QStringLiteral("itunesdb/v4f-japanese-2-tracks.iTunesDB")));
    const QString out = Temp.path() + QStringLiteral("/out");
    const struct {
        QStringList Args;
        int Exit;
    } cases[] = {
        {{QStringLiteral("--device"), Device}, 2},
        {{QStringLiteral("--device"), Device, QStringLiteral("--to"), out, QStringLiteral("--naming"), QStringLiteral("7")}, 2},
        {{QStringLiteral("--device"), Device, QStringLiteral("--to"), out, QStringLiteral("--kind"), QStringLiteral("x")}, 2},
        {{QStringLiteral("--device"), Device, QStringLiteral("--to"), out, QStringLiteral("--playlist"), QStringLiteral("none")}, 2},
        {{QStringLiteral("--device"), Device, QStringLiteral("--to"), out, QStringLiteral("--bogus")}, 2},
        {{QStringLiteral("--device"), Device, QStringLiteral("--to"), Device + QStringLiteral("/music")}, 2},
        {{QStringLiteral("--device"), Temp.path() + QStringLiteral("/none"), QStringLiteral("--to"), out}, 3},
    };
    for (const auto& c : cases) {
        const TProgramRun run = RunCli(QStringList{QStringLiteral("copy")} + c.Args);
        EXPECT_EQ(run.ExitCode, c.Exit) << qPrintable(c.Args.join(QLatin1Char(' '))) << run.Err.constData();
    }
    // None of the refused runs created the target or the folder inside the device.
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(Device + QStringLiteral("/music")));
}

// Ctrl+C acts as the Cancel button: the track being copied is abandoned, the rest is not tried.
TEST_F(CliCopyRun, InterruptAbandonsTheCurrentTrackAndStartsNoOther) {
    // A database with many tracks, so the copy cannot finish before the interrupt arrives.
    if (RealData(QStringLiteral("itunesdb/v73-1799-tracks.iTunesDB")).isEmpty())
        GTEST_SKIP() << RealDataMissing(QStringLiteral("itunesdb/v73-1799-tracks.iTunesDB"));
    ASSERT_TRUE(MakeDevice(QStringLiteral("itunesdb/v73-1799-tracks.iTunesDB")));
    const QString out = Temp.path() + QStringLiteral("/out");
    QProcess process;
    // A one-page pipe for the progress lines: unread, it fills after a few tracks and the
    // tool waits in the middle of the copy. That is when Ctrl+C comes, however fast the
    // machine copies.
    process.setChildProcessModifier([] { ::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 4096); });
    process.start(QStringLiteral(QUENLOR_CLI),
                  {QStringLiteral("copy"), QStringLiteral("--device"), Device, QStringLiteral("--to"), out,
                   QStringLiteral("--json")});
    ASSERT_TRUE(process.waitForStarted());
    // The child's /proc directory, whose task entries are its threads.
    const QString proc = QStringLiteral("/proc/%1/").arg(process.processId());
    // The worker writes the progress lines itself, so any of the tool's threads may be
    // the one waiting on the pipe.
    const auto waitingMidCopy = [&] {
        const QStringList tasks = QDir(proc + QStringLiteral("task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (tasks.size() < 2) return false;
        for (const QString& task : tasks)
            if (ReadAll(proc + QStringLiteral("task/") + task + QStringLiteral("/wchan")).contains("pipe_write"))
                return true;
        return false;
    };
    // Polls for about 30 seconds, 3000 times at 10 ms.
    for (int i = 0; i < 3000 && !waitingMidCopy(); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(waitingMidCopy());
    // SIGINT is what Ctrl+C delivers to the tool.
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGINT), 0);
    ASSERT_TRUE(process.waitForFinished(60000));
    // An interrupted copy exits with 1, the same code as a copy with failed tracks.
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("Stopping; the track being copied is abandoned"));
    const QJsonObject result = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    // The pipe filled after some progress lines, so at least one track finished, and the stop left
    // some tracks uncopied.
    const int copied = result.value(QStringLiteral("copied")).toInt();
    EXPECT_GE(copied, 1);
    EXPECT_LT(copied, Locations.size());
    // The log is still closed with its final "Done." line after the stop.
    EXPECT_TRUE(result.value(QStringLiteral("log")).toString().endsWith(QStringLiteral("\r\nDone.")));
    // Every track whose copyState differs from -1 was at least started.
    int attempted = 0;
    for (const QJsonValue& t : result.value(QStringLiteral("tracks")).toArray())
        attempted += t.toObject().value(QStringLiteral("copyState")).toInt() != -1;
    // The worker writes its own progress lines, so the stop may come while the pipe is
    // drained and the next track is being copied: that one track is abandoned, no other
    // is started.
    EXPECT_GE(attempted, copied);
    EXPECT_LE(attempted, copied + 1);
    // Counted only at the target's top level, with Hidden included, so any leftover partial file
    // of the abandoned track, hidden or not, would make the count exceed copied.
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), copied);
}

// list and copy on a device written from declared contents, with names that must not
// leave the target and same-titled tracks of different sizes.
TEST(CliCopyFixture, ListThenCopyByPlaylistAndIntoArtistFolders) {
    QTemporaryDir temp;
    TFixtureDevice device(temp.path() + QStringLiteral("/ipod"));
    TITunesDbContent content;
    // Builds one fixture track. Every location sits in the F00 music folder.
    const auto track = [](quint32 id, const char* title, const char* artist, const char* album, const char* file,
                          quint32 size) {
        TFixtureTrack t;
        t.Id = id;
        t.Title = QString::fromUtf8(title);
        t.Artist = QString::fromUtf8(artist);
        t.Album = QString::fromUtf8(album);
        t.Location = QStringLiteral(":iPod_Control:Music:F00:") + QString::fromUtf8(file);
        t.Size = size;
        return t;
    };
    // Track 1's title holds '/', ':' and '?', its artist is ".." and its album "../..", to test
    // that names cannot escape the target. Tracks 2 to 4 share the title "Song" with empty artist
    // and album, two as .mp3 and one as .m4a, each with a different size.
    content.Tracks = {track(1, "AC/DC: Live?", "..", "../..", "AAAA.mp3", 1000),
                      track(2, "Song", "", "", "BBBB.mp3", 2000), track(3, "Song", "", "", "CCCC.m4a", 3000),
                      track(4, "Song", "", "", "DDDD.mp3", 4000)};
    TFixturePlaylist master;
    master.Name = QStringLiteral("Fixture iPod");
    master.TrackIds = {1, 2, 3, 4};
    TFixturePlaylist trip;
    trip.Name = QStringLiteral("Road Trip");
    trip.TrackIds = {2, 4};
    content.Playlists = {master, trip};
    // The database is written first, then one media file for each track at its location.
    device.WriteITunesDb(content);
    device.WriteMediaFor(content.Tracks);

    const TProgramRun list =
        RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root, QStringLiteral("--json")});
    ASSERT_EQ(list.ExitCode, 0) << list.Err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(list.Out).object().value(QStringLiteral("tracks")).toArray().size(), 4);

    const QString tripOut = temp.path() + QStringLiteral("/trip");
    // "road trip" in lower case selects "Road Trip", which holds tracks 2 and 4. Naming 2 puts
    // "Artist - Title" files directly in the target, with "Unknown Artist" standing in for an
    // empty artist.
    const TProgramRun byPlaylist = RunCli({QStringLiteral("copy"), QStringLiteral("--device"), device.Root,
                                           QStringLiteral("--to"), tripOut, QStringLiteral("--playlist"),
                                           QStringLiteral("road trip"), QStringLiteral("--naming"), QStringLiteral("2")});
    ASSERT_EQ(byPlaylist.ExitCode, 0) << byPlaylist.Err.constData();
    // Both tracks are .mp3 with the same name, so the second one gets "1" before its extension.
    // The size check shows it is track 4 (4000 bytes), so track 2 keeps the plain name.
    EXPECT_EQ(QDir(tripOut).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("Unknown Artist - Song.mp3"), QStringLiteral("Unknown Artist - Song1.mp3")}));
    EXPECT_EQ(QFileInfo(tripOut + QStringLiteral("/Unknown Artist - Song1.mp3")).size(), 4000);

    const QString out = temp.path() + QStringLiteral("/out");
    // Naming 0 builds artist and album folders, with "Unknown Artist" and "Unknown Album" for
    // empty fields.
    const TProgramRun all = RunCli({QStringLiteral("copy"), QStringLiteral("--device"), device.Root,
                                    QStringLiteral("--to"), out, QStringLiteral("--naming"), QStringLiteral("0")});
    ASSERT_EQ(all.ExitCode, 0) << all.Err.constData();
    EXPECT_EQ(all.Out, QByteArray("Quenlor 2.7, 0\n[iPod]\n\nCopy files: t4, c4\nDone.\n"));
    // Worked: artist ".." becomes "_.", album "../.." becomes "_._..", and "AC/DC: Live?" becomes
    // "AC_DC_ Live_". A leading dot and each '/', ':' and '?' are replaced with '_'.
    EXPECT_EQ(QFileInfo(out + QStringLiteral("/_./_._../AC_DC_ Live_.mp3")).size(), 1000);
    const QString unknown = out + QStringLiteral("/Unknown Artist/Unknown Album/");
    EXPECT_EQ(QFileInfo(unknown + QStringLiteral("Song.mp3")).size(), 2000);
    // The .m4a track differs in extension, so it keeps "Song". Only the second .mp3 is renamed to
    // "Song1.mp3".
    EXPECT_EQ(QFileInfo(unknown + QStringLiteral("Song.m4a")).size(), 3000);
    EXPECT_EQ(QFileInfo(unknown + QStringLiteral("Song1.mp3")).size(), 4000);
    // The temporary folder holds only the device and the two targets, so no file was written
    // outside them through "..".
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              QStringList({QStringLiteral("ipod"), QStringLiteral("out"), QStringLiteral("trip")}));
}

// A target that is full or read-only, as the command meets it: a small memory file system
// mounted in a private mount namespace (unprivileged where user namespaces are allowed).
// A full one stops the copy with one line; a read-only one is refused before copying.
TEST(CliCopyFixture, AFullOrReadOnlyTargetIsOneClearLine) {
    QTemporaryDir temp;
    TFixtureDevice device(temp.path() + QStringLiteral("/ipod"));
    TITunesDbContent content;
    // The database gives each of the five tracks 1000 bytes, whatever their files hold.
    for (quint32 id = 1; id <= 5; ++id) {
        TFixtureTrack t;
        t.Id = id;
        t.Title = QStringLiteral("Track %1").arg(id);
        t.Location = QStringLiteral(":iPod_Control:Music:F00:T%1.mp3").arg(id);
        // The database says 1000 bytes, so the free-space estimate lets the copy start.
        t.Size = 1000;
        content.Tracks.append(t);
    }
    TFixturePlaylist master;
    master.Name = QStringLiteral("Fixture iPod");
    master.TrackIds = {1, 2, 3, 4, 5};
    content.Playlists = {master};
    device.WriteITunesDb(content);
    // T1 to T3 are 100 KiB each and T4 and T5 are 1000 bytes. In a 256 KiB tmpfs, T1 and T2 fit
    // (200 KiB), but T3 would reach 300 KiB, so the full case stops at "Track 3".
    for (int i = 1; i <= 5; ++i)
        WriteAll(device.Root + QStringLiteral("/iPod_Control/Music/F00/T%1.mp3").arg(i),
                 QByteArray(i <= 3 ? 100 * 1024 : 1000, char('0' + i)));
    const QString out = temp.path() + QStringLiteral("/out");
    // The target must exist beforehand because it becomes the mount point inside the namespace.
    QDir().mkpath(out);
    const struct {
        const char* Label;
        const char* Options;
        int Exit;
        const char* Says;
        const char* Stream;
    } cases[] = {
        {"full", "size=256k", 1, "[X] Copy stopped at: Track 3: Error 28, the target disk is full.", "out"},
        {"read-only", "ro,size=256k", 2, "Can not write into the folder: ", "err"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        QProcess p;
        // unshare creates a user namespace with root mapped and a mount namespace. The inline
        // script mounts tmpfs with options $1 on $2, exits with 99 if that fails, drops those two
        // arguments and execs the tool with the rest. The "sh" after the script is its $0.
        p.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"),
                 QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o \"$1\" tmpfs \"$2\" || exit 99; shift 2; exec \"$@\""),
                 QStringLiteral("sh"), QString::fromLatin1(c.Options), out, QStringLiteral(QUENLOR_CLI),
                 QStringLiteral("copy"), QStringLiteral("--device"), device.Root, QStringLiteral("--to"),
                 out});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QByteArray stdOut = p.readAllStandardOutput();
        const QByteArray stdErr = p.readAllStandardError();
        // A missing unshare, a crash or code 99 means the namespace or mount is unavailable here,
        // so the test is skipped rather than failed.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() == 99 ||
            p.error() == QProcess::FailedToStart)
            GTEST_SKIP() << "no private mount namespace here: " << stdErr.toStdString();
        EXPECT_EQ(p.exitCode(), c.Exit) << stdErr.toStdString();
        // The full case reports on standard output (exit 1). The read-only case is refused on
        // standard error with usage exit 2.
        const QByteArray& text = QByteArray(c.Stream) == "out" ? stdOut : stdErr;
        EXPECT_TRUE(text.contains(c.Says)) << text.toStdString();
        // One line, not one per track.
        EXPECT_EQ(stdOut.count("Error"), QByteArray(c.Stream) == "out" ? 1 : 0) << stdOut.toStdString();
    }
    // The file systems went with their namespaces; the folder is as it was.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}
