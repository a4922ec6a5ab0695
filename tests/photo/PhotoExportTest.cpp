/*
 * Exercises TIpodPhotoDb::CopySelected and the destination checks. Each stored thumbnail format is
 * decoded to a JPEG named by its image id, and copy-by-path libraries copy device files under
 * their own names. Errors, cancellation, dry runs and a full disk end or shape the copy in fixed
 * ways. Tests build a library with WritePhotoLibrary and ReadPhotoDatabase, or fill one directly
 * with PathLibrary, then set DestDir and select photos. They inspect the count returned, the names
 * passed to OnFile, Log and the files left in the target. Colours are compared with Near because
 * JPEG encoding shifts pixel values slightly.
 */
#include "CameraRollWriter.h"
#include "PhotoDbWriter.h"
#include "PhotoTestDevice.h"
#include "TestSupport.h"
#include "iPodPhoto.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

namespace {

// Photo i of a format: one colour per photo, in the format's own layout.
QByteArray ColourPicture(const TFixtureFormat& f, int index) {
    // Each case gives the tests a known centre colour. For 1019, index 0 and the other indexes get
    // different sample values, and 1081 stores a ready JPEG. The default case alternates white for
    // even indexes and green for odd ones.
    switch (f.FormatId) {
    case 1019:
        return UyvyFill(index == 0 ? 235 : 81, index == 0 ? 128 : 90, index == 0 ? 128 : 240);
    case 1067:
        return YuvFill(235, 128, 128);
    case 1023:
        return Rgb16Fill(f.Width, f.Height, Rgb565(255, 0, 0), true);
    case 1081:
        return SolidJpeg(64, 48, qRgb(0, 0, 255));
    default:
        return Rgb16Fill(f.Width, f.Height, index % 2 ? Rgb565(0, 255, 0) : Rgb565(255, 255, 255));
    }
}

// Selects every listed photo, since CopySelected acts only on selected ones.
void SelectAll(TIpodPhotoDb& db) {
    for (int i = 0; i < db.Photos.Count(); ++i)
        db.Photos.SelectItem(i);
}

// Compares each colour channel within the tolerance, 8 by default, so small JPEG rounding does not
// fail a test.
bool Near(QRgb a, QRgb b, int tolerance = 8) {
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(PhotoExport, EveryDecoderWritesItsJpegUnderTheImageId) {
    struct TCase {
        TFixtureFormat Format;
        int Width, Height;
        QRgb Colour;
    };
    // Each case gives the stored format, the size of the JPEG expected from it and the colour
    // expected at its centre. For 1019 the stored 720 x 480 picture comes out 640 x 480.
    const TCase cases[] = {
        {{1024, 320, 240, 153600, 0}, 320, 240, qRgb(255, 255, 255)},
        {{1019, 720, 480, 691200, 0}, 640, 480, qRgb(254, 254, 254)},
        {{1023, 176, 132, 46464, 0}, 176, 132, qRgb(255, 0, 0)},
        {{1067, 720, 480, 691200, 0}, 720, 480, qRgb(255, 255, 255)},
        {{1013, 220, 176, 77440, 0}, 220, 176, qRgb(255, 255, 255)},
    };
    for (const TCase& c : cases) {
        TPhotoTestDevice t;
        // One photo with image id 4000000000, above the signed 32-bit limit of 2147483647, so the
        // file name checked below matches only if the id is written as unsigned.
        WritePhotoLibrary(t.Root, {c.Format, {1009, 42, 30, 2520, 0}}, 1, ColourPicture, 4000000000u);
        TIpodPhotoDb db(t.Device.get(), false);
        ASSERT_TRUE(db.ReadPhotoDatabase());
        // The stored format must have been picked as the copy format, with 1009 left for tiles.
        ASSERT_EQ(db.CopyInfo.FormatId, int(c.Format.FormatId));
        db.DestDir = t.Target;
        SelectAll(db);
        EXPECT_EQ(db.CopySelected(), 1) << c.Format.FormatId << db.Log.toStdString();
        const QImage out(t.Target + QStringLiteral("4000000000.jpg"));
        ASSERT_FALSE(out.isNull()) << c.Format.FormatId;
        EXPECT_EQ(out.width(), c.Width);
        EXPECT_EQ(out.height(), c.Height);
        EXPECT_TRUE(Near(out.pixel(out.width() / 2, out.height() / 2), c.Colour)) << c.Format.FormatId;
    }
}

TEST(PhotoExport, JpegFormatWritesTheStoredBytesUnchanged) {
    TPhotoTestDevice t;
    const QByteArray jpeg = SolidJpeg(64, 48, qRgb(0, 0, 255));
    // The 1081 picture size is the JPEG's own length, so the thumbnail file holds exactly those
    // bytes.
    WritePhotoLibrary(t.Root, {{1081, 640, 480, quint32(jpeg.size()), 0}, {1009, 42, 30, 2520, 0}}, 2,
                      ColourPicture);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase());
    db.DestDir = t.Target;
    SelectAll(db);
    EXPECT_EQ(db.CopySelected(), 2);
    // Photo ids start at 100, so the second photo is written as 101.jpg.
    EXPECT_EQ(ReadAll(t.Target + QStringLiteral("101.jpg")), jpeg);
}

TEST(PhotoExport, SecondRunWritesNothingButReportsEveryPhoto) {
    TPhotoTestDevice t;
    // There are five photos and the last format field is 2. The reader finds 3 copy files, which
    // matches two photos per file rounded up (5 / 2 gives 3).
    WritePhotoLibrary(t.Root, {{1024, 320, 240, 153600, 2}, {1009, 42, 30, 2520, 0}}, 5, ColourPicture);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase());
    EXPECT_EQ(db.CopyInfo.FileCount, 3);
    db.DestDir = t.Target;
    SelectAll(db);
    // Photo 1, id 101, is left out, so it is neither written nor reported.
    db.Photos.DeselectItem(1);
    QStringList reported;
    db.OnFile = [&](const QString& name) { reported << name; };
    EXPECT_EQ(db.CopySelected(), 4);
    const QStringList expected = {QStringLiteral("100.jpg"), QStringLiteral("102.jpg"),
                                  QStringLiteral("103.jpg"), QStringLiteral("104.jpg")};
    EXPECT_EQ(reported, expected);
    EXPECT_FALSE(QFileInfo::exists(t.Target + QStringLiteral("101.jpg")));
    // 102 is photo index 2 and 103 is index 3, so ColourPicture's default case makes them white
    // and green.
    EXPECT_TRUE(Near(QImage(t.Target + QStringLiteral("102.jpg")).pixel(5, 5), qRgb(255, 255, 255)));
    EXPECT_TRUE(Near(QImage(t.Target + QStringLiteral("103.jpg")).pixel(5, 5), qRgb(0, 255, 0)));
    const auto before = TreeSnapshot(t.Target);
    reported.clear();
    // The second run writes nothing because each file already exists. It still passes every
    // selected name to OnFile in the same order, and the target tree is unchanged.
    EXPECT_EQ(db.CopySelected(), 0);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(TreeSnapshot(t.Target), before);
}

