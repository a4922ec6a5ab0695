/*
 * Ejects a removable disk through the udisks2 service on D-Bus, given only the folder where it is
 * mounted. Eject finds the block device by asking each block for its MountPoints and reads the
 * block's Drive. It then unmounts the file system, retrying while the device is busy, and ejects
 * and/or powers off the drive as the drive's properties allow. Each step leaves a sentence for the
 * user in Error and stops at the first failure. Property queries wait at most QueryTimeoutMs,
 * actions ActionTimeoutMs.
 */
#include "UDisksEject.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

const QString Service = QStringLiteral("org.freedesktop.UDisks2");
const QString ManagerPath = QStringLiteral("/org/freedesktop/UDisks2/Manager");
const QString ManagerInterface = QStringLiteral("org.freedesktop.UDisks2.Manager");
const QString BlockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString FilesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString DriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString BusyError = QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy");

// Property reads answer at once; unmounting flushes the disk's caches, which may take a while.
constexpr int QueryTimeoutMs = 5000;
constexpr int ActionTimeoutMs = 120000;

// udisks2 gives mount points as NUL-terminated byte strings (D-Bus type aay).
QStringList MountPointsOf(const QVariant& value) {
    QStringList points;
    if (!value.canConvert<QDBusArgument>()) return points;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentType() != QDBusArgument::ArrayType) return points;
    arg.beginArray();
    while (!arg.atEnd()) {
        QByteArray bytes;
        arg >> bytes;
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0) bytes.truncate(nul);
        points.append(QDir::cleanPath(QFile::decodeName(bytes)));
    }
    arg.endArray();
    return points;
}

} // namespace

QDBusConnection UDisksBus() {
    // QUENLOR_UDISKS_BUS, when set, gives another bus address to use; otherwise the system bus is
    // used.
    const QString address = qEnvironmentVariable("QUENLOR_UDISKS_BUS");
    if (address.isEmpty()) return QDBusConnection::systemBus();
    // Named by the address, so another address never reuses an old connection.
    return QDBusConnection::connectToBus(address, QStringLiteral("quenlor-udisks ") + address);
}

TUDisksEject::TUDisksEject(QDBusConnection bus, int busyAttempts, int busyPauseMs)
    : FBus(std::move(bus)), FBusyAttempts(busyAttempts), FBusyPauseMs(busyPauseMs) {}

bool TUDisksEject::GetProperty(const QString& path, const QString& interface, const QString& name,
                               QVariant& value) {
    // Properties.Get wraps the value in a D-Bus variant, which is unwrapped before it is handed
    // back. An error reply or an empty answer gives false and leaves value untouched.
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, path, PropertiesInterface, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = FBus.call(call, QDBus::Block, QueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    return true;
}

bool TUDisksEject::Call(const QString& path, const QString& interface, const QString& method,
                        QString& errorName, QString& errorText) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, path, interface, method);
    // The udisks2 methods called here take an options dictionary; an empty one asks for their
    // defaults.
    call << QVariantMap();
    const QDBusMessage reply = FBus.call(call, QDBus::Block, ActionTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) return true;
    errorName = reply.errorName();
    errorText = reply.errorMessage();
    return false;
}

QString TUDisksEject::FindBlock(const QString& mountPoint) {
    QDBusMessage call = QDBusMessage::createMethodCall(Service, ManagerPath, ManagerInterface,
                                                       QStringLiteral("GetBlockDevices"));
    call << QVariantMap();
    const QDBusMessage reply = FBus.call(call, QDBus::Block, QueryTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        Error = QStringLiteral("The disk service (udisks2) did not answer: %1").arg(reply.errorMessage());
        return {};
    }
    // One Get call follows for each block device, each bounded by QueryTimeoutMs, until a match is
    // found.
    const auto blocks = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().constFirst());
    // Both sides are cleaned, so a mount point given with a trailing slash still matches.
    const QString wanted = QDir::cleanPath(mountPoint);
    for (const QDBusObjectPath& block : blocks) {
        QVariant points;
        // Blocks without a file system (whole disks, swap) answer with an error: skip them.
        if (GetProperty(block.path(), FilesystemInterface, QStringLiteral("MountPoints"), points) &&
            MountPointsOf(points).contains(wanted))
            return block.path();
    }
    Error = QStringLiteral("No disk known to the system is mounted at %1.").arg(mountPoint);
    return {};
}

bool TUDisksEject::Eject(const QString& mountPoint) {
    Error.clear();
    if (!FBus.isConnected()) {
        Error = QStringLiteral("The disk service (udisks2) cannot be reached: %1")
                    .arg(FBus.lastError().message());
        return false;
    }
    const QString block = FindBlock(mountPoint);
    if (block.isEmpty()) return false;
    QVariant driveValue;
    const QString drive = GetProperty(block, BlockInterface, QStringLiteral("Drive"), driveValue)
                              ? driveValue.value<QDBusObjectPath>().path()
                              : QString();
    // A block with no drive reports the object path "/", and nothing can be ejected for it.
    if (drive.isEmpty() || drive == QLatin1String("/")) {
        Error = QStringLiteral("The disk at %1 has no drive that can be ejected.").arg(mountPoint);
        return false;
    }

    QString errorName;
    QString errorText;
    bool unmounted = false;
    // Only the DeviceBusy error is retried, after a pause of FBusyPauseMs; any other error ends
    // the loop at once. With three attempts, a disk that stays busy is tried three times and then
    // gets the busy message.
    for (int attempt = 0; attempt < FBusyAttempts && !unmounted; ++attempt) {
        unmounted = Call(block, FilesystemInterface, QStringLiteral("Unmount"), errorName, errorText);
        if (!unmounted && errorName != BusyError) break;
        if (!unmounted) QThread::msleep(static_cast<unsigned long>(FBusyPauseMs));
    }
    if (!unmounted) {
        Error = errorName == BusyError
                    ? QStringLiteral(
                          "The disk at %1 is still in use; close the programs that use it and eject it "
                          "again.")
                          .arg(mountPoint)
                    : QStringLiteral("The disk at %1 could not be unmounted: %2").arg(mountPoint, errorText);
        return false;
    }
    // udisks2 says which of the two its drive can do; a drive that can do neither (some
    // USB disks) is safe to unplug once unmounted, but it was not ejected.
    QVariant ejectable;
    QVariant canPowerOff;
    // An unreadable Ejectable property counts as ejectable, while an unreadable CanPowerOff counts
    // as not. In that case any error comes from the Eject call itself.
    const bool eject =
        !GetProperty(drive, DriveInterface, QStringLiteral("Ejectable"), ejectable) || ejectable.toBool();
    const bool powerOff = GetProperty(drive, DriveInterface, QStringLiteral("CanPowerOff"), canPowerOff) &&
                          canPowerOff.toBool();
    if (!eject && !powerOff) {
        Error =
            QStringLiteral("The disk at %1 was unmounted; the system cannot eject its drive, unplug it now.")
                .arg(mountPoint);
        return false;
    }
    // When both are possible, the drive is ejected first and then powered off. A failed eject
    // returns before the power-off.
    if (eject && !Call(drive, DriveInterface, QStringLiteral("Eject"), errorName, errorText)) {
        Error = QStringLiteral("The disk at %1 was unmounted but could not be ejected: %2")
                    .arg(mountPoint, errorText);
        return false;
    }
    if (powerOff && !Call(drive, DriveInterface, QStringLiteral("PowerOff"), errorName, errorText)) {
        Error = QStringLiteral("The disk at %1 was unmounted but could not be powered off: %2")
                    .arg(mountPoint, errorText);
        return false;
    }
    return true;
}
