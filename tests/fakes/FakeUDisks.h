#pragma once

#include <QList>
#include <QMutex>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <memory>

// A private D-Bus daemon for one test: started with the session configuration, stopped
// when the object goes. Address is empty when dbus-daemon could not be started.
class TPrivateBus {
public:
    TPrivateBus();
    ~TPrivateBus();
    QString Address;

private:
    QProcess FDaemon;
};

// A udisks2 stand-in on a bus: the object paths, interfaces, methods, properties and
// error names of udisks2 for the part the program uses (Manager.GetBlockDevices, the
// Block's Drive, the Filesystem's MountPoints and Unmount, the Drive's Ejectable,
// CanPowerOff, Eject and PowerOff). It answers on a thread of its own, so a caller may
// block on it.
// Every call of Unmount, Eject and PowerOff is recorded as "Method object-path".
class TFakeUDisks {
public:
    struct TDrive {
        QString Name; // the last part of the drive's object path
        bool CanPowerOff = true;
        bool EjectFails = false;
        bool Ejectable = true;
    };
    struct TBlock {
        QString Name;       // the last part of the block's object path, as "sdb1"
        QString MountPoint; // empty: no file system on this block
        QString Drive;      // the TDrive name, or empty for none
    };

    TFakeUDisks();
    ~TFakeUDisks();

    // The device as it is before Start; not changed while the service runs.
    QList<TDrive> Drives;
    QList<TBlock> Blocks;
    int BusyUnmounts = 0;       // Unmount answers DeviceBusy this many times first
    bool RefuseUnmount = false; // Unmount answers NotAuthorized
    bool Start(const QString& busAddress);
    void Stop();

    QStringList Calls() const;
    static QString BlockPath(const QString& name);
    static QString DrivePath(const QString& name);

    // Used by the service thread.
    void Record(const QString& call);
    bool TakeBusy();

private:
    class TService;
    mutable QMutex FMutex;
    QStringList FCalls;
    int FBusyLeft = 0;
    std::unique_ptr<QThread> FThread;
    QObject* FService = nullptr; // lives on FThread, deleted when it ends
};
