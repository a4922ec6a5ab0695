// The binary music database as the device holds it: the input is the file named by
// QUENLOR_FUZZ_FILE ("iTunesDB", or "iTunesCDB" with its compressed image), read by the
// music loading of the windows and the command-line tool.
#include "FuzzDevice.h"
#include "QuenlorError.h"
#include "iPodMusic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzDevice& d = TFuzzDevice::Get();
    d.Write(QStringLiteral("iPod_Control/iTunes/" QUENLOR_FUZZ_FILE), data, size);
    TIpodMusicDb db(d.Session);
    try {
        db.Load(true);
    } catch (const EQuenlorError&) {
        // A damaged compressed image is reported to the caller of Load.
    }
    return 0;
}
