/*
 * Builds the help text and parses the arguments of each quenlor-cli command. ParseCommand
 * registers a command's own options plus the shared ones from CommonOptions with a
 * QCommandLineParser. It rejects repeats, stray arguments and conflicting switches through
 * UsageError, then fills TCliOptions. CommandHelp renders the same combined list with OptionLines,
 * so help and parsing show the same options. A command calls ParseCommand first and reads its own
 * options from the parser only when it returns -1.
 */
#include "CliOptions.h"

#include "CliCommon.h"

#include <QHash>

namespace {

// The options every command accepts. They are appended after the command's own, so they come last
// in the help; the two-line --device help shows how OptionLines indents a continuation.
QList<TCliOption> CommonOptions() {
    return {
        {{QStringLiteral("device")},
         QStringLiteral("DIR"),
         QStringLiteral("the folder of a disk-mode iPod (it holds iPod_Control); without it the\n"
                        "connected device is found, a mobile one after a wait of a few seconds")},
        {{QStringLiteral("json")}, {}, QStringLiteral("one JSON document on standard output")},
        {{QStringLiteral("q"), QStringLiteral("quiet")},
         {},
         QStringLiteral("only errors and the final summary")},
        {{QStringLiteral("v"), QStringLiteral("verbose")},
         {},
         QStringLiteral("one line per item with its source and target")},
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("this help")},
    };
}

// One-letter names get one dash and longer names two, then the value name follows: {"t", "to"}
// with DIR gives "-t, --to DIR".
QString OptionLabel(const TCliOption& o) {
    QString label;
    for (const QString& name : o.Names) {
        if (!label.isEmpty()) label += QStringLiteral(", ");
        label += (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
    if (!o.ValueName.isEmpty()) label += QLatin1Char(' ') + o.ValueName;
    // A long option alone is indented as if it had a short one.
    if (o.Names.first().size() > 1) label = QStringLiteral("    ") + label;
    return label;
}

QString OptionLines(const QList<TCliOption>& options) {
    int width = 0;
    for (const TCliOption& o : options)
        width = qMax(width, int(OptionLabel(o).size()));
    // The label column is as wide as the longest label, but at most 24. With the common options
    // alone, "    --device DIR" makes it 16, so help text starts at column 20 (2 + 16 + 2).
    width = qMin(width, 24);
    QString text;
    for (const TCliOption& o : options) {
        const QString label = OptionLabel(o);
        const QStringList lines = o.Help.split(QLatin1Char('\n'));
        QString first = QStringLiteral("  ") + label.leftJustified(width) + QStringLiteral("  ");
        // A label wider than the column stands on a line of its own, and every help line then
        // takes the continuation indent of width + 4.
        if (label.size() > width) {
            text += QStringLiteral("  ") + label + QLatin1Char('\n');
            first = QString(width + 4, QLatin1Char(' '));
        }
        for (int i = 0; i < lines.size(); ++i)
            text += (i == 0 ? first : QString(width + 4, QLatin1Char(' '))) + lines[i] + QLatin1Char('\n');
    }
    return text;
}

QString Usage(const TCliCommand& command) {
    return QStringLiteral("Usage: quenlor-cli ") + command.Synopsis + QLatin1Char('\n');
}

} // namespace

QString VersionText() {
    return QStringLiteral("quenlor-cli ") + QStringLiteral(QUENLOR_VERSION_TEXT);
}

QString CommandHelp(const TCliCommand& command) {
    QString text = Usage(command) + command.Description + QStringLiteral("\n\nOptions:\n");
    text += OptionLines(command.Options + CommonOptions());
    if (!command.Epilog.isEmpty()) text += QLatin1Char('\n') + command.Epilog;
    return text;
}

int UsageError(const TCliCommand& command, const QString& message) {
    Err(QStringLiteral("quenlor-cli %1: %2\n").arg(command.Name, message) + Usage(command) +
        QStringLiteral("Try 'quenlor-cli %1 --help' for more.\n").arg(command.Name));
    return ExitUsage;
}

int ParseCommand(const TCliCommand& command, const QStringList& args, QCommandLineParser& parser,
                 TCliOptions& common) {
    // Compacted short options let -qv mean -q -v; a single-dash word is not read as a long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Every name maps to its option's first name, so that a repeat under another name
    // (-q and --quiet) counts as a repeat.
    QHash<QString, QString> canonical;
    const QList<TCliOption> all = command.Options + CommonOptions();
    for (const TCliOption& o : all) {
        QCommandLineOption option(o.Names, o.Help, o.ValueName);
        parser.addOption(option);
        // Each name maps to the option's last name, so -q and --quiet both count under "quiet" and
        // the error below reports --quiet.
        for (const QString& name : o.Names)
            canonical.insert(name, o.Names.last());
    }
    // QCommandLineParser takes the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("quenlor-cli")} + args))
        return UsageError(command, parser.errorText());
    QHash<QString, int> seen;
    // optionNames lists a name once per occurrence, so the second sighting of any spelling of one
    // option trips the check.
    for (const QString& name : parser.optionNames()) {
        const QString key = canonical.value(name, name);
        if (++seen[key] == 2)
            return UsageError(command, QStringLiteral("the option --%1 is given more than once.").arg(key));
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError(
            command, QStringLiteral("unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    // --help is honoured only after the repeat and argument checks pass, so a stray argument next
    // to --help is still a usage error.
    if (parser.isSet(QStringLiteral("help"))) {
        Out(CommandHelp(command));
        return ExitOk;
    }
    common.DeviceDir = parser.value(QStringLiteral("device"));
    // Being set with an empty value means --device was given with an empty folder.
    if (parser.isSet(QStringLiteral("device")) && common.DeviceDir.isEmpty())
        return UsageError(command, QStringLiteral("--device needs a folder."));
    common.Json = parser.isSet(QStringLiteral("json"));
    common.Quiet = parser.isSet(QStringLiteral("quiet"));
    common.Verbose = parser.isSet(QStringLiteral("verbose"));
    if (common.Quiet && common.Verbose)
        return UsageError(command, QStringLiteral("--quiet and --verbose exclude each other."));
    // -1 is below every exit code, so callers go on only when the result is negative.
    return -1;
}
