// The books list of mobile devices ("Books/Books.plist"), binary or XML: the input is the
// file as copied off the device; the fetch's conversion of a binary list to XML and the
// books reader then run as they do after that copy.
#include "FuzzDevice.h"
#include "iPodDev.h"
#include "iPodMusic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzDevice& d = TFuzzDevice::Get();
    const QString copy = d.Root + QStringLiteral("/Books.plist");
    d.Write(QStringLiteral("Books.plist"), data, size);
    TIpodMusicDb db(d.Session);
    if (d.Session->EnsureXmlPlist(copy, copy)) db.ReadBooksFromFile(copy);
    return 0;
}
