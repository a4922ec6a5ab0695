/*
 * Shows the bundled help pages in a separate top-level window with Back, Contents and Close
 * buttons. ShowHelp reuses or creates one such window under the owner's top-level window and
 * points its browser at the topic's resource page.
 */
#include "HelpWindow.h"

#include "FrameParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

// Any anchor is split off the topic: "ipp#faq" gives qrc:/help/ipp.html with fragment faq, and an
// empty topic gives the index page.
QUrl HelpUrl(const QString& topic) {
    const QString name = topic.isEmpty() ? QStringLiteral("index") : topic;
    const qsizetype hash = name.indexOf(QLatin1Char('#'));
    QUrl url(QStringLiteral("qrc:/help/") + (hash < 0 ? name : name.left(hash)) + QStringLiteral(".html"));
    if (hash >= 0) url.setFragment(name.mid(hash + 1));
    return url;
}

// The Qt::Window flag makes this a separate window that is still a child of parent, so it is
// deleted together with its parent.
THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Quenlor Help"));
    setAccessibleName(QStringLiteral("Quenlor Help"));
    resize(640, 560);
    FBrowser = new QTextBrowser(this);
    FBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    FBrowser->setAccessibleName(QStringLiteral("Help page"));
    FBrowser->setOpenExternalLinks(true);
    FBrowser->setFont(WindowFont(13));
    FBackBtn = new QPushButton(QStringLiteral("Back"), this);
    FHomeBtn = new QPushButton(QStringLiteral("Contents"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(FBackBtn, &QPushButton::clicked, FBrowser, &QTextBrowser::backward);
    // Back is enabled only while the browser's history has an earlier page.
    connect(FBrowser, &QTextBrowser::backwardAvailable, FBackBtn, &QPushButton::setEnabled);
    connect(FHomeBtn, &QPushButton::clicked, this, [this] { ShowTopic(QStringLiteral("index")); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    FBackBtn->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FBackBtn);
    buttons->addWidget(FHomeBtn);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FBrowser);
    layout->addLayout(buttons);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
}

void THelpWindow::ShowTopic(const QString& topic) {
    FBrowser->setSource(HelpUrl(topic));
}

THelpWindow* ShowHelp(QWidget* owner, const QString& topic) {
    // A child of the calling window, so it stays usable beside a modal window.
    QWidget* top = owner ? owner->window() : nullptr;
    // Only direct children of the top-level window are searched. With no owner, every call makes a
    // new parentless window.
    THelpWindow* help = top ? top->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!help) help = new THelpWindow(top);
    help->ShowTopic(topic);
    help->show();
    help->raise();
    help->activateWindow();
    return help;
}
