// quenlor-cli copy and copy-photos as runs: --dry-run writes nothing, progress on a
// terminal stays within its width, the end names each failed item and why, copies keep
// the device files' modification times.
#include "DemoPhotos.h"
#include "FixtureDevice.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built command-line tool through RunProgram, one separate process per call.
TProgramRun RunCli(const QStringList& args) {
    return RunProgram(QStringLiteral(QUENLOR_CLI), args);
}

// Every entry below folder (folders too) with its kind, size and modification time, and
// the folder's own time: anything written shows.
QStringList Snapshot(const QString& folder) {
    // The first entry is the folder's own modification time in milliseconds, which changes when a
    // direct child is created or removed.
    QStringList entries{QString::number(QFileInfo(folder).lastModified().toMSecsSinceEpoch())};
    // Hidden and System entries are included and dot entries excluded, so every real entry at any
    // depth is recorded once.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(info.filePath())
                           .arg(info.isDir())
                           .arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch()));
    }
    // Sorted so the comparison does not depend on the order in which the iterator visits entries.
    entries.sort();
    return entries;
}

// count tracks on a disk-mode device; titles from title(i), files of 1000 + i bytes.
QString MakeDevice(const QString& root, int count, const std::function<QString(int)>& title) {
    TFixtureDevice device(root);
    TITunesDbContent content;
    TFixturePlaylist master;
    master.Name = QStringLiteral("Fixture iPod");
    // Ids run from 1 to count, and each is added to the single master playlist. Track i lives at
    // :iPod_Control:Music:F00:T<i>.mp3.
    for (int i = 1; i <= count; ++i) {
        TFixtureTrack t;
        t.Id = quint32(i);
        t.Title = title(i);
        t.Artist = QStringLiteral("Band");
        t.Album = QStringLiteral("Record");
        t.Location = QStringLiteral(":iPod_Control:Music:F00:T%1.mp3").arg(i);
        // 1000 + i bytes, e.g. track 3 has 1003 bytes; byte totals in later checks follow from
        // this.
        t.Size = quint32(1000 + i);
        content.Tracks.append(t);
        master.TrackIds.append(quint32(i));
    }
    content.Playlists = {master};
    device.WriteITunesDb(content);
    // The media files are written after the database, one for each fixture track.
    device.WriteMediaFor(content.Tracks);
    return device.Root;
}

} // namespace