// A database may list one image id twice: the real run writes its file once, and a
// trial run plans exactly that.
TEST(PhotoExport, TrialRunPlansWhatTheRealRunWrites) {
    TPhotoTestDevice t;
    WritePhotoLibrary(t.Root, {{1024, 320, 240, 153600, 2}, {1009, 42, 30, 2520, 0}}, 3, ColourPicture);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase());
    // Gives photo 1 the id of photo 0, so three photos need only two files.
    db.Photos[1].ImageId = db.Photos[0].ImageId;
    db.DestDir = t.Target;
    SelectAll(db);
    // Nothing is written in the dry run. PlannedNames is cleared afterwards so the real run does
    // not start with the trial run's planned names.
    t.Device->DryRun = true;
    const int planned = db.CopySelected();
    EXPECT_TRUE(QDir(t.Target).isEmpty());
    t.Device->DryRun = false;
    t.Device->PlannedNames.clear();
    EXPECT_EQ(db.CopySelected(), planned);
    // Two files are written, matching the count the trial run returned.
    EXPECT_EQ(QDir(t.Target).entryList(QDir::Files).size(), 2);
}

TEST(PhotoExport, UnopenableThumbnailFileCostsTwoLinesAndItsPhotos) {
    TPhotoTestDevice t;
    WritePhotoLibrary(t.Root, {{1024, 320, 240, 153600, 2}, {1009, 42, 30, 2520, 0}}, 4, ColourPicture);
    // Removing the second 1024 file costs two of the four photos, so 2 are copied.
    QFile::remove(t.Root + QStringLiteral("/Photos/Thumbs/F1024_2.ithmb"));
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase());
    db.DestDir = t.Target;
    SelectAll(db);
    EXPECT_EQ(db.CopySelected(), 2);
    // The missing file costs one line when it cannot be opened and one at the end naming it: two
    // lines for the whole file, not one per photo.
    EXPECT_TRUE(db.Log.startsWith(QStringLiteral("\r\nCannot open RGB DB: 1024_2\r\n")))
        << db.Log.toStdString();
    EXPECT_TRUE(db.Log.endsWith(QStringLiteral("\r\nFile not found: F1024_2"))) << db.Log.toStdString();
}

