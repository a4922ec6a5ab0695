#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// "Detail log": the log of the last transfer, with a way to the quick fixes.
class TIpodLogFrm : public QDialog {
    Q_OBJECT
public:
    explicit TIpodLogFrm(QWidget* parent = nullptr);
    // Appends log (CR LF lines) to the memo's text, after its first line.
    void AddLog(const QString& log);
    QString Text() const;

    QPlainTextEdit* LogMem;
    QPushButton* HelpBtn;
    QPushButton* CloseBtn;
    // Opens a help topic; the help window by default.
    std::function<void(QWidget*, const QString&)> OpenHelp;
};
