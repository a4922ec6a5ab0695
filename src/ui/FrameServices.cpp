#include "FrameServices.h"

#include "HelpWindow.h"
#include "IpodLog.h"

#include <QDesktopServices>
#include <QFileDialog>

namespace {

QMessageBox::StandardButton ShowMessage(QWidget* owner, TMsgKind kind, const QString& text,
                                        QMessageBox::StandardButtons buttons) {
    QString shown = text;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QString title = QStringLiteral("Quenlor");
    switch (kind) {
    case TMsgKind::Warning:
        return QMessageBox::warning(owner, title, shown, buttons);
    case TMsgKind::Error:
        return QMessageBox::critical(owner, title, shown, buttons);
    case TMsgKind::Information:
        return QMessageBox::information(owner, title, shown, buttons);
    case TMsgKind::Confirmation:
        return QMessageBox::question(owner, title, shown, buttons);
    }
    return QMessageBox::NoButton;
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
