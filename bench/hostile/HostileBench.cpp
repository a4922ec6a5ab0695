// What each hostile device shape costs the command-line tool: a fresh quenlor-cli
// process lists the device with its output to a pipe; the figures are its wall time and
// peak memory, beside the device file's size. Every reader should stay linear: within
// 2 s and 8 times the file plus the model for any file up to 100 MB. Each shape runs at
// the size that once cost the most and at eight times that.
#include "FixtureDevice.h"
#include "HostileMusic.h"
#include "HostilePhotos.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

enum class TShape {
    Plain,
    SharedTitle,
    SharedObjects,
    SharedEntries,
    DeflateBomb,
    UnindexedItlp,
    SharedAlbumItems,
    WalkingChildren,
    UnindexedPhotosSqlite
};

struct TDevice {
    QTemporaryDir Dir;
    QString Root;
    qint64 FileBytes = 0;
    bool Photos = false;
};

void Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// Writes the device tree of a shape at scale (1: the size that once cost the most) and
// returns the path of the file the reader takes.
QString WriteDevice(TDevice* d, TShape shape, int scale) {
    TFixtureDevice tree(d->Root);
    QDir().mkpath(tree.ITunesFolder());
    const QString itunesDb = tree.ITunesFolder() + QStringLiteral("/iTunesDB");
    const QString photoDb = d->Root + QStringLiteral("/Photos/Photo Database");
    QString measured = itunesDb;
    switch (shape) {
    case TShape::Plain:
        Write(itunesDb, SharedTitleITunesDb(1, 2));
        break;
    case TShape::SharedTitle:
        Write(itunesDb, SharedTitleITunesDb(10000 * scale, 300000 * scale));
        break;
    case TShape::SharedObjects:
        Write(itunesDb, SharedObjectsITunesDb(25000 * scale, 33000 * scale));
        break;
    case TShape::SharedEntries:
        Write(itunesDb, SharedEntriesITunesDb(10000 * scale, 30000 * scale));
        break;
    case TShape::DeflateBomb:
        measured = tree.ITunesFolder() + QStringLiteral("/iTunesCDB");
        Write(measured, DeflateBombITunesCdb(qint64(128) * 1024 * 1024 * scale));
        break;
    case TShape::UnindexedItlp:
        WriteUnindexedItlp(tree.LibraryFolder(), 3000 * scale, 10);
        measured = tree.LibraryFolder() + QStringLiteral("/Library.itdb");
        break;
    case TShape::SharedAlbumItems:
        Write(photoDb, SharedAlbumItemsPhotoDb(10000 * scale, 1, 28000 * scale));
        measured = photoDb;
        break;
    case TShape::WalkingChildren:
        Write(photoDb, WalkingChildrenPhotoDb(20000 * scale, 20000 * scale));
        measured = photoDb;
        break;
    case TShape::UnindexedPhotosSqlite:
        WriteUnindexedPhotosSqlite(d->Root, 3000 * scale, 10);
        measured = d->Root + QStringLiteral("/PhotoData/Photos.sqlite");
        break;
    }
    return measured;
}

// The tree is written by a child process: a spawned process's peak memory on Linux
// starts from its parent's, so the benchmark itself must stay small.
std::unique_ptr<TDevice> MakeDevice(TShape shape, int scale) {
    auto d = std::make_unique<TDevice>();
    d->Root = d->Dir.filePath(QStringLiteral("ipod"));
    d->Photos = shape == TShape::SharedAlbumItems || shape == TShape::WalkingChildren ||
                shape == TShape::UnindexedPhotosSqlite;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return d;
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const QByteArray path = QFile::encodeName(WriteDevice(d.get(), shape, scale));
        (void)!write(pipeFds[1], path.constData(), size_t(path.size()));
        _exit(0);
    }
    close(pipeFds[1]);
    QByteArray path;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        path.append(buffer, n);
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    d->FileBytes = QFileInfo(QFile::decodeName(path)).size();
    return d;
}

struct TRun {
    double Seconds = 0;
    double PeakMB = 0;
    int Exit = -1;
};

// One fresh quenlor-cli run over the device, its output read from a pipe and dropped.
TRun RunCli(const TDevice& d) {
    const QByteArray root = QFile::encodeName(d.Root);
    const char* argv[] = {QUENLOR_CLI, d.Photos ? "photos" : "list", "--device", root.constData(), nullptr};
    int pipeFds[2];
    TRun run;
    if (pipe(pipeFds) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, QUENLOR_CLI, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return run;
    }
    char buffer[65536];
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.Seconds = double(clock.nsecsElapsed()) / 1e9;
    run.PeakMB = double(usage.ru_maxrss) / 1024;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

void HostileBench(benchmark::State& state, TShape shape) {
    const int scale = int(state.range(0));
    static std::unique_ptr<TDevice> plain = MakeDevice(TShape::Plain, 1);
    static const double basePeak = RunCli(*plain).PeakMB;
    const std::unique_ptr<TDevice> d = MakeDevice(shape, scale);
    TRun last;
    for (auto _ : state) {
        last = RunCli(*d);
        state.SetIterationTime(last.Seconds);
    }
    const double fileMB = double(d->FileBytes) / (1 << 20);
    state.counters["file_MB"] = fileMB;
    state.counters["peak_MB"] = last.PeakMB;
    // Beyond what the tool takes for an empty device: the reader's share.
    state.counters["over_base_MB"] = last.PeakMB - basePeak;
    state.counters["over_base_per_file"] = fileMB > 0 ? (last.PeakMB - basePeak) / fileMB : 0;
    state.counters["exit"] = last.Exit;
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

} // namespace

BENCHMARK_CAPTURE(HostileBench, ITunesDB_SharedTitle, TShape::SharedTitle)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, ITunesDB_SharedObjects, TShape::SharedObjects)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, ITunesDB_SharedEntries, TShape::SharedEntries)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, PhotoDB_SharedAlbumItems, TShape::SharedAlbumItems)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, PhotoDB_WalkingChildren, TShape::WalkingChildren)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, LibraryItdb_Unindexed, TShape::UnindexedItlp)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, PhotosSqlite_Unindexed, TShape::UnindexedPhotosSqlite)->Apply(Sizes);
BENCHMARK_CAPTURE(HostileBench, ITunesCDB_DeflateBomb, TShape::DeflateBomb)->Apply(Sizes);
