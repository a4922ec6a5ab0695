// A mobile-mode session over the fake device library: the notification reaching the
// owner on its thread, loading the device's music library and books list, the fetch
// and copy operations, and the command-line tool finding the device.
#include "BinaryPlist.h"
#include "MemoryStream.h"
#include "MobileTestSupport.h"
#include "SqliteLibraryWriter.h"
#include "TestSupport.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Holds one notification as the test saw it, including whether the callback ran on the
// application's main thread.
struct TChange {
    bool Connected;
    bool Mobile;
    bool OnOwnerThread;
    bool operator==(const TChange& o) const {
        return Connected == o.Connected && Mobile == o.Mobile && OnOwnerThread == o.OnOwnerThread;
    }
};

// Lets gtest print mismatched notification lists as readable tuples.
std::ostream& operator<<(std::ostream& os, const TChange& c) {
    return os << "(" << c.Connected << "," << c.Mobile << "," << c.OnOwnerThread << ")";
}

class MobileSession : public ::testing::Test {
protected:
    // Pointing the disk roots at a folder that is never created keeps every session in this
    // fixture from finding a disk drive.
    void SetUp() override {
        qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(Fake.Work() + QStringLiteral("/none")));
    }
    void TearDown() override { qunsetenv("QUENLOR_DEVICE_ROOTS"); }

    // Each notification is recorded together with the calling thread. ScanDrives only starts
    // discovery, and notifications arrive later, so callers wait with WaitChanges.
    std::unique_ptr<TIpodDevice> Start() {
        auto s = std::make_unique<TIpodDevice>(
            [this](bool c, bool m) {
                Changes.push_back({c, m, QThread::currentThread() == qApp->thread()});
            },
            nullptr, false);
        s->ScanDrives();
        return s;
    }
    // Returns true once at least n notifications have been recorded within WaitFor's time limit.
    bool WaitChanges(size_t n) {
        return WaitFor([&] { return Changes.size() >= n; });
    }

    // Writes three songs with pids 100 to 102 and files of 1000 to 1002 bytes, and puts two
    // entries in the books list. Base location 1 joined with each relative location gives paths
    // such as iTunes_Control/Music/F00/S0.mp3.
    void WriteLibrary() {
        TSqlLibraryContent content;
        content.BaseLocations = {{1, QStringLiteral("iTunes_Control/Music/F00")}};
        content.MasterPid = 1;
        for (int i = 0; i < 3; ++i) {
            TSqlTrack t;
            t.Pid = 100 + i;
            t.Title = QStringLiteral("Song %1").arg(i);
            t.Artist = QStringLiteral("Artist");
            t.Album = QStringLiteral("Album");
            t.Location = QStringLiteral("S%1.mp3").arg(i);
            t.FileSize = 1000 + i;
            content.Tracks.append(t);
            Fake.AddFile(QStringLiteral("iTunes_Control/Music/F00/S%1.mp3").arg(i), Pattern(1000 + i, i));
        }
        // This is the master playlist, with pid 1 to match MasterPid, and it lists all three
        // songs.
        content.Playlists.append({1, QStringLiteral("Library"), false, false, {100, 101, 102}, 0});
        // The third song is only in the -wal file.
        QDir().mkpath(Fake.Root() + QStringLiteral("/iTunes_Control/iTunes"));
        ::WriteMediaLibrary(Fake.Root() + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                            content, 2);
        // One book is named as an epub and one as a flat pdf. The loaded locations are expected as
        // Books/ plus the file name given here.
        Fake.AddFile(
            QStringLiteral("Books/Books.plist"),
            BinaryBooksPlist(
                {{QStringLiteral("Folder Book"), QStringLiteral("Writer"), QStringLiteral("Folder.epub")},
                 {QStringLiteral("Flat Book"), QStringLiteral("Writer"), QStringLiteral("flat.pdf")}}));
    }

    TFakeDevice Fake;
    std::vector<TChange> Changes;
};

