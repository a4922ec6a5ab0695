#pragma once

#include <QString>
#include <QStringList>

class TIpodMusicDb;

// The device's playlists (from position 1, smart ones with their current content) as
// M3U8 files in the target's "Playlists" folder: UTF-8, "#EXTM3U", an "#EXTINF" line per
// entry, paths relative to the playlist file. Only tracks that have a file in the target
// from this transfer appear, in the playlist's order with its repeats. An existing file
// is never replaced: one with the same content is kept, otherwise the next free number
// is used, so a rerun with nothing new writes nothing.
struct TPlaylistFilesResult {
    QStringList Files; // every file that holds a device playlist now
    int Written = 0;
    int Kept = 0;
    int LeftOut = 0; // entries whose path cannot stand in a playlist file
    QString Error;   // the folder could not be made, or a file not written
};

TPlaylistFilesResult WritePlaylistFiles(const TIpodMusicDb& db);

// The "#EXTINF" text of a track: "Artist - Title" on one line.
QString PlaylistEntryTitle(const QString& artist, const QString& title);
