// The hand-over after a transfer, as users meet it: 5,000 copied tracks with 50
// playlists handed to a local music player daemon (started here on a private socket,
// its music folder empty until the copies appear, as after a transfer); playlist
// files for 200 playlists holding 50,000 entries; rating tags written into 4 MB MP3
// copies. Skips the daemon part with a message when mpd is not installed. The daemon
// lines give our processor time and the daemon's during the hand-over beside the wall
// time, and the number of stickers sent.
#include "LibrarySync.h"
#include "MediaFiles.h"
#include "PlaylistFiles.h"
#include "TrackTags.h"
#include "iPodMusic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <ctime>
#include <memory>
#include <mpd/client.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <unistd.h>

namespace {

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// The copies handed to the daemon carry the model's title and artist: fixed-width
// numbers patched into one tagged song, so a rerun finds each song by its tags.
const QByteArray TitleMark = "Track 0000";
const QByteArray ArtistMark = "Artist 000";

// A short MP3 with a title and artist, as the daemon indexes it.
QByteArray TaggedSong(const QString& folder, const char* title = "Bench", const char* artist = "Band") {
    const QString path = folder + QStringLiteral("/base.mp3");
    WriteBytes(path, SilentMp3(3000));
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        file.ID3v2Tag(true)->setTitle(title);
        file.ID3v2Tag(true)->setArtist(artist);
        file.save(TagLib::MPEG::File::ID3v2);
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    QFile::remove(path);
    return bytes;
}

// A daemon on a socket in folder, its music folder empty. Its sticker database lies in
// stickerFolder.
class TDaemon {
public:
    bool Start(const QString& folder, const QString& stickerFolder) {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("mpd"));
        if (program.isEmpty()) return false;
        Socket = folder + QStringLiteral("/socket");
        MusicDir = folder + QStringLiteral("/music");
        QDir().mkpath(MusicDir);
        QDir().mkpath(folder + QStringLiteral("/playlists"));
        WriteBytes(folder + QStringLiteral("/mpd.conf"),
                   QStringLiteral("music_directory \"%1\"\nplaylist_directory \"%2/playlists\"\n"
                                  "db_file \"%2/db\"\nsticker_file \"%4/stickers\"\nbind_to_address \"%3\"\n"
                                  "log_file \"/dev/null\"\nzeroconf_enabled \"no\"\n"
                                  "audio_output {\n type \"null\"\n name \"null\"\n}\n")
                       .arg(MusicDir, folder, Socket, stickerFolder)
                       .toUtf8());
        FProcess.start(program, {QStringLiteral("--no-daemon"), folder + QStringLiteral("/mpd.conf")});
        if (!FProcess.waitForStarted(10000)) return false;
        for (int i = 0; i < 1000; ++i) {
            if (mpd_connection* c = mpd_connection_new(QFile::encodeName(Socket).constData(), 0, 1000)) {
                // Up once its first scan of the (empty) music folder has ended: a scan still
                // running would take in some of the copies before the hand-over starts.
                bool up = false;
                if (mpd_connection_get_error(c) == MPD_ERROR_SUCCESS)
                    if (mpd_status* status = mpd_run_status(c)) {
                        up = mpd_status_get_update_id(status) == 0;
                        mpd_status_free(status);
                    }
                mpd_connection_free(c);
                if (up) {
                    qputenv("MPD_HOST", QFile::encodeName(Socket));
                    return true;
                }
            }
            QThread::msleep(20);
        }
        return false;
    }
    ~TDaemon() {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) FProcess.kill();
        FProcess.waitForFinished(5000);
    }
    // The daemon's processor time so far (user and system), in milliseconds.
    double CpuMs() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(FProcess.processId()));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray line = stat.readAll();
        // After the program name in parentheses: state is the first field, utime the 12th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13) return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 /
               double(sysconf(_SC_CLK_TCK));
    }
    QString Socket;
    QString MusicDir;

private:
    QProcess FProcess;
};

