#pragma once

#include <QByteArray>

// The preview a camera embeds in a JPEG file's EXIF block (the JPEG of IFD1) and the
// picture's orientation tag (1..8, 1 when absent). Bounded: every offset and length is
// checked against the bytes given and the walk visits a fixed number of entries.
struct TExifPreview {
    QByteArray Jpeg;
    int Orientation = 1;
};

TExifPreview ReadExifPreview(const QByteArray& jpeg);
