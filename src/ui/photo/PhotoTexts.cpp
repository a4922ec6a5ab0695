/*
 * Builds two texts of the photo window: the status line of page tiles and totals, and the check
 * menu captions with the node name quoted and cut.
 */
#include "PhotoTexts.h"

namespace PhotoTexts {

QString Counts(const QString& pagePrefix, int selPhotos, int selCamera, int photos, int cameraFiles) {
    // Sums are formed in 64 bits so two large counts cannot overflow int.
    const QString total = QString::number(qint64(photos) + cameraFiles);
    if (selPhotos <= 0 && selCamera <= 0)
        return pagePrefix + QStringLiteral(" photos  ( Total ") + total + QStringLiteral(" photos )");
    return pagePrefix + QStringLiteral(" photos  ( Selected ") +
           QString::number(qint64(selPhotos) + selCamera) + QStringLiteral(" photos ") +
           QStringLiteral("/ Total ") + total + QStringLiteral(" photos )");
}

QString MenuCaption(const QString& prefix, const QString& nodeCaption) {
    QString name = nodeCaption + QLatin1Char('"');
    // A caption of 20 characters becomes 21 with its quote, over 17, so it keeps 16 characters and
    // ends in .." instead.
    if (name.size() > 17) name = name.left(16) + QStringLiteral("..\"");
    return prefix + QStringLiteral(" \"") + name;
}

} // namespace PhotoTexts
