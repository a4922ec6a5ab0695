/*
 * Implements the scroll box holding one page's tiles, which the database object fills through the
 * tile-box calls. Each added tile gets its index in the tile list, the current mark, a name looked
 * up in the database's shown tiles, and this box as its key event filter; the fixed-size content
 * widget grows to enclose every tile plus the spacing. The filter turns arrow, Home and End keys
 * on a tile into focus moves by row, while clicks and Space reach the database as TileClick with
 * the tile's index.
 */
#include "PhotoTileBox.h"

#include "PhotoControl.h"
#include "iPodPhoto.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

TPhotoTileBox::TPhotoTileBox(QWidget* parent) : QScrollArea(parent), FContent(new QWidget) {
    setObjectName(QStringLiteral("PhotoList"));
    setAccessibleName(tr("Photos of this page"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    FContent->setAutoFillBackground(true);
    FContent->setPalette(pal);
    FContent->resize(0, 0);
    setWidget(FContent);
    // The content is not resized to the viewport; AddTile sets its size, so the scroll bars follow
    // the tiles.
    setWidgetResizable(false);
}

TPhotoTileBox::~TPhotoTileBox() = default;

void TPhotoTileBox::RemoveAllTiles() {
    // The tiles go with their parent's children; a tile may hold the focus.
    if (FContent->isAncestorOf(QApplication::focusWidget())) setFocus();
    for (TPhotoControl* tile : FTiles)
        delete tile;
    FTiles.clear();
    FContentWidth = 0;
    FContentHeight = 0;
    FContent->resize(0, 0);
    // A new page starts scrolled to the top.
    verticalScrollBar()->setValue(0);
}

void TPhotoTileBox::AddTile(const TTile& tile) {
    auto* control = new TPhotoControl(FContent);
    control->setGeometry(tile.Left, tile.Top, tile.Width, tile.Height);
    control->Index = int(FTiles.size());
    control->SetPicture(tile.Picture);
    control->SetSelected(tile.Selected);
    control->OnClick = [this](TPhotoControl* t) { TileClicked(t); };
    // The box sees each key press before the tile does, so navigation keys are handled here and
    // Space still reaches the tile.
    control->installEventFilter(this);
    FTiles.push_back(control);
    control->SetItemName(ItemName(control->Index));
    // The content keeps the tiles' spacing (the first tile's left) right of and below
    // the last ones.
    if (FTiles.size() == 1) FSpacing = qMax(0, tile.Left);
    // With a first tile at left 8 and width 100, spacing is 8 and the content is at least 116
    // wide.
    FContentWidth = qMax(FContentWidth, tile.Left + tile.Width + FSpacing);
    FContentHeight = qMax(FContentHeight, tile.Top + tile.Height + FSpacing);
    FContent->resize(FContentWidth, FContentHeight);
    control->show();
}

QString TPhotoTileBox::ItemName(int tileNumber) const {
    // Any tile without a matching shown-tile entry or list item is named plainly "Photo".
    if (!FDb || tileNumber < 0 || size_t(tileNumber) >= FDb->ShownTiles().size()) return tr("Photo");
    const TIpodPhotoDb::TShownTile& shown = FDb->ShownTiles()[size_t(tileNumber)];
    if (shown.Camera) {
        if (FDb->CamPhotos && shown.Index < FDb->CamPhotos->Count())
            return FDb->CamPhotos->Items(shown.Index).FileName;
        return tr("Photo");
    }
    if (shown.Index < FDb->Photos.Count()) return tr("Photo %1").arg(FDb->Photos[shown.Index].ImageId);
    return tr("Photo");
}

void TPhotoTileBox::SetTileSelected(int tile, bool selected) {
    if (tile < 0 || size_t(tile) >= FTiles.size()) return;
    FTiles[size_t(tile)]->SetSelected(selected);
}

void TPhotoTileBox::SetBoxEnabled(bool enabled) {
    setEnabled(enabled);
}

void TPhotoTileBox::SetBoxVisible(bool visible) {
    setVisible(visible);
}

void TPhotoTileBox::TileClicked(TPhotoControl* tile) {
    if (FDb) FDb->TileClick(tile->Index);
}

void TPhotoTileBox::ScrollByWheel(int delta) {
    QScrollBar* bar = verticalScrollBar();
    // A positive y delta, turned away from the user, lowers the value and scrolls up; one notch of
    // 120 moves 120 pixels.
    bar->setValue(bar->value() - delta);
}

void TPhotoTileBox::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    QScrollArea::mousePressEvent(event);
}

void TPhotoTileBox::keyPressEvent(QKeyEvent* event) {
    // From the box itself the arrows enter the tiles at the first one.
    const int key = event->key();
    // End is not among these keys here; it works only once a tile has the focus.
    if (!FTiles.empty() && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                            key == Qt::Key_Down || key == Qt::Key_Home)) {
        FTiles[0]->setFocus(Qt::TabFocusReason);
        ensureWidgetVisible(FTiles[0], 0, 0);
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void TPhotoTileBox::wheelEvent(QWheelEvent* event) {
    ScrollByWheel(event->angleDelta().y());
    event->accept();
}

bool TPhotoTileBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* tile = qobject_cast<TPhotoControl*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // Keys MoveFocus does not handle fall through to the tile, which keeps Space for itself.
        if (tile && MoveFocus(tile, key->key())) return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

bool TPhotoTileBox::MoveFocus(TPhotoControl* from, int key) {
    const int n = int(FTiles.size());
    if (n == 0) return false;
    // Tiles of a row share their top; the first row tells how many a row holds.
    const int top = FTiles[0]->y();
    // Counts tiles with the first tile's top; with 10 tiles laid 4 per row, Down from index 2 goes
    // to 6.
    const int perRow =
        int(std::count_if(FTiles.begin(), FTiles.end(), [top](TPhotoControl* t) { return t->y() == top; }));
    int to = from->Index;
    switch (key) {
    case Qt::Key_Left:
        --to;
        break;
    case Qt::Key_Right:
        ++to;
        break;
    case Qt::Key_Up:
        to -= perRow;
        break;
    case Qt::Key_Down:
        to += perRow;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = n - 1;
        break;
    default:
        return false;
    }
    // A move past either end, such as Down from index 7 of 10, keeps the focus where it is but
    // still consumes the key.
    if (to < 0 || to >= n) return true;
    FTiles[size_t(to)]->setFocus(Qt::TabFocusReason);
    // The margin keeps the spacing around the newly focused tile in view.
    ensureWidgetVisible(FTiles[size_t(to)], FSpacing, FSpacing);
    return true;
}
