#pragma once

#include <QList>
#include <QString>

class TIpodDevice;

// One media file found in the device's music folders, whatever a database says.
struct TDeviceMusicFile {
    QString Location; // ":" form, as the databases write locations
    quint32 Size = 0; // from the file system; files of 4 GB and more are left out
};

// Limits of the walk: a damaged or hostile file system must not make it endless.
constexpr int MaxMusicFolders = 1000;
constexpr int MaxMusicFiles = 250000;
constexpr int MaxMusicNameBytes = 255;

// Lists the files in the F* folders below the device's "Music" folders (disk mode:
// iPod_Control; mobile mode: iTunes_Control and iPod_Control through the bridge),
// in a stable order. Only reads; follows no symbolic links; never goes deeper than
// Music/Fxx/file. Returns false (with a line in the session's log) when no music
// folder exists.
bool ListDeviceMusicFiles(TIpodDevice& device, QList<TDeviceMusicFile>& files);
