#include "FakeUDisks.h"
#include "iPodDev.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString Drive = QStringLiteral("Apple_iPod_000A27001B2C3D4E");

// One string per list, so a failed comparison prints the whole call sequence.
std::string Text(const QStringList& list) {
    return list.join(QLatin1Char('\n')).toStdString();
}

// A disk-mode iPod in a temporary folder that the udisks2 stand-in reports mounted.
class Eject : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty address means the private bus daemon did not start, and every later step would
        // fail.
        ASSERT_FALSE(Bus.Address.isEmpty()) << "dbus-daemon did not start";
        Ipod = Dir.filePath(QStringLiteral("IPOD"));
        Folder = Dir.filePath(QStringLiteral("folder-ipod"));
        // Both folders get the iPod_Control/iTunes layout, but only IPOD is given a block device
        // below, so the other folder looks like an iPod that no known disk is mounted at.
        for (const QString& root : {Ipod, Folder})
            QDir().mkpath(root + QStringLiteral("/iPod_Control/iTunes"));
        qputenv("QUENLOR_UDISKS_BUS", Bus.Address.toUtf8());
        Udisks.Drives = {{Drive, true, false}};
        // The whole disk has no mount point; the partition sdc1 is mounted at IPOD, and both
        // belong to Drive.
        Udisks.Blocks = {{QStringLiteral("sdc"), {}, Drive}, {QStringLiteral("sdc1"), Ipod, Drive}};
    }
    void TearDown() override {
        qunsetenv("QUENLOR_UDISKS_BUS");
        qunsetenv("QUENLOR_DEVICE_ROOTS");
    }

    // The root is put into the environment before the session is made, and its drive scan must
    // succeed.
    std::unique_ptr<TIpodDevice> Open(const QString& root) {
        qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(root));
        auto s = std::make_unique<TIpodDevice>(nullptr, nullptr, false);
        EXPECT_TRUE(s->ScanDrives());
        return s;
    }

    // The full sequence of a successful eject: unmount the partition, eject the drive, then power
    // it off.
    QStringList Ejected() const {
        return {QStringLiteral("Unmount ") + TFakeUDisks::BlockPath(QStringLiteral("sdc1")),
                QStringLiteral("Eject ") + TFakeUDisks::DrivePath(Drive),
                QStringLiteral("PowerOff ") + TFakeUDisks::DrivePath(Drive)};
    }

    TPrivateBus Bus;
    TFakeUDisks Udisks;
    QTemporaryDir Dir;
    QString Ipod;
    QString Folder;
};

TEST_F(Eject, BusyDiskIsUnmountedOnTheThirdTryThenEjectedAndPoweredOff) {
    // The first two unmount calls report busy, so the expected list starts with three unmounts
    // before the eject and power-off.
    Udisks.BusyUnmounts = 2;
    ASSERT_TRUE(Udisks.Start(Bus.Address));
    auto s = Open(Ipod);
    const QString logBefore = s->Log;
    EXPECT_TRUE(s->Eject());
    QStringList expected = Ejected();
    expected.prepend(expected.first());
    expected.prepend(expected.first());
    EXPECT_EQ(Text(Udisks.Calls()), Text(expected));
    // Busy retries that end in success add nothing to the log.
    EXPECT_EQ(s->Log, logBefore);
}

TEST_F(Eject, FolderThatIsNoBlockDeviceIsNotEjectedAndSaysWhy) {
    ASSERT_TRUE(Udisks.Start(Bus.Address));
    auto s = Open(Folder);
    EXPECT_FALSE(s->Eject());
    EXPECT_TRUE(Udisks.Calls().isEmpty());
    EXPECT_TRUE(s->Log.endsWith(QStringLiteral("\r\nEject: No disk known to the system is mounted at ") +
                                Folder + QLatin1Char('.')))
        << s->Log.toStdString();
}

TEST_F(Eject, RefusedUnmountFailsAndIsLogged) {
    Udisks.RefuseUnmount = true;
    ASSERT_TRUE(Udisks.Start(Bus.Address));
    auto s = Open(Ipod);
    EXPECT_FALSE(s->Eject());
    // A refused unmount stops the sequence after the single unmount call; no eject or power-off
    // follows.
    EXPECT_EQ(Text(Udisks.Calls()), Text({Ejected().first()}));
    EXPECT_TRUE(s->Log.contains(QStringLiteral("Eject: The disk at ") + Ipod +
                                QStringLiteral(" could not be unmounted")))
        << s->Log.toStdString();
}

TEST_F(Eject, MobileSessionHasNothingToEject) {
    ASSERT_TRUE(Udisks.Start(Bus.Address));
    auto s = Open(Ipod);
    // A mobile session reports success without any call to udisks.
    s->IsMobile = true;
    EXPECT_TRUE(s->Eject());
    EXPECT_TRUE(Udisks.Calls().isEmpty());
}

TEST_F(Eject, ClosingTheSessionEjectsOnlyWhenAsked) {
    ASSERT_TRUE(Udisks.Start(Bus.Address));
    // A session closed without EjectOnClose makes no call.
    Open(Ipod).reset();
    EXPECT_TRUE(Udisks.Calls().isEmpty());
    auto s = Open(Ipod);
    s->EjectOnClose = true;
    // Destroying a session with EjectOnClose set runs the full eject sequence.
    s.reset();
    EXPECT_EQ(Text(Udisks.Calls()), Text(Ejected()));
}

} // namespace
