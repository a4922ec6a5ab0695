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
// folder exists. Without withSizes a mobile device is not asked for every file's size
// (a round trip each), and Size stays 0.
bool ListDeviceMusicFiles(TIpodDevice& device, QList<TDeviceMusicFile>& files, bool withSizes = true);

// A mobile device's file read in pieces through the bridge (one open file at a time),
// so a reader that needs only a file's head and tail does not copy all of it. Closes
// the file when it goes.
class TDeviceFilePieces {
public:
    TDeviceFilePieces(TIpodDevice& device, const QString& location);
    ~TDeviceFilePieces();
    TDeviceFilePieces(const TDeviceFilePieces&) = delete;
    TDeviceFilePieces& operator=(const TDeviceFilePieces&) = delete;

    bool IsOpen() const { return FOpen; }
    qint64 Size() const { return FSize; }
    // Exactly count bytes from offset, which must lie inside the file.
    bool ReadAt(qint64 offset, char* buffer, qint64 count);

private:
    bool FOpen = false;
    qint64 FSize = 0;
};
