/*
 * Helpers shared by the screenshot programs. SetShotFolder has to run first, because Save writes
 * every PNG into the folder it stores and creates. Settle and WaitFor pump the event loop in short
 * slices so that pending layout, painting and worker signals get handled: Settle for a fixed time,
 * WaitFor until a condition holds or the time runs out. Shot grabs a widget and makes the pixels
 * outside its rounded outline transparent, checking only the 6-pixel squares at the four corners.
 */
#include "ScreenshotSupport.h"

#include "FrameParts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegion>
#include <QThread>
#include <QWidget>
#include <cstdio>

namespace {
QString Out;
} // namespace

void SetShotFolder(const QString& folder) {
    Out = folder;
    QDir().mkpath(Out);
}

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        // Each pass handles events for at most 10 ms and then sleeps briefly, so the loop neither
        // spins idle nor overshoots ms by much.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // done() is asked again, so the result is what holds on exit: false after a timeout unless the
    // condition was met meanwhile.
    return done();
}

// The widget's picture with the window's rounded corners cut out.
QImage Shot(QWidget* w, bool rounded) {
    QImage image = w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (!rounded) return image;
    const QRegion outline = RoundedOutline(w->size());
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Image pixels are mapped back to widget coordinates; at ratio 2, pixel x = 11 becomes
            // widget x = 5, inside the 6-pixel corner band.
            const QPoint p(int(x / ratio), int(y / ratio));
            const bool corner =
                (p.x() < 6 || p.x() >= w->width() - 6) && (p.y() < 6 || p.y() >= w->height() - 6);
            // Only pixels inside a corner square and outside the outline are cleared, so the edges
            // and the interior are never tested against the region.
            if (corner && !outline.contains(p)) image.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    return image;
}

void Save(const QImage& image, const char* name) {
    const QString file = Out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    // A failed save is reported on stderr without stopping the program; a successful one prints
    // the file's path.
    if (!image.save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}
