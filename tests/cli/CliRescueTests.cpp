// quenlor-cli on a device whose database is missing, damaged or lists only some files:
// the hint to --rescue, list --rescue, copy --rescue and copy --orphans.
#include "RescueTree.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the built command-line tool, whose path comes from the QUENLOR_CLI definition, through the
// shared RunProgram helper, so each call is a separate process run with its exit code and both
// output streams.
TProgramRun RunCli(const QStringList& args) {
    return RunProgram(QStringLiteral(QUENLOR_CLI), args);
}

// Reads the whole standard output as one JSON object; output that is not a JSON object gives an
// empty object, so later key lookups fail their expectations instead of crashing.
QJsonObject Json(const TProgramRun& r) {
    return QJsonDocument::fromJson(r.Out).object();
}

// Counts regular files, hidden ones included, at any depth below folder; folders are not counted,
// so the result is the number of files a copy wrote there.
int FilesBelow(const QString& folder) {
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// Counts the rescue files whose MediaKind is not 2, the number a copy is expected to write; the
// same count serves as the expected checkedCount total and as the expected file count below each
// copy target.
int Ticked(const QList<TRescueFile>& files) {
    int n = 0;
    for (const TRescueFile& f : files)
        n += f.MediaKind != 2 ? 1 : 0;
    return n;
}

// With no database on the device, a plain list exits with 3 and its error names --rescue. With
// --rescue, list reports one track per written file and says "rescued", and copy writes the
// counted files. The device tree must not change through any of these runs.
TEST(CliRescue, WithoutDatabaseTheFailureNamesRescueAndRescueListsTheFiles) {
    QTemporaryDir dir;
    TFixtureDevice device(dir.filePath(QStringLiteral("ipod")));
    const QList<TRescueFile> files = WriteRescueTree(device);
    // Taken before the first run, so the comparison at the end covers every list and copy run in
    // between.
    const auto before = TreeSnapshot(device.Root);

    const TProgramRun failed = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root});
    EXPECT_EQ(failed.ExitCode, 3);
    EXPECT_TRUE(failed.Err.contains("--rescue")) << failed.Err.toStdString();

    const TProgramRun list = RunCli({QStringLiteral("list"), QStringLiteral("--rescue"),
                                     QStringLiteral("--device"), device.Root, QStringLiteral("--json")});
    ASSERT_EQ(list.ExitCode, 0) << list.Err.toStdString();
    const QJsonObject o = Json(list);
    EXPECT_TRUE(o[QStringLiteral("rescued")].toBool());
    // The default of -1 makes a missing "orphans" key fail the check instead of reading as zero.
    EXPECT_EQ(o[QStringLiteral("orphans")].toInt(-1), 0);
    const QJsonArray tracks = o[QStringLiteral("tracks")].toArray();
    ASSERT_EQ(tracks.size(), files.size());
    QStringList titles;
    for (const QJsonValue& t : tracks)
        titles.append(t[QStringLiteral("title")].toString());
    EXPECT_TRUE(titles.contains(QStringLiteral("Lossless Song")));
    EXPECT_TRUE(titles.contains(QStringLiteral("Old Song")));
    EXPECT_EQ(o[QStringLiteral("totals")][QStringLiteral("checkedCount")].toInt(), Ticked(files));

    const TProgramRun text =
        RunCli({QStringLiteral("list"), QStringLiteral("--rescue"), QStringLiteral("--device"), device.Root});
    ASSERT_EQ(text.ExitCode, 0);
    EXPECT_TRUE(text.Out.contains("rescued")) << text.Out.toStdString();

    const QString to = dir.filePath(QStringLiteral("out"));
    const TProgramRun copy =
        RunCli({QStringLiteral("copy"), QStringLiteral("--rescue"), QStringLiteral("--device"), device.Root,
                QStringLiteral("--to"), to, QStringLiteral("--naming"), QStringLiteral("4")});
    EXPECT_EQ(copy.ExitCode, 0) << copy.Err.toStdString();
    EXPECT_EQ(FilesBelow(to), Ticked(files));
    // One expected name under --naming 4, written directly into the target folder.
    EXPECT_TRUE(QFileInfo::exists(to + QStringLiteral("/Delta - Compressed - Lossless Song.m4a")));
    EXPECT_EQ(TreeSnapshot(device.Root), before);
}

// The database lists only the first half of the files, so the rest are orphans. A plain copy skips
// them, and --orphans copies them too.
TEST(CliRescue, OrphansAreCountedAndCopiedOnRequest) {
    QTemporaryDir dir;
    TFixtureDevice device(dir.filePath(QStringLiteral("ipod")));
    const QList<TRescueFile> files = WriteRescueTree(device);
    // Integer halving: with 7 files, 3 are listed and the other 4 are orphans, the difference
    // taken below.
    const QList<TRescueFile> listed = files.mid(0, files.size() / 2);
    TITunesDbContent content = DatabaseListing(listed);
    // Each listed track's size is set to that of its file on the device, so the listing agrees
    // with what is on disk.
    for (TFixtureTrack& t : content.Tracks)
        t.Size = quint32(QFileInfo(device.PathOf(t.Location)).size());
    device.WriteITunesDb(content);
    const auto before = TreeSnapshot(device.Root);
    const int orphans = int(files.size() - listed.size());

    const TProgramRun json =
        RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root, QStringLiteral("--json")});
    ASSERT_EQ(json.ExitCode, 0) << json.Err.toStdString();
    EXPECT_EQ(Json(json)[QStringLiteral("orphans")].toInt(-1), orphans);
    // The default of true makes a missing "rescued" key fail the check instead of passing it.
    EXPECT_FALSE(Json(json)[QStringLiteral("rescued")].toBool(true));
    const TProgramRun text = RunCli({QStringLiteral("list"), QStringLiteral("--device"), device.Root});
    EXPECT_TRUE(text.Out.contains(QStringLiteral("Orphans: %1 files").arg(orphans).toUtf8()))
        << text.Out.toStdString();

    const QString plain = dir.filePath(QStringLiteral("plain"));
    const TProgramRun copy = RunCli(
        {QStringLiteral("copy"), QStringLiteral("--device"), device.Root, QStringLiteral("--to"), plain});
    EXPECT_EQ(copy.ExitCode, 0) << copy.Err.toStdString();
    // Only the counted files among the listed ones are written; no orphan is copied without
    // --orphans.
    EXPECT_EQ(FilesBelow(plain), Ticked(listed));

    const QString all = dir.filePath(QStringLiteral("all"));
    const TProgramRun withOrphans =
        RunCli({QStringLiteral("copy"), QStringLiteral("--orphans"), QStringLiteral("--device"), device.Root,
                QStringLiteral("--to"), all});
    EXPECT_EQ(withOrphans.ExitCode, 0) << withOrphans.Err.toStdString();
    // With --orphans, the count covers every file in the tree, listed or not.
    EXPECT_EQ(FilesBelow(all), Ticked(files));
    // The orphans come under their tags' titles.
    EXPECT_TRUE(QFileInfo::exists(all + QStringLiteral("/A Ring.m4r")));
    EXPECT_EQ(TreeSnapshot(device.Root), before);
}

} // namespace
