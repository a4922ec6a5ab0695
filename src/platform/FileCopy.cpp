#include "FileCopy.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes handed to the kernel at once: small enough that a stop request is noticed
// within a fraction of a second even on slow disks.
constexpr size_t RangePiece = 8 << 20;

// Copies until the end of in, or until the size the source had when it was opened: the
// call that would only find the end costs as much as copying a small file's bytes.
int CopyBytes(int in, int out, const TStopCheck& stop, qint64 knownSize) {
    bool useRange = true;
    static thread_local char buffer[1 << 20];
    qint64 copied = 0;
    for (;;) {
        if (knownSize > 0 && copied >= knownSize) return 0;
        if (stop && stop()) return ECANCELED;
        if (useRange) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, RangePiece, 0);
            if (n > 0) {
                copied += n;
                continue;
            }
            if (n == 0) return 0;
            if (errno == EINTR) continue;
            // Across file systems or on file systems without support: plain reads.
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                useRange = false;
                continue;
            }
            return errno;
        }
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) return 0;
        if (n > 0) copied += n;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

} // namespace

namespace FileCopyDetail {

int CreateUnnamed(const QString& folder) {
    // An unnamed file in the target folder: nothing shows up until it is complete, and
    // nothing is left behind if the program dies. Its name is given through /proc.
    static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
    if (!procFds) return -EOPNOTSUPP;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    return fd >= 0 ? fd : -errno;
}

int CopyData(int in, const struct stat& source, int out, const TStopCheck& stop) {
    return CopyBytes(in, out, stop, S_ISREG(source.st_mode) ? qint64(source.st_size) : 0);
}

void KeepTimes(int out, const struct stat& source) {
    // The copy keeps the source's times, as cp -p and rsync -t do; a file system that
    // cannot store them loses nothing else.
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ::futimens(out, times);
}

int CopyContent(int in, const struct stat& source, int out, const TStopCheck& stop) {
    const int error = CopyData(in, source, out, stop);
    if (error == 0) KeepTimes(out, source);
    return error;
}

int CreateTemp(const QString& dest, QString& tempName) {
    if (dest.isEmpty()) return -ENOENT;
    // No look at dest first: giving the copy its name fails when the name is taken
    // (a dangling link included), and the callers have checked the name already.
    const QString folder = QFileInfo(dest).path();
    // Named temporaries where the file system has no unnamed files.
    tempName.clear();
    if (const int unnamed = CreateUnnamed(folder); unnamed >= 0) return unnamed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = folder + QStringLiteral("/.~qp%1.part")
                                .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        const int fd =
            ::open(QFile::encodeName(tempName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

int Finish(int fd, const QString& tempName, const QString& dest, int error) {
    if (tempName.isEmpty()) {
        // linkat() gives the unnamed file its name atomically and fails when it exists.
        if (error == 0) {
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            const QByteArray final = QFile::encodeName(dest);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, final.constData(), AT_SYMLINK_FOLLOW) != 0)
                error = errno;
            if (::close(fd) != 0 && error == 0) {
                error = errno;
                ::unlink(final.constData());
            }
            return error;
        }
        ::close(fd);
        return error;
    }
    const QByteArray temp = QFile::encodeName(tempName);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
        // link() gives the name atomically and fails when it exists; file systems
        // without hard links fall back to a rename that refuses to replace.
        const QByteArray final = QFile::encodeName(dest);
        if (::link(temp.constData(), final.constData()) == 0) {
            ::unlink(temp.constData());
            return 0;
        }
        error = errno;
        if (error != EEXIST) {
            if (::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, final.constData(), RENAME_NOREPLACE) == 0)
                return 0;
            error = errno;
            if (error == EINVAL || error == ENOSYS) {
                error = 0;
                if (::access(final.constData(), F_OK) == 0)
                    error = EEXIST;
                else if (::rename(temp.constData(), final.constData()) != 0)
                    error = errno;
                if (error == 0) return 0;
            }
        }
    }
    ::unlink(temp.constData());
    return error;
}

} // namespace FileCopyDetail

int CopyFileNoOverwrite(const QString& source, const QString& dest, const TStopCheck& stop) {
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        const int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(in);
        return e;
    }
    const int result =
        WriteFileNoOverwrite(dest, [&](int out) { return FileCopyDetail::CopyContent(in, st, out, stop); });
    ::close(in);
    return result;
}

int WriteAll(int fd, const char* data, qint64 count) {
    while (count > 0) {
        const ssize_t w = ::write(fd, data, size_t(count));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 && errno != 0 ? errno : EIO;
        data += w;
        count -= w;
    }
    return 0;
}

bool IsTargetFullError(int code) {
    return code == ENOSPC || code == EDQUOT || code == EROFS;
}

QString TargetFullText(int code) {
    switch (code) {
    case ENOSPC:
        return QStringLiteral("the target disk is full");
    case EDQUOT:
        return QStringLiteral("the disk quota of the target is used up");
    case EROFS:
        return QStringLiteral("the target disk is read-only");
    default:
        return ErrorText(code);
    }
}

QString ErrorText(int code) {
    return QString::fromLocal8Bit(::strerror(code));
}

int ProbeWritable(const QString& folder) {
    QString temp;
    const QString probe = folder + QStringLiteral("/.~qp-probe-%1").arg(::getpid());
    const int fd = FileCopyDetail::CreateTemp(probe, temp);
    if (fd < 0) return -fd;
    ::close(fd);
    if (!temp.isEmpty()) ::unlink(QFile::encodeName(temp).constData());
    return 0;
}
