/*
 * Wraps the libmpdclient C API in TMpdClient. Connect opens the connection, sends a password taken
 * from the connection settings and narrows song answers to artist and title. Every later call
 * sends a command, reads the answer into Qt types and ends with mpd_response_finish. All failures
 * pass through Fail, which copies the library's message into FError and clears only server
 * refusals, so a transport error leaves the connection Broken. The long list exchanges raise the
 * time-out for their scope through TLongExchange, which restores the FTimeoutMs that Connect
 * recorded.
 */
#include "MpdClient.h"

#include <QThread>
#include <mpd/client.h>

namespace {

// The protocol is line-based: a line break inside an argument would end the command.
bool Sendable(const QString& text) {
    // Both CR and LF are checked, so an argument such as "a\rb" gives false and the caller does
    // not send it.
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
}

// Command lists longer than this are split, well below the daemon's limit.
constexpr int CommandListMax = 64;
// The daemon commits every sticker on its own, each a flush of its database to disk:
// a list of them may take seconds on a slow disk, so their answer gets this long.
constexpr unsigned ListTimeoutMs = 120000;

// Gives one exchange a longer time-out and restores the connection's own afterwards.
class TLongExchange {
public:
    // Raises the time-out and never lowers it: a connection time-out of 30000 ms becomes 120000
    // for the exchange, while one of 200000 stays 200000.
    TLongExchange(mpd_connection* c, unsigned normalMs) : FConnection(c), FNormalMs(normalMs) {
        mpd_connection_set_timeout(FConnection, qMax(normalMs, ListTimeoutMs));
    }
    // Runs on every return path of the enclosing call, including the early returns through Fail,
    // so the raised time-out never outlives the exchange.
    ~TLongExchange() { mpd_connection_set_timeout(FConnection, FNormalMs); }
    TLongExchange(const TLongExchange&) = delete;
    TLongExchange& operator=(const TLongExchange&) = delete;

private:
    mpd_connection* FConnection;
    unsigned FNormalMs;
};

// Takes ownership of song and frees it, so callers that only borrow a song, such as one held by an
// entity, must pass a copy. Only the first artist and title values are read, and a missing tag
// gives an empty string.
TMpdSong TakeSong(mpd_song* song) {
    const char* artist = mpd_song_get_tag(song, MPD_TAG_ARTIST, 0);
    const char* title = mpd_song_get_tag(song, MPD_TAG_TITLE, 0);
    TMpdSong result{QString::fromUtf8(mpd_song_get_uri(song)), artist ? QString::fromUtf8(artist) : QString(),
                    title ? QString::fromUtf8(title) : QString()};
    mpd_song_free(song);
    return result;
}

} // namespace

TMpdClient::~TMpdClient() {
    if (FConnection) mpd_connection_free(FConnection);
}

// A null message from the library becomes "unknown error". Only MPD_ERROR_SERVER is cleared: the
// daemon refused one command but the stream is still in step. Any other error stays, so Broken()
// reports it. Without a connection, FError keeps its old value.
bool TMpdClient::Fail() {
    if (!FConnection) return false;
    const char* message = mpd_connection_get_error_message(FConnection);
    FError = message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
    if (mpd_connection_get_error(FConnection) == MPD_ERROR_SERVER) mpd_connection_clear_error(FConnection);
    return false;
}

// True before Connect and after any error left uncleared, so a caller can tell a refusal (Error()
// set, Broken() false) from a lost connection.
bool TMpdClient::Broken() const {
    return !FConnection || mpd_connection_get_error(FConnection) != MPD_ERROR_SUCCESS;
}

// Any earlier connection is freed first, so Connect also serves as a reconnect. On every failure
// path FConnection ends up null.
bool TMpdClient::Connect(int timeoutMs) {
    if (FConnection) mpd_connection_free(FConnection);
    // MPD_TIMEOUT, when set, is the user's word on the time-out; 0 lets the library read it.
    const unsigned timeout = qEnvironmentVariableIsSet("MPD_TIMEOUT") ? 0u : unsigned(qMax(1, timeoutMs));
    // A null host and port 0 let the library take the host and port from MPD_HOST and MPD_PORT.
    FConnection = mpd_connection_new(nullptr, 0, timeout);
    const mpd_settings* used = FConnection ? mpd_connection_get_settings(FConnection) : nullptr;
    // FTimeoutMs keeps the time-out actually in force (the library's own when 0 was passed),
    // because TLongExchange restores this value after each long exchange.
    FTimeoutMs = used ? mpd_settings_get_timeout_ms(used) : timeout;
    if (!FConnection) {
        FError = QStringLiteral("out of memory");
        return false;
    }
    // The library returns a connection object even when connecting failed. Its error must be read
    // through Fail before the object is freed.
    if (mpd_connection_get_error(FConnection) != MPD_ERROR_SUCCESS) {
        Fail();
        mpd_connection_free(FConnection);
        FConnection = nullptr;
        return false;
    }
    const mpd_settings* settings = mpd_connection_get_settings(FConnection);
    const char* password = settings ? mpd_settings_get_password(settings) : nullptr;
    // A password parsed from "password@host" is sent at once; an empty one counts as none.
    if (password && *password && !mpd_run_password(FConnection, password)) {
        Fail();
        mpd_connection_free(FConnection);
        FConnection = nullptr;
        return false;
    }
    TagsInAnswers(true);
    return true;
}

