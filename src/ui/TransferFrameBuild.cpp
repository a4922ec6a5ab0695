// The transfer window frame's controls and their places.
#include "FrameParts.h"
#include "PicBtn.h"
#include "Pictures.h"
#include "ProgressShape.h"
#include "TransferFrame.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds a label owned by parent and sets its colour through the palette's WindowText role. Plain
// text format keeps markup-like characters in the text from being read as rich text. Nothing here
// moves or sizes the label: the caller sets its geometry or puts it in a layout.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QColor& color,
                  const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

// A filled rectangle with no content, used for the panels' bands and rules. Auto-fill is what
// makes the palette's Window colour paint; a bare QFrame child would stay see-through.
QFrame* MakeShape(QWidget* parent, const char* name, const QRect& geometry, const QColor& color) {
    auto* shape = new QFrame(parent);
    shape->setObjectName(QLatin1String(name));
    shape->setGeometry(geometry);
    shape->setAutoFillBackground(true);
    QPalette p = shape->palette();
    p.setColor(QPalette::Window, color);
    shape->setPalette(p);
    return shape;
}

// The Transfer button's face: the bolt from the picture and the word in the window's font,
// made to fit.
QPixmap TransferFace() {
    // The picture supplies the whole 76 by 26 face, and the word is painted over its right part.
    QPixmap face = Picture(QStringLiteral("export"), QSize(76, 26));
    QPainter p(&face);
    QFont font = WindowFont(12, true);
    const QString word = QStringLiteral("Transfer");
    // The font shrinks one pixel at a time until the word fits in 50 pixels, but never below 8, so
    // at that floor a longer word can stay wider than 50. If the font was sized in points,
    // pixelSize() is -1 and the loop does nothing.
    while (QFontMetrics(font).horizontalAdvance(word) > 50 && font.pixelSize() > 8)
        font.setPixelSize(font.pixelSize() - 1);
    p.setFont(font);
    // The room starts at x 21, leaving the left 21 pixels to the picture's bolt, and ends 2 pixels
    // short of the face's right edge (21 + 53 = 74 of 76).
    const QRect room(21, 0, 53, 26);
    p.setPen(QColor(20, 50, 100));
    // A dark copy one pixel lower is drawn first, so the white word drawn after it sits on a
    // shadow.
    p.drawText(room.translated(0, 1), Qt::AlignCenter, word);
    p.setPen(Qt::white);
    p.drawText(room, Qt::AlignCenter, word);
    return face;
}

// A panel with a one-pixel border of its own colour (its children keep their colours).
void Panel(QFrame* frame, const QColor& background, const QColor& border) {
    // The style sheet selects the frame by its object name, so the background and border apply to
    // this frame only and not to its child labels. The object name must therefore be set before
    // the call, as each caller here does; for ErrPnl the rule reads "#ErrPnl { ... }". The
    // built-in frame shape is turned off so it does not draw inside the border.
    frame->setFrameShape(QFrame::NoFrame);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; }")
                             .arg(frame->objectName(), background.name(), border.name()));
}

// Uses the same palette approach as MakeShape, for widgets created elsewhere; without auto-fill
// the Window colour would not be painted.
void Fill(QWidget* w, const QColor& color) {
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
}

} // namespace