// A dry run in either naming scheme prints each planned source and target and writes nothing, not
// even the target's folders. The real copy that follows must produce the same names.
TEST(CliRun, DryRunWritesNothingAndNamesWhatACopyWouldWrite) {
    QTemporaryDir temp;
    // Two tracks of one title: the second is numbered as a real copy would number it.
    const QString dev = MakeDevice(temp.path() + QStringLiteral("/ipod"), 3, [](int i) {
        return i == 3 ? QStringLiteral("Song 1") : QStringLiteral("Song %1").arg(i);
    });
    // The parent exists but the target below it does not, so a snapshot of the parent also catches
    // the creation of new/music.
    const QString parent = temp.path() + QStringLiteral("/parent");
    QDir().mkpath(parent);
    const QString target = parent + QStringLiteral("/new/music");
    // Naming "1" puts files straight into the target; naming "0" puts them under artist and album,
    // as the expected folder below shows.
    for (const char* naming : {"1", "0"}) {
        const QStringList before = Snapshot(parent);
        const TProgramRun text =
            RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), target,
                    QStringLiteral("--naming"), QString::fromLatin1(naming), QStringLiteral("--dry-run")});
        ASSERT_EQ(text.ExitCode, 0) << text.Err.toStdString();
        const QString folder = naming[0] == '0' ? target + QStringLiteral("/Band/Record") : target;
        EXPECT_EQ(text.Out, (QStringLiteral(":iPod_Control:Music:F00:T1.mp3 -> %1/Song 1.mp3\n"
                                            ":iPod_Control:Music:F00:T2.mp3 -> %1/Song 2.mp3\n"
                                            ":iPod_Control:Music:F00:T3.mp3 -> %1/Song 11.mp3\n")
                                 .arg(folder)
                                 .toUtf8()));
        EXPECT_TRUE(text.Err.contains("nothing was written")) << text.Err.toStdString();
        // The same dry run requested with -n, the form checked through the JSON dryRun flag.
        const TProgramRun json =
            RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), target,
                    QStringLiteral("--naming"), QString::fromLatin1(naming), QStringLiteral("-n"),
                    QStringLiteral("--json")});
        ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(json.Out).object();
        EXPECT_TRUE(o.value(QStringLiteral("dryRun")).toBool());
        // The planned count is 3 although nothing is written.
        EXPECT_EQ(o.value(QStringLiteral("copied")).toInt(), 3);
        EXPECT_EQ(o.value(QStringLiteral("tracks"))
                      .toArray()[2]
                      .toObject()
                      .value(QStringLiteral("destPath"))
                      .toString(),
                  folder + QStringLiteral("/Song 11.mp3"));
        EXPECT_EQ(Snapshot(parent), before) << naming;
    }
    // The real copy writes exactly the names the trial run gave.
    const TProgramRun real = RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev,
                                     QStringLiteral("--to"), target, QStringLiteral("--verbose")});
    ASSERT_EQ(real.ExitCode, 0) << real.Err.toStdString();
    // Sorted by name, "Song 11" comes before "Song 2" because the comparison goes character by
    // character.
    EXPECT_EQ(QDir(target).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("Song 1.mp3"), QStringLiteral("Song 11.mp3"),
                           QStringLiteral("Song 2.mp3")}));

    // Photos: the demo device's 8 photos and 4 camera-roll files, album names in any case.
    const QString photoRoot = temp.path() + QStringLiteral("/photos");
    // The iTunes folder is created before the demo photos are written into the same device root.
    QDir().mkpath(photoRoot + QStringLiteral("/iPod_Control/iTunes"));
    WriteDemoPhotos(photoRoot);
    // A new snapshot of the parent, which holds the pics target and the music the real copy wrote.
    const QStringList before = Snapshot(parent);
    const TProgramRun photos =
        RunCli({QStringLiteral("copy-photos"), QStringLiteral("--device"), photoRoot, QStringLiteral("--to"),
                parent + QStringLiteral("/pics"), QStringLiteral("--camera"), QStringLiteral("--dry-run")});
    ASSERT_EQ(photos.ExitCode, 0) << photos.Err.toStdString();
    // 12 lines: the 8 photos plus the 4 camera-roll files chosen by --camera.
    EXPECT_EQ(photos.Out.count('\n'), 12) << photos.Out.toStdString();
    EXPECT_TRUE(photos.Out.contains(" -> " + parent.toUtf8() + "/pics/101.jpg\n"))
        << photos.Out.toStdString();
    EXPECT_TRUE(
        photos.Out.contains("/DCIM/100APPLE/IMG_0003.HEIC -> " + parent.toUtf8() + "/pics/IMG_0003.HEIC\n"))
        << photos.Out.toStdString();
    const TProgramRun album =
        RunCli({QStringLiteral("copy-photos"), QStringLiteral("--device"), photoRoot, QStringLiteral("--to"),
                parent + QStringLiteral("/pics"), QStringLiteral("--album=HOLIDAYS"),
                QStringLiteral("--dry-run"), QStringLiteral("--json")});
    ASSERT_EQ(album.ExitCode, 0) << album.Err.toStdString();
    const QJsonObject a = QJsonDocument::fromJson(album.Out).object();
    EXPECT_TRUE(a.value(QStringLiteral("dryRun")).toBool());
    // The upper-case album name still matches, and that album plans 3 photos.
    EXPECT_EQ(a.value(QStringLiteral("planned")).toArray().size(), 3);
    EXPECT_EQ(Snapshot(parent), before);
}

// Track 2's file is removed, so one of three copies fails. The summary on standard error names the
// failure and its reason, the copies keep their source modification times, and a second run counts
// them as already there.
TEST(CliRun, TheEndNamesEachFailedItemAndCopiesKeepTheirTimes) {
    QTemporaryDir temp;
    const QString dev = MakeDevice(temp.path() + QStringLiteral("/ipod"), 3,
                                   [](int i) { return QStringLiteral("Song %1").arg(i); });
    // Device files from another year, to the nanosecond.
    for (int i = 1; i <= 3; ++i) {
        // Access time 978307200 s. Modification time 978307200 plus i hours, with 123456789 ns, so
        // each file differs and the nanoseconds can be checked.
        const struct timespec times[2] = {{978307200, 0}, {978307200 + i * 3600, 123456789}};
        ASSERT_EQ(
            ::utimensat(
                AT_FDCWD,
                QFile::encodeName(dev + QStringLiteral("/iPod_Control/Music/F00/T%1.mp3").arg(i)).constData(),
                times, 0),
            0);
    }
    QFile::remove(dev + QStringLiteral("/iPod_Control/Music/F00/T2.mp3"));
    const QString out = temp.path() + QStringLiteral("/out");
    const TProgramRun first =
        RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), out});
    // Exit code 1 once any item has failed.
    EXPECT_EQ(first.ExitCode, 1);
    // Copied bytes are 1001 + 1003 = 2004, and 2004 / 1024 = 1.957, printed as 1.96 KB.
    EXPECT_TRUE(first.Err.contains("Copied 2, already there 0, failed 1, cancelled 0; 1.96 KB in "))
        << first.Err.toStdString();
    EXPECT_TRUE(first.Err.contains(
        "  failed: Song 2 (:iPod_Control:Music:F00:T2.mp3): the file is not on the device\n"))
        << first.Err.toStdString();
    // The transfer log on standard output stays as it is.
    EXPECT_TRUE(first.Out.contains("Song 2: Error 2, not on the device: :iPod_Control:Music:F00:T2.mp3\n"));
    for (int i : {1, 3}) {
        struct stat st {};
        // Each copied file must carry its source's modification time to the nanosecond.
        ASSERT_EQ(::stat(QFile::encodeName(out + QStringLiteral("/Song %1.mp3").arg(i)).constData(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 978307200 + i * 3600) << i;
        EXPECT_EQ(st.st_mtim.tv_nsec, 123456789) << i;
    }
    const TProgramRun again =
        RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), out});
    // Track 2 is still missing, so the second run fails again. The two copied files are already
    // there and no bytes move.
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_TRUE(again.Err.contains("Copied 0, already there 2, failed 1, cancelled 0; 0.00 KB in "))
        << again.Err.toStdString();
}

