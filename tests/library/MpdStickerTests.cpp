// Ratings and play counts as the daemon's song stickers: only what differs is sent, a
// rerun sends nothing, a 0 on the device takes nothing away, and the library's own
// copy of a track gets the track's marks while another file of the song keeps its own.
#include "LibrarySync.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"

#include <QDir>

namespace {

const TLibraryParts MpdOnly{true, false, false};

struct TMarks {
    const char* Title;
    quint8 Rating;
    quint32 PlayCount;
    const char* RatingSticker; // expected, "" for none
    const char* PlayCountSticker;
};

} // namespace

class MpdStickerTest : public TLibraryTest {
protected:
    QString SongOf(int track) const { return QStringLiteral("Copies/") + Db->Tracks[track].Title + ".mp3"; }
    void ExpectStickers(const QList<TMarks>& table, const char* when) {
        for (int i = 0; i < table.size(); ++i) {
            EXPECT_EQ(Sticker(SongOf(i), QStringLiteral("rating")), QLatin1String(table[i].RatingSticker))
                << when << ": " << table[i].Title;
            EXPECT_EQ(Sticker(SongOf(i), QStringLiteral("playCount")),
                      QLatin1String(table[i].PlayCountSticker))
                << when << ": " << table[i].Title;
        }
    }
    QString StickerFile() const { return Mpd->Folder + QStringLiteral("/mpd-stickers"); }
};

TEST_F(MpdStickerTest, ARerunSendsNothingAndAChangedMarkIsSent) {
    QString why;
    if (!StartMpd(why)) GTEST_SKIP() << qPrintable(why);
    QList<TMarks> table = {
        {"Rated", 80, 7, "8", "7"},
        {"Played", 0, 5, "", "5"},
        {"Faint", 3, 0, "", ""}, // below half a star: no rating
        {"Top", 100, 0, "10", ""},
        {"Beyond", 255, 4000000000u, "10", "4000000000"}, // out of range on the device
    };
    for (const TMarks& m : table)
        AddCopiedTrack(QLatin1String(m.Title), QStringLiteral("Band"), QLatin1String(m.Title) + ".mp3",
                       m.Rating, m.PlayCount);

    TLibrarySync first(*Db, MpdOnly);
    EXPECT_EQ(first.Run(), 5);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 5, 5, 0. Pl: 0")) << qPrintable(Db->Log);
    EXPECT_EQ(first.Result.Stickers, 6);
    ExpectStickers(table, "first");

    // The same library again: every song found, nothing sent, the daemon's sticker
    // database not written at all.
    const QByteArray stickerDb = ReadAll(StickerFile());
    ASSERT_FALSE(stickerDb.isEmpty());
    Db->Log.clear();
    TLibrarySync rerun(*Db, MpdOnly);
    EXPECT_EQ(rerun.Run(), 5);
    EXPECT_EQ(LogLines(Db->Log),
              QStringList({QStringLiteral("Sync begin..."), QStringLiteral("Sync done: 5, 0, 5. Pl: 0")}));
    EXPECT_EQ(rerun.Result.Stickers, 0);
    EXPECT_TRUE(ReadAll(StickerFile()) == stickerDb);

    // Changed on the device: a new rating is sent (its unchanged play count is not), a
    // rating gone to 0 leaves the library's as it is.
    Db->Tracks[0].Rating = 60;
    Db->Tracks[1].PlayCount = 6;
    Db->Tracks[3].Rating = 0;
    table[0].RatingSticker = "6";
    table[1].PlayCountSticker = "6";
    Db->Log.clear();
    TLibrarySync changed(*Db, MpdOnly);
    EXPECT_EQ(changed.Run(), 5);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 5, 0, 5. Pl: 0"));
    EXPECT_EQ(changed.Result.Stickers, 2);
    ExpectStickers(table, "changed");
}

TEST_F(MpdStickerTest, TheLibrarysOwnCopyGetsTheMarksAnotherFileKeepsItsOwn) {
    // Already in the library when the hand-over starts, as the daemon's own update of
    // its music folder leaves a fresh copy.
    AddCopiedTrack(QStringLiteral("Mine"), QStringLiteral("Band"), QStringLiteral("Mine.mp3"), 60, 3);
    WriteSong(Temp.path() + QStringLiteral("/music/Old/Theirs.mp3"), QStringLiteral("Theirs"),
              QStringLiteral("Band"));
    QString why;
    if (!StartMpd(why)) GTEST_SKIP() << qPrintable(why);
    AddCopiedTrack(QStringLiteral("Theirs"), QStringLiteral("Band"), QStringLiteral("Theirs.mp3"), 100, 9);

    TLibrarySync sync(*Db, MpdOnly);
    EXPECT_EQ(sync.Run(), 2);
    EXPECT_EQ(LogLines(Db->Log).last(), QStringLiteral("Sync done: 2, 0, 2. Pl: 0")) << qPrintable(Db->Log);
    EXPECT_EQ(sync.Result.Stickers, 2);
    EXPECT_EQ(Sticker(QStringLiteral("Copies/Mine.mp3"), QStringLiteral("rating")), QStringLiteral("6"));
    EXPECT_EQ(Sticker(QStringLiteral("Copies/Mine.mp3"), QStringLiteral("playCount")), QStringLiteral("3"));
    EXPECT_EQ(Sticker(QStringLiteral("Old/Theirs.mp3"), QStringLiteral("rating")), QString());
    EXPECT_EQ(Sticker(QStringLiteral("Old/Theirs.mp3"), QStringLiteral("playCount")), QString());
}
