// The iOS photo library "PhotoData/Photos.sqlite" (no photo database on the device),
// read by the photo loading and its photos exported by path.
#include "FuzzDevice.h"
#include "QuenlorError.h"
#include "iPodPhoto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzDevice& d = TFuzzDevice::Get();
    static const bool thumbs = [&] {
        d.Write(QStringLiteral("PhotoData/Thumbnails/79x79.ithmb"), QByteArray(12668 * 4, '\x5a'));
        d.Write(QStringLiteral("DCIM/100APPLE/IMG_0001.JPG"), QByteArray(1000, '\x11'));
        return true;
    }();
    (void)thumbs;
    d.Write(QStringLiteral("PhotoData/Photos.sqlite"), data, size);
    TIpodPhotoDb db(d.Session, false);
    try {
        // An error of the SQLite layer reaches the caller of LoadPhotos, as a picture
        // that cannot be written reaches the caller of the copy.
        if (db.LoadPhotos()) {
            db.ShowAlbumPage(0, 1, 1);
            for (int i = 0; i < db.Photos.Count() && i < FuzzExportLimit; ++i)
                db.Photos.SelectItem(i);
            db.DestDir = d.Target;
            db.CopySelected();
        }
    } catch (const EQuenlorError&) {
    }
    d.EmptyTarget();
    return 0;
}
