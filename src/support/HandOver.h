#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>

// How a worker thread's progress calls reach their receiver.
enum class THandOverMode {
    // A synchronised call: it runs on the receiver's thread while the worker waits.
    Blocking,
    // The worker runs the call itself, at once: for a receiver whose call is safe on any
    // thread and wants every item without a thread switch (the command-line tool).
    Direct,
    // For windows, which need no more than one repaint per frame: the call runs on the
    // receiver's thread and the worker does not wait. At most one call is queued at a
    // time; progress made meanwhile only replaces the text that call will show.
    Coalesced
};

// Hands progress texts from a worker to a receiver in one of the modes above. Final
// calls (a transfer's end) always go through Synchronize, after any queued progress.
// The object must outlive its queued calls: the transfer threads own one and drain it
// before they end.
class TProgressHandOver {
public:
    using TCall = std::function<void(const QString& text)>;

    // Reports text to call on receiver's thread (or on this one, see the mode). A null
    // receiver or one on the current thread is called directly.
    void Report(QObject* receiver, THandOverMode mode, const QString& text, const TCall& call);
    // Waits until a queued progress call has run: the worker's last act, so that no
    // call is left behind for a hand-over that is gone.
    void Drain(QObject* receiver);
    // Runs call on receiver's thread and waits for it.
    static void Synchronize(QObject* receiver, const std::function<void()>& call);

private:
    QMutex FMutex;
    QString FPending;
    bool FInFlight = false;
};
