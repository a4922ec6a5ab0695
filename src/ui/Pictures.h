#pragma once

#include <QPixmap>
#include <QString>

// The program's own pictures, drawn from the SVG files in its resources at the
// screen's pixel ratio, so they stay sharp on high-density screens.
// name: the file name below ":/pictures/" without ".svg"; size in layout pixels.
QPixmap Picture(const QString& name, QSize size, qreal pixelRatio = 0);
// The pixel ratio pictures are drawn at: the highest of the screens (at least 1).
qreal PicturePixelRatio();
// A darker copy of a face, for a button held down.
QPixmap PressedFace(const QPixmap& face);