TEST(PhotoExport, StopRequestTakesEffectAfterThePhotoBeingHandled) {
    TPhotoTestDevice t;
    WritePhotoLibrary(t.Root, {{1024, 320, 240, 153600, 2}, {1009, 42, 30, 2520, 0}}, 4, ColourPicture);
    TIpodPhotoDb db(t.Device.get(), false);
    ASSERT_TRUE(db.ReadPhotoDatabase());
    db.DestDir = t.Target;
    SelectAll(db);
    int calls = 0;
    // Sets Cancelled during the first report. That photo, 100, is finished, and the loop stops
    // before 101.
    db.OnFile = [&](const QString&) {
        ++calls;
        db.Cancelled = true;
    };
    EXPECT_EQ(db.CopySelected(), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(QFileInfo::exists(t.Target + QStringLiteral("101.jpg")));
}

namespace {

// A photo library in copy-by-path mode with the given device paths.
void PathLibrary(TIpodPhotoDb& db, const QStringList& paths) {
    db.CopyByPath = true;
    for (int i = 0; i < paths.size(); ++i) {
        TPhotoItem& p = db.Photos.Add();
        p.ImageId = quint32(i + 1);
        p.Path = paths[i];
    }
    SelectAll(db);
}

} // namespace

TEST(PhotoExport, CopyByPathSkipsSameSizeAndNumbersOthers) {
    TPhotoTestDevice t;
    // IMG_1 has 4 bytes on the device and 4 in the target, so it is skipped as the same size and
    // the target keeps SAME. IMG_2 has 12 bytes on the device and 5 in the target, and 1_IMG_2.JPG
    // is taken too, so the copy goes to 2_1_IMG_2.JPG.
    WriteAll(t.Root + QStringLiteral("/Photos/F00/IMG_1.JPG"), "same");
    WriteAll(t.Root + QStringLiteral("/Photos/F01/IMG_2.JPG"), "device bytes");
    WriteAll(t.Target + QStringLiteral("IMG_1.JPG"), "SAME");
    WriteAll(t.Target + QStringLiteral("IMG_2.JPG"), "other");
    WriteAll(t.Target + QStringLiteral("1_IMG_2.JPG"), "other too");
    TIpodPhotoDb db(t.Device.get(), false);
    db.DestDir = t.Target;
    // The second path has no leading colon and still resolves under Photos/F01.
    PathLibrary(db, {QStringLiteral(":F00:IMG_1.JPG"), QStringLiteral("F01:IMG_2.JPG")});
    QStringList reported;
    db.OnFile = [&](const QString& n) { reported << n; };
    // Only IMG_2 counts as copied, yet both names are reported, and the skip adds nothing to Log.
    EXPECT_EQ(db.CopySelected(), 1);
    EXPECT_EQ(reported, (QStringList{QStringLiteral("IMG_1.JPG"), QStringLiteral("IMG_2.JPG")}));
    EXPECT_EQ(ReadAll(t.Target + QStringLiteral("IMG_1.JPG")), QByteArray("SAME"));
    EXPECT_EQ(ReadAll(t.Target + QStringLiteral("2_1_IMG_2.JPG")), QByteArray("device bytes"));
    EXPECT_EQ(db.Log, QString());
}

TEST(PhotoExport, UnsafeDeviceNamesNeverLeaveTheTarget) {
    TPhotoTestDevice t;
    WriteAll(t.Root + QStringLiteral("/Photos/evil.jpg"), "x");
    TIpodPhotoDb db(t.Device.get(), false);
    db.DestDir = t.Target;
    // Only ..:..:evil.jpg is copied, and it lands inside the target as evil.jpg. :F00:.. gets an
    // error line, and none of the three paths writes outside the target.
    PathLibrary(db, {QStringLiteral("..:..:evil.jpg"), QStringLiteral(":F00:.."),
                     QStringLiteral("../../../evil.jpg")});
    EXPECT_EQ(db.CopySelected(), 1);
    EXPECT_TRUE(QFileInfo::exists(t.Target + QStringLiteral("evil.jpg")));
    // The test folder must still hold only the device root, ipod, and the target, out.
    EXPECT_EQ(QDir(t.Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              (QStringList{QStringLiteral("ipod"), QStringLiteral("out")}));
    EXPECT_TRUE(db.Log.contains(QStringLiteral(":F00:..: Error ")));
}

TEST(PhotoExport, TwentyFirstFailedCopyEndsTheOperation) {
    // The failure counts sit around the limit. Up to 20 failures only add log lines. The 21st is
    // logged and reported, then ends the copy with the abort line, so 25 still shows 21.
    for (const int failures : {20, 21, 25}) {
        TPhotoTestDevice t;
        TIpodPhotoDb db(t.Device.get(), false);
        db.DestDir = t.Target;
        QStringList paths;
        for (int i = 0; i < failures; ++i) {
            // A folder where the photo's file should be: reading it fails (EISDIR).
            paths << QStringLiteral(":F00:BROKEN%1.JPG").arg(i);
            QDir().mkpath(t.Root + QStringLiteral("/Photos/F00/BROKEN%1.JPG").arg(i));
        }
        PathLibrary(db, paths);
        int reported = 0;
        db.OnFile = [&](const QString&) { ++reported; };
        EXPECT_EQ(db.CopySelected(), 0);
        EXPECT_EQ(db.Log.count(QStringLiteral(": Error 21")), qMin(failures, 21));
        EXPECT_EQ(db.Log.contains(QStringLiteral("\r\nToo many error, transfer abort.")), failures > 20)
            << failures;
        EXPECT_EQ(reported, qMin(failures, 21));
    }
}

// A photo whose file the device does not hold is one log line naming it; such photos
// never stop the copy, while other failures still do on the 21st.
TEST(PhotoExport, AbsentPhotoFilesAreLoggedAndDoNotStopTheCopy) {
    // Each case lists its absent paths first, then the broken ones, then one good file last, so
    // the good file is reached only if the copy has not stopped.
    const struct {
        const char* Label;
        int Absent;
        int Broken;
        int Copied;
        bool Stopped;
    } cases[] = {
        {"25 absent", 25, 0, 1, false},
        {"25 absent, 20 broken", 25, 20, 1, false},
        {"25 absent, 21 broken", 25, 21, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        TPhotoTestDevice t;
        TIpodPhotoDb db(t.Device.get(), false);
        db.DestDir = t.Target;
        QStringList paths;
        // These paths are on a computer drive, so no such file is on the device.
        for (int i = 0; i < c.Absent; ++i)
            paths << QStringLiteral("E::DCIM:100CANON:IMG_%1.JPG").arg(i);
        for (int i = 0; i < c.Broken; ++i) {
            paths << QStringLiteral(":F00:BROKEN%1.JPG").arg(i);
            QDir().mkpath(t.Root + QStringLiteral("/Photos/F00/BROKEN%1.JPG").arg(i));
        }
        paths << QStringLiteral(":F00:HERE.JPG");
        WriteAll(t.Root + QStringLiteral("/Photos/F00/HERE.JPG"), "here");
        PathLibrary(db, paths);
        EXPECT_EQ(db.CopySelected(), c.Copied);
        EXPECT_EQ(db.Log.count(QStringLiteral(": Error 2, not on the device")), c.Absent);
        // Absent photos are logged in listing order, each on its own line.
        EXPECT_TRUE(db.Log.startsWith(
            QStringLiteral("\r\nE::DCIM:100CANON:IMG_0.JPG: Error 2, not on the device\r\n")));
        // 25 absent and 20 broken still finish. Only 21 broken trigger the abort, whatever the
        // number of absent photos.
        EXPECT_EQ(db.Log.contains(QStringLiteral("Too many error, transfer abort.")), c.Stopped);
        EXPECT_EQ(QFileInfo::exists(t.Target + QStringLiteral("HERE.JPG")), !c.Stopped);
    }
}

// A full target stops the photo copy and the camera copy at once, with one line each.
TEST(PhotoExport, AFullTargetStopsAtOnceWithOneLine) {
    TPhotoTestDevice t;
    // Mounting a 256 KiB tmpfs on the target needs privileges, and without them the test is
    // skipped.
    if (::mount("tmpfs", QFile::encodeName(t.Target).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct TUnmount {
        QByteArray Folder;
        // Detaches the mount when the test ends, including after a failed assertion.
        ~TUnmount() { ::umount2(Folder.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(t.Target)};
    TIpodPhotoDb db(t.Device.get(), true);
    db.DestDir = t.Target;
    QStringList paths;
    for (const char* n : {"A", "B", "C", "D"}) {
        paths << QStringLiteral(":F00:%1.JPG").arg(QLatin1String(n));
        // A, B and C are 100 KiB each and D only 10 bytes. A and B fit and C does not. D is never
        // written even though it would fit, because the copy stops at the first full-disk error.
        WriteAll(t.Root + QStringLiteral("/Photos/F00/%1.JPG").arg(QLatin1String(n)),
                 QByteArray(n[0] == 'D' ? 10 : 100 * 1024, n[0]));
    }
    PathLibrary(db, paths);
    db.CamPhotos->Folder = t.Root + QStringLiteral("/DCIM/100APPLE/");
    for (const char* n : {"IMG_1.JPG", "IMG_2.JPG"}) {
        db.CamPhotos->Add().FileName = QLatin1String(n);
        WriteAll(db.CamPhotos->Folder + QLatin1String(n), QByteArray(100 * 1024, 'c'));
    }
    db.CamPhotos->SelectItem(0);
    db.CamPhotos->SelectItem(1);
    // Two files are copied, and the log holds a single stop line naming C with error 28.
    EXPECT_EQ(db.CopySelected(), 2);
    EXPECT_EQ(db.Log,
              QStringLiteral("\r\n[X] Copy stopped at: :F00:C.JPG: Error 28, the target disk is full."));
    db.Log.clear();
    // The camera copy meets the same full disk on its first 100 KiB file and also stops with one
    // line.
    EXPECT_EQ(db.CopyCameraPhotos(), 0);
    EXPECT_EQ(db.Log,
              QStringLiteral("\r\n[X] Copy stopped at: IMG_1.JPG: Error 28, the target disk is full."));
    // Hidden entries are listed too, so no partial or temporary file of C or IMG_1 may remain.
    EXPECT_EQ(QDir(t.Target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{QStringLiteral("A.JPG"), QStringLiteral("B.JPG")}));
}

TEST(PhotoExport, DestinationEstimateAndDefaultFolder) {
    TPhotoTestDevice t;
    TIpodPhotoDb db(t.Device.get(), true);
    QString folder;
    // DefaultDestDir fills its argument with a folder ending in /Pictures/iPod Photos/.
    db.DefaultDestDir(folder);
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/Pictures/iPod Photos/"))) << folder.toStdString();
    QString target = t.Dir.path() + QStringLiteral("/new/folder");
    // A folder that does not exist yet is accepted, and DestDir receives it with a trailing slash.
    EXPECT_TRUE(db.CheckDestDir(target));
    EXPECT_EQ(db.DestDir, t.Dir.path() + QStringLiteral("/new/folder/"));
    QString onIpod = t.Root + QStringLiteral("/x");
    // A folder inside the device root is refused, and the argument is replaced by a message.
    EXPECT_FALSE(db.CheckDestDir(onIpod));
    EXPECT_TRUE(onIpod.contains(QStringLiteral("is your iPod.")));
}
