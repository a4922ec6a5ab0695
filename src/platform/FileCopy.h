#pragma once

#include <QString>
#include <functional>

// Error codes of the copy operations: 0 success, otherwise the errno value.
// EEXIST (17) stands where the program expects "file exists".
constexpr int CopyErrorFileExists = 17;
// The code after which a copy is retried once (invalid parameter).
constexpr int CopyErrorInvalidParameter = 22;

// Asked between the pieces of a copy (on the copying thread): true abandons the copy,
// which then ends with ECANCELED and leaves nothing behind.
using TStopCheck = std::function<bool()>;

// Copies source to dest without ever overwriting dest. The bytes go to an unnamed
// temporary file in dest's folder (a hidden named one where the file system has no
// unnamed files), every write and the close are checked, and only a
// complete copy is given the final name; a failure leaves nothing under dest.
// A stop request is noticed within a few megabytes.
int CopyFileNoOverwrite(const QString& source, const QString& dest, const TStopCheck& stop = {});

// Codes after which no further file can be written into the target: it is full, over
// its quota or read-only.
bool IsTargetFullError(int code);
// Why such a code stops a transfer, in words ("the target disk is full").
QString TargetFullText(int code);
// The system's words for an errno value.
QString ErrorText(int code);

// Whether a file can be created in folder, tried without leaving anything there:
// 0, or the errno value that refuses it.
int ProbeWritable(const QString& folder);

// Writes the bytes of a local file from a producer in the same way. The producer is
// called with the open descriptor and returns 0 or an errno value.
template <typename Producer> int WriteFileNoOverwrite(const QString& dest, Producer&& produce);

// Writes all count bytes of data to fd, again after an interruption: 0, or the errno
// value (EIO when the system writes nothing and names no error).
int WriteAll(int fd, const char* data, qint64 count);

struct stat;

namespace FileCopyDetail {
// An unnamed file in folder, given its name by Finish with an empty tempName; returns
// the descriptor or -errno (-EOPNOTSUPP where the file system or /proc cannot do it).
int CreateUnnamed(const QString& folder);
// Copies the open source (source: its fstat) into out with the source's times;
// returns 0 or errno. The two steps of it on their own:
int CopyContent(int in, const struct stat& source, int out, const TStopCheck& stop);
int CopyData(int in, const struct stat& source, int out, const TStopCheck& stop);
void KeepTimes(int out, const struct stat& source);
// Creates the hidden temporary beside dest; returns the descriptor or -errno.
int CreateTemp(const QString& dest, QString& tempName);
// Closes and publishes (or removes on error) the temporary; returns 0 or errno.
int Finish(int fd, const QString& tempName, const QString& dest, int error);
} // namespace FileCopyDetail

template <typename Producer> int WriteFileNoOverwrite(const QString& dest, Producer&& produce) {
    QString temp;
    const int fd = FileCopyDetail::CreateTemp(dest, temp);
    if (fd < 0) return -fd;
    return FileCopyDetail::Finish(fd, temp, dest, produce(fd));
}
