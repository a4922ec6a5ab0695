// The photo window's content: layout, tree and page display.
#include "PhotoBrowser.h"

#include "PhotoTileBox.h"
#include "Pictures.h"
#include "iPodPhoto.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Tree nodes carry an album index and a node kind. The library node holds 0, album nodes hold 1 to
// Albums.Count() - 1, and the camera node holds -1.
constexpr int NodeAlbumRole = Qt::UserRole;
constexpr int NodeKindRole = Qt::UserRole + 1;
// The page strip is laid out for a content area this wide; its items keep their
// distance from the right edge.
constexpr int StripDesignWidth = 630;

QIcon TreeIcon(const QString& name) {
    return QIcon(Picture(name, QSize(18, 18)));
}

// The page strip's background: a light band with a rule at its foot.
class TPageStrip : public QWidget {
public:
    using QWidget::QWidget;
    // Called on every resize, so the strip's controls follow its right edge.
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(248, 249, 251));
        g.setColorAt(1, QColor(226, 230, 236));
        p.fillRect(rect(), g);
        p.setPen(QColor(196, 201, 209));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
    void resizeEvent(QResizeEvent*) override {
        if (OnResize) OnResize();
    }
};

// Restores the cursor and the controls however a page display ends.
struct TBusyGuard {
    TPhotoBrowser* Browser;
    // Sets the busy state on construction and undoes it on destruction. The controls come back and
    // the override cursor is popped even if the page display ends early.
    explicit TBusyGuard(TPhotoBrowser* browser) : Browser(browser) {
        // The read counter restarts at 0 for each page.
        Browser->Readlb->setText(QStringLiteral("0"));
        Browser->Readlb->setVisible(true);
        Browser->SetMainControlsEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyGuard() {
        Browser->SetMainControlsEnabled(true);
        Browser->Readlb->setVisible(false);
        QApplication::restoreOverrideCursor();
    }
};

} // namespace

// Builds the tree, the page strip, the tile box and the check menu inside the browser's own
// splitter; MoveInto later moves the tree and the page panel into the window.
TPhotoBrowser::TPhotoBrowser(QWidget* parent) : QWidget(parent) {
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("spl"));
    Splitter->setHandleWidth(1);
    Splitter->setChildrenCollapsible(false);
    Splitter->setOpaqueResize(true);
    Splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background: rgb(63, 63, 63); }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter);

    AlbumLstList = new QTreeWidget;
    AlbumLstList->setObjectName(QStringLiteral("AlbumLstList"));
    AlbumLstList->setAccessibleName(tr("Albums"));
    AlbumLstList->setHeaderHidden(true);
    AlbumLstList->setRootIsDecorated(false);
    AlbumLstList->setItemsExpandable(false);
    AlbumLstList->setIndentation(21);
    AlbumLstList->setIconSize(QSize(18, 18));
    AlbumLstList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AlbumLstList->setSelectionBehavior(QAbstractItemView::SelectRows);
    AlbumLstList->setSelectionMode(QAbstractItemView::SingleSelection);
    AlbumLstList->setAllColumnsShowFocus(true);
    AlbumLstList->setMinimumWidth(150);
    AlbumLstList->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: rgb(209, 215, 226); border: 4px solid rgb(209, 215, 226); }"));
    QPalette treePal = AlbumLstList->palette();
    // The selection stays visible when the tree loses the focus.
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        treePal.setColor(QPalette::Inactive, role, treePal.color(QPalette::Active, role));
    AlbumLstList->setPalette(treePal);
    connect(AlbumLstList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { TreeSelectionChanged(item); });
    // Nodes cannot be collapsed.
    connect(AlbumLstList, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { item->setExpanded(true); });
    Splitter->addWidget(AlbumLstList);

    PhotoPnl = new QWidget;
    PhotoPnl->setObjectName(QStringLiteral("PhotoPnl"));
    PhotoPnl->setAutoFillBackground(true);
    QPalette white = PhotoPnl->palette();
    white.setColor(QPalette::Window, Qt::white);
    PhotoPnl->setPalette(white);
    auto* right = new QVBoxLayout(PhotoPnl);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    BuildPageStrip();
    right->addWidget(PagePnl);
    PhotoList = new TPhotoTileBox;
    PhotoList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PhotoList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupCheckMenu(PhotoList->mapToGlobal(at)); });
    right->addWidget(PhotoList, 1);
    Splitter->addWidget(PhotoPnl);
    Splitter->setStretchFactor(1, 1);
    // Starts with 167 pixels for the tree and the strip's design width for the pages.
    Splitter->setSizes({167, StripDesignWidth});

    SongPop = new QMenu(this);
    SongPop->setObjectName(QStringLiteral("SongPop"));
    AllMnu = SongPop->addAction(tr("Check"));
    AllMnu->setObjectName(QStringLiteral("AllMnu"));
    UnAllMnu = SongPop->addAction(tr("Uncheck"));
    UnAllMnu->setObjectName(QStringLiteral("UnAllMnu"));
    InvertMnu = SongPop->addAction(tr("Invert"));
    InvertMnu->setObjectName(QStringLiteral("InvertMnu"));
    connect(SongPop, &QMenu::aboutToShow, this, [this] { UpdateMenuCaptions(); });
    // Check, Uncheck and Invert pass 0, 1 and 2 to MarkAll, and the captions are refreshed just
    // before the menu opens.
    connect(AllMnu, &QAction::triggered, this, [this] { MarkAll(0); });
    connect(UnAllMnu, &QAction::triggered, this, [this] { MarkAll(1); });
    connect(InvertMnu, &QAction::triggered, this, [this] { MarkAll(2); });

    // The wheel scrolls the tiles wherever the mouse is over the window.
    qApp->installEventFilter(this);
}

