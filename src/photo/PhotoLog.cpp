/*
 * Builds the photo window's transfer log: a header line, then the engine's log.
 */
#include "PhotoLog.h"

void TPhotoLog::Begin(bool isMobile) {
    Text = QStringLiteral("Quenlor 2.7\r\n");
    if (!isMobile) Text += QStringLiteral("[iPod]\r\n");
}

void TPhotoLog::Complete(const QString& engineLog) {
    Text += engineLog;
}
