// The SQLite music libraries: the first input byte chooses which file the rest becomes
// (Library.itdb, Locations.itdb or Dynamic.itdb of the library folder, the others
// ordinary fixtures; or MediaLibrary.sqlitedb), read by the music loading.
#include "FixtureDevice.h"
#include "FuzzDevice.h"
#include "QuenlorError.h"
#include "iPodMusic.h"

#include <QFile>

namespace {

const QString Itlp = QStringLiteral("iPod_Control/iTunes/iTunes Library.itlp/");
const QString Media = QStringLiteral("iPod_Control/iTunes/MediaLibrary.sqlitedb");

// The ordinary library files the fuzzed one sits beside, as the fixture writers make them.
struct TLibraryFiles {
    QByteArray Library, Locations, Dynamic;
};

const TLibraryFiles& Ordinary() {
    static const TLibraryFiles files = [] {
        TFuzzDevice& d = TFuzzDevice::Get();
        WriteItlpLibrary(d.Root + QStringLiteral("/ordinary"), GeneratedSqlLibrary(5, 2));
        auto read = [&](const char* name) {
            QFile f(d.Root + QStringLiteral("/ordinary/") + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        return TLibraryFiles{read("Library.itdb"), read("Locations.itdb"), read("Dynamic.itdb")};
    }();
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TFuzzDevice& d = TFuzzDevice::Get();
    const TLibraryFiles& ordinary = Ordinary();
    const int which = data[0] % 4;
    d.Remove(Media);
    if (which == 3) {
        for (const char* name : {"Library.itdb", "Locations.itdb", "Dynamic.itdb"})
            d.Remove(Itlp + QLatin1String(name));
        d.Write(Media, data + 1, size - 1);
    } else {
        d.Write(Itlp + QStringLiteral("Library.itdb"), ordinary.Library);
        d.Write(Itlp + QStringLiteral("Locations.itdb"), ordinary.Locations);
        d.Write(Itlp + QStringLiteral("Dynamic.itdb"), ordinary.Dynamic);
        static const char* const names[] = {"Library.itdb", "Locations.itdb", "Dynamic.itdb"};
        d.Write(Itlp + QLatin1String(names[which]), data + 1, size - 1);
    }
    TIpodMusicDb db(d.Session);
    try {
        db.Load(true);
    } catch (const EQuenlorError&) {
        // The loading's own errors reach its caller, which reports them.
    }
    return 0;
}
