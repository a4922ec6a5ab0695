// Prints the Status of a freshly created preview player; the library file to load may be
// given as the only argument.
#include "bshelper.h"

#include <QCoreApplication>
#include <QObject>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QObject window;
    const QString library = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    int status = 0;
    {
        TBsPodPlayer player(&window, true, library);
        status = player.Status();
    }
    std::printf("status %d\n", status);
    return 0;
}
