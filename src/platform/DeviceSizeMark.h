#pragma once

#include <QList>
#include <QString>

// A copy whose tags were written no longer has the device file's size, yet it is the
// same track. The device size is remembered with the copy: in the extended attribute
// "user.quenlor.device-size", or, where the file system keeps none, in a hidden list
// ".quenlor-device-sizes" in the copy's folder (name, device size, the copy's size then).

// Stores the mark on an open file; false when the file system keeps no extended attributes.
bool MarkDeviceSize(int fd, quint32 deviceSize);

// One entry of the folder list, for copies on file systems without extended attributes.
struct TDeviceSizeEntry {
    QString Path;
    quint32 DeviceSize = 0;
    qint64 FileSize = 0;
};
// Adds entries to their folders' lists, one rewrite per folder; false when a list could
// not be written.
bool RememberDeviceSizes(const QList<TDeviceSizeEntry>& entries);

// The device size remembered for path whose current size is fileSize; -1 when none (or
// when the list's entry belongs to a file of another size). Safe from any thread.
qint64 RememberedDeviceSize(const QString& path, qint64 fileSize);

// Whether path is a regular file that holds the device file of that size: its own size,
// or the remembered size of a copy whose tags were written.
bool IsCopyOfSize(const QString& path, quint32 deviceSize);
// The same, told apart: 1 by its own size, 2 by the remembered size, 0 neither.
int CopyOfSizeKind(const QString& path, quint32 deviceSize);
