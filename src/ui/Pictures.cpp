/*
 * Renders SVG resources into pixmaps sized for the densest screen and caches each one by name,
 * layout size and ratio. PressedFace darkens a face for a held-down button.
 */
#include "Pictures.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

qreal PicturePixelRatio() {
    // Uses the largest of the application's ratio and every screen's, so a screen at 1 and another
    // at 2 give 2. Without an application object the ratio is 1.
    qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (qApp)
        for (const QScreen* screen : QGuiApplication::screens())
            ratio = std::max(ratio, screen->devicePixelRatio());
    return std::max<qreal>(ratio, 1.0);
}

QPixmap Picture(const QString& name, QSize size, qreal pixelRatio) {
    if (pixelRatio <= 0) pixelRatio = PicturePixelRatio();
    const QString key = name + QLatin1Char('/') + QString::number(size.width()) + QLatin1Char('x') +
                        QString::number(size.height()) + QLatin1Char('@') + QString::number(pixelRatio);
    static QHash<QString, QPixmap> cache;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;
    QSvgRenderer renderer(QStringLiteral(":/pictures/") + name + QStringLiteral(".svg"));
    // The image is in device pixels: 16x16 at ratio 1.5 gives a 24x24 image, which the ratio set
    // below reports back as 16x16 layout pixels.
    QImage image(size * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

QPixmap PressedFace(const QPixmap& face) {
    QPixmap pressed = face;
    QPainter painter(&pressed);
    // SourceAtop darkens only the pixels the face already covers, so transparent pixels stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(0, 0), face.deviceIndependentSize()), QColor(0, 0, 0, 50));
    return pressed;
}