TEST_F(MobileSession, NotificationReachesTheOwnerAndTheLibraryLoads) {
    WriteLibrary();
    auto s = Start();
    // This flag stays false when the mobile device library could be loaded.
    EXPECT_FALSE(s->MobileUnavailable);
    ASSERT_TRUE(WaitChanges(1));
    // Exactly one notification is expected: connected, mobile, and delivered on the owner's
    // thread.
    EXPECT_EQ(Changes, (std::vector<TChange>{{true, true, true}}));
    EXPECT_TRUE(s->Connected);
    EXPECT_TRUE(s->IsMobile);
    // A mobile session cannot be ejected the way a disk can.
    EXPECT_FALSE(s->CanEject);

    TIpodMusicDb db(s.get());
    ASSERT_TRUE(db.Load(true)) << db.Log.toStdString();
    // Source names the SQLite library that was read, which shows the tracks came from it.
    EXPECT_EQ(db.Source, QStringLiteral("MediaLibrary.sqlitedb"));
    QStringList titles;
    for (int i = 0; i < db.Tracks.Count(); ++i)
        titles << db.Tracks[i].Title + QLatin1Char('|') + db.Tracks[i].Location;
    // Songs come first in pid order, followed by the books list. The third song is here too, so
    // the -wal file was read as well.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Song 0|iTunes_Control/Music/F00/S0.mp3"),
                                   QStringLiteral("Song 1|iTunes_Control/Music/F00/S1.mp3"),
                                   QStringLiteral("Song 2|iTunes_Control/Music/F00/S2.mp3"),
                                   QStringLiteral("Folder Book|Books/Folder.epub"),
                                   QStringLiteral("Flat Book|Books/flat.pdf")}));
    // Index 3 is the first book, and its kind and author come from the books list.
    EXPECT_EQ(db.Tracks[3].MediaKind, MediaBooks);
    EXPECT_EQ(db.Tracks[3].Artist, QStringLiteral("Writer"));
    // The fetched copies are gone again.
    ASSERT_FALSE(s->WorkFile.isEmpty());
    // The -wal companion is checked as well, because both files are fetched to read the library.
    EXPECT_FALSE(QFileInfo::exists(s->WorkFile));
    EXPECT_FALSE(QFileInfo::exists(s->WorkFile + QStringLiteral("-wal")));
    EXPECT_EQ(Fake.Counter("write_attempts"), 0);

    // Removals and arrivals reach the owner in their order, on its thread.
    for (int e : {2, 1, 2, 1})
        Fake.PostEvent(e);
    // Five notifications are the initial one plus one for each posted event.
    ASSERT_TRUE(WaitChanges(5));
    EXPECT_EQ(Changes, (std::vector<TChange>{{true, true, true},
                                             {false, true, true},
                                             {true, true, true},
                                             {false, true, true},
                                             {true, true, true}}));
    EXPECT_TRUE(s->IsMobile);
}

// The roots point at a folder laid out as a disk device, and the fake has no root yet, so the
// session connects in disk mode. A mobile arrival posted later must not produce a notification.
TEST_F(MobileSession, DiskSessionIgnoresMobileDevicesAndDoesNotAnnounceThemLater) {
    const QString ipod = Fake.Work() + QStringLiteral("/ipod");
    QDir().mkpath(ipod + QStringLiteral("/iPod_Control/iTunes"));
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(ipod));
    Fake.Unset("QUENLOR_FAKE_ROOT"); // no mobile device yet
    auto s = Start();
    ASSERT_TRUE(s->Connected);
    ASSERT_FALSE(s->IsMobile);
    Fake.Set("QUENLOR_FAKE_ROOT", QFile::encodeName(Fake.Root()));
    Fake.PostEvent(1);
    // WaitDelivered confirms that the fake sent the arrival, so an absent notification is not just
    // a late one.
    ASSERT_TRUE(Fake.WaitDelivered(1));
    // The predicate is never true, so this just waits 50 ms to give any stray notification time to
    // arrive.
    WaitFor([] { return false; }, 50);
    // A removal of the disk volume, fed in directly, must be the only further notification:
    // disconnected and not mobile.
    s->WndProc({WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, ipod});
    WaitFor([] { return false; }, 50);
    EXPECT_EQ(Changes, (std::vector<TChange>{{true, false, true}, {false, false, true}}));
    EXPECT_FALSE(s->IsMobile);
}

