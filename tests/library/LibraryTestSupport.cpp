/*
 * Support for library tests that run a real music player daemon in the test's temporary folder and
 * query it through libmpdclient. TMpdServer writes a configuration, starts the daemon and polls
 * its Unix socket until the first database scan has ended. TLibraryTest points MPD_HOST at a
 * socket that does not exist in SetUp, so nothing reaches an outside daemon; StartMpd then points
 * it at its own daemon through Use, and TearDown restores the old value. The query helpers open a
 * fresh connection per call and free it before returning, giving empty results when no daemon
 * runs.
 */
#include "LibraryTestSupport.h"

#include "MediaFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <mpd/client.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

// Looks in PATH first, then in /usr/bin; empty when neither has it.
QString MpdProgram() {
    QString program = QStandardPaths::findExecutable(QStringLiteral("mpd"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("mpd"), {QStringLiteral("/usr/bin")});
    return program;
}

TMpdServer::TMpdServer(const QString& folder, bool stickers, const QString& password)
    : Folder(folder), Stickers(stickers), Password(password) {
    MusicDir = Folder + QStringLiteral("/music");
    PlaylistDir = Folder + QStringLiteral("/mpd-playlists");
    Socket = Folder + QStringLiteral("/mpd-socket");
}

TMpdServer::~TMpdServer() {
    Stop();
}

bool TMpdServer::Start(QString& why) {
    const QString program = MpdProgram();
    if (program.isEmpty()) {
        why = QStringLiteral("mpd is not installed");
        return false;
    }
    QDir().mkpath(MusicDir);
    QDir().mkpath(PlaylistDir);
    // bind_to_address with a file path makes the daemon listen on a Unix socket; auto_update off
    // means the database changes only when a client asks. The arg order fills %1 to %4 with
    // MusicDir, PlaylistDir, Folder and Socket.
    QString config = QStringLiteral("music_directory \"%1\"\n"
                                    "playlist_directory \"%2\"\n"
                                    "db_file \"%3/mpd-database\"\n"
                                    "bind_to_address \"%4\"\n"
                                    "log_file \"%3/mpd-log\"\n"
                                    "zeroconf_enabled \"no\"\n"
                                    "auto_update \"no\"\n"
                                    "audio_output {\n  type \"null\"\n  name \"null\"\n}\n")
                         .arg(MusicDir, PlaylistDir, Folder, Socket);
    // Without a sticker_file the daemon keeps no stickers, which
    // WithoutStickersTheTracksAreStillAdded relies on.
    if (Stickers) config += QStringLiteral("sticker_file \"%1/mpd-stickers\"\n").arg(Folder);
    if (!Password.isEmpty())
        config += QStringLiteral("password \"%1@read,add,control,admin\"\n").arg(Password);
    WriteAll(Folder + QStringLiteral("/mpd.conf"), config.toUtf8());
    // Merged channels so the failure message below carries both standard output and error output.
    FProcess.setProcessChannelMode(QProcess::MergedChannels);
    FProcess.start(program, {QStringLiteral("--no-daemon"), Folder + QStringLiteral("/mpd.conf")});
    if (!FProcess.waitForStarted(10000)) {
        why = QStringLiteral("mpd did not start: ") + FProcess.errorString();
        return false;
    }
    // Up when the socket answers and the first scan of the music folder has ended.
    for (int waited = 0; waited < 20000; waited += 20) {
        if (FProcess.state() != QProcess::Running) break;
        if (QFileInfo::exists(Socket)) {
            // Port 0 with a path connects to the Unix socket; each try waits at most 2000 ms.
            mpd_connection* c = mpd_connection_new(QFile::encodeName(Socket).constData(), 0, 2000);
            bool ready = false;
            if (c && mpd_connection_get_error(c) == MPD_ERROR_SUCCESS &&
                (Password.isEmpty() || mpd_run_password(c, Password.toUtf8().constData()))) {
                if (mpd_status* s = mpd_run_status(c)) {
                    // An update id of 0 means no database update is running, so the first scan has
                    // finished.
                    ready = mpd_status_get_update_id(s) == 0;
                    mpd_status_free(s);
                }
            }
            if (c) mpd_connection_free(c);
            if (ready) return true;
        }
        QThread::msleep(20);
    }
    // The reason joins the daemon's output and its log file so a failing start can be diagnosed
    // from the test output.
    why = QStringLiteral("mpd did not come up: ") + QString::fromUtf8(FProcess.readAll()) +
          QString::fromUtf8(ReadAll(Folder + QStringLiteral("/mpd-log")));
    return false;
}

void TMpdServer::Stop() {
    if (FProcess.state() == QProcess::NotRunning) return;
    // Asks politely first; only after 10 s without an exit is the process killed.
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000)) {
        FProcess.kill();
        FProcess.waitForFinished(5000);
    }
}

