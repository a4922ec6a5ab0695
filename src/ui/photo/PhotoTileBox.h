#pragma once

#include "PhotoPages.h"

#include <QScrollArea>
#include <vector>

class TIpodPhotoDb;
class TPhotoControl;

// The tile container of the photo window: a scroll box whose children are the tiles of
// one page. The photo database object lays the tiles out and marks them through the
// TTileBox calls; a click on a tile goes back to it as TileClick. Arrow keys move the
// focus from tile to tile by rows, Space marks the tile that has the focus.
class TPhotoTileBox : public QScrollArea, public TTileBox {
    Q_OBJECT
public:
    explicit TPhotoTileBox(QWidget* parent = nullptr);
    ~TPhotoTileBox() override;

    // The database object whose tiles these are; clicks go to it, and it names the items
    // for screen readers. Set before its first page is shown; cleared before it is freed.
    void SetPhotoDb(TIpodPhotoDb* db) { FDb = db; }

    int TileCount() const { return int(FTiles.size()); }
    TPhotoControl* Tile(int i) const { return FTiles[size_t(i)]; }
    // Scrolls by a wheel turn: one notch (120) is 120 pixels, towards the user is down.
    void ScrollByWheel(int delta);

    // TTileBox
    void RemoveAllTiles() override;
    void AddTile(const TTile& tile) override;
    void SetTileSelected(int tile, bool selected) override;
    void SetBoxEnabled(bool enabled) override;
    void SetBoxVisible(bool visible) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TileClicked(TPhotoControl* tile);
    bool MoveFocus(TPhotoControl* from, int key);
    QString ItemName(int tileNumber) const;
    QWidget* FContent;
    std::vector<TPhotoControl*> FTiles;
    TIpodPhotoDb* FDb = nullptr;
    int FContentWidth = 0;
    int FContentHeight = 0;
    int FSpacing = 0;
};
