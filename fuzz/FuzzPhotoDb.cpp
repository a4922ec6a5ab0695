// The binary photo database ("Photos/Photo Database") beside thumbnail files of every
// export format: read by the photo loading, its first album page shown as tiles, and a
// few of its photos exported through the decoder of the chosen format.
#include "FuzzDevice.h"
#include "FuzzPhotoLibrary.h"
#include "QuenlorError.h"
#include "iPodPhoto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzDevice& d = TFuzzDevice::Get();
    static const bool thumbs = !WriteFuzzPhotoLibraries(d.Root).isEmpty();
    (void)thumbs;
    d.Write(QStringLiteral("Photos/Photo Database"), data, size);
    TIpodPhotoDb db(d.Session, false);
    try {
        // A picture that cannot be written ends the transfer with an error to its caller.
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
