/*
 * Runs a fake UDisks2 service on a private D-Bus daemon for tests. TPrivateBus starts a
 * dbus-daemon process and keeps the address it prints. TFakeUDisks::Start connects to that address
 * on its own thread and registers a TService under the UDisks2 root, which answers property reads,
 * the block device list, unmount, eject and power-off from the owner's Blocks and Drives. Unmount,
 * eject and power-off calls are recorded under a mutex, so tests on another thread read them with
 * Calls. Stop unregisters everything and ends the thread, and the destructor calls it.
 */
#include "FakeUDisks.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QMutexLocker>

namespace {

// Functions, not globals: the tests build their expected calls during static initialisation.
QString Root() {
    return QStringLiteral("/org/freedesktop/UDisks2");
}
QString ConnectionName() {
    return QStringLiteral("quenlor-fake-udisks");
}

} // namespace

// --nofork keeps the daemon as this child so terminate reaches it, and --print-address makes its
// first output line the bus address.
TPrivateBus::TPrivateBus() {
    FDaemon.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (!FDaemon.waitForStarted(5000)) return;
    // Waits until a whole line is ready or the daemon exits. If it exits first, the read below
    // gives an empty Address.
    while (FDaemon.state() == QProcess::Running && !FDaemon.canReadLine())
        FDaemon.waitForReadyRead(5000);
    Address = QString::fromUtf8(FDaemon.readLine()).trimmed();
}

TPrivateBus::~TPrivateBus() {
    // A daemon that never started, or has already exited, is left alone. Otherwise it gets 3 s to
    // stop before it is killed.
    if (FDaemon.state() == QProcess::NotRunning) return;
    FDaemon.terminate();
    if (!FDaemon.waitForFinished(3000)) FDaemon.kill();
    FDaemon.waitForFinished(3000);
}

// Answers every message below /org/freedesktop/UDisks2 on the service thread.
class TFakeUDisks::TService : public QDBusVirtualObject {
public:
    explicit TService(TFakeUDisks& owner) : FOwner(owner) {}

    QString introspect(const QString&) const override { return {}; }

    // Returns true once a reply or error has been sent, and false for messages this fake does not
    // handle.
    bool handleMessage(const QDBusMessage& msg, const QDBusConnection& connection) override {
        const QString path = msg.path();
        const QString iface = msg.interface();
        const QString member = msg.member();
        const TBlock* block = FindBlock(path);
        const TDrive* drive = FindDrive(path);
        // Get is handled before the signature check because it takes two strings, not an options
        // dictionary.
        if (iface == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get"))
            return Get(msg, connection, block, drive);
        // Every method the program uses takes one options argument.
        if (msg.signature() != QLatin1String("a{sv}"))
            return Send(connection,
                        msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                             QStringLiteral("Expected an options argument")));
        if (path == Root() + QStringLiteral("/Manager") &&
            iface == QLatin1String("org.freedesktop.UDisks2.Manager") &&
            member == QLatin1String("GetBlockDevices")) {
            QList<QDBusObjectPath> paths;
            for (const TBlock& b : FOwner.Blocks)
                paths.append(QDBusObjectPath(BlockPath(b.Name)));
            return Send(connection, msg.createReply(QVariant::fromValue(paths)));
        }
        // Unmount is only answered for blocks with a mount point. It is recorded before any
        // refusal, so refused attempts still appear in Calls.
        if (block && !block->MountPoint.isEmpty() &&
            iface == QLatin1String("org.freedesktop.UDisks2.Filesystem") &&
            member == QLatin1String("Unmount")) {
            FOwner.Record(member + QLatin1Char(' ') + path);
            if (FOwner.RefuseUnmount)
                return Error(connection, msg, QStringLiteral("NotAuthorized"),
                             QStringLiteral("Not authorized"));
            // The first BusyUnmounts unmounts after Start answer busy, and later ones succeed.
            if (FOwner.TakeBusy())
                return Error(connection, msg, QStringLiteral("DeviceBusy"), QStringLiteral("target is busy"));
            return Send(connection, msg.createReply());
        }
        if (drive && iface == QLatin1String("org.freedesktop.UDisks2.Drive") &&
            (member == QLatin1String("Eject") || member == QLatin1String("PowerOff"))) {
            FOwner.Record(member + QLatin1Char(' ') + path);
            // Eject fails when the drive is marked to fail or is not ejectable. PowerOff fails
            // when the drive cannot power off.
            const bool fails = member == QLatin1String("Eject") ? drive->EjectFails || !drive->Ejectable
                                                                : !drive->CanPowerOff;
            if (fails)
                return Error(connection, msg, QStringLiteral("Failed"), member + QStringLiteral(" failed"));
            return Send(connection, msg.createReply());
        }
        return false;
    }

private:
    // The arguments are the interface name followed by the property name, and a missing argument
    // reads as an empty string that matches no branch.
    bool Get(const QDBusMessage& msg, const QDBusConnection& connection, const TBlock* block,
             const TDrive* drive) {
        const QList<QVariant> args = msg.arguments();
        const QString iface = args.value(0).toString();
        const QString name = args.value(1).toString();
        QVariant value;
        if (block && iface == QLatin1String("org.freedesktop.UDisks2.Block") &&
            name == QLatin1String("Drive")) {
            // A block with no drive reports the root object path "/".
            value = QVariant::fromValue(
                QDBusObjectPath(block->Drive.isEmpty() ? QStringLiteral("/") : DrivePath(block->Drive)));
        } else if (block && !block->MountPoint.isEmpty() &&
                   iface == QLatin1String("org.freedesktop.UDisks2.Filesystem") &&
                   name == QLatin1String("MountPoints")) {
            // The mount point goes out as a list of byte strings, each ending in a NUL. This
            // relies on the QByteArrayList metatype registered in the constructor.
            value = QVariant::fromValue(QByteArrayList{QFile::encodeName(block->MountPoint) + '\0'});
        } else if (drive && iface == QLatin1String("org.freedesktop.UDisks2.Drive") &&
                   name == QLatin1String("CanPowerOff")) {
            value = drive->CanPowerOff;
        } else if (drive && iface == QLatin1String("org.freedesktop.UDisks2.Drive") &&
                   name == QLatin1String("Ejectable")) {
            value = drive->Ejectable;
        } else {
            return Send(connection,
                        msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                             QStringLiteral("No such interface or property")));
        }
        // The value is wrapped in QDBusVariant so the reply carries a variant, which is what
        // Properties.Get returns.
        return Send(connection, msg.createReply(QVariant::fromValue(QDBusVariant(value))));
    }

    static bool Error(const QDBusConnection& connection, const QDBusMessage& msg, const QString& name,
                      const QString& text) {
        return Send(connection,
                    msg.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.") + name, text));
    }

    // The connection is copied because send is not const. The result is always true, meaning the
    // message was handled.
    static bool Send(const QDBusConnection& connection, const QDBusMessage& reply) {
        QDBusConnection(connection).send(reply);
        return true;
    }

    // This is a linear lookup. The pointer stays valid only while Blocks is not changed.
    const TBlock* FindBlock(const QString& path) const {
        for (const TBlock& b : FOwner.Blocks)
            if (BlockPath(b.Name) == path) return &b;
        return nullptr;
    }

    const TDrive* FindDrive(const QString& path) const {
        for (const TDrive& d : FOwner.Drives)
            if (DrivePath(d.Name) == path) return &d;
        return nullptr;
    }

    TFakeUDisks& FOwner;
};

