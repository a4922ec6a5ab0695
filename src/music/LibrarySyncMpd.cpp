// The music player daemon part of the hand-over: tracks looked up or added, ratings and
// play counts as song stickers, the device's playlists as stored playlists.
#include "LibrarySync.h"

#include "DeviceSizeMark.h"
#include "LibraryStickers.h"
#include "MpdClient.h"
#include "iPodMusic.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <vector>

namespace {

// Longest stored playlist name, in UTF-8 bytes: the daemon keeps it as a file name.
constexpr int PlaylistNameMaxBytes = 200;
constexpr qsizetype TitleLookupMaxChars = 1000;

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

QString OneLine(QString text) {
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
    return text;
}

// The daemon refuses "/" and line breaks in a stored playlist's name.
QString StoredPlaylistName(const QString& name) {
    QString clean = OneLine(name);
    clean.replace(QLatin1Char('/'), QLatin1Char('_'));
    clean = clean.trimmed();
    // A character takes one byte at least: what lies past that many never fits, and a
    // name from the device may be as long as the database holds.
    if (clean.size() > PlaylistNameMaxBytes) {
        clean.truncate(PlaylistNameMaxBytes);
        if (clean.back().isHighSurrogate()) clean.chop(1);
    }
    while (clean.toUtf8().size() > PlaylistNameMaxBytes)
        clean.chop(clean.size() > 1 && clean.back().isLowSurrogate() ? 2 : 1);
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        clean = QStringLiteral("Unknown Playlist");
    return clean;
}

QString RelativeBelow(const QString& folder, const QString& path) {
    if (folder == QLatin1String("/")) return path.mid(1);
    return path.startsWith(folder + QLatin1Char('/')) ? path.mid(folder.size() + 1) : QString();
}

// The song path of a local file below the daemon's music folder; empty when it lies
// outside (also when the folder is unknown).
QString SongUri(const QString& musicDir, const QString& file) {
    if (musicDir.isEmpty()) return {};
    QString uri =
        RelativeBelow(QDir::cleanPath(musicDir), QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    if (uri.isEmpty()) {
        const QString folder = QFileInfo(musicDir).canonicalFilePath();
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!folder.isEmpty() && !canonical.isEmpty()) uri = RelativeBelow(folder, canonical);
    }
    return uri;
}

// The deepest folder holding every song (empty: the whole music folder).
QString CommonFolder(const QStringList& uris) {
    QStringList common;
    bool first = true;
    for (const QString& uri : uris) {
        QStringList parts = uri.split(QLatin1Char('/'));
        parts.removeLast();
        if (first) {
            common = parts;
            first = false;
            continue;
        }
        qsizetype n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n])
            ++n;
        common = common.mid(0, n);
    }
    return common.join(QLatin1Char('/'));
}

// Title and artist (in any case) of a playlist entry: a song of the same title and
// artist counts as the entry already there, even from another file.
QString EntryKey(const QString& title, const QString& artist) {
    return title + QChar(0) + artist.toCaseFolded();
}

} // namespace

