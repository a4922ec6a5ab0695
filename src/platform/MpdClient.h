#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct mpd_connection;

// One song of the music player daemon's database: its path below the music folder,
// its title and first artist.
struct TMpdSong {
    QString Uri;
    QString Artist;
    QString Title;
};

// A connection to the music player daemon (MPD), the music library that Linux players
// share. Used by one thread at a time. Every call reports failure by its result and
// leaves the reason in Error(); a refusal by the daemon (a missing song, a sticker
// database that is switched off) keeps the connection usable, anything else breaks it
// (Broken()).
class TMpdClient {
public:
    TMpdClient() = default;
    ~TMpdClient();
    TMpdClient(const TMpdClient&) = delete;
    TMpdClient& operator=(const TMpdClient&) = delete;

    // Connects where MPD_HOST and MPD_PORT point (a socket path, a host name, either
    // with "password@" in front), as every client of the daemon reads them. timeoutMs
    // bounds the connection and every later call unless MPD_TIMEOUT says otherwise.
    bool Connect(int timeoutMs);
    bool Connected() const { return FConnection != nullptr; }
    bool Broken() const;
    QString Error() const { return FError; }
    // The protocol version the daemon announced, as "0.23.5".
    QString Version() const;

    // The daemon's music folder without a trailing "/"; empty when it does not tell
    // (it does so only over a local socket).
    QString MusicDirectory();
    // Songs whose title is exactly title. False on an error.
    bool FindByTitle(const QString& title, QList<TMpdSong>& songs);
    // Whether the database holds the song at uri; false (with no error) when it does not.
    bool HasSong(const QString& uri);
    // Songs in answers carry their title and artist (true, as after Connect) or no tags
    // at all (false): a song with a tag longer than an answer line may hold would break
    // the connection where the tags are not needed.
    void TagsInAnswers(bool titleAndArtist);
    // Starts an update of the folder or file at uri; jobId receives the job's number.
    bool Update(const QString& uri, unsigned& jobId);
    // Waits until the update job has ended, at most timeoutMs; false on a time-out.
    bool WaitForUpdate(unsigned jobId, int timeoutMs);
    // Sets song stickers (uri, name, value), many to an exchange. The daemon stops at
    // the first it refuses; false then.
    struct TSticker {
        QString Uri;
        QString Name;
        QString Value;
    };
    bool SetStickers(const QList<TSticker>& stickers);
    // The values of the song sticker name below folder ("" for the whole database), in
    // one exchange; only the songs in wanted are kept (song -> value). A daemon without
    // a sticker database, or without that folder, refuses.
    bool StickersBelow(const QString& folder, const QString& name, const QSet<QString>& wanted,
                       QHash<QString, QString>& values);
    // The stored playlists' names.
    bool ListPlaylists(QStringList& names);
    // The songs of a stored playlist, in order, with their tags where the database has
    // the song.
    bool PlaylistSongs(const QString& name, QList<TMpdSong>& songs);
    // Appends songs to a stored playlist (creating it), in one exchange.
    bool PlaylistAdd(const QString& name, const QStringList& uris);

private:
    // Takes the connection's error into FError; clears a refusal so the connection
    // can go on. Returns false for the caller's convenience.
    bool Fail();
    mpd_connection* FConnection = nullptr;
    unsigned FTimeoutMs = 30000;
    QString FError;
};