TPhotoBrowser::~TPhotoBrowser() {
    // The tile box was moved into the window's page area and may be gone already; the
    // window takes the database from it before it frees the database.
    qApp->removeEventFilter(this);
}

void TPhotoBrowser::MoveInto(QWidget* treeArea, QWidget* pageArea) {
    // Both target areas must already have layouts. The browser itself is hidden afterwards: it
    // keeps its menu and its event filter but no visible content.
    treeArea->layout()->addWidget(AlbumLstList);
    pageArea->layout()->addWidget(PhotoPnl);
    hide();
}

void TPhotoBrowser::BuildPageStrip() {
    auto* strip = new TPageStrip;
    PagePnl = strip;
    PagePnl->setObjectName(QStringLiteral("PagePnl"));
    PagePnl->setFixedHeight(24);
    auto label = [this](const QString& name, const QString& text, bool bold) {
        auto* l = new QLabel(text, PagePnl);
        l->setObjectName(name);
        QFont f = l->font();
        f.setBold(bold);
        l->setFont(f);
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, bold ? QColor(128, 128, 128) : QColor(49, 49, 49));
        l->setPalette(pal);
        return l;
    };
    // Shown only while a page is being built, by TBusyGuard.
    Readlb = label(QStringLiteral("Readlb"), QStringLiteral("0"), true);
    Readlb->setAccessibleName(tr("Tiles read"));
    Readlb->setGeometry(8, 5, 80, 14);
    Readlb->hide();
    SelectPage = label(QStringLiteral("SelectPage"), QStringLiteral("1"), false);
    SelectPage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SelectPage->setAccessibleName(tr("Page"));
    Pgseplb = label(QStringLiteral("Pgseplb"), QStringLiteral("/"), false);
    MaxPage = label(QStringLiteral("MaxPage"), QStringLiteral("1"), false);
    MaxPage->setAccessibleName(tr("Pages"));
    auto arrow = [this](const QString& name, Qt::ArrowType type, const QString& text) {
        auto* b = new QToolButton(PagePnl);
        b->setObjectName(name);
        b->setArrowType(type);
        b->setAutoRaise(true);
        b->setAccessibleName(text);
        b->setToolTip(text);
        // The arrows start hidden; the page display shows them when there are pages to move to.
        b->hide();
        return b;
    };
    PrvBtn = arrow(QStringLiteral("PrvBtn"), Qt::LeftArrow, tr("Previous page"));
    NxtBtn = arrow(QStringLiteral("NxtBtn"), Qt::RightArrow, tr("Next page"));
    connect(PrvBtn, &QToolButton::clicked, this, [this] { PrvBtnClick(); });
    connect(NxtBtn, &QToolButton::clicked, this, [this] { NxtBtnClick(); });
    strip->OnResize = [this] { PlacePageStrip(); };
    // Places the strip's controls once at creation; later resizes place them again through
    // OnResize.
    PlacePageStrip();
}

