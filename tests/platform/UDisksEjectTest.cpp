/*
 * Parameterized tests run TUDisksEject against a fake udisks service on a private D-Bus and check
 * the exact method calls it makes. Each TCase sets how the fake's unmount and iPod drive behave
 * and lists the expected result, the ordered call log and a fragment of the error text. The test
 * starts a private bus and the fake, calls Eject on a mount point and compares the fake's recorded
 * calls line by line. A second test, with no service on the bus, expects failure and an error that
 * names udisks2.
 */
#include "UDisksEject.h"
#include "FakeUDisks.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace {

const QString IpodMount = QStringLiteral("/media/me/Jo's iPod");
// Expected calls are the method name, a space and the object path the fake gives for that block or
// drive, in the same form the fake records them.
const QString Unmount = QStringLiteral("Unmount ") + TFakeUDisks::BlockPath(QStringLiteral("sdb2"));
const QString Eject =
    QStringLiteral("Eject ") + TFakeUDisks::DrivePath(QStringLiteral("Apple_iPod_000A2700"));
const QString PowerOff =
    QStringLiteral("PowerOff ") + TFakeUDisks::DrivePath(QStringLiteral("Apple_iPod_000A2700"));

// The defaults describe a plain success: the iPod is mounted, the unmount is free, and the drive
// can both eject and power off; each case overrides only what it tests.
struct TCase {
    const char* Name;
    QString MountPoint = IpodMount;
    // Number of unmount attempts the fake answers as busy: Busy 2 gives three Unmount calls, the
    // third succeeding, followed by Eject and PowerOff.
    int Busy = 0;
    bool Refuse = false;
    bool CanPowerOff = true;
    bool Ejectable = true;
    bool EjectFails = false;
    bool Result = true;
    QStringList Calls;
    const char* ErrorPart = "";
};

// The fixture only carries the TCase parameter.
class UDisksEject : public ::testing::TestWithParam<TCase> {};

TEST_P(UDisksEject, UnmountsEjectsAndPowersOffAsTheDriveAllows) {
    const TCase& c = GetParam();
    TPrivateBus bus;
    // An empty address means the private daemon never started, so the test stops before using the
    // bus.
    ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon did not start";
    TFakeUDisks udisks;
    // The iPod drive's flags follow the case in this order: power-off allowed, eject fails,
    // ejectable.
    udisks.Drives = {{QStringLiteral("Samsung_SSD"), true, false},
                     {QStringLiteral("Apple_iPod_000A2700"), c.CanPowerOff, c.EjectFails, c.Ejectable}};
    // A system disk without a file system on the whole disk, the iPod with a partition
    // table and its data partition, and a block without a drive.
    udisks.Blocks = {{QStringLiteral("sda"), {}, QStringLiteral("Samsung_SSD")},
                     {QStringLiteral("sda1"), QStringLiteral("/"), QStringLiteral("Samsung_SSD")},
                     {QStringLiteral("loop0"), QStringLiteral("/snap/core"), {}},
                     {QStringLiteral("sdb"), {}, QStringLiteral("Apple_iPod_000A2700")},
                     {QStringLiteral("sdb1"), {}, QStringLiteral("Apple_iPod_000A2700")},
                     {QStringLiteral("sdb2"), IpodMount, QStringLiteral("Apple_iPod_000A2700")}};
    udisks.BusyUnmounts = c.Busy;
    udisks.RefuseUnmount = c.Refuse;
    ASSERT_TRUE(udisks.Start(bus.Address));

    // The connection gets a name so it can be dropped by that name when the test ends.
    TUDisksEject ejector(QDBusConnection::connectToBus(bus.Address, QStringLiteral("client")), 5, 10);
    EXPECT_EQ(ejector.Eject(c.MountPoint), c.Result) << ejector.Error.toStdString();
    // The joined logs are compared as strings, so a mismatch prints both whole call sequences in
    // order.
    EXPECT_EQ(udisks.Calls().join(QLatin1Char('\n')).toStdString(),
              c.Calls.join(QLatin1Char('\n')).toStdString());
    if (c.Result)
        EXPECT_TRUE(ejector.Error.isEmpty());
    else
        EXPECT_TRUE(ejector.Error.contains(QString::fromUtf8(c.ErrorPart))) << ejector.Error.toStdString();
    // Stopping the fake and disconnecting lets the next case start a fresh fake and reuse the
    // connection name.
    udisks.Stop();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, UDisksEject, ::testing::Values(
    TCase{.Name = "BusyTwiceThenFree", .Busy = 2, .Calls = {Unmount, Unmount, Unmount, Eject, PowerOff}},
    TCase{.Name = "TrailingSlashMatches", .MountPoint = IpodMount + QLatin1Char('/'),
          .Calls = {Unmount, Eject, PowerOff}},
    TCase{.Name = "DriveWithoutPowerOff", .CanPowerOff = false, .Calls = {Unmount, Eject}},
    TCase{.Name = "NotEjectableButPowersOff", .Ejectable = false, .Calls = {Unmount, PowerOff}},
    TCase{.Name = "NeitherEjectableNorPowerOff", .CanPowerOff = false, .Ejectable = false, .Result = false,
          .Calls = {Unmount}, .ErrorPart = "cannot eject"},
    TCase{.Name = "BusyFiveTimesGivesUp", .Busy = 5, .Result = false,
          .Calls = {Unmount, Unmount, Unmount, Unmount, Unmount}, .ErrorPart = "still in use"},
    TCase{.Name = "UnmountRefused", .Refuse = true, .Result = false, .Calls = {Unmount},
          .ErrorPart = "could not be unmounted"},
    TCase{.Name = "EjectFails", .EjectFails = true, .Result = false, .Calls = {Unmount, Eject},
          .ErrorPart = "could not be ejected"},
    TCase{.Name = "FolderThatIsNoBlockDevice", .MountPoint = QStringLiteral("/home/me/demo-ipod"), .Result = false,
          .ErrorPart = "No disk"},
    TCase{.Name = "BlockWithoutDrive", .MountPoint = QStringLiteral("/snap/core"), .Result = false,
          .ErrorPart = "no drive"}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });
// clang-format on

TEST(UDisksEjectBus, NoServiceOnTheBusIsAFailureWithoutCalls) {
    TPrivateBus bus;
    ASSERT_FALSE(bus.Address.isEmpty());
    // No fake is started on this bus, so no udisks service answers.
    TUDisksEject ejector(QDBusConnection::connectToBus(bus.Address, QStringLiteral("lonely")));
    EXPECT_FALSE(ejector.Eject(IpodMount));
    EXPECT_TRUE(ejector.Error.contains(QStringLiteral("udisks2"))) << ejector.Error.toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("lonely"));
}

} // namespace
