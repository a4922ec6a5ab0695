#include "CopyAhead.h"

#include "FileCopy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TCopyAhead::TCopyAhead(const QString& folder, std::vector<QByteArray> sources) : Folder(folder) {
    Items.reserve(sources.size());
    for (QByteArray& source : sources) {
        Positions[source].push_back(Items.size());
        Items.push_back({std::move(source)});
    }
    if (!Items.empty()) Worker = std::thread([this] { Run(); });
}

TCopyAhead::~TCopyAhead() {
    {
        std::lock_guard<std::mutex> lock(Lock);
        Stopping = true;
    }
    Changed.notify_all();
    if (Worker.joinable()) Worker.join();
    for (TItem& item : Items)
        if (item.Fd >= 0) ::close(item.Fd);
}

void TCopyAhead::Run() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
        // Items the transfer has passed over are not worth preparing any more.
        Changed.wait(lock, [this] {
            const size_t at = std::max(Prepared, Next);
            return Stopping || (at < Items.size() && at < Next + Depth);
        });
        if (Stopping) return;
        Prepared = std::max(Prepared, Next);
        const size_t index = Prepared;
        const QByteArray source = Items[index].Source;
        const bool skip = Unsupported;
        lock.unlock();
        struct stat status {};
        const int fd = skip ? -1 : Prepare(source, status);
        lock.lock();
        TItem& item = Items[index];
        if (index < Next) {
            // Passed over while it was being copied.
            if (fd >= 0) ::close(fd);
        } else {
            item.Fd = fd;
            item.Status = status;
        }
        Prepared = index + 1;
        Changed.notify_all();
    }
}

int TCopyAhead::Prepare(const QByteArray& source, struct stat& st) {
    // Only regular files are even opened: opening a pipe or a device node found on the
    // device is not harmless, and the transfer decides what to do with those.
    if (::stat(source.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxPreparedSize)
        return -1;
    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return -1;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxPreparedSize) {
        ::close(in);
        return -1;
    }
    const int out = FileCopyDetail::CreateUnnamed(Folder);
    if (out < 0) {
        ::close(in);
        // A target without unnamed files will not get them for the next file either.
        if (out == -EOPNOTSUPP || out == -EISDIR || out == -EINVAL) {
            std::lock_guard<std::mutex> lock(Lock);
            Unsupported = true;
        }
        return -1;
    }
    const int error = FileCopyDetail::CopyData(in, st, out, {});
    ::close(in);
    if (error != 0) {
        ::close(out);
        return -1;
    }
    return out;
}

void TCopyAhead::DropUpTo(size_t end) {
    for (; Next < end; ++Next) {
        TItem& item = Items[Next];
        if (item.Fd >= 0) ::close(item.Fd);
        item.Fd = -1;
    }
}

bool TCopyAhead::Publish(const QByteArray& source, const QString& dest, int& result) {
    std::unique_lock<std::mutex> lock(Lock);
    // Usually the next item; a transfer that finds files already there passes some over.
    const auto listed = Positions.constFind(source);
    if (listed == Positions.cend()) return false;
    const auto first = std::lower_bound(listed->begin(), listed->end(), Next);
    if (first == listed->end()) return false;
    const size_t at = *first;
    DropUpTo(at);
    Changed.notify_all();
    Changed.wait(lock, [this, at] { return Stopping || Prepared > at; });
    if (Prepared <= at) return false;
    TItem& item = Items[at];
    const int fd = item.Fd;
    const struct stat status = item.Status;
    item.Fd = -1;
    Next = at + 1;
    lock.unlock();
    Changed.notify_all();
    if (fd < 0) return false;
    FileCopyDetail::KeepTimes(fd, status);
    // The same call a copy made on the spot ends with: the name is given atomically and
    // never over a file that is there.
    const int code = FileCopyDetail::Finish(fd, QString(), dest, 0);
    // A target folder on another file system than the transfer's folder: copied there.
    if (code == EXDEV) return false;
    result = code;
    return true;
}