// The frame is frameless, so its own title bar, status bar and 1-pixel body margins stand in for
// window decorations. The title bar is built first because the outer layout below adds TopPnl. The
// three panels are built last as floating children of the frame, outside every layout, and they
// start hidden.
void TTransferFrame::BuildFrame() {
    setObjectName(QStringLiteral("TransferFrame"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFont(WindowFont(11));
    Fill(this, QColor(71, 71, 71));
    // The frame opens at the geometry's client size but cannot be shrunk below 800 by 520.
    resize(FGeometry.ClientSize);
    setMinimumSize(800, 520);

    BuildTitleBar();

    // The splitter holds the left area and the content area. Its children cannot collapse and
    // FLeftArea has a 150-pixel minimum, so the left side cannot be dragged away.
    spl = new QSplitter(Qt::Horizontal, this);
    spl->setObjectName(QStringLiteral("spl"));
    spl->setHandleWidth(1);
    spl->setOpaqueResize(true);
    spl->setChildrenCollapsible(false);
    spl->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgb(63, 63, 63); }"));
    FLeftArea = new QWidget(spl);
    FLeftArea->setObjectName(QStringLiteral("LeftPnl"));
    FLeftArea->setMinimumWidth(150);
    Fill(FLeftArea, QColor(217, 222, 219));
    auto* leftLayout = new QVBoxLayout(FLeftArea);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    FContentArea = new QWidget(spl);
    FContentArea->setObjectName(QStringLiteral("ContentPnl"));
    Fill(FContentArea, Qt::white);
    auto* contentLayout = new QVBoxLayout(FContentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    spl->addWidget(FLeftArea);
    spl->addWidget(FContentArea);
    // Only the content area takes extra width when the window grows; the left area keeps its size.
    spl->setStretchFactor(0, 0);
    spl->setStretchFactor(1, 1);
    // These are the initial widths: 177 for the left area and the rest of the client width for
    // content, e.g. 800 - 179 = 621. The splitter fits them to its actual width.
    spl->setSizes({177, FGeometry.ClientSize.width() - 179});

    LowPnl = new TStatusBar(this);
    LowPnl->setObjectName(QStringLiteral("LowPnl"));
    LowPnl->setFixedHeight(29);
    LowPnl->Resizable = FGeometry.Resizable;
    // Empty until a status text is set; it is centred across the bar between 20-pixel side
    // margins.
    StatusLb = MakeLabel(LowPnl, "StatusLb", QString(), QColor(40, 40, 40), WindowFont(11));
    StatusLb->setAlignment(Qt::AlignCenter);
    StatusLb->setAccessibleName(QStringLiteral("Status"));
    auto* lowLayout = new QHBoxLayout(LowPnl);
    lowLayout->setContentsMargins(20, 0, 20, 0);
    lowLayout->addWidget(StatusLb);

    // The 1-pixel margins left and right of the body are the window's border.
    auto* body = new QHBoxLayout;
    body->setContentsMargins(1, 0, 1, 0);
    body->addWidget(spl);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TopPnl);
    // The body gets stretch 1, so the title and status bars keep their fixed heights of 57 and 29
    // and all extra height goes to the splitter.
    layout->addLayout(body, 1);
    layout->addWidget(LowPnl);

    BuildErrPnl();
    BuildGoPnl();
    BuildCopyPnl();
    // Watches focus moves anywhere in the application, not only inside this frame; FocusChanged
    // receives both the old and the new widget.
    connect(qApp, &QApplication::focusChanged, this, &TTransferFrame::FocusChanged);
}

void TTransferFrame::BuildTitleBar() {
    TopPnl = new TTitleBar(this);
    TopPnl->setObjectName(QStringLiteral("TopPnl"));
    TopPnl->setFixedHeight(57);
    const QFont titleFont = WindowFont(13, true);
    // The caption is drawn twice, light at y 6 and dark at y 5. The two copies one pixel apart
    // read as lettering with an edge.
    Caplb = MakeLabel(TopPnl, "Caplb", QStringLiteral("Quenlor"), QColor(242, 242, 242), titleFont);
    Caplb->move(11, 6);
    CapShLb = MakeLabel(TopPnl, "CapShLb", QStringLiteral("Quenlor"), QColor(53, 53, 66), titleFont);
    CapShLb->move(11, 5);
    // Presses on the title go to the title bar, which moves the window.
    Caplb->setAttribute(Qt::WA_TransparentForMouseEvents);
    CapShLb->setAttribute(Qt::WA_TransparentForMouseEvents);
    Caplb->setAccessibleName(QStringLiteral("Title"));
    CapShLb->setAccessibleName(QStringLiteral("Title"));

    WebLb = new TLinkLabel(QStringLiteral("About"), TopPnl);
    WebLb->setObjectName(QStringLiteral("WebLb"));
    WebLb->SetColors(QColor(59, 59, 59), Qt::white);
    HlpLb = new TLinkLabel(QStringLiteral("Help"), TopPnl);
    HlpLb->setObjectName(QStringLiteral("HlpLb"));
    HlpLb->SetColors(QColor(59, 59, 59), Qt::white);
    CloseBtn = new TPicButton(TopPnl);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->SetBitmap(Picture(QStringLiteral("close"), QSize(14, 15)));
    CloseBtn->setAccessibleName(QStringLiteral("Close"));
    CloseBtn->setToolTip(QStringLiteral("Close"));
    CheckBtn = new TPicButton(TopPnl);
    CheckBtn->setObjectName(QStringLiteral("CheckBtn"));
    CheckBtn->SetBitmap(Picture(QStringLiteral("check"), QSize(28, 26)));
    CheckBtn->setAccessibleName(QStringLiteral("Check"));
    ExportBtn = new TPicButton(TopPnl);
    ExportBtn->setObjectName(QStringLiteral("ExportBtn"));
    ExportBtn->SetBitmap(TransferFace());
    // Each title button's pressed face is derived from its normal face, so SetBitmap must come
    // first; for ExportBtn that is the composed Transfer face.
    for (TPicButton* b : {CloseBtn, CheckBtn, ExportBtn})
        b->SetDownBitmap(PressedFace(b->Bitmap()));
    ExportBtn->setAccessibleName(QStringLiteral("Transfer"));

    // Left-anchored items keep their design x. The others are placed relative to the title bar's
    // right edge, as PlaceTitleItems computes.
    AddToTitleBar(CheckBtn, QPoint(FGeometry.CheckBtnLeft, 25), false);
    AddToTitleBar(ExportBtn, QPoint(FGeometry.ExportBtnLeft, 25), false);
    AddToTitleBar(WebLb, QPoint(FGeometry.WebLbLeft, 7), true);
    AddToTitleBar(HlpLb, QPoint(FGeometry.HlpLbLeft, 7), true);
    AddToTitleBar(CloseBtn, QPoint(FGeometry.CloseBtnLeft, 7), true);

    connect(CloseBtn, &TPicButton::clicked, this, &QWidget::close);
    connect(ExportBtn, &TPicButton::clicked, this, &TTransferFrame::ExportBtnClick);
    // ShowHelp is an optional service: when it is empty, the links do nothing.
    connect(WebLb, &TLinkLabel::clicked, this, [this] {
        if (FOptions.Services.ShowHelp) FOptions.Services.ShowHelp(this, QStringLiteral("about"));
    });
    connect(HlpLb, &TLinkLabel::clicked, this, [this] {
        if (FOptions.Services.ShowHelp) FOptions.Services.ShowHelp(this, QStringLiteral("index"));
    });
}

// The error panel is a fixed 522 by 336 box whose children sit at absolute positions; PlacePanels
// centres it in the frame.
void TTransferFrame::BuildErrPnl() {
    ErrPnl = new QFrame(this);
    ErrPnl->setObjectName(QStringLiteral("ErrPnl"));
    ErrPnl->resize(522, 336);
    Panel(ErrPnl, QColor(250, 250, 250), QColor(150, 160, 172));
    // The title band sits inside the 1-pixel border: it spans x 1 to 521 of a 522-wide panel.
    MakeShape(ErrPnl, "Tishp", QRect(1, 1, 520, 25), QColor(223, 229, 235));
    auto* erlb =
        MakeLabel(ErrPnl, "Erlb", QStringLiteral("Message"), QColor(43, 62, 85), WindowFont(11, true));
    erlb->move(10, 6);
    ErrLb = MakeLabel(ErrPnl, "ErrLb", QStringLiteral("No device found"), QColor(43, 62, 85),
                      WindowFont(19, true));
    ErrLb->setGeometry(15, 41, 490, 26);
    ErrLb->setAccessibleName(QStringLiteral("Device state"));
    MakeShape(ErrPnl, "Tshp", QRect(15, 72, 492, 4), QColor(66, 103, 164));
    Gdlb = MakeLabel(ErrPnl, "Gdlb",
                     QStringLiteral("1:  Connect your iPod/iPhone/iPad to the computer by the USB cable.\n\n"
                                    "2:  Wait until Quenlor to detect and read it's content automatically."),
                     QColor(30, 30, 30), WindowFont(11, true));
    Gdlb->setGeometry(36, 107, 470, 60);
    Gdlb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DesLb = MakeLabel(
        ErrPnl, "DesLb",
        QStringLiteral("If the iPod cannot be detected or connected corretly, please click the link "
                       "below for help:"),
        QColor(30, 30, 30), WindowFont(11));
    DesLb->setGeometry(36, 190, 460, 32);
    DesLb->setWordWrap(true);
    // The link's text and help topic come later from SetDiskLink; until then it shows nothing.
    DiskLink = new TLinkLabel(QString(), ErrPnl);
    DiskLink->setObjectName(QStringLiteral("DiskLink"));
    DiskLink->SetColors(QColor(0, 0, 238), QColor(0, 0, 160));
    DiskLink->SetUnderlined(true);
    DiskLink->setGeometry(36, 228, 460, 18);
    IphoneErrLb = new TLinkLabel(
        QStringLiteral("Can not find the mobile device library (libimobiledevice), to fix this "
                       "issue, please click here to see which packages to install"),
        ErrPnl);
    IphoneErrLb->setObjectName(QStringLiteral("IphoneErrLb"));
    IphoneErrLb->SetColors(QColor(234, 0, 0), QColor(160, 0, 0));
    IphoneErrLb->SetUnderlined(true);
    IphoneErrLb->setWordWrap(true);
    IphoneErrLb->setGeometry(36, 262, 460, 34);
    // Hidden until the missing-library case needs it.
    IphoneErrLb->hide();
    MakeShape(ErrPnl, "Bshp", QRect(15, 314, 492, 4), QColor(66, 103, 164));
    // The topic is read at click time, so a later SetDiskLink changes where the link leads.
    connect(DiskLink, &TLinkLabel::clicked, this, [this] {
        if (FOptions.Services.ShowHelp) FOptions.Services.ShowHelp(this, FDiskTopic);
    });
    connect(IphoneErrLb, &TLinkLabel::clicked, this, [this] {
        if (FOptions.Services.ShowHelp)
            FOptions.Services.ShowHelp(this, QStringLiteral("fix#mobile-library"));
    });
    ErrPnl->hide();
}

// Builds the destination panel: a path edit with its label, the Browse and Default buttons, and
// the start button. Subclasses may move and resize these controls afterwards. PlacePanels does not
// centre this panel.
void TTransferFrame::BuildGoPnl() {
    GoPnl = new QFrame(this);
    GoPnl->setObjectName(QStringLiteral("GoPnl"));
    GoPnl->resize(458, 176);
    Panel(GoPnl, QColor(250, 250, 250), QColor(120, 130, 142));
    DestLb = MakeLabel(GoPnl, "DestLb", QString(), QColor(30, 30, 30), WindowFont(11));
    DestLb->setGeometry(16, 27, 344, 16);
    DestEdt = new QLineEdit(GoPnl);
    DestEdt->setObjectName(QStringLiteral("DestEdt"));
    DestEdt->setGeometry(16, 45, 344, 21);
    // With the edit as buddy, a mnemonic in the label text moves focus to the edit.
    DestLb->setBuddy(DestEdt);
    BrowseBtn = new QToolButton(GoPnl);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    BrowseBtn->setAutoRaise(true);
    BrowseBtn->setIcon(QIcon(Picture(QStringLiteral("browse"), QSize(18, 16))));
    BrowseBtn->setIconSize(QSize(18, 16));
    BrowseBtn->setGeometry(366, 42, 26, 26);
    BrowseBtn->setAccessibleName(QStringLiteral("Browse"));
    BrowseBtn->setToolTip(QStringLiteral("Browse"));
    DefaultBtn = new QToolButton(GoPnl);
    DefaultBtn->setObjectName(QStringLiteral("DefaultBtn"));
    DefaultBtn->setAutoRaise(true);
    DefaultBtn->setText(QStringLiteral("Default"));
    DefaultBtn->setGeometry(395, 42, 52, 26);
    ToPcBtn = new QPushButton(QStringLiteral("Start Transfer"), GoPnl);
    ToPcBtn->setObjectName(QStringLiteral("ToPcBtn"));
    ToPcBtn->setIcon(QIcon(Picture(QStringLiteral("start"), QSize(16, 16))));
    ToPcBtn->setGeometry(336, 129, 104, 31);
    // Not auto-default, so pressing Enter in the destination edit does not start a transfer.
    ToPcBtn->setAutoDefault(false);
    connect(BrowseBtn, &QToolButton::clicked, this, &TTransferFrame::BrowseBtnClick);
    connect(DefaultBtn, &QToolButton::clicked, this, &TTransferFrame::DefaultBtnClick);
    // StartTransferClick is called through the frame's virtual override, so each window runs its
    // own transfer start.
    connect(ToPcBtn, &QPushButton::clicked, this, [this] { StartTransferClick(); });
    GoPnl->hide();
}

// Builds the progress panel shown during a transfer: title and progress text, the detail-log link,
// a working indicator, the bar and Cancel. The link and the indicator start hidden, and the texts
// start empty.
void TTransferFrame::BuildCopyPnl() {
    CopyPnl = new QFrame(this);
    CopyPnl->setObjectName(QStringLiteral("CopyPnl"));
    CopyPnl->setFrameShape(QFrame::Panel);
    CopyPnl->setFrameShadow(QFrame::Sunken);
    CopyPnl->resize(689, 81);
    Fill(CopyPnl, QColor(143, 143, 143));
    Tilb = MakeLabel(CopyPnl, "Tilb", QString(), Qt::white, WindowFont(11, true));
    Tilb->setGeometry(14, 8, 520, 16);
    PgLb = MakeLabel(CopyPnl, "PgLb", QString(), Qt::white, WindowFont(11));
    PgLb->setGeometry(14, 32, 570, 16);
    PgLb->setAccessibleName(QStringLiteral("Progress"));
    DetailLb = new TLinkLabel(QStringLiteral("View Detail Log"), CopyPnl);
    DetailLb->setObjectName(QStringLiteral("DetailLb"));
    DetailLb->SetColors(Qt::white, QColor(255, 255, 200));
    DetailLb->SetUnderlined(true);
    DetailLb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DetailLb->setGeometry(540, 8, 131, 16);
    DetailLb->hide();
    WorkShp = new TProgressShape(CopyPnl);
    WorkShp->setObjectName(QStringLiteral("WorkShp"));
    WorkShp->setGeometry(646, 8, 25, 25);
    WorkShp->SetBlockCount(3);
    WorkShp->SetPadding(4);
    WorkShp->SetInterval(500);
    WorkShp->Appearance().SetBlockColor(QColor(252, 252, 252));
    WorkShp->Appearance().SetBlockColorActive(QColor());
    WorkShp->setAccessibleName(QStringLiteral("Working"));
    WorkShp->setEnabled(false);
    WorkShp->hide();
    CopyPrgs = new QProgressBar(CopyPnl);
    CopyPrgs->setObjectName(QStringLiteral("CopyPrgs"));
    CopyPrgs->setGeometry(14, 57, 575, 12);
    // The bar draws no percentage text, and its look comes wholly from the style sheet.
    CopyPrgs->setTextVisible(false);
    CopyPrgs->setAccessibleName(QStringLiteral("Transfer progress"));
    CopyPrgs->setStyleSheet(QStringLiteral("QProgressBar { background: rgb(235, 235, 235); border: 1px solid "
                                           "rgb(110, 110, 110); border-radius: 2px; }"
                                           "QProgressBar::chunk { background: rgb(63, 119, 188); }"));
    CancelBtn = new TPicButton(CopyPnl);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->SetBitmap(Picture(QStringLiteral("cancel"), QSize(76, 22)));
    CancelBtn->SetDownBitmap(PressedFace(CancelBtn->Bitmap()));
    // The caption sits to the left of the picture, with a 32-pixel gap.
    CancelBtn->SetCaptionPosition(TCaptionPos::cpLeft);
    CancelBtn->SetSpace(32);
    CancelBtn->SetHotFontColor(QColor(0, 0, 128));
    CancelBtn->SetCaption(QStringLiteral("Cancel"));
    CancelBtn->move(595, 48);
    connect(CancelBtn, &TPicButton::clicked, this, &TTransferFrame::CancelBtnClick);
    connect(DetailLb, &TLinkLabel::clicked, this, &TTransferFrame::DetailLbClick);
    CopyPnl->hide();
}

// setParent hides a widget, so show() is needed even though callers already created it on TopPnl.
// Each call re-places every recorded item, so a newly added item is in its place at once.
void TTransferFrame::AddToTitleBar(QWidget* w, QPoint position, bool anchorRight) {
    w->setParent(TopPnl);
    FTitleItems.append({w, position, anchorRight});
    PlaceTitleItems();
    w->show();
}

void TTransferFrame::PlaceTitleItems() {
    const int designWidth = FGeometry.ClientSize.width();
    for (const TTitleItem& item : std::as_const(FTitleItems)) {
        // A right-anchored item keeps its design distance from the right edge. With a design width
        // of 800, an item at x 779 goes to 1000 - 21 = 979 when the frame is 1000 wide. Positions
        // depend on width(), so this must run again whenever the frame's width changes.
        const int x = item.AnchorRight ? width() - (designWidth - item.Position.x()) : item.Position.x();
        item.Widget->move(x, item.Position.y());
    }
}

void TTransferFrame::PlacePanels() {
    // Centres the error and progress panels in the whole frame, with integer division rounding
    // down, e.g. (800 - 522) / 2 = 139. GoPnl is not placed here.
    for (QWidget* panel : {static_cast<QWidget*>(ErrPnl), static_cast<QWidget*>(CopyPnl)})
        panel->move((width() - panel->width()) / 2, (height() - panel->height()) / 2);
}

// Sets the link's visible text and accessible name together, and stores the topic that the link's
// click hands to ShowHelp.
void TTransferFrame::SetDiskLink(const QString& text, const QString& topic) {
    DiskLink->setText(text);
    DiskLink->setAccessibleName(text);
    FDiskTopic = topic;
}