// count tracks copied below dest (50 folders), rated and played in part, and
// playlists of entries each, drawn through the tracks.
void FillModel(TIpodMusicDb& db, const QString& dest, int count, int playlists, int entries, bool files,
               const QByteArray& bytes, bool rated = true) {
    db.DestDir = dest;
    db.Playlists.Add().Name = QStringLiteral("Bench iPod");
    db.Tracks.Reserve(count);
    for (int i = 0; i < count; ++i) {
        TTrackItem& t = db.Tracks.Add();
        t.Id = 1000 + i;
        t.Title = files ? QStringLiteral("Track %1").arg(i, 4, 10, QLatin1Char('0'))
                        : QStringLiteral("Track %1").arg(i);
        t.Artist = files ? QStringLiteral("Artist %1").arg(i % 300, 3, 10, QLatin1Char('0'))
                         : QStringLiteral("Artist %1").arg(i % 300);
        t.Duration = 180000 + quint32(i % 97) * 1000;
        t.Rating = rated ? quint8((i % 6) * 20) : 0;
        t.PlayCount = rated ? quint32(i % 13) : 0;
        t.Size = quint32(bytes.size());
        t.CopyState = 1;
        t.ITunesSourceId = -1;
        const QString folder = dest + QStringLiteral("F%1/").arg(i % 50, 2, 10, QLatin1Char('0'));
        t.DestPath = folder + t.Title + QStringLiteral(".mp3");
        if (files) {
            QDir().mkpath(folder);
            QByteArray song = bytes;
            if (const qsizetype at = song.indexOf(TitleMark); at >= 0)
                song.replace(at, TitleMark.size(), t.Title.toLatin1());
            if (const qsizetype at = song.indexOf(ArtistMark); at >= 0)
                song.replace(at, ArtistMark.size(), t.Artist.toLatin1());
            WriteBytes(t.DestPath, song);
        }
        db.Tracks.CheckItem(i);
    }
    for (int p = 0; p < playlists; ++p) {
        TPlayListItem& list = db.Playlists.Add();
        list.Name = QStringLiteral("Playlist %1").arg(p);
        for (int e = 0; e < entries; ++e)
            list.AddTrackId(1000 + (p * 7919 + e * 104729) % count);
    }
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// One hand-over of the 5,000 copies to a fresh daemon, timed; with rerun, a second one
// of the same tracks to the same daemon is the one timed (every song found).
void HandOver(benchmark::State& state, bool rated, bool stickersInMemory, bool rerun) {
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir temp;
        QTemporaryDir memory(QStringLiteral("/dev/shm/quenlor-bench-XXXXXX"));
        auto daemon = std::make_unique<TDaemon>();
        if (!daemon->Start(temp.path(), stickersInMemory && memory.isValid() ? memory.path() : temp.path())) {
            state.SkipWithError("mpd is not installed or did not start");
            return;
        }
        const QByteArray bytes = TaggedSong(temp.path(), TitleMark.constData(), ArtistMark.constData());
        TIpodMusicDb db(nullptr);
        FillModel(db, daemon->MusicDir + QStringLiteral("/Copies/"), 5000, 50, 100, true, bytes, rated);
        if (rerun) TLibrarySync(db, {true, false, false}).Run();
        db.Log.clear();
        const double oursBefore = ProcessCpuMs();
        const double daemonBefore = daemon->CpuMs();
        state.ResumeTiming();
        TLibrarySync sync(db, {true, false, false});
        const int inLibrary = sync.Run();
        state.PauseTiming();
        state.counters["cpu_ours_ms"] = ProcessCpuMs() - oursBefore;
        state.counters["cpu_mpd_ms"] = daemon->CpuMs() - daemonBefore;
        if (db.Log.contains(QStringLiteral("[X]")) || db.Log.contains(QStringLiteral("[!]")))
            state.SkipWithError(qPrintable(db.Log));
        state.counters["inLibrary"] = inLibrary;
        state.counters["found"] = sync.Result.Found;
        state.counters["playlists"] = sync.Result.Playlists;
        state.counters["stickers"] = sync.Result.Stickers;
        daemon.reset();
        state.ResumeTiming();
    }
}

// rated: 0 no ratings or play counts (tracks, the daemon's update and playlists alone);
// 1 ratings on 5 of 6 tracks and play counts on 12 of 13, each one sticker, with the
// daemon's sticker database on this disk; 2 the same with it in memory (/dev/shm), to
// show what the disk's flushes cost: the daemon commits every sticker on its own.
void BM_HandOverToMpd(benchmark::State& state) {
    const int rated = int(state.range(0));
    HandOver(state, rated != 0, rated == 2, false);
}
BENCHMARK(BM_HandOverToMpd)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"rated"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The rated hand-over once more to the same daemon (sticker database on this disk), as
// after a second transfer into the same folder: every song is found, nothing differs.
void BM_HandOverToMpdRerun(benchmark::State& state) {
    HandOver(state, true, false, true);
}
BENCHMARK(BM_HandOverToMpdRerun)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PlaylistFiles(benchmark::State& state) {
    const bool rerun = state.range(0) != 0;
    QTemporaryDir temp;
    TIpodMusicDb db(nullptr);
    FillModel(db, temp.path() + QStringLiteral("/"), 50000, 200, 250, false, {});
    if (rerun) WritePlaylistFiles(db);
    TPlaylistFilesResult result;
    for (auto _ : state) {
        if (!rerun) {
            state.PauseTiming();
            QDir(temp.path() + QStringLiteral("/Playlists")).removeRecursively();
            state.ResumeTiming();
        }
        result = WritePlaylistFiles(db);
    }
    state.counters["written"] = result.Written;
    state.counters["kept"] = result.Kept;
}
BENCHMARK(BM_PlaylistFiles)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"rerun"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TagsPerFile(benchmark::State& state) {
    constexpr int Files = 50;
    QTemporaryDir temp;
    const QByteArray bytes = TaggedSong(temp.path()) + SilentMp3(240000); // about 4 MB
    QStringList paths;
    for (int i = 0; i < Files; ++i)
        paths.append(temp.path() + QStringLiteral("/Song %1.mp3").arg(i));
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& p : paths) {
            QFile::remove(p);
            WriteBytes(p, bytes);
        }
        state.ResumeTiming();
        for (const QString& p : paths) {
            QString error;
            bool list = false;
            if (WriteTrackTags({p, 80, 12, quint32(bytes.size())}, error, list) != TTagOutcome::Written)
                state.SkipWithError("a file was not tagged");
        }
    }
    state.SetItemsProcessed(state.iterations() * Files);
    state.counters["ms_per_file"] = benchmark::Counter(
        double(Files) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TagsPerFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
