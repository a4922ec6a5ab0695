// Copying ticked tracks: numbering, same-size skips, failures and the error limit.
#include "TransferTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <thread>

class TransferCopyTest : public TTransferTest {};

// Tracks with the same title get Song.mp3, Song1.mp3 and Song2.mp3 in the order they were added,
// with the number put before the extension. A device file with no extension gives a target with
// none. The three Song tracks differ in size (5, 7 and 8 bytes), so none of them is taken for a
// copy of another.
TEST_F(TransferCopyTest, SameTitlesAreNumberedAndASecondRunCopiesNothing) {
    AddTrack(QStringLiteral("Song"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("AAAA.mp3"),
             "first");
    AddTrack(QStringLiteral("Song"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("BBBB.mp3"),
             "second!");
    AddTrack(QStringLiteral("Song"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("CCCC.mp3"),
             "third!!!");
    AddTrack(QStringLiteral("Other"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("DDDD"),
             "no extension");
    ASSERT_EQ(Db->CopySelected(), 4);
    // An empty Log means the clean run wrote no error line at all.
    EXPECT_TRUE(Db->Log.isEmpty()) << qPrintable(Db->Log);
    EXPECT_EQ(Db->Tracks[0].DestPath, Dest + QStringLiteral("Song.mp3"));
    EXPECT_EQ(Db->Tracks[1].DestPath, Dest + QStringLiteral("Song1.mp3"));
    EXPECT_EQ(Db->Tracks[2].DestPath, Dest + QStringLiteral("Song2.mp3"));
    EXPECT_EQ(Db->Tracks[3].DestPath, Dest + QStringLiteral("Other"));
    EXPECT_EQ(ReadAll(Dest + QStringLiteral("Song1.mp3")), "second!");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Db->Tracks[i].CopyState, 1);

    // Clearing track 0's DestPath shows that the second run finds Song.mp3 again through the
    // same-bytes rule and does not keep the path from the first run.
    const auto before = TreeSnapshot(Dest);
    Db->Tracks[0].DestPath.clear();
    // The count is still 4 although nothing is written, because a target that already holds the
    // same bytes counts as copied.
    ASSERT_EQ(Db->CopySelected(), 4);
    EXPECT_EQ(TreeSnapshot(Dest), before);
    EXPECT_EQ(Db->Tracks[0].DestPath, Dest + QStringLiteral("Song.mp3"));
    // The 8-byte track passes over Song.mp3 (5 bytes) and Song1.mp3 (7 bytes), both of another
    // size, and matches its own Song2.mp3.
    EXPECT_EQ(Db->Tracks[2].DestPath, Dest + QStringLiteral("Song2.mp3"));
}

// Files already in the target are never overwritten: the same bytes count as copied,
// another size or other bytes of the same size get the next free number.
TEST_F(TransferCopyTest, ExistingFilesAreKept) {
    // Each case fills Song.mp3, and optionally Song1.mp3, before the single five-byte track
    // "music" is copied.
    struct TCase {
        const char* Label;
        QByteArray Existing;  // in Song.mp3
        QByteArray Existing1; // in Song1.mp3, empty for none
        QString ExpectedPath;
        // Whether a new file must appear in the target; this is checked through the file count
        // further down.
        bool Written;
    } const cases[] = {
        {"same bytes", "music", {}, QStringLiteral("Song.mp3"), false},
        {"same size, other bytes", "XXXXX", {}, QStringLiteral("Song1.mp3"), true},
        {"other size", "XX", {}, QStringLiteral("Song1.mp3"), true},
        {"numbered one has the bytes", "XX", "music", QStringLiteral("Song1.mp3"), false},
        {"numbered one has the size only", "XX", "YYYYY", QStringLiteral("Song2.mp3"), true},
        {"both taken", "XX", "YY", QStringLiteral("Song2.mp3"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        // Each case starts from an empty target, so files left by an earlier case cannot shift the
        // numbering.
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        WriteAll(Dest + QStringLiteral("Song.mp3"), c.Existing);
        if (!c.Existing1.isEmpty()) WriteAll(Dest + QStringLiteral("Song1.mp3"), c.Existing1);
        // The track list and its ticked count are both reset before the one track of this case is
        // added.
        Db->Tracks.Clear();
        Db->Tracks.CheckedCount = 0;
        AddTrack(QStringLiteral("Song"), {}, {}, QStringLiteral("S.mp3"), "music");
        ASSERT_EQ(Db->CopySelected(), 1);
        EXPECT_EQ(Db->Tracks[0].DestPath, Dest + c.ExpectedPath);
        EXPECT_EQ(ReadAll(Dest + QStringLiteral("Song.mp3")), c.Existing);
        if (!c.Existing1.isEmpty()) {
            EXPECT_EQ(ReadAll(Dest + QStringLiteral("Song1.mp3")), c.Existing1);
        }
        // For example, "numbered one has the size only" starts with Song.mp3 and Song1.mp3, which
        // is 2 files, and writes Song2.mp3, giving 3.
        const int before = c.Existing1.isEmpty() ? 1 : 2;
        EXPECT_EQ(QDir(Dest).entryList(QDir::Files | QDir::Hidden).size(), before + (c.Written ? 1 : 0));
        EXPECT_EQ(ReadAll(Dest + c.ExpectedPath), "music");
    }
}

// For a large file the first and the last 64 KiB decide: what an interrupted or other
// copy differs in. The middle is not read.
TEST_F(TransferCopyTest, LargeFilesOfTheSameSizeAreComparedByTheirEnds) {
    // At 300 KiB the file is larger than the two 64 KiB ends together, so there is a middle region
    // that the comparison leaves out.
    QByteArray music(300 * 1024, '\0');
    for (int i = 0; i < music.size(); ++i)
        music[i] = char((i * 131 + i / 977) & 0xff);
    // Inverts one byte of a copy, so the size stays the same and only the content at that offset
    // differs.
    auto changedAt = [&](qsizetype at) {
        QByteArray b = music;
        b[at] = char(~b[at]);
        return b;
    };
    QByteArray zeroTail = music;
    zeroTail.fill('\0', music.size() - 4096);
    const struct {
        const char* Label;
        QByteArray Existing;
        bool Same;
    } cases[] = {
        {"identical", music, true},
        {"first byte differs", changedAt(0), false},
        {"last byte differs", changedAt(music.size() - 1), false},
        {"byte 64 KiB before the end differs", changedAt(music.size() - 64 * 1024), false},
        {"interrupted copy, zeros at the end", zeroTail, false},
        {"only the middle differs", changedAt(150 * 1024), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        WriteAll(Dest + QStringLiteral("Big.m4a"), c.Existing);
        Db->Tracks.Clear();
        Db->Tracks.CheckedCount = 0;
        AddTrack(QStringLiteral("Big"), {}, {}, QStringLiteral("BIG.m4a"), music);
        ASSERT_EQ(Db->CopySelected(), 1);
        EXPECT_EQ(Db->Tracks[0].DestPath,
                  Dest + (c.Same ? QStringLiteral("Big.m4a") : QStringLiteral("Big1.m4a")));
        EXPECT_EQ(ReadAll(Dest + QStringLiteral("Big.m4a")), c.Existing);
        // When the existing file is taken as the copy, DestPath points at its bytes; in the
        // middle-byte case these differ from music.
        EXPECT_EQ(ReadAll(Db->Tracks[0].DestPath), c.Same ? c.Existing : music);
    }
}

// A folder named Song.mp3 and a dangling link named Song1.mp3 both hold their names, so the track
// moves on to Song2.mp3. The link is not followed when writing, since its target stays absent.
TEST_F(TransferCopyTest, AFolderOrLinkUnderTheNameIsNotTakenForTheTrack) {
    QDir().mkpath(Dest + QStringLiteral("Song.mp3"));
    QFile::link(Temp.path() + QStringLiteral("/nowhere"), Dest + QStringLiteral("Song1.mp3"));
    AddTrack(QStringLiteral("Song"), {}, {}, QStringLiteral("S.mp3"), "");
    ASSERT_EQ(Db->CopySelected(), 1);
    EXPECT_EQ(Db->Tracks[0].DestPath, Dest + QStringLiteral("Song2.mp3"));
    EXPECT_FALSE(QFileInfo::exists(Temp.path() + QStringLiteral("/nowhere")));
}

// A copy that fails is logged with its code and leaves nothing under the track's name.
TEST_F(TransferCopyTest, FailedCopiesAreLoggedAndLeaveNoFile) {
    // The log expects Error 2 with the colon-separated device path, so this track has no file on
    // the device.
    AddTrack(QStringLiteral("Vanished"), {}, {}, QStringLiteral("GONE.mp3"), "abc", false);
    AddTrack(QStringLiteral("Folder"), {}, {}, QStringLiteral("DIR.mp3"), "", false);
    // A folder at the device path makes reading fail with Error 21.
    QDir().mkpath(DevicePath(QStringLiteral("DIR.mp3")));
    AddTrack(QStringLiteral("Unreadable"), {}, {}, QStringLiteral("EIO.mp3"), "", false);
    // The log expects Error 5 when reading this link.
    QFile::link(QStringLiteral("/proc/self/mem"), DevicePath(QStringLiteral("EIO.mp3")));
    Db->Tracks[2].Size = 4096;
    AddTrack(QStringLiteral("Fine"), {}, {}, QStringLiteral("OK.mp3"), "ok");
    // Three errors are far below the stop, so Fine is still copied.
    EXPECT_EQ(Db->CopySelected(), 1);
    EXPECT_EQ(Db->Log,
              QStringLiteral("\r\nVanished: Error 2, not on the device: :iPod_Control:Music:F00:GONE.mp3"
                             "\r\nFolder: Error 21\r\nUnreadable: Error 5"));
    // A failed track keeps CopyState 0 and gets no DestPath; other tests use 1 for copied and -1
    // for not reached.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Db->Tracks[i].CopyState, 0);
        EXPECT_TRUE(Db->Tracks[i].DestPath.isEmpty());
    }
    // Only the target folder and the one good copy exist outside the device tree, so no failed
    // track left a partial file anywhere.
    EXPECT_EQ(FilesOutsideDevice(), QStringList({QStringLiteral("out"), QStringLiteral("out/Fine.mp3")}));
}

// With 35 errors the After track is still copied. The 36th error appends the abort line, and After
// is never tried, so it keeps CopyState -1.
TEST_F(TransferCopyTest, TheThirtySixthErrorEndsTheTransfer) {
    for (int errors : {35, 36}) {
        SCOPED_TRACE(errors);
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        // A fresh database for each round keeps the tracks and the Log of the earlier round out of
        // this one.
        Db = std::make_unique<TIpodMusicDb>(Device.get());
        Db->DestDir = Dest;
        QString expected;
        for (int i = 0; i < errors; ++i) {
            // A folder where the track's file should be: reading it fails (EISDIR).
            AddTrack(QStringLiteral("Broken %1").arg(i), {}, {}, QStringLiteral("M%1.mp3").arg(i), "x",
                     false);
            QDir().mkpath(DevicePath(QStringLiteral("M%1.mp3").arg(i)));
            expected += QStringLiteral("\r\nBroken %1: Error 21").arg(i);
        }
        AddTrack(QStringLiteral("After"), {}, {}, QStringLiteral("AFTER.mp3"), "after");
        if (errors > 35) expected += QStringLiteral("\r\nToo many errors, transfer abort.");
        const int copied = Db->CopySelected();
        EXPECT_EQ(Db->Log, expected);
        // After is added right after exactly errors broken tracks, so its index equals errors.
        const TTrackItem& after = Db->Tracks[errors];
        if (errors > 35) {
            EXPECT_EQ(copied, 0);
            EXPECT_EQ(after.CopyState, -1);
            EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("After.mp3")));
        } else {
            EXPECT_EQ(copied, 1);
            EXPECT_EQ(after.CopyState, 1);
        }
    }
}

// Files the database lists but the device does not hold are logged one by one and
// passed over; they never stop the transfer, whatever their number.
TEST_F(TransferCopyTest, MissingFilesArePassedOverWithoutStoppingTheTransfer) {
    // Missing device files do not count toward the stop: 45 of them together with 35 other errors
    // still copy all three Here tracks, while 36 other errors stop the transfer.
    const struct {
        const char* Label;
        int Missing;
        int Broken; // other errors, which still count toward the stop
        int Copied;
        bool Stopped;
    } cases[] = {
        {"45 missing files", 45, 0, 3, false},
        {"45 missing and 35 other errors", 45, 35, 3, false},
        {"45 missing and 36 other errors", 45, 36, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        Db = std::make_unique<TIpodMusicDb>(Device.get());
        Db->DestDir = Dest;
        for (int i = 0; i < c.Missing; ++i)
            AddTrack(QStringLiteral("Gone %1").arg(i), {}, {}, QStringLiteral("G%1.mp3").arg(i), "x", false);
        for (int i = 0; i < c.Broken; ++i) {
            AddTrack(QStringLiteral("Broken %1").arg(i), {}, {}, QStringLiteral("B%1.mp3").arg(i), "x",
                     false);
            QDir().mkpath(DevicePath(QStringLiteral("B%1.mp3").arg(i)));
        }
        for (int i = 0; i < 3; ++i)
            AddTrack(QStringLiteral("Here %1").arg(i), {}, {}, QStringLiteral("H%1.mp3").arg(i), "here");
        EXPECT_EQ(Db->CopySelected(), c.Copied);
        // Each missing file gets a line of its own, counted here by its marker text.
        EXPECT_EQ(Db->Log.count(QStringLiteral(": Error 2, not on the device: ")), c.Missing);
        EXPECT_TRUE(Db->Log.contains(QStringLiteral("\r\nGone 44: Error 2, not on the device: "
                                                    ":iPod_Control:Music:F00:G44.mp3")));
        EXPECT_EQ(Db->Log.contains(QStringLiteral("Too many errors, transfer abort.")), c.Stopped);
        // Track 0 is always the first missing one in every case.
        EXPECT_EQ(Db->Tracks[0].CopyState, 0);
        EXPECT_TRUE(Db->Tracks[0].DestPath.isEmpty());
    }
    // A device that went away is not a device whose files are missing: the stop stays.
    QDir(Dest).removeRecursively();
    QDir().mkpath(Dest);
    Db = std::make_unique<TIpodMusicDb>(Device.get());
    Db->DestDir = Dest;
    for (int i = 0; i < 40; ++i)
        AddTrack(QStringLiteral("Gone %1").arg(i), {}, {}, QStringLiteral("G%1.mp3").arg(i), "x", false);
    Device->Root = Temp.path() + QStringLiteral("/unplugged");
    EXPECT_EQ(Db->CopySelected(), 0);
    EXPECT_TRUE(Db->Log.endsWith(QStringLiteral("Gone 35: Error 2\r\nToo many errors, transfer abort.")));
}

// The unticked track is left out of the N/M total: two ticked tracks report 1/2 and 2/2, each
// followed by two blanks and the title. The unticked track keeps CopyState -1 and its old
// DestPath.
TEST_F(TransferCopyTest, ProgressCountsTickedTracksOnly) {
    AddTrack(QStringLiteral("One"), {}, {}, QStringLiteral("1.mp3"), "1");
    AddTrack(QStringLiteral("Skipped"), {}, {}, QStringLiteral("2.mp3"), "22");
    AddTrack(QStringLiteral("Three"), {}, {}, QStringLiteral("3.mp3"), "333");
    Db->Tracks.UncheckItem(1);
    Db->Tracks[1].DestPath = QStringLiteral("kept");
    QStringList progress;
    Db->OnProgress = [&](const QString& text) { progress.append(text); };
    EXPECT_EQ(Db->CopySelected(), 2);
    EXPECT_EQ(progress, QStringList({QStringLiteral("1/2  One"), QStringLiteral("2/2  Three")}));
    EXPECT_EQ(Db->Tracks[1].CopyState, -1);
    EXPECT_EQ(Db->Tracks[1].DestPath, QStringLiteral("kept"));
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("Skipped.mp3")));
}

// A stop noticed when a track is reported starts no copy of it.
TEST_F(TransferCopyTest, CancelledStartsNoFurtherTrack) {
    // Sizes 1 to 4 keep every track distinct from the others.
    for (int i = 0; i < 4; ++i)
        AddTrack(QStringLiteral("T%1").arg(i), {}, {}, QStringLiteral("%1.mp3").arg(i),
                 QByteArray(i + 1, 'x'));
    Db->OnProgress = [&](const QString& text) {
        // Setting Cancelled on the report of the second track means T1 never starts, so only T0 is
        // copied.
        if (text.startsWith(QLatin1String("2/"))) Db->Cancelled = true;
    };
    EXPECT_EQ(Db->CopySelected(), 1);
    EXPECT_TRUE(Db->Cancelled);
    EXPECT_EQ(Db->Tracks[0].CopyState, 1);
    EXPECT_EQ(Db->Tracks[1].CopyState, -1);
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("T1.mp3")));
    // The next transfer starts afresh.
    Db->OnProgress = nullptr;
    // Cancelled was left true above, yet all 4 count. T0 counts because its existing copy holds
    // the same bytes.
    EXPECT_EQ(Db->CopySelected(), 4);
}

