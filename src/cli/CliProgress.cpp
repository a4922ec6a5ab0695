#include "CliProgress.h"

#include "CliCommon.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString Clock(qint64 seconds) {
    if (seconds >= 360000) return QStringLiteral("--:--");
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3")
                       .arg(h)
                       .arg(m, 2, 10, QLatin1Char('0'))
                       .arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

// The start of text that fits into columns.
QString FitColumns(const QString& text, int columns) {
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int w = TCliProgress::Columns(text.mid(i, step));
        if (used + w > columns) break;
        used += w;
        i += step;
    }
    return text.left(i);
}

} // namespace

int TerminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    return ok && columns > 0 ? columns : 80;
}

int TCliProgress::Columns(const QString& text) {
    int columns = 0;
    for (const char32_t c : text.toUcs4()) {
        const int w = ::wcwidth(wchar_t(c));
        columns += w < 0 ? 1 : w;
    }
    return columns;
}

QString TCliProgress::ShortSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QLatin1Char('B');
    const char* units = "KMGT";
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1000 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', value < 10 ? 2 : 1) + QLatin1Char(units[unit]);
}

QString TCliProgress::Line(int number, int count, qint64 doneBytes, qint64 totalBytes, double seconds,
                           const QString& title, int width) {
    // A rate from the first fraction of a second says little, except at the end.
    const double rate =
        seconds > 0.2 || (doneBytes == totalBytes && seconds > 0) ? double(doneBytes) / seconds : 0;
    QStringList parts;
    parts << QStringLiteral("%1/%2").arg(number).arg(count);
    parts << ShortSize(doneBytes) + QLatin1Char('/') + ShortSize(totalBytes);
    parts << (rate > 0 ? ShortSize(qint64(rate)) + QStringLiteral("/s") : QStringLiteral("--/s"));
    parts << (rate > 0 ? Clock(qint64(double(totalBytes - doneBytes) / rate)) : QStringLiteral("--:--"));
    // Shorter forms until the numbers fit: no time left, no rate, no bytes.
    QString head;
    for (int keep = int(parts.size()); keep >= 1; --keep) {
        head = QStringList(parts.mid(0, keep)).join(QLatin1Char(' '));
        if (head.size() + 1 < width || keep == 1) break;
    }
    if (head.size() >= width) return head.left(qMax(0, width));
    const int room = width - int(head.size()) - 1;
    if (room < 4 || title.isEmpty()) return head;
    QString shown = title;
    if (Columns(shown) > room) shown = FitColumns(shown, room - 3) + QStringLiteral("...");
    return head + QLatin1Char(' ') + shown;
}

TCliProgress::TCliProgress(QVector<qint64> itemBytes, bool quiet)
    : FTerminal(::isatty(STDERR_FILENO) == 1), FQuiet(quiet) {
    FBefore.reserve(itemBytes.size() + 1);
    for (const qint64 b : itemBytes) {
        FBefore.append(FTotalBytes);
        FTotalBytes += qMax<qint64>(0, b);
    }
    FBefore.append(FTotalBytes);
    FClock.start();
}

TCliProgress::~TCliProgress() {
    const QMutexLocker lock(&FMutex);
    FlushLines();
}

void TCliProgress::FlushLines() {
    if (FPendingLines.isEmpty()) return;
    std::fwrite(FPendingLines.constData(), 1, size_t(FPendingLines.size()), stderr);
    std::fflush(stderr);
    FPendingLines.clear();
    FLastDrawMs = FClock.elapsed();
}

void TCliProgress::Update(int number, int count, const QString& name) {
    const QMutexLocker lock(&FMutex);
    if (FQuiet) return;
    if (!FTerminal) {
        FPendingLines += QStringLiteral("%1/%2  %3\n").arg(number).arg(count).arg(Printable(name)).toUtf8();
        // Held back for a tenth of a second at most, and never while a large item is
        // copied; written by the copying thread itself, so a reader that does not keep up
        // holds the copy back instead of the lines piling up.
        const int index = qBound(0, number, int(FBefore.size()) - 1);
        const bool largeItem = index > 0 && FBefore[index] - FBefore[index - 1] >= LargeItemBytes;
        if (largeItem || FClock.elapsed() - FLastDrawMs >= 100 || FPendingLines.size() >= 16 * 1024)
            FlushLines();
        return;
    }
    FNumber = number;
    FCount = count;
    FTitle = name;
    Draw(false);
}

void TCliProgress::Draw(bool force) {
    // At most ten redraws a second: a terminal that cannot keep up slows the copy.
    const qint64 now = FClock.elapsed();
    if (!force && now - FLastDrawMs < 100) return;
    FLastDrawMs = now;
    const int index = qBound(0, FFinished ? FNumber : FNumber - 1, int(FBefore.size()) - 1);
    const qint64 done = FFinished && FNumber >= FCount ? FTotalBytes : FBefore.value(index);
    // One column is left free: writing into the last one wraps on many terminals.
    const QString line =
        Line(FNumber, FCount, done, FTotalBytes, Seconds(), Printable(FTitle), TerminalColumns() - 1);
    Err(QStringLiteral("\r\033[K") + line);
    FOpenLine = true;
}

void TCliProgress::Status(const QString& text) {
    const QMutexLocker lock(&FMutex);
    FlushLines();
    EndLine();
    Err(text + QLatin1Char('\n'));
}

void TCliProgress::Finish() {
    const QMutexLocker lock(&FMutex);
    FlushLines();
    if (FOpenLine) {
        FFinished = true;
        Draw(true);
    }
    EndLine();
}

void TCliProgress::EndLine() {
    if (FOpenLine) Err(QStringLiteral("\n"));
    FOpenLine = false;
}

namespace {

int InterruptPipe[2] = {-1, -1};
std::atomic<int> Interrupts{0};

void OnSigint(int) {
    if (Interrupts.fetch_add(1) >= 1) std::_Exit(130);
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(InterruptPipe[1], &c, 1);
}

} // namespace

void InstallInterruptHandler(std::function<void()> onInterrupt) {
    if (InterruptPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, InterruptPipe) != 0) return;
    // The signal handler only writes a byte; the notifier turns it into a call on the
    // event loop's thread.
    // The application owns the notifier, so it goes when the program ends; a second
    // call replaces the first one's.
    static QPointer<QSocketNotifier> current;
    delete current;
    auto* notifier =
        new QSocketNotifier(InterruptPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    current = notifier;
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onInterrupt] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(InterruptPipe[0], &c, 1);
        if (onInterrupt) onInterrupt();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
}