// The daemon's tag list is cleared first, so false leaves answers with no tags and true leaves
// exactly artist and title. A refusal goes through Fail, which clears it: the connection stays
// usable and only Error() shows the refusal.
void TMpdClient::TagsInAnswers(bool titleAndArtist) {
    if (!FConnection) return;
    static const mpd_tag_type types[] = {MPD_TAG_ARTIST, MPD_TAG_TITLE};
    // A daemon too old to choose refuses; its answers then carry every tag.
    if (!mpd_run_clear_tag_types(FConnection) ||
        (titleAndArtist && !mpd_run_enable_tag_types(FConnection, types, 2)))
        Fail();
}

QString TMpdClient::Version() const {
    if (!FConnection) return {};
    const unsigned* v = mpd_connection_get_server_version(FConnection);
    return QStringLiteral("%1.%2.%3").arg(v[0]).arg(v[1]).arg(v[2]);
}

// Sends the raw "config" command and reads only the music_directory pair; mpd_response_finish
// consumes the rest of the answer.
QString TMpdClient::MusicDirectory() {
    // The comma expression records the error and returns an empty folder in one statement.
    if (!FConnection || !mpd_send_command(FConnection, "config", nullptr)) return Fail(), QString();
    QString folder;
    if (mpd_pair* pair = mpd_recv_pair_named(FConnection, "music_directory")) {
        folder = QString::fromUtf8(pair->value);
        mpd_return_pair(FConnection, pair);
    }
    if (!mpd_response_finish(FConnection)) return Fail(), QString();
    // Trailing slashes are removed but a lone "/" is kept: "/srv/music//" becomes "/srv/music",
    // and "/" stays "/".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool TMpdClient::FindByTitle(const QString& title, QList<TMpdSong>& songs) {
    songs.clear();
    if (!FConnection) return false;
    if (!Sendable(title)) {
        FError = QStringLiteral("a title with a line break cannot be looked up");
        return false;
    }
    const QByteArray value = title.toUtf8();
    // Passing true asks for an exact match. Any failure while the search is being built cancels
    // it, so the connection is not left in the middle of a command.
    if (!mpd_search_db_songs(FConnection, true) ||
        !mpd_search_add_tag_constraint(FConnection, MPD_OPERATOR_DEFAULT, MPD_TAG_TITLE, value.constData()) ||
        !mpd_search_commit(FConnection)) {
        mpd_search_cancel(FConnection);
        return Fail();
    }
    while (mpd_song* song = mpd_recv_song(FConnection))
        songs.append(TakeSong(song));
    // When finishing fails, songs keeps what was received before the error and the result is
    // false.
    return mpd_response_finish(FConnection) || Fail();
}

// Listing a path returns a song or the contents of a directory. Only a song entry whose uri equals
// the path exactly counts, so a directory of that name gives false.
bool TMpdClient::HasSong(const QString& uri) {
    if (!FConnection || !Sendable(uri)) return false;
    const QByteArray path = uri.toUtf8();
    if (!mpd_send_list_meta(FConnection, path.constData())) return Fail();
    bool found = false;
    while (mpd_entity* entity = mpd_recv_entity(FConnection)) {
        if (mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG &&
            path == mpd_song_get_uri(mpd_entity_get_song(entity)))
            found = true;
        mpd_entity_free(entity);
    }
    if (!mpd_response_finish(FConnection)) {
        // "No such file" is an answer, not a failure.
        const bool missing = mpd_connection_get_error(FConnection) == MPD_ERROR_SERVER &&
                             mpd_connection_get_server_error(FConnection) == MPD_SERVER_ERROR_NO_EXIST;
        Fail();
        // FError is emptied after Fail, so a caller can tell a missing song (false, no error) from
        // a failed exchange.
        if (missing) FError.clear();
        return false;
    }
    return found;
}

bool TMpdClient::Update(const QString& uri, unsigned& jobId) {
    jobId = 0;
    if (!FConnection || !Sendable(uri)) return false;
    // The daemon answers with a job number above zero, and 0 means failure. An empty uri passes
    // null, which asks for an update of the whole database.
    jobId = mpd_run_update(FConnection, uri.isEmpty() ? nullptr : uri.toUtf8().constData());
    return jobId != 0 || Fail();
}

bool TMpdClient::WaitForUpdate(unsigned jobId, int timeoutMs) {
    if (!FConnection) return false;
    // waited counts the sleeps, not real time. With timeoutMs 1000 the status is asked 51 times
    // (waited 0 to 1000) before the call gives up, each round costing 20 ms plus one exchange.
    for (int waited = 0;; waited += 20) {
        mpd_status* status = mpd_run_status(FConnection);
        if (!status) return Fail();
        const unsigned current = mpd_status_get_update_id(status);
        mpd_status_free(status);
        // Jobs run one after the other: no job, or a later one, means ours has ended.
        if (current == 0 || current > jobId) return true;
        if (waited >= timeoutMs) {
            FError = QStringLiteral("the database update did not end within %1 s").arg(timeoutMs / 1000);
            return false;
        }
        QThread::msleep(20);
    }
}

