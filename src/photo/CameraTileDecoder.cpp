/*
 * Decodes camera-roll previews into fixed-size tile pictures on up to 16 worker threads and
 * returns them in the order they were given. Give appends a job to a shared deque under FLock and
 * wakes one worker. Work claims the first unstarted job and decodes it with the lock released.
 * Take removes only the front job, so a later job that finishes first waits its turn; with no
 * threads, Take decodes the front job itself.
 */
#include "CameraTileDecoder.h"

#include "ImageLib.h"
#include "MemoryStream.h"

#include <QThread>
#include <system_error>

TCameraTileDecoder::TCameraTileDecoder(const QSize& tileSize, int workers) : FTileSize(tileSize) {
    // The request is clamped to 0..16: a request for 20 gives 16 threads, and a negative one gives
    // none.
    const int count = qBound(0, workers, 16);
    FThreads.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        try {
            FThreads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // A thread the system refused is left out; with none, Take decodes itself.
            break;
        }
    }
}

TCameraTileDecoder::~TCameraTileDecoder() {
    {
        const std::lock_guard lock(FLock);
        // FStop is set under the lock, so a worker between its scan and its wait cannot miss the
        // wake-up that follows.
        FStop = true;
    }
    FWorkReady.notify_all();
    for (std::thread& thread : FThreads)
        thread.join();
}

int TCameraTileDecoder::DefaultWorkers() {
    return qBound(2, QThread::idealThreadCount(), 4);
}

bool TCameraTileDecoder::HasRoom() const {
    const std::lock_guard lock(FLock);
    // With no threads the bound still counts one worker, so three jobs may be outstanding.
    return FJobs.size() < size_t(PerWorker) * qMax(size_t(1), FThreads.size());
}

void TCameraTileDecoder::Give(int tag, std::unique_ptr<TMemoryStream> preview) {
    // A null preview becomes an empty stream, so neither a worker nor Take's own decode
    // dereferences null.
    if (!preview) preview = std::make_unique<TMemoryStream>();
    {
        const std::lock_guard lock(FLock);
        TJob& job = FJobs.emplace_back();
        job.Tag = tag;
        job.Preview = std::move(preview);
    }
    FWorkReady.notify_one();
}

bool TCameraTileDecoder::Take(int& tag, QImage& picture, bool wait) {
    std::unique_lock lock(FLock);
    if (FJobs.empty()) return false;
    while (!FJobs.front().Done) {
        if (!wait) return false;
        if (FThreads.empty()) {
            TJob& job = FJobs.front();
            // This decodes while holding FLock, which nothing else contends for because no worker
            // exists.
            job.Picture = TilePicture(*job.Preview, FTileSize);
            job.Preview.reset();
            job.Done = true;
            break;
        }
        // Any finished job wakes this wait, so the loop checks the front again; a later job being
        // done is not enough.
        FJobDone.wait(lock);
    }
    tag = FJobs.front().Tag;
    picture = std::move(FJobs.front().Picture);
    FJobs.pop_front();
    return true;
}

void TCameraTileDecoder::Work() {
    std::unique_lock lock(FLock);
    for (;;) {
        TJob* job = nullptr;
        for (TJob& j : FJobs)
            if (!j.Started) {
                job = &j;
                break;
            }
        // Stop is checked after the scan, so jobs that were never started are left undecoded and
        // the destructor drops them.
        if (FStop) return;
        if (!job) {
            FWorkReady.wait(lock);
            continue;
        }
        job->Started = true;
        // The job pointer stays valid while unlocked: emplace_back on a deque keeps references,
        // and Take pops the front only once it is Done.
        std::unique_ptr<TMemoryStream> preview = std::move(job->Preview);
        lock.unlock();
        QImage picture = TilePicture(*preview, FTileSize);
        // The file's bytes (or its mapping) go before the next one is taken up.
        preview.reset();
        lock.lock();
        job->Picture = std::move(picture);
        job->Done = true;
        // Take waits only for the front job, so all waiters are woken whichever job finished.
        FJobDone.notify_all();
    }
}

QImage TCameraTileDecoder::TilePicture(const TMemoryStream& preview, const QSize& tileSize) {
    try {
        // Two levels of try: a failing preview still yields a white tile, while a failure to
        // allocate the tile itself yields a null image.
        QImage bitmap(tileSize, QImage::Format_RGB888);
        bitmap.fill(Qt::white);
        try {
            TImagePicture picture;
            picture.LoadPreviewFromStream(preview, tileSize);
            picture.DrawOnBitmap(bitmap);
        } catch (...) {
            // A preview that cannot be shown leaves the tile blank.
        }
        return bitmap;
    } catch (...) {
        // Out of memory for the tile itself: the worker must not end on it.
        return {};
    }
}
