#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

// Prepares the next few files of a transfer on a thread of its own: each small source is
// copied into an unnamed file in the target folder, complete with its times, so that the
// transfer only has to give it its name. With thousands of small files the file system's
// work per file is what a transfer waits for, and half of it can run beside the naming.
//
// Nothing shows up in the target until Publish names a copy: an unnamed file that is
// never published vanishes when it is closed, also when the program dies. Only files the
// transfer would copy byte for byte the same way are prepared; whatever is not prepared
// (large files, unreadable sources, a target without unnamed files) is left to the
// caller's own copy, which then reports exactly what it always has.
class TCopyAhead {
public:
    // Files larger than this are copied by the caller: a transfer run again finds most
    // of them there already, and a prepared copy it does not use would be wasted.
    static constexpr qint64 MaxPreparedSize = 1 << 20;
    // Copies prepared before the transfer asks for them.
    static constexpr int Depth = 16;

    // sources: the local paths of the files in the order the transfer will come to them
    // (it may pass some over); folder: where the unnamed copies are made, on the
    // target's file system.
    TCopyAhead(const QString& folder, std::vector<QByteArray> sources);
    // Stops the preparing thread and closes every copy that was not published.
    ~TCopyAhead();
    TCopyAhead(const TCopyAhead&) = delete;
    TCopyAhead& operator=(const TCopyAhead&) = delete;

    // Names the prepared copy of source dest, never replacing a file there, and sets
    // result to 0 or the errno value (EEXIST when dest is taken). False when no copy of
    // source is prepared: the caller copies it itself. Sources listed before it that
    // were not asked for are dropped.
    bool Publish(const QByteArray& source, const QString& dest, int& result);

private:
    // An item below Prepared has been worked on: Fd is its copy, or -1 when it was not
    // prepared, was passed over or has been handed out.
    struct TItem {
        QByteArray Source;
        int Fd = -1;
        // The source's status when it was copied: its times are given to the copy when it
        // is named (that work is the naming thread's, which waits less than this one).
        struct stat Status {};
    };

    void Run();
    // The unnamed copy of source, or -1 when it is not one to prepare; status: the
    // source's.
    int Prepare(const QByteArray& source, struct stat& status);
    // Closes the copies of items [Next, end) and moves Next there; under Lock.
    void DropUpTo(size_t end);

    const QString Folder;
    std::vector<TItem> Items;
    // Where each source stands in Items, in order: a source the transfer asks for that
    // is not listed (a book's files, a retry) is answered without a walk through Items.
    QHash<QByteArray, std::vector<size_t>> Positions;
    std::mutex Lock;
    std::condition_variable Changed;
    size_t Next = 0;     // the first item the transfer has not asked for yet
    size_t Prepared = 0; // the first item not yet worked on by the thread
    bool Stopping = false;
    bool Unsupported = false;
    std::thread Worker;
};