bool TMpdClient::SetStickers(const QList<TSticker>& stickers) {
    if (!FConnection) return false;
    // The long time-out holds for every batch and is restored when longer goes out of scope, also
    // on an early return.
    const TLongExchange longer(FConnection, FTimeoutMs);
    // Stickers go in batches of CommandListMax: 150 stickers make lists of 64, 64 and 22, each
    // answered before the next is sent.
    for (qsizetype start = 0; start < stickers.size(); start += CommandListMax) {
        if (!mpd_command_list_begin(FConnection, false)) return Fail();
        for (qsizetype i = start; i < qMin(stickers.size(), start + CommandListMax); ++i) {
            const TSticker& s = stickers[i];
            // A sticker whose uri or value holds a line break is left out of the list without an
            // error; the others are still sent.
            if (Sendable(s.Uri) && Sendable(s.Value) &&
                !mpd_send_sticker_set(FConnection, "song", s.Uri.toUtf8().constData(),
                                      s.Name.toUtf8().constData(), s.Value.toUtf8().constData()))
                return Fail();
        }
        // Starting the list with false asks for a single answer per list, so a refusal anywhere in
        // a batch ends the whole call, while the batches before it stay stored.
        if (!mpd_command_list_end(FConnection) || !mpd_response_finish(FConnection)) return Fail();
    }
    return true;
}

bool TMpdClient::StickersBelow(const QString& folder, const QString& name, const QSet<QString>& wanted,
                               QHash<QString, QString>& values) {
    values.clear();
    if (!FConnection || !Sendable(folder) || !Sendable(name)) return false;
    const TLongExchange longer(FConnection, FTimeoutMs);
    // The daemon returns every song below folder that has this sticker, in one answer; filtering
    // by wanted happens only while reading it.
    if (!mpd_send_sticker_find(FConnection, "song", folder.toUtf8().constData(), name.toUtf8().constData()))
        return Fail();
    // The answer names each song ("file") followed by its sticker ("name=value").
    QString song;
    while (mpd_pair* pair = mpd_recv_pair(FConnection)) {
        if (qstrcmp(pair->name, "file") == 0) {
            song = QString::fromUtf8(pair->value);
        } else if (qstrcmp(pair->name, "sticker") == 0 && wanted.contains(song)) {
            size_t nameLength = 0;
            if (const char* value = mpd_parse_sticker(pair->value, &nameLength))
                values.insert(song, QString::fromUtf8(value));
        }
        mpd_return_pair(FConnection, pair);
    }
    return mpd_response_finish(FConnection) || Fail();
}

bool TMpdClient::ListPlaylists(QStringList& names) {
    names.clear();
    // Unlike the other calls, a missing connection also goes through Fail, which then leaves
    // FError unchanged.
    if (!FConnection || !mpd_send_list_playlists(FConnection)) return Fail();
    while (mpd_playlist* playlist = mpd_recv_playlist(FConnection)) {
        names.append(QString::fromUtf8(mpd_playlist_get_path(playlist)));
        mpd_playlist_free(playlist);
    }
    return mpd_response_finish(FConnection) || Fail();
}

bool TMpdClient::PlaylistSongs(const QString& name, QList<TMpdSong>& songs) {
    songs.clear();
    if (!FConnection || !Sendable(name)) return false;
    if (!mpd_send_list_playlist_meta(FConnection, name.toUtf8().constData())) return Fail();
    // The entity owns its song and mpd_entity_free releases it, so TakeSong gets a copy from
    // mpd_song_dup. Entities that are not songs are skipped.
    while (mpd_entity* entity = mpd_recv_entity(FConnection)) {
        if (mpd_entity_get_type(entity) == MPD_ENTITY_TYPE_SONG)
            songs.append(TakeSong(mpd_song_dup(mpd_entity_get_song(entity))));
        mpd_entity_free(entity);
    }
    return mpd_response_finish(FConnection) || Fail();
}

bool TMpdClient::PlaylistAdd(const QString& name, const QStringList& uris) {
    if (!FConnection || !Sendable(name)) return false;
    const QByteArray list = name.toUtf8();
    const TLongExchange longer(FConnection, FTimeoutMs);
    // Uses the same batching as SetStickers: 64 uris per command list, each list answered before
    // the next. A uri with a line break is skipped silently.
    for (qsizetype start = 0; start < uris.size(); start += CommandListMax) {
        if (!mpd_command_list_begin(FConnection, false)) return Fail();
        for (qsizetype i = start; i < qMin(uris.size(), start + CommandListMax); ++i)
            if (Sendable(uris[i]) &&
                !mpd_send_playlist_add(FConnection, list.constData(), uris[i].toUtf8().constData()))
                return Fail();
        if (!mpd_command_list_end(FConnection) || !mpd_response_finish(FConnection)) return Fail();
    }
    return true;
}
