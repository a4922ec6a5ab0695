#include "ExifThumb.h"

#include <cstring>

namespace {

// Reads of the TIFF structure inside the EXIF block, in its own byte order; a read
// outside the block gives zero.
class TTiffReader {
public:
    TTiffReader(const uchar* data, qint64 size, bool bigEndian) : FData(data), FSize(size), FBig(bigEndian) {}
    bool Has(qint64 offset, qint64 count) const {
        return offset >= 0 && count >= 0 && offset <= FSize && count <= FSize - offset;
    }
    quint16 U16(qint64 o) const {
        if (!Has(o, 2)) return 0;
        return FBig ? quint16(FData[o] << 8 | FData[o + 1]) : quint16(FData[o] | FData[o + 1] << 8);
    }
    quint32 U32(qint64 o) const {
        if (!Has(o, 4)) return 0;
        return FBig ? quint32(U16(o)) << 16 | U16(o + 2) : quint32(U16(o + 2)) << 16 | U16(o);
    }
    qint64 Size() const { return FSize; }

private:
    const uchar* FData;
    qint64 FSize;
    bool FBig;
};

// The EXIF block (starting at its TIFF header) among the JPEG's first markers.
QByteArray ExifBlock(const QByteArray& jpeg) {
    const auto* p = reinterpret_cast<const uchar*>(jpeg.constData());
    const qint64 n = jpeg.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return {};
    qint64 at = 2;
    // The EXIF block sits before the picture data; a few markers are enough to find it.
    for (int markers = 0; markers < 16 && at + 4 <= n; ++markers) {
        if (p[at] != 0xFF) return {};
        const uchar marker = p[at + 1];
        if (marker == 0xD9 || marker == 0xDA) return {};
        const qint64 length = p[at + 2] << 8 | p[at + 3];
        if (length < 2 || at + 2 + length > n) return {};
        if (marker == 0xE1 && length >= 8 && memcmp(p + at + 4, "Exif\0\0", 6) == 0)
            return jpeg.mid(at + 10, length - 8);
        at += 2 + length;
    }
    return {};
}

} // namespace

TExifPreview ReadExifPreview(const QByteArray& jpeg) {
    TExifPreview result;
    const QByteArray block = ExifBlock(jpeg);
    if (block.size() < 8) return result;
    const auto* d = reinterpret_cast<const uchar*>(block.constData());
    const bool big = d[0] == 'M' && d[1] == 'M';
    if (!big && !(d[0] == 'I' && d[1] == 'I')) return result;
    const TTiffReader r(d, block.size(), big);
    if (r.U16(2) != 42) return result;
    const qint64 ifd0 = r.U32(4);
    const int entries0 = r.U16(ifd0);
    if (!r.Has(ifd0 + 2, qint64(entries0) * 12 + 4)) return result;
    for (int i = 0; i < entries0; ++i) {
        const qint64 e = ifd0 + 2 + qint64(i) * 12;
        if (r.U16(e) == 0x0112) {
            const int o = r.U16(e + 8);
            if (o >= 1 && o <= 8) result.Orientation = o;
        }
    }
    const qint64 ifd1 = r.U32(ifd0 + 2 + qint64(entries0) * 12);
    // A link back into IFD0 or nowhere: no preview.
    if (ifd1 <= 8 || ifd1 == ifd0) return result;
    const int entries1 = r.U16(ifd1);
    if (!r.Has(ifd1 + 2, qint64(entries1) * 12)) return result;
    qint64 offset = -1;
    qint64 length = 0;
    for (int i = 0; i < entries1; ++i) {
        const qint64 e = ifd1 + 2 + qint64(i) * 12;
        if (r.U16(e) == 0x0201) offset = r.U32(e + 8);
        if (r.U16(e) == 0x0202) length = r.U32(e + 8);
    }
    if (offset > 0 && length > 4 && r.Has(offset, length) && d[offset] == 0xFF && d[offset + 1] == 0xD8)
        result.Jpeg = block.mid(offset, length);
    return result;
}
