/*
 * Normalises device paths written with ':', '/' or '\\' separators into one form that starts with
 * '/'. It also takes a path's extension, repairs nulls and lone surrogates in a name part, and
 * keeps the fixed folder sets for disk and mobile devices, which differ only in their two iTunes
 * folders.
 */
#include "DevicePaths.h"

#include <QStringList>

QString CleanDevicePath(const QString& path) {
    QString out;
    out.reserve(path.size() + 1);
    qsizetype start = 0;
    const qsizetype n = path.size();
    // Running to i == n treats the end as one more separator, so the last part is emitted.
    for (qsizetype i = 0; i <= n; ++i) {
        const bool end = i == n;
        const QChar c = end ? QChar() : path[i];
        if (!end && c != QLatin1Char(':') && c != QLatin1Char('/') && c != QLatin1Char('\\'))
            continue;
        const QStringView part = QStringView(path).mid(start, i - start);
        start = i + 1;
        // ":iPod_Control:Music::F00/../x.mp3" gives "/iPod_Control/Music/F00/x.mp3": empty parts,
        // "." and ".." are dropped, and ".." does not climb to the parent.
        if (part.isEmpty() || part == u"." || part == u"..")
            continue;
        out += QLatin1Char('/');
        out += part;
    }
    return out;
}

QString CleanDeviceFolder(const QString& path) {
    // An empty path or one of separators only gives "/".
    const QString clean = CleanDevicePath(path);
    return clean + QLatin1Char('/');
}

QStringView PathExtensionView(QStringView path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    // A dot before the last separator belongs to a folder, so "a.b:c" has no extension; a result
    // keeps its dot, "x.MP3" giving ".MP3".
    for (qsizetype i = dot + 1; i < path.size(); ++i)
        if (path[i] == QLatin1Char(':') || path[i] == QLatin1Char('/') || path[i] == QLatin1Char('\\'))
            return {};
    return path.sliced(dot);
}

QString PathExtension(const QString& path) { return PathExtensionView(path).toString(); }

QString FileSystemSafe(QString part) {
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        // A valid surrogate pair is kept by stepping past its low half; any other surrogate
        // becomes U+FFFD.
        if (c.isNull())
            part[i] = QLatin1Char('_');
        else if (c.isHighSurrogate() && i + 1 < part.size() && part[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            part[i] = QChar::ReplacementCharacter;
    }
    return part;
}

const TDeviceFolders& DiskFolders() {
    // Built once on the first call and returned by reference from then on.
    static const TDeviceFolders f{
        QStringLiteral("/iPod_Control/iTunes/"), QStringLiteral("/iPod_Control/iTunes/iTunes Library.itlp/"),
        QStringLiteral("/Photos/"),              QStringLiteral("/Photos/Thumbs/"),
        QStringLiteral("/PhotoData/"),           QStringLiteral("/DCIM/100APPLE/")};
    return f;
}

const TDeviceFolders& MobileFolders() {
    static const TDeviceFolders f{
        QStringLiteral("/iTunes_Control/iTunes/"), QStringLiteral("/iTunes_Control/iTunes/iTunes Library.itlp/"),
        QStringLiteral("/Photos/"),                QStringLiteral("/Photos/Thumbs/"),
        QStringLiteral("/PhotoData/"),             QStringLiteral("/DCIM/100APPLE/")};
    return f;
}
