// The tag reader on damaged media files: every fixture file cut short and overwritten
// with noise at many offsets is read without a crash or a hang.
#include "MusicTestDevice.h"
#include "RescueTree.h"

#include "MusicFileTags.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Offsets that hit the headers densely and the rest of the file evenly.
QList<qsizetype> Offsets(qsizetype size) {
    QList<qsizetype> out;
    for (qsizetype i = 0; i < qMin<qsizetype>(size, 160); i += 3)
        out.append(i);
    for (int k = 1; k < 48; ++k)
        out.append(size * k / 48);
    out.append(qMax<qsizetype>(0, size - 1));
    return out;
}

TEST(RescueDamagedFiles, CutAndNoisyFilesAreReadWithoutCrashOrHang) {
    // Thousands of rewrites: in memory where possible.
    TMusicTestDevice device(true);
    const QList<TRescueFile> files = WriteRescueTree(device.Tree);
    QTemporaryDir work(device.Dir.filePath(QStringLiteral("work-XXXXXX")));
    QRandomGenerator noise(20261212);
    int variants = 0;
    int understood = 0;
    for (const TRescueFile& f : files) {
        const QByteArray bytes = ReadAll(device.Tree.PathOf(f.Location));
        const QString ext = PathExtension(f.Location);
        const QString path = work.filePath(QStringLiteral("damaged") + ext);
        ASSERT_FALSE(bytes.isEmpty()) << f.Location.toStdString();
        for (qsizetype offset : Offsets(bytes.size())) {
            QByteArray noisy = bytes;
            const qsizetype length = qMin<qsizetype>(1 + noise.bounded(96), noisy.size() - offset);
            for (qsizetype i = 0; i < length; ++i)
                noisy[offset + i] = char(noise.bounded(256));
            // Lengths and counts of 0xFF are the classic way to make a parser run away.
            QByteArray ones = bytes;
            for (qsizetype i = offset; i < qMin<qsizetype>(offset + 4, ones.size()); ++i)
                ones[i] = char(0xFF);
            for (const QByteArray& damaged : {bytes.left(offset), noisy, ones}) {
                WriteAll(path, damaged);
                const TMusicFileTags tags = ReadMusicFileTags(path, ext);
                EXPECT_LE(tags.Title.size(), MaxTagTextLength);
                understood += tags.Read ? 1 : 0;
                ++variants;
            }
        }
    }
    EXPECT_GT(variants, 1000);
    // Noise in the audio data leaves many files readable: the reader did real work.
    EXPECT_GT(understood, 0);
}

TEST(RescueDamagedFiles, ADeviceOfDamagedFilesStillGivesOneTrackPerFile) {
    TMusicTestDevice device;
    const QList<TRescueFile> files = WriteRescueTree(device.Tree);
    for (const TRescueFile& f : files) {
        const QString path = device.Tree.PathOf(f.Location);
        const QByteArray bytes = ReadAll(path);
        WriteAll(path, bytes.left(bytes.size() / 3));
    }
    device.Load(true);
    ASSERT_TRUE(device.Db->ReadMusicFiles());
    EXPECT_EQ(device.Db->Tracks.Count(), files.size());
    for (int i = 0; i < device.Db->Tracks.Count(); ++i)
        EXPECT_FALSE(device.Db->Tracks[i].Title.isEmpty());
}

} // namespace
