#include "CopyAhead.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

int OpenDescriptors() {
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

qint64 ModifiedNs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

struct TSources {
    QTemporaryDir Dir;
    QString Target;
    std::vector<QByteArray> Paths;
    QStringList Names;

    explicit TSources(int count) : Target(Dir.filePath(QStringLiteral("target"))) {
        QDir().mkpath(Target);
        QDir().mkpath(Dir.filePath(QStringLiteral("device")));
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("T%1.mp3").arg(i);
            const QString path = Dir.filePath(QStringLiteral("device/") + name);
            WriteAll(path, QByteArray(100 + i * 977, char('a' + i)));
            // Times in the past, each its own, so a copy that did not keep them shows.
            const struct timespec times[2] = {{1500000000 + i, 0}, {1400000000 + i * 11, 123456789}};
            ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
            Paths.push_back(QFile::encodeName(path));
            Names.append(name);
        }
    }
    QString Dest(int i) const { return Target + QLatin1Char('/') + Names[i]; }
    QStringList Left() const {
        return QDir(Target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST(CopyAhead, PublishesPreparedCopiesWithTheSourcesBytesAndTimes) {
    const int before = OpenDescriptors();
    TSources s(12);
    {
        TCopyAhead ahead(s.Target, s.Paths);
        for (int i = 0; i < 12; ++i) {
            int result = -1;
            ASSERT_TRUE(ahead.Publish(s.Paths[size_t(i)], s.Dest(i), result)) << i;
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadAll(s.Dest(i)), ReadAll(QFile::decodeName(s.Paths[size_t(i)])));
            EXPECT_EQ(ModifiedNs(s.Dest(i)), ModifiedNs(QFile::decodeName(s.Paths[size_t(i)])));
        }
    }
    QStringList names = s.Names;
    names.sort();
    EXPECT_EQ(s.Left(), names);
    EXPECT_EQ(OpenDescriptors(), before);
}

// A transfer that finds files already there asks for some of the files only; what it
// passes over, and what is still prepared when it ends, never shows up in the target.
TEST(CopyAhead, PassedOverAndUnusedCopiesLeaveNothingBehind) {
    const int before = OpenDescriptors();
    TSources s(9);
    {
        TCopyAhead ahead(s.Target, s.Paths);
        int result = -1;
        ASSERT_TRUE(ahead.Publish(s.Paths[2], s.Dest(2), result));
        EXPECT_EQ(result, 0);
        // Far past the prepared ones.
        ASSERT_TRUE(ahead.Publish(s.Paths[7], s.Dest(7), result));
        EXPECT_EQ(result, 0);
        // Passed over: the caller copies it itself.
        EXPECT_FALSE(ahead.Publish(s.Paths[0], s.Dest(0), result));
        EXPECT_EQ(ReadAll(s.Dest(7)), ReadAll(QFile::decodeName(s.Paths[7])));
    }
    EXPECT_EQ(s.Left(), (QStringList{s.Names[2], s.Names[7]}));
    EXPECT_EQ(OpenDescriptors(), before);
}

// What is not prepared is left to the caller's own copy, which reports its errors as it
// always has; a prepared copy never replaces a file.
TEST(CopyAhead, LeavesToTheCallerWhatItDoesNotPrepare) {
    TSources s(3);
    const QString big = s.Dir.filePath(QStringLiteral("device/big.m4a"));
    WriteAll(big, QByteArray(int(TCopyAhead::MaxPreparedSize) + 1, 'b'));
    const QString folder = s.Dir.filePath(QStringLiteral("device/book"));
    QDir().mkpath(folder);
    const QString missing = s.Dir.filePath(QStringLiteral("device/missing.mp3"));
    // Opened, a pipe would wait for a writer for ever.
    const QString pipe = s.Dir.filePath(QStringLiteral("device/pipe.mp3"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    std::vector<QByteArray> paths = s.Paths;
    for (const QString& p : {big, folder, missing, pipe})
        paths.push_back(QFile::encodeName(p));
    WriteAll(s.Dest(1), "a file of the user's");
    TCopyAhead ahead(s.Target, paths);
    int result = -1;
    ASSERT_TRUE(ahead.Publish(s.Paths[1], s.Dest(1), result));
    EXPECT_EQ(result, EEXIST);
    EXPECT_EQ(ReadAll(s.Dest(1)), QByteArray("a file of the user's"));
    ASSERT_TRUE(ahead.Publish(s.Paths[2], s.Target + QStringLiteral("/no/such/folder/x.mp3"), result));
    EXPECT_EQ(result, ENOENT);
    for (const QString& p :
         {big, folder, missing, pipe, s.Dir.filePath(QStringLiteral("device/not-listed.mp3"))})
        EXPECT_FALSE(ahead.Publish(QFile::encodeName(p), s.Target + QStringLiteral("/x"), result))
            << qPrintable(p);
    EXPECT_EQ(s.Left(), QStringList{s.Names[1]});
}

} // namespace
