/*
 * The start window: frameless, fixed at 386 by 226, made of a title bar, two large tool buttons
 * and a status bar with a link, and masked to rounded corners. A button click hides this window,
 * builds a transfer window through a maker function, runs it modally, then deletes it and shows
 * this window again. FOpen points at the transfer window only while it runs. OnWindowShown is
 * deferred through the event loop so that it runs after exec has started. FOptions.Services
 * supplies URL opening and error messages.
 */
#include "IpodQuenlorMain.h"

#include "FrameParts.h"
#include "IpodQuenlorMusic.h"
#include "IpodQuenlorPhoto.h"
#include "PicBtn.h"
#include "Pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

TIpodQuenlorFrm::TIpodQuenlorFrm(TFrameOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), FOptions(std::move(options)) {
    setObjectName(QStringLiteral("IpodQuenlorFrm"));
    setWindowTitle(QStringLiteral("Quenlor"));
    setFont(WindowFont(11));
    setFixedSize(386, 226);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    TitlePnl = new TTitleBar(this);
    TitlePnl->setObjectName(QStringLiteral("TitlePnl"));
    TitlePnl->setGeometry(0, 0, 386, 48);
    const QFont titleFont = WindowFont(13, true);
    // The title is drawn twice, one pixel apart, in white and in black, for an engraved look. Both
    // labels let mouse presses through, so dragging on the text moves the window.
    Shdlb = new QLabel(QStringLiteral("Quenlor"), TitlePnl);
    Shdlb->setObjectName(QStringLiteral("Shdlb"));
    Shdlb->setFont(titleFont);
    Shdlb->setStyleSheet(QStringLiteral("color: rgb(253, 253, 253);"));
    Shdlb->move(11, 14);
    TitleLb = new QLabel(QStringLiteral("Quenlor"), TitlePnl);
    TitleLb->setObjectName(QStringLiteral("TitleLb"));
    TitleLb->setFont(titleFont);
    TitleLb->setStyleSheet(QStringLiteral("color: black;"));
    TitleLb->move(11, 13);
    for (QLabel* l : {Shdlb, TitleLb}) {
        l->adjustSize();
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    CloseBtn = new TPicButton(TitlePnl);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->SetBitmap(Picture(QStringLiteral("close"), QSize(14, 15)));
    CloseBtn->setAccessibleName(QStringLiteral("Close"));
    CloseBtn->setToolTip(QStringLiteral("Close"));
    CloseBtn->move(364, 13);
    connect(CloseBtn, &TPicButton::clicked, this, &QWidget::close);

    MainPnl = new QWidget(this);
    MainPnl->setObjectName(QStringLiteral("MainPnl"));
    // The middle panel is inset by one pixel on each side, leaving room for the border lines that
    // paintEvent draws at x 0 and x 385.
    MainPnl->setGeometry(1, 48, 384, 226 - 48 - 25);
    auto makeButton = [this](const char* name, const QString& caption, const QString& hint,
                             const char* picture, int x) {
        auto* b = new QToolButton(MainPnl);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setAccessibleName(caption);
        b->setAccessibleDescription(hint);
        b->setIcon(QIcon(Picture(QLatin1String(picture), QSize(42, 42))));
        b->setIconSize(QSize(42, 42));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setFont(WindowFont(11));
        b->setGeometry(x - 1, 24, 120, 97);
        return b;
    };
    MusicBtn = makeButton("MusicBtn", QStringLiteral("Transfer Music"),
                          QStringLiteral("Transfer Music, Movies and Books"), "music", 48);
    PhotoBtn = makeButton("PhotoBtn", QStringLiteral("Transfer Photos"),
                          QStringLiteral("Transfer photos and pictures"), "photos", 216);
    connect(MusicBtn, &QToolButton::clicked, this, &TIpodQuenlorFrm::MusicBtnClick);
    connect(PhotoBtn, &QToolButton::clicked, this, &TIpodQuenlorFrm::PhotoBtnClick);

    Downpnl = new TStatusBar(this);
    Downpnl->setObjectName(QStringLiteral("Downpnl"));
    // Downpnl is declared as a plain QWidget, hence the cast. The window has a fixed size, so the
    // grip is neither drawn nor active.
    static_cast<TStatusBar*>(Downpnl)->Resizable = false;
    Downpnl->setGeometry(0, 226 - 25, 386, 25);
    Homelb = new TLinkLabel(WebSiteAddress(), Downpnl);
    Homelb->setObjectName(QStringLiteral("Homelb"));
    Homelb->SetColors(Qt::black, QColor(0, 0, 160));
    Homelb->move(11, 4);
    Homelb->adjustSize();
    // If no OpenUrl service was given, clicking the link does nothing.
    connect(Homelb, &TLinkLabel::clicked, this, [this] {
        if (FOptions.Services.OpenUrl) FOptions.Services.OpenUrl(QUrl(WebSiteAddress()));
    });

    setTabOrder(MusicBtn, PhotoBtn);
    setTabOrder(PhotoBtn, Homelb);
    setTabOrder(Homelb, CloseBtn);
    MusicBtn->setFocus();

    // The window is centred on the primary screen's available area; without a primary screen it
    // stays where Qt placed it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TIpodQuenlorFrm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask is rebuilt from the current size, so the fixed size set in the constructor is
    // masked before the window first appears.
    setMask(RoundedOutline(size()));
}

void TIpodQuenlorFrm::paintEvent(QPaintEvent*) {
    // The border left and right of the middle.
    QPainter painter(this);
    painter.setPen(QColor(71, 71, 71));
    // The lines stop where the title bar (y 48) and the status bar (height - 25) begin.
    painter.drawLine(0, 48, 0, height() - 25);
    painter.drawLine(width() - 1, 48, width() - 1, height() - 25);
}

void TIpodQuenlorFrm::MusicBtnClick() {
    OpenTransferWindow([](const TFrameOptions& options, QWidget* parent) -> TTransferFrame* {
        return new TIpodQuenlorMFrm(options, parent);
    });
}

void TIpodQuenlorFrm::PhotoBtnClick() {
    OpenTransferWindow([](const TFrameOptions& options, QWidget* parent) -> TTransferFrame* {
        return new TIpodQuenlorPFrm(options, parent);
    });
}

// The order matters. FOpen is set before exec, so the zero-delay timer, which fires inside exec's
// event loop, can see the window. FOpen is cleared before the window is deleted, so OpenWindow
// never returns a freed pointer. If make or exec throws, the error goes through the Message
// service when there is one, and the start window is shown again in every case.
void TIpodQuenlorFrm::OpenTransferWindow(const TWindowMaker& make) {
    hide();
    std::unique_ptr<TTransferFrame> window;
    try {
        window.reset(make(FOptions, this));
        FOpen = window.get();
        if (OnWindowShown)
            QTimer::singleShot(0, this, [this] {
                if (FOpen && OnWindowShown) OnWindowShown(FOpen);
            });
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        // This blocks in a nested event loop until the transfer window closes.
        window->exec();
    } catch (const std::exception& e) {
        if (FOptions.Services.Message)
            FOptions.Services.Message(this, TMsgKind::Error, QString::fromLocal8Bit(e.what()),
                                      QMessageBox::Ok);
    }
    FOpen = nullptr;
    window.reset();
    show();
}