void TPhotoBrowser::PlacePageStrip() {
    // Design places measured from the strip's right edge.
    const int shift = PagePnl->width() - StripDesignWidth;
    PrvBtn->setGeometry(526 + shift, 3, 22, 18);
    SelectPage->setGeometry(533 + shift, 5, 40, 14);
    Pgseplb->setGeometry(575 + shift, 5, 8, 14);
    MaxPage->setGeometry(585 + shift, 5, 18, 14);
    NxtBtn->setGeometry(604 + shift, 3, 22, 18);
}

void TPhotoBrowser::SetPhotoDb(TIpodPhotoDb* db) {
    // A null database detaches the tile box and sets no hooks.
    FDb = db;
    PhotoList->SetPhotoDb(db);
    if (!db) return;
    // Each loaded tile updates the counter, and each selection change updates the counts.
    db->OnTileLoaded = [this](int count) { TileLoaded(count); };
    db->OnSelect = [this](int, bool) { RefreshCounts(); };
}

bool TPhotoBrowser::FillTree() {
    // The tree is emptied first, so with no database it stays empty and the call returns false.
    ClearTree();
    if (!FDb) return false;
    // The library node is album 0 and its children are albums from index 1 on; e.g. 3 albums give
    // Pictures with two children, indices 1 and 2.
    if (FDb->Albums.Count() >= 1) {
        auto* top = new QTreeWidgetItem(AlbumLstList, {tr("Pictures")});
        top->setIcon(0, TreeIcon(QStringLiteral("tree-photo")));
        top->setData(0, NodeAlbumRole, 0);
        top->setData(0, NodeKindRole, nkLibrary);
        for (int a = 1; a < FDb->Albums.Count(); ++a) {
            auto* node = new QTreeWidgetItem(top, {FDb->Albums.Items(a).Name});
            node->setIcon(0, TreeIcon(QStringLiteral("tree-album")));
            node->setData(0, NodeAlbumRole, a);
            node->setData(0, NodeKindRole, nkAlbum);
        }
        top->setExpanded(true);
    }
    // The camera node appears only when camera photos exist.
    if (FDb->CamPhotos && FDb->CamPhotos->Count() >= 1) {
        auto* camera = new QTreeWidgetItem(AlbumLstList, {tr("Camera Photos")});
        camera->setIcon(0, TreeIcon(QStringLiteral("tree-camera")));
        camera->setData(0, NodeAlbumRole, -1);
        camera->setData(0, NodeKindRole, nkCamera);
    }
    return AlbumLstList->topLevelItemCount() > 0;
}

void TPhotoBrowser::ClearTree() {
    AlbumLstList->clear();
}

void TPhotoBrowser::SelectFirstNode() {
    if (AlbumLstList->topLevelItemCount() > 0) AlbumLstList->setCurrentItem(AlbumLstList->topLevelItem(0));
}

void TPhotoBrowser::SetMainControlsEnabled(bool enabled) {
    AlbumLstList->setEnabled(enabled);
    PhotoList->setEnabled(enabled);
    NxtBtn->setEnabled(enabled);
    PrvBtn->setEnabled(enabled);
    // The window's hook runs after the browser's own controls change, so the frame's controls
    // follow them.
    if (OnMainControls) OnMainControls(enabled);
}

bool TPhotoBrowser::SelectedIsCamera() const {
    const QTreeWidgetItem* item = AlbumLstList->currentItem();
    return item && item->data(0, NodeKindRole).toInt() == nkCamera;
}

int TPhotoBrowser::SelectedAlbum() const {
    const QTreeWidgetItem* item = AlbumLstList->currentItem();
    // With no current item this returns -1, the same value the camera node stores;
    // SelectedIsCamera tells the two apart.
    return item ? item->data(0, NodeAlbumRole).toInt() : -1;
}

bool TPhotoBrowser::Refused() const {
    return !FDb || (TransferRunning && TransferRunning());
}

