#pragma once

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TMemoryStream;

// Turns fetched camera-roll previews into tile pictures on a few worker threads and
// gives them back in the order they were handed in. Give, HasRoom and Take are called
// from one thread (the one that fetches from the device and owns the tile box); the
// workers only decode. At most a few previews per worker wait at any time, so a page of
// large files never sits in memory at once.
class TCameraTileDecoder {
public:
    // Each picture comes out tileSize, white where nothing could be drawn. With no
    // workers, Take decodes on the calling thread.
    TCameraTileDecoder(const QSize& tileSize, int workers);
    // Waits for the pictures being decoded; what was not taken is dropped.
    ~TCameraTileDecoder();
    TCameraTileDecoder(const TCameraTileDecoder&) = delete;
    TCameraTileDecoder& operator=(const TCameraTileDecoder&) = delete;

    // Worker count for this machine: the processor count, at least 2 and at most 4.
    static int DefaultWorkers();
    // Previews waiting, being decoded or decoded but not yet taken, per worker at most.
    static constexpr int PerWorker = 3;

    int Workers() const { return int(FThreads.size()); }
    // Whether another preview may be given without going over the bound.
    bool HasRoom() const;
    // Queues a preview for decoding; tag comes back with its picture.
    void Give(int tag, std::unique_ptr<TMemoryStream> preview);
    // The oldest preview given, once decoded. With wait the call blocks until it is;
    // false when nothing is outstanding, or (without wait) when it is not ready yet.
    // Without running workers (none could be started) it decodes the preview itself.
    bool Take(int& tag, QImage& picture, bool wait);

    // The tile picture of one preview: the picture stretched over tileSize pixels, or
    // white when it cannot be decoded.
    static QImage TilePicture(const TMemoryStream& preview, const QSize& tileSize);

private:
    struct TJob {
        int Tag = 0;
        std::unique_ptr<TMemoryStream> Preview;
        QImage Picture;
        bool Started = false;
        bool Done = false;
    };
    void Work();

    const QSize FTileSize;
    mutable std::mutex FLock;
    std::condition_variable FWorkReady; // a job queued, or stop
    std::condition_variable FJobDone;
    // In the order given; only the front is removed, so a worker's job stays in place.
    std::deque<TJob> FJobs;
    bool FStop = false;
    std::vector<std::thread> FThreads;
};
