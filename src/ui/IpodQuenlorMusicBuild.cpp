// The music window's controls and their places.
#include "FrameParts.h"
#include "IpodQuenlorMusic.h"
#include "MusicLog.h"
#include "PicBtn.h"
#include "Pictures.h"
#include "TrackModel.h"
#include "TrackView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

void TIpodQuenlorMFrm::BuildContent() {
    BuildTitleItems();

    PlayLstList = new QTreeWidget(LeftArea());
    PlayLstList->setObjectName(QStringLiteral("PlayLstList"));
    PlayLstList->setAccessibleName(QStringLiteral("Categories and playlists"));
    PlayLstList->setHeaderHidden(true);
    PlayLstList->setRootIsDecorated(false);
    PlayLstList->setIndentation(21);
    PlayLstList->setIconSize(QSize(18, 18));
    PlayLstList->setSelectionBehavior(QAbstractItemView::SelectRows);
    PlayLstList->setSelectionMode(QAbstractItemView::SingleSelection);
    PlayLstList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PlayLstList->setFrameShape(QFrame::NoFrame);
    PlayLstList->setUniformRowHeights(true);
    PlayLstList->setFont(WindowFont(11));
    PlayLstList->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: rgb(209, 215, 226); padding: 4px; }"
        "QTreeWidget::item { height: 22px; color: rgb(20, 24, 30); }"
        "QTreeWidget::item:selected { background: rgb(61, 128, 223); color: white; }"
        "QTreeWidget::item:selected:!active { background: rgb(140, 160, 190); color: white; }"));
    LeftArea()->layout()->addWidget(PlayLstList);
    // Only top-level items are passed on, as their index; a null current item, as when the tree is
    // emptied, fills nothing.
    connect(PlayLstList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current) FillForNode(PlayLstList->indexOfTopLevelItem(current));
    });

    // The model is parented to the window, so Qt deletes it with the window; that is why FModel is
    // a plain pointer while FDb is owned by unique_ptr.
    FModel = new TTrackModel(this);
    MusicList = new TTrackView(ContentArea());
    MusicList->setObjectName(QStringLiteral("MusicList"));
    MusicList->setAccessibleName(QStringLiteral("Tracks"));
    MusicList->setModel(FModel);
    // One width per column, in column order; the state column is then fixed so the tick column
    // cannot be dragged wider.
    static const int Widths[ColCount] = {22, 235, 50, 120, 120, 50, 60};
    for (int c = 0; c < ColCount; ++c)
        MusicList->setColumnWidth(c, Widths[c]);
    MusicList->horizontalHeader()->setSectionResizeMode(ColState, QHeaderView::Fixed);
    ContentArea()->layout()->addWidget(MusicList);
    connect(MusicList->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TIpodQuenlorMFrm::MusicListColumnClick);
    // Every tick change in the model, whether by click or by a menu command, updates the counts
    // straight away.
    connect(FModel, &TTrackModel::RowCheckChanged, this, &TIpodQuenlorMFrm::RefreshCounts);
    // An activated row goes to the song preview, which ignores it while no player exists.
    connect(MusicList, &TTrackView::RowActivated, this, &TIpodQuenlorMFrm::MusicListDblClick);

    BuildGoPnl();
    BuildMenu();

    // This chain needs every widget to exist already, so it runs after BuildTitleItems (which
    // makes SrEdt) and after BuildGoPnl (which makes FormatLst and iTunesCb). The order is search
    // box, tree, tracks, transfer panel controls, links, close.
    setTabOrder(SrEdt, PlayLstList);
    setTabOrder(PlayLstList, MusicList);
    setTabOrder(MusicList, CheckBtn);
    setTabOrder(CheckBtn, ExportBtn);
    setTabOrder(ExportBtn, DestEdt);
    setTabOrder(DestEdt, BrowseBtn);
    setTabOrder(BrowseBtn, DefaultBtn);
    setTabOrder(DefaultBtn, FormatLst);
    setTabOrder(FormatLst, iTunesCb);
    setTabOrder(iTunesCb, ToPcBtn);
    setTabOrder(ToPcBtn, WebLb);
    setTabOrder(WebLb, HlpLb);
    setTabOrder(HlpLb, CloseBtn);
}

