/*
 * Builds the desktop version of TFrameServices by giving each std::function a Qt-backed routine:
 * message boxes with a fixed title and plain text, the directory picker, opening URLs, the shared
 * help window, and a modal log dialog.
 */
#include "FrameServices.h"

#include "HelpWindow.h"
#include "IpodLog.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace {

QMessageBox::StandardButton ShowMessage(QWidget* owner, TMsgKind kind, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
    QString shown = text;
    // Each CR becomes a line break; a CR LF pair therefore turns into two breaks.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case TMsgKind::Warning:
        icon = QMessageBox::Warning;
        break;
    case TMsgKind::Error:
        icon = QMessageBox::Critical;
        break;
    case TMsgKind::Information:
        icon = QMessageBox::Information;
        break;
    case TMsgKind::Confirmation:
        icon = QMessageBox::Question;
        break;
    }
    QMessageBox box(icon, QStringLiteral("Quenlor"), shown, buttons, owner);
    // Messages may quote device names and errors: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    // exec blocks until a button is pressed, and its int result is cast back to a StandardButton.
    return QMessageBox::StandardButton(box.exec());
}

QString PickFolder(QWidget* owner, const QString& title) {
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}

} // namespace

TFrameServices DesktopServices() {
    TFrameServices s;
    s.Message = ShowMessage;
    s.PickFolder = PickFolder;
    s.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.ShowHelp = [](QWidget* owner, const QString& topic) { ShowHelp(owner, topic); };
    // The log dialog lives on the stack and is destroyed as soon as exec returns.
    s.ShowLog = [](QWidget* owner, const QString& log) {
        TIpodLogFrm logWindow(owner);
        logWindow.AddLog(log);
        logWindow.exec();
    };
    return s;
}

QString WebSiteAddress() {
    return QStringLiteral("https://quenlor.example.org");
}
