// The command-line tool as a user times it: every run a fresh quenlor-cli process with
// its output going to a pipe, the copies interleaved with `cp` of the same files on the
// same disk. Prints medians and the ratios to the targets; the processor time
// (user and system) beside the wall time tells more when the machine is busy.
//
//   cli_bench [--runs N] [--only list,copy,photos] [--dir DIR]
//
// The device trees are built once below DIR (default: the temporary folder's
// quenlor-cli-bench) and kept for the next run; delete the folder to rebuild them.
#include "FixtureDevice.h"
#include "PhotoDbWriter.h"
#include "ProcessRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// QUENLOR_BENCH_CLI names another build of the tool, to compare two versions.
const std::string Cli = qEnvironmentVariableIsSet("QUENLOR_BENCH_CLI")
                            ? qEnvironmentVariable("QUENLOR_BENCH_CLI").toStdString()
                            : std::string(QUENLOR_CLI_PATH);

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Path(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

// Builds a tree once: make() writes it and a marker says it is complete.
void Prepare(const QString& root, const char* what, const std::function<void()>& make) {
    const QString marker = root + QStringLiteral("/.complete");
    if (QFileInfo::exists(marker)) return;
    std::fprintf(stderr, "building %s in %s ...\n", what, qPrintable(root));
    QDir(root).removeRecursively();
    QDir().mkpath(root);
    make();
    QFile f(marker);
    f.open(QIODevice::WriteOnly);
}

void Check(const TRunResult& r, const char* what) {
    if (r.ExitCode != 0) {
        std::fprintf(stderr, "%s exited with %d\n", what, r.ExitCode);
        std::exit(1);
    }
}

void BenchList(const QString& base, int runs) {
    const QString root = base + QStringLiteral("/list50k");
    Prepare(root, "the 50,000-track device",
            [&] { TFixtureDevice(root).WriteITunesDb(GeneratedLibrary(50000, 200)); });
    const qint64 dbBytes = QFileInfo(root + QStringLiteral("/iPod_Control/iTunes/iTunesDB")).size();
    const std::vector<std::string> text = {Cli, "list", "--device", Path(root)};
    const std::vector<std::string> json = {Cli, "list", "--json", "--device", Path(root)};
    Check(RunProcess(text), "list"); // warms the page cache
    std::vector<double> textTimes, jsonTimes, textCpu, jsonCpu;
    for (int i = 0; i < runs; ++i) {
        const TRunResult a = RunProcess(text);
        const TRunResult b = RunProcess(json);
        Check(a, "list");
        Check(b, "list --json");
        textTimes.push_back(a.Seconds);
        jsonTimes.push_back(b.Seconds);
        textCpu.push_back(a.CpuSeconds);
        jsonCpu.push_back(b.CpuSeconds);
    }
    long anonPeak = 0, jsonAnonPeak = 0, hwm = 0;
    for (int i = 0; i < 2; ++i) {
        const TRunResult m = RunProcess(text, true);
        Check(m, "list (probed)");
        anonPeak = std::max(anonPeak, m.RssAnonKb);
        hwm = std::max(hwm, m.MaxRssKb);
        const TRunResult j = RunProcess(json, true);
        Check(j, "list --json (probed)");
        jsonAnonPeak = std::max(jsonAnonPeak, j.RssAnonKb);
    }
    const double t = Median(textTimes) * 1000, j = Median(jsonTimes) * 1000;
    std::printf("list, 50,000 tracks, iTunesDB of %.1f MB, %d runs each\n", double(dbBytes) / 1e6, runs);
    std::printf("  text   median %7.1f ms wall, %7.1f ms cpu   (target <= 150 ms)  %s\n", t,
                Median(textCpu) * 1000, t <= 150 ? "met" : "MISSED");
    std::printf("  --json median %7.1f ms wall, %7.1f ms cpu   (target <= 200 ms)  %s\n", j,
                Median(jsonCpu) * 1000, j <= 200 ? "met" : "MISSED");
    std::printf("  peak resident (file-backed pages included) %.1f MB\n", hwm / 1024.0);
    std::printf("  peak anonymous %.1f MB text, %.1f MB json   (target <= 48 MB)  %s\n", anonPeak / 1024.0,
                jsonAnonPeak / 1024.0, anonPeak <= 48 * 1024 ? "met" : "MISSED");
}

// A device whose iTunesDB lists count tracks of size bytes each, every file on the disk.
void WriteCopyDevice(const QString& root, int count, quint32 size) {
    TFixtureDevice device(root);
    TITunesDbContent c = GeneratedLibrary(count, 0);
    for (TFixtureTrack& t : c.Tracks)
        t.Size = size;
    device.WriteITunesDb(c);
    device.WriteMediaFor(c.Tracks);
}

// Every file of the device's music folders, for a copy that puts them side by side.
std::vector<std::string> MusicFiles(const QString& root) {
    std::vector<std::string> files;
    QDirIterator it(root + QStringLiteral("/iPod_Control/Music"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.push_back(Path(it.next()));
    std::sort(files.begin(), files.end());
    return files;
}

void BenchCopy(const QString& base, int runs, int count, quint32 size, double target) {
    const QString root = base + QStringLiteral("/copy%1x%2").arg(count).arg(size);
    Prepare(root, "the copy device", [&] { WriteCopyDevice(root, count, size); });
    // Every run into a folder of its own, all removed at the end: a folder emptied just
    // before would make the file system hunt for free inodes among the ones just freed.
    const QString targets = base + QStringLiteral("/copy-targets");
    QDir(targets).removeRecursively();
    // Three ways to the same bytes: ours, `cp -r` of the device's tree (its own fifty
    // folders), and `cp` into one folder, the layout the tool writes by default; a folder
    // of thousands of names costs the file system more than fifty small ones.
    const std::vector<std::string> files = MusicFiles(root);
    enum { Ours, CpTree, CpFlat, Ways };
    std::vector<double> wall[Ways], cpu[Ways];
    for (int i = 0; i < runs; ++i) {
        // Rotating order, each on a disk without dirty pages.
        for (int k = 0; k < Ways; ++k) {
            const int way = (i + k) % Ways;
            const QString out = targets + QStringLiteral("/%1-%2").arg(i).arg(k);
            QDir().mkpath(targets);
            std::vector<std::string> command;
            if (way == Ours) {
                command = {Cli, "copy", "--device", Path(root), "--to", Path(out)};
            } else if (way == CpTree) {
                command = {"/bin/cp", "-r", Path(root + QStringLiteral("/iPod_Control/Music")), Path(out)};
            } else {
                QDir().mkpath(out);
                command = {"/bin/cp", "-t", Path(out)};
                command.insert(command.end(), files.begin(), files.end());
            }
            ::sync();
            const TRunResult r = RunProcess(command);
            Check(r, way == Ours ? "copy" : "cp");
            wall[way].push_back(r.Seconds);
            cpu[way].push_back(r.CpuSeconds);
        }
    }
    QDir(targets).removeRecursively();
    const double mb = double(count) * size / 1e6;
    std::printf("copy, %d files of %u bytes (%.0f MB), %d runs each\n", count, size, mb, runs);
    const char* names[Ways] = {"quenlor-cli copy", "cp -r (50 folders)", "cp into one folder"};
    for (int way = 0; way < Ways; ++way) {
        const double t = Median(wall[way]);
        std::printf("  %-19s median %8.1f ms  %7.1f MB/s  %6.0f files/s  cpu %.1f ms\n", names[way], t * 1000,
                    mb / t, count / t, Median(cpu[way]) * 1000);
    }
    const double ratio = Median(wall[CpTree]) / Median(wall[Ours]);
    std::printf("  throughput ratio to cp -r %.2f   (target >= %.2f)  %s\n", ratio, target,
                ratio >= target ? "met" : "MISSED");
    std::printf("  throughput ratio to cp into one folder %.2f; cpu ratios %.2f and %.2f\n",
                Median(wall[CpFlat]) / Median(wall[Ours]), Median(cpu[CpTree]) / Median(cpu[Ours]),
                Median(cpu[CpFlat]) / Median(cpu[Ours]));
}

quint8 Luma(int row, int col) {
    return quint8(16 + (row + col) % 220);
}

void BenchPhotos(const QString& base, int runs, quint32 format, double target) {
    constexpr int count = 1000;
    const QString root = base + QStringLiteral("/photos%1").arg(format);
    Prepare(root, "the photo device", [&] {
        if (format == 1024)
            WriteCyclingPhotoDevice(root, 1024, 320, 240, count, 50, Rgb16Frame(320, 240, [](int x, int y) {
                                        return Rgb565(x * 255 / 319, y * 255 / 239, (x + y) % 256);
                                    }));
        else
            WriteCyclingPhotoDevice(root, 1019, 720, 480, count, 20, UyvyFrame(Luma, 100, 160));
    });
    const QString targets = base + QStringLiteral("/photo-targets");
    QDir(targets).removeRecursively();
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        const QString out = targets + QStringLiteral("/%1").arg(i);
        ::sync();
        const TRunResult r = RunProcess({Cli, "copy-photos", "--device", Path(root), "--to", Path(out)});
        Check(r, "copy-photos");
        times.push_back(r.Seconds);
        cpu.push_back(r.CpuSeconds);
    }
    QDir(targets).removeRecursively();
    const double t = Median(times), rate = count / t;
    std::printf("copy-photos, %d photos of format %u, %d runs\n", count, format, runs);
    std::printf("  median %7.1f ms wall (%.0f ms cpu)  %6.0f photos/s   (target >= %.0f/s)  %s\n", t * 1000,
                Median(cpu) * 1000, rate, target, rate >= target ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int runs = 11;
    QString only = QStringLiteral("list,copy,photos");
    QString base = QDir::tempPath() + QStringLiteral("/quenlor-cli-bench");
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1];
        else if (args[i] == QLatin1String("--dir"))
            base = args[i + 1];
    }
    const QStringList parts = only.split(QLatin1Char(','));
    std::printf("quenlor-cli: %s\n", Cli.c_str());
    std::fflush(stdout);
    if (parts.contains(QLatin1String("list"))) BenchList(base, runs);
    std::fflush(stdout);
    if (parts.contains(QLatin1String("copy"))) {
        BenchCopy(base, runs, 5000, 8192, 0.75);
        std::fflush(stdout);
        BenchCopy(base, std::max(3, runs / 2), 200, 5 << 20, 0.9);
    }
    std::fflush(stdout);
    if (parts.contains(QLatin1String("photos"))) {
        BenchPhotos(base, runs, 1024, 1700);
        std::fflush(stdout);
        BenchPhotos(base, runs, 1019, 350);
    }
    return 0;
}