void TIpodQuenlorMFrm::BuildTitleItems() {
    // "-" is shown until a device name is set.
    IpodLb = new QLabel(QStringLiteral("-"), TopPnl);
    IpodLb->setObjectName(QStringLiteral("IpodLb"));
    // The name comes from the device: never read as markup.
    IpodLb->setTextFormat(Qt::PlainText);
    IpodLb->setFont(WindowFont(11));
    IpodLb->setAccessibleName(QStringLiteral("Device name"));
    // Clicks pass through the label to the title bar underneath.
    IpodLb->setAttribute(Qt::WA_TransparentForMouseEvents);
    AddToTitleBar(IpodLb, QPoint(11, 38), false);

    // Each button gets a pressed face made from its own picture, and the one caption text serves
    // as both accessible name and tooltip.
    auto makeButton = [this](const char* name, const char* picture, QSize size, const char* accessible) {
        auto* b = new TPicButton(TopPnl);
        b->setObjectName(QLatin1String(name));
        b->SetBitmap(Picture(QLatin1String(picture), size));
        b->SetDownBitmap(PressedFace(b->Bitmap()));
        b->setAccessibleName(QLatin1String(accessible));
        b->setToolTip(QLatin1String(accessible));
        return b;
    };
    PrvSongBtn = makeButton("PrvSongBtn", "previous", QSize(28, 22), "Previous");
    PlayBtn = makeButton("PlayBtn", "play", QSize(35, 36), "Play");
    PauseBtn = makeButton("PauseBtn", "pause", QSize(35, 36), "Pause");
    NxtSongBtn = makeButton("NxtSongBtn", "next", QSize(28, 22), "Next");
    AddToTitleBar(PrvSongBtn, QPoint(547, 25), false);
    // Play and Pause sit on the same spot; ShowPlayButton shows exactly one of the two.
    AddToTitleBar(PlayBtn, QPoint(573, 18), false);
    AddToTitleBar(PauseBtn, QPoint(573, 18), false);
    AddToTitleBar(NxtSongBtn, QPoint(606, 25), false);
    // Hidden until a player exists.
    for (TPicButton* b : {PrvSongBtn, PlayBtn, PauseBtn, NxtSongBtn})
        b->hide();
    connect(PlayBtn, &TPicButton::clicked, this, &TIpodQuenlorMFrm::PlayBtnClick);
    connect(PauseBtn, &TPicButton::clicked, this, &TIpodQuenlorMFrm::PauseBtnClick);
    connect(PrvSongBtn, &TPicButton::clicked, this, &TIpodQuenlorMFrm::PrvSongBtnClick);
    connect(NxtSongBtn, &TPicButton::clicked, this, &TIpodQuenlorMFrm::NxtSongBtnClick);

    // The search picture is the field's background: the line edit, which has a transparent
    // background and no frame, sits inside it at offset (19, 4), from 686 - 667 and 34 - 30, with
    // the clear button at its right end.
    SrbgImg = new QLabel(TopPnl);
    SrbgImg->setObjectName(QStringLiteral("SrbgImg"));
    SrbgImg->setPixmap(Picture(QStringLiteral("search"), QSize(137, 21)));
    SrbgImg->resize(137, 21);
    AddToTitleBar(SrbgImg, QPoint(667, 30), true);
    SrEdt = new QLineEdit(TopPnl);
    SrEdt->setObjectName(QStringLiteral("SrEdt"));
    SrEdt->setAccessibleName(QStringLiteral("Search"));
    SrEdt->setPlaceholderText(QStringLiteral("Search"));
    SrEdt->setFrame(false);
    SrEdt->setFont(WindowFont(11));
    SrEdt->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    SrEdt->resize(94, 15);
    AddToTitleBar(SrEdt, QPoint(686, 34), true);
    // Keys typed into the search box reach this window's eventFilter first.
    SrEdt->installEventFilter(this);
    ClearImg = new TPicButton(TopPnl);
    ClearImg->setObjectName(QStringLiteral("ClearImg"));
    ClearImg->SetBitmap(Picture(QStringLiteral("clear"), QSize(14, 14)));
    ClearImg->setAccessibleName(QStringLiteral("Clear search"));
    // NoFocus keeps the clear button out of the tab chain; it stays hidden at first.
    ClearImg->setFocusPolicy(Qt::NoFocus);
    AddToTitleBar(ClearImg, QPoint(786, 34), true);
    ClearImg->hide();
    connect(ClearImg, &TPicButton::clicked, this, &TIpodQuenlorMFrm::ClearImgClick);
    // CheckBtn belongs to the base frame; only its click handler is attached here.
    connect(CheckBtn, &TPicButton::clicked, this, &TIpodQuenlorMFrm::CheckBtnClick);
}

