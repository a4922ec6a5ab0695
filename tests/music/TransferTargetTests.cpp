// Targets that take no more files: a full or read-only file system stops the transfer at
// once with one line, and the target check refuses a folder nothing can be written into.
#include "TransferTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

// A small memory file system mounted over a folder for the life of the object (needs
// the right to mount, which test machines run as root have).
class TSmallFileSystem {
public:
    TSmallFileSystem(const QString& folder, const char* size, bool readOnly)
        : FFolder(QFile::encodeName(folder)) {
        const QByteArray options = QByteArray("size=") + size;
        if (::mount("tmpfs", FFolder.constData(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                    options.constData()) == 0)
            Mounted = true;
        else
            Error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~TSmallFileSystem() {
        if (Mounted) ::umount2(FFolder.constData(), MNT_DETACH);
    }
    bool Mounted = false;
    QString Error;

private:
    QByteArray FFolder;
};

} // namespace

class TransferTargetTest : public TTransferTest {};

TEST_F(TransferTargetTest, AFullOrReadOnlyTargetStopsAtOnceWithOneLine) {
    const struct {
        const char* Label;
        bool ReadOnly;
        int Copied;
        QString Line;
        QStringList Files;
    } cases[] = {
        {"full",
         false,
         2,
         QStringLiteral("\r\n[X] Copy stopped at: C: Error 28, the target disk is full."),
         {QStringLiteral("A.mp3"), QStringLiteral("B.mp3")}},
        {"read-only",
         true,
         0,
         QStringLiteral("\r\n[X] Copy stopped at: A: Error 30, the target disk is read-only."),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        const TSmallFileSystem fs(Dest, "256k", c.ReadOnly);
        if (!fs.Mounted) GTEST_SKIP() << "cannot mount a small file system here: " << fs.Error.toStdString();
        Db = std::make_unique<TIpodMusicDb>(Device.get());
        Db->DestDir = Dest;
        // 256 KiB hold two of the 100 KiB tracks; the small ones after them would fit.
        for (const char* title : {"A", "B", "C"})
            AddTrack(QString::fromLatin1(title), {}, {}, QString::fromLatin1(title) + QStringLiteral("1.mp3"),
                     QByteArray(100 * 1024, title[0]));
        for (const char* title : {"D", "E"})
            AddTrack(QString::fromLatin1(title), {}, {}, QString::fromLatin1(title) + QStringLiteral("1.mp3"),
                     "small");
        EXPECT_EQ(Db->CopySelected(), c.Copied);
        EXPECT_EQ(Db->Log, c.Line);
        EXPECT_EQ(Db->Tracks[c.Copied].CopyState, 0);
        for (int i = c.Copied + 1; i < 5; ++i)
            EXPECT_EQ(Db->Tracks[i].CopyState, -1) << i;
        // Nothing of the track that did not fit is left, not even a temporary.
        EXPECT_EQ(QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), c.Files);
    }
}

TEST_F(TransferTargetTest, TheTargetCheckRefusesAFolderItCannotWriteInto) {
    const TSmallFileSystem fs(Dest, "256k", true);
    if (!fs.Mounted) GTEST_SKIP() << "cannot mount a small file system here: " << fs.Error.toStdString();
    QString folder = QDir::cleanPath(Dest);
    EXPECT_FALSE(Device->CheckDestFolder(folder, 0));
    EXPECT_EQ(folder, QStringLiteral("Can not write into the folder: ") + QDir::cleanPath(Dest) +
                          QStringLiteral(" (Read-only file system)\rPlease choose another place."));
    // A writable folder passes and keeps nothing of the check.
    QString writable = Temp.path() + QStringLiteral("/elsewhere");
    EXPECT_TRUE(Device->CheckDestFolder(writable, 0)) << qPrintable(writable);
    EXPECT_EQ(QDir(writable).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}