void TPhotoBrowser::TreeSelectionChanged(QTreeWidgetItem* item) {
    // Closing stops pages from being shown while the tree is cleared on release.
    if (Closing || !item || Refused()) return;
    if (item->data(0, NodeKindRole).toInt() == nkCamera)
        ShowCameraFirstPage();
    else
        ShowAlbumFirstPage(item->data(0, NodeAlbumRole).toInt());
}

void TPhotoBrowser::SetPage(int page, int pageCount) {
    FPage = page;
    FPageCount = pageCount;
    SelectPage->setText(QString::number(page));
    MaxPage->setText(QString::number(pageCount));
}

void TPhotoBrowser::ShowAlbumFirstPage(int album) {
    // The album index must lie in 0 to Count() - 1.
    if (Refused() || album < 0 || album > FDb->Albums.Count() - 1) return;
    SetPage(1, FDb->AlbumPageCount(album));
    PrvBtn->setVisible(false);
    // The first page never has a previous page, and Next shows only when there are at least 2
    // pages.
    NxtBtn->setVisible(FPageCount >= 2);
    // FPagePrefix keeps the number of tiles shown on the page, as text.
    FPagePrefix = QString::number(ShowPage(1));
    RefreshCounts();
}

void TPhotoBrowser::ShowCameraFirstPage() {
    if (Refused()) return;
    SetPage(1, FDb->CameraPageCount());
    PrvBtn->setVisible(false);
    NxtBtn->setVisible(FPageCount >= 2);
    FPagePrefix = QString::number(ShowPage(1));
    RefreshCounts();
}

int TPhotoBrowser::ShowPage(int page) {
    int shown = 0;
    {
        const TBusyGuard busy(this);
        // FBuilding marks a page in progress while its tiles are read. The invalidated clock makes
        // the first tile paint at once.
        FBuilding = true;
        FPaintClock.invalidate();
        try {
            shown =
                SelectedIsCamera() ? FDb->ShowCameraPage(page) : FDb->ShowAlbumPage(SelectedAlbum(), page, 1);
        } catch (const std::exception&) {
            // What was read stays on the page.
            shown = PhotoList->TileCount();
        }
        FBuilding = false;
    }
    // Runs after the guard's scope has ended, so the controls are enabled again and FBuilding is
    // false when the window's hook queues its work.
    if (OnPageShown) OnPageShown();
    return shown;
}

void TPhotoBrowser::TileLoaded(int count) {
    Readlb->setText(QString::number(count));
    // The counter and the new tiles are painted, and clicks served, about once a frame:
    // painting after every one of 400 tiles would cost more than reading them.
    if (FPaintClock.isValid() && FPaintClock.elapsed() < 25) return;
    // Processing events here lets clicks and closes arrive in the middle of a page, which is why
    // page changes check Refused and the window defers its close. With the 25 ms limit, tiles read
    // in 10 ms each are painted about every third tile.
    QCoreApplication::processEvents();
    FPaintClock.start();
}

void TPhotoBrowser::NxtBtnClick() {
    if (Refused() || FPage >= FPageCount) return;
    const int p = FPage + 1;
    SetPage(p, FPageCount);
    // e.g. on page 2 of 3, Next moves to page 3 and hides itself, and Previous shows.
    if (p == FPageCount) NxtBtn->setVisible(false);
    PrvBtn->setVisible(true);
    FPagePrefix = QString::number(ShowPage(p));
    RefreshCounts();
}

void TPhotoBrowser::PrvBtnClick() {
    if (Refused() || FPage <= 1) return;
    const int q = FPage;
    SetPage(q - 1, FPageCount);
    // Going back from page 2 reaches page 1, which has no previous page.
    if (q == 2) PrvBtn->setVisible(false);
    NxtBtn->setVisible(true);
    FPagePrefix = QString::number(ShowPage(q - 1));
    RefreshCounts();
}

bool TPhotoBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Only vertical wheel turns over a widget in this window are taken, and only while the
        // tile box is shown. The event is consumed, so the widget under the mouse does not scroll
        // as well; horizontal turns and other windows pass through.
        if (w->window() == window() && wheel->angleDelta().y() != 0 && PhotoList->isVisible()) {
            PhotoList->ScrollByWheel(wheel->angleDelta().y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
