/*
 * Runs the list command, and for some cases photos, copy and copy-photos, as a separate process
 * against fixture devices built from declared contents. The checks cover the fields and totals in
 * --json output, escaping and fixed columns in the text output, and the fact that listing leaves
 * the device unchanged. They also cover exit code 3 for a missing or empty device folder and a
 * damaged database, and exit code 2 for usage mistakes.
 */
#include "FixtureDevice.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Same runner as the other CLI tests: the built tool from QUENLOR_CLI, without
// QUENLOR_DEVICE_ROOTS.
TProgramRun RunCli(const QStringList& args) { return RunProgram(QStringLiteral(QUENLOR_CLI), args); }

// Track fields follow the order id, title, artist, album, genre, location, size, duration in ms,
// play count and rating, as the JSON checks show. The second track's id 4000000000 is above the
// 32-bit signed maximum, its artist holds a tab, a 0x01 byte, a backslash and a character beyond
// the BMP, and its .pdf location is reported as media kind 2 and listed under Books.
TITunesDbContent Content() {
    TITunesDbContent c;
    c.Tracks = {{7, QStringLiteral("Song \"One\""), QStringLiteral("Ann"), QStringLiteral("Alb"), QStringLiteral("Pop"),
                 QStringLiteral(":iPod_Control:Music:F00:A.mp3"), 4200, 61000, 9, 60},
                {4000000000u, QString::fromUtf8("B\xC3\xA9la"), QString::fromUtf8("Tab\there \x01 back\\slash \xF0\x9F\x98\x80"), QString(), QString(),
                 QStringLiteral(":iPod_Control:Music:F01:B.pdf"), 1000, 0, 0, 0}};
    c.Playlists = {{QStringLiteral("Test iPod"), true, false, {7, 4000000000u}, 0},
                   {QStringLiteral("Mix"), true, true, {4000000000u}, 0}};
    return c;
}

