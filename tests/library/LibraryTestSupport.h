#pragma once

#include "iPodMusic.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A real music player daemon on a socket in a temporary folder, with its own music
// folder, database, sticker file and playlist folder and a null audio output. Stopped
// when the object goes.
class TMpdServer {
public:
    // With a password the daemon grants nothing to a client that has not sent it.
    explicit TMpdServer(const QString& folder, bool stickers = true, const QString& password = {});
    ~TMpdServer();
    // Starts the daemon and waits for its socket and its first database scan; false
    // (with the reason) when it is not installed or does not come up.
    bool Start(QString& why);
    void Stop();
    // Points MPD_HOST at the daemon for this process and the programs it starts.
    void Use() const;

    QString Folder;
    QString MusicDir;
    QString PlaylistDir;
    QString Socket;
    bool Stickers;
    QString Password;

private:
    QProcess FProcess;
};

// The daemon program, or empty when it is not installed.
QString MpdProgram();

// Writes a short MP3 file (silent audio, our own writer) with title and artist in its
// ID3v2 tag; returns its size.
qint64 WriteSong(const QString& path, const QString& title, const QString& artist, int milliseconds = 1500);

// Encodes a short tone with GStreamer into path: "mp3", "aac" (MPEG-4) or "alac"
// (MPEG-4). False (with the reason) when the encoder is not installed.
bool EncodeTone(const QString& path, const QString& format, QString& why);

// What a library test works on: a database object whose tracks are added directly as
// if a transfer had just copied them into DestDir.
class TLibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the daemon; false with the reason to skip when it is not installed (a
    // daemon that is installed but does not come up fails the test as well).
    bool StartMpd(QString& why, bool stickers = true, const QString& password = {});
    // A ticked track copied to DestDir + fileName (a tagged song written there).
    TTrackItem& AddCopiedTrack(const QString& title, const QString& artist, const QString& fileName,
                               quint8 rating = 0, quint32 playCount = 0);
    TPlayListItem& AddPlaylist(const QString& name, const QList<qint64>& ids);
    // A sticker of a song, empty when it has none.
    QString Sticker(const QString& uri, const QString& name) const;
    QStringList StoredPlaylist(const QString& name) const;
    QStringList StoredPlaylists() const;
    // Song paths whose title is title.
    QStringList SongsTitled(const QString& title) const;

    QTemporaryDir Temp;
    std::unique_ptr<TMpdServer> Mpd;
    std::unique_ptr<TIpodMusicDb> Db;
    QByteArray OldMpdHost;
};

// The log lines of a database's log, without the empty ones.
QStringList LogLines(const QString& log);
