/*
 * Runs the photo copy and then the camera-roll copy on this thread, and reports each written file
 * to the receiver's thread. The constructor installs FileDone as PhotoDb->OnFile. Each file the
 * engine reports therefore updates the counters, may raise the cancel flag, and is forwarded
 * through FHandOver. run ends by draining pending reports and then synchronising OnDone.
 */
#include "PhotoCopyThread.h"

#include "QuenlorError.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QMetaObject>

TPhotoCopyThread::TPhotoCopyThread(QObject* receiver) : FReceiver(receiver) {
    if (PhotoDb) {
        PhotoDb->OnFile = [this](const QString& name) { FileDone(name); };
        PhotoDb->Log.clear();
    }
}

TPhotoCopyThread::~TPhotoCopyThread() {
    // Waiting first means the engine can no longer call FileDone when the hook is removed.
    wait();
    if (PhotoDb) PhotoDb->OnFile = nullptr;
}

void TPhotoCopyThread::Resume(bool freeOnEnd) {
    if (freeOnEnd) connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TPhotoCopyThread::FileDone(const QString& name) {
    // The interruption request becomes PhotoDb->Cancelled only here, so a stop takes effect at the
    // next reported file.
    if (isInterruptionRequested() && PhotoDb) PhotoDb->Cancelled = true;
    FileName = name;
    Reported.fetch_add(1);
    FHandOver.Report(FReceiver.data(), HandOver, name, OnFile);
}

void TPhotoCopyThread::run() {
    try {
        if (PhotoDb) {
            Count = PhotoDb->CopySelected();
            PhotoCount = Count;
            PhotoDb->AddLog(QStringLiteral("Copy pics: t") + QString::number(PhotoDb->Photos.SelCount) +
                            QStringLiteral(", c") + QString::number(Count));
            if (PhotoDb->CamPhotos && PhotoDb->CamPhotos->SelCount > 0) {
                // Count is overwritten with the camera result; PhotoCount keeps the photo phase's
                // figure.
                Count = PhotoDb->CopyCameraPhotos();
                CameraCount = Count;
                PhotoDb->AddLog(QStringLiteral("Copy cam pics: t") +
                                QString::number(PhotoDb->CamPhotos->SelCount) + QStringLiteral(", c") +
                                QString::number(Count));
            }
        }
    } catch (const EQuenlorError& e) {
        ErrorText = e.Message();
    } catch (const std::exception& e) {
        ErrorText = QString::fromUtf8(e.what());
    }
    // A decoder that raised left its thumbnail file open.
    if (!ErrorText.isEmpty() && PhotoDb && PhotoDb->Device) PhotoDb->Device->CloseThumbFile();
    // Reports still queued are delivered before OnDone, so the receiver sees the last file before
    // the end.
    FHandOver.Drain(FReceiver.data());
    if (OnDone) TProgressHandOver::Synchronize(FReceiver.data(), [this] { OnDone(); });
}
