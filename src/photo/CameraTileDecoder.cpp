#include "CameraTileDecoder.h"

#include "ImageLib.h"
#include "MemoryStream.h"

#include <QThread>

TCameraTileDecoder::TCameraTileDecoder(const QSize& tileSize, int workers) : FTileSize(tileSize) {
    const int count = qBound(0, workers, 16);
    FThreads.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<QThread> thread(QThread::create([this] { Work(); }));
        thread->start();
        // A thread the system refused is left out; with none, Take decodes itself.
        if (thread->isRunning()) FThreads.push_back(std::move(thread));
    }
}

TCameraTileDecoder::~TCameraTileDecoder() {
    {
        QMutexLocker lock(&FLock);
        FStop = true;
        FWorkReady.wakeAll();
    }
    for (const auto& thread : FThreads)
        thread->wait();
}

int TCameraTileDecoder::DefaultWorkers() {
    return qBound(2, QThread::idealThreadCount(), 4);
}

bool TCameraTileDecoder::HasRoom() const {
    QMutexLocker lock(&FLock);
    return FJobs.size() < size_t(PerWorker) * qMax(size_t(1), FThreads.size());
}

void TCameraTileDecoder::Give(int tag, std::unique_ptr<TMemoryStream> preview) {
    if (!preview) preview = std::make_unique<TMemoryStream>();
    QMutexLocker lock(&FLock);
    TJob& job = FJobs.emplace_back();
    job.Tag = tag;
    job.Preview = std::move(preview);
    FWorkReady.wakeOne();
}

bool TCameraTileDecoder::Take(int& tag, QImage& picture, bool wait) {
    QMutexLocker lock(&FLock);
    if (FJobs.empty()) return false;
    while (!FJobs.front().Done) {
        if (!wait) return false;
        if (FThreads.empty()) {
            TJob& job = FJobs.front();
            job.Picture = TilePicture(*job.Preview, FTileSize);
            job.Preview.reset();
            job.Done = true;
            break;
        }
        FJobDone.wait(&FLock);
    }
    tag = FJobs.front().Tag;
    picture = std::move(FJobs.front().Picture);
    FJobs.pop_front();
    return true;
}

void TCameraTileDecoder::Work() {
    QMutexLocker lock(&FLock);
    for (;;) {
        TJob* job = nullptr;
        for (TJob& j : FJobs)
            if (!j.Started) {
                job = &j;
                break;
            }
        if (FStop) return;
        if (!job) {
            FWorkReady.wait(&FLock);
            continue;
        }
        job->Started = true;
        std::unique_ptr<TMemoryStream> preview = std::move(job->Preview);
        lock.unlock();
        QImage picture = TilePicture(*preview, FTileSize);
        // The file's bytes (or its mapping) go before the next one is taken up.
        preview.reset();
        lock.relock();
        job->Picture = std::move(picture);
        job->Done = true;
        FJobDone.wakeAll();
    }
}

QImage TCameraTileDecoder::TilePicture(const TMemoryStream& preview, const QSize& tileSize) {
    try {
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
