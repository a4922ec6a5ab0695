#pragma once

#include <QString>
#include <QStringList>

class TIpodMusicDb;

// The three hand-overs to the user's music library after a transfer.
struct TLibraryParts {
    bool Mpd = true;           // the music player daemon: tracks, ratings, play counts, playlists
    bool PlaylistFiles = true; // M3U8 files in the target's "Playlists" folder
    bool Tags = true;          // rating and play count in the copies' tags
};

// What the hand-over did.
struct TLibraryResult {
    int InLibrary = 0;         // T: tracks in the music library after the hand-over
    int Added = 0;             // A
    int Found = 0;             // F: already there
    int Playlists = 0;         // P: library playlists filled
    QStringList PlaylistFiles; // the files that hold the device's playlists, new or kept
    int Tagged = 0;            // copies whose tags were written
    int Stickers = 0;          // ratings and play counts sent to the library (changed ones only)
    QString LibraryError;      // why the library was not reached; empty when it was
};

// Hands the tracks just copied (ticked, CopyState 1) over to the music library. Runs
// on the transfer thread after the copy phase; reads the tracks, playlists and
// Cancelled of db, writes CopyState (2 for a file the library did not take) and the
// library marks, and appends to db's log. The result is T.
class TLibrarySync {
public:
    TLibrarySync(TIpodMusicDb& db, const TLibraryParts& parts) : FDb(db), FParts(parts) {}
    int Run();
    TLibraryResult Result;
    // Bounds of the waits on the music player daemon, in milliseconds.
    int ConnectTimeoutMs = 5000;
    int UpdateTimeoutMs = 60000;

private:
    void WriteTags();
    int SyncToMpd();
    void WritePlaylistFiles();
    TIpodMusicDb& FDb;
    TLibraryParts FParts;
};