// A copy that fails with the invalid-parameter code is tried once more after the pause.
TEST_F(TransferCopyTest, InvalidParameterIsRetriedOnceAfterThePause) {
    // Both device files link to a file whose reading fails with EINVAL (22). Retry is fixed during
    // its pause; Twice fails both tries and is logged once.
    AddTrack(QStringLiteral("Retry"), {}, {}, QStringLiteral("R.mp3"), "", false);
    AddTrack(QStringLiteral("Twice"), {}, {}, QStringLiteral("T.mp3"), "", false);
    const QString retry = DevicePath(QStringLiteral("R.mp3"));
    // Reading this file fails with EINVAL.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/clear_refs"), retry));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/clear_refs"), DevicePath(QStringLiteral("T.mp3"))));
    // Five bytes is the length of the "fixed" content that replaces the link.
    Db->Tracks[0].Size = 5;
    // The 2500 ms pause is longer than the fixer's 600 ms delay, so the retry reads the fixed
    // file.
    Db->RetryPauseMs = 2500;
    // Declared outside the callback so the thread outlives it and can be joined after CopySelected
    // returns.
    std::thread fixer;
    Db->OnProgress = [&](const QString& text) {
        if (!text.endsWith(QLatin1String("Retry"))) return;
        // During the pause the device file becomes readable.
        fixer = std::thread([retry] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            QFile::remove(retry);
            WriteAll(retry, "fixed");
        });
    };
    const int copied = Db->CopySelected();
    // Joined before the checks so the fixer has finished writing.
    fixer.join();
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(ReadAll(Dest + QStringLiteral("Retry.mp3")), "fixed");
    EXPECT_EQ(Db->Log, QStringLiteral("\r\nTwice: Error 22"));
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("Twice.mp3")));
}
