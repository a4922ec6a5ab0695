#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

struct TCliOptions;

// One option of a command as its help shows it.
struct TCliOption {
    QStringList Names; // "t", "to": short and long names without dashes
    QString ValueName; // empty for a switch
    QString Help;      // may span lines
};

// A command's options and help text. The common options (--device, --json, --quiet,
// --verbose, --help) are added by ParseCommand.
struct TCliCommand {
    QString Name;
    QString Synopsis;    // "copy --to DIR [options]"
    QString Description; // a few lines under the synopsis
    QList<TCliOption> Options;
    QString Epilog; // after the option list (exit codes ...)
};

// The command's help: synopsis, description, every option, epilog.
QString CommandHelp(const TCliCommand& command);

// Parses args (the arguments after the command's name) into parser and the common
// options. Returns -1 to go on, or the exit code when the command is done: 0 after
// --help (help on standard output), 2 after a bad, repeated or unexpected argument
// (the error and the usage on standard error).
int ParseCommand(const TCliCommand& command, const QStringList& args, QCommandLineParser& parser,
                 TCliOptions& common);

// An error in the use of a command: the message and the command's usage on standard
// error; returns the usage exit code.
int UsageError(const TCliCommand& command, const QString& message);

// The program's version line ("quenlor-cli 2.7").
QString VersionText();
