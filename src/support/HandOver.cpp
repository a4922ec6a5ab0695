/*
 * Delivers progress texts from worker threads to a receiver object. Report chooses direct,
 * blocking or coalesced delivery, Drain waits until a pending coalesced call has run, and
 * Synchronize runs a call on the receiver's thread and waits for it. Coalesced reports share
 * FPending and FInFlight under FMutex, so at most one queued call exists and it shows the latest
 * text.
 */
#include "HandOver.h"

#include <QMetaObject>
#include <QThread>

void TProgressHandOver::Report(QObject* receiver, THandOverMode mode, const QString& text,
                               const TCall& call) {
    if (!call) return;
    if (!receiver || mode == THandOverMode::Direct || receiver->thread() == QThread::currentThread()) {
        call(text);
        return;
    }
    if (mode == THandOverMode::Blocking) {
        QMetaObject::invokeMethod(
            receiver, [&call, &text] { call(text); }, Qt::BlockingQueuedConnection);
        return;
    }
    {
        QMutexLocker lock(&FMutex);
        FPending = text;
        // A queued call is already on its way; it will take this newer text when it runs, so
        // nothing more is queued.
        if (FInFlight) return;
        FInFlight = true;
    }
    QMetaObject::invokeMethod(
        receiver,
        [this, call] {
            QString latest;
            {
                QMutexLocker lock(&FMutex);
                latest = std::move(FPending);
                FPending.clear();
                // Cleared while the lock is held, so a report arriving after this point queues a
                // fresh call instead of being lost.
                FInFlight = false;
            }
            call(latest);
        },
        Qt::QueuedConnection);
}

void TProgressHandOver::Drain(QObject* receiver) {
    {
        QMutexLocker lock(&FMutex);
        if (!FInFlight) return;
    }
    // Calls on one receiver run in the order they were queued.
    Synchronize(receiver, [] {});
}

void TProgressHandOver::Synchronize(QObject* receiver, const std::function<void()>& call) {
    if (!receiver || receiver->thread() == QThread::currentThread())
        call();
    else
        QMetaObject::invokeMethod(receiver, call, Qt::BlockingQueuedConnection);
}
