// quenlor-cli's command line as a user meets it: every option in both forms, help per
// command, and each kind of mistake named on standard error with the usage (exit 2).
#include "FixtureDevice.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Same runner as the other CLI tests: the built tool, without QUENLOR_DEVICE_ROOTS.
TProgramRun RunCli(const QStringList& args) {
    return RunProgram(QStringLiteral(QUENLOR_CLI), args);
}

// Two tracks on a disk-mode device written from declared contents.
QString MakeDevice(const QString& root) {
    // Track sizes are 1000 and 2000, and both artists are "Band". "Road Trip" holds only track 2,
    // so copying by it yields the single file "Band - Song 2.mp3" with naming 2.
    TFixtureDevice device(root);
    TITunesDbContent content;
    for (quint32 id = 1; id <= 2; ++id) {
        TFixtureTrack t;
        t.Id = id;
        t.Title = QStringLiteral("Song %1").arg(id);
        t.Artist = QStringLiteral("Band");
        t.Location = QStringLiteral(":iPod_Control:Music:F00:S%1.mp3").arg(id);
        t.Size = 1000 * id;
        content.Tracks.append(t);
    }
    TFixturePlaylist master;
    master.Name = QStringLiteral("Fixture iPod");
    master.TrackIds = {1, 2};
    TFixturePlaylist mix;
    mix.Name = QStringLiteral("Road Trip");
    mix.TrackIds = {2};
    content.Playlists = {master, mix};
    device.WriteITunesDb(content);
    device.WriteMediaFor(content.Tracks);
    return device.Root;
}

} // namespace

// Each case checks the exit code, that the named stream contains the text, and that the other
// stream is empty. Codes used: 0 for help and version, 2 for usage mistakes, 1 when the search
// matches nothing, 3 when no device is found.
TEST(CliOptions, EachFormEachMistakeExitCodesAndStreams) {
    QTemporaryDir temp;
    const QString dev = MakeDevice(temp.path() + QStringLiteral("/ipod"));
    const QString out = temp.path() + QStringLiteral("/out");
    enum TStream { None, Out, Err };
    const struct {
        QStringList Args;
        int Exit;
        TStream Says; // the stream that holds Text; the other one stays empty
        const char* Text;
    } cases[] = {
        {{QStringLiteral("--version")}, 0, Out, "quenlor-cli 2.7\n"},
        {{}, 2, Err, "Usage: quenlor-cli COMMAND"},
        {{QStringLiteral("--help")}, 0, Out, "Commands:"},
        {{QStringLiteral("-h")}, 0, Out, "Commands:"},
        {{QStringLiteral("frobnicate")}, 2, Err, "unknown command 'frobnicate'"},
        {{QStringLiteral("--bogus")}, 2, Err, "unknown option '--bogus'"},
        {{QStringLiteral("list"), QStringLiteral("--help")}, 0, Out, "Usage: quenlor-cli list"},
        {{QStringLiteral("photos"), QStringLiteral("-h")}, 0, Out, "Usage: quenlor-cli photos"},
        {{QStringLiteral("copy"), QStringLiteral("--help")}, 0, Out, "-n, --dry-run"},
        {{QStringLiteral("copy-photos"), QStringLiteral("--help")}, 0, Out, "--album NAME"},
        {{QStringLiteral("list"), QStringLiteral("--bogus")}, 2, Err, "Unknown option 'bogus'"},
        {{QStringLiteral("photos"), QStringLiteral("--bogus")}, 2, Err, "Usage: quenlor-cli photos"},
        {{QStringLiteral("copy-photos"), QStringLiteral("--to"), out, QStringLiteral("--bogus=1")},
         2,
         Err,
         "Unknown option 'bogus'"},
        {{QStringLiteral("list"), QStringLiteral("extra")}, 2, Err, "unexpected argument 'extra'"},
        {{QStringLiteral("list"), QStringLiteral("--device")}, 2, Err, "Missing value after '--device'"},
        {{QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--json")},
         2,
         Err,
         "--json is given more than once"},
        {{QStringLiteral("list"), QStringLiteral("-q"), QStringLiteral("--verbose")},
         2,
         Err,
         "--quiet and --verbose exclude each other"},
        {{QStringLiteral("copy"), QStringLiteral("--device"), dev}, 2, Err, "copy needs --to DIR"},
        {{QStringLiteral("copy"), QStringLiteral("--to"), out, QStringLiteral("--to"), out},
         2,
         Err,
         "--to is given more than once"},
        {{QStringLiteral("copy"), QStringLiteral("--to=") + out, QStringLiteral("-t"), out},
         2,
         Err,
         "--to is given more than once"},
        {{QStringLiteral("copy"), QStringLiteral("--device=") + dev, QStringLiteral("--to=") + out,
          QStringLiteral("--naming=7")},
         2,
         Err,
         "--naming takes a number from 0 to 6"},
        {{QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), out,
          QStringLiteral("--kind"), QStringLiteral("podcasts")},
         2,
         Err,
         "--kind takes music"},
        {{QStringLiteral("copy"), QStringLiteral("--to"), out, QStringLiteral("--dry-run"),
          QStringLiteral("--playlists")},
         2,
         Err,
         "--dry-run writes nothing"},
        {{QStringLiteral("copy-photos"), QStringLiteral("--to"), out, QStringLiteral("--album")},
         2,
         Err,
         "Missing value after '--album'"},
        {{QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), out,
          QStringLiteral("--search"), QStringLiteral("no such words")},
         1,
         Err,
         "Nothing to transfer.\n"},
        {{QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"), out,
          QStringLiteral("--playlist"), QStringLiteral("nowhere")},
         2,
         Err,
         "No playlist named \"nowhere\""},
        {{QStringLiteral("list"), QStringLiteral("--device"), temp.path() + QStringLiteral("/none")},
         3,
         Err,
         "No iPod found"},
    };
    // Cases run in table order against the same device, and none of them may create the target.
    for (const auto& c : cases) {
        const TProgramRun run = RunCli(c.Args);
        const std::string label = c.Args.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.ExitCode, c.Exit) << label << "\n" << run.Err.toStdString();
        const QByteArray& said = c.Says == Out ? run.Out : run.Err;
        const QByteArray& quiet = c.Says == Out ? run.Err : run.Out;
        EXPECT_TRUE(said.contains(c.Text)) << label << "\n" << said.toStdString();
        EXPECT_TRUE(quiet.isEmpty()) << label << "\n" << quiet.toStdString();
        // A mistake shows the command's usage with it.
        if (c.Exit == 2 && !c.Args.isEmpty() && !c.Args.first().startsWith(QLatin1Char('-')) &&
            c.Args.first() != QLatin1String("frobnicate") && !QByteArray(c.Text).contains("playlist")) {
            EXPECT_TRUE(run.Err.contains("Usage: quenlor-cli " + c.Args.first().toUtf8())) << label;
        }
    }
    // None of the mistakes created the target.
    EXPECT_FALSE(QFileInfo::exists(out));

    // --opt=value and --opt value, long and short, give the same copy; --playlist and
    // --album match without regard to case.
    const QString a = temp.path() + QStringLiteral("/a");
    const QString b = temp.path() + QStringLiteral("/b");
    // Long options with "=" in one argument, including a value with a space ("road trip"), against
    // separate arguments with the short -t and an upper-case playlist name.
    const TProgramRun joined = RunCli({QStringLiteral("copy"), QStringLiteral("--device=") + dev,
                                       QStringLiteral("--to=") + a, QStringLiteral("--naming=2"),
                                       QStringLiteral("--playlist=road trip"), QStringLiteral("--json")});
    const TProgramRun apart =
        RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("-t"), b,
                QStringLiteral("--naming"), QStringLiteral("2"), QStringLiteral("--playlist"),
                QStringLiteral("ROAD TRIP"), QStringLiteral("--json")});
    ASSERT_EQ(joined.ExitCode, 0) << joined.Err.toStdString();
    ASSERT_EQ(apart.ExitCode, 0) << apart.Err.toStdString();
    // Only track 2 is in the playlist, so each target holds one file named "Artist - Title" for
    // naming 2.
    EXPECT_EQ(QDir(a).entryList(QDir::Files), QStringList{QStringLiteral("Band - Song 2.mp3")});
    EXPECT_EQ(QDir(b).entryList(QDir::Files), QDir(a).entryList(QDir::Files));
    EXPECT_EQ(QJsonDocument::fromJson(joined.Out).object().value(QStringLiteral("copied")).toInt(), 1);
}

