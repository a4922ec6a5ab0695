#pragma once

#include <QWidget>

class QTextBrowser;
class QPushButton;

// The help pages of the program (qrc:/help/<topic>.html) in a window of their own.
class THelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit THelpWindow(QWidget* parent = nullptr);
    // Shows the page of topic ("index", "ipt", "ipp", "fix", "about"), with an optional
    // "#anchor" after the name.
    void ShowTopic(const QString& topic);
    QTextBrowser* Browser() const { return FBrowser; }

private:
    QTextBrowser* FBrowser;
    QPushButton* FBackBtn;
    QPushButton* FHomeBtn;
};

// Opens the help window at topic; one help window per owner window, reused.
THelpWindow* ShowHelp(QWidget* owner, const QString& topic);

// The help page's address for a topic.
QUrl HelpUrl(const QString& topic);
