/*
 * A fixed-size dialog whose read-only text area starts with a request line and then gets the
 * transfer log appended. The help button calls OpenHelp with the "fix" topic, and Close rejects
 * the dialog.
 */
#include "IpodLog.h"

#include "FrameParts.h"
#include "HelpWindow.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TIpodLogFrm::TIpodLogFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IpodLogFrm"));
    setWindowTitle(QStringLiteral("Detail log"));
    setFont(WindowFont(11));
    setFixedSize(428, 345);
    LogMem = new QPlainTextEdit(this);
    LogMem->setObjectName(QStringLiteral("LogMem"));
    LogMem->setAccessibleName(QStringLiteral("Detail log"));
    LogMem->setReadOnly(true);
    LogMem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LogMem->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogMem->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LogMem->setPlainText(QStringLiteral("Please include this log when contacting us.\n"));
    auto* actPnl = new QWidget(this);
    actPnl->setObjectName(QStringLiteral("ActPnl"));
    actPnl->setFixedHeight(56);
    HelpBtn = new QPushButton(QStringLiteral("I need help   (Open the quick fix instruction)"), actPnl);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    // Both buttons are placed by absolute geometry inside the 56-pixel panel instead of by a
    // layout, which relies on the dialog's fixed 428-pixel width.
    HelpBtn->setGeometry(8, 16, 273, 25);
    CloseBtn = new QPushButton(QStringLiteral("Close"), actPnl);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setGeometry(336, 16, 83, 25);
    CloseBtn->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(LogMem);
    layout->addWidget(actPnl);
    // By default this opens the shared help window. Replacing OpenHelp diverts the help button,
    // and clearing it makes the button do nothing.
    OpenHelp = [](QWidget* owner, const QString& topic) { ShowHelp(owner, topic); };
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (OpenHelp) OpenHelp(this, QStringLiteral("fix"));
    });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(LogMem, HelpBtn);
    setTabOrder(HelpBtn, CloseBtn);
}

// CR LF pairs become LF. The whole text is rebuilt on each call, so the cost of each call grows
// with the text already shown.
void TIpodLogFrm::AddLog(const QString& log) {
    QString text = log;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    LogMem->setPlainText(LogMem->toPlainText() + text);
}

QString TIpodLogFrm::Text() const {
    return LogMem->toPlainText();
}
