#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class TIpodDevice;

// Exit codes of the command-line tool.
enum TExitCode { ExitOk = 0, ExitItemsFailed = 1, ExitUsage = 2, ExitNoDevice = 3 };

// Options shared by every command.
struct TCliOptions {
    QString DeviceDir;
    bool Json = false;
    bool Quiet = false;
    bool Verbose = false;
};

// Starts a session and finds the device as the windows do. Null (with the session's
// log in log) when no device is connected.
std::unique_ptr<TIpodDevice> OpenDevice(const TCliOptions& options, QString& log);

// Standard output and error as UTF-8 text.
void Out(const QString& text);
void Err(const QString& text);
// Turns the program's CR LF log text into lines for the terminal; other control
// characters in it are shown escaped.
QString LogText(const QString& log);
// Device text for the terminal: control characters shown as \n, \t, \r or \xHH, so a
// title can neither break a line nor send escape sequences.
QString Printable(const QString& text);