int TLibrarySync::SyncToMpd() {
    int inLibrary = 0, added = 0, found = 0, playlists = 0;
    TMpdClient mpd;
    if (!mpd.Connect(ConnectTimeoutMs)) {
        Result.LibraryError = mpd.Error();
        FDb.AddLog(QStringLiteral("[X]Library error: ") + mpd.Error());
        return 0;
    }
    const QString musicDir = mpd.MusicDirectory();
    if (musicDir.isEmpty())
        FDb.AddLog(QStringLiteral("[!]Library: the music folder is unknown (") + mpd.Error() +
                   QStringLiteral("), no file can be added"));
    std::vector<QString> uris(size_t(FDb.Tracks.Count())); // each track's song, once in the library
    QString fatal;
    bool cancelled = false;

    // Tracks, in list order: found by title, artist and size, or to be added.
    struct TPending {
        int Index;
        QString Uri;
    };
    QList<TPending> pending;
    QList<TMpdClient::TSticker> stickers;
    for (int i = 0; i < FDb.Tracks.Count() && fatal.isEmpty(); ++i) {
        if (FDb.Cancelled) {
            cancelled = true;
            break;
        }
        TTrackItem& t = FDb.Tracks[i];
        if (!t.Checked || t.CopyState != 1 || t.DestPath.isEmpty()) continue;
        const QString uri = SongUri(musicDir, t.DestPath);
        if (HasLineBreak(t.Title) || HasLineBreak(uri)) {
            FDb.AddLog(QStringLiteral("[!]Library: passed over, a line break in its name: ") +
                       OneLine(t.Title));
            continue;
        }
        QList<TMpdSong> songs;
        // A title longer than any real one would overflow the daemon's command line;
        // such a track is simply not looked up.
        if (t.Title.size() <= TitleLookupMaxChars && !mpd.FindByTitle(t.Title, songs)) {
            if (mpd.Broken()) fatal = mpd.Error();
            continue;
        }
        // The track's own copy, when the library has it, comes before any other file.
        std::stable_partition(songs.begin(), songs.end(), [&uri](const TMpdSong& s) { return s.Uri == uri; });
        bool there = false;
        for (const TMpdSong& song : songs)
            if (!song.Uri.isEmpty() && song.Artist.compare(t.Artist, Qt::CaseInsensitive) == 0 &&
                !musicDir.isEmpty() && IsCopyOfSize(musicDir + QLatin1Char('/') + song.Uri, t.Size)) {
                uris[size_t(i)] = song.Uri;
                ++inLibrary;
                ++found;
                there = true;
                // The library already holds this very copy (its own update came first, or
                // an earlier hand-over): it gets the device's marks as an added one does.
                // Another file of the same song keeps its own.
                if (song.Uri == uri) AddSongMarks(stickers, uri, t.Rating, t.PlayCount);
                break;
            }
        if (there) continue;
        if (uri.isEmpty()) {
            t.CopyState = 2; // outside the music folder: the library cannot take it
            continue;
        }
        pending.append({i, uri});
    }

    // One update of the folder that holds the new files, then each song looked up.
    if (fatal.isEmpty() && !cancelled && !pending.isEmpty()) {
        QStringList pendingUris;
        for (const TPending& p : pending)
            pendingUris.append(p.Uri);
        unsigned job = 0;
        if (!mpd.Update(CommonFolder(pendingUris), job) || !mpd.WaitForUpdate(job, UpdateTimeoutMs)) {
            if (mpd.Broken())
                fatal = mpd.Error();
            else
                FDb.AddLog(QStringLiteral("[!]Library update: ") + mpd.Error());
        }
        mpd.TagsInAnswers(false);
        for (const TPending& p : pending) {
            TTrackItem& t = FDb.Tracks[p.Index];
            if (!mpd.HasSong(p.Uri)) {
                if (mpd.Broken()) {
                    fatal = mpd.Error();
                    break;
                }
                t.CopyState = 2;
                continue;
            }
            uris[size_t(p.Index)] = p.Uri;
            ++inLibrary;
            ++added;
            AddSongMarks(stickers, p.Uri, t.Rating, t.PlayCount);
        }
        if (fatal.isEmpty()) mpd.TagsInAnswers(true);
    }

    // Ratings and play counts of the songs added or found as their own copies; only
    // what differs from the library's is sent.
    if (fatal.isEmpty() && !cancelled && !stickers.isEmpty()) {
        QStringList songs;
        for (const TMpdClient::TSticker& s : stickers)
            songs.append(s.Uri);
        if (!SetChangedStickers(mpd, CommonFolder(songs), stickers, Result.Stickers)) {
            if (mpd.Broken())
                fatal = mpd.Error();
            else // a daemon without a sticker database refuses them all
                FDb.AddLog(QStringLiteral("[!]Library: ratings and play counts not stored, ") + mpd.Error());
        }
    }

    // Playlists from position 1 (the first is the device itself) as stored playlists.
    if (fatal.isEmpty() && !cancelled && FDb.Playlists.Count() >= 2 && !FDb.Cancelled) {
        QStringList names;
        if (!mpd.ListPlaylists(names)) fatal = mpd.Error();
        const QHash<qint64, int> byId = FDb.Tracks.FirstIndexById();
        for (int p = 1; p < FDb.Playlists.Count() && fatal.isEmpty() && !cancelled; ++p) {
            const TPlayListItem& playlist = FDb.Playlists.Items(p);
            // The daemon has neither smart playlists nor folders: a stored playlist of the
            // same name (in any case) is filled, otherwise a new one is made.
            const QString wanted = StoredPlaylistName(playlist.Name);
            QString target = wanted;
            bool exists = false;
            for (const QString& name : names)
                if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
                    target = name;
                    exists = true;
                    break;
                }
            QList<TMpdSong> present;
            if (exists && !mpd.PlaylistSongs(target, present)) {
                if (mpd.Broken()) fatal = mpd.Error();
                ++playlists;
                continue;
            }
            QSet<QString> have;
            for (const TMpdSong& song : present) {
                have.insert(song.Uri);
                if (!song.Title.isEmpty()) have.insert(EntryKey(song.Title, song.Artist));
            }
            QStringList add;
            for (qint64 id : playlist.TrackIds) {
                if (FDb.Cancelled) {
                    cancelled = true;
                    break;
                }
                const int i = byId.value(id, -1);
                if (i < 0 || !FDb.Tracks[i].Checked || uris[size_t(i)].isEmpty()) continue;
                const QString key = EntryKey(FDb.Tracks[i].Title, FDb.Tracks[i].Artist);
                if (have.contains(uris[size_t(i)]) || have.contains(key)) continue;
                have.insert(uris[size_t(i)]);
                have.insert(key);
                add.append(uris[size_t(i)]);
            }
            if (!add.isEmpty()) {
                if (mpd.PlaylistAdd(target, add)) {
                    if (!exists) names.append(target);
                } else if (mpd.Broken()) {
                    fatal = mpd.Error();
                }
            }
            ++playlists;
        }
    }

    if (!fatal.isEmpty())
        FDb.AddLog(QStringLiteral("[X]Sync error: ") + fatal + QStringLiteral("\r\nVer: ") + mpd.Version());
    FDb.AddLog(QStringLiteral("Sync done: %1, %2, %3. Pl: %4\r\n")
                   .arg(inLibrary)
                   .arg(added)
                   .arg(found)
                   .arg(playlists));
    for (size_t i = 0; i < uris.size(); ++i)
        if (!uris[i].isEmpty()) FDb.Tracks[int(i)].ITunesSourceId = 0; // in the library now
    Result.InLibrary = inLibrary;
    Result.Added = added;
    Result.Found = found;
    Result.Playlists = playlists;
    return inLibrary;
}