// With true as the second argument, list reports the source as iTunesCDB. The device's name comes
// from the first playlist, "Test iPod".
TEST(CliList, JsonDescribesTheDeviceAndLeavesItUnchanged) {
    QTemporaryDir dir;
    TFixtureDevice device(dir.filePath(QStringLiteral("ipod")));
    device.WriteITunesDb(Content(), true);
    device.WriteMediaFor(Content().Tracks);
    // The tree is hashed before listing and compared at the end, so list must not write to the
    // device.
    const auto before = TreeSnapshot(device.Root);
    const TProgramRun r = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root, QStringLiteral("--json")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(r.Out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.Out.toStdString();
    EXPECT_EQ(o[QStringLiteral("device")][QStringLiteral("root")].toString(), device.Root);
    EXPECT_EQ(o[QStringLiteral("device")][QStringLiteral("mobile")].toBool(true), false);
    EXPECT_EQ(o[QStringLiteral("device")][QStringLiteral("name")].toString(), QStringLiteral("Test iPod"));
    EXPECT_EQ(o[QStringLiteral("source")].toString(), QStringLiteral("iTunesCDB"));
    const QJsonArray tracks = o[QStringLiteral("tracks")].toArray();
    ASSERT_EQ(tracks.size(), 2);
    const QJsonObject t0 = tracks[0].toObject();
    EXPECT_EQ(t0[QStringLiteral("index")].toInt(), 0);
    EXPECT_EQ(t0[QStringLiteral("id")].toInteger(), 7);
    EXPECT_EQ(t0[QStringLiteral("title")].toString(), QStringLiteral("Song \"One\""));
    EXPECT_EQ(t0[QStringLiteral("rating")].toInt(), 60);
    EXPECT_EQ(t0[QStringLiteral("playCount")].toInt(), 9);
    EXPECT_EQ(t0[QStringLiteral("size")].toInt(), 4200);
    EXPECT_EQ(t0[QStringLiteral("durationMs")].toInt(), 61000);
    // 61000 ms is shown as 1:01, and 4200 bytes divided by 1024 gives 4.10 KB. Likewise 1000 bytes
    // is 0.98 KB in the text output.
    EXPECT_EQ(t0[QStringLiteral("durationText")].toString(), QStringLiteral("1:01"));
    EXPECT_EQ(t0[QStringLiteral("sizeText")].toString(), QStringLiteral("4.10 KB"));
    EXPECT_EQ(t0[QStringLiteral("location")].toString(), QStringLiteral(":iPod_Control:Music:F00:A.mp3"));
    EXPECT_EQ(t0[QStringLiteral("mediaKind")].toInt(), 0);
    EXPECT_TRUE(t0[QStringLiteral("checked")].toBool());
    const QJsonObject t1 = tracks[1].toObject();
    // toInteger keeps the full 64-bit value, which toInt would not hold for 4000000000.
    EXPECT_EQ(t1[QStringLiteral("id")].toInteger(), 4000000000LL);
    EXPECT_EQ(t1[QStringLiteral("title")].toString(), QString::fromUtf8("B\xC3\xA9la"));
    // Control characters, backslashes and characters beyond the BMP survive the trip.
    EXPECT_EQ(t1[QStringLiteral("artist")].toString(), QString::fromUtf8("Tab\there \x01 back\\slash \xF0\x9F\x98\x80"));
    EXPECT_EQ(t1[QStringLiteral("mediaKind")].toInt(), 2);
    EXPECT_FALSE(t1[QStringLiteral("checked")].toBool(true));
    const QJsonArray playlists = o[QStringLiteral("playlists")].toArray();
    ASSERT_EQ(playlists.size(), 2);
    EXPECT_EQ(playlists[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Test iPod"));
    EXPECT_TRUE(playlists[1].toObject()[QStringLiteral("smart")].toBool());
    EXPECT_EQ(playlists[1].toObject()[QStringLiteral("trackIds")].toArray()[0].toInteger(), 4000000000LL);
    const QJsonObject totals = o[QStringLiteral("totals")].toObject();
    EXPECT_EQ(totals[QStringLiteral("tracks")].toInt(), 2);
    // The byte total is 4200 + 1000 = 5200. Only the first track is checked, which gives count 1
    // and 4200 bytes.
    EXPECT_EQ(totals[QStringLiteral("totalBytes")].toInt(), 5200);
    EXPECT_EQ(totals[QStringLiteral("checkedCount")].toInt(), 1);
    EXPECT_EQ(totals[QStringLiteral("checkedBytes")].toInt(), 4200);
    EXPECT_TRUE(o[QStringLiteral("log")].isString());
    EXPECT_EQ(TreeSnapshot(device.Root), before);

    // The same device without --json gives the text layout with playlists and per-kind totals.
    const TProgramRun text = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root});
    ASSERT_EQ(text.ExitCode, 0);
    EXPECT_TRUE(text.Out.contains("Mix [smart] (1 tracks)"));
    EXPECT_TRUE(text.Out.contains("Books          1 tracks, 0.98 KB"));
    // The text output shows the artist's control characters escaped, never raw.
    EXPECT_TRUE(text.Out.contains("Tab\\there \\x01 back")) << text.Out.toStdString();
    // Escaping applies to the whole text output, so no raw tab or 0x01 byte appears anywhere in
    // it.
    EXPECT_FALSE(text.Out.contains('\t'));
    EXPECT_FALSE(text.Out.contains('\x01'));
}

// --device names the one device wanted: a folder that is missing or holds no iPod is an
// error naming it, even while another device could be found.
TEST(CliList, DeviceFolderThatIsMissingOrHoldsNoIpodIsAnError) {
    // A second, valid device is named in QUENLOR_DEVICE_ROOTS. That must not be used in place of
    // the folder given with --device.
    QTemporaryDir dir;
    TFixtureDevice other(dir.filePath(QStringLiteral("other")));
    other.WriteITunesDb(Content(), true);
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    const struct {
        const char* Label;
        QString Folder;
        const char* Says;
    } cases[] = {
        {"missing folder", dir.filePath(QStringLiteral("missing")), "does not exist"},
        {"folder without an iPod", dir.filePath(QStringLiteral("empty")), "holds no iPod"},
    };
    for (const auto& c : cases) {
        // All four commands must fail the same way, with exit 3, a message naming the folder, and
        // nothing on standard output.
        for (const QStringList& command :
             {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("photos")},
              QStringList{QStringLiteral("copy"), QStringLiteral("--to"),
                          dir.filePath(QStringLiteral("out"))},
              QStringList{QStringLiteral("copy-photos"), QStringLiteral("--to"),
                          dir.filePath(QStringLiteral("out"))}}) {
            QProcess p;
            // RunProgram would drop this variable, so QProcess is used directly with the modified
            // environment.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QUENLOR_DEVICE_ROOTS"), other.Root);
            p.setProcessEnvironment(env);
            p.start(QStringLiteral(QUENLOR_CLI), command + QStringList{QStringLiteral("--device"), c.Folder});
            ASSERT_TRUE(p.waitForFinished(60000));
            const QByteArray err = p.readAllStandardError();
            EXPECT_EQ(p.exitCode(), 3) << c.Label << " " << command.first().toStdString();
            EXPECT_TRUE(err.contains(c.Says)) << c.Label << err.toStdString();
            EXPECT_TRUE(err.contains(c.Folder.toUtf8())) << c.Label << err.toStdString();
            EXPECT_TRUE(p.readAllStandardOutput().isEmpty()) << c.Label;
        }
    }
    // The copy commands failed before creating their target.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out"))));
}

