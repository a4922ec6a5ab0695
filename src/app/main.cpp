// The Quenlor program: the start window, from which the transfer windows open.
#include "IpodQuenlorMain.h"
#include "SQLiteWrap.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    // Must run before the QApplication below is built; PassThrough keeps fractional screen scale
    // factors such as 1.25 instead of rounding them to whole numbers.
    QApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenlor"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quenlor"));
    QApplication::setApplicationVersion(QStringLiteral("2.7"));
    QApplication::setDesktopFileName(QStringLiteral("org.quenlor.Quenlor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quenlor.svg")));
    // Declared before the window, so it is built first and destroyed last, spanning the whole
    // event loop.
    TSQLiteLibrary sqlite;
    TIpodQuenlorFrm start;
    start.show();
    return app.exec();
}
