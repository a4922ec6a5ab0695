#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

enum class TMsgKind { Warning, Error, Information, Confirmation };

// What a window asks of the desktop: message boxes, the folder picker, opening a web
// page or folder, the help and the log window. Windows get them at creation; tests hand
// in their own to answer questions without a person at the screen.
struct TFrameServices {
    // Shows text (a CR is a line break) and returns the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* owner, TMsgKind kind, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        Message;
    // A folder chosen by the user, or empty when the picker was cancelled.
    std::function<QString(QWidget* owner, const QString& title)> PickFolder;
    std::function<bool(const QUrl& url)> OpenUrl;
    // Opens the help at topic (index, ipt, ipp, fix, about), optionally at an anchor.
    std::function<void(QWidget* owner, const QString& topic)> ShowHelp;
    // Shows the transfer log modally.
    std::function<void(QWidget* owner, const QString& log)> ShowLog;
};

// The desktop's own: QMessageBox, QFileDialog, QDesktopServices, the help and log windows.
TFrameServices DesktopServices();

// The maker's web site, shown and opened by the start window.
QString WebSiteAddress();
