/*
 * Entry point of the command-line tool. It sets up the Qt application and the SQLite library, then
 * hands the remaining arguments to one of four command runners by the first word and returns that
 * runner's exit code. Help and version go to standard output and end with ExitOk; no arguments or
 * an unknown word print the usage on standard error and end with ExitUsage.
 */
#include "CliCommon.h"
#include "CliCopy.h"
#include "CliList.h"
#include "CliOptions.h"
#include "CliPhotos.h"

#include "SQLiteWrap.h"

#include <QCoreApplication>

namespace {

QString Usage() {
    return QStringLiteral(
        "Usage: quenlor-cli COMMAND [options]\n"
        "Copies media off Apple portable players; never writes to the device.\n\n"
        "Commands:\n"
        "  list         list the device's music, playlists and totals (--rescue: from the\n"
        "               music files' own tags, without the database)\n"
        "  copy         copy the ticked music into --to DIR under readable names\n"
        "  photos       list the device's photos, albums and camera roll\n"
        "  copy-photos  export the photos into --to DIR\n\n"
        "Every command takes --device DIR (a folder holding a disk-mode iPod tree), --json,\n"
        "--quiet, --verbose and --help; 'quenlor-cli COMMAND --help' tells the rest.\n"
        "  -h, --help     this help\n"
        "      --version  the program's version\n");
}

} // namespace

int main(int argc, char** argv) {
    // The plain event dispatcher: a worker's synchronised call per track costs half of
    // what it costs through GLib's, and the tool needs nothing of GLib.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Quenlor"));
    // Lives for the whole of main, so it outlives whichever command runs.
    TSQLiteLibrary sqlite;
    // mid(1) drops the program's own name.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        Err(Usage());
        return ExitUsage;
    }
    // Only the first argument can be the command; an option before it is reported as unknown.
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        Out(Usage());
        return ExitOk;
    }
    if (command == QLatin1String("--version")) {
        Out(VersionText() + QLatin1Char('\n'));
        return ExitOk;
    }
    if (command == QLatin1String("list")) return RunList(args);
    if (command == QLatin1String("copy")) return RunCopy(args);
    if (command == QLatin1String("photos")) return RunPhotos(args);
    if (command == QLatin1String("copy-photos")) return RunCopyPhotos(args);
    // A word beginning with '-', such as "--to" given before the command, is called an option;
    // either way it passes through Printable.
    Err((command.startsWith(QLatin1Char('-')) ? QStringLiteral("quenlor-cli: unknown option '%1'.\n")
                                              : QStringLiteral("quenlor-cli: unknown command '%1'.\n"))
            .arg(Printable(command)) +
        Usage());
    return ExitUsage;
}