TFakeUDisks::TFakeUDisks() {
    qDBusRegisterMetaType<QByteArrayList>();
}

TFakeUDisks::~TFakeUDisks() {
    Stop();
}

QString TFakeUDisks::BlockPath(const QString& name) {
    return Root() + QStringLiteral("/block_devices/") + name;
}

QString TFakeUDisks::DrivePath(const QString& name) {
    return Root() + QStringLiteral("/drives/") + name;
}

// The busy count is reset on each Start. The service lives on the new thread and is deleted there
// through deleteLater when the thread finishes.
bool TFakeUDisks::Start(const QString& busAddress) {
    FBusyLeft = BusyUnmounts;
    FThread = std::make_unique<QThread>();
    FThread->start();
    auto* service = new TService(*this);
    FService = service;
    service->moveToThread(FThread.get());
    QObject::connect(FThread.get(), &QThread::finished, service, &QObject::deleteLater);
    // Registered from the service's own thread, which answers the calls.
    bool registered = false;
    // The blocking call returns only after the lambda has run, so capturing registered by
    // reference is sound. The connection is named so that Stop can find it again.
    QMetaObject::invokeMethod(
        service,
        [&] {
            QDBusConnection bus = QDBusConnection::connectToBus(busAddress, ConnectionName());
            registered = bus.isConnected() &&
                         bus.registerVirtualObject(Root(), service, QDBusConnection::SubPath) &&
                         bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
        },
        Qt::BlockingQueuedConnection);
    return registered;
}

void TFakeUDisks::Stop() {
    if (!FThread) return;
    // Unregistering runs on the service thread. Quitting the thread afterwards lets deleteLater
    // free the service, and a second Stop does nothing.
    QMetaObject::invokeMethod(
        FService,
        [] {
            QDBusConnection bus(ConnectionName());
            bus.unregisterObject(Root(), QDBusConnection::UnregisterTree);
            bus.unregisterService(QStringLiteral("org.freedesktop.UDisks2"));
            QDBusConnection::disconnectFromBus(ConnectionName());
        },
        Qt::BlockingQueuedConnection);
    FThread->quit();
    FThread->wait();
    FThread.reset();
}

// Returns a copy taken under the mutex, so the caller gets a stable list while the service keeps
// recording.
QStringList TFakeUDisks::Calls() const {
    QMutexLocker lock(&FMutex);
    return FCalls;
}

void TFakeUDisks::Record(const QString& call) {
    QMutexLocker lock(&FMutex);
    FCalls.append(call);
}

// Uses up one busy answer and returns true, or returns false once none are left.
bool TFakeUDisks::TakeBusy() {
    QMutexLocker lock(&FMutex);
    if (FBusyLeft <= 0) return false;
    --FBusyLeft;
    return true;
}
