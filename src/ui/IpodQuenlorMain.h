#pragma once

#include "TransferFrame.h"

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;
class TLinkLabel;
class TPicButton;

// The start window: two large buttons that open the music or the photo window. Each
// opens modally while the start window hides; closing the start window ends the program.
class TIpodQuenlorFrm : public QWidget {
    Q_OBJECT
public:
    explicit TIpodQuenlorFrm(TFrameOptions options = {}, QWidget* parent = nullptr);

    using TWindowMaker = std::function<TTransferFrame*(const TFrameOptions& options, QWidget* parent)>;

    QWidget* TitlePnl;
    QLabel* Shdlb;
    QLabel* TitleLb;
    TPicButton* CloseBtn;
    QWidget* MainPnl;
    QToolButton* MusicBtn;
    QToolButton* PhotoBtn;
    QWidget* Downpnl;
    TLinkLabel* Homelb;

    void MusicBtnClick();
    void PhotoBtnClick();
    // The transfer window while it is open.
    TTransferFrame* OpenWindow() const { return FOpen; }
    // Called with the transfer window once it is shown (tests drive it from here).
    std::function<void(TTransferFrame*)> OnWindowShown;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenTransferWindow(const TWindowMaker& make);
    TFrameOptions FOptions;
    TTransferFrame* FOpen = nullptr;
};
