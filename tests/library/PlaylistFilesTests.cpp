// Playlist files: read back, paths resolve to the copies, reruns write nothing.
#include "LibraryTestSupport.h"
#include "PlaylistFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

class PlaylistFilesTest : public TLibraryTest {
protected:
    // The entries of a playlist file as (EXTINF text, resolved absolute path).
    static QList<QPair<QString, QString>> ReadBack(const QString& file) {
        // SkipEmptyParts drops blank lines, so the header sits at index 0 and each EXTINF line is
        // followed directly by its path.
        QList<QPair<QString, QString>> entries;
        const QStringList lines =
            QString::fromUtf8(ReadAll(file)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.value(0), QStringLiteral("#EXTM3U"));
        // Lines are taken in EXTINF and path pairs from index 1. The i + 1 bound drops a final
        // EXTINF that has no path after it.
        for (qsizetype i = 1; i + 1 < lines.size(); i += 2) {
            EXPECT_TRUE(lines[i].startsWith(QStringLiteral("#EXTINF:"))) << qPrintable(lines[i]);
            // Paths in the file are relative to the playlist's folder. cleanPath folds the "../",
            // so "../Sub/Two Lines.mp3" in Playlists/ becomes the copy's full path under DestDir.
            const QString path = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + lines[i + 1]);
            entries.append({lines[i], path});
        }
        return entries;
    }
};

// The first playlist keeps three of its six entries: b, a and b again. It drops the uncopied
// track, the copy whose path holds a newline, and the id 424242, which matches no track. The
// second playlist names only the uncopied track, so it gets no file and counts as left out. In the
// first file name, '/' and '?' become '_', and in the EXTINF text the newline and carriage return
// are gone from title and artist.
TEST_F(PlaylistFilesTest, EntriesResolveToTheCopiesInOrderWithRepeats) {
    AddCopiedTrack(QStringLiteral("Grüße"), QStringLiteral("Björk"), QStringLiteral("Grüße.mp3"));
    AddCopiedTrack(QStringLiteral("Two\nLines"), QStringLiteral("Band\r"),
                   QStringLiteral("Sub/Two Lines.mp3"));
    AddCopiedTrack(QStringLiteral("Not copied"), QStringLiteral("Band"), QStringLiteral("N.mp3"));
    Db->Tracks[2].DestPath.clear();
    AddCopiedTrack(QStringLiteral("Broken"), QStringLiteral("Band"), QStringLiteral("B.mp3")).DestPath =
        Db->DestDir + QStringLiteral("Bro\nken.mp3");
    const qint64 ia = Db->Tracks[0].Id, ib = Db->Tracks[1].Id, in = Db->Tracks[2].Id, ix = Db->Tracks[3].Id;
    AddPlaylist(QStringLiteral("日本語 / Mix?"), {ib, ia, in, ib, ix, 424242});
    AddPlaylist(QStringLiteral("Nothing here"), {in});
    Db->Playlists.Items(1).Smart = true; // a smart playlist counts with its current content

    const TTrackItem& a = Db->Tracks[0];
    const TTrackItem& b = Db->Tracks[1];
    const TPlaylistFilesResult result = WritePlaylistFiles(*Db);
    EXPECT_TRUE(result.Error.isEmpty()) << qPrintable(result.Error);
    const QString file = Db->DestDir + QStringLiteral("Playlists/日本語 _ Mix_.m3u8");
    ASSERT_EQ(result.Files, QStringList({file}));
    EXPECT_EQ(result.Written, 1);
    EXPECT_EQ(result.LeftOut, 1);
    const auto entries = ReadBack(file);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].first, QStringLiteral("#EXTINF:2,Band - Two Lines"));
    EXPECT_EQ(entries[0].second, b.DestPath);
    EXPECT_EQ(entries[1].first, QStringLiteral("#EXTINF:2,Björk - Grüße"));
    EXPECT_EQ(entries[1].second, a.DestPath);
    EXPECT_EQ(entries[2].second, b.DestPath);
    for (const auto& e : entries)
        EXPECT_TRUE(QFileInfo(e.second).isFile()) << qPrintable(e.second);
    // The raw file stores the path relative to the playlist folder, not the absolute path that
    // ReadBack resolves.
    EXPECT_TRUE(ReadAll(file).contains("\n../Sub/Two Lines.mp3\n"));
}

// Two playlists with the same name get List.m3u8 and List1.m3u8. A rerun finds both files already
// right: it counts them as kept and writes no bytes.
TEST_F(PlaylistFilesTest, ARerunWritesNothingAndAChangedPlaylistGetsTheNextNumber) {
    AddCopiedTrack(QStringLiteral("One"), QStringLiteral("A"), QStringLiteral("One.mp3"));
    AddCopiedTrack(QStringLiteral("Two"), QStringLiteral("A"), QStringLiteral("Two.mp3"));
    const qint64 one = Db->Tracks[0].Id, two = Db->Tracks[1].Id;
    AddPlaylist(QStringLiteral("List"), {one, two});
    AddPlaylist(QStringLiteral("List"), {two}); // same name, other content
    const TPlaylistFilesResult first = WritePlaylistFiles(*Db);
    const QString folder = Db->DestDir + QStringLiteral("Playlists/");
    EXPECT_EQ(first.Files,
              QStringList({folder + QStringLiteral("List.m3u8"), folder + QStringLiteral("List1.m3u8")}));
    EXPECT_EQ(first.Written, 2);

    const auto before = TreeSnapshot(folder);
    const TPlaylistFilesResult rerun = WritePlaylistFiles(*Db);
    EXPECT_EQ(rerun.Written, 0);
    EXPECT_EQ(rerun.Kept, 2);
    EXPECT_EQ(rerun.Files, first.Files);
    EXPECT_EQ(TreeSnapshot(folder), before);

    // The device's list changed: the old file stays, the new content takes a new name.
    Db->Playlists.Items(1).AddTrackId(one);
    // The changed content takes List2, the next free number, and reads back three entries.
    // List.m3u8 keeps its old bytes.
    const TPlaylistFilesResult changed = WritePlaylistFiles(*Db);
    EXPECT_EQ(changed.Files.value(0), folder + QStringLiteral("List2.m3u8"));
    EXPECT_EQ(TreeSnapshot(folder).value(QStringLiteral("List.m3u8")),
              before.value(QStringLiteral("List.m3u8")));
    EXPECT_EQ(ReadBack(folder + QStringLiteral("List2.m3u8")).size(), 3);
}