void TIpodQuenlorMFrm::BuildGoPnl() {
    // The panel is 458 by 176; the shaded strip is inset by 1 pixel and covers its top 118 pixels,
    // so the checkbox placed at y 136 sits below the shading.
    GoPnl->resize(458, 176);
    auto* strip = new QFrame(GoPnl);
    strip->setObjectName(QStringLiteral("GoStrip"));
    strip->setGeometry(1, 1, 456, 118);
    strip->setAutoFillBackground(true);
    QPalette p = strip->palette();
    p.setColor(QPalette::Window, QColor(223, 229, 235));
    strip->setPalette(p);
    // lower() puts the strip under the panel's existing children, so it serves only as their
    // background.
    strip->lower();
    DestLb->setText(QStringLiteral("Save the transferred files to:"));
    DestEdt->setAccessibleName(QStringLiteral("Save the transferred files to:"));
    Out2lb = new QLabel(QStringLiteral("Name the files:"), GoPnl);
    Out2lb->setObjectName(QStringLiteral("Out2lb"));
    Out2lb->setFont(WindowFont(11));
    Out2lb->setGeometry(20, 89, 100, 16);
    Out2lb->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FormatLst = new QComboBox(GoPnl);
    FormatLst->setObjectName(QStringLiteral("FormatLst"));
    FormatLst->setAccessibleName(QStringLiteral("Name the files:"));
    // Items 0 to 6 come from SaveTypeText in order, so an item's index is the value passed to
    // SaveTypeText; item 1 is the default.
    for (int i = 0; i <= 6; ++i)
        FormatLst->addItem(SaveTypeText(i));
    FormatLst->setCurrentIndex(1);
    FormatLst->setGeometry(126, 86, 306, 22);
    Out2lb->setBuddy(FormatLst);
    iTunesCb = new QCheckBox(QStringLiteral("Also transfer to music library"), GoPnl);
    iTunesCb->setObjectName(QStringLiteral("iTunesCb"));
    iTunesCb->setFont(WindowFont(11, true));
    iTunesCb->setToolTip(
        QStringLiteral("Transfer the music, movies, playlists etc. to the music library directly"));
    iTunesCb->setGeometry(16, 136, 300, 20);
}

// The menu is "Uncheck all" for the whole library, then a submenu whose commands act only on the
// tracks of the selected node.
void TIpodQuenlorMFrm::BuildMenu() {
    SongPop = new QMenu(this);
    SongPop->setObjectName(QStringLiteral("SongPop"));
    SongPop->setAccessibleName(QStringLiteral("Check"));
    UnAllMnu = SongPop->addAction(QStringLiteral("Uncheck all"));
    UnAllMnu->setObjectName(QStringLiteral("UnAllMnu"));
    SongPop->addSeparator();
    // A placeholder title: SetPlMnuCaption replaces it each time the menu is about to show.
    PlMnu = SongPop->addMenu(QStringLiteral("In  \"\""));
    PlMnu->setObjectName(QStringLiteral("PlMnu"));
    CheckAllMnu = PlMnu->addAction(QStringLiteral("Check all"));
    CheckAllMnu->setObjectName(QStringLiteral("CheckAllMnu"));
    CheckAllMnu->setToolTip(QStringLiteral("Within selected playlist"));
    CheckAllMnu->setStatusTip(QStringLiteral("Within selected playlist"));
    UncheckAllMnu = PlMnu->addAction(QStringLiteral("Uncheck all"));
    UncheckAllMnu->setObjectName(QStringLiteral("UncheckAllMnu"));
    CheckSelectMnu = PlMnu->addAction(QStringLiteral("Check selected"));
    CheckSelectMnu->setObjectName(QStringLiteral("CheckSelectMnu"));
    UncheckSelectMnu = PlMnu->addAction(QStringLiteral("Uncheck selected"));
    UncheckSelectMnu->setObjectName(QStringLiteral("UncheckSelectMnu"));
    InvertMnu = PlMnu->addAction(QStringLiteral("Invert"));
    InvertMnu->setObjectName(QStringLiteral("InvertMnu"));
    // Qt menus hide action tooltips unless told otherwise, so this makes the "Within selected
    // playlist" tips visible.
    PlMnu->setToolTipsVisible(true);
    connect(SongPop, &QMenu::aboutToShow, this, &TIpodQuenlorMFrm::SetPlMnuCaption);
    connect(UnAllMnu, &QAction::triggered, this, &TIpodQuenlorMFrm::UnAllMnuClick);
    connect(CheckAllMnu, &QAction::triggered, this, &TIpodQuenlorMFrm::CheckAllMnuClick);
    connect(UncheckAllMnu, &QAction::triggered, this, &TIpodQuenlorMFrm::UncheckAllMnuClick);
    connect(CheckSelectMnu, &QAction::triggered, this, &TIpodQuenlorMFrm::CheckSelectMnuClick);
    connect(UncheckSelectMnu, &QAction::triggered, this, &TIpodQuenlorMFrm::UncheckSelectMnuClick);
    connect(InvertMnu, &QAction::triggered, this, &TIpodQuenlorMFrm::InvertMnuClick);
    MusicList->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates because the view is a scroll area, so it is
    // mapped from the viewport. With no tree nodes, no menu appears.
    connect(MusicList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (PlayLstList->topLevelItemCount() > 0) SongPop->popup(MusicList->viewport()->mapToGlobal(at));
    });
}