// --quiet keeps only errors and the summary; --verbose names each item's source and target.
TEST(CliOptions, QuietAndVerbose) {
    QTemporaryDir temp;
    const QString dev = MakeDevice(temp.path() + QStringLiteral("/ipod"));
    // With --quiet, standard output stays empty and standard error holds only the one-line
    // summary.
    const TProgramRun quiet =
        RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev, QStringLiteral("--to"),
                temp.path() + QStringLiteral("/q"), QStringLiteral("--quiet")});
    ASSERT_EQ(quiet.ExitCode, 0) << quiet.Err.toStdString();
    EXPECT_TRUE(quiet.Out.isEmpty()) << quiet.Out.toStdString();
    EXPECT_TRUE(quiet.Err.startsWith("Copied 2, already there 0, failed 0, cancelled 0;"))
        << quiet.Err.toStdString();
    // A single newline shows that no per-track lines were printed.
    EXPECT_EQ(quiet.Err.count('\n'), 1) << quiet.Err.toStdString();

    const QString v = temp.path() + QStringLiteral("/v");
    // With no --naming, the files land directly in the target, named by title, and -v prints each
    // source location with its target path.
    const TProgramRun verbose = RunCli({QStringLiteral("copy"), QStringLiteral("--device"), dev,
                                        QStringLiteral("--to"), v, QStringLiteral("-v")});
    ASSERT_EQ(verbose.ExitCode, 0) << verbose.Err.toStdString();
    EXPECT_TRUE(verbose.Out.contains(":iPod_Control:Music:F00:S1.mp3 -> " + v.toUtf8() + "/Song 1.mp3\n"))
        << verbose.Out.toStdString();
    EXPECT_TRUE(verbose.Out.contains(":iPod_Control:Music:F00:S2.mp3 -> " + v.toUtf8() + "/Song 2.mp3\n"));
}
