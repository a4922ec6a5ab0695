#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TIpodMusicDb;

// An item that was not copied and why.
struct TFailedItem {
    QString Title;
    QString DevicePath;
    QString Reason;
};

// The end of a run, as the tool reports it on standard error.
struct TRunSummary {
    int Copied = 0;       // written by this run
    int AlreadyThere = 0; // found in the target from an earlier run
    int Failed = 0;
    int Cancelled = 0;
    qint64 Bytes = 0; // written by this run
    double Seconds = 0;
    QList<TFailedItem> Failures;
};

// "Copied 3, already there 1, failed 1, cancelled 0; 12.0 MB in 2.1 s" and one line per
// failed item.
QString SummaryText(const TRunSummary& summary);

// The size of the file at path when this run created it (its status changed after
// startNs, nanoseconds since 1970 of the coarse real-time clock), or -1 when it did not.
qint64 SizeIfWrittenSince(const QString& path, qint64 startNs);
// The coarse real-time clock the file system stamps files with, in nanoseconds.
qint64 FileClockNs();

// The music run's summary: reached is how many ticked tracks the transfer reported
// (the later ones were never started); the reasons come from the transfer log.
TRunSummary MusicSummary(const TIpodMusicDb& db, int reached, qint64 startNs, double seconds);

// Why the transfer log says an item failed, from its line for title ("T: Error 2" ...).
// lines are the log's lines; from is where the search starts and moves past the line.
QString FailureReason(const QStringList& lines, int& from, const QString& title, bool mobile);

class TIpodDevice;
class TIpodPhotoDb;

// The photo run's summary: reported is how many files the transfer reported of total.
TRunSummary PhotoSummary(const TIpodDevice& device, const TIpodPhotoDb& db, int reported, int total,
                         bool cancelled, qint64 startNs, double seconds);

// "target" lines for the files this run wrote into folder (no subfolders).
QString WrittenFiles(const QString& folder, qint64 startNs);
