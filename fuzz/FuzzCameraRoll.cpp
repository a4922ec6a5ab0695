// The camera roll: the first input byte chooses whether the rest is a HEIC picture
// (listed, shown as a tile and copied with its JPEG made beside it) or the JPEG
// preview (.THM) of a picture, shown as a tile.
#include "FuzzDevice.h"
#include "QuenlorError.h"
#include "iPodPhoto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TFuzzDevice& d = TFuzzDevice::Get();
    const QString folder = QStringLiteral("DCIM/100APPLE/");
    for (const char* name : {"IMG_0001.HEIC", "IMG_0001.JPG", "IMG_0001.THM"})
        d.Remove(folder + QLatin1String(name));
    if (data[0] % 2 == 0) {
        d.Write(folder + QStringLiteral("IMG_0001.HEIC"), data + 1, size - 1);
    } else {
        d.Write(folder + QStringLiteral("IMG_0001.JPG"), QByteArray(100, '\x22'));
        d.Write(folder + QStringLiteral("IMG_0001.THM"), data + 1, size - 1);
    }
    TIpodPhotoDb db(d.Session, true);
    try {
        // Errors of the loading and of the copy reach their callers as exceptions.
        db.LoadPhotos();
        db.ShowCameraPage(1);
        for (int i = 0; i < db.CamPhotos->Count(); ++i)
            db.CamPhotos->SelectItem(i);
        db.DestDir = d.Target;
        db.CopyCameraPhotos();
    } catch (const EQuenlorError&) {
    }
    d.EmptyTarget();
    return 0;
}
