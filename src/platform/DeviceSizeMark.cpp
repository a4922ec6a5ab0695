/*
 * Remembers the size a copied file had on the device, either as an extended attribute on the copy
 * or, per folder, as a line in a hidden list file keyed by file name. A lookup tries the attribute
 * first and then the folder's list. The list is cached per folder and is read again only when its
 * modification time or byte count changes. A list entry counts only while the file still has the
 * size recorded with it. CopyOfSizeKind uses this to judge whether a local file is a copy of a
 * device file.
 */
#include "DeviceSizeMark.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

constexpr char AttributeName[] = "user.quenlor.device-size";
constexpr char ListName[] = ".quenlor-device-sizes";
// A list larger than this is not ours; it is ignored rather than read.
constexpr qint64 ListMaxBytes = 32 * 1024 * 1024;

struct TListEntry {
    quint32 DeviceSize = 0;
    // The local size when the entry was written: a file changed since then no longer matches its
    // entry.
    qint64 FileSize = 0;
};
using TList = QHash<QString, TListEntry>;

struct TCachedList {
    // -1 never matches a real list, so the first lookup of a folder always reads it.
    qint64 ModifiedNs = -1;
    qint64 Bytes = -1;
    TList Entries;
};

QMutex CacheLock;
QHash<QString, TCachedList> Cache;

QString FolderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A bare name with no slash lies in the current folder.
    return slash < 0 ? QStringLiteral(".") : path.left(slash);
}

QString NameOf(const QString& path) {
    // With no slash, lastIndexOf gives -1 and the whole path is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A newline or carriage return inside a name would split its line in the list.
bool UsableName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r'));
}

// Lines "device size TAB file size TAB name"; anything else is passed over.
TList ParseList(const QByteArray& bytes) {
    TList list;
    qsizetype start = 0;
    while (start < bytes.size()) {
        // A last line without a newline is still read; a trailing newline ends the loop because
        // start reaches the size.
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        const QByteArray line = bytes.mid(start, end - start);
        start = end + 1;
        const qsizetype tab1 = line.indexOf('\t');
        const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf('\t', tab1 + 1);
        if (tab2 < 0) continue;
        bool ok1 = false, ok2 = false;
        const quint32 device = line.left(tab1).toUInt(&ok1);
        const qint64 file = line.mid(tab1 + 1, tab2 - tab1 - 1).toLongLong(&ok2);
        // The name is everything after the second tab, so it may itself hold tabs.
        const QString name = QString::fromUtf8(line.mid(tab2 + 1));
        // A later line for the same name replaces an earlier one.
        if (ok1 && ok2 && file >= 0 && UsableName(name)) list.insert(name, {device, file});
    }
    return list;
}

bool StatList(const QString& file, qint64& modifiedNs, qint64& bytes) {
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The time in nanoseconds together with the byte count tells whether the list was rewritten.
    modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    bytes = st.st_size;
    return true;
}

TList ReadList(const QString& file) {
    QFile f(file);
    // A list that cannot be opened counts as empty; the read is capped as well in case the file
    // grew after its size was taken.
    if (f.size() > ListMaxBytes || !f.open(QIODevice::ReadOnly)) return {};
    return ParseList(f.read(ListMaxBytes));
}

} // namespace

bool MarkDeviceSize(int fd, quint32 deviceSize) {
    const QByteArray value = QByteArray::number(deviceSize);
    return ::fsetxattr(fd, AttributeName, value.constData(), size_t(value.size()), 0) == 0;
}

bool RememberDeviceSizes(const QList<TDeviceSizeEntry>& entries) {
    // One list is written per folder, however many of its files are given.
    QMap<QString, QList<const TDeviceSizeEntry*>> byFolder;
    for (const TDeviceSizeEntry& e : entries)
        byFolder[FolderOf(e.Path)].append(&e);
    bool ok = true;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        const QString file = it.key() + QLatin1Char('/') + QLatin1String(ListName);
        // Entries already in the list are kept, and new ones replace those with the same name.
        TList list = ReadList(file);
        for (const TDeviceSizeEntry* e : it.value()) {
            const QString name = NameOf(e->Path);
            if (UsableName(name)) list.insert(name, {e->DeviceSize, e->FileSize});
        }
        QByteArray bytes;
        for (auto entry = list.cbegin(); entry != list.cend(); ++entry)
            bytes += QByteArray::number(entry->DeviceSize) + '\t' + QByteArray::number(entry->FileSize) +
                     '\t' + entry.key().toUtf8() + '\n';
        // The list is replaced as a whole, so a reader never sees half of it.
        QSaveFile out(file);
        // A folder that fails makes the result false, but the remaining folders are still written.
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) ok = false;
    }
    return ok;
}

qint64 RememberedDeviceSize(const QString& path, qint64 fileSize) {
    const QByteArray name = QFile::encodeName(path);
    char value[24] = {};
    // One byte is held back, so at most 23 characters are read, enough for any 32-bit decimal; no
    // attribute or an error falls through to the list.
    const ssize_t n = ::getxattr(name.constData(), AttributeName, value, sizeof value - 1);
    if (n > 0) {
        bool ok = false;
        const quint32 size = QByteArray(value, int(n)).toUInt(&ok);
        // An attribute that is not a number gives -1 without the list being consulted.
        return ok ? qint64(size) : -1;
    }
    const QString folder = FolderOf(path);
    const QString file = folder + QLatin1Char('/') + QLatin1String(ListName);
    qint64 modified = 0, bytes = 0;
    if (!StatList(file, modified, bytes)) return -1;
    // The cache is shared between threads: the lock covers both the reread and the lookup.
    const QMutexLocker lock(&CacheLock);
    TCachedList& cached = Cache[folder];
    if (cached.ModifiedNs != modified || cached.Bytes != bytes) {
        cached.Entries = ReadList(file);
        cached.ModifiedNs = modified;
        cached.Bytes = bytes;
    }
    const auto entry = cached.Entries.constFind(NameOf(path));
    if (entry == cached.Entries.cend() || entry->FileSize != fileSize) return -1;
    return entry->DeviceSize;
}

int CopyOfSizeKind(const QString& path, quint32 deviceSize) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The remembered size first: tags may fit into the copy's padding and keep its size.
    if (RememberedDeviceSize(path, st.st_size) == qint64(deviceSize)) return 2;
    return st.st_size == qint64(deviceSize) ? 1 : 0;
}

bool IsCopyOfSize(const QString& path, quint32 deviceSize) {
    return CopyOfSizeKind(path, deviceSize) != 0;
}
