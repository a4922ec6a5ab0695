#pragma once

#include <QString>

// The transfer log of the photo window: a header made when a transfer starts and the
// engine's log lines appended when the worker has ended. Lines are CR LF.
class TPhotoLog {
public:
    QString Text;

    // "Quenlor 2.7", then "[iPod]" for a disk-mode iPod. Replaces what the log held.
    void Begin(bool isMobile);
    // Appends the engine's log (which begins with a line break) and nothing else.
    void Complete(const QString& engineLog);
};