namespace {

// Runs the tool on a pseudo-terminal of the given width; returns all it wrote there.
QByteArray RunOnTerminal(const QStringList& args, unsigned short columns, int& exitCode) {
    // Only the column count matters here; 24 rows just makes the window size complete.
    struct winsize size {};
    size.ws_col = columns;
    size.ws_row = 24;
    // The UTF-8 arrays in argv8 own the bytes that argv points into, so argv8 must not change
    // while argv is in use.
    QList<QByteArray> argv8{QByteArrayLiteral(QUENLOR_CLI)};
    for (const QString& a : args)
        argv8.append(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argv8)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    // forkpty makes the child's standard streams a new terminal of the given size, whose other end
    // is read here through master.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    // In the child, an inherited device-root list and column count are removed, so only the
    // terminal's own width applies. If execv fails, _exit(127) ends the child.
    if (pid == 0) {
        ::unsetenv("QUENLOR_DEVICE_ROOTS");
        ::unsetenv("COLUMNS");
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    QByteArray all;
    char buffer[4096];
    // Reads until the terminal reports an end or an error; a read cut short by a signal is
    // retried.
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            all.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EIO once the child has closed the terminal
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // A child ended by a signal reports -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return all;
}

// Terminal columns of UTF-8 text made of ASCII and CJK ideographs (two columns each).
int Columns(const QString& text) {
    // Counts each UTF-16 unit from U+1100 up as two columns and anything else as one. For example,
    // "ab" plus two U+97F3 gives 2 + 4 = 6; this holds only for text of ASCII and such ideographs.
    int columns = 0;
    for (const QChar c : text)
        columns += c.unicode() >= 0x1100 ? 2 : 1;
    return columns;
}

} // namespace

// The copy is run on terminals 40 and 120 columns wide. Each progress drawing must stay narrower
// than the terminal and show the item count out of 40, and the last drawing must show everything
// done.
TEST(CliRun, ProgressOnATerminalIsOneLineNeverWiderThanIt) {
    QTemporaryDir temp;
    // 40 titles with 20 two-column ideographs each, too long to fit whole even at 120 columns, so
    // cutting is exercised.
    const QString dev = MakeDevice(temp.path() + QStringLiteral("/ipod"), 40, [](int i) {
        return QStringLiteral("A very long title of track number %1 with more words ").arg(i) +
               QString(20, QChar(0x97F3));
    });
    for (const unsigned short columns : {40, 120}) {
        int exitCode = -1;
        const QByteArray all =
            RunOnTerminal({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"),
                           temp.path() + QStringLiteral("/out%1").arg(columns)},
                          columns, exitCode);
        EXPECT_EQ(exitCode, 0) << all.toStdString();
        // Every redraw begins with CR and clears the line; what follows until the next CR or
        // line end is what the terminal shows.
        const QList<QByteArray> draws = all.split('\r');
        int progressLines = 0;
        QString last;
        for (const QByteArray& draw : draws) {
            // Only segments that begin with the erase-line sequence count as drawings; text before
            // the first CR and other output is skipped.
            if (!draw.startsWith("\033[K")) continue;
            ++progressLines;
            // The 3 bytes of ESC [ K are dropped, and the text is cut at the first newline.
            const QString shown = QString::fromUtf8(draw.mid(3).split('\n').first());
            last = shown;
            // Strictly less than the width, so a drawing never fills the last column.
            EXPECT_LT(Columns(shown), int(columns)) << columns << ": " << shown.toStdString();
            EXPECT_TRUE(shown.contains(QLatin1String("/40 "))) << shown.toStdString();
        }
        // At least two drawings, so the line was redrawn and not printed once.
        EXPECT_GE(progressLines, 2) << all.toStdString();
        // The last drawing shows everything done: 40 of 40 items, all the bytes.
        EXPECT_TRUE(last.startsWith(QLatin1String("40/40 39.9K/39.9K"))) << last.toStdString();
        // Only at 120 columns is there room left for part of the title after the numbers.
        if (columns == 120) {
            EXPECT_TRUE(last.contains(QLatin1String("A very long title"))) << last.toStdString();
        }
        // The 40 tracks come to 40 × 1000 + 820 = 40820 bytes, about 39.9K, as the last drawing
        // shows.
        EXPECT_TRUE(all.contains("Copied 40, already there 0, failed 0, cancelled 0")) << all.toStdString();
    }
}