void TMpdServer::Use() const {
    // The value is password@socket or the bare socket path; programs started later inherit it.
    qputenv("MPD_HOST",
            (Password.isEmpty() ? QByteArray() : Password.toUtf8() + '@') + QFile::encodeName(Socket));
}

qint64 WriteSong(const QString& path, const QString& title, const QString& artist, int milliseconds) {
    QDir().mkpath(QFileInfo(path).path());
    WriteAll(path, SilentMp3(milliseconds));
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
        tag->setTitle(TagLib::String(title.toUtf8().constData(), TagLib::String::UTF8));
        tag->setArtist(TagLib::String(artist.toUtf8().constData(), TagLib::String::UTF8));
        file.save(TagLib::MPEG::File::ID3v2);
    }
    return QFileInfo(path).size();
}

bool EncodeTone(const QString& path, const QString& format, QString& why) {
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty()) {
        why = QStringLiteral("gst-launch-1.0 is not installed");
        return false;
    }
    QStringList pipeline = {
        QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("num-buffers=20"),
        QStringLiteral("!"),  QStringLiteral("audioconvert"), QStringLiteral("!")};
    // Any format other than mp3 or aac is taken as alac.
    if (format == QLatin1String("mp3"))
        pipeline << QStringLiteral("lamemp3enc") << QStringLiteral("!") << QStringLiteral("id3v2mux");
    else if (format == QLatin1String("aac"))
        pipeline << QStringLiteral("avenc_aac") << QStringLiteral("!") << QStringLiteral("mp4mux");
    else
        pipeline << QStringLiteral("avenc_alac") << QStringLiteral("!") << QStringLiteral("mp4mux");
    pipeline << QStringLiteral("!") << QStringLiteral("filesink") << QStringLiteral("location=") + path;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(gst, pipeline);
    // Fails on a run over 60 s, a nonzero exit or an empty or absent output file.
    if (!p.waitForFinished(60000) || p.exitCode() != 0 || QFileInfo(path).size() == 0) {
        why =
            QStringLiteral("the %1 encoder is not available: ").arg(format) + QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

void TLibraryTest::SetUp() {
    ASSERT_TRUE(Temp.isValid());
    OldMpdHost = qgetenv("MPD_HOST");
    qunsetenv("MPD_PORT");
    qunsetenv("MPD_TIMEOUT");
    // Nothing reaches a daemon the user may run: without one of ours there is none.
    qputenv("MPD_HOST", QFile::encodeName(Temp.path() + QStringLiteral("/no-mpd-here")));
    Db = std::make_unique<TIpodMusicDb>(nullptr);
    // The trailing slash lets helpers append a file name directly.
    Db->DestDir = Temp.path() + QStringLiteral("/music/Copies/");
    QDir().mkpath(Db->DestDir);
    // The first playlist; with only it present the hand-over stores no playlist.
    Db->Playlists.Add().Name = QStringLiteral("Test iPod");
}

void TLibraryTest::TearDown() {
    // The daemon is stopped here, while its folder in Temp still exists.
    Mpd.reset();
    // A null value means MPD_HOST was unset, which differs from set but empty.
    if (OldMpdHost.isNull())
        qunsetenv("MPD_HOST");
    else
        qputenv("MPD_HOST", OldMpdHost);
}

bool TLibraryTest::StartMpd(QString& why, bool stickers, const QString& password) {
    Mpd = std::make_unique<TMpdServer>(Temp.path(), stickers, password);
    if (!Mpd->Start(why)) {
        // Mpd is null afterwards, so the query helpers return empty results.
        Mpd.reset();
        // Installed but not coming up is a fault; not installed is a reason to skip.
        if (!MpdProgram().isEmpty()) ADD_FAILURE() << qPrintable(why);
        return false;
    }
    Mpd->Use();
    return true;
}

TTrackItem& TLibraryTest::AddCopiedTrack(const QString& title, const QString& artist, const QString& fileName,
                                         quint8 rating, quint32 playCount) {
    // fileName may hold a subfolder, as Sub/Alone.mp3; WriteSong creates it.
    const QString path = Db->DestDir + fileName;
    const qint64 size = WriteSong(path, title, artist);
    TTrackItem& t = Db->Tracks.Add();
    // Id is 100 plus the count after Add, so the first track gets 101.
    t.Id = 100 + Db->Tracks.Count();
    t.Title = title;
    t.Artist = artist;
    t.Size = quint32(size);
    t.Duration = 1500;
    t.Rating = rating;
    t.PlayCount = playCount;
    t.Location = QStringLiteral(":iPod_Control:Music:F00:") + fileName;
    t.ITunesSourceId = -1;
    // CopyState 1 with DestPath set is the state the hand-over tests expect a copied track to
    // start from; CheckItem then ticks it.
    t.CopyState = 1;
    t.DestPath = path;
    Db->Tracks.CheckItem(Db->Tracks.Count() - 1);
    return t;
}

TPlayListItem& TLibraryTest::AddPlaylist(const QString& name, const QList<qint64>& ids) {
    TPlayListItem& p = Db->Playlists.Add();
    p.Name = name;
    // Ids are added in order, repeats and unknown ids included.
    for (qint64 id : ids)
        p.AddTrackId(id);
    return p;
}

namespace {
// Returns null when there is no server, the connection fails or the password is refused; the
// caller frees a returned connection.
mpd_connection* Connect(const TMpdServer* server) {
    if (!server) return nullptr;
    mpd_connection* c = mpd_connection_new(QFile::encodeName(server->Socket).constData(), 0, 5000);
    if (c && (mpd_connection_get_error(c) != MPD_ERROR_SUCCESS ||
              (!server->Password.isEmpty() && !mpd_run_password(c, server->Password.toUtf8().constData())))) {
        mpd_connection_free(c);
        return nullptr;
    }
    return c;
}
} // namespace

QString TLibraryTest::Sticker(const QString& uri, const QString& name) const {
    mpd_connection* c = Connect(Mpd.get());
    if (!c) return {};
    QString value;
    if (mpd_send_sticker_get(c, "song", uri.toUtf8().constData(), name.toUtf8().constData())) {
        // Keeps the last value received; empty when the song has none or the command fails.
        while (mpd_pair* pair = mpd_recv_sticker(c)) {
            value = QString::fromUtf8(pair->value);
            mpd_return_sticker(c, pair);
        }
        mpd_response_finish(c);
    }
    mpd_connection_free(c);
    return value;
}

QStringList TLibraryTest::StoredPlaylist(const QString& name) const {
    QStringList uris;
    mpd_connection* c = Connect(Mpd.get());
    if (!c) return uris;
    if (mpd_send_list_playlist(c, name.toUtf8().constData())) {
        // Song paths in stored order; repeats are kept.
        while (mpd_pair* pair = mpd_recv_pair_named(c, "file")) {
            uris.append(QString::fromUtf8(pair->value));
            mpd_return_pair(c, pair);
        }
        mpd_response_finish(c);
    }
    mpd_connection_free(c);
    return uris;
}

QStringList TLibraryTest::StoredPlaylists() const {
    QStringList names;
    mpd_connection* c = Connect(Mpd.get());
    if (!c) return names;
    if (mpd_send_list_playlists(c)) {
        while (mpd_playlist* p = mpd_recv_playlist(c)) {
            names.append(QString::fromUtf8(mpd_playlist_get_path(p)));
            mpd_playlist_free(p);
        }
        mpd_response_finish(c);
    }
    mpd_connection_free(c);
    // Sorted so tests compare without depending on the daemon's order.
    names.sort();
    return names;
}

QStringList TLibraryTest::SongsTitled(const QString& title) const {
    QStringList uris;
    mpd_connection* c = Connect(Mpd.get());
    if (!c) return uris;
    // true asks for exact matches on the title.
    mpd_search_db_songs(c, true);
    mpd_search_add_tag_constraint(c, MPD_OPERATOR_DEFAULT, MPD_TAG_TITLE, title.toUtf8().constData());
    if (mpd_search_commit(c)) {
        while (mpd_song* s = mpd_recv_song(c)) {
            uris.append(QString::fromUtf8(mpd_song_get_uri(s)));
            mpd_song_free(s);
        }
        mpd_response_finish(c);
    }
    mpd_connection_free(c);
    uris.sort();
    return uris;
}

QStringList LogLines(const QString& log) {
    // The log ends each line with CRLF, so the split leaves a trailing empty entry that is removed
    // with any other empty line.
    QStringList lines = log.split(QStringLiteral("\r\n"));
    lines.removeAll(QString());
    return lines;
}