// Frees sessions while events are still pending. The callback fails the test if it runs after the
// session is freed.
TEST_F(MobileSession, SessionFreedWhileEventsArriveIsNotCalled) {
    bool alive = true;
    for (int round = 0; round < 10; ++round) {
        auto s = std::make_unique<TIpodDevice>([&alive](bool, bool) { EXPECT_TRUE(alive); }, nullptr, false);
        for (int e : {1, 2, 1, 3, 2})
            Fake.PostEvent(e);
        // Odd rounds wait 3 ms so some events are delivered before the reset, and even rounds free
        // the session at once.
        if (round % 2) WaitFor([] { return false; }, 3);
        // The flag is cleared before the reset, so a call made during or after destruction is
        // caught.
        alive = false;
        s.reset();
        // This pause gives late deliveries to the freed session time to show up before the flag is
        // set again.
        WaitFor([] { return false; }, 10);
        alive = true;
    }
}

TEST_F(MobileSession, FetchAndCopyFailuresAreReportedAndLeaveNoFiles) {
    Fake.AddFile(QStringLiteral("iTunes_Control/Music/F00/A.mp3"), Pattern(5 * 1048576, 9));
    Fake.AddFile(QStringLiteral("PhotoData/Thumbnails/F3141"), Pattern(2000, 3));
    // The camera roll holds a JPG, a THM and a MOV. Only the JPG and the MOV are expected in the
    // listing.
    Fake.AddFile(QStringLiteral("DCIM/100APPLE/IMG_0001.JPG"), "jpg");
    Fake.AddFile(QStringLiteral("DCIM/100APPLE/IMG_0001.THM"), "thm");
    Fake.AddFile(QStringLiteral("DCIM/100APPLE/IMG_0002.MOV"), "mov");
    // This file looks like a plist by name only, so converting it must fail.
    Fake.AddFile(QStringLiteral("Books/Purchases/Purchases.plist"), "bplist00 not really");
    auto s = Start();
    ASSERT_TRUE(WaitChanges(1));

    QString path;
    // The device has no Library.itdb, so the fetch leaves the path empty and logs the full device
    // path it tried.
    s->FetchLibraryFile(QStringLiteral("Library.itdb"), true, path);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(s->Log.endsWith(QStringLiteral(
        "\r\nCopy itdb failed: Not found: /iTunes_Control/iTunes/iTunes Library.itlp/Library.itdb")));
    s->FetchBooksPlist(true, path);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(s->Log.contains(QStringLiteral("\r\nConvert bookplist failed: ")));
    // Neither failed fetch may leave a work file behind.
    EXPECT_FALSE(QFileInfo::exists(s->WorkFile));

    const QString dest = Fake.Work() + QStringLiteral("/A.mp3");
    EXPECT_EQ(s->CopyFromDevice(QStringLiteral(":iTunes_Control:Music:F00:A.mp3"), dest), 0);
    EXPECT_EQ(ReadAll(dest), Pattern(5 * 1048576, 9));
    // Copying onto the file that already exists returns 17 instead of 0.
    EXPECT_EQ(s->CopyFromDevice(QStringLiteral(":iTunes_Control:Music:F00:A.mp3"), dest), 17);
    EXPECT_EQ(s->DeviceFileSize(QStringLiteral(":iTunes_Control:Music:F00:A.mp3")), 5 * 1048576);

    // Reads fail from byte 4000000 of the 5 MiB file, which is part way through the copy.
    Fake.Set("QUENLOR_FAKE_READ_ERROR_AT", "4000000");
    const QString failed = Fake.Work() + QStringLiteral("/B.mp3");
    EXPECT_EQ(s->CopyFromDevice(QStringLiteral(":iTunes_Control:Music:F00:A.mp3"), failed), 2);
    EXPECT_TRUE(s->Log.endsWith(QStringLiteral("\r\nCopy fail: Read error: 4")));
    // The partial B.mp3 is removed. Hidden files are listed too, so a leftover temporary file
    // would also fail this check.
    EXPECT_EQ(QDir(Fake.Work()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("A.mp3")});
    Fake.Unset("QUENLOR_FAKE_READ_ERROR_AT");

    // Thumbnails: the second folder's file is opened by its name as given.
    ASSERT_TRUE(s->OpenThumbFile(QStringLiteral("F3141"), 1000));
    TMemoryStream thumb;
    // This reads 500 bytes at offset 1000, which is bytes 1000 to 1499 of the 2000-byte thumbnail.
    ASSERT_TRUE(s->ReadThumb(500, thumb, 1000));
    EXPECT_EQ(thumb.ToByteArray(), Pattern(2000, 3).mid(1000, 500));
    TMemoryStream past;
    // A read at offset 1800 would need bytes up to 2300, past the 2000-byte end, so it fails.
    EXPECT_FALSE(s->ReadThumb(500, past, 1800));
    s->CloseThumbFile();
    // The fake counts open handles, and zero here shows that CloseThumbFile released the file.
    EXPECT_EQ(Fake.Counter("open_files"), 0);

    QStringList roll;
    EXPECT_EQ(s->ListCameraRoll(roll), 2);
    roll.sort();
    EXPECT_EQ(roll, (QStringList{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.MOV")}));
}

TEST_F(MobileSession, DeviceGoingAwayMidCopyFailsTheCopyAndEndsTheSession) {
    Fake.AddFile(QStringLiteral("iTunes_Control/Music/F00/A.mp3"), Pattern(10 * 1048576, 9));
    // The device goes away 7 MiB into a 10 MiB file, so the copy fails part way through.
    Fake.Set("QUENLOR_FAKE_GONE_AT", QByteArray::number(7 * 1048576));
    auto s = Start();
    ASSERT_TRUE(WaitChanges(1));
    const QString dest = Fake.Work() + QStringLiteral("/A.mp3");
    EXPECT_EQ(s->CopyFromDevice(QStringLiteral(":iTunes_Control:Music:F00:A.mp3"), dest), 2);
    EXPECT_TRUE(s->Log.endsWith(QStringLiteral("\r\nCopy fail: Read error: 30")));
    // The failed copy must leave no file, hidden or not, in the work folder.
    EXPECT_TRUE(QDir(Fake.Work()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ASSERT_TRUE(WaitChanges(2));
    // Losing the device mid-copy also ends the session, and the owner gets a disconnected mobile
    // notification.
    EXPECT_EQ(Changes.back(), (TChange{false, true, true}));
    EXPECT_FALSE(s->Connected);
}

// The command-line tool in its own process, with the fake as its device library.
struct TCliRun {
    int Exit = -1;
    QString Out;
    QString Err;
};

// Fake settings and the library override inherited from the test process are removed, so only the
// given env configures the child. The given pairs are inserted last so they can override the
// roots.
TCliRun RunCli(const QStringList& args, const QList<QPair<QString, QString>>& env) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& key : e.keys())
        if (key.startsWith(QLatin1String("QUENLOR_FAKE_")) ||
            key == QLatin1String("QUENLOR_MOBILEDEVICE_LIB"))
            e.remove(key);
    e.insert(QStringLiteral("QUENLOR_DEVICE_ROOTS"), QStringLiteral("/nonexistent-quenlor"));
    for (const auto& [k, v] : env)
        e.insert(k, v);
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(QUENLOR_CLI), args);
    // The child gets 30 s. The exit code and its output are taken as they stand after that.
    p.waitForFinished(30000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

TEST_F(MobileSession, CommandLineToolServesTheMobileDevice) {
    WriteLibrary();
    // The child loads the fake library with the fixture's device root, and waits up to 3000 ms for
    // the device.
    const QList<QPair<QString, QString>> base = {
        {QStringLiteral("QUENLOR_MOBILEDEVICE_LIB"), QStringLiteral(QUENLOR_FAKE_LIB)},
        {QStringLiteral("QUENLOR_FAKE_ROOT"), Fake.Root()},
        {QStringLiteral("QUENLOR_MOBILE_WAIT_MS"), QStringLiteral("3000")}};
    const TCliRun ok = RunCli({QStringLiteral("list")}, base);
    EXPECT_EQ(ok.Exit, 0) << ok.Err.toStdString();
    EXPECT_TRUE(ok.Out.contains(QStringLiteral("Song 2"))) << ok.Out.toStdString();
    EXPECT_TRUE(ok.Out.contains(QStringLiteral("Folder Book")));

    const QString to = Fake.Work() + QStringLiteral("/cli-copy");
    // The copy keeps the device file's modification time (the device gives whole seconds).
    const QByteArray song =
        QFile::encodeName(Fake.Root() + QStringLiteral("/iTunes_Control/Music/F00/S2.mp3"));
    // Both access and modification times are set to the same whole second, so the copied file's
    // time can be compared in seconds.
    const struct timespec then[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, song.constData(), then, 0), 0);
    const TCliRun copy = RunCli({QStringLiteral("copy"), QStringLiteral("--to"), to, QStringLiteral("--kind"),
                                 QStringLiteral("music")},
                                base);
    EXPECT_EQ(copy.Exit, 0) << copy.Err.toStdString();
    // The copy is named by title, and its content is the 1002-byte pattern written for the third
    // song.
    EXPECT_EQ(ReadAll(to + QStringLiteral("/Song 2.mp3")), Pattern(1002, 2));
    EXPECT_EQ(QFileInfo(to + QStringLiteral("/Song 2.mp3")).lastModified().toSecsSinceEpoch(), 978307200);

    // The device is reported as not paired and pairing is refused. The shorter wait keeps the run
    // quick, and the child must exit with 3 and explain the cause.
    auto refused = base;
    refused.append({QStringLiteral("QUENLOR_FAKE_PAIRED"), QStringLiteral("0")});
    refused.append({QStringLiteral("QUENLOR_FAKE_PAIRING"), QStringLiteral("refuse")});
    refused.append({QStringLiteral("QUENLOR_MOBILE_WAIT_MS"), QStringLiteral("1000")});
    const TCliRun notPaired = RunCli({QStringLiteral("list")}, refused);
    EXPECT_EQ(notPaired.Exit, 3);
    EXPECT_TRUE(notPaired.Err.contains(QStringLiteral("Pair failed: -18 (Run iTunes to pair the device)")))
        << notPaired.Err.toStdString();
    EXPECT_TRUE(notPaired.Err.contains(QStringLiteral("not paired with this computer")));

    // The real libraries with no device attached: subscribed, and simply no device.
    const TCliRun real =
        RunCli({QStringLiteral("list")}, {{QStringLiteral("QUENLOR_MOBILE_WAIT_MS"), QStringLiteral("300")}});
    EXPECT_EQ(real.Exit, 3);
    EXPECT_FALSE(real.Err.contains(QStringLiteral("Cannot access iPhone/iTouch/iPad.")))
        << real.Err.toStdString();

    // A library path that cannot be loaded gives the load error, the access message and the
    // reason, all together with exit code 3.
    const TCliRun missing =
        RunCli({QStringLiteral("list")},
               {{QStringLiteral("QUENLOR_MOBILEDEVICE_LIB"), QStringLiteral("/nonexistent/libfake.so")}});
    EXPECT_EQ(missing.Exit, 3);
    EXPECT_TRUE(
        missing.Err.contains(QStringLiteral("Cannot load the mobile device library (libimobiledevice), "
                                            "requires the packages libimobiledevice6 and libplist3.")));
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("Cannot access iPhone/iTouch/iPad.")));
    EXPECT_TRUE(missing.Err.contains(QStringLiteral("the mobile device library is missing")))
        << missing.Err.toStdString();
}

} // namespace