// Track lines are columns cut or filled to their widths; a title's own "%1" or "%10"
// is text, not a place for another column.
TEST(CliList, TrackLinesKeepTheirTextsInFixedColumns) {
    QTemporaryDir dir;
    TFixtureDevice device(dir.filePath(QStringLiteral("ipod")));
    TITunesDbContent c;
    // "%1" and "%10" in the title must come out literally, so the line is not built by
    // substituting arguments into the title.
    c.Tracks = {{1, QStringLiteral("50%1 off %10 (live)"), QStringLiteral("Ann"), QStringLiteral("Alb"),
                 QStringLiteral("Pop"), QStringLiteral(":iPod_Control:Music:F00:A.mp3"), 4200, 61000, 9, 60},
                {2, QString::fromUtf8("B\xC3\xA9la, a title longer than its column"), QStringLiteral("Tab"), QString(),
                 QString(), QStringLiteral(":iPod_Control:Music:F01:B.pdf"), 1000, 0, 0, 0}};
    c.Playlists = {{QStringLiteral("Test iPod"), true, false, {1, 2}, 0}};
    device.WriteITunesDb(c);
    const TProgramRun r = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root});
    ASSERT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    // The title column is 28 characters plus a space. "Béla, a title longer than it" is cut at 28
    // characters, with é counted as one character although it is two bytes. Empty album and genre
    // columns are filled with spaces.
    const QByteArray expected =
        "  1     50%1 off %10 (live)          Ann                  Alb                  Pop          1:01     "
        "4.10 KB    60     9     yes    :iPod_Control:Music:F00:A.mp3\n"
        "  2     B\xC3\xA9la, a title longer than it Tab                                                    0:00     "
        "0.98 KB    0      0     no     :iPod_Control:Music:F01:B.pdf\n";
    // Only the track lines at the end are compared, so any header before them is not checked.
    EXPECT_TRUE(r.Out.endsWith(expected)) << r.Out.toStdString();
}

TEST(CliList, ErrorsAndExitCodes) {
    QTemporaryDir dir;
    // An existing folder with no iPod inside gives exit 3.
    const TProgramRun none = RunCli({QStringLiteral("list"), QStringLiteral("--device"), dir.path()});
    EXPECT_EQ(none.ExitCode, 3);
    EXPECT_TRUE(none.Err.contains("No iPod found")) << none.Err.toStdString();

    TFixtureDevice device(dir.filePath(QStringLiteral("ipod")));
    // Bytes that are not a database make the reader report "MHDB incorrect".
    WriteAll(device.ITunesFolder() + QStringLiteral("/iTunesDB"), QByteArray("mhxx and nothing else"));
    const TProgramRun damaged = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root});
    EXPECT_EQ(damaged.ExitCode, 3);
    EXPECT_TRUE(damaged.Err.contains("MHDB incorrect")) << damaged.Err.toStdString();

    // An iTunesCDB that holds an uncompressed database is reported as damaged.
    WriteAll(device.ITunesFolder() + QStringLiteral("/iTunesCDB"), WriteITunesDb(Content()));
    const TProgramRun notZlib = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root});
    EXPECT_EQ(notZlib.ExitCode, 3);
    EXPECT_TRUE(notZlib.Err.contains("damaged")) << notZlib.Err.toStdString();

    // A missing value, an extra argument and an unknown command are usage errors (2). --help
    // succeeds with 0.
    EXPECT_EQ(RunCli({QStringLiteral("list"), QStringLiteral("--device")}).ExitCode, 2);
    EXPECT_EQ(RunCli({QStringLiteral("list"), QStringLiteral("extra")}).ExitCode, 2);
    EXPECT_EQ(RunCli({QStringLiteral("frobnicate")}).ExitCode, 2);
    EXPECT_EQ(RunCli({QStringLiteral("list"), QStringLiteral("--help")}).ExitCode, 0);
}

} // namespace
