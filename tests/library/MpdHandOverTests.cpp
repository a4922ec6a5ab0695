// The hand-over to a real music player daemon: tracks found or added, stickers,
// stored playlists, and what happens without a daemon or after a stop request.
#include "LibrarySync.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const TLibraryParts MpdOnly{true, false, false};

bool HasLine(const QString& log, const QString& start) {
    for (const QString& line : LogLines(log))
        if (line.startsWith(start)) return true;
    return false;
}

} // namespace

class MpdHandOverTest : public TLibraryTest {};

TEST_F(MpdHandOverTest, FindsAddsAndFillsPlaylistsByTheLibraryRules) {
    const QString music = Temp.path() + QStringLiteral("/music/");
    // Already in the library: the same song under another name, and a stored playlist
    // whose name differs only in case.
    WriteSong(music + QStringLiteral("Old/Song.mp3"), QStringLiteral("Song"), QStringLiteral("Band"));
    QDir().mkpath(Temp.path() + QStringLiteral("/mpd-playlists"));
    WriteAll(Temp.path() + QStringLiteral("/mpd-playlists/road trip.m3u"), "Old/Song.mp3\n");
    QString why;
    if (!StartMpd(why)) GTEST_SKIP() << qPrintable(why);

    // Artists compare without regard to case.
    AddCopiedTrack(QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Song.mp3")).Artist =
        QStringLiteral("BAND");
    AddCopiedTrack(QStringLiteral("Song"), QStringLiteral("Other"), QStringLiteral("Song1.mp3"), 80, 7);
    AddCopiedTrack(QStringLiteral("Unticked"), QStringLiteral("Band"), QStringLiteral("Unticked.mp3"));
    Db->Tracks.UncheckItem(2);
    TTrackItem& outside =
        AddCopiedTrack(QStringLiteral("Outside"), QStringLiteral("Band"), QStringLiteral("O.mp3"));
    const QString elsewhere = Temp.path() + QStringLiteral("/elsewhere/O.mp3");
    QDir().mkpath(QFileInfo(elsewhere).path());
    QFile::rename(outside.DestPath, elsewhere);
    outside.DestPath = elsewhere; // the last one added, so the reference still holds
    AddCopiedTrack(QStringLiteral("Two\nLines"), QStringLiteral("Band"), QStringLiteral("Two Lines.mp3"));
    const qint64 ids[] = {Db->Tracks[0].Id, Db->Tracks[1].Id, Db->Tracks[2].Id, Db->Tracks[3].Id,
                          Db->Tracks[4].Id};
    AddPlaylist(QStringLiteral("Road Trip"), {ids[1], ids[1], ids[0], ids[2], ids[3], ids[4], 9999});
    AddPlaylist(QStringLiteral("Mix/Tape\nB"), {ids[1]});

    TLibrarySync sync(*Db, MpdOnly);
    EXPECT_EQ(sync.Run(), 2);
    const QStringList lines = LogLines(Db->Log);
    EXPECT_EQ(lines.first(), QStringLiteral("Sync begin..."));
    EXPECT_EQ(lines.last(), QStringLiteral("Sync done: 2, 1, 1. Pl: 2"));
    EXPECT_TRUE(Db->Log.endsWith(QStringLiteral("Pl: 2\r\n")));
    EXPECT_TRUE(
        HasLine(Db->Log, QStringLiteral("[!]Library: passed over, a line break in its name: Two Lines")))
        << qPrintable(Db->Log);
    EXPECT_FALSE(HasLine(Db->Log, QStringLiteral("[X]")));
    EXPECT_EQ(sync.Result.Added, 1);
    EXPECT_EQ(sync.Result.Found, 1);
    EXPECT_EQ(sync.Result.Playlists, 2);

    EXPECT_EQ(Db->Tracks[0].CopyState, 1);
    EXPECT_EQ(Db->Tracks[1].CopyState, 1);
    EXPECT_EQ(Db->Tracks[3].CopyState, 2); // outside the music folder: not taken
    EXPECT_EQ(Db->Tracks[4].CopyState, 1); // passed over, still copied
    EXPECT_EQ(Db->Tracks[0].ITunesSourceId, 0);
    EXPECT_EQ(Db->Tracks[3].ITunesSourceId, -1);

    EXPECT_EQ(Sticker(QStringLiteral("Copies/Song1.mp3"), QStringLiteral("rating")), QStringLiteral("8"));
    EXPECT_EQ(Sticker(QStringLiteral("Copies/Song1.mp3"), QStringLiteral("playCount")), QStringLiteral("7"));
    EXPECT_EQ(Sticker(QStringLiteral("Old/Song.mp3"), QStringLiteral("rating")), QString());
    // The playlist of the same name is filled: the found track by its library song,
    // nothing twice, unticked, refused and unknown entries passed over.
    EXPECT_EQ(StoredPlaylists(), QStringList({QStringLiteral("Mix_Tape B"), QStringLiteral("road trip")}));
    EXPECT_EQ(StoredPlaylist(QStringLiteral("road trip")),
              QStringList({QStringLiteral("Old/Song.mp3"), QStringLiteral("Copies/Song1.mp3")}));
    EXPECT_EQ(StoredPlaylist(QStringLiteral("Mix_Tape B")),
              QStringList({QStringLiteral("Copies/Song1.mp3")}));

    // A second hand-over finds everything and adds nothing to the playlists.
    Db->Log.clear();
    Db->Tracks[3].CopyState = 1;
    TLibrarySync again(*Db, MpdOnly);
    EXPECT_EQ(again.Run(), 2);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 2, 0, 2. Pl: 2"));
    EXPECT_EQ(StoredPlaylist(QStringLiteral("road trip")),
              QStringList({QStringLiteral("Old/Song.mp3"), QStringLiteral("Copies/Song1.mp3")}));
}

TEST_F(MpdHandOverTest, OnlyTheMasterPlaylistTouchesNoPlaylist) {
    QString why;
    if (!StartMpd(why)) GTEST_SKIP() << qPrintable(why);
    AddCopiedTrack(QStringLiteral("Alone"), QStringLiteral("Band"), QStringLiteral("Sub/Alone.mp3"), 100, 1);
    // A title too long for a lookup is added all the same, and the connection holds.
    AddCopiedTrack(QString(5000, QLatin1Char('x')), QStringLiteral("Band"), QStringLiteral("Long.mp3"));
    TLibrarySync sync(*Db, MpdOnly);
    EXPECT_EQ(sync.Run(), 2);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 2, 2, 0. Pl: 0")) << qPrintable(Db->Log);
    EXPECT_TRUE(StoredPlaylists().isEmpty());
    EXPECT_EQ(Sticker(QStringLiteral("Copies/Sub/Alone.mp3"), QStringLiteral("rating")),
              QStringLiteral("10"));
}

TEST_F(MpdHandOverTest, WithoutStickersTheTracksAreStillAdded) {
    QString why;
    if (!StartMpd(why, false)) GTEST_SKIP() << qPrintable(why);
    AddCopiedTrack(QStringLiteral("One"), QStringLiteral("Band"), QStringLiteral("One.mp3"), 40, 3);
    AddCopiedTrack(QStringLiteral("Two"), QStringLiteral("Band"), QStringLiteral("Two.mp3"), 60, 2);
    TLibrarySync sync(*Db, MpdOnly);
    EXPECT_EQ(sync.Run(), 2);
    EXPECT_EQ(Db->Log.count(QStringLiteral("[!]Library: ratings and play counts not stored")), 1)
        << qPrintable(Db->Log);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 2, 2, 0. Pl: 0"));
}

// No daemon: the error line, no counters, and the files and tags are still written.
TEST_F(MpdHandOverTest, WithoutADaemonPlaylistFilesAndTagsAreStillWritten) {
    AddCopiedTrack(QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Song.mp3"), 60, 4);
    AddPlaylist(QStringLiteral("List"), {Db->Tracks[0].Id});
    TLibrarySync sync(*Db, {});
    EXPECT_EQ(sync.Run(), 0);
    EXPECT_TRUE(HasLine(Db->Log, QStringLiteral("[X]Library error: "))) << qPrintable(Db->Log);
    EXPECT_FALSE(HasLine(Db->Log, QStringLiteral("Sync done")));
    EXPECT_FALSE(sync.Result.LibraryError.isEmpty());
    EXPECT_EQ(sync.Result.Tagged, 1);
    EXPECT_EQ(sync.Result.PlaylistFiles, QStringList({Db->DestDir + QStringLiteral("Playlists/List.m3u8")}));
    EXPECT_EQ(Db->Tracks[0].CopyState, 1);
}

// A transfer stopped during the copy hands nothing over.
TEST_F(MpdHandOverTest, ACancelledTransferHandsNothingOver) {
    QString why;
    const bool daemon = StartMpd(why);
    AddCopiedTrack(QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Song.mp3"), 60, 4);
    AddPlaylist(QStringLiteral("List"), {Db->Tracks[0].Id});
    const QByteArray before = ReadAll(Db->Tracks[0].DestPath);
    Db->Cancelled = true;
    TLibrarySync sync(*Db, {});
    EXPECT_EQ(sync.Run(), 0);
    EXPECT_TRUE(LogLines(Db->Log).contains(QStringLiteral("Playlist files: w0, k0"))) << qPrintable(Db->Log);
    EXPECT_EQ(Db->Log.contains(QStringLiteral("Sync done: 0, 0, 0. Pl: 0\r\n")), daemon)
        << qPrintable(Db->Log);
    EXPECT_EQ(ReadAll(Db->Tracks[0].DestPath), before);
    EXPECT_FALSE(QFileInfo::exists(Db->DestDir + QStringLiteral("Playlists")));
    if (daemon) {
        EXPECT_TRUE(StoredPlaylists().isEmpty());
        EXPECT_TRUE(SongsTitled(QStringLiteral("Song")).isEmpty());
    }
}

// "password@socket" in MPD_HOST, as the daemon's clients read it.
TEST_F(MpdHandOverTest, APasswordInTheHostIsSent) {
    QString why;
    if (!StartMpd(why, true, QStringLiteral("s3cret"))) GTEST_SKIP() << qPrintable(why);
    AddCopiedTrack(QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("Song.mp3"), 20, 1);
    TLibrarySync sync(*Db, MpdOnly);
    EXPECT_EQ(sync.Run(), 1);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 1, 1, 0. Pl: 0")) << qPrintable(Db->Log);
    EXPECT_EQ(Sticker(QStringLiteral("Copies/Song.mp3"), QStringLiteral("rating")), QStringLiteral("2"));

    Db->Log.clear();
    qputenv("MPD_HOST", "wrong@" + QFile::encodeName(Mpd->Socket));
    TLibrarySync refused(*Db, MpdOnly);
    EXPECT_EQ(refused.Run(), 0);
    EXPECT_TRUE(HasLine(Db->Log, QStringLiteral("[X]Library error: "))) << qPrintable(Db->Log);
}
