#pragma once

#include <QDBusConnection>
#include <QString>

// The bus on which udisks2 is asked to eject disks: the system bus, or the bus at the
// address in QUENLOR_UDISKS_BUS (a D-Bus address; the tests point it at a private bus
// with a stand-in service).
QDBusConnection UDisksBus();

// Ejects the disk mounted at a mount point through udisks2: unmounts its file system
// (trying again while it is busy), ejects its drive and powers the drive off when the
// drive offers that. Blocking; called on the thread that owns the session.
class TUDisksEject {
public:
    explicit TUDisksEject(QDBusConnection bus, int busyAttempts = 5, int busyPauseMs = 500);

    // True when every step succeeded. Nothing is asked of the disk when no udisks2
    // file system is mounted at mountPoint. On failure Error says why, in plain words.
    bool Eject(const QString& mountPoint);
    QString Error;

private:
    // The block device object whose file system is mounted at mountPoint, or empty.
    QString FindBlock(const QString& mountPoint);
    bool GetProperty(const QString& path, const QString& interface, const QString& name, QVariant& value);
    bool Call(const QString& path, const QString& interface, const QString& method, QString& errorName,
              QString& errorText);

    QDBusConnection FBus;
    int FBusyAttempts;
    int FBusyPauseMs;
};
