#pragma once

#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QVector>
#include <functional>

// Progress of a transfer on standard error. On a terminal: one line redrawn in place at
// most ten times a second, never wider than the terminal (the title shrinks first), with
// items done/total, bytes done/total, throughput and time left. Otherwise one plain line
// per item, handed on at most ten times a second (a reader woken for every one of
// thousands of small files slows the copy), at once for an item large enough to take a
// while. Quiet: nothing but stage texts. Update may be called on any thread.
class TCliProgress {
public:
    // itemBytes: the size of each item in the order the transfer reports them; their sum
    // is the total.
    explicit TCliProgress(QVector<qint64> itemBytes = {}, bool quiet = false);
    ~TCliProgress();
    // number is 1-based: item number has started, the ones before it are done.
    void Update(int number, int count, const QString& title);
    // Shows a stage text ("Cancelling ...") on its own line.
    void Status(const QString& text);
    // Draws the final state and ends the line.
    void Finish();
    // Seconds since the progress was created.
    double Seconds() const { return double(FClock.elapsed()) / 1000.0; }

    // The terminal line for these values, at most width columns wide.
    static QString Line(int number, int count, qint64 doneBytes, qint64 totalBytes, double seconds,
                        const QString& title, int width);
    // Columns the text takes on a terminal (wide characters take two).
    static int Columns(const QString& text);
    // A size in few characters: 512B, 4.0K, 45.2M, 1.20G.
    static QString ShortSize(qint64 bytes);

private:
    void Draw(bool force);
    void EndLine();
    // Writes the plain lines held back; under FMutex.
    void FlushLines();
    QMutex FMutex;
    bool FTerminal;
    bool FQuiet;
    bool FOpenLine = false;
    QVector<qint64> FBefore; // bytes done when item i+1 starts
    qint64 FTotalBytes = 0;
    int FNumber = 0;
    int FCount = 0;
    bool FFinished = false;
    QString FTitle;
    QElapsedTimer FClock;
    qint64 FLastDrawMs = -1000;
    QByteArray FPendingLines;
    // An item of this size or more has its line written before it is copied.
    static constexpr qint64 LargeItemBytes = 4 << 20;
};

// The width of the terminal on standard error (TIOCGWINSZ), or of COLUMNS, or 80.
int TerminalColumns();

// Ctrl+C: the first interrupt calls onInterrupt on the thread running the event loop
// (as the Cancel button would); a second one ends the program at once.
void InstallInterruptHandler(std::function<void()> onInterrupt);
